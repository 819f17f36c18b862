// The engine's backup into a copy beside its target: the temporary name, the
// copy's permission bits, and the leftovers of a run that was killed.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <set>

#include "tests/db/DbTestSupport.h"
#include "db/ReplacedFile.h"
#include "db/TempFiles.h"
#include "tests/support/Leftovers.h"

namespace {

namespace fs = std::filesystem;
using dbtest::ErrorOf;
using dbtest::TempDir;

// Lists one level only, hidden names included, so a forgotten ".cr-tmp-" file shows up. The set
// makes comparisons independent of the order in which the folder is read.
std::set<std::string> Entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// Follows links, so a link reports the mode of the file it points to. The zeroed struct is there
// for a path that stat cannot read.
mode_t Mode(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    // Drops the file type and keeps the permission bits with setuid, setgid and sticky.
    return st.st_mode & 07777;
}

// Sets the process's umask for a while.
class Umask {
public:
    // umask returns the former mask as it sets the new one. The mask belongs to the whole process,
    // so the destructor must put it back before other tests create files.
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
    // Reads through a connection of its own, which shows that the copy is a complete database and
    // not merely a file of that name.
    std::string Rows(const std::string& path) {
        db::Database copy;
        copy.SetFileName(path);
        db::Dataset rows(copy, "rows");
        rows.SetSQL("select group_concat(v, ',') from t");
        rows.Open();
        return rows.Fields(0).Value().AsString();
    }

    // Declared before the database so that it is destroyed after it: the connection is closed
    // while its folder still exists.
    TempDir dir;
    db::Database database;
};

// A stale name needs every part in place: the prefix, the id of a process that no longer runs, a
// dash, six letters or digits, this machine's suffix, and at most one of the engine's endings.
// Most of the false cases spoil a single part, such as five characters for six or a process id of
// 0. A wrong "true" would delete a file still being written.
TEST(TempFileNames, OnlyTheFilesOfAProcessThatIsGoneAreStale) {
    const std::string gone = std::to_string(testing_support::GoneProcessId());
    const std::string self = std::to_string(::getpid());
    // The parent process stands for another program that is still running.
    const std::string running = std::to_string(::getppid());
    struct Case {
        std::string name;
        bool stale;
    };
    // Made on this machine; a machine's name may hold letters, digits, "." and "-".
    const std::string here = db::tempfiles::HostSuffix();
    const Case cases[] = {
        {".cr-tmp-" + gone + "-a1B2c3" + here, true},
        {".cr-tmp-" + gone + "-a1B2c3" + here + "-journal", true},
        {".cr-tmp-" + gone + "-a1B2c3" + here + "-wal", true},
        {".cr-tmp-" + gone + "-a1B2c3" + here + "-shm", true},
        {".cr-tmp-" + self + "-a1B2c3" + here, false},
        {".cr-tmp-" + running + "-a1B2c3" + here, false},
        {".cr-tmp-" + running + "-a1B2c3" + here + "-journal", false},
        // Another machine writing into a shared folder: its process ids mean
        // nothing here, gone or not.
        {".cr-tmp-" + gone + "-a1B2c3@another-machine", false},
        {".cr-tmp-" + gone + "-a1B2c3" + here + "x", false},
        {".cr-tmp-" + gone + "-a1B2c3" + here.substr(0, here.size() - 1), false},
        {".cr-tmp-" + gone + "-a1B2c3", false},
        {".cr-tmp-" + gone + "-a1B2c3-journal", false},
        {".cr-tmp-" + gone + "-a1B2c" + here, false},
        {".cr-tmp-" + gone + "-a1B2c3x" + here, false},
        {".cr-tmp-" + gone + "-a1B2c3.xlsx", false},
        {".cr-tmp-" + gone + "-a1B.c3" + here, false},
        {".cr-tmp-" + gone + "a1B2c3" + here, false},
        {".cr-tmp--a1B2c3" + here, false},
        {".cr-tmp-0-a1B2c3" + here, false},
        {"cr-tmp-" + gone + "-a1B2c3" + here, false},
        {"x.cr-tmp-" + gone + "-a1B2c3" + here, false},
    };
    for (const Case& c : cases) EXPECT_EQ(db::tempfiles::IsStaleLeftover(c.name), c.stale) << c.name;
}

TEST(TempFileNames, StayShortWhateverTheTargetIsCalled) {
    TempDir dir;
    const std::string made = db::tempfiles::Create(dir.Path().string(), 0600);
    const std::string name = fs::path(made).filename().string();
    EXPECT_EQ(fs::path(made).parent_path(), dir.Path());
    // rfind with position 0 can only match at the start, so this is a test for the prefix.
    EXPECT_EQ(name.rfind(".cr-tmp-" + std::to_string(::getpid()) + "-", 0), 0u) << name;
    // The machine's name ends it, at most 64 characters of it.
    const std::string here = db::tempfiles::HostSuffix();
    EXPECT_EQ(name.substr(name.size() - here.size()), here) << name;
    EXPECT_LE(here.size(), 65u);
    // The prefix takes 8 characters, the dash 1 and the random part 6, which leaves 17 of the 32
    // for the process id.
    EXPECT_LE(name.size(), 32u + here.size());
    EXPECT_FALSE(db::tempfiles::IsStaleLeftover(name));
    // Create makes the file itself, not just a name for it, and nothing else beside it.
    EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{name});
}

