// A workbook's shared strings read as the sheet needs them: the quick count
// of each string's uses, the strings held until their last use (and the
// whole table read where a count comes out short), and a large workbook read
// that way giving the same rows as its sheet holds.
#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <QDateTime>
#include <QFile>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "import/ImportTexts.h"
#include "import/SheetReader.h"
#include "import/StreamedStrings.h"
#include "import/StringItems.h"
#include "import/StringUses.h"
#include "import/StringUsesAhead.h"
#include "import/XlsxReader.h"
#include "tests/import/PiecesInput.h"
#include "tests/support/TestFolder.h"

namespace {

using importing::kManyUses;

using Pieces = testing_support::PiecesInput;

const std::string kSheetStart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet "
    "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
const std::string kSheetEnd = "</sheetData></worksheet>";

TEST(StringUses, CountedInTheShapesSpreadsheetProgramsWrite) {
    struct Case {
        const char* what;
        std::string cells;
        std::vector<std::uint8_t> uses;
    };
    std::string many;
    for (int i = 0; i < 300; ++i) many += "<c r=\"A" + std::to_string(i + 1) + "\" t=\"s\"><v>1</v></c>";
    const std::vector<Case> table = {
        {"type first, last or between other attributes",
         "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\" s=\"2\"><v>2</v></c>"
         "<c r=\"C1\" s=\"1\" t=\"s\"><v>2</v></c></row>",
         {1, 0, 2}},
        {"a prefix on the names", "<x:c r=\"A1\" t=\"s\"><x:v>0</x:v></x:c><c t=\"s\"><v>1</v></c>", {0, 1}},
        {"empty cells and other types left out",
         "<c r=\"A1\" t=\"s\"/><c r=\"B1\" t=\"str\"><v>1</v></c><c r=\"C1\"><v>1</v></c>"
         "<c r=\"D1\" t=\"inlineStr\"><is><t>t=\"s\"</t></is></c><c t=\"s\"><v>1</v></c>",
         {0, 1}},
        // Short: the strings' reader then reads the table whole.
        {"a formula before the value is not counted", "<c t=\"s\"><f>A2</f><v>1</v></c><c t=\"s\"><v>0</v></c>", {1}},
        {"numbers beyond the table are not counted", "<c t=\"s\"><v>99</v></c><c t=\"s\"><v>3</v></c>", {0, 0, 0, 1}},
        {"many uses stay many", many, {0, kManyUses}},
        {"a number too long for any table", "<c t=\"s\"><v>123456789012345678901234</v></c>", {}},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.what);
        const std::string xml = kSheetStart + c.cells + kSheetEnd;
        for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{7}, std::size_t{64 * 1024}}) {
            SCOPED_TRACE(piece);
            Pieces input(xml, piece);
            EXPECT_EQ(importing::countStringUses(input, 10), c.uses);
        }
    }
}

std::string sstXml(const std::vector<std::string>& items, const std::string& middle = {}) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst "
                      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" uniqueCount=\"" +
                      std::to_string(items.size()) + "\">";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i == items.size() / 2) xml += middle;
        xml += "<si><t>" + items[i] + "</t></si>";
    }
    return xml + "</sst>";
}

std::vector<std::uint8_t> usesOf(const std::vector<std::uint64_t>& lookups) {
    std::vector<std::uint8_t> uses;
    for (const std::uint64_t i : lookups) {
        if (i >= uses.size()) uses.resize(i + 1);
        if (uses[i] != kManyUses) ++uses[i];
    }
    return uses;
}

