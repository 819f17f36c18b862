#include "import/RowCheck.h"

#include <QDate>
#include <charconv>
#include <limits>

#include "db/DateTime.h"
#include "db/Schema.h"
#include "import/ImportTexts.h"
#include "text/Gbk.h"

namespace importing {

namespace s = db::schema;

QString Problem::text() const { return texts::kProblemAt.arg(columnTitle(column), reason); }

namespace {

// Reads `min` to `max` ASCII digits at `at`.
bool digits(QStringView text, qsizetype& at, int min, int max, int& value) {
    value = 0;
    int n = 0;
    while (at < text.size() && n < max && text[at] >= u'0' && text[at] <= u'9') {
        value = value * 10 + (text[at].unicode() - u'0');
        ++at;
        ++n;
    }
    return n >= min;
}

bool isNumericDate(QStringView text) {
    // A newline at the very end is allowed, as a "$" of a pattern allows it.
    if (text.endsWith(u'\n')) text.chop(1);
    qsizetype at = 0;
    int year, month, day;
    if (!digits(text, at, 4, 4, year) || at >= text.size()) return false;
    const QChar separator = text[at];
    if (separator == u'-' || separator == u'/' || separator == u'.') {
        ++at;
        if (!digits(text, at, 1, 2, month) || at >= text.size() || text[at] != separator) return false;
        ++at;
    } else if (separator == u'年') {
        ++at;
        if (!digits(text, at, 1, 2, month) || at >= text.size() || text[at] != u'月') return false;
        ++at;
    } else {
        return false;
    }
    if (!digits(text, at, 1, 2, day)) return false;
    if (separator == u'年') {
        if (at >= text.size() || text[at] != u'日') return false;
        ++at;
    }
    return at == text.size() && QDate(year, month, day).isValid();
}

}  // namespace

bool isDateText(const QString& text, const db::DateTimeFormats* formats) {
    if (isNumericDate(text)) return true;
    if (formats) {
        const auto bytes = text::toGbk(text);
        if (bytes && formats->Parse(*bytes)) return true;
    }
    return false;
}

namespace {

bool allDigits(const QString& text, bool smallX) {
    for (const QChar c : text) {
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (!digit && !(smallX && c == QLatin1Char('x'))) return false;
    }
    return true;
}

bool wholeNumber32(const QString& text) {
    const QByteArray latin = text.toLatin1();
    if (latin.isEmpty() || latin.size() != text.size()) return false;
    const char* begin = latin.constData();
    const char* end = begin + latin.size();
    if (*begin == '+') return false;
    long long value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    return error == std::errc() && stop == end && value >= std::numeric_limits<int>::min() &&
           value <= std::numeric_limits<int>::max();
}

// The table's marks: 0 not learnt yet, 1 no form, 2 a form the table cannot
// hold; else a single byte (below 0x100) or a lead and a trail byte.
constexpr std::uint16_t kNotLearnt = 0;
constexpr std::uint16_t kNoForm = 1;
constexpr std::uint16_t kOtherForm = 2;

}  // namespace

RowChecker::RowChecker(Mapping mapping, std::string today, const db::DateTimeFormats* formats)
    : mapping_(std::move(mapping)),
      today_(std::move(today)),
      formats_(formats),
      encoder_(std::in_place, "GBK", QStringConverter::Flag::Stateless),
      forms_(0x10000, kNotLearnt),
      byColumn_(s::kInfoColumnCount, nullptr) {}

std::uint16_t RowChecker::formOf(char16_t unit) {
    std::uint16_t& form = forms_[unit];
    if (form != kNotLearnt) return form;
    const QChar character(unit);
    char out[8];
    char* end = encoder_->appendToBuffer(out, QStringView(&character, 1));
    if (encoder_->hasError()) {
        encoder_.emplace("GBK", QStringConverter::Flag::Stateless);
        form = kNoForm;
    } else if (end - out == 1 && static_cast<unsigned char>(out[0]) >= 0x80) {
        form = static_cast<unsigned char>(out[0]);
    } else if (end - out == 2 && static_cast<unsigned char>(out[0]) >= 0x81) {
        form = static_cast<std::uint16_t>(static_cast<unsigned char>(out[0]) << 8 | static_cast<unsigned char>(out[1]));
    } else {
        form = kOtherForm;
    }
    return form;
}

bool RowChecker::encode(const QString& text, std::string& bytes) {
    // Code page 936 leaves ASCII as it is: most cells take this way. The
    // other characters go by the table; a surrogate pair, or a character
    // the table cannot hold, sends the whole text through the converter.
    const qsizetype size = text.size();
    bytes.resize(static_cast<std::size_t>(size) * 2);
    const auto* in = reinterpret_cast<const char16_t*>(text.utf16());
    char* out = bytes.data();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = in[i];
        if (unit < 0x80) {
            *out++ = static_cast<char>(unit);
            continue;
        }
        if (unit >= 0xD800 && unit <= 0xDFFF) return encodeWhole(text, bytes);
        const std::uint16_t form = formOf(unit);
        if (form == kNoForm) return false;
        if (form == kOtherForm) return encodeWhole(text, bytes);
        if (form < 0x100) {
            *out++ = static_cast<char>(form);
        } else {
            *out++ = static_cast<char>(form >> 8);
            *out++ = static_cast<char>(form & 0xFF);
        }
    }
    bytes.resize(static_cast<std::size_t>(out - bytes.data()));
    return true;
}

