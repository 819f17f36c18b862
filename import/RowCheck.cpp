/*
 * Checks one row of cells against the rules of the record's columns and fills a record with the
 * values in their stored form, noting a problem for each column that breaks a rule. There are two
 * ways through: one over raw bytes, which decodes nothing, and one over texts, which can settle
 * every row. The byte check returns false when it cannot decide, and the row then has to go
 * through the text check. Both place the cells by record column first and share the helpers for
 * digits, dates and numbers, so a rule changed in one must be changed in the other.
 */
#include "import/RowCheck.h"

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

// The checks read a cell as UTF-16 units, or as bytes when it is all ASCII.
char32_t unitAt(QStringView text, qsizetype i) { return text[i].unicode(); }
// Through unsigned char, since a plain char may be signed and a byte above 0x7F would then become
// a huge value.
char32_t unitAt(std::string_view text, qsizetype i) { return static_cast<unsigned char>(text[static_cast<std::size_t>(i)]); }
qsizetype sizeOf(QStringView text) { return text.size(); }
qsizetype sizeOf(std::string_view text) { return static_cast<qsizetype>(text.size()); }
QStringView firstUnits(QStringView text, qsizetype n) { return text.first(n); }
std::string_view firstUnits(std::string_view text, qsizetype n) { return text.substr(0, static_cast<std::size_t>(n)); }

// Reads `min` to `max` ASCII digits at `at`.
template <class View>
bool digits(View text, qsizetype& at, int min, int max, int& value) {
    value = 0;
    int n = 0;
    // Stops after `max` digits, which also keeps the value from overflowing, and leaves `at` on
    // the first unit not read. Of "20091" with a maximum of 4 it reads 2009, and the caller then
    // meets "1" where a separator should be.
    while (at < sizeOf(text) && n < max && unitAt(text, at) >= U'0' && unitAt(text, at) <= U'9') {
        value = value * 10 + static_cast<int>(unitAt(text, at) - U'0');
        ++at;
        ++n;
    }
    return n >= min;
}

// Whether the day exists in the Gregorian calendar, as QDate has it (there
// is no year 0), without building one.
bool isDate(int year, int month, int day) {
    if (year == 0 || month < 1 || month > 12 || day < 1) return false;
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 2000 is a leap year and 1900 is not, so 2000-02-29 passes and 1900-02-29 does not.
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// Takes 2009-12-7, 2009/12/07, 2009.12.7 and 2009年12月7日: four digits for the year, one or two for
// month and day. Over bytes the 年 form can never match, as one byte does not reach that
// character's value.
template <class View>
bool isNumericDate(View text) {
    // A newline at the very end is allowed, as a "$" of a pattern allows it.
    qsizetype size = sizeOf(text);
    if (size > 0 && unitAt(text, size - 1) == U'\n') --size;
    text = firstUnits(text, size);
    qsizetype at = 0;
    int year, month, day;
    if (!digits(text, at, 4, 4, year) || at >= size) return false;
    const char32_t separator = unitAt(text, at);
    if (separator == U'-' || separator == U'/' || separator == U'.') {
        ++at;
        // The second separator must equal the first: "2009-12/7" is no date.
        if (!digits(text, at, 1, 2, month) || at >= size || unitAt(text, at) != separator) return false;
        ++at;
    } else if (separator == U'年') {
        ++at;
        if (!digits(text, at, 1, 2, month) || at >= size || unitAt(text, at) != U'月') return false;
        ++at;
    } else {
        return false;
    }
    if (!digits(text, at, 1, 2, day)) return false;
    if (separator == U'年') {
        if (at >= size || unitAt(text, at) != U'日') return false;
        ++at;
    }
    // Anything left after the day, such as a time, fails here.
    return at == size && isDate(year, month, day);
}

}  // namespace

// The numeric forms are tried first because they need no conversion. The formats, which may be
// null, parse code page 936 bytes, so a text that cannot be encoded matches none of them.
bool isDateText(const QString& text, const db::DateTimeFormats* formats) {
    if (isNumericDate(QStringView(text))) return true;
    if (formats) {
        const auto bytes = text::toGbk(text);
        if (bytes && formats->Parse(*bytes)) return true;
    }
    return false;
}