TEST(StreamedStrings, EveryStringAsTheWholeTableGivesIt) {
    // Enough strings for many pieces of the table's XML, and more than one
    // block of their counts.
    std::vector<std::string> items;
    for (int i = 0; i < 70000; ++i) items.push_back(i % 7 == 0 ? "客户" + std::to_string(i) + "_x000D_" : "s" + std::to_string(i));
    std::vector<std::uint64_t> inOrder(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) inOrder[i] = i;
    std::vector<std::uint64_t> repeated;  // string 5 again and again, as a sex or a city is
    for (std::size_t i = 0; i < items.size(); ++i) {
        repeated.push_back(i);
        if (i > 5) repeated.push_back(5);
    }
    std::vector<std::uint64_t> reversed(inOrder.rbegin(), inOrder.rend());
    // A third, scattered, waits for the end beside the others.
    std::vector<std::uint64_t> againAtTheEnd = inOrder;
    for (std::uint64_t i = 0; i < items.size(); ++i) {
        if ((i * 1103515245 + 12345) / 65536 % 3 == 0) againAtTheEnd.push_back(i);
    }

    struct Case {
        const char* what;
        std::vector<std::uint64_t> lookups;
        std::optional<std::vector<std::uint8_t>> uses;  // none: counted from the lookups
        std::string middle;              // put in the middle of the table's XML
        bool whole;                      // read whole in the end
    };
    std::vector<std::uint8_t> short5 = usesOf(repeated);
    short5[5] = 3;
    const std::vector<Case> table = {
        {"in the order of the table, each once", inOrder, {}, {}, false},
        {"one string used again and again", repeated, {}, {}, false},
        {"the table's order reversed", reversed, {}, {}, false},
        {"a third of the strings used again at the end", againAtTheEnd, {}, {}, false},
        {"a use counted short", repeated, short5, {}, true},
        {"no uses counted", inOrder, std::vector<std::uint8_t>(), {}, true},
        {"a comment in the table", inOrder, {}, "<!-- x -->", true},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.what);
        const std::string xml = sstXml(items, c.middle);
        Pieces reference(xml, 64 * 1024);
        importing::StringTable expected;
        importing::readSharedStrings(reference, expected, xml.size());
        ASSERT_EQ(expected.size(), items.size());
        for (const bool ahead : {false, true}) {
            SCOPED_TRACE(ahead ? "read ahead" : "read in the caller's thread");
            Pieces input(xml, 4096);
            const std::vector<std::uint8_t> uses = c.uses.value_or(usesOf(c.lookups));
            importing::StreamedStrings strings(input, xml.size(), uses, ahead);
            std::size_t mostHeld = 0, wrong = 0;
            for (const std::uint64_t i : c.lookups) {
                std::string_view text;
                if (!strings.lookUp(i, text) || text != expected.at(i)) ++wrong;
                mostHeld = std::max(mostHeld, strings.held());
            }
            EXPECT_EQ(wrong, 0u);
            EXPECT_EQ(strings.whole(), c.whole);
            if (!c.whole) {
                // Every string was used up, but those used too often to count.
                EXPECT_EQ(strings.held(), static_cast<std::size_t>(std::count(uses.begin(), uses.end(), kManyUses)));
                // The strings of a piece wait for their first use; no more.
                if (c.lookups == inOrder || c.lookups == repeated) {
                    EXPECT_LT(mostHeld, 2000u);
                }
            }
            std::string_view text;
            EXPECT_FALSE(strings.lookUp(items.size(), text)) << "a string past the table's end";
        }
    }
}

// For the first rows alone, nothing is counted: the table is read only as
// far as they need, and every string read is held.
TEST(StreamedStrings, WithoutCountsTheTableIsReadOnlyAsFarAsNeeded) {
    std::vector<std::string> items;
    for (int i = 0; i < 20000; ++i) items.push_back("s" + std::to_string(i));
    const std::string xml = sstXml(items);
    for (const bool ahead : {false, true}) {
        SCOPED_TRACE(ahead);
        Pieces input(xml, 4096);
        importing::StreamedStrings strings(input, xml.size(), std::nullopt, ahead);
        std::string_view text;
        for (const std::uint64_t i : {0, 1, 0, 2, 1, 50}) {
            ASSERT_TRUE(strings.lookUp(i, text));
            EXPECT_EQ(text, items[i]);
        }
        EXPECT_LT(strings.held(), 1000u) << "read no further than a piece or so";
        ASSERT_TRUE(strings.lookUp(19999, text));
        EXPECT_EQ(text, "s19999");
        for (const std::uint64_t i : {0, 7, 12345, 19999}) {
            ASSERT_TRUE(strings.lookUp(i, text));
            EXPECT_EQ(text, items[i]);
        }
        EXPECT_EQ(strings.held(), items.size());
        EXPECT_FALSE(strings.whole());
    }
}

