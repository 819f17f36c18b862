#pragma once
// Writes a dataset's rows to an xlsx workbook: one sheet, row 1 the field
// names, then one row per record. This is the one place where the program's
// code page 936 texts become UTF-8, because the xlsx format demands it.
#include <QString>
#include <functional>

namespace db {
class Dataset;
}

namespace exporting {

enum class WorkbookResult {
    Saved,      // the workbook is under the chosen name
    NoWriter,   // no workbook could be created at all; nothing written
    Failed,     // writing or saving failed; nothing under the chosen name
    Cancelled,  // the progress callback asked to stop; nothing under the chosen name
    OwnFile,    // the chosen name is one of the program's own files; nothing written
};

// Told every few thousand rows: rows written so far and rows in all. Returns
// false to stop the export.
using WorkbookProgress = std::function<bool(int done, int total)>;

// How often, in data rows, the progress callback is told.
inline constexpr int kProgressRows = 4096;

// Walks the dataset itself (First, then Next until Eof), so a view that
// follows its cursor ends on the last record; the record grid is moved there
// once, when the walk ends (Dataset::Walk), not at every row. Numbers go over as numbers,
// texts as strings, a null leaves its cell empty. The workbook is written to
// a temporary file beside `path` and renamed into place only when complete
// (db/ReplacedFile.h); an existing file of that name is replaced, never one
// of the program's own. Never throws.
WorkbookResult WriteWorkbook(db::Dataset& query, const QString& path, const WorkbookProgress& progress = {});

}  // namespace exporting
