#pragma once
// Making a new db.db: the two tables the program reads, the password row and,
// when asked, generated customers for trying the program out and for tests and
// benchmarks that need a database of a given size. The program itself never
// creates tables; cr-prepare-db is a thin command line over this.
#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

// The seed used when none is given, so that two runs with the same number of
// samples give the same file.
inline constexpr unsigned kDefaultSeed = 20091207;

// Something already stands at the path (a file, a directory, even a dangling
// link): a database is never overwritten.
class PathExists : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The stop flag was raised while the database was being made.
class Interrupted : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Creates the database `path`: table `info` with its 14 columns, table
// `passinfo` with the row ID 0 holding `passwordDigest`, and `samples`
// generated customers made from `seed`.
//
// The file is built in a temporary file beside `path` in one transaction and
// moved into place only when it is complete; the move never replaces a file
// that appeared meanwhile. On any failure nothing is left at `path` or beside
// it. `stop`, when given, is polled while the rows are written (a signal
// handler may raise it).
//
// Throws PathExists, Interrupted, or std::runtime_error with the reason for a
// failure of the file system or of the engine; std::invalid_argument when
// `passwordDigest` is not 32 lowercase hexadecimal digits (only a digest is
// ever stored, never a password) or `samples` is negative.
//
// With `odd`, a fixed set of awkward but valid customers follows the samples
// (OddRecords): for trying exports, imports and moves on the values that
// break them.
void CreateDatabase(const std::string& path, std::string_view passwordDigest, int samples = 0,
                    unsigned seed = kDefaultSeed, const std::atomic<bool>* stop = nullptr, bool odd = false);

// Columns 1 to 13 of one generated customer (all but the number, which the
// engine assigns), texts as code page 936 bytes.
struct SampleRecord {
    std::string name;
    std::string sex;
    std::string card;
    std::int64_t balance = 0;
    std::string joinDate;
    std::string editDate;
    std::string tel;
    std::string mobile;
    std::string qq;
    std::string email;
    std::string address;
    std::string postcode;
    std::string remark;
};

// Customers whose values are valid code page 936 text but awkward for every
// format they pass through: separators, quotes and line breaks of every kind
// in the texts, leading and trailing blanks, leading zeros, digits that look
// like numbers, formula-like and escape-like texts ("=1+2", "_x0041_"), XML
// markup, the euro sign and rare characters of the code page, the smallest
// and the largest balance, a long remark, empty fields.
std::vector<SampleRecord> OddRecords();

// A deterministic stream of plausible customers: the same seed gives the same
// customers on every machine and with every standard library.
class SampleGenerator {
public:
    explicit SampleGenerator(unsigned seed = kDefaultSeed);

    // Overwrites `record` with the next customer, reusing its buffers.
    void Next(SampleRecord& record);

private:
    std::uint64_t NextBits();
    std::uint32_t Below(std::uint32_t bound);  // uniform in [0, bound)
    bool Chance(std::uint32_t percent);

    std::uint64_t state_[4];
};

}  // namespace tools
