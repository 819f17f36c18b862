// Start-up on whatever lies in db.db: random bytes, a cut-off or damaged
// SQLite file, an empty file, a database of another shape. Start-up ends with
// one of its own messages or with a DatabaseError in the default error box,
// never a crash, and it never writes to the file it was given.
#include <unistd.h>

#include <QString>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/startup/Startup.h"
#include "db/Database.h"
#include "db/DatabaseError.h"
#include "db/Dataset.h"
#include "fuzz/FuzzSupport.h"

using fuzzing::Check;

namespace {

namespace fs = std::filesystem;

// The window's part, recorded: which boxes were shown and what was loaded.
class RecordingUi : public app::StartupUi {
public:
    explicit RecordingUi(db::Dataset& query) : query_(query) {}

    void showMessage(const QString& text) override {
        Check(text == app::Startup::noDatabaseText() || text == app::Startup::damagedDigestText() ||
                  text == app::Startup::wrongPasswordText(),
              "only start-up's own messages");
        ++boxes;
    }
    void showError(const std::exception& error) override {
        Check(dynamic_cast<const db::DatabaseError*>(&error) != nullptr, "only DatabaseError reaches the error box");
        ++boxes;
    }
    std::string askPassword() override {
        ++prompts;
        return "abc";
    }
    void fillColumnList(const std::vector<std::string>& columns) override { columnCount = columns.size(); }
    // What the grid does with the rows: every cell shown, the red-row test on
    // the balance column.
    void recordsOpened() override {
        for (int r = 0; r < query_.RecordCount(); ++r) {
            for (int c = 0; c < query_.FieldCount(); ++c) (void)query_.TextAt(r, c);
            if (query_.FieldCount() > 4) {
                db::Dataset::DrawRowScope drawing(query_, r);
                try {
                    (void)query_.Fields(4).AsInteger();
                } catch (const db::DatabaseError&) {
                }
            }
        }
        loaded = true;
    }

    int boxes = 0;
    int prompts = 0;
    std::size_t columnCount = 0;
    bool loaded = false;

private:
    db::Dataset& query_;
};

std::string FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Start-up looks for db.db in the working directory: each run works in a
// folder of its own (in memory where the system offers one) and goes back
// afterwards, so that the fuzzer's own relative paths keep their meaning.
class ScratchFolder {
public:
    ScratchFolder() : previous_(fs::current_path()) { fs::current_path(Path()); }
    ~ScratchFolder() { fs::current_path(previous_); }

private:
    static const fs::path& Path() {
        // Never destroyed: the folder is removed at exit, after the statics.
        static const fs::path* const folder = [] {
            const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
            std::string pattern = (base / "startup-fuzz-XXXXXX").string();
            if (!::mkdtemp(pattern.data())) fuzzing::Fail("no scratch folder");
            return new fs::path(pattern);
        }();
        static const bool removeAtExit = std::atexit([] {
            std::error_code ec;
            fs::remove_all(*folder, ec);
        }) == 0;
        (void)removeAtExit;
        return *folder;
    }

    fs::path previous_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ScratchFolder scratch;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream out("db.db", std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    {
        db::Database database;
        db::Dataset passQuery(database, "PassQuery");
        db::Dataset query(database, "ASQLite3Query1");
        RecordingUi ui(query);
        app::Startup startup(database, passQuery, query);
        const app::Startup::Outcome outcome = startup.run(ui);

        Check(outcome != app::Startup::Outcome::RunningWithoutData, "db.db is there");
        if (outcome == app::Startup::Outcome::Ended) {
            Check(ui.boxes == 1, "an end is always explained by one box");
            Check(ui.prompts <= 1 && !ui.loaded, "nothing is loaded after an end");
        } else {
            Check(ui.boxes == 0 && ui.prompts == 1, "a start asks once and shows nothing");
            Check(!startup.storedDigest().empty(), "a start needs a stored digest");
        }
    }

    // Start-up only reads: the file is as it was, and nothing was left beside it.
    Check(FileBytes("db.db") == bytes, "start-up never writes to db.db", bytes);
    for (const auto& entry : fs::directory_iterator(fs::current_path())) {
        Check(entry.path().filename() == "db.db", "start-up leaves no file beside db.db");
    }
    return 0;
}
