#pragma once
// What a run killed while writing a copy or an export leaves in a folder, and
// the files beside them that a clean-up must never touch. Header only, so
// that tests without Qt can use it too.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "db/TempFiles.h"

namespace testing_support {

// The id of a process that has just ended.
inline pid_t GoneProcessId() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

struct Leftovers {
    std::vector<std::string> stale;  // must be gone after the next copy or export
    std::vector<std::string> kept;   // must stay, byte for byte
};

inline Leftovers PlantLeftovers(const std::filesystem::path& folder) {
    const std::string gone = ".cr-tmp-" + std::to_string(GoneProcessId()) + "-";
    // The process that started the tests is running.
    const std::string running = ".cr-tmp-" + std::to_string(::getppid()) + "-";
    // Made on this machine.
    const std::string here = db::tempfiles::HostSuffix();
    Leftovers planted;
    planted.stale = {gone + "a1B2c3" + here, gone + "a1B2c3" + here + "-journal", gone + "Zz9yX8" + here,
                     gone + "q0w9e8" + here + "-wal"};
    planted.kept = {running + "a1B2c3" + here,  running + "a1B2c3" + here + "-journal", gone + "abc" + here,
                    gone + "a1B2c3" + here + ".bak", gone + "a1B2c3" + here + "-journalx", "cr-tmp-1-a1B2c3" + here,
                    // Another machine's, in a folder both write to; and a name without a machine.
                    gone + "a1B2c3@another-machine", gone + "a1B2c3",
                    "notes.txt",              "2009-12-07_BAK_.db.new.part-a1B2c3"};
    for (const auto& name : planted.stale) std::ofstream(folder / name) << "half a copy";
    for (const auto& name : planted.kept) std::ofstream(folder / name) << "keep " << name;
    // A folder of that pattern is never a leftover of ours.
    std::filesystem::create_directory(folder / (gone + "d1r2x3" + here));
    planted.kept.push_back(gone + "d1r2x3" + here);
    return planted;
}

// The planted files that are no longer there, or no longer as planted.
inline std::vector<std::string> Disturbed(const std::filesystem::path& folder, const Leftovers& planted) {
    std::vector<std::string> disturbed;
    for (const auto& name : planted.kept) {
        const auto path = folder / name;
        if (std::filesystem::is_directory(path)) continue;
        std::ifstream in(path);
        std::string text;
        std::getline(in, text);
        if (text != "keep " + name) disturbed.push_back(name);
    }
    if (!std::filesystem::is_directory(folder / planted.kept.back())) disturbed.push_back(planted.kept.back());
    return disturbed;
}

// The planted leftovers that are still there.
inline std::vector<std::string> Remaining(const std::filesystem::path& folder, const Leftovers& planted) {
    std::vector<std::string> remaining;
    for (const auto& name : planted.stale) {
        if (std::filesystem::exists(folder / name)) remaining.push_back(name);
    }
    return remaining;
}

}  // namespace testing_support
