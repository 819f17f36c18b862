#include "import/CsvReader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <utility>

#include "import/ImportTexts.h"
#include "import/WideUtf8.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

// Character sets whose bytes below 0x80 are always the ASCII characters:
// separators, quotes and line ends can be found in their bytes.
bool keepsAscii(const QByteArray& charset) {
    const QByteArray name = charset.toUpper();
    return name == "UTF-8" || name == "UTF8" || name == "GB18030" || name == "GBK" || name == "GB2312" ||
           name.startsWith("BIG5") || name.startsWith("ISO-8859-") || name.startsWith("WINDOWS-125");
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
    : device_(device), decoder_(charset.name.constData()) {
    if (!decoder_.isValid()) throw ImportError(texts::kUnknownCharset.arg(QString::fromLatin1(charset.name)));
    reencode_ = !keepsAscii(charset.name);
    cellCharset_ = reencode_ ? QByteArray("UTF-8") : charset.name;
    // One decoder for all the cells, as for the whole text before: a
    // byte-order mark at the very start is dropped, one inside kept.
    if (!reencode_) cellDecoder_ = QStringDecoder(charset.name.constData());
    start_ = device_.pos();
    size_ = device_.size() - start_;
    if (charset.bomBytes > 0 && start_ == 0) {
        device_.read(charset.bomBytes);
        start_ = charset.bomBytes;
    }
    if (separator.isNull()) {
        QStringDecoder head(cellCharset_.constData());
        QString text;
        std::size_t decoded = 0;
        while (text.size() < kPiece && fill()) {
            text += head.decode(QByteArrayView(buffer_.data() + decoded, static_cast<qsizetype>(buffer_.size() - decoded)));
            decoded = buffer_.size();
        }
        separator = detectSeparator(text);
    }
    separator_ = static_cast<char>(separator.unicode() < 0x80 ? separator.unicode() : ',');
    for (const char c : {separator_, '"', '\r', '\n'}) special_[static_cast<unsigned char>(c)] = true;
    separators_ = kOnes * static_cast<unsigned char>(separator_);
    if (readRecord(scratch_)) {
        decode(scratch_, header_);
        row_ = 1;
    }
}

bool CsvReader::fill() {
    if (atEnd_) return false;
    if (pos_ > 0) {
        buffer_.erase(0, pos_);
        pos_ = 0;
    }
    if (!reencode_) {
        const std::size_t had = buffer_.size();
        buffer_.resize(had + static_cast<std::size_t>(kPiece));
        const qint64 n = device_.read(buffer_.data() + had, kPiece);
        buffer_.resize(had + static_cast<std::size_t>(std::max<qint64>(n, 0)));
        atEnd_ = n <= 0;
        return !atEnd_;
    }
    const QByteArray piece = device_.read(kPiece);
    QString text = std::exchange(carry_, QString()) + decoder_.decode(piece);
    if (piece.isEmpty()) {
        atEnd_ = true;
        appendWideUtf8(text, buffer_);
        return !text.isEmpty();
    }
    // A pair of surrogates may be cut by the piece: its first half waits.
    if (!text.isEmpty() && text.back().isHighSurrogate()) {
        carry_ = text.back();
        text.chop(1);
    }
    appendWideUtf8(text, buffer_);
    return true;
}

int CsvReader::permille() const {
    if (size_ <= 0) return 1000;
    const qint64 done = device_.pos() - start_;
    return static_cast<int>(std::clamp<qint64>(done * 1000 / size_, 0, 1000));
}

bool CsvReader::nextBytes(ByteRow& row) {
    if (!readRecord(row)) return false;
    ++row_;
    return true;
}

bool CsvReader::next(QStringList& cells) {
    if (!nextBytes(scratch_)) {
        cells.clear();
        return false;
    }
    decode(scratch_, cells);
    return true;
}

QString CsvReader::decodeCell(std::string_view bytes) {
    if (reencode_) return fromWideUtf8(bytes);
    // Decoded with a line feed after it, in one piece, as the separator after
    // it was in the text: a sequence the cell leaves cut is ended there.
    cellBytes_.clear();
    cellBytes_.append(bytes.data(), static_cast<qsizetype>(bytes.size()));
    cellBytes_ += '\n';
    QString text = cellDecoder_.decode(cellBytes_);
    if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    return text;
}

void CsvReader::decode(const ByteRow& row, QStringList& cells) {
    cells.resize(row.size());
    for (qsizetype i = 0; i < row.size(); ++i) cells[i] = decodeCell(row.cell(i));
}

bool CsvReader::anySpecial(const char* eight) const {
    // A byte of the word equal to c: the word xor c repeated has a zero byte there.
    std::uint64_t word;
    std::memcpy(&word, eight, 8);
    const auto zeroByte = [](std::uint64_t x) { return (x - kOnes) & ~x & (kOnes << 7); };
    return (zeroByte(word ^ separators_) | zeroByte(word ^ (kOnes * '"')) | zeroByte(word ^ (kOnes * '\r')) |
            zeroByte(word ^ (kOnes * '\n'))) != 0;
}

bool CsvReader::readRecord(ByteRow& row) {
    // The cells go one after another into the row's bytes; the text between
    // special characters goes in as one piece.
    row.clear();
    const auto endField = [&] { row.ends.push_back(static_cast<std::uint32_t>(row.bytes.size())); };
    const auto fieldEmpty = [&] { return row.bytes.size() == (row.ends.empty() ? 0 : row.ends.back()); };
    bool quoted = false;     // inside a quoted field
    bool wasQuoted = false;  // the field began with a quote
    bool any = false;        // the record has begun
    for (;;) {
        if (pos_ >= buffer_.size() && !fill()) {
            if (!any) {
                row.clear();
                return false;
            }
            endField();
            return true;
        }
        const char* data = buffer_.data();
        const std::size_t size = buffer_.size();
        // The run of ordinary bytes from here.
        std::size_t run = pos_;
        if (quoted) {
            const void* quote = std::memchr(data + pos_, '"', size - pos_);
            run = quote ? static_cast<std::size_t>(static_cast<const char*>(quote) - data) : size;
        } else {
#ifdef __SSE2__
            // Sixteen bytes at a time: where the first special one is.
            const __m128i separator = _mm_set1_epi8(separator_), quote = _mm_set1_epi8('"');
            const __m128i carriageReturn = _mm_set1_epi8('\r'), lineFeed = _mm_set1_epi8('\n');
            while (size - run >= 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + run));
                const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, separator), _mm_cmpeq_epi8(v, quote)),
                                                     _mm_or_si128(_mm_cmpeq_epi8(v, carriageReturn), _mm_cmpeq_epi8(v, lineFeed)));
                const int mask = _mm_movemask_epi8(special);
                if (mask != 0) {
                    run += static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
                    break;
                }
                run += 16;
            }
