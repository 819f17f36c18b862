// The worksheet reader: the fast scanner gives exactly the rows expat gives,
// whatever the pieces the XML arrives in, and whatever it does not know it
// leaves to expat, which reads the sheet again and passes over the rows
// already handed out.
#include <gtest/gtest.h>
#include <zip.h>

#include <QBuffer>
#include <QFile>
#include <algorithm>
#include <string>
#include <vector>

#include "import/SheetReader.h"
#include "import/StringItems.h"
#include "import/XlsxReader.h"
#include "tests/import/PiecesInput.h"
#include "tests/support/TestFolder.h"

namespace {

using importing::SheetReader;

using Pieces = testing_support::PiecesInput;

// One row as a reader hands it out. The defaulted equality compares the number and each cell byte
// for byte, so a padding cell that is missing at the end of a row counts as a difference too.
struct Row {
    qint64 number;
    std::vector<std::string> cells;
    bool operator==(const Row&) const = default;
};

// All that one pass over a sheet shows to the outside. Rows handed out before an error stay in it,
// because the tests also check what a refused sheet gave before it was refused.
struct Outcome {
    std::vector<Row> rows;
    bool failed = false;
    // Stays true when the scanner was still at work after the last call of next; a reader that
    // changed over to expat on the way leaves it false, even if all rows came out right.
    bool scannedToTheEnd = false;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Row.
// The brackets keep empty cells visible in a failure message: row 3 with an empty cell and "a"
// prints as "3: [] [a]".
void PrintTo(const Row& row, std::ostream* os) {
    *os << row.number << ":";
    for (const auto& cell : row.cells) *os << " [" << cell << "]";
}

// The shared strings that cells with t="s" point into, built at the first call and then used by
// each reader of these tests. There are three items, so index 2 is the last one, and the case with
// index 3 asks for a string that does not exist.
importing::StringTable& sharedStrings() {
    static importing::StringTable table = [] {
        importing::StringTable t;
        for (const std::string s : {"甲", "乙 B", "_x0041_"}) {
            t.bytes += s;
            // An item is known by where it ends in the joined bytes, so the end is noted after the
            // text is appended. The UTF-8 lengths here are 3, 5 and 7 bytes, which makes the ends
            // 3, 8 and 15.
            t.ends.push_back(static_cast<std::uint32_t>(t.bytes.size()));
        }
        return t;
    }();
    return table;
}

// The s attribute of a cell is an index into this list. With s="1" the value 3.14159 is shown as
// 3.14, with s="2" the value 5 becomes the date 1900/1/5. An index past the end, such as the s="7"
// of one case, shows 5 as plain 5, like a cell without a style.
const std::vector<importing::NumberFormat> kStyles = {{}, importing::builtInFormat(2), importing::builtInFormat(14)};

// Reads a sheet to its end, or to the first ImportError, with the XML handed over in pieces of the
// given size. With scan false expat reads from the start, which gives the reference; with scan
// true the scanner begins. An exception of another type is not caught and fails the test.
Outcome readSheet(const std::string& xml, std::size_t piece, bool scan) {
    Pieces input(xml, piece);
    SheetReader reader(input, sharedStrings(), kStyles, false, scan);
    Outcome out;
    importing::ByteRow row;
    qint64 number = 0;
    try {
        while (reader.next(row, number)) {
            Row r{number, {}};
            // The same row object goes into the next call of next, so its cells are copied into
            // strings of their own before the loop goes on.
            for (qsizetype i = 0; i < row.size(); ++i) r.cells.emplace_back(row.cell(i));
            out.rows.push_back(std::move(r));
        }
    } catch (const importing::ImportError&) {
        out.failed = true;
    }
    // Asked after the loop and not before it, since the reader can change from the scanner to
    // expat at any row.
    out.scannedToTheEnd = reader.scanning();
    return out;
}

// The line end after the declaration holds a carriage return, which the scanner takes between
// elements. In kept text or in an attribute value the same character makes it leave the sheet to
// expat, and two of the cases below are about that.
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
// What comes before the rows in each sheet made by sheet(). The dimension says A1:C3 whatever rows
// follow, so the cases with more rows or columns also show that the rows read are not bounded by
// it.
const std::string kOpen =
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<sheetPr><pageSetUpPr fitToPage='1'/></sheetPr><dimension ref=\"A1:C3\"/>"
    "<sheetViews><sheetView workbookViewId=\"0\"><selection activeCell=\"A1\" sqref=\"A1\"/></sheetView></sheetViews>"
    "<sheetFormatPr defaultRowHeight=\"15\"/><cols><col min=\"1\" max=\"2\" width=\"12.5\" customWidth=\"1\"/></cols>"
    "<sheetData>";
const std::string kClose =
    "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>"
    "</worksheet>";

// The rows go in as they are, without escaping or checking, so that a case can put broken markup
// at that place. Text after the document is made by adding to the result.
std::string sheet(const std::string& rows) { return kDeclaration + kOpen + rows + kClose; }

// A sheet and whether the scanner is expected to manage it alone. The name is also the key by
// which ExpatsRowsOfSomeCases looks a case up, so it has to be unique and a change to it must be
// made in both places.
struct Case {
    const char* what;
    std::string xml;
    bool scanned;  // read by the scanner to the end, without expat
};

// Sheets both readers take, and sheets the scanner leaves to expat (some of
// which expat reads, some of which it refuses).
std::vector<Case> cases() {
    // Read as "甲", "3.14" and "张三". Many cases below put it before the fault, so that there is a
    // complete row which may already have been handed out when the scanner gives up or expat
    // refuses the sheet.
    const std::string plainRow =
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" s=\"1\"><v>3.14159</v></c>"
        "<c r=\"C1\" t=\"inlineStr\"><is><t>张三</t></is></c></row>";
    // A false in the last field says only that the scanner gives up, not that the sheet is
    // refused; whether it is refused comes from running expat. A new case that expat reads should
    // therefore get its expected rows in ExpatsRowsOfSomeCases too, if a wrong reading common to
    // both readers is to be noticed.
    return {
        {"cells of every type",
         sheet(plainRow +
               "<row r=\"2\" spans=\"1:6\"><c r=\"A2\" t=\"s\"><v> 2 </v></c><c r=\"B2\" t=\"b\"><v>1</v></c>"
               "<c r=\"C2\" t=\"str\"><f>A1&amp;\"x\"</f><v>甲x</v></c><c r=\"D2\" s=\"2\"><v>40154</v></c>"
               "<c r=\"E2\" t=\"e\"><v>#N/A</v></c><c r=\"F2\"><f>1+1</f><v>2</v></c><c r=\"G2\"><v>abc</v></c></row>"),
         true},
        {"entities and character references",
         sheet("<row r=\"1\"><c t=\"inlineStr\"><is><t>&amp;&lt;&gt;&quot;&apos;&#20013;&#x4E2d;&#x1F600;&#9;|&#13;|&#10;"
               "&#0000065;</t></is></c><c t=\"str\"><v>a&amp;amp;b ]] &gt; ] ></v></c></row>"),
         true},
        {"rich text and phonetic runs",
         sheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><r><rPr><b/><sz val=\"11\"/><rFont val=\"宋体\"/></rPr>"
               "<t xml:space=\"preserve\">老 </t></r><r><t>客户</t></r><rPh sb=\"0\" eb=\"1\"><t>lao</t></rPh>"
               "<phoneticPr fontId=\"1\"/></is></c></row>"),
         true},
        {"cells out of order, named twice, without their place",
         sheet("<row r=\"3\"><c r=\"C3\"><v>3</v></c><c r=\"A3\"><v>1</v></c><c><v>2</v></c><c r=\"A3\"><v>9</v></c></row>"
               "<row><c><v>1</v></c><c><v>2</v></c><c r=\"E4\"><v>5</v></c></row><row r=\"x\"><c r=\"b5\"><v>7</v></c></row>"),
         true},
        {"empty rows, empty cells, elements closed at once",
         sheet("<row r=\"1\"/><row r=\"2\"></row><row r=\"3\"><c r=\"B3\"/><c r=\"C3\" s=\"1\"/><c r=\"D3\"><v/></c>"
               "<c r=\"E3\" t=\"inlineStr\"><is/></c><c r=\"F3\" t=\"inlineStr\"><is><t/></is></c></row><row r=\"7\"/>"),
         true},
        {"attributes in any order, either quote, odd white space",
         sheet("<row\n spans='1:2'   r = '4' ><c\tt = \"inlineStr\"\n\r\nr='B4' s=\"0\"  ><is ><t\n>x y</t\n></is ></c >"
               "<c s='1' r=\"C4\"><v>2.5</v></c\t></row\n>"),
         true},
        {"names with a prefix, as other writers write them",
         sheet("<x:row r=\"1\" x14ac:dyDescent=\"0.25\"><x:c r=\"A1\" t=\"inlineStr\"><x:is><x:t>a</x:t></x:is></x:c>"
               "<x:c x:r=\"B1\" r=\"D1\"><x:v>1</x:v></x:c></x:row>"),
         true},
        {"escapes of the format and text that looks like them",
         sheet("<row r=\"1\"><c t=\"inlineStr\"><is><t>_x0041__x00e9_ _x005F_x0041_ _x12_ _xD800_</t></is></c>"
               "<c t=\"s\"><v>2</v></c><c t=\"str\"><v>&#xFEFF;_x0042_</v></c></row>"),
         true},
        {"entities in attribute values, tabs and line feeds in them",
         sheet("<row r=\"&#50;\"><c r=\"&#x41;2\" t=\"inline&#83;tr\"><is><t>a</t></is></c>"
               "<c r=\"B2\" t=\"str\tx\"><v>b</v></c><c r=\"C2\" s=\"&#9;1\"><v>1</v></c></row>"),
         true},
        {"white space and line ends between the elements",
         sheet("\r\n  <row r=\"1\">\r\n    <c r=\"A1\"><v>1</v></c>\r\n  </row>\n\t") + "\r\n",
         true},
        {"whole cells of the common shapes, and cells just outside them",
         sheet("<c r=\"A9\"><v>0</v></c><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\"> a\tb\n"
               "</t></is></c><c r=\"B1\"></c><c r=\"C1\" s=\"1\" t=\"n\" cm=\"1\" vm=\"1\"><v>1</v></c>"
               "<c r=\"D1\" s=\"1\" t=\"n\" cm=\"1\"><v>2</v></c><c R=\"A1\"><v>3</v></c><c r=\"F1\"><v>中</v> </c>"
               "<c r=\"G1\"><c r=\"H1\"><v>4</v></c><v>5</v></c><c r=\"I1\" t=\"inlineStr\"><is><t>a</t><t>b</t></is></c>"
               "<c r=\"J1\" t=\"str\"><v>a&amp;b</v></c><c r=\"K1\" t=\"str\"><v>]</v></c><c r=\"L1\" t=\"str\"><v></v></c>"
               "<c r=\"M1\" t=\"inlineStr\"><is><t xml:space=\"default\">x</t></is></c><c r=\"N1\"/></row>"),
         true},
        {"whole numbers as the General format shows them, and numbers it shows otherwise",
         sheet("<row r=\"1\"><c><v>-12</v></c><c><v>007</v></c><c><v>-0</v></c><c><v>0</v></c><c><v>123456789012345</v></c>"
               "<c><v>1234567890123456</v></c><c s=\"1\"><v>5</v></c><c s=\"2\"><v>5</v></c><c s=\"7\"><v>5</v></c>"
               "<c><v>1e3</v></c><c><v> 42</v></c><c><v>-</v></c></row>"),
         true},
        {"characters of every length", sheet("<row r=\"1\"><c t=\"str\"><v>aé中𠀀\x7e ¢€𝄞</v></c></row>"), true},
        {"no declaration, a self-closed sheet", "<worksheet/>", true},
        {"no declaration, encoding without case, standalone=no",
         "<?xml version='1.0' encoding='utf-8' standalone='no' ?><worksheet><sheetData>" + plainRow + "</sheetData></worksheet>",
         true},
        {"an empty document", "", false},

        // Left to expat, which reads them.
        {"a comment", sheet(plainRow + "<!-- note --><row r=\"2\"><c><v>1</v></c></row>"), false},
        {"a processing instruction", sheet(plainRow + "<?mso-application progid=\"Excel.Sheet\"?>"), false},
        {"CDATA", sheet("<row r=\"1\"><c t=\"str\"><v><![CDATA[<&>]]></v></c></row>"), false},
        {"a document type with an entity",
         "<?xml version=\"1.0\"?><!DOCTYPE worksheet [<!ENTITY who \"张三\">]><worksheet><sheetData>"
         "<row r=\"1\"><c t=\"str\"><v>&who;</v></c></row></sheetData></worksheet>",
         false},
        {"a carriage return in kept text", sheet(plainRow + "<row r=\"2\"><c t=\"str\"><v>a\r\nb\rc</v></c></row>"), false},
        {"a carriage return in an attribute", sheet("<row r=\"1\"><c r=\"A1\r\" t=\"str\"><v>a</v></c></row>"), false},
        {"a C1 control", sheet("<row r=\"1\"><c t=\"str\"><v>a\xC2\x85</v></c></row>"), false},
        {"a byte-order mark", "\xEF\xBB\xBF" + sheet(plainRow), false},
        {"another encoding declared", "<?xml version=\"1.0\" encoding=\"GBK\"?><worksheet/>", false},
        {"a name not in ASCII", sheet("<row r=\"1\"><c><v>1</v><注/></c></row>"), false},
        {"a name with two prefixes", sheet("<row r=\"1\"><a:b:c/></row>"), false},
        {"a deep nesting", sheet("<row r=\"1\"><c>" + [] {
                                     // 1100 start tags of 3 bytes and as many end tags of 4 bytes
                                     // make 7700 bytes. With the rest of the sheet this stays
                                     // below the 10000 bytes at which the comparison leaves out
                                     // the small pieces, so the nesting is tried in each size.
                                     std::string s;
                                     for (int i = 0; i < 1100; ++i) s += "<q>";
                                     for (int i = 0; i < 1100; ++i) s += "</q>";
                                     return s;
                                 }() + "<v>1</v></c></row>"),
         false},
        {"a very long attribute", sheet("<row r=\"1\" note=\"" + std::string(70000, 'z') + "\"><c><v>1</v></c></row>"),
         false},

        // Left to expat, which refuses them.
        {"bytes that are not UTF-8",
         sheet(plainRow + "<row r=\"2\"><c t=\"str\"><v>a\xC0\x80</v></c></row>"), false},
        {"a lone continuation byte", sheet(plainRow + "<row r=\"2\"><c t=\"str\"><v>\x80</v></c></row>"), false},
        {"a surrogate in UTF-8", sheet(plainRow + "<row r=\"2\"><c t=\"str\"><v>\xED\xA0\x80</v></c></row>"), false},
        {"a character cut off at the end", sheet(plainRow) + "\xE4\xB8", false},
        {"U+FFFE", sheet(plainRow + "<row r=\"2\"><c t=\"str\"><v>\xEF\xBF\xBE</v></c></row>"), false},
        {"a control character", sheet(plainRow + "<row r=\"2\"><c t=\"str\"><v>a\x01</v></c></row>"), false},
        {"a reference to a forbidden character", sheet(plainRow + "<row r=\"2\"><c t=\"str\"><v>&#1;</v></c></row>"), false},
        {"a reference to a surrogate", sheet(plainRow + "<row r=\"2\"><c t=\"str\"><v>&#xD800;</v></c></row>"), false},
        {"a reference past Unicode", sheet(plainRow + "<row r=\"2\"><c t=\"str\"><v>&#x110000;</v></c></row>"), false},
        {"a reference with an upper-case X", sheet(plainRow + "<row r=\"2\"><c><v>&#X41;</v></c></row>"), false},
        {"an unknown entity", sheet(plainRow + "<row r=\"2\"><c t=\"str\"><v>&nbsp;</v></c></row>"), false},
        {"an entity without its semicolon", sheet(plainRow + "<row r=\"2\"><c t=\"str\"><v>&amp </v></c></row>"), false},
        {"a mismatched end tag", sheet(plainRow + "<row r=\"2\"><c><v>1</c></v></row>"), false},
        {"an end tag too many", sheet(plainRow + "</row>"), false},
        {"a truncated document", (kDeclaration + kOpen + plainRow + "<row r=\"2\"><c><v>1</v>"), false},
        {"text after the document", sheet(plainRow) + "x", false},
        {"a second document element", sheet(plainRow) + "<worksheet/>", false},
        {"an attribute twice", sheet(plainRow + "<row r=\"2\" r=\"3\"/>"), false},
        {"an attribute of a cell twice", sheet(plainRow + "<row r=\"2\"><c r=\"A2\" r=\"B2\"><v>1</v></c></row>"), false},
        {"attributes without space between them", sheet(plainRow + "<row r=\"2\"spans=\"1:1\"/>"), false},
        {"\"]]>\" in text", sheet(plainRow + "<row r=\"2\"><c t=\"str\"><v>a]]>b</v></c></row>"), false},
        {"a \"<\" in an attribute", sheet(plainRow + "<row r=\"<2\"/>"), false},
        {"a shared string that does not exist", sheet(plainRow + "<row r=\"2\"><c t=\"s\"><v>3</v></c></row>"), false},
        {"an attribute without its value", sheet(plainRow + "<row r/>"), false},
        {"text before the document", "x" + sheet(plainRow), false},
    };
}

// Every case in pieces of every size: the scanner's rows are expat's. Where
// expat refuses the sheet, both refuse it, having handed out no row expat
// would not have.
TEST(SheetReader, TheScannerReadsWhatExpatReads) {
    // For each case expat alone sets the expected outcome, and the reader that begins with the
    // scanner is then held to it once per piece size.
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        // expat in pieces of a byte hands out every row before an error (but
        // takes long over a long element).
        const Outcome expected = readSheet(c.xml, c.xml.size() < 10000 ? 1 : SheetReader::kPiece, false);
        // Pieces of one byte cut through each tag, reference and multi-byte character. The other
        // small sizes let the cuts fall at changing places inside them: "中" has three bytes, so
        // pieces of two must split it. The last size is the reader's own.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{61},
                                        SheetReader::kPiece}) {
            SCOPED_TRACE(piece);
            // Among the cases only the attribute of 70000 characters is that long, so it is
            // compared in pieces of 61 bytes and of kPiece alone.
            if (piece < 61 && c.xml.size() >= 10000) continue;  // expat's time again
            const Outcome got = readSheet(c.xml, piece, true);
            EXPECT_EQ(got.failed, expected.failed);
            // Rows before an error may be fewer here than in the reference, since larger pieces
            // can bring the error to light before the rows ahead of it are handed out. What did
            // come out has to be the beginning of expat's rows.
            if (expected.failed) {
                // Has to stop the test when it does not hold: the three-iterator std::equal below
                // walks as far as the first range goes and would read past the end of the expected
                // rows.
                ASSERT_LE(got.rows.size(), expected.rows.size());
                EXPECT_TRUE(std::equal(got.rows.begin(), got.rows.end(), expected.rows.begin()));
            } else {
                EXPECT_EQ(got.rows, expected.rows);
            }
            // Checked for each piece size, so where the pieces are cut must not decide whether the
            // scanner manages a sheet. It also notices a scanner that gives up on a sheet it
            // should read, which the equal rows would hide.
            EXPECT_EQ(got.scannedToTheEnd, c.scanned);
        }
    }
}

