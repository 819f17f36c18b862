#include "import/Importer.h"

#include <exception>
#include <variant>

#include "db/Database.h"
#include "db/DatabaseError.h"
#include "db/Schema.h"
#include "import/ImportTexts.h"
#include "text/Gbk.h"

namespace importing {

namespace s = db::schema;

namespace {

// Rows per insert statement: one statement is prepared for many rows, so
// preparing costs little beside the rows themselves.
constexpr int kRowsPerStatement = 64;
constexpr int kProgressRows = 256;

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
// written over those of the last batch: no allocation per cell.
class BatchInserter {
public:
    explicit BatchInserter(db::Database& database)
        : database_(database), full_(insertStatement(kRowsPerStatement)),
          values_(kRowsPerStatement * s::kInsertColumns.size(), db::Param(std::string())) {}

    void add(const db::CustomerRecord& record) {
        std::size_t at = static_cast<std::size_t>(rows_) * s::kInsertColumns.size();
        for (s::InfoColumn column : s::kInsertColumns) {
            db::Param& value = values_[at++];
            const auto& stored = record.Stored(column);
            if (!stored) {
                value = db::Null{};
            } else if (auto* text = std::get_if<std::string>(&value)) {
                text->assign(*stored);
            } else {
                value = *stored;
            }
        }
        if (++rows_ == kRowsPerStatement) flush();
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
                        db::Database& database, const ImportProgress& progress) {
    ImportReport report;
    int created = 0;
    try {
        // The write lock first: no other connection can add a record between
        // the duplicate check and the inserts.
        database.StartWriteTransaction();
        try {
            DuplicateIndex index;
            index.loadExisting(database);
            RowChecker checker(mapping, options.today, options.formats);
            BatchInserter inserter(database);
            // Rows come as bytes where the source and the checker both can;
            // a row the bytes cannot settle is decoded and checked as texts.
            const bool asBytes = !source.byteCharset().isEmpty() && checker.readBytesOf(source.byteCharset());
            ByteRow bytes;
            QStringList cells;
            CheckedRow checked;
            long long seen = 0;
            while (asBytes ? source.nextBytes(bytes) : source.next(cells)) {
                if (progress && ++seen % kProgressRows == 0 && !progress(source.permille())) {
                    report.outcome = ImportReport::Outcome::Cancelled;
                    break;
                }
                const qint64 row = source.rowNumber();
                if (!asBytes || !checker.check(bytes, checked)) {
                    if (asBytes) source.decode(bytes, cells);
                    checker.check(cells, checked);
                }
                if (checked.empty) continue;
                if (!checked.problems.empty()) {
                    RefusedRow refused{row, {}};
                    for (const Problem& problem : checked.problems) refused.reasons << problem.text();
                    report.refused.push_back(std::move(refused));
                    if (options.problems == ProblemPolicy::Stop) {
                        report.outcome = ImportReport::Outcome::Stopped;
                        break;
                    }
                    continue;
                }
                const bool add = options.duplicates == DuplicatePolicy::Add;
                if (index.findThenAdd(checked.record, row, add)) {
                    if (!add) {
                        report.skippedDuplicates.push_back(row);
                        continue;
                    }
                    report.addedDuplicates.push_back(row);
                }
                inserter.add(checked.record);
                ++created;
            }
            if (report.outcome == ImportReport::Outcome::Done) {
                inserter.flush();
                if (progress && !progress(1000)) report.outcome = ImportReport::Outcome::Cancelled;
            }
            if (report.outcome == ImportReport::Outcome::Done) {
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
    }
    return report;
}

}  // namespace importing
