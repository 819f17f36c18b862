#pragma once
// Stands in for the desktop in tests and benchmarks: records the links, files
// and programs it is asked to open, and gives a tick count and a clock the
// test drives. Installs itself while it lives.
#include <cstdint>
#include <string>
#include <vector>

#include "ui/Platform.h"

namespace ui {

class RecordingPlatform : public Platform {
public:
    RecordingPlatform();
    ~RecordingPlatform() override;

    void openLink(const std::string& link) override { links.push_back(link); }
    void openFile(const QString& path) override { files.push_back(path); }
    void startProgram(const QString& program) override { programs.push_back(program); }
    std::uint32_t tickCount() override { tick += tickStep; return tick - tickStep; }
    QDateTime currentDateTime() override { return now; }

    std::vector<std::string> links;
    std::vector<QString> files;
    std::vector<QString> programs;
    std::uint32_t tick = 1000;
    std::uint32_t tickStep = 0;  // added after each reading
    QDateTime now = QDateTime(QDate(2009, 12, 7), QTime(10, 20, 30));

private:
    Platform* previous_;
};

}  // namespace ui
