#pragma once
// What the program asks of the desktop: open a link or a file with its
// registered program, start the calculator, the tick count and the clock.
// Tests install a RecordingPlatform that records instead of doing.
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

namespace services {

class Platform {
public:
    virtual ~Platform() = default;
    // A web page, a chat or a mail link: bytes in code page 936; result ignored.
    virtual void OpenLink(const std::string& link) = 0;
    // A file in the program registered for its type; result ignored.
    virtual void OpenFile(const QString& path) = 0;
    // A program found on the search path, detached; failure ignored.
    virtual void StartProgram(const QString& program) = 0;
    // Milliseconds of a monotonic clock as an unsigned 32-bit count (it wraps).
    virtual std::uint32_t TickCount() = 0;
    virtual QDateTime Now() = 0;
};

Platform& CurrentPlatform();
void SetPlatform(Platform* platform);  // nullptr restores the desktop

// Elapsed milliseconds between two tick counts, right across a wrap of the counter.
inline std::uint32_t ElapsedTicks(std::uint32_t start, std::uint32_t end) { return end - start; }

class RecordingPlatform : public Platform {
public:
    RecordingPlatform();
    ~RecordingPlatform() override;

    void OpenLink(const std::string& link) override { links.push_back(link); }
    void OpenFile(const QString& path) override { files.push_back(path); }
    void StartProgram(const QString& program) override { programs.push_back(program); }
    std::uint32_t TickCount() override { tick += tickStep; return tick - tickStep; }
    QDateTime Now() override { return now; }

    std::vector<std::string> links;
    std::vector<QString> files;
    std::vector<QString> programs;
    std::uint32_t tick = 1000;
    std::uint32_t tickStep = 0;  // added after each reading
    QDateTime now = QDateTime(QDate(2009, 12, 7), QTime(10, 20, 30));

private:
    Platform* previous_;
};

}  // namespace services