TEST(StreamedStrings, ADamagedTableFailsWhenTheSheetReachesTheDamage) {
    std::vector<std::string> items;
    for (int i = 0; i < 20000; ++i) items.push_back("s" + std::to_string(i));
    std::string xml = sstXml(items);
    xml.resize(xml.size() / 2);  // cut off in the middle
    for (const bool ahead : {false, true}) {
        SCOPED_TRACE(ahead);
        Pieces input(xml, 4096);
        std::vector<std::uint64_t> lookups(items.size());
        for (std::size_t i = 0; i < items.size(); ++i) lookups[i] = i;
        importing::StreamedStrings strings(input, xml.size(), usesOf(lookups), ahead);
        std::string_view text;
        ASSERT_TRUE(strings.lookUp(0, text));
        EXPECT_EQ(text, "s0");
        EXPECT_THROW(strings.lookUp(items.size() - 1, text), importing::ImportError);
    }
}

// A customer list as a spreadsheet program saves it: a table of shared
// strings far over a megabyte, most strings used once, some again and again;
// and a copy whose sheet has a comment near its end, where the scanner gives
// up, so that expat reads the sheet again and asks for used-up strings again.
class LargeTable : public ::testing::Test {
protected:
    static constexpr int kRows = 30000;

    static std::string cell(int row, int column) {
        switch (column) {
            case 0: return "客户" + std::to_string(row);
            case 1: return row % 3 == 0 ? "女" : "男";
            case 2: return "北京市朝阳区建国路" + std::to_string(row * 7) + "号";
            default: return row % 100 == 0 ? "第" + std::to_string(row / 1000) + "批" : std::string();
        }
    }

    void SetUp() override {
        lxw_workbook* workbook = workbook_new(path.c_str());
        lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
        const char* header[] = {"姓名", "性别", "地址", "备注"};
        for (lxw_col_t c = 0; c < 4; ++c) worksheet_write_string(sheet, 0, c, header[c], nullptr);
        for (int r = 1; r <= kRows; ++r) {
            for (lxw_col_t c = 0; c < 4; ++c) {
                const std::string text = cell(r, c);
                if (!text.empty()) worksheet_write_string(sheet, static_cast<lxw_row_t>(r), c, text.c_str(), nullptr);
            }
        }
        ASSERT_EQ(workbook_close(workbook), LXW_NO_ERROR);
        zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, nullptr);
        ASSERT_NE(zip, nullptr);
        zip_stat_t stat;
        ASSERT_EQ(zip_stat(zip, "xl/sharedStrings.xml", 0, &stat), 0);
        EXPECT_GT(stat.size, 2u * 1024 * 1024) << "large enough to be read as the sheet needs it";
        ASSERT_EQ(zip_stat(zip, "xl/worksheets/sheet1.xml", 0, &stat), 0);
        sheetXml.assign(stat.size, '\0');
        zip_file_t* member = zip_fopen(zip, "xl/worksheets/sheet1.xml", 0);
        ASSERT_EQ(zip_fread(member, sheetXml.data(), stat.size), static_cast<zip_int64_t>(stat.size));
        zip_fclose(member);
        zip_close(zip);

        std::string commentedXml = sheetXml;
        const std::size_t end = commentedXml.rfind("</sheetData>");
        ASSERT_NE(end, std::string::npos);
        commentedXml.insert(end, "<!-- the last row above -->");
        QFile::copy(QString::fromStdString(path), QString::fromStdString(commented));
        zip_t* copy = zip_open(commented.c_str(), 0, nullptr);
        ASSERT_NE(copy, nullptr);
        const zip_int64_t index = zip_name_locate(copy, "xl/worksheets/sheet1.xml", 0);
        ASSERT_EQ(zip_file_replace(copy, static_cast<zip_uint64_t>(index),
                                   zip_source_buffer(copy, commentedXml.data(), commentedXml.size(), 0), 0),
                  0);
        ASSERT_EQ(zip_close(copy), 0);
    }

    // The rows the reader gives that are not the sheet's, and how many it gave.
    static void expectTheSheetsRows(importing::XlsxReader& reader) {
        ASSERT_EQ(reader.header().size(), 4);
        QStringList cells;
        int read = 0, wrong = 0;
        while (reader.next(cells)) {
            ++read;
            for (int c = 0; c < 4; ++c) {
                if (cells.value(c) != QString::fromStdString(cell(read, c))) ++wrong;
            }
        }
        EXPECT_EQ(read, kRows);
        EXPECT_EQ(wrong, 0);
    }

    testing_support::TestFolder folder;
    const std::string path = folder.File("large.xlsx");
    const std::string commented = folder.File("commented.xlsx");
    std::string sheetXml;  // the sheet's part, unpacked
};

