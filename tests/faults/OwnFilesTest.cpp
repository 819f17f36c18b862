// The program's own files chosen as an export's target: the open database by
// any name, its journal, the lock file. Nothing is written over them, a
// message says why, and the program goes on working on its database.
#include <gtest/gtest.h>

#include <QAction>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "db/Schema.h"
#include "editor/EditorPanel.h"
#include "export/ExportTexts.h"
#include "tests/faults/WindowSteps.h"
#include "text/Gbk.h"

using testing_support::MakeCustomer;
using testing_support::WindowFixture;

namespace {

namespace fs = std::filesystem;

// The test takes a baseline of the database bytes, the lock bytes and the folder's names, runs
// each export against a forbidden target, and compares all three again after every attempt.
// Content and Entries supply both sides of these comparisons. A save through the editor comes
// last, because it changes the database and would spoil the baseline.
std::string Content(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Lists one level only: the link inside "sub" is not in the set, just "sub" itself. A set makes
// the result independent of the order in which the directory is read.
std::set<std::string> Entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

TEST(OwnFiles, ExportsNeverWriteOverTheDatabaseItsJournalOrTheLock) {
    WindowFixture w({MakeCustomer("张三", 50), MakeCustomer("李四", 200)});
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    w.Form().tick();
    // The folder has to exist for "sub/../db.db" to resolve to the database.
    fs::create_directory(w.folder.Path() / "sub");
    // Neither the link's name nor its folder resembles db.db, so only following the link reveals
    // the target.
    fs::create_symlink(w.DbPath(), w.folder.Path() / "sub" / "records.xls");
    faults::LoadRecord(w, 0);

    struct Case {
        const char* action;  // Excel1: the workbook, N12: the record card
        std::string name;
    };
    const Case cases[] = {
        {"Excel1", w.folder.File("db.db")},
        {"Excel1", w.folder.File("sub/../db.db")},
        {"Excel1", w.folder.File("sub/records.xls")},  // a link to it
        {"Excel1", w.folder.File("db.db.lock")},
        {"N12", w.folder.File("db.db")},
        {"N12", w.folder.File("db.db-journal")},
        {"N12", w.folder.File("db.db.lock")},
    };
    const std::string database = Content(w.DbPath());
    const std::string lock = Content(w.folder.Path() / "db.db.lock");
    // Content gives an empty string for a file it cannot open, so a missing lock would otherwise
    // compare equal to itself in every case.
    ASSERT_TRUE(fs::exists(w.folder.Path() / "db.db.lock"));
    // Taken after the start and after "sub" is made, so both the lock and the folder belong to the
    // baseline.
    const std::set<std::string> entries = Entries(w.folder.Path());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + c.name);
        w.dialogs.clear();
        const QString chosen = QString::fromStdString(c.name);
        w.dialogs.fileNames.push_back(chosen);
        w.Find<QAction>(c.action)->trigger();
        EXPECT_EQ(w.dialogs.texts(), QStringList{exporting::texts::ownFileRefused(chosen)});
        EXPECT_EQ(Content(w.DbPath()), database);
        EXPECT_EQ(Content(w.folder.Path() / "db.db.lock"), lock);
        EXPECT_EQ(Entries(w.folder.Path()), entries);
        EXPECT_TRUE(w.platform.files.empty());
    }

    // The records are still there to work on.
    w.dialogs.clear();
    editor::EditorPanel& panel = *w.Find<editor::EditorPanel>("GroupBox");
    faults::LoadRecord(w, 1);
    faults::SetField(testing_support::FindIn<QLineEdit>(&panel, "U_Name"), QStringLiteral("李四改"));
    testing_support::FindIn<QPushButton>(&panel, "Editrecord")->click();
    EXPECT_TRUE(w.dialogs.boxes.empty()) << w.dialogs.texts().join(QLatin1Char('|')).toStdString();
    // Row 1, counted from 0, is the second customer. InfoRows gives the stored bytes, hence the
    // comparison with GBK text.
    const auto names = w.InfoRows(std::string(db::schema::kName));
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1], text::gbk(QStringLiteral("李四改")));
}

}  // namespace
