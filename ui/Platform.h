#pragma once
// What the program asks of the desktop: open a link or a file with its
// registered program, start the calculator, the tick count and the clock.
// Tests install a RecordingPlatform (ui/testing) that records instead of doing.
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

namespace ui {

class Platform {
public:
    virtual ~Platform() = default;
    // A web page, a chat or a mail link: bytes in code page 936; result ignored.
    virtual void openLink(const std::string& link) = 0;
    // A file in the program registered for its type; result ignored.
    virtual void openFile(const QString& path) = 0;
    // A program found on the search path, detached; failure ignored.
    virtual void startProgram(const QString& program) = 0;
    // Milliseconds of a monotonic clock as an unsigned 32-bit count (it wraps).
    virtual std::uint32_t tickCount() = 0;
    virtual QDateTime currentDateTime() = 0;
};

Platform& currentPlatform();
void setPlatform(Platform* platform);  // nullptr restores the desktop

// Elapsed milliseconds between two tick counts, right across a wrap of the counter.
inline std::uint32_t ElapsedTicks(std::uint32_t start, std::uint32_t end) { return end - start; }


}  // namespace ui
