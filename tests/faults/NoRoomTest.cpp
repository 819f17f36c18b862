// No room to write: every file of the process is held below a size far
// smaller than the copies and exports it makes. Each command reports its
// failure as it always reports one and leaves no partial file under the
// target name; a file that stood there before keeps its bytes.
#include <gtest/gtest.h>

#include <QPushButton>

#include <QAction>
#include <filesystem>
#include <random>
#include <set>

#include "editor/EditorPanel.h"
#include "maintenance/BackupCommands.h"
#include "tests/faults/FaultSupport.h"
#include "tests/faults/WindowSteps.h"

using testing_support::MakeCustomer;
using testing_support::WindowFixture;

namespace {

constexpr rlim_t kRoom = 8 * 1024;
const QString kExportFailed = QStringLiteral("文件导出失败！");

// One record whose remark alone is far larger than the room, yet fits a
// workbook cell: lines of letters that do not compress to nothing.
testing_support::Customer LargeCustomer() {
    auto c = MakeCustomer("张三", 100);
    std::mt19937 random(7);
    while (c.remark.size() < 32000) {
        for (int i = 0; i < 78; ++i) c.remark += static_cast<char>('a' + random() % 26);
        c.remark += "\r\n";
    }
    return c;
}

class NoRoomTest : public ::testing::Test {
protected:
    NoRoomTest() : w({LargeCustomer(), MakeCustomer("李四", 5)}) {}
    void SetUp() override {
        ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
        w.Form().tick();  // today's date for the copies' names
        w.dialogs.clear();
        rows_ = w.InfoRows();
    }
    void TearDown() override {
        EXPECT_EQ(w.InfoRows(), rows_);
        EXPECT_EQ(testing_support::QueryRows(w.DbPath(), "pragma integrity_check"), std::vector<std::string>{"ok"});
    }

    // The folder as the running program keeps it: db.db, its lock, and what
    // the test made there.
    std::set<std::string> FolderEntries() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(w.folder.Path()))
            names.insert(entry.path().filename().string());
        return names;
    }

    WindowFixture w;
    std::vector<std::string> rows_;
};

TEST_F(NoRoomTest, BackupFailsAndKeepsTheEarlierCopyOfTheDay) {
    w.Find<QAction>("N4")->trigger();
    ASSERT_EQ(w.dialogs.texts(), QStringList{QStringLiteral("备份数据库,成功!")});
    const std::string copy = w.folder.File("2009-12-07_BAK_.db");
    const std::string earlier = faults::FileBytes(copy);
    w.dialogs.clear();
    {
        faults::NoRoomToWrite full(kRoom);
        w.Find<QAction>("N4")->trigger();
    }
    EXPECT_EQ(w.dialogs.texts(), QStringList{QStringLiteral("备份数据库,失败!")});
    EXPECT_EQ(faults::FileBytes(copy), earlier);
    EXPECT_EQ(FolderEntries(), (std::set<std::string>{"db.db", "db.db.lock", "2009-12-07_BAK_.db"}));
}

TEST_F(NoRoomTest, ClearAllWithoutItsCopyDeletesNothingAndSaysWhy) {
    const auto rows = w.InfoRows();
    w.dialogs.answers = {ui::Button::Yes};
    {
        faults::NoRoomToWrite full(kRoom);
        w.Find<QAction>("DelAllDateInfo")->trigger();
    }
    // No question: the failed copy is said, leaves nothing, and deletes nothing.
    ASSERT_EQ(w.dialogs.boxes.size(), 1u);
    EXPECT_TRUE(w.dialogs.boxes[0].text.startsWith(QStringLiteral("无法先备份数据库,没有删除任何记录:")))
        << w.dialogs.boxes[0].text.toStdString();
    EXPECT_EQ(w.InfoRows(), rows);
    EXPECT_EQ(FolderEntries(), (std::set<std::string>{"db.db", "db.db.lock"}));
}

TEST_F(NoRoomTest, WorkbookFailsAndKeepsTheFileItWasToReplace) {
    const std::string target = w.folder.File("out.xlsx");
    faults::WriteFile(target, "an earlier workbook");
    w.dialogs.fileNames.push_back(QString::fromStdString(target));
    {
        faults::NoRoomToWrite full(kRoom);
        w.Find<QAction>("Excel1")->trigger();
    }
    EXPECT_EQ(w.dialogs.texts(), QStringList{kExportFailed});
    EXPECT_EQ(faults::FileBytes(target), "an earlier workbook");
    EXPECT_EQ(FolderEntries(), (std::set<std::string>{"db.db", "db.db.lock", "out.xlsx"}));
}

TEST_F(NoRoomTest, RecordCardFailsAndKeepsTheFileItWasToReplace) {
    faults::LoadRecord(w, 0);
    const std::string target = w.folder.File("card.txt");
    faults::WriteFile(target, "an earlier card");
    w.dialogs.fileNames.push_back(QString::fromStdString(target));
    {
        faults::NoRoomToWrite full(kRoom);
        w.Find<QAction>("N12")->trigger();
    }
    EXPECT_EQ(w.dialogs.texts(), QStringList{kExportFailed});
    EXPECT_EQ(faults::FileBytes(target), "an earlier card");
    EXPECT_EQ(FolderEntries(), (std::set<std::string>{"db.db", "db.db.lock", "card.txt"}));
    EXPECT_TRUE(w.platform.files.empty());
}

}  // namespace