// What expat reads from the odd sheets above, so that the comparison is
// known to compare something.
TEST(SheetReader, ExpatsRowsOfSomeCases) {
    const auto all = cases();
    // Finds a case by its name and copies it out. The result of the search is dereferenced without
    // a check, so each name in the table below must be spelled exactly as in cases().
    const auto find = [&](std::string_view what) {
        return *std::find_if(all.begin(), all.end(), [&](const Case& c) { return c.what == what; });
    };
    // Rows written out by hand. A cell without a usable place follows the one before it, and a
    // later cell replaces an earlier one: C3=3, A3=1, an unplaced 2 and A3=9 give "9", "2", "3". A
    // row without a usable number follows the last, here 4 and 5 after 3. Skipped columns come out
    // as empty cells, as in "1", "2", "", "", "5". A cell outside any row gives nothing, and a
    // cell opened inside G1 lands in its own column H.
    const std::vector<std::pair<std::string_view, std::vector<Row>>> table = {
        {"entities and character references",
         {{1, {"&<>\"'中中😀\t|\r|\nA", "a&amp;b ]] > ] >"}}}},
        {"rich text and phonetic runs", {{1, {"老 客户"}}}},
        {"cells out of order, named twice, without their place",
         {{3, {"9", "2", "3"}}, {4, {"1", "2", "", "", "5"}}, {5, {"7"}}}},
        {"empty rows, empty cells, elements closed at once",
         {{1, {}}, {2, {}}, {3, {"", "", "", "", "", ""}}, {7, {}}}},
        {"attributes in any order, either quote, odd white space", {{4, {"", "x y", "2.50"}}}},
        {"whole numbers as the General format shows them, and numbers it shows otherwise",
         {{1, {"-12", "7", "0", "0", "123456789012345", "1.23456789012346E+15", "5.00", "1900/1/5", "5", "1000", "42", "-"}}}},
        {"whole cells of the common shapes, and cells just outside them",
         {{1, {" a\tb\n", "", "1.00", "2.00", "3", "中", "", "4", "ab", "a&b", "]", "", "x", ""}}}},
        {"names with a prefix, as other writers write them", {{1, {"a", "1"}}}},
        {"escapes of the format and text that looks like them", {{1, {"Aé _x0041_ _x12_ \xED\xA0\x80", "_x0041_", "B"}}}},
        {"entities in attribute values, tabs and line feeds in them", {{2, {"a", "b", "1.00"}}}},
        {"a document type with an entity", {{1, {"张三"}}}},
        {"a carriage return in kept text", {{1, {"甲", "3.14", "张三"}}, {2, {"a\nb\nc"}}}},
    };
    for (const auto& [what, rows] : table) {
        SCOPED_TRACE(what);
        // With scan false, so the table pins down expat's reading itself; the scanner is tied to
        // these rows through the test above.
        const Outcome got = readSheet(find(what).xml, SheetReader::kPiece, false);
        EXPECT_FALSE(got.failed);
        EXPECT_EQ(got.rows, rows);
    }
}

