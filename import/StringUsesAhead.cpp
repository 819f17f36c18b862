/*
 * Counts a sheet's string uses on a background thread and hands the result over once. Only that
 * thread touches uses_ until it is joined, so taking the counts joins first and needs no lock.
 */
#include "import/StringUsesAhead.h"

#include <QFile>
#include <QFileInfo>
#include <utility>

#include "import/XlsxReader.h"

namespace importing {

namespace {

QDateTime modifiedAt(const QString& path) { return QFileInfo(path).fileTime(QFileDevice::FileModificationTime); }

}  // namespace

StringUsesAhead::StringUsesAhead(const QString& path, int sheet)
    : path_(path), sheet_(sheet), size_(QFileInfo(path).size()), modified_(modifiedAt(path)) {
    thread_ = std::thread([this] {
        QFile file(path_);
        if (!file.open(QIODevice::ReadOnly)) return;
        // An exception leaving the thread's function would end the program.
        try {
            uses_ = XlsxReader::countSharedStringUses(file, sheet_, stop_);
        } catch (...) {
            // The import counts them itself, and says what is wrong with the file.
            uses_.reset();
        }
    });
}

StringUsesAhead::~StringUsesAhead() {
    // Set before the join, which would otherwise wait for the full count.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

std::optional<std::vector<std::uint8_t>> StringUsesAhead::take(const QIODevice& device) {
    if (thread_.joinable()) thread_.join();
    if (device.size() != size_ || QFileInfo(path_).size() != size_ || modifiedAt(path_) != modified_) return std::nullopt;
    return std::exchange(uses_, std::nullopt);
}

}  // namespace importing
