#include "import/Importer.h"

#include <exception>
#include <iterator>
#include <optional>
#include <variant>

#include "db/Database.h"
#include "db/DatabaseError.h"
#include "db/Schema.h"
#include "import/CheckedBatches.h"
#include "import/ImportTexts.h"
#include "import/WrittenRows.h"
#include "text/Gbk.h"

namespace importing {

namespace s = db::schema;

namespace {

// Rows per insert statement: one statement is prepared for many rows, so
// preparing costs little beside the rows themselves.
constexpr int kRowsPerStatement = 64;

template <class T>
void append(std::vector<T>& to, std::vector<T>& from) {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

QString rowList(const std::vector<qint64>& rows) {
    QStringList numbers;
    numbers.reserve(static_cast<qsizetype>(rows.size()));
    for (qint64 row : rows) numbers << QString::number(row);
    return numbers.join(QStringLiteral(", "));
}

// "insert into info(...) values(?,...),(?,...),..." for `rows` records.
std::string insertStatement(int rows) {
    std::string sql = s::InsertRecordStatement();
    const std::string group = sql.substr(sql.rfind('('));
    for (int i = 1; i < rows; ++i) {
        sql += ',';
        sql += group;
    }
    return sql;
}

// Inserts the records it is given, many to a statement. The statement text
// stays the same, so the database keeps it prepared, and the values are
// bound where the records hold them: no copy, no allocation per cell. The
// records must stay until they are written or keepValues() was called.
class BatchInserter {
public:
    explicit BatchInserter(db::Database& database)
        : database_(database), full_(insertStatement(kRowsPerStatement)),
          values_(kRowsPerStatement * s::kInsertColumns.size(), db::Param(db::Null{})) {}

    void add(const RecordRun::Record& record) {
        std::size_t at = static_cast<std::size_t>(rows_) * s::kInsertColumns.size();
        for (s::InfoColumn column : s::kInsertColumns) {
            const std::optional<std::string_view> stored = record.Stored(column);
            values_[at++] = stored ? db::Param(db::TextView{*stored}) : db::Param(db::Null{});
        }
        if (++rows_ == kRowsPerStatement) flush();
    }

    // The values of the records not yet written copied, so that the records
    // may go.
    void keepValues() {
        for (std::size_t i = 0; i < static_cast<std::size_t>(rows_) * s::kInsertColumns.size(); ++i) {
            if (const auto* view = std::get_if<db::TextView>(&values_[i])) values_[i] = std::string(view->bytes);
        }
    }

    void flush() {
        if (rows_ == 0) return;
        if (rows_ == kRowsPerStatement) {
            database_.Execute(full_, values_);
        } else {
            const db::Params rest(values_.begin(), values_.begin() + rows_ * static_cast<long>(s::kInsertColumns.size()));
            database_.Execute(insertStatement(rows_), rest);
        }
        rows_ = 0;
    }

private:
    db::Database& database_;
    const std::string full_;
    db::Params values_;
    int rows_ = 0;
};

}  // namespace

QString ImportReport::text() const {
    QStringList lines;
    switch (outcome) {
        case Outcome::Cancelled: lines << texts::kReportCancelled; break;
        case Outcome::Stopped:
            lines << texts::kReportStopped.arg(refused.empty() ? 0 : refused.back().row);
            break;
        case Outcome::Failed: lines << texts::kReportFailed.arg(failure); break;
        case Outcome::Done: break;
    }
    lines << texts::kReportCreated.arg(created);
    lines << texts::kReportDuplicates.arg(skippedDuplicates.size());
    if (!skippedDuplicates.empty()) lines << texts::kReportRowList.arg(rowList(skippedDuplicates));
    if (!addedDuplicates.empty()) {
        lines << texts::kReportDuplicatesAdded.arg(addedDuplicates.size());
        lines << texts::kReportRowList.arg(rowList(addedDuplicates));
    }
    lines << texts::kReportRefused.arg(refused.size());
    for (const RefusedRow& r : refused) lines << texts::kReportRefusedRow.arg(r.row).arg(r.reasons.join(QStringLiteral("; ")));
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

std::vector<PreviewRow> previewRows(RowSource& source, const Mapping& mapping, const ImportOptions& options,
                                    DuplicateIndex& index, int limit) {
    index.clearFileRows();
    RowChecker checker(mapping, options.today, options.formats);
    std::vector<PreviewRow> rows;
    PreviewRow row;
    while (static_cast<int>(rows.size()) < limit && source.next(row.cells)) {
        row.row = source.rowNumber();
        checker.check(row.cells, row.checked);
        if (row.checked.empty) continue;
        row.duplicate = {};
        if (row.checked.problems.empty()) {
            row.duplicate = index.findThenAdd(row.checked.record, row.row, true);
        }
        rows.push_back(row);
    }
    return rows;
}

ImportReport importRows(RowSource& source, const Mapping& mapping, const ImportOptions& options,
                        db::Database& database, const ImportProgress& progress, WrittenRows* written,
                        DuplicateIndex* loaded) {
    ImportReport report;
    int created = 0;
    try {
        // The write lock first: no other connection can add a record between
        // the duplicate check and the inserts. On the file the transaction
        // takes it; on a shared server a transaction locks nothing by itself,
        // and the table is held until the commit.
        database.StartWriteTransaction();
        try {
            database.Execute(database.GetDialect().HoldTableStatement(s::kInfo));
            // Under the lock: the keys read before serve only if nothing was
            // written since, and none can be written now until the commit.
            std::optional<DuplicateIndex> own;
            DuplicateIndex* held = loaded && loaded->holdsCurrentKeys(database) ? loaded : nullptr;
            if (held) {
                held->clearFileRows();
            } else {
                held = &own.emplace();
                held->loadExisting(database);
            }
            DuplicateIndex& index = *held;
            if (written) written->begin(database);
            BatchInserter inserter(database);
            CheckedBatches batches(source, mapping, options, index, CheckedBatches::forThisMachine());
            CheckedBatch batch;
            for (;;) {
                batches.next(batch);
                if (batch.failure) std::rethrow_exception(batch.failure);
                append(report.skippedDuplicates, batch.skippedDuplicates);
                append(report.addedDuplicates, batch.addedDuplicates);
                append(report.refused, batch.refused);
                for (std::size_t i = 0; i < batch.count(); ++i) {
                    inserter.add(batch.record(i));
                    if (written) written->add(batch.record(i));
                }
                if (written && batch.reckonedRows != 0) written->expect(batch.reckonedRows);
                // The batch's storage goes back to the reading with the next one.
                inserter.keepValues();
                created += static_cast<int>(batch.count());
                if (batch.stopped) {
                    report.outcome = ImportReport::Outcome::Stopped;
                    break;
                }
                if (batch.last) break;
                if (progress && !progress(batch.permille)) {
                    report.outcome = ImportReport::Outcome::Cancelled;
                    break;
                }
            }
            if (report.outcome == ImportReport::Outcome::Done) {
                inserter.flush();
                if (progress && !progress(1000)) report.outcome = ImportReport::Outcome::Cancelled;
            }
            if (report.outcome == ImportReport::Outcome::Done) {
                if (written) written->end(database, created);
                database.Commit();
                report.created = created;
            } else {
                database.RollBack();
            }
        } catch (...) {
            if (database.InTransaction()) {
                try {
                    database.RollBack();
                } catch (const db::DatabaseError&) {
                    // The engine rolls a failed transaction back itself.
                }
            }
            throw;
        }
    } catch (const ImportError& e) {
        report.outcome = ImportReport::Outcome::Failed;
        report.failure = e.message();
    } catch (const db::DatabaseError& e) {
        report.outcome = ImportReport::Outcome::Failed;
        report.failure = text::fromGbk(e.Message());
    } catch (const std::bad_alloc&) {
        report.outcome = ImportReport::Outcome::Failed;
        report.failure = QStringLiteral("out of memory");
    }
    if (report.outcome != ImportReport::Outcome::Done) {
        report.created = 0;
        if (written) written->discard();
    }
    return report;
}

}  // namespace importing