// A sheet the scanner reads for many pieces before it meets a comment: expat
// reads it again, passes over the rows already handed out, and the whole is
// what expat alone reads.
TEST(SheetReader, GivingUpLateLosesAndRepeatsNoRow) {
    std::string rows;
    // Each row carries its own number three times, as row number and in both cells, so a row lost,
    // repeated or mixed with its neighbour cannot go unnoticed.
    for (int i = 1; i <= 3000; ++i) {
        const std::string n = std::to_string(i);
        rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"inlineStr\"><is><t>客户" + n + "</t></is></c><c r=\"B" + n +
                "\"><v>" + n + "</v></c></row>";
        // Stands after row 2500, so the scanner has a long run of rows behind it and expat still
        // has 500 new ones to add after those it passes over.
        if (i == 2500) rows += "<!-- written by hand -->";
    }
    const std::string xml = sheet(rows);
    Pieces input(xml, SheetReader::kPiece);
    // Without the last argument the reader begins with the scanner.
    SheetReader reader(input, sharedStrings(), kStyles, false);
    importing::ByteRow row;
    qint64 number = 0;
    std::vector<Row> got;
    qint64 givenWhileScanning = 0;
    while (reader.next(row, number)) {
        // Asked after next has returned, so a row is counted if the scanner was still at work once
        // that row was out.
        if (reader.scanning()) ++givenWhileScanning;
        got.push_back({number, {std::string(row.cell(0)), std::string(row.cell(1))}});
    }
    EXPECT_FALSE(reader.scanning());
    // Guards the purpose of the test: if expat took over near the start, the rows would still be
    // equal, but there would be next to nothing to pass over.
    EXPECT_GT(givenWhileScanning, 1000);
    EXPECT_EQ(got, readSheet(xml, SheetReader::kPiece, false).rows);
    // The fixed size and last row keep the comparison above from passing when both readings stop
    // early at the same row.
    ASSERT_EQ(got.size(), 3000u);
    EXPECT_EQ(got.back(), (Row{3000, {"客户3000", "3000"}}));
}

