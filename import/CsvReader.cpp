#include "import/CsvReader.h"

#include <algorithm>
#include <array>
#include <map>

#include "import/ImportTexts.h"

namespace importing {

namespace {

constexpr qint64 kPiece = 64 * 1024;
constexpr int kSampleLines = 20;

// Fields per line of the first lines when split by `separator` outside quotes.
std::vector<int> fieldsPerLine(const QString& head, QChar separator) {
    std::vector<int> counts;
    int fields = 1;
    bool quoted = false;
    bool any = false;
    for (qsizetype i = 0; i < head.size() && static_cast<int>(counts.size()) < kSampleLines; ++i) {
        const QChar c = head.at(i);
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (!quoted && c == separator) {
            ++fields;
        } else if (!quoted && (c == QLatin1Char('\n') || c == QLatin1Char('\r'))) {
            if (c == QLatin1Char('\r') && i + 1 < head.size() && head.at(i + 1) == QLatin1Char('\n')) ++i;
            if (any) counts.push_back(fields);
            fields = 1;
            any = false;
            continue;
        }
        any = true;
    }
    if (any) counts.push_back(fields);
    return counts;
}

}  // namespace

QChar detectSeparator(const QString& head) {
    const std::array<QChar, 3> candidates = {QLatin1Char(','), QLatin1Char(';'), QLatin1Char('\t')};
    QChar best = QLatin1Char(',');
    long bestScore = 0;
    for (const QChar separator : candidates) {
        const std::vector<int> counts = fieldsPerLine(head, separator);
        if (counts.empty()) continue;
        // The most common number of fields, and how many lines have it.
        std::map<int, int> frequency;
        for (int n : counts) ++frequency[n];
        const auto common = std::max_element(frequency.begin(), frequency.end(),
                                              [](const auto& a, const auto& b) { return a.second < b.second; });
        if (common->first < 2) continue;
        // Lines that agree count most; more fields break a tie.
        const long score = static_cast<long>(common->second) * 1000 + common->first;
        if (score > bestScore) {
            bestScore = score;
            best = separator;
        }
    }
    return best;
}

CsvReader::CsvReader(QIODevice& device, const CharsetChoice& charset, QChar separator)
    : device_(device), decoder_(charset.name.constData()), separator_(separator) {
    if (!decoder_.isValid()) throw ImportError(texts::kUnknownCharset.arg(QString::fromLatin1(charset.name)));
    start_ = device_.pos();
    size_ = device_.size() - start_;
    if (charset.bomBytes > 0 && start_ == 0) {
        device_.read(charset.bomBytes);
        start_ = charset.bomBytes;
    }
    if (separator_.isNull()) {
        while (buffer_.size() < kPiece && fill()) {
        }
        separator_ = detectSeparator(buffer_);
    }
    if (readRecord(header_)) row_ = 1;
}

bool CsvReader::fill() {
    if (atEnd_) return false;
    const QByteArray piece = device_.read(kPiece);
    if (pos_ > 0) {
        buffer_.remove(0, pos_);
        pos_ = 0;
    }
    if (piece.isEmpty()) {
        atEnd_ = true;
        return false;
    }
    buffer_ += decoder_.decode(piece);
    return true;
}

int CsvReader::permille() const {
    if (size_ <= 0) return 1000;
    const qint64 done = device_.pos() - start_;
    return static_cast<int>(std::clamp<qint64>(done * 1000 / size_, 0, 1000));
}

bool CsvReader::next(QStringList& cells) {
    if (!readRecord(cells)) return false;
    ++row_;
    return true;
}

bool CsvReader::readRecord(QStringList& cells) {
    // The cells of the last record are written over, so their storage is
    // reused; the text between special characters goes in as one piece.
    qsizetype count = 0;
    QString* field = nullptr;
    const auto startField = [&] {
        if (count < cells.size()) {
            field = &cells[count];
            field->resize(0);
        } else {
            cells.append(QString());
            field = &cells.last();
        }
        ++count;
    };
    const auto finish = [&] {
        if (cells.size() > count) cells.resize(count);
    };
    startField();
    bool quoted = false;     // inside a quoted field
    bool wasQuoted = false;  // the field began with a quote
    bool any = false;        // the record has begun
    for (;;) {
        if (pos_ >= buffer_.size() && !fill()) {
            if (!any) {
                cells.clear();
                return false;
            }
            finish();
            return true;
        }
        const char16_t* data = reinterpret_cast<const char16_t*>(buffer_.constData());
        const qsizetype size = buffer_.size();
        // The run of ordinary characters from here.
        qsizetype run = pos_;
        if (quoted) {
            while (run < size && data[run] != u'"') ++run;
        } else {
            const char16_t separator = separator_.unicode();
            while (run < size && data[run] != separator && data[run] != u'"' && data[run] != u'\r' && data[run] != u'\n')
                ++run;
        }
        if (run > pos_) {
            field->append(QStringView(data + pos_, run - pos_));
            pos_ = run;
            any = true;
            continue;
        }
        const QChar c = buffer_.at(pos_++);
        if (quoted) {
            // A quote: a doubled one stands for one, else the quotes close.
            if (pos_ >= buffer_.size()) fill();
            if (pos_ < buffer_.size() && buffer_.at(pos_) == QLatin1Char('"')) {
                field->append(c);
                ++pos_;
            } else {
                quoted = false;
            }
            continue;
        }
        if (c == separator_) {
            startField();
            wasQuoted = false;
            any = true;
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            if (c == QLatin1Char('\r')) {
                if (pos_ >= buffer_.size()) fill();
                if (pos_ < buffer_.size() && buffer_.at(pos_) == QLatin1Char('\n')) ++pos_;
            }
            // A blank line is a record of one empty field, as a spreadsheet
            // shows it: the row numbers after it stay those of the sheet.
            finish();
            return true;
        } else if (field->isEmpty() && !wasQuoted) {
            // A quote opening the field.
            quoted = true;
            wasQuoted = true;
            any = true;
        } else {
            // A quote inside an unquoted field, or text after a closing quote,
            // is kept as it stands.
            field->append(c);
            any = true;
        }
    }
}

}  // namespace importing
