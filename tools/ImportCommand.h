#pragma once
// cr-prepare-db --import: the rows of a CSV/TSV, xlsx or vCard file into the
// customer database, with the code the program's own import uses, and its
// report on standard output.
#include <atomic>
#include <string>

namespace tools {

struct ImportRequest {
    std::string file;
    std::string charset;        // empty: detected (an unsure guess stops the import)
    int sheet = 0;              // a workbook's sheet, 0 the first
    bool addDuplicates = false; // otherwise duplicates are skipped
    bool stopOnRefused = false; // otherwise refused rows are skipped
};

// Imports into the database file at `databasePath`, which must exist. The
// report goes to standard output, a reason for not importing to standard
// error. Returns the exit status: 0 when the import was committed, 130 when
// `stop` was raised, 1 otherwise (the database then is as it was).
int ImportIntoDatabase(const ImportRequest& request, const std::string& databasePath,
                       const std::atomic<bool>* stop = nullptr);

}  // namespace tools
