/*
 * Creates a uniquely named folder, makes it the process's working directory, and on destruction
 * restores the earlier one before deleting the folder.
 */
#include "tests/support/TestFolder.h"

#include <atomic>
#include <random>
#include <unistd.h>

namespace testing_support {

TestFolder::TestFolder() : previous_(std::filesystem::current_path()) {
    static std::atomic<int> counter{0};
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("cr-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(path_);
    std::filesystem::current_path(path_);
}

TestFolder::~TestFolder() {
    // Errors go to `ec`, since a destructor must not throw.
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
    // A test may have made the folder read-only, which would block its removal.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

}  // namespace testing_support