#endif
            // Eight bytes at a time while none of them is special.
            while (size - run >= 8 && !anySpecial(data + run)) run += 8;
            while (run < size && !special_[static_cast<unsigned char>(data[run])]) ++run;
        }
        if (run > pos_) {
            row.bytes.append(data + pos_, run - pos_);
            pos_ = run;
            any = true;
            continue;
        }
        const char c = buffer_[pos_++];
        if (quoted) {
            // A quote: a doubled one stands for one, else the quotes close.
            if (pos_ >= buffer_.size()) fill();
            if (pos_ < buffer_.size() && buffer_[pos_] == '"') {
                row.bytes += c;
                ++pos_;
            } else {
                quoted = false;
            }
            continue;
        }
        if (c == separator_) {
            endField();
            wasQuoted = false;
            any = true;
        } else if (c == '\r' || c == '\n') {
            if (c == '\r') {
                if (pos_ >= buffer_.size()) fill();
                if (pos_ < buffer_.size() && buffer_[pos_] == '\n') ++pos_;
            }
            // A blank line is a record of one empty field, as a spreadsheet
            // shows it: the row numbers after it stay those of the sheet.
            endField();
            return true;
        } else if (fieldEmpty() && !wasQuoted) {
            // A quote opening the field.
            quoted = true;
            wasQuoted = true;
            any = true;
        } else {
            // A quote inside an unquoted field, or text after a closing quote,
            // is kept as it stands.
            row.bytes += c;
            any = true;
        }
    }
}

}  // namespace importing
