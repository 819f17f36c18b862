#pragma once
// One sheet of an xlsx workbook as rows of the texts its cells show: shared
// and inline strings as they are (with the format's "_xHHHH_" escapes
// resolved), numbers as the General format or the cell's number format
// writes them, dates and times by their format. The package is opened with
// libzip from the file's bytes, its members unpacked by MemberInput. The
// sheet's XML, by far the largest part, and the shared strings are streamed
// straight from the compressed members, never unpacked whole, and their texts
// kept as UTF-8: the sheet by SheetReader (a fast scanner, expat where the
// sheet is odd), the shared strings through expat; the small parts are read
// with QXmlStreamReader.
#include <QByteArray>
#include <QBuffer>
#include <QHash>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "import/RowSource.h"

namespace importing {

class SheetInput;
class SharedStrings;

// How a number format shows a number: the format code and whether it is a
// date or time format.
struct NumberFormat {
    QString code;  // empty: General
    bool date = false;
};

// The cell text of `value` under `format` (1900 or 1904 date system).
QString formatNumber(double value, const NumberFormat& format, bool date1904 = false);
// The format Excel means by a built-in format number (a Chinese desktop's
// forms for the locale-dependent dates).
NumberFormat builtInFormat(int id);
// Whether a format code is the General format (empty, "General" or "@").
bool isGeneralCode(const QString& code);
// Whether a custom format code shows a date or a time.
bool isDateFormatCode(const QString& code);

class XlsxReader : public RowSource {
public:
    // `package` is the whole file. Throws ImportError when it is no workbook
    // or has no such sheet. Sheet 0 is the first in the workbook's order.
    // `reach` FirstRows: a large shared string table is read only as far as
    // the rows read need it, and its strings are not counted first (all of
    // them are then held, should the reading go on to the end).
    explicit XlsxReader(QByteArray package, int sheet = 0, Reach reach = Reach::AllRows);
    // The file read from `device` as it is needed (it must be seekable and
    // stay open while the reader is used).
    // `counted`: the uses of the sheet's shared strings as
    // countSharedStringUses gave them, so that a reader of all rows need not
    // count them first (counts that no longer fit the file cost time or
    // memory, never a wrong text).
    explicit XlsxReader(QIODevice& device, int sheet = 0, Reach reach = Reach::AllRows,
                        std::optional<std::vector<std::uint8_t>> counted = std::nullopt);
    ~XlsxReader() override;

    // The uses of sheet `sheet`'s shared strings, counted as a reader of all
    // its rows counts them before the first row; nothing when the table is
    // small enough to be read whole (or missing), or when `stop` was set
    // before the count was done. Throws ImportError as the reader does.
    static std::optional<std::vector<std::uint8_t>> countSharedStringUses(QIODevice& device, int sheet,
                                                                          const std::atomic<bool>& stop);

    QStringList sheetNames() const;

    const QStringList& header() const override { return header_; }
    bool next(QStringList& cells) override;
    qint64 rowNumber() const override { return row_; }
    int permille() const override;
    bool readsSlowly() const override { return true; }

    // The cells as UTF-8: texts as the sheet and its shared strings hold them.
    QByteArray byteCharset() const override { return QByteArrayLiteral("UTF-8"); }
    bool nextBytes(ByteRow& row) override;
    void decode(const ByteRow& row, QStringList& cells) override;

private:
    struct Package;
    struct Sheet;
    struct Layout;
    struct Members;
    static std::unique_ptr<Package> openPackage(QIODevice& device);
    static Layout readLayout(const Package& package);
    static Members locate(const Package& package, const Layout& layout, int sheet);
    void open(QIODevice& device, int sheet, Reach reach, std::optional<std::vector<std::uint8_t>> counted);

    QByteArray bytes_;  // the whole file, when it was given so
    std::unique_ptr<QBuffer> buffer_;
    std::unique_ptr<Package> package_;
    // Declared before the sheet's reader and the strings, which read them.
    std::unique_ptr<SheetInput> stringsInput_;
    std::unique_ptr<SharedStrings> shared_;
    std::unique_ptr<Sheet> sheet_;
    QStringList sheetNames_;
    std::vector<NumberFormat> styles_;  // by the cell's style index
    bool date1904_ = false;
    QStringList header_;
    ByteRow scratch_;
    qint64 row_ = 0;
};

// The "_xHHHH_" escapes of the xlsx format resolved.
QString unescapeXlsx(const QString& text);

}  // namespace importing
