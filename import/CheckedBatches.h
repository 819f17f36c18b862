#pragma once
// The rows of a file read, checked and looked up among the duplicates, a few
// hundred at a time, ahead of the inserts: on a thread of its own where the
// machine has a second core, so that reading and checking the next rows
// overlap with the database writing the last ones. The batches come in the
// file's order and hold exactly what reading the rows one by one would have
// found; the importer only has to write them and keep the report.
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "import/Importer.h"

namespace importing {

// What the checks made of a run of the file's rows.
struct CheckedBatch {
    // The first `count` rows' records are to be inserted, in order; the
    // checks write each row straight into its place here.
    std::vector<CheckedRow> rows;
    std::size_t count = 0;
    const db::CustomerRecord& record(std::size_t i) const { return rows[i].record; }
    std::vector<qint64> skippedDuplicates;
    std::vector<qint64> addedDuplicates;     // also among the records
    std::vector<RefusedRow> refused;
    int permille = 0;                        // how much of the file is behind
    bool stopped = false;                    // a refused row ends the import (ProblemPolicy::Stop)
    bool last = false;                       // nothing comes after this batch
    std::exception_ptr failure;              // the reading failed after the rows above (last is set)

    void clear();
};

class CheckedBatches {
public:
    enum class Threading { OwnThread, Caller };

    // The source, the index and the options must outlive this object; the
    // source and the index are used by nothing else meanwhile. With
    // OwnThread the reading starts at once.
    CheckedBatches(RowSource& source, const Mapping& mapping, const ImportOptions& options, DuplicateIndex& index,
                   Threading threading);
    // Stops the reading where it is and waits for it.
    ~CheckedBatches();
    CheckedBatches(const CheckedBatches&) = delete;
    CheckedBatches& operator=(const CheckedBatches&) = delete;

    // The next batch, in the place of `batch` (whose storage is used again).
    // Not to be called once a batch came with `last`.
    void next(CheckedBatch& batch);

    // OwnThread where the machine has more than one core.
    static Threading forThisMachine();

private:
    void fill(CheckedBatch& batch);
    void run();

    RowSource& source_;
    const ImportOptions& options_;
    DuplicateIndex& index_;
    RowChecker checker_;
    bool asBytes_;
    ByteRow bytes_;
    QStringList cells_;

    std::mutex mutex_;
    std::condition_variable filled_;  // a batch is ready, or the reading ended
    std::condition_variable taken_;   // there is room for another batch, or the reading is to stop
    std::deque<CheckedBatch> ready_;
    std::vector<CheckedBatch> spare_;  // taken batches, their storage kept for the next ones
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace importing