namespace {

// Over code page 936 bytes as over the text: a character beyond ASCII
// begins with a byte above 0x80, never a digit nor "x".
template <class View>
bool allDigits(View text, bool smallX) {
    // An empty text passes, which is what lets card, phone and postcode cells stay empty. With
    // `smallX` an "x" is taken at any position, a capital "X" at none.
    for (qsizetype i = 0; i < sizeOf(text); ++i) {
        const char32_t c = unitAt(text, i);
        const bool digit = c >= U'0' && c <= U'9';
        if (!digit && !(smallX && c == U'x')) return false;
    }
    return true;
}

bool wholeNumber32(std::string_view ascii) {
    if (ascii.empty() || ascii.front() == '+') return false;
    const char* begin = ascii.data();
    const char* end = begin + ascii.size();
    long long value = 0;
    // Read into a wider type so that 2147483648 is parsed and then refused by the range; a number
    // too long even for that gives an error. Comparing `stop` with the end refuses "12.50", where
    // parsing stops at the point.
    const auto [stop, error] = std::from_chars(begin, end, value);
    return error == std::errc() && stop == end && value >= std::numeric_limits<int>::min() &&
           value <= std::numeric_limits<int>::max();
}

// A text with any character beyond ASCII is no number: from_chars would stop
// at it, as at any byte of code page 936 above ASCII.
bool wholeNumber32(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) return false;
    }
    // Only ASCII is left by now, so the conversion to Latin-1 loses nothing.
    const QByteArray latin = text.toLatin1();
    return wholeNumber32(std::string_view(latin.constData(), static_cast<std::size_t>(latin.size())));
}

bool isAscii(std::string_view bytes) {
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

}  // namespace

// `formats` is kept as a pointer and has to outlive the checker. The per-column vectors are
// scratch space, sized once and reused for every row, so one checker cannot check two rows at the
// same time.
RowChecker::RowChecker(Mapping mapping, std::string today, const db::DateTimeFormats* formats)
    : mapping_(std::move(mapping)),
      today_(std::move(today)),
      formats_(formats),
      byColumn_(s::kInfoColumnCount, nullptr),
      bytesByColumn_(s::kInfoColumnCount),
      givenByColumn_(s::kInfoColumnCount, false) {}

// The characters of `text` that code page 936 cannot hold, each once.
QString RowChecker::unencodable(const QString& text) {
    QString found;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is tested as one character, since neither half could be encoded alone;
        // the index then skips its second half.
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString character = text.mid(i, length);
        i += length - 1;
        if (!text::toGbk(character) && !found.contains(character)) found += character;
    }
    return found;
}

// Every field of the record is set, whatever the row holds, so nothing of an earlier row stays in
// `out`. The row counts as empty only if all its cells are, those of ignored columns included.
void RowChecker::check(const QStringList& cells, CheckedRow& out) {
    out.problems.clear();
    out.empty = true;
    for (const QString& cell : cells) {
        if (!cell.isEmpty()) {
            out.empty = false;
            break;
        }
    }
    // The pointers lead into the previous row's cells, which may be gone. A column left null,
    // because it is unmapped or the row is shorter than the mapping, is checked as an empty value.
    std::fill(byColumn_.begin(), byColumn_.end(), nullptr);
    for (std::size_t i = 0; i < mapping_.size() && i < static_cast<std::size_t>(cells.size()); ++i) {
        // Ignored columns and the number column are passed over. If two cells go to one record
        // column, the later one wins.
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
                if (!allDigits(QStringView(value), true)) reason = texts::kNotCard;
                break;
            case s::kTelColumn:
            case s::kMobileColumn:
            case s::kPostcodeColumn:
                if (!allDigits(QStringView(value), false)) reason = texts::kNotDigits;
                break;
            case s::kBalanceColumn:
                // An empty balance is the editor's initial "0".
                if (!value.isEmpty() && !wholeNumber32(value)) reason = texts::kNotBalance;
                break;
            case s::kJoinDateColumn:
            case s::kEditDateColumn:
                if (value.isEmpty()) {
                    // An empty date becomes today's, already in stored form, and needs neither
                    // check nor encoding.
                    out.record.Assign(column, today_);
                    continue;
                }
                if (!isDateText(value, formats_)) reason = texts::kNotDate;
                break;
            default:
                break;
        }
        const QString& stored = column == s::kBalanceColumn && value.isEmpty() ? kZero : value;
        // A value that cannot be encoded gets this one problem, naming the characters, in place of
        // any reason found above, and its field is assigned an empty value.
        if (!forms_.encode(stored, bytes)) {
            out.problems.push_back({column, texts::kUnencodable.arg(unencodable(stored))});
            out.record.Assign(column, {});
            continue;
        }
        if (!reason.isEmpty()) out.problems.push_back({column, reason});
        // A value that broke a rule is stored all the same, beside its problem.
        out.record.Assign(column, bytes);
    }
}

