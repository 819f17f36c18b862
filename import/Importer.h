#pragma once
// Imports the rows of a file into `info` as new records, all or nothing: one
// write transaction holds every insert, and only a complete run commits. A
// cancel, a row the user chose not to skip, a failing statement (a full
// disk) or a killed process leave the table exactly as it was.
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "import/DuplicateIndex.h"
#include "import/Mapping.h"
#include "import/RowCheck.h"
#include "import/RowSource.h"

namespace db {
class Database;
class DateTimeFormats;
}  // namespace db

namespace importing {

enum class DuplicatePolicy { Skip, Add };
enum class ProblemPolicy { SkipRow, Stop };

struct ImportOptions {
    DuplicatePolicy duplicates = DuplicatePolicy::Skip;
    ProblemPolicy problems = ProblemPolicy::SkipRow;
    std::string today;  // the day's date as code page 936 bytes
    const db::DateTimeFormats* formats = nullptr;
};

struct RefusedRow {
    qint64 row;
    QStringList reasons;  // "身份证: 只能是数字和小写字母x", ...
};

struct ImportReport {
    enum class Outcome { Done, Cancelled, Stopped, Failed };
    Outcome outcome = Outcome::Done;
    int created = 0;
    std::vector<qint64> skippedDuplicates;
    std::vector<qint64> addedDuplicates;
    std::vector<RefusedRow> refused;
    QString failure;  // why it failed (Failed)

    // The report as the window shows it and the terminal prints it.
    QString text() const;
};

// Told every few hundred rows with the share of the file read, in
// thousandths; false cancels the import.
using ImportProgress = std::function<bool(int permille)>;

// A row as the preview shows it: its cells, what the checks found, and the
// record or row it repeats.
struct PreviewRow {
    qint64 row = 0;
    QStringList cells;
    CheckedRow checked;
    Duplicate duplicate;
};

// The first `limit` rows of the source (empty rows left out), checked as
// the import would check them, duplicates of `index`'s existing records and
// of earlier preview rows marked. The index's file rows are cleared first.
std::vector<PreviewRow> previewRows(RowSource& source, const Mapping& mapping, const ImportOptions& options,
                                    DuplicateIndex& index, int limit);

class WrittenRows;

// Imports every row of the source. `written`, when given, keeps the records
// written as a read of the table would give them back (see WrittenRows),
// and is left empty when nothing was imported. `loaded`, when given, is an
// index whose existing records were read from `database` before (for the
// preview): its keys serve again when nothing was written to the table
// since; otherwise they are read again. Its file rows are forgotten.
ImportReport importRows(RowSource& source, const Mapping& mapping, const ImportOptions& options,
                        db::Database& database, const ImportProgress& progress = {},
                        WrittenRows* written = nullptr, DuplicateIndex* loaded = nullptr);

}  // namespace importing
