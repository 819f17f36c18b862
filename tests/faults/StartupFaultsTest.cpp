// Start-up on a db.db that is not what it should be. Whatever the file holds,
// start-up ends with its own message or the engine's, never writes to the
// file, and never asks the password of a file it cannot read.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <filesystem>
#include <random>
#include <set>

#include "browse/RecordGrid.h"
#include "tests/faults/FaultSupport.h"
#include "tests/support/WindowFixture.h"
#include "ui/StatusPanels.h"

using testing_support::MakeCustomer;
using testing_support::WindowFixture;

namespace {

std::vector<testing_support::Customer> ManyCustomers(int count) {
    std::vector<testing_support::Customer> customers;
    for (int i = 0; i < count; ++i) {
        auto c = MakeCustomer("张三", i);
        c.remark = std::string(200, static_cast<char>('a' + i % 26));
        customers.push_back(c);
    }
    return customers;
}

std::set<std::string> FolderEntries(const testing_support::TestFolder& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        names.insert(entry.path().filename().string());
    return names;
}

std::string RandomBytes(std::size_t size) {
    std::mt19937 random(936);
    std::string bytes(size, '\0');
    for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
    return bytes;
}

// Half of a real db.db, as a copy cut short leaves it.
std::string HalfADatabase() {
    testing_support::TestFolder scratch;
    const std::string path = scratch.File("whole.db");
    testing_support::CreateDatabase(path, "900150983cd24fb0d6963f7d28e17f72", ManyCustomers(300));
    const std::string whole = faults::FileBytes(path);
    return whole.substr(0, whole.size() / 2);
}

// Whatever db.db holds instead of this program's database, start-up ends
// the program with the engine's message before the password is asked, and
// leaves the file as it was.
TEST(StartupFaults, FilesThatAreNoUsableDatabaseEndTheProgram) {
    struct Case {
        const char* what;
        std::string bytes;
        QString box;
    };
    const Case cases[] = {
        {"text", "Name;Balance\r\nZhang San;100\r\n", QStringLiteral("file is not a database.")},
        {"random bytes", RandomBytes(8192), QStringLiteral("file is not a database.")},
        {"half a database", HalfADatabase(), QStringLiteral("database disk image is malformed.")},
        // An empty file is an empty database to the engine: it has no tables.
        {"0 bytes", "", QStringLiteral("no such table: passinfo.")},
    };
    for (const auto& c : cases) {
        WindowFixture w({MakeCustomer("张三", 1)});
        faults::WriteFile(w.DbPath(), c.bytes);
        EXPECT_EQ(w.Start(), MainWindow::Outcome::Ended) << c.what;
        EXPECT_TRUE(w.dialogs.prompts.empty()) << c.what;
        ASSERT_EQ(w.dialogs.boxes.size(), 1u) << c.what;
        EXPECT_EQ(w.dialogs.boxes[0].text, c.box) << c.what;
        EXPECT_EQ(w.dialogs.boxes[0].icon, ui::Icon::Error) << c.what;
        EXPECT_EQ(faults::FileBytes(w.DbPath()), c.bytes) << c.what;
        EXPECT_EQ(FolderEntries(w.folder), std::set<std::string>{"db.db"}) << c.what;
    }
}

}  // namespace