// The same through a workbook: the sheet's member is opened again in the
// package when expat takes over.
TEST(SheetReader, AWorkbookWhoseSheetIsReadAgain) {
    testing_support::TestFolder folder;
    std::string rows;
    for (int i = 1; i <= 3000; ++i) {
        const std::string n = std::to_string(i);
        // Row 2900 has its "x" in a CDATA section, which the scanner leaves to expat. The text is
        // still "x2900", so the loop below needs no exception for that row.
        rows += "<row r=\"" + n + "\"><c t=\"inlineStr\"><is><t>" + (i == 2900 ? "<![CDATA[x]]>" : "x") + n +
                "</t></is></c></row>";
    }
    const std::string path = folder.File("again.xlsx");
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // The sheet element has no relationship id and the package gets no relationships part, and the
    // reader is still expected to come to sheet1.xml.
    const std::string workbook = "<workbook><sheets><sheet name=\"a\" sheetId=\"1\"/></sheets></workbook>";
    const std::string xml = sheet(rows);
    // The last argument of zip_source_buffer is 0, so libzip does not take over the memory. It
    // reads the buffers when the archive is closed, and workbook and xml must therefore live until
    // zip_close has returned.
    zip_file_add(zip, "xl/workbook.xml", zip_source_buffer(zip, workbook.data(), workbook.size(), 0), 0);
    zip_file_add(zip, "xl/worksheets/sheet1.xml", zip_source_buffer(zip, xml.data(), xml.size(), 0), 0);
    ASSERT_EQ(zip_close(zip), 0);
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    importing::XlsxReader reader(file);
    EXPECT_EQ(reader.header(), QStringList{QStringLiteral("x1")});
    QStringList cells;
    // Row 1 was taken as the header, so the count begins there and the first call of next has to
    // give "x2" with row number 2.
    int count = 1;
    while (reader.next(cells)) {
        ++count;
        ASSERT_EQ(cells, QStringList{QStringLiteral("x%1").arg(count)});
        ASSERT_EQ(reader.rowNumber(), count);
    }
    EXPECT_EQ(count, 3000);
    // The sheet is read from its start twice, once by each reader, and the progress still has to
    // end at exactly 1000.
    EXPECT_EQ(reader.permille(), 1000);
}

