// The readers on buffers: CSV/TSV as spreadsheet programs write them, xlsx
// workbooks with shared and inline strings, numbers and dates, and contact
// files of the common vCard versions.
#include <gtest/gtest.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <QBuffer>
#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <tuple>

#include "import/CsvReader.h"
#include "import/SourceFile.h"
#include "import/VcardReader.h"
#include "import/XlsxReader.h"
#include "tests/support/TestFolder.h"
#include "text/Gbk.h"

namespace {

using importing::CharsetChoice;
using importing::CharsetBasis;

// The charset is handed to the reader ready chosen, so the cases built on it do not depend on
// detection.
const CharsetChoice kUtf8{"UTF-8", CharsetBasis::Chosen, 0};

// Drains a source row by row until next() returns false. The header is not among the rows, as the
// sources give it through header(); with `rows`, the n-th number belongs to the n-th row returned.
std::vector<QStringList> readAll(importing::RowSource& source, std::vector<qint64>* rows = nullptr) {
    std::vector<QStringList> out;
    QStringList cells;
    while (source.next(cells)) {
        out.push_back(cells);
        // Asked right after the next() that gave the row, since the number is that of the row read
        // last.
        if (rows) rows->push_back(source.rowNumber());
    }
    return out;
}

// One case: the input, and what the reader must make of it.
struct Csv {
    QByteArray bytes;
    std::vector<QStringList> rows;  // header first
};

// No separator is passed to the reader, so it has to find it in the text. In the tab case the
// header holds two tabs against one comma; in the decimals case the data rows hold two commas
// against one semicolon, and the semicolon must still win, as it does in the header.
TEST(CsvReader, Rfc4180AndTheSeparatorsSpreadsheetsWrite) {
    const std::vector<std::pair<const char*, Csv>> table = {
        {"comma, CR LF", {"a,b,c\r\n1,2,3\r\n", {{"a", "b", "c"}, {"1", "2", "3"}}}},
        {"semicolon, LF, no line end at the end", {"a;b\n1;2", {{"a", "b"}, {"1", "2"}}}},
        {"tab", {"a\tb,c\tz\n1\t2,3\t4\n", {{"a", "b,c", "z"}, {"1", "2,3", "4"}}}},
        {"quoted separator, doubled quote",
         {"name,remark\r\n\"Smith, J\",\"say \"\"hi\"\"\"\r\n", {{"name", "remark"}, {"Smith, J", "say \"hi\""}}}},
        {"line breaks inside quotes",
         {"n,r\r\nx,\"line1\r\nline2\nline3\"\r\ny,z\r\n", {{"n", "r"}, {"x", "line1\r\nline2\nline3"}, {"y", "z"}}}},
        {"empty fields and a CR alone", {"a,b,c\r,,\r1,,3\r", {{"a", "b", "c"}, {"", "", ""}, {"1", "", "3"}}}},
        {"quoted empty and a quote inside an unquoted field",
         {"a,b\n\"\",5\"6\n", {{"a", "b"}, {"", "5\"6"}}}},
        {"semicolons with commas in the decimals", {"a;b\n1,5;2,5\n3,0;4,0\n", {{"a", "b"}, {"1,5", "2,5"}, {"3,0", "4,0"}}}},
    };
    for (const auto& [what, csv] : table) {
        SCOPED_TRACE(what);
        // QBuffer takes a pointer to a QByteArray it may change, and the table is const, so it
        // works on a copy.
        QByteArray bytes = csv.bytes;
        QBuffer buffer(&bytes);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        importing::CsvReader reader(buffer, kUtf8);
        // The header is put in front of the rows to compare the whole input at once, its first
        // record included.
        std::vector<QStringList> rows{reader.header()};
        for (const QStringList& row : readAll(reader)) rows.push_back(row);
        EXPECT_EQ(rows, csv.rows);
    }
}

// The end of a run of ordinary bytes is found wherever it falls: fields of
// every length up to three times the sixteen bytes searched at once, ended
// by each separator and line end, a quote standing inside a field.
TEST(CsvReader, ASpecialByteEndsAFieldWhereverItFalls) {
    for (const char separator : {',', ';', '\t'}) {
        SCOPED_TRACE(std::string("separator ") + (separator == '\t' ? "tab" : std::string(1, separator)));
        const char* const lineEnds[] = {"\n", "\r\n", "\r"};
        QByteArray bytes = QByteArray("a") + separator + "b" + separator + "c\n";
        std::vector<QStringList> expected = {{"a", "b", "c"}};
        // 48 is three times sixteen, and length 0 gives an empty field, so a field's end falls at
        // every place of a block of sixteen and on the block's edge.
        for (int length = 0; length <= 48; ++length) {
            // The letter goes with the length, as in 27 times 'b' for length 27, so a field cut
            // short or taken from a neighbouring row does not compare equal.
            const QByteArray field(length, static_cast<char>('a' + length % 26));
            // Not first: a field that begins with a quote is a quoted one.
            const int at = std::max(1, length / 2);
            // Length 5 gives two letters, the quote and three letters; length 1 gives the letter
            // and then the quote. At length 0 only the quote would be left, which would open a
            // quoted field, so the row below takes "q" instead.
            const QByteArray quoted = field.left(at) + "\"" + field.mid(at);
            // The line end goes by the length: 3 ends in LF, 4 in CR LF, 5 in CR alone. The next
            // row starts with a letter, never with LF, so a lone CR cannot be taken for half of a
            // CR LF. The row of length 0 still holds its separators and "q", so it is no blank
            // line.
            bytes += field + separator + (length > 0 ? quoted : QByteArray("q")) + separator + field + lineEnds[length % 3];
            expected.push_back({QString::fromLatin1(field), QString::fromLatin1(length > 0 ? quoted : QByteArray("q")),
                                QString::fromLatin1(field)});
        }
        QBuffer buffer(&bytes);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        importing::CsvReader reader(buffer, kUtf8);
        std::vector<QStringList> rows{reader.header()};
        for (const QStringList& row : readAll(reader)) rows.push_back(row);
        EXPECT_EQ(rows, expected);
    }
}

// Row numbers count records, not lines of text: each record here spans two lines.
TEST(CsvReader, RowNumbersAreTheSheetsAndPiecesSplitAnywhere) {
    // Records longer than a piece of input, a line break in a quoted cell,
    // and multi-byte characters and pairs of surrogates across the piece
    // boundaries: in the file's bytes (GB18030), and decoded from UTF-16.
    QString text = QStringLiteral("姓名,备注\r\n");
    // The pair takes six bytes in either charset: 2 + 4 in GB18030, 2 + 4 in UTF-16. 14000 of them
    // make a cell of 84000 bytes.
    const QString longRemark = QStringLiteral("长😀").repeated(14000);
    for (int i = 0; i < 6; ++i)
        text += QStringLiteral("客户%1,\"%2\r\n第二行\"\r\n").arg(i).arg(longRemark);
    for (const char* charset : {"GB18030", "UTF-16LE"}) {
        SCOPED_TRACE(charset);
        // QStringEncoder writes no byte order mark unless asked to, so the reader has only the
        // charset it is given to go by.
        QByteArray bytes = QStringEncoder(charset).encode(text);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        importing::CsvReader reader(buffer, {charset, CharsetBasis::Chosen, 0});
        std::vector<qint64> numbers;
        const auto rows = readAll(reader, &numbers);
        ASSERT_EQ(rows.size(), 6u);
        // The last record is compared, as it comes out right only if the pieces before it were
        // joined without a loss. The CR LF inside the quotes stays in the cell as it was.
        EXPECT_EQ(rows[5], QStringList({QStringLiteral("客户5"), longRemark + QStringLiteral("\r\n第二行")}));
        // The header is row 1, so the records are 2 to 7, although the text has fourteen lines.
        EXPECT_EQ(numbers, (std::vector<qint64>{2, 3, 4, 5, 6, 7}));
    }
}

// What a cell must hold is not written out here but taken from Qt's decoding of the whole text, so
// the test asks for agreement between the two ways and not for a certain replacement character.
TEST(CsvReader, ACellReadAsBytesDecodesAsTheWholeTextWould) {
    // Malformed input gives the cells the whole text's decoding gives: a
    // UTF-16 text with an unpaired surrogate, UTF-8 with a cut character
    // before the separator, GB18030 with a cut pair before the line end.
    const QByteArray utf16 = QByteArray("a\0,\0b\0\n\0x\0\x00\xD8,\0y\0\n\0", 18);
    // In UTF-8, E5 BC is two bytes of a three-byte character and the E5 before the line end is
    // one. In GB18030, D5 C5 is a whole pair and C8 the first half of another. The separator or
    // line end after a cut character must not be swallowed with it.
    const std::vector<std::pair<const char*, QByteArray>> table = {
        {"UTF-16LE", utf16},
        {"UTF-8", QByteArray("a,b\n\xE5\xBC,y\xE5\n")},
        {"GB18030", QByteArray("a,b\nx,\xD5\xC5\xC8\n")},
    };
    for (const auto& [charset, bytes] : table) {
        SCOPED_TRACE(charset);
        QStringDecoder decoder(charset);
        const QStringList lines = QString(decoder.decode(bytes)).split(QLatin1Char('\n'));
        QByteArray copy = bytes;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        // The separator is given here, so damaged bytes cannot sway the choice of it.
        importing::CsvReader reader(buffer, {charset, CharsetBasis::Chosen, 0}, QLatin1Char(','));
        const auto rows = readAll(reader);
        ASSERT_EQ(rows.size(), 1u);
        // Joined with the separator again, the cells must give back the record's line as decoded
        // whole.
        EXPECT_EQ(rows[0].join(QLatin1Char(',')), lines.at(1));
        // What stands in for the malformed bytes has no GBK form, so the conversion must yield
        // nothing rather than a text with something lost.
        EXPECT_FALSE(text::toGbk(rows[0].join(QString())));
    }
}

// A mark left in would stand invisibly before the first name, and the header would no longer equal
// the expected one.
TEST(CsvReader, AByteOrderMarkIsNotPartOfTheFirstName) {
    QByteArray bytes = QByteArray("\xEF\xBB\xBF") + QStringLiteral("姓名,电话\n张三,1\n").toUtf8();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // Detection and reading share one buffer, so whatever detection has read of it must still
    // reach the source opened afterwards.
    const auto settings = importing::detectSource(buffer, QStringLiteral("x.csv"));
    const auto source = importing::openSource(buffer, settings);
    EXPECT_EQ(source->header(), QStringList({QStringLiteral("姓名"), QStringLiteral("电话")}));
}

// --- workbooks ---------------------------------------------------------------

QByteArray fileBytes(const std::string& path) {
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value. If
    // the open fails, the test is marked failed and goes on with empty bytes.
    QFile file(QString::fromStdString(path));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// A workbook as a spreadsheet program saves it: shared strings (the
// library's default), numbers in several formats, dates, a second sheet.
QByteArray sampleWorkbook(const testing_support::TestFolder& folder, bool inlineStrings) {
    // The two kinds get different names, so both can lie in one folder.
    const std::string path = folder.File(inlineStrings ? "inline.xlsx" : "shared.xlsx");
    lxw_workbook_options options{};
    // In constant-memory mode the library writes strings into the cells themselves, and each row
    // goes out when a later one begins. The cells below must therefore be written in row order;
    // one for an earlier row would be lost.
    options.constant_memory = inlineStrings ? LXW_TRUE : LXW_FALSE;
    lxw_workbook* workbook = workbook_new_opt(path.c_str(), &options);
    lxw_worksheet* first = workbook_add_worksheet(workbook, "客户");
    lxw_worksheet* second = workbook_add_worksheet(workbook, "Other");
    lxw_format* isoDate = workbook_add_format(workbook);
    format_set_num_format(isoDate, "yyyy-mm-dd");
    lxw_format* builtinDate = workbook_add_format(workbook);
    // A built-in format is stored by its number alone, so the reader must know by itself what 14
    // looks like.
    format_set_num_format_index(builtinDate, 14);
    lxw_format* twoDecimals = workbook_add_format(workbook);
    format_set_num_format(twoDecimals, "0.00");
    lxw_format* dateTime = workbook_add_format(workbook);
    format_set_num_format(dateTime, "yyyy/m/d hh:mm:ss");

    const char* header[] = {"姓名", "余额", "加入时间", "手机", "备注", "金额", "其他日期", "时间"};
    for (lxw_col_t c = 0; c < 8; ++c) worksheet_write_string(first, 0, c, header[c], nullptr);
    worksheet_write_string(first, 1, 0, "张三", nullptr);
    // The lowest 32-bit integer, to be read with its sign and without decimals or an exponent.
    worksheet_write_number(first, 1, 1, -2147483648.0, nullptr);
    lxw_datetime day = {2009, 12, 7, 0, 0, 0};
    worksheet_write_datetime(first, 1, 2, &day, isoDate);
    // Eleven digits, more than 32 bits hold; a phone number must not turn into 1.38E+10.
    worksheet_write_number(first, 1, 3, 13800138000.0, nullptr);
    worksheet_write_string(first, 1, 4, "多行\n备注 & <标记> _x005F_x0041_", nullptr);
    worksheet_write_number(first, 1, 5, 12.5, twoDecimals);
    worksheet_write_datetime(first, 1, 6, &day, builtinDate);
    lxw_datetime moment = {2024, 2, 29, 13, 5, 9};
    worksheet_write_datetime(first, 1, 7, &moment, dateTime);
    // A gap: row 3 is empty, row 4 starts at column C.
    worksheet_write_string(first, 3, 2, "后面", nullptr);
    // As a double the sum is 0.30000000000000004; the cell must read 0.3.
    worksheet_write_number(first, 3, 3, 0.1 + 0.2, nullptr);
    worksheet_write_string(second, 0, 0, "第二张", nullptr);
    // Closing is what writes the file, so it comes before the bytes are read back.
    EXPECT_EQ(workbook_close(workbook), LXW_NO_ERROR);
    return fileBytes(path);
}

// Both ways of storing strings are held to the same expected rows.
TEST(XlsxReader, CellsReadAsTheSheetShowsThem) {
    testing_support::TestFolder folder;
    for (const bool inlineStrings : {false, true}) {
        SCOPED_TRACE(inlineStrings ? "inline strings" : "shared strings");
        importing::XlsxReader reader(sampleWorkbook(folder, inlineStrings));
        EXPECT_EQ(reader.sheetNames(), QStringList({QStringLiteral("客户"), QStringLiteral("Other")}));
        EXPECT_EQ(reader.header(), QStringList({QStringLiteral("姓名"), QStringLiteral("余额"), QStringLiteral("加入时间"),
                                                QStringLiteral("手机"), QStringLiteral("备注"), QStringLiteral("金额"),
                                                QStringLiteral("其他日期"), QStringLiteral("时间")}));
        std::vector<qint64> numbers;
        const auto rows = readAll(reader, &numbers);
        ASSERT_EQ(rows.size(), 2u);
        // The same day reads 2009-12-07 under the first date format and 2009/12/7 under the
        // built-in one. In the remark, _x005F_ stands for an underscore; the _x0041_ this leaves
        // must not be decoded a second time into "A".
        EXPECT_EQ(rows[0], QStringList({QStringLiteral("张三"), QStringLiteral("-2147483648"), QStringLiteral("2009-12-07"),
                                        QStringLiteral("13800138000"), QStringLiteral("多行\n备注 & <标记> _x0041_"),
                                        QStringLiteral("12.50"), QStringLiteral("2009/12/7"),
                                        QStringLiteral("2024/2/29 13:05:09")}));
        // Cells missing before the first written one are filled with empty strings, so the columns
        // keep their places. Nothing is filled in after the last one: four cells, though the
        // header has eight.
        EXPECT_EQ(rows[1], QStringList({QString(), QString(), QStringLiteral("后面"), QStringLiteral("0.3")}));
        // The empty row 3 gives no row but still counts in the numbering.
        EXPECT_EQ(numbers, (std::vector<qint64>{2, 4}));
    }
}

TEST(XlsxReader, ASheetChosenByItsPlace) {
    testing_support::TestFolder folder;
    // Sheets are counted from 0, so 1 is the second; with two sheets, 2 is refused by the
    // constructor already.
    importing::XlsxReader reader(sampleWorkbook(folder, false), 1);
    EXPECT_EQ(reader.header(), QStringList{QStringLiteral("第二张")});
    EXPECT_THROW(importing::XlsxReader(sampleWorkbook(folder, false), 2), importing::ImportError);
}

// A package put together part by part, as other programs write them.
QByteArray packageOf(const testing_support::TestFolder& folder, const std::vector<std::pair<const char*, std::string>>& parts) {
    // The name is the same on each call, and ZIP_TRUNCATE drops what an earlier package left under
    // it.
    const std::string path = folder.File("parts.xlsx");
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const auto& [name, text] : parts) {
        // libzip keeps a pointer to the text and does not copy it. It reads the bytes in
        // zip_close, so `parts` has to live until then.
        zip_source_t* source = zip_source_buffer(zip, text.data(), text.size(), 0);
        zip_file_add(zip, name, source, ZIP_FL_OVERWRITE);
    }
    zip_close(zip);
    QFile file(QString::fromStdString(path));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// A sheet with a namespace prefix on every element, cells without their
// place, rich runs with phonetic guides, a formula's cached value, a boolean
// and shared strings: the texts the sheet shows.
TEST(XlsxReader, SheetsOfOtherWriters) {
    testing_support::TestFolder folder;
    const std::string ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    // The sheet is found by way of rId7: the workbook names it, and the relationships turn it into
    // worksheets/data.xml, taken from the folder xl. The package has no styles, and no
    // relationship leads to the shared strings, which must be read all the same. That part uses a
    // default namespace while the sheet uses a prefix, so elements have to be told by namespace or
    // local name, not by the name as written.
    const QByteArray package = packageOf(
        folder,
        {{"xl/workbook.xml", "<x:workbook xmlns:x=\"" + ns + "\" xmlns:r=\"" + rel +
                                 "\"><x:sheets><x:sheet name=\"客户\" sheetId=\"1\" r:id=\"rId7\"/></x:sheets></x:workbook>"},
         {"xl/_rels/workbook.xml.rels",
          "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
          "<Relationship Id=\"rId7\" Type=\"" + rel + "/worksheet\" Target=\"worksheets/data.xml\"/></Relationships>"},
         {"xl/sharedStrings.xml", "<sst xmlns=\"" + ns + "\"><si><t>姓名</t></si><si><r><t>张</t></r><r><t>三</t></r>"
                                  "<rPh sb=\"0\" eb=\"1\"><t>zhang</t></rPh></si></sst>"},
         {"xl/worksheets/data.xml",
          "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<x:worksheet xmlns:x=\"" + ns +
              "\"><x:sheetData>"
              "<x:row r=\"1\"><x:c t=\"s\"><x:v>0</x:v></x:c><x:c t=\"inlineStr\"><x:is><x:t>手机</x:t></x:is></x:c>"
              "<x:c t=\"inlineStr\"><x:is><x:t>备注</x:t></x:is></x:c><x:c><x:v>1</x:v></x:c></x:row>"
              "<x:row r=\"3\"><x:c r=\"A3\" t=\"s\"><x:v> 1 </x:v></x:c><x:c r=\"B3\"><x:f>10*2</x:f><x:v>20</x:v></x:c>"
              "<x:c r=\"C3\" t=\"inlineStr\"><x:is><x:r><x:rPr><x:b/></x:rPr><x:t xml:space=\"preserve\">老 </x:t></x:r>"
              "<x:r><x:t>客户&amp;&#x4E00;</x:t></x:r><x:rPh sb=\"0\" eb=\"1\"><x:t>lao</x:t></x:rPh></x:is></x:c>"
              "<x:c r=\"D3\" t=\"b\"><x:v>1</x:v></x:c></x:row>"
              "</x:sheetData></x:worksheet>"}});
    importing::XlsxReader reader(package);
    EXPECT_EQ(reader.sheetNames(), QStringList{QStringLiteral("客户")});
    // The cells of row 1 name no place and take columns A to D in the order they come.
    EXPECT_EQ(reader.header(), QStringList({QStringLiteral("姓名"), QStringLiteral("手机"), QStringLiteral("备注"),
                                            QStringLiteral("1")}));
    std::vector<qint64> numbers;
    const auto rows = readAll(reader, &numbers);
    ASSERT_EQ(rows.size(), 1u);
    // The index " 1 " is read despite its blanks. The runs 张 and 三 are joined, while the phonetic
    // guides zhang and lao are left out. The formula gives its stored 20, the blank after 老 is
    // kept, and the boolean 1 shows as TRUE.
    EXPECT_EQ(rows[0], QStringList({QStringLiteral("张三"), QStringLiteral("20"), QStringLiteral("老 客户&一"),
                                    QStringLiteral("TRUE")}));
    // The number comes from the row's own r="3"; by counting the rows present it would be 2.
    EXPECT_EQ(numbers, std::vector<qint64>{3});
}

// The package with a member's CRC-32 changed in its local header and in the
// central directory: its bytes read well but are not what was packed.
QByteArray withWrongCrc(QByteArray package, const QByteArray& member) {
    // Two bytes, low one first, as zip headers hold their numbers.
    const auto number = [&](qsizetype at) {
        return static_cast<unsigned char>(package.at(at)) | static_cast<unsigned char>(package.at(at + 1)) << 8;
    };
    int changed = 0;
    // Signature, then where the name's length, the name and the CRC-32 are.
    for (const auto& [signature, length, name, crc] :
         {std::tuple("PK\x03\x04", 26, 30, 14), std::tuple("PK\x01\x02", 28, 46, 16)}) {
        // The search runs over the whole package, packed data included, and goes on 4 bytes
        // further after each hit, past the signature.
        for (qsizetype at = package.indexOf(signature); at >= 0; at = package.indexOf(signature, at + 4)) {
            // The name picks out the member's own headers and also drops a signature that merely
            // turns up inside packed data.
            if (package.mid(at + name, number(at + length)) != member) continue;
            package[at + crc] = static_cast<char>(package.at(at + crc) ^ 1);
            ++changed;
        }
    }
    // One local header and one directory entry. With any other count the member was missed or hit
    // too often, and the failure expected of the package would prove nothing about its CRC-32.
    EXPECT_EQ(changed, 2) << member.constData();
    return package;
}

TEST(XlsxReader, DamagedPackagesFailWithAMessage) {
    testing_support::TestFolder folder;
    // With inline strings the sheet holds the texts itself; the workbook with shared strings is
    // needed to damage the member that holds them.
    const QByteArray good = sampleWorkbook(folder, true);
    const QByteArray shared = sampleWorkbook(folder, false);
    // The first has a zip signature and no archive behind it. The half package has lost the
    // central directory, which stands at a zip's end. The two with a wrong CRC-32 open as archives
    // and fail only when the member is read.
    const std::vector<QByteArray> bad = {QByteArray("PK\x03\x04 not really"), good.left(good.size() / 2),
                                         QByteArray("plain text"), withWrongCrc(good, "xl/worksheets/sheet1.xml"),
                                         withWrongCrc(shared, "xl/sharedStrings.xml")};
    for (const QByteArray& bytes : bad) {
        // The rows are read inside the check too, since a CRC-32 can be compared only after the
        // member's last byte, which may be long after the constructor is done.
        EXPECT_THROW(
            {
                importing::XlsxReader reader(bytes);
                readAll(reader);
            },
            importing::ImportError);
    }
}

TEST(XlsxReader, NumberFormats) {
    using importing::NumberFormat;
    // An empty format shows a number plainly: fifteen digits in full, 1e20 with an exponent. Dates
    // count days, with the time as a fraction: 40154.5 is noon, 0.75 is 18:00. In the format with
    // 年 and 月, m is the month after yyyy but the minutes after hh. Between 59, February 28, and
    // 61, March 1, lies day 60, which spreadsheets give to a February 29, 1900 that never was;
    // dates after it are shifted by that one day.
    const struct {
        double value;
        NumberFormat format;
        const char* shown;
    } table[] = {
        {42, {}, "42"},
        {-0.5, {}, "-0.5"},
        {1e20, {}, "1E+20"},
        {123456789012345.0, {}, "123456789012345"},
        {3.14159, importing::builtInFormat(2), "3.14"},
        {1234567.891, importing::builtInFormat(4), "1,234,567.89"},
        {0.256, importing::builtInFormat(9), "26%"},
        {40154, importing::builtInFormat(14), "2009/12/7"},
        {40154.5, {QStringLiteral("yyyy\"年\"m\"月\"d\"日\" hh:mm"), true}, "2009年12月7日 12:00"},
        {59, importing::builtInFormat(14), "1900/2/28"},
        {61, importing::builtInFormat(14), "1900/3/1"},
        {0.75, importing::builtInFormat(18), "6:00 PM"},
    };
    for (const auto& row : table) {
        EXPECT_EQ(importing::formatNumber(row.value, row.format), QString::fromUtf8(row.shown)) << row.value;
    }
    // With the last argument true, days count from 1904, where day 0 is January 1.
    EXPECT_EQ(importing::formatNumber(0, {QStringLiteral("yyyy-mm-dd"), true}, true), QStringLiteral("1904-01-01"));
    // The locale in brackets and the quoted characters are passed over; yyyy and m make it a date.
    EXPECT_TRUE(importing::isDateFormatCode(QStringLiteral("[$-804]yyyy\"年\"m\"月\"")));
    // The d and y stand inside quotes, so they are text to show and not parts of a date.
    EXPECT_FALSE(importing::isDateFormatCode(QStringLiteral("\"day\" 0.00")));
    // The d of Red belongs to a colour in brackets.
    EXPECT_FALSE(importing::isDateFormatCode(QStringLiteral("[Red]0.00")));
}

// --- contact files -----------------------------------------------------------

TEST(VcardReader, NamesNumbersByTypeAndTheRest) {
    // Three cards, one for each version's habits. In 4.0 the folded FN loses the line break and
    // one blank, so the second blank remains between Li and Si; the type is a quoted list and the
    // number a tel: URI. The 2.1 card writes types without TYPE=, encodes its name as
    // quoted-printable UTF-8 bytes, and has no FN, so the name must come from N.
    const QString text = QStringLiteral(
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:张;三;;;\r\nFN:张三\r\n"
        "TEL;TYPE=CELL:13800138000\r\nTEL;TYPE=HOME,VOICE:01012345678\r\nTEL;TYPE=CELL:13900139000\r\n"
        "EMAIL;TYPE=INTERNET:zhang@example.com\r\n"
        "ADR;TYPE=HOME:;;建国路88号;朝阳区;北京市;100022;中国\r\n"
        "NOTE:第一行\\n第二行\\, 逗号\r\nX-QQ:10001\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Li\r\n  Si\r\n"
        "TEL;VALUE=uri;TYPE=\"cell,voice\":tel:13700137000\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=E7=8E=8B;=E4=BA=94\r\n"
        "TEL;CELL:13600136000\r\nTEL;WORK:075512345678\r\nEND:VCARD\r\n");
    importing::VcardReader reader(text);
    // One set of columns serves the whole file; a card lacking a field leaves that cell empty.
    EXPECT_EQ(reader.header(), QStringList({QStringLiteral("姓名"), QStringLiteral("电话"), QStringLiteral("手机"),
                                            QStringLiteral("邮箱"), QStringLiteral("地址"), QStringLiteral("邮编"),
                                            QStringLiteral("QQ"), QStringLiteral("备注")}));
    std::vector<qint64> numbers;
    const auto rows = readAll(reader, &numbers);
    ASSERT_EQ(rows.size(), 3u);
    // The mobile column takes the first CELL number, and the second is added to the remark with
    // its label, so it is not lost. The address is put together from the largest part to the
    // smallest, country first, and the postcode goes to a column of its own.
    EXPECT_EQ(rows[0], QStringList({QStringLiteral("张三"), QStringLiteral("01012345678"), QStringLiteral("13800138000"),
                                    QStringLiteral("zhang@example.com"), QStringLiteral("中国北京市朝阳区建国路88号"),
                                    QStringLiteral("100022"), QStringLiteral("10001"),
                                    QStringLiteral("第一行\n第二行, 逗号\n手机:13900139000")}));
    EXPECT_EQ(rows[1], QStringList({QStringLiteral("Li Si"), QString(), QStringLiteral("13700137000"), QString(), QString(),
                                    QString(), QString(), QString()}));
    // value() gives an empty string for a cell that is not there, so a short row fails the
    // comparison instead of reading out of bounds.
    EXPECT_EQ(rows[2].value(0), QStringLiteral("王五"));
    EXPECT_EQ(rows[2].value(1), QStringLiteral("075512345678"));
    EXPECT_EQ(rows[2].value(2), QStringLiteral("13600136000"));
    // Contacts are numbered by card from 1; no header row takes the first number, as it does in a
    // table.
    EXPECT_EQ(numbers, (std::vector<qint64>{1, 2, 3}));
}

TEST(VcardReader, AFileWithoutCardsIsRefused) {
    // The constructor itself refuses the text, before any row is asked for.
    EXPECT_THROW(importing::VcardReader(QStringLiteral("hello\r\n")), importing::ImportError);
}

// The workbook is named .csv and the cards .txt, so going by the name would get both wrong.
TEST(SourceFile, KindToldByContentFirst) {
    testing_support::TestFolder folder;
    QByteArray workbook = sampleWorkbook(folder, true);
    QByteArray cards = QByteArray("BEGIN:VCARD\nFN:A\nEND:VCARD\n");
    QByteArray tsv = QByteArray("a\tb\n1\t2\n");
    const struct {
        QByteArray* bytes;
        const char* name;
        importing::FileKind kind;
    } table[] = {
        {&workbook, "customers.csv", importing::FileKind::Workbook},
        {&cards, "contacts.txt", importing::FileKind::Contacts},
        {&tsv, "list.tsv", importing::FileKind::Text},
    };
    for (const auto& row : table) {
        QBuffer buffer(row.bytes);
        buffer.open(QIODevice::ReadOnly);
        const auto settings = importing::detectSource(buffer, QString::fromLatin1(row.name));
        EXPECT_EQ(settings.kind, row.kind) << row.name;
        // The settings found must also be enough to open the source, on the buffer that detection
        // has already read from.
        const auto source = importing::openSource(buffer, settings);
        EXPECT_FALSE(source->header().isEmpty()) << row.name;
    }
}

}  // namespace