// On false `out` is only partly filled and its problems are incomplete, so it must not be used
// before the text check has filled it again.
bool RowChecker::check(const ByteRow& cells, CheckedRow& out) {
    out.problems.clear();
    out.empty = true;
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (!cells.cell(i).empty()) {
            out.empty = false;
            break;
        }
    }
    // Only the flags are reset: the views of an earlier row stay in bytesByColumn_ but are not
    // read while their flag is false.
    std::fill(givenByColumn_.begin(), givenByColumn_.end(), false);
    for (std::size_t i = 0; i < mapping_.size() && i < static_cast<std::size_t>(cells.size()); ++i) {
        const auto column = static_cast<std::size_t>(mapping_[i]);
        if (mapping_[i] <= s::kNumberColumn) continue;
        bytesByColumn_[column] = cells.cell(static_cast<qsizetype>(i));
        givenByColumn_[column] = true;
    }

    // The same rules as over texts, in the same order; a cell the bytes
    // cannot settle sends the whole row to be decoded.
    out.record.Set(s::kNumberColumn, std::nullopt);
    for (int column = s::kNameColumn; column < s::kInfoColumnCount; ++column) {
        const auto at = static_cast<std::size_t>(column);
        const std::string_view value = givenByColumn_[at] ? bytesByColumn_[at] : std::string_view();
        if ((column == s::kJoinDateColumn || column == s::kEditDateColumn) && value.empty()) {
            out.record.Assign(column, today_);
            continue;
        }
        const std::string_view stored = column == s::kBalanceColumn && value.empty() ? std::string_view("0") : value;
        // Written straight into the record: a row the bytes cannot settle is
        // checked again as text, which sets every field anew.
        std::string& bytes = out.record.AssignInPlace(column);
        if (!forms_.encodeBytes(stored, bytes)) return false;
        const std::string_view gbk(bytes);
        // A pointer to the shared text, so that a row without problems copies no string.
        const QString* reason = nullptr;
        switch (column) {
            case s::kNameColumn:
                if (value.empty()) reason = &texts::kEmptyName;
                break;
            case s::kCardColumn:
                if (!allDigits(gbk, true)) reason = &texts::kNotCard;
                break;
            case s::kTelColumn:
            case s::kMobileColumn:
            case s::kPostcodeColumn:
                if (!allDigits(gbk, false)) reason = &texts::kNotDigits;
                break;
            case s::kBalanceColumn:
                // Tests `value`, not the stored bytes, for emptiness: those already hold the "0"
                // that stands for an empty balance.
                if (!value.empty() && !wholeNumber32(gbk)) reason = &texts::kNotBalance;
                break;
            case s::kJoinDateColumn:
            case s::kEditDateColumn:
                // 2009年12月7日 and other dates beyond ASCII are read as texts.
                if (!isAscii(gbk)) return false;
                if (!isNumericDate(gbk) && !(formats_ && formats_->Parse(gbk))) reason = &texts::kNotDate;
                break;
            default:
                break;
        }
        if (reason) out.problems.push_back({column, *reason});
    }
    return true;
}

}  // namespace importing