bool RowChecker::encodeWhole(const QString& text, std::string& bytes) {
    bytes.resize(static_cast<std::size_t>(encoder_->requiredSpace(text.size())));
    char* end = encoder_->appendToBuffer(bytes.data(), text);
    if (encoder_->hasError()) {
        // The converter keeps its error; a fresh one serves the next text. It
        // is made in place: the engine underneath holds the address of its state.
        encoder_.emplace("GBK", QStringConverter::Flag::Stateless);
        return false;
    }
    bytes.resize(static_cast<std::size_t>(end - bytes.data()));
    return true;
}

// The characters of `text` that code page 936 cannot hold, each once.
QString RowChecker::unencodable(const QString& text) {
    QString found;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString character = text.mid(i, length);
        i += length - 1;
        if (!text::toGbk(character) && !found.contains(character)) found += character;
    }
    return found;
}

void RowChecker::check(const QStringList& cells, CheckedRow& out) {
    out.problems.clear();
    out.empty = true;
    for (const QString& cell : cells) {
        if (!cell.isEmpty()) {
            out.empty = false;
            break;
        }
    }
    std::fill(byColumn_.begin(), byColumn_.end(), nullptr);
    for (std::size_t i = 0; i < mapping_.size() && i < static_cast<std::size_t>(cells.size()); ++i) {
        if (mapping_[i] > s::kNumberColumn) byColumn_[static_cast<std::size_t>(mapping_[i])] = &cells.at(static_cast<qsizetype>(i));
    }

    static const QString kEmpty;
    static const QString kZero = QStringLiteral("0");
    std::string& bytes = bytes_;
    out.record.Set(s::kNumberColumn, std::nullopt);
    for (int column = s::kNameColumn; column < s::kInfoColumnCount; ++column) {
        const QString* given = byColumn_[static_cast<std::size_t>(column)];
        const QString& value = given ? *given : kEmpty;
        QString reason;
        switch (column) {
            case s::kNameColumn:
                if (value.isEmpty()) reason = texts::kEmptyName;
                break;
            case s::kCardColumn:
                if (!allDigits(value, true)) reason = texts::kNotCard;
                break;
            case s::kTelColumn:
            case s::kMobileColumn:
            case s::kPostcodeColumn:
                if (!allDigits(value, false)) reason = texts::kNotDigits;
                break;
            case s::kBalanceColumn:
                // An empty balance is the editor's initial "0".
                if (!value.isEmpty() && !wholeNumber32(value)) reason = texts::kNotBalance;
                break;
            case s::kJoinDateColumn:
            case s::kEditDateColumn:
                if (value.isEmpty()) {
                    out.record.Assign(column, today_);
                    continue;
                }
                if (!isDateText(value, formats_)) reason = texts::kNotDate;
                break;
            default:
                break;
        }
        const QString& stored = column == s::kBalanceColumn && value.isEmpty() ? kZero : value;
        if (!encode(stored, bytes)) {
            out.problems.push_back({column, texts::kUnencodable.arg(unencodable(stored))});
            out.record.Assign(column, {});
            continue;
        }
        if (!reason.isEmpty()) out.problems.push_back({column, reason});
        out.record.Assign(column, bytes);
    }
}

}  // namespace importing
