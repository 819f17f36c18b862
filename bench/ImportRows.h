#pragma once
// The rows both import benchmarks bring in: sample customers as the file
// holds them (UTF-8) and as the database will (code page 936), written as a
// CSV file or a workbook; and the floor they are compared with, a bare loop
// of prepared inserts of the same rows.
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

struct ImportRows {
    std::vector<std::vector<std::string>> utf8;
    std::vector<std::vector<std::string>> gbk;
};

// `count` sample customers, the same for the same count.
ImportRows MakeImportRows(int count);

// A header line of the record's column names, then the rows, RFC 4180 quoted.
void WriteCsv(const std::filesystem::path& path, const ImportRows& rows);

// `inlineStrings`: each text in its cell, as streaming writers (and this
// library in its constant-memory mode) write them; else a shared string
// table, as spreadsheet programs and the program's own export write them.
void WriteXlsx(const std::filesystem::path& path, const ImportRows& rows, bool inlineStrings);

// The floor: the program's own insert statement run with `rowsPerStatement`
// rows bound as texts at a time, in one write transaction, on a connection
// opened as the program opens its own: in the file at `path`, prepared once,
// in a "begin immediate" transaction; or, when `path` is a server's URI,
// prepared once there too, as the program keeps a statement it runs again.
// Both the one-row loop and the import's 64-row shape are timed; the faster
// is the floor. `parsedEachTimeOnServer`: on a server, each statement is sent
// unnamed with its values instead, parsed and planned with each run, to show
// what preparing saves.
void BareInsertLoop(const std::string& path, const ImportRows& rows, int rowsPerStatement,
                    bool parsedEachTimeOnServer = false);

}  // namespace bench
