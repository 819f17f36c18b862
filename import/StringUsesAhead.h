#pragma once
// The uses of a workbook sheet's shared strings counted on a thread of its
// own while the preview is looked at, for the import that may follow to take
// (XlsxReader's `counted`) instead of counting them after its start was
// pressed. The file is opened anew by its name: the count shares no device
// with the preview's readers.
#include <QDateTime>
#include <QString>
#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

class QIODevice;

namespace importing {

class StringUsesAhead {
public:
    // Starts counting the uses in sheet `sheet` of the workbook at `path`.
    StringUsesAhead(const QString& path, int sheet);
    // Stops the count where it is and waits for its thread.
    ~StringUsesAhead();
    StringUsesAhead(const StringUsesAhead&) = delete;
    StringUsesAhead& operator=(const StringUsesAhead&) = delete;

    int sheet() const { return sheet_; }

    // The counts, once the count is done (waiting for it), for the file open
    // on `device`. Nothing when the sheet's strings are not counted (a small
    // table or none), the file could not be read, it is not the file counted
    // (its size or the time it changed are not what they were when the count
    // began), or the counts were taken before.
    std::optional<std::vector<std::uint8_t>> take(const QIODevice& device);

private:
    const QString path_;
    const int sheet_;
    qint64 size_ = -1;
    QDateTime modified_;
    std::atomic<bool> stop_{false};
    std::optional<std::vector<std::uint8_t>> uses_;
    std::thread thread_;  // started last: it writes uses_
};

}  // namespace importing
