#include "import/SheetRows.h"

#include <QByteArrayView>
#include <algorithm>

#include "import/WideUtf8.h"

namespace importing {

namespace {

// "BC12" -> 54 (0-based column); -1 without letters.
int columnOf(std::string_view reference) {
    int column = 0;
    bool any = false;
    for (const char c : reference) {
        if (c < 'A' || c > 'Z') break;
        column = column * 26 + (c - 'A' + 1);
        any = true;
        if (column > 16384) return -1;
    }
    return any ? column - 1 : -1;
}

QByteArrayView view(std::string_view bytes) { return QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())); }

// A cell's own text (not a shared string), as the sheet's reader always
// took it: a byte-order mark at its start dropped, escapes resolved.
void appendOwnText(std::string_view utf8, std::string& out) {
    if (utf8.substr(0, 3) == "\xEF\xBB\xBF") utf8.remove_prefix(3);
    appendShown(utf8, out);
}

// Digits with no leading zero, at most 15 of them, a minus before them or
// not: a whole number a double holds exactly, which General shows as written.
bool isPlainInteger(std::string_view text) {
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    if (text.empty() || text.size() > 15) return false;
    if (text.front() == '0') return text.size() == 1 && !negative;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace

SheetRows::SheetRows(SharedStrings& shared, const std::vector<NumberFormat>& styles, bool date1904)
    : shared_(shared), styles_(styles), date1904_(date1904) {
    general_.reserve(styles.size());
    for (const NumberFormat& format : styles) {
        general_.push_back(!format.date && isGeneralCode(format.code));
    }
}

SheetRows::Type SheetRows::typeOf(std::string_view t) {
    if (t == "s") return Type::Shared;
    if (t == "inlineStr") return Type::Inline;
    if (t == "str" || t == "e" || t == "d") return Type::Text;
    if (t == "b") return Type::Boolean;
    return Type::Number;
}

void appendShown(std::string_view utf8, std::string& out) {
    if (utf8.find("_x") == std::string_view::npos) {
        out.append(utf8);
        return;
    }
    appendWideUtf8(unescapeXlsx(fromWideUtf8(utf8)), out);
}

namespace {

// A row's number or a shared string's index as written: plain digits, read
// here; anything else as Qt reads it.
qint64 numberOf(std::string_view text, bool& ok) {
    if (!text.empty() && text.size() <= 18) {
        qint64 number = 0;
        for (const char c : text) {
            if (c < '0' || c > '9') return view(text).trimmed().toLongLong(&ok);
            number = number * 10 + (c - '0');
        }
        ok = true;
        return number;
    }
    return view(text).trimmed().toLongLong(&ok);
}

}  // namespace

void SheetRows::startRow(std::optional<std::string_view> r) {
    bool ok = false;
    const qint64 number = r ? numberOf(*r, ok) : 0;
    row_.number = ok ? number : lastNumber_ + 1;
    lastNumber_ = row_.number;
    row_.cells.clear();
    spans_.clear();
    ordered_ = true;
    inRow_ = true;
    column_ = -1;
}

void SheetRows::startCell(std::optional<std::string_view> r, std::optional<std::string_view> t,
                          std::optional<std::string_view> s) {
    const int at = r ? columnOf(*r) : -1;
    column_ = at >= 0 ? at : column_ + 1;
    type_ = typeOf(t ? *t : std::string_view());
    style_ = s ? view(*s).trimmed().toInt() : 0;
    value_.clear();
    inlineText_.clear();
    hasInline_ = false;
    inCell_ = true;
    depth_ = 0;
    capture_ = Capture::None;
    phonetic_ = 0;
}

void SheetRows::startInner(std::string_view name) {
    if (!inCell_) return;
    if (capture_ == Capture::None && name == "v") {
        capture_ = Capture::Value;
        captureDepth_ = depth_;
    } else if (capture_ == Capture::None && name == "is") {
        capture_ = Capture::Inline;
        captureDepth_ = depth_;
        hasInline_ = true;
    } else if (name == "rPh") {
        ++phonetic_;  // a phonetic guide: not part of the text
    }
    ++depth_;
}

bool SheetRows::ended(std::string_view name) {
    if (!inRow_) return true;
    name = localName(name);
    if (!inCell_ && name == "row") {
        finishRow();
        inRow_ = false;
        return true;
    }
    if (!inCell_) return true;
    if (depth_ == 0 && name == "c") {
        inCell_ = false;
        return finishCell(value_, inlineText_);
    }
    --depth_;
    if (phonetic_ > 0 && name == "rPh") --phonetic_;
    if (capture_ != Capture::None && depth_ == captureDepth_) capture_ = Capture::None;
    return true;
}

bool SheetRows::finishCell(std::string_view value, std::string_view inlineText) {
    std::string& out = row_.cells.bytes;
    const std::size_t begin = out.size();
    const QByteArrayView v = view(value);
    if (type_ == Type::Shared) {
        bool ok = false;
        const qint64 index = numberOf(value, ok);
        std::string_view text;
        if (!ok || index < 0 || !shared_.lookUp(static_cast<std::uint64_t>(index), text)) return false;
        out.append(text);
    } else if (type_ == Type::Inline || hasInline_) {
        appendOwnText(inlineText, out);
    } else if (type_ == Type::Text) {
        appendOwnText(value, out);
    } else if (type_ == Type::Boolean) {
        out.append(v == "1" ? "TRUE" : "FALSE");
    } else if (isPlainInteger(value) && (static_cast<std::size_t>(style_) >= general_.size() || general_[static_cast<std::size_t>(style_)])) {
        out.append(value);  // as General shows a whole number of up to 15 digits
    } else if (!value.empty()) {
        bool ok = false;
        const double number = v.trimmed().toDouble(&ok);
        const NumberFormat format = style_ >= 0 && static_cast<std::size_t>(style_) < styles_.size()
                                        ? styles_[static_cast<std::size_t>(style_)]
                                        : NumberFormat{};
        if (ok) appendWideUtf8(formatNumber(number, format, date1904_), out);
        else appendOwnText(value, out);
    }
    // The cells in the order of their columns go straight into the row; a
    // cell out of that order (or named twice) has the row put in order when
    // it ends.
    std::vector<std::uint32_t>& ends = row_.cells.ends;
    if (ordered_ && column_ >= static_cast<int>(ends.size())) {
        while (static_cast<int>(ends.size()) < column_) ends.push_back(static_cast<std::uint32_t>(begin));
        ends.push_back(static_cast<std::uint32_t>(out.size()));
    } else {
        ordered_ = false;
    }
    spans_.push_back({column_, static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(out.size())});
    return true;
}

void SheetRows::finishRow() {
    if (!ordered_) {
        // Every column up to the last one named, empty where no cell is; a
        // cell named twice: the last one counts.
        int last = -1;
        for (const Span& span : spans_) last = std::max(last, span.column);
        std::string bytes;
        std::swap(bytes, row_.cells.bytes);
        row_.cells.clear();
        for (int c = 0; c <= last; ++c) {
            for (auto span = spans_.rbegin(); span != spans_.rend(); ++span) {
                if (span->column != c) continue;
                row_.cells.bytes.append(bytes, span->begin, span->end - span->begin);
                break;
            }
            row_.cells.ends.push_back(static_cast<std::uint32_t>(row_.cells.bytes.size()));
        }
    }
    if (count_ == rows_.size()) rows_.emplace_back();
    std::swap(rows_[count_], row_);
    ++count_;
}

bool SheetRows::take(ByteRow& out, qint64& number) {
    if (first_ == count_) return false;
    number = rows_[first_].number;
    std::swap(out, rows_[first_].cells);
    if (++first_ == count_) first_ = count_ = 0;
    return true;
}

void SheetRows::reset() {
    first_ = count_ = 0;
    row_.number = 0;
    row_.cells.clear();
    spans_.clear();
    ordered_ = true;
    lastNumber_ = 0;
    inRow_ = false;
    inCell_ = false;
    depth_ = 0;
    column_ = -1;
    type_ = Type::Number;
    style_ = 0;
    value_.clear();
    inlineText_.clear();
    hasInline_ = false;
    capture_ = Capture::None;
    captureDepth_ = 0;
    phonetic_ = 0;
}

}  // namespace importing
