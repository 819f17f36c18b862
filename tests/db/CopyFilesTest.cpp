// The engine's backup into a copy beside its target: the temporary name, the
// copy's permission bits, and the leftovers of a run that was killed.
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "tests/db/DbTestSupport.h"
#include "db/TempFiles.h"
#include "tests/support/Leftovers.h"

namespace {

namespace fs = std::filesystem;
using dbtest::ErrorOf;
using dbtest::TempDir;

std::set<std::string> Entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

mode_t Mode(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// Sets the process's umask for a while.
class Umask {
public:
    explicit Umask(mode_t mask) : saved_(::umask(mask)) {}
    ~Umask() { ::umask(saved_); }

private:
    mode_t saved_;
};

class CopyFilesTest : public ::testing::Test {
protected:
    CopyFilesTest() {
        database.SetFileName(dir.File("db.db"));
        database.Execute("create table t(v); insert into t values('one'), ('two')");
    }
    std::string Rows(const std::string& path) {
        db::Database copy;
        copy.SetFileName(path);
        db::Dataset rows(copy, "rows");
        rows.SetSQL("select group_concat(v, ',') from t");
        rows.Open();
        return rows.Fields(0).Value().AsString();
    }

    TempDir dir;
    db::Database database;
};

TEST(TempFileNames, OnlyTheFilesOfAProcessThatIsGoneAreStale) {
    const std::string gone = std::to_string(testing_support::GoneProcessId());
    const std::string self = std::to_string(::getpid());
    const std::string running = std::to_string(::getppid());
    struct Case {
        std::string name;
        bool stale;
    };
    const Case cases[] = {
        {".cr-tmp-" + gone + "-a1B2c3", true},
        {".cr-tmp-" + gone + "-a1B2c3-journal", true},
        {".cr-tmp-" + gone + "-a1B2c3-wal", true},
        {".cr-tmp-" + gone + "-a1B2c3-shm", true},
        {".cr-tmp-" + self + "-a1B2c3", false},
        {".cr-tmp-" + running + "-a1B2c3", false},
        {".cr-tmp-" + running + "-a1B2c3-journal", false},
        {".cr-tmp-" + gone + "-a1B2c", false},
        {".cr-tmp-" + gone + "-a1B2c3x", false},
        {".cr-tmp-" + gone + "-a1B2c3.xlsx", false},
        {".cr-tmp-" + gone + "-a1B.c3", false},
        {".cr-tmp-" + gone + "a1B2c3", false},
        {".cr-tmp--a1B2c3", false},
        {".cr-tmp-0-a1B2c3", false},
        {"cr-tmp-" + gone + "-a1B2c3", false},
        {"x.cr-tmp-" + gone + "-a1B2c3", false},
    };
    for (const Case& c : cases) EXPECT_EQ(db::tempfiles::IsStaleLeftover(c.name), c.stale) << c.name;
}

TEST(TempFileNames, StayShortWhateverTheTargetIsCalled) {
    TempDir dir;
    const std::string made = db::tempfiles::Create(dir.Path().string(), 0600);
    const std::string name = fs::path(made).filename().string();
    EXPECT_EQ(fs::path(made).parent_path(), dir.Path());
    EXPECT_EQ(name.rfind(".cr-tmp-" + std::to_string(::getpid()) + "-", 0), 0u) << name;
    EXPECT_LE(name.size(), 32u);
    EXPECT_FALSE(db::tempfiles::IsStaleLeftover(name));
    EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{name});
}

TEST_F(CopyFilesTest, CopiesUnderLongNamesInBothModes) {
    // 245 bytes: a valid name, though name and temporary suffix together are not.
    const std::string target = dir.File(std::string(242, 'b') + ".db");
    ASSERT_EQ(fs::path(target).filename().string().size(), 245u);

    database.BackupTo(target);
    EXPECT_EQ(Rows(target), "one,two");
    database.Execute("insert into t values('three')");
    EXPECT_NE(ErrorOf([&] { database.BackupTo(target); }), "<no error>");
    database.BackupTo(target, db::Database::BackupMode::Replace);
    EXPECT_EQ(Rows(target), "one,two,three");
    EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"db.db", fs::path(target).filename().string()}));
}

TEST_F(CopyFilesTest, ACopyHasTheDatabaseFilesPermissionBits) {
    // A restrictive umask shows that the bits come from the database file.
    const Umask umask(077);
    const mode_t modes[] = {0644, 0640, 0600, 0664};
    int n = 0;
    for (const mode_t mode : modes) {
        ASSERT_EQ(::chmod(dir.File("db.db").c_str(), mode), 0);
        const std::string fresh = dir.File("new" + std::to_string(++n) + ".db");
        const std::string replaced = dir.File("replaced.db");
        database.BackupTo(fresh);
        database.BackupTo(replaced, db::Database::BackupMode::Replace);
        EXPECT_EQ(Mode(fresh), mode) << std::oct << mode;
        EXPECT_EQ(Mode(replaced), mode) << std::oct << mode;
    }
}

TEST_F(CopyFilesTest, ACopyRemovesLeftoversOfKilledRunsAndNothingElse) {
    const auto planted = testing_support::PlantLeftovers(dir.Path());

    database.BackupTo(dir.File("copy.db"));

    EXPECT_EQ(Rows(dir.File("copy.db")), "one,two");
    EXPECT_EQ(testing_support::Remaining(dir.Path(), planted), std::vector<std::string>{});
    EXPECT_EQ(testing_support::Disturbed(dir.Path(), planted), std::vector<std::string>{});
}

TEST_F(CopyFilesTest, AFailedCopyLeavesNoTemporaryFile) {
    fs::create_directory(dir.Path() / "taken.db");
    EXPECT_NE(ErrorOf([&] { database.BackupTo(dir.File("taken.db"), db::Database::BackupMode::Replace); }),
              "<no error>");
    EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"db.db", "taken.db"}));
}

}  // namespace