// The shared strings table: the scanner's items are expat's, in pieces of
// every size; what the scanner does not know is left to expat.
TEST(SharedStrings, TheScannerReadsWhatExpatReads) {
    const std::string ns = " xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    const struct {
        const char* what;
        std::string xml;
        bool scanned;
        // An empty list marks a part that expat refuses, and the check of refused relies on that.
        // A part that is read but has no items cannot be described in this table.
        std::vector<std::string> items;  // expat's, where it reads the part
    } table[] = {
        {"texts, rich runs, phonetic guides, escapes, empty items",
         kDeclaration + "<sst" + ns + " count=\"9\" uniqueCount=\"5\"><si><t>姓名</t></si><si><r><rPr><b/>"
             "<rFont val=\"宋体\"/></rPr><t xml:space=\"preserve\">张 </t></r><r><t>三</t></r>"
             "<rPh sb=\"0\" eb=\"1\"><t>zhang</t></rPh><phoneticPr fontId=\"1\"/></si>"
             "<si><t>_x0041_&amp;&#x4E00;\n</t></si><si><t/></si><si/></sst>",
         true,
         {"姓名", "张 三", "A&一\n", "", ""}},
        {"plain items read whole, and items just outside that shape",
         kDeclaration + "<sst" + ns + "><si><t xml:space=\"preserve\"> a\n</t></si><si><t>a</t><t>b</t></si>"
             "<si><t>x</t></si ><si><t xml:space=\"default\">y</t></si><si><t>中]</t></si><si><t></t></si>"
             "<si>\n<r>\n<t>z</t></r></si></sst>",
         true,
         {" a\n", "ab", "x", "y", "中]", "", "z"}},
        {"names with a prefix, a count larger than the part",
         "<x:sst xmlns:x=\"urn:x\" uniqueCount=\"99999999\"><x:si><x:t>a</x:t></x:si></x:sst>", true, {"a"}},
        {"a comment", "<sst" + ns + "><si><t>a</t></si><!-- b --><si><t>c</t></si></sst>", false, {"a", "c"}},
        {"a carriage return in a text", "<sst" + ns + "><si><t>a\r\nb</t></si></sst>", false, {"a\nb"}},
        {"a truncated part", "<sst" + ns + "><si><t>a</t></si><si>", false, {}},
        {"bytes that are not UTF-8", "<sst" + ns + "><si><t>\xFF</t></si></sst>", false, {}},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.what);
        // The reference comes from expat alone, by the false in the call below, in pieces of one
        // byte.
        Pieces reference(c.xml, 1);
        importing::StringTable expected;
        bool refused = false;
        try {
            importing::readSharedStrings(reference, expected, c.xml.size(), false);
        } catch (const importing::ImportError&) {
            refused = true;
        }
        EXPECT_EQ(refused, c.items.empty());
        if (!refused) {
            std::vector<std::string> items;
            // Taken out through size and at, so the comparison with the written items also covers
            // how the table cuts its joined bytes into items.
            for (std::size_t i = 0; i < expected.size(); ++i) items.emplace_back(expected.at(i));
            EXPECT_EQ(items, c.items);
        }
        for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{7}, SheetReader::kPiece}) {
            SCOPED_TRACE(piece);
            // A fresh input for each piece size, because its count of rewinds is what tells at the
            // end whether expat took over.
            Pieces input(c.xml, piece);
            importing::StringTable got;
            bool failed = false;
            try {
                // Without the last argument the scanner begins. After an error the table may be
                // left half filled, which is why its content is compared only when the part was
                // read.
                importing::readSharedStrings(input, got, c.xml.size());
            } catch (const importing::ImportError&) {
                failed = true;
            }
            EXPECT_EQ(failed, refused);
            if (!refused) {
                EXPECT_EQ(got.bytes, expected.bytes);
                // Equal bytes alone would not do: "ab" with the ends 1, 2 is the items "a" and
                // "b", with the ends 2, 2 it is "ab" and an empty item.
                EXPECT_EQ(got.ends, expected.ends);
            }
            // For expat to take over, the input has to be rewound to its start, so a part read
            // without a rewind was read by the scanner alone.
            EXPECT_EQ(input.rewinds == 0, c.scanned);
        }
    }
}

}  // namespace
