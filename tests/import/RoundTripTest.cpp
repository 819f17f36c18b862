// The program's own workbook export imports back to the same records: the
// awkward customers of the preparation tool and generated ones, exported
// through the export's code, imported into an empty database, compared
// column by column and byte for byte (编号 aside).
#include <gtest/gtest.h>

#include <QFile>

#include "db/Database.h"
#include "db/Dataset.h"
#include "export/WorkbookWriter.h"
#include "import/Importer.h"
#include "import/XlsxReader.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestFolder.h"
#include "tools/SampleData.h"

namespace {

const std::string kDigest = "0123456789abcdef0123456789abcdef";
// The names are escaped bytes that are not UTF-8, each quoted as an SQL identifier. Both databases
// are read with this one list, so values line up by position.
const std::string kColumns =
    "\"\xD0\xD5\xC3\xFB\", \"\xD0\xD4\xB1\xF0\", \"\xC9\xED\xB7\xDD\xD6\xA4\", \"\xD3\xE0\xB6\xEE\", "
    "\"\xBC\xD3\xC8\xEB\xCA\xB1\xBC\xE4\", \"\xB1\xE0\xBC\xAD\xCA\xB1\xBC\xE4\", \"\xB5\xE7\xBB\xB0\", "
    "\"\xCA\xD6\xBB\xFA\", QQ, \"\xD3\xCA\xCF\xE4\", \"\xB5\xD8\xD6\xB7\", \"\xD3\xCA\xB1\xE0\", \"\xB1\xB8\xD7\xA2\"";

TEST(RoundTrip, TheWorkbookExportImportsBackToTheSameRecords) {
    testing_support::TestFolder folder;
    const std::string source = folder.File("odd.db");
    // The seed is fixed, so each run compares the same records. With 200 asked for, the check
    // below expects 207 rows, seven more.
    tools::CreateDatabase(source, kDigest, 200, tools::kDefaultSeed, nullptr, true);
    const std::string workbook = folder.File("odd.xlsx");
    {
        // The block ends the life of the dataset, then of the database it refers to, before the
        // import begins.
        db::Database database;
        database.SetFileName(source);
        database.Open();
        db::Dataset records(database, "records");
        records.SetSQL("select * from info");
        records.Open();
        ASSERT_EQ(exporting::WriteWorkbook(records, QString::fromStdString(workbook)),
                  exporting::WorkbookResult::Saved);
    }

    const std::string target = folder.File("empty.db");
    tools::CreateDatabase(target, kDigest);
    QFile file(QString::fromStdString(workbook));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    importing::XlsxReader reader(file.readAll());
    db::Database database;
    database.SetFileName(target);
    database.Open();
    importing::ImportOptions options;
    options.today = "today";
    // A record held back as a duplicate would leave the target with fewer rows than the source.
    options.duplicates = importing::DuplicatePolicy::Add;
    // The mapping comes from the header alone, so a heading left unmatched shows up below as
    // differing values.
    const auto report = importing::importRows(reader, importing::guessMapping(reader.header()), options, database);
    EXPECT_EQ(report.outcome, importing::ImportReport::Outcome::Done) << report.text().toStdString();
    EXPECT_TRUE(report.refused.empty()) << report.text().toStdString();

    // Rows are paired by position, so the import must add them in the order of the workbook.
    const std::string select = "select " + kColumns + " from info order by rowid";
    const auto expected = testing_support::QueryRows(source, select);
    const auto imported = testing_support::QueryRows(target, select);
    // This must stop the test on a mismatch, since the loop indexes imported by the size of
    // expected.
    ASSERT_EQ(imported.size(), expected.size());
    // Without a fixed count, two empty results would pass as equal.
    ASSERT_EQ(expected.size(), 207u);
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(imported[i], expected[i]) << "record " << i + 1;
}

}  // namespace
