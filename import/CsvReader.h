#pragma once
// CSV and TSV as RFC 4180 writes them and spreadsheet programs save them:
// fields split by a comma, a semicolon or a tab; a field in double quotes may
// hold the separator, line breaks and doubled quotes; records end with CR LF,
// LF or CR. The records are split in the file's bytes when its character
// set keeps ASCII as ASCII (UTF-8, GB18030, Big5, single-byte sets), and
// only the cells are decoded; a text in UTF-16 is decoded piece by piece and
// split as UTF-8.
#include <QIODevice>
#include <QStringDecoder>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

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
    // record is the header. The separator is an ASCII character.
    CsvReader(QIODevice& device, const CharsetChoice& charset, QChar separator = QChar());

    QChar separator() const { return QLatin1Char(separator_); }
    const QStringList& header() const override { return header_; }
    bool next(QStringList& cells) override;
    qint64 rowNumber() const override { return row_; }
    int permille() const override;

    // The file's own bytes where its character set keeps ASCII as ASCII
    // (separators, quotes and line ends are then found in the bytes);
    // otherwise the text re-encoded as UTF-8 as it is decoded.
    QByteArray byteCharset() const override { return cellCharset_; }
    bool nextBytes(ByteRow& row) override;
    void decode(const ByteRow& row, QStringList& cells) override;

private:
    bool fill();  // reads the next piece of input; false at its end
    bool readRecord(ByteRow& row);
    bool anySpecial(const char* eight) const;  // whether one of eight bytes ends a run

    static constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    QString decodeCell(std::string_view bytes);

    QIODevice& device_;
    QStringDecoder decoder_;      // re-encoding only: the whole text, as it is read
    bool reencode_ = false;
    QByteArray cellCharset_;
    QStringDecoder cellDecoder_;  // the cells' bytes, unless re-encoded
    QByteArray cellBytes_;
    std::string buffer_;          // bytes read and not yet taken
    std::size_t pos_ = 0;
    bool atEnd_ = false;
    char separator_ = ',';
    std::array<bool, 256> special_{};  // the bytes that end a run outside quotes
    std::uint64_t separators_ = 0;      // the separator in each byte
    QStringList header_;
    ByteRow scratch_;
    QString carry_;               // re-encoding only: half a surrogate pair
    qint64 row_ = 0;
    qint64 start_ = 0;
    qint64 size_ = 0;
};

}  // namespace importing