TEST_F(CopyFilesTest, CopiesUnderLongNamesInBothModes) {
    // 245 bytes: a valid name, though name and temporary suffix together are not.
    const std::string target = dir.File(std::string(242, 'b') + ".db");
    ASSERT_EQ(fs::path(target).filename().string().size(), 245u);

    database.BackupTo(target);
    EXPECT_EQ(Rows(target), "one,two");
    database.Execute("insert into t values('three')");
    // Without a mode an existing target is refused; the same call with Replace then succeeds.
    EXPECT_NE(ErrorOf([&] { database.BackupTo(target); }), "<no error>");
    database.BackupTo(target, db::Database::BackupMode::Replace);
    EXPECT_EQ(Rows(target), "one,two,three");
    EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"db.db", fs::path(target).filename().string()}));
}

// With mask 077 a plainly created file could have at most 0600, so 0644 must have been set on
// purpose. From the second round on, replaced.db already exists with the former mode: at 0640 it
// still has 0644, which shows that a backup does not keep the mode of the file it replaces.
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

// The leftovers have to be there before the backup, since it is BackupTo that clears the target's
// folder. Both lists must be empty: one names leftovers that stayed, the other files that should
// have been left alone.
TEST_F(CopyFilesTest, ACopyRemovesLeftoversOfKilledRunsAndNothingElse) {
    const auto planted = testing_support::PlantLeftovers(dir.Path());

    database.BackupTo(dir.File("copy.db"));

    EXPECT_EQ(Rows(dir.File("copy.db")), "one,two");
    EXPECT_EQ(testing_support::Remaining(dir.Path(), planted), std::vector<std::string>{});
    EXPECT_EQ(testing_support::Disturbed(dir.Path(), planted), std::vector<std::string>{});
}

TEST_F(CopyFilesTest, AFailedCopyLeavesNoTemporaryFile) {
    // A folder of the target's name cannot be replaced by a file, which makes the backup fail even
    // in Replace mode.
    fs::create_directory(dir.Path() / "taken.db");
    EXPECT_NE(ErrorOf([&] { database.BackupTo(dir.File("taken.db"), db::Database::BackupMode::Replace); }),
              "<no error>");
    EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"db.db", "taken.db"}));
}

// --- one way to replace a file -------------------------------------------------

