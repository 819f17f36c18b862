/*
 * Passes a password across exec through a pipe. handPasswordOn writes it, closes the writing end
 * and puts the reading end's number in the environment; after exec, takeHandedPassword checks that
 * number, reads the pipe to its end and closes it. Both sides apply the same limit, kMostBytes.
 */
#include "desktop/HandedPassword.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace desktop {

namespace {

// Longer than any password the program takes (255 bytes): what is past it is
// not read.
constexpr std::size_t kMostBytes = 1024;

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool handPasswordOn(const std::string& password) {
    if (password.size() > kMostBytes) return false;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    // The password is far smaller than a pipe holds: the write never waits.
    const bool written = WriteAll(ends[1], password);
    ::close(ends[1]);
    // The reading end alone stays open across exec.
    if (!written || ::fcntl(ends[0], F_SETFD, 0) != 0) {
        ::close(ends[0]);
        return false;
    }
    return ::setenv(kPasswordFdVariable, std::to_string(ends[0]).c_str(), 1) == 0;
}

std::optional<std::string> takeHandedPassword() {
    const char* named = std::getenv(kPasswordFdVariable);
    if (!named) return std::nullopt;
    // Copied first, because unsetenv may invalidate the pointer getenv returned.
    const std::string number = named;
    ::unsetenv(kPasswordFdVariable);
    char* end = nullptr;
    const long fd = std::strtol(number.c_str(), &end, 10);
    // Refuses an empty value, trailing characters as in "12x", and 0 to 2, the standard streams.
    if (number.empty() || *end != '\0' || fd < 3 || fd > 1 << 20) return std::nullopt;
    struct stat info {};
    if (::fstat(static_cast<int>(fd), &info) != 0 || !S_ISFIFO(info.st_mode)) return std::nullopt;
    std::string password;
    char buffer[256];
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(fd), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // Zero means end of data, which comes only once the writing end is closed.
        if (n <= 0) break;
        password.append(buffer, static_cast<std::size_t>(n));
        // Exactly 1024 bytes still pass; one more stops the loop, and the whole password is
        // refused, not cut.
        if (password.size() > kMostBytes) break;
    }
    ::close(static_cast<int>(fd));
    if (password.size() > kMostBytes) return std::nullopt;
    return password;
}

}  // namespace desktop
