#pragma once
// The rows of a file being imported, one at a time, as texts: a CSV file, a
// sheet of a workbook or the cards of a contact file all look alike from here.
// Sources stream: a file of any size is read in pieces, never held decoded
// as a whole.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace importing {

// How far a source will be read: every row, or only the first few (a
// preview), which a workbook opens more cheaply.
enum class Reach { AllRows, FirstRows };

// A file that cannot be read as what it claims to be (a damaged workbook, a
// contact file without cards). The message is for the user.
class ImportError : public std::runtime_error {
public:
    explicit ImportError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

// A row's cells as bytes of the file's character set, one after another.
struct ByteRow {
    std::string bytes;
    std::vector<std::uint32_t> ends;  // where each cell ends in `bytes`

    qsizetype size() const { return static_cast<qsizetype>(ends.size()); }
    std::string_view cell(qsizetype i) const {
        const std::uint32_t begin = i == 0 ? 0 : ends[static_cast<std::size_t>(i - 1)];
        return std::string_view(bytes).substr(begin, ends[static_cast<std::size_t>(i)] - begin);
    }
    void clear() {
        bytes.clear();
        ends.clear();
    }
};

class RowSource {
public:
    virtual ~RowSource() = default;
    // The names of the columns (the first row of a sheet or a CSV file; the
    // fixed columns of a contact file). Read when the source is opened.
    virtual const QStringList& header() const = 0;
    // The next row's cells (fewer or more than the header has, as the file
    // gives them); false at the end. Throws ImportError on damaged input.
    virtual bool next(QStringList& cells) = 0;
    // The number of the row next() gave last, as the user finds it in the
    // file: the sheet's row number (the header is row 1), the record's place
    // in a CSV file counted the same way, the card's place in a contact file.
    virtual qint64 rowNumber() const = 0;
    // How much of the input is behind, in thousandths.
    virtual int permille() const = 0;
    // Whether a row takes longer to read than to write (a workbook's XML,
    // against a line of text): then the importer leaves the reading thread
    // as little else to do as it can.
    virtual bool readsSlowly() const { return false; }

    // A source may also give each row's cells as bytes, so that a cell that
    // is plain ASCII or already plainly code page 936 need not be decoded to
    // be checked and stored. The character set of those bytes; empty when
    // the source gives texts only.
    virtual QByteArray byteCharset() const { return {}; }
    // In place of next(): the same row, as bytes (only when byteCharset()
    // names a character set).
    virtual bool nextBytes(ByteRow& row) {
        row.clear();
        return false;
    }
    // The texts of a row nextBytes() gave: what next() would have given.
    virtual void decode(const ByteRow& row, QStringList& cells) {
        (void)row;
        cells.clear();
    }
};

}  // namespace importing
