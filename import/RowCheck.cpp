#include "import/RowCheck.h"

#include <QDate>
#include <QRegularExpression>
#include <charconv>
#include <limits>

#include "db/DateTime.h"
#include "db/Schema.h"
#include "import/ImportTexts.h"
#include "text/Gbk.h"

namespace importing {

namespace s = db::schema;

QString Problem::text() const { return texts::kProblemAt.arg(columnTitle(column), reason); }

bool isDateText(const QString& text, const db::DateTimeFormats* formats) {
    static const QRegularExpression numeric(QStringLiteral("^(\\d{4})([-/.])(\\d{1,2})\\2(\\d{1,2})$"));
    static const QRegularExpression chinese(QStringLiteral("^(\\d{4})年(\\d{1,2})月(\\d{1,2})日$"));
    QRegularExpressionMatch match = numeric.match(text);
    if (match.hasMatch())
        return QDate(match.captured(1).toInt(), match.captured(3).toInt(), match.captured(4).toInt()).isValid();
    match = chinese.match(text);
    if (match.hasMatch())
        return QDate(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt()).isValid();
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

}  // namespace

RowChecker::RowChecker(Mapping mapping, std::string today, const db::DateTimeFormats* formats)
    : mapping_(std::move(mapping)),
      today_(std::move(today)),
      formats_(formats),
      encoder_(std::in_place, "GBK", QStringConverter::Flag::Stateless),
      byColumn_(s::kInfoColumnCount, nullptr) {}

bool RowChecker::encode(const QString& text, std::string& bytes) {
    bytes.clear();
    bool ascii = true;
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        // Code page 936 leaves ASCII as it is: most cells take this way.
        bytes.reserve(static_cast<std::size_t>(text.size()));
        for (const QChar c : text) bytes += static_cast<char>(c.unicode());
        return true;
    }
    const QByteArray out = encoder_->encode(text);
    if (encoder_->hasError()) {
        // The converter keeps its error; a fresh one serves the next text. It
        // is made in place: the engine underneath holds the address of its state.
        encoder_.emplace("GBK", QStringConverter::Flag::Stateless);
        return false;
    }
    bytes.assign(out.constData(), static_cast<std::size_t>(out.size()));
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
    std::string bytes;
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
                    out.record.Set(column, today_);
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
            out.record.Set(column, std::string());
            continue;
        }
        if (!reason.isEmpty()) out.problems.push_back({column, reason});
        out.record.Set(column, bytes);
    }
}

}  // namespace importing
