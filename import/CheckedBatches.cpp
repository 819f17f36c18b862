#include "import/CheckedBatches.h"


namespace importing {

namespace {

// Rows read for a batch: the importer tells its progress once a batch, as
// it did every this many rows when it read them itself.
constexpr int kRowsPerBatch = 256;
// Batches read ahead of the inserts: enough to ride over an uneven row,
// little enough that a cancel stops the reading soon and memory stays flat.
constexpr std::size_t kBatchesAhead = 3;
// How much of the file is read when its rows are reckoned from it: late
// enough that the reading's steps and the rounding of the thousandths
// matter little, early enough that the index has not yet grown much.
constexpr int kPermilleReckonedAt = 50;

}  // namespace

void CheckedBatch::clear() {
    records.clear();
    rowNumbers.clear();
    inserted.clear();
    skippedDuplicates.clear();
    addedDuplicates.clear();
    refused.clear();
    permille = 0;
    reckonedRows = 0;
    stopped = false;
    last = false;
    failure = nullptr;
}

CheckedBatches::CheckedBatches(RowSource& source, const Mapping& mapping, const ImportOptions& options,
                               DuplicateIndex& index, Threading threading)
    : source_(source),
      options_(options),
      index_(index),
      checker_(mapping, options.today, options.formats),
      // Rows come as bytes where the source and the checker both can; a row
      // the bytes cannot settle is decoded and checked as texts.
      asBytes_(!source.byteCharset().isEmpty() && checker_.readBytesOf(source.byteCharset())),
      lookUpInCaller_(threading == Threading::OwnThread && source.readsSlowly()) {
    if (threading == Threading::Caller) return;
    ahead_.emplace(kBatchesAhead, [this](CheckedBatch& batch) {
        fill(batch);
        return !batch.last;
    });
    ahead_->start();
}

CheckedBatches::~CheckedBatches() = default;

CheckedBatches::Threading CheckedBatches::forThisMachine() {
    return secondCoreAvailable() ? Threading::OwnThread : Threading::Caller;
}

void CheckedBatches::next(CheckedBatch& batch) {
    if (ahead_) ahead_->take(batch);
    else fill(batch);
    if (lookUpInCaller_) lookUp(batch);
}

// The rows that repeat an existing record or an earlier row are listed, and
// the records to insert are the others, or all of them when repeats are added.
void CheckedBatches::lookUp(CheckedBatch& batch) {
    // Once a twentieth of the file is behind, the index makes room for the
    // keys of all its rows, reckoned from it with an eighth to spare, rather
    // than doubling its tables all the way (each time all their slots
    // placed again, in memory the system has to hand out anew).
    if (!reckoned_ && !batch.last && batch.permille >= kPermilleReckonedAt && !batch.rowNumbers.empty()) {
        reckoned_ = true;
        const auto rows = static_cast<std::size_t>(batch.rowNumbers.back()) * 1000 / static_cast<std::size_t>(batch.permille);
        batch.reckonedRows = rows + rows / 8;
        index_.expectFileRows(batch.reckonedRows);
    }
    const bool addRepeated = options_.duplicates == DuplicatePolicy::Add;
    index_.findThenAdd(batch.records, batch.rowNumbers, addRepeated, found_);
    batch.inserted.clear();
    for (std::size_t i = 0; i < batch.records.size(); ++i) {
        const qint64 row = batch.rowNumbers[i];
        if (found_[i]) {
            if (!addRepeated) {
                batch.skippedDuplicates.push_back(row);
                continue;
            }
            batch.addedDuplicates.push_back(row);
        }
        batch.inserted.push_back(static_cast<std::uint32_t>(i));
    }
}

void CheckedBatches::fill(CheckedBatch& batch) {
    batch.clear();
    try {
        for (int read = 0; read < kRowsPerBatch; ++read) {
            if (!(asBytes_ ? source_.nextBytes(bytes_) : source_.next(cells_))) {
                batch.last = true;
                break;
            }
            const qint64 row = source_.rowNumber();
            CheckedRow& checked = checked_;
            if (!asBytes_ || !checker_.check(bytes_, checked)) {
                if (asBytes_) source_.decode(bytes_, cells_);
                checker_.check(cells_, checked);
            }
            if (checked.empty) continue;
            if (!checked.problems.empty()) {
                RefusedRow refused{row, {}};
                for (const Problem& problem : checked.problems) refused.reasons << problem.text();
                batch.refused.push_back(std::move(refused));
                if (options_.problems == ProblemPolicy::Stop) {
                    batch.stopped = batch.last = true;
                    break;
                }
                continue;
            }
            batch.records.add(checked.record);
            batch.rowNumbers.push_back(row);
        }
        batch.permille = batch.last ? 1000 : source_.permille();
    } catch (...) {
        batch.failure = std::current_exception();
        batch.last = true;
    }
    if (!lookUpInCaller_) lookUp(batch);
}

}  // namespace importing