std::string Content(const fs::path& path) {
    // A file that cannot be opened reads as empty, so an expected "" does not prove that it
    // exists; the tests check the folder's entries as well.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The open database of a running program, with its lock file beside it.
class OwnFilesTest : public ::testing::Test {
protected:
    // Each stream is a temporary that closes at the end of its statement, so both files are
    // complete before ProtectDatabase is told of them.
    OwnFilesTest() {
        std::ofstream(dir.File("db.db")) << "the records";
        std::ofstream(dir.File("db.db.lock")) << "";
        fs::create_directory(dir.Path() / "sub");
        db::ownfiles::ProtectDatabase(dir.File("db.db"), {"db.db.lock"});
    }
    // The protection is held outside the fixture and would last into the next test. This body runs
    // before dir is destroyed.
    ~OwnFilesTest() override { db::ownfiles::Forget(); }

    TempDir dir;
};

// A hard link can only be recognised by the identity of the file, whereas the journal, wal and shm
// files do not exist here and have to be recognised by name. Both are needed for the full list.
TEST_F(OwnFilesTest, TheProgramsOwnFilesAreRefusedByAnyNameAndNothingIsWritten) {
    fs::create_hard_link(dir.Path() / "db.db", dir.Path() / "sub" / "same.db");
    fs::create_symlink(dir.Path() / "db.db", dir.Path() / "sub" / "link.db");
    // Points to a file that is not there, so following the link must work without opening its
    // target.
    fs::create_symlink("../db.db-wal", dir.Path() / "sub" / "wal-link");
    const std::string names[] = {
        dir.File("db.db"),
        dir.File("sub/../db.db"),
        (dir.Path() / "." / "db.db").string(),
        dir.File("sub/same.db"),     // another name of the same file
        dir.File("sub/link.db"),     // a link to it
        dir.File("db.db-journal"),   // the engine's files beside it, there or not
        dir.File("db.db-wal"),
        dir.File("sub/wal-link"),
        dir.File("db.db-shm"),
        dir.File("db.db.lock"),
    };
    const std::set<std::string> before = Entries(dir.Path());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(db::ownfiles::IsOwn(name));
        EXPECT_THROW(db::ReplaceFileWith(name, "a workbook"), db::OwnFileError);
        // The constructor already refuses, before Create could make a temporary file. The braces
        // are needed: with parentheses the statement would declare a variable called name.
        EXPECT_THROW(db::ReplacedFile{name}, db::OwnFileError);
    }
    EXPECT_EQ(Content(dir.Path() / "db.db"), "the records");
    EXPECT_EQ(Content(dir.Path() / "db.db.lock"), "");
    EXPECT_EQ(Entries(dir.Path()), before);
    EXPECT_EQ(Entries(dir.Path() / "sub"), (std::set<std::string>{"link.db", "same.db", "wal-link"}));

    // Files merely named alike elsewhere, and other names beside it, are not the program's.
    for (const std::string& name : {dir.File("sub/db.db"), dir.File("db.db.bak"), dir.File("db.db-journal.txt")}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(db::ownfiles::IsOwn(name));
        db::ReplaceFileWith(name, "a card");
        EXPECT_EQ(Content(name), "a card");
    }
    // Once the program has let go, they are files like any other.
    db::ownfiles::Forget();
    // The destructor calls Forget once more, so a repeated call has to be harmless.
    EXPECT_FALSE(db::ownfiles::IsOwn(dir.File("db.db")));
}

// An existing file keeps its own 0604, while a new one gets 0666 less the mask 022, which is 0644.
TEST_F(OwnFilesTest, AReplacedFileKeepsItsModeAndALinkKeepsPointing) {
    const Umask umask(022);
    std::ofstream(dir.File("card.txt")) << "an old card that was longer";
    ::chmod(dir.File("card.txt").c_str(), 0604);
    fs::create_symlink("card.txt", dir.Path() / "link.txt");

    // The write has to go to the file behind the link; renaming over link.txt would turn the link
    // into a plain file. The new text is shorter than the old, so a remaining tail would show.
    db::ReplaceFileWith(dir.File("link.txt"), "new");
    EXPECT_EQ(Content(dir.Path() / "card.txt"), "new");
    EXPECT_TRUE(fs::is_symlink(dir.Path() / "link.txt"));
    EXPECT_EQ(Mode(dir.File("card.txt")), 0604u);

    db::ReplaceFileWith(dir.File("fresh.txt"), "");
    EXPECT_EQ(Mode(dir.File("fresh.txt")), 0644u);
    EXPECT_EQ(Content(dir.Path() / "fresh.txt"), "");
    EXPECT_EQ(Entries(dir.Path()),
              (std::set<std::string>{"card.txt", "db.db", "db.db.lock", "fresh.txt", "link.txt", "sub"}));
}

// The order is Create, fill the file at TempPath, then Commit. Whatever was not committed is
// removed when the object goes out of scope, hence the inner blocks before the folder is checked.
TEST_F(OwnFilesTest, ANewOnlyFileRefusesATargetThatAppearedAndAnUncommittedOneLeavesNothing) {
    {
        db::ReplacedFile file(dir.File("copy.db"));
        file.Create(0600);
        std::ofstream(file.TempPath()) << "copy";
        // The target appears after Create, so only a check made by Commit itself can notice it.
        std::ofstream(dir.File("copy.db")) << "someone else's";
        EXPECT_THROW(file.Commit(db::ReplacedFile::Mode::NewOnly), db::DatabaseError);
    }
    EXPECT_EQ(Content(dir.Path() / "copy.db"), "someone else's");
    {
        db::ReplacedFile file(dir.File("other.db"));
        file.Create(0600);
        std::ofstream(file.TempPath()) << "never finished";
    }
    EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"copy.db", "db.db", "db.db.lock", "sub"}));
}

}  // namespace
