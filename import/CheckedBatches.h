#pragma once
// The rows of a file read, checked and looked up among the duplicates, a few
// hundred at a time, ahead of the inserts: on a thread of its own where the
// machine has a second core, so that reading and checking the next rows
// overlap with the database writing the last ones. Where reading takes
// longer than writing, the rows are looked up in the caller's thread, which
// would otherwise wait. The batches come in the file's order and hold exactly
// what reading the rows one by one would have found; the importer only has
// to write them and keep the report.
#include <exception>
#include <optional>
#include <vector>

#include "import/HandOver.h"
#include "import/Importer.h"
#include "import/RecordRun.h"

namespace importing {

// What the checks made of a run of the file's rows.
struct CheckedBatch {
    // The records of the rows the checks accepted, in the file's order.
    RecordRun records;
    std::vector<qint64> rowNumbers;  // the file's row of each of them
    // Which of them are to be inserted, in order.
    std::vector<std::uint32_t> inserted;
    std::size_t count() const { return inserted.size(); }
    RecordRun::Record record(std::size_t i) const { return records[inserted[i]]; }
    std::vector<qint64> skippedDuplicates;
    std::vector<qint64> addedDuplicates;     // also among the records
    std::vector<RefusedRow> refused;
    int permille = 0;                        // how much of the file is behind
    // The rows the whole file is reckoned to have, with some to spare: set
    // on the one batch the reckoning was made with, 0 on the others.
    std::size_t reckonedRows = 0;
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
    void lookUp(CheckedBatch& batch);

    RowSource& source_;
    const ImportOptions& options_;
    DuplicateIndex& index_;
    RowChecker checker_;
    bool asBytes_;
    ByteRow bytes_;
    QStringList cells_;
    CheckedRow checked_;  // the row being checked, before it joins its batch
    // Whether next() looks the rows up rather than the reading.
    bool lookUpInCaller_;
    std::vector<Duplicate> found_;  // what the lookups of a batch found
    // Whether the index was told how many rows the file has.
    bool reckoned_ = false;

    // Declared last: its thread stops before the members it uses go.
    std::optional<HandOver<CheckedBatch>> ahead_;
};

}  // namespace importing
