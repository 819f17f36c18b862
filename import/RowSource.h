#pragma once
// The rows of a file being imported, one at a time, as texts: a CSV file, a
// sheet of a workbook or the cards of a contact file all look alike from here.
// Sources stream: a file of any size is read in pieces, never held decoded
// as a whole.
#include <QString>
#include <QStringList>
#include <stdexcept>

namespace importing {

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
};

}  // namespace importing
