#pragma once
// CSV and TSV as RFC 4180 writes them and spreadsheet programs save them:
// fields split by a comma, a semicolon or a tab; a field in double quotes may
// hold the separator, line breaks and doubled quotes; records end with CR LF,
// LF or CR. The bytes are decoded piece by piece in the character set chosen
// for the file.
#include <QIODevice>
#include <QStringDecoder>

#include "import/Charset.h"
#include "import/RowSource.h"

namespace importing {

// The separator a text uses: the one of comma, semicolon and tab that splits
// its first lines (outside quotes) into the same number of fields, most
// fields winning; a comma when none does.
QChar detectSeparator(const QString& head);

class CsvReader : public RowSource {
public:
    // `device` is read from its current position (past the byte-order mark
    // the choice counts); it must stay open while the reader is used. With no
    // separator given, it is detected from the start of the text. The first
    // record is the header.
    CsvReader(QIODevice& device, const CharsetChoice& charset, QChar separator = QChar());

    QChar separator() const { return separator_; }
    const QStringList& header() const override { return header_; }
    bool next(QStringList& cells) override;
    qint64 rowNumber() const override { return row_; }
    int permille() const override;

private:
    bool fill();  // decodes the next piece of input; false at its end
    bool readRecord(QStringList& cells);

    QIODevice& device_;
    QStringDecoder decoder_;
    QString buffer_;
    qsizetype pos_ = 0;
    bool atEnd_ = false;
    QChar separator_;
    QStringList header_;
    qint64 row_ = 0;
    qint64 start_ = 0;
    qint64 size_ = 0;
};

}  // namespace importing