TEST_F(LargeTable, GivesTheRowsOfTheSheet) {
    // Read from the file, as the import reads it; and as the preview opens
    // it, for its first rows, read to the end all the same.
    for (const auto& [name, reach] : {std::pair(path, importing::Reach::AllRows), std::pair(commented, importing::Reach::AllRows),
                                      std::pair(path, importing::Reach::FirstRows)}) {
        SCOPED_TRACE(name + (reach == importing::Reach::FirstRows ? ", first rows" : ""));
        QFile file(QString::fromStdString(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        importing::XlsxReader reader(file, 0, reach);
        expectTheSheetsRows(reader);
    }
}

// The count a reader of all rows makes before its first row, made ahead
// while the preview is shown and handed to the reader.
TEST_F(LargeTable, UsesCountedAheadAreTheSheetsAndServeItsReader) {
    Pieces unpacked(sheetXml, 64 * 1024);
    const std::vector<std::uint8_t> sheetUses = importing::countStringUses(unpacked, 1u << 30);
    ASSERT_FALSE(sheetUses.empty());
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    std::optional<std::vector<std::uint8_t>> ahead;
    {
        importing::StringUsesAhead counting(QString::fromStdString(path), 0);
        EXPECT_EQ(counting.sheet(), 0);
        ahead = counting.take(file);
        EXPECT_FALSE(counting.take(file)) << "taken once";
    }
    ASSERT_TRUE(ahead);
    EXPECT_EQ(*ahead, sheetUses);

    struct Case {
        const char* what;
        std::vector<std::uint8_t> uses;
    };
    // Counts that no longer fit the file (it changed after they were made)
    // cost time or memory, never a wrong text.
    const std::vector<Case> cases = {
        {"the counts made ahead", *ahead},
        {"counts short: every string used once", std::vector<std::uint8_t>(ahead->size(), 1)},
        {"no count at all", {}},
        {"counts long", std::vector<std::uint8_t>(ahead->size(), kManyUses)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        importing::XlsxReader reader(file, 0, importing::Reach::AllRows, c.uses);
        expectTheSheetsRows(reader);
    }

    // A stopped count gives nothing; a small table is read whole and needs none.
    std::atomic<bool> stopped{true};
    EXPECT_FALSE(importing::XlsxReader::countSharedStringUses(file, 0, stopped));
    const std::string small = folder.File("small.xlsx");
    lxw_workbook* workbook = workbook_new(small.c_str());
    worksheet_write_string(workbook_add_worksheet(workbook, nullptr), 0, 0, "姓名", nullptr);
    ASSERT_EQ(workbook_close(workbook), LXW_NO_ERROR);
    QFile smallFile(QString::fromStdString(small));
    ASSERT_TRUE(smallFile.open(QIODevice::ReadOnly));
    EXPECT_FALSE(importing::StringUsesAhead(QString::fromStdString(small), 0).take(smallFile));

    // A file changed after its count began is counted again by its reader.
    {
        importing::StringUsesAhead counting(QString::fromStdString(path), 0);
        // Written again in place with the same bytes: only its time tells.
        QFile rewritten(QString::fromStdString(path));
        ASSERT_TRUE(rewritten.open(QIODevice::ReadWrite));
        ASSERT_TRUE(rewritten.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
        rewritten.close();
        EXPECT_FALSE(counting.take(file));
    }
}

}  // namespace
