#pragma once
// Finds the customers a new record repeats: the same 身份证, the same 手机,
// or the same 姓名 together with the same 电话 (empty values never match).
// The keys of the existing records are read once into compact hash tables
// (one byte arena per kind of key, no allocation per record, the slots sized
// once when all are read), so a million records cost about as many lookups
// as the file has rows; the rows of the file are added as they are
// accepted, so a row repeating an earlier row is found too.
#include <QString>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/CustomerRecord.h"
#include "import/KeyTable.h"
#include "import/RecordRun.h"

namespace db {
class Database;
}

namespace importing {

enum class DuplicateKind { None, Card, Mobile, NameAndTel };

struct Duplicate {
    DuplicateKind kind = DuplicateKind::None;
    std::int64_t row = 0;  // the earlier row of the file; 0: an existing record
    explicit operator bool() const { return kind != DuplicateKind::None; }
    QString text() const;  // "身份证与已有的记录相同", "手机与第 3 行相同"
};

class DuplicateIndex {
public:
    DuplicateIndex();
    // Adds the keys of every record in the customer table.
    void loadExisting(db::Database& database);
    // Whether the existing records' keys are those the table holds now:
    // loaded once from this database, and nothing written to the file since,
    // by this connection or another. Only the file's engine tells; on a
    // shared database this is always false.
    bool holdsCurrentKeys(db::Database& database) const;
    // Forgets the rows of the file (not the existing records).
    void clearFileRows();
    // Makes room for the keys of about this many rows of the file at once.
    void expectFileRows(std::size_t rows);

    Duplicate find(const db::CustomerRecord& record) const;
    void add(const db::CustomerRecord& record, std::int64_t row);
    // find, then add unless the record repeats one and `addRepeated` is
    // false: the keys are hashed once for both.
    Duplicate findThenAdd(const db::CustomerRecord& record, std::int64_t row, bool addRepeated);
    // findThenAdd for every record of the run, in its order, record i with
    // rows[i], into found[i]. The keys of all are made first, so that the
    // memory of each record's slots is asked for a few records before it is
    // probed: the probes of a large table then seldom wait for it.
    void findThenAdd(const RecordRun& run, const std::vector<qint64>& rows, bool addRepeated,
                     std::vector<Duplicate>& found);

    std::size_t existingRecords() const { return existing_; }

private:
    // A record's three keys, in the tables' form; `has` is false where the
    // record has none.
    struct Keys {
        KeyTable::Key key[3];
        bool has[3] = {};
    };
    // Makes the record's keys into `keys`, keeping the memory they have.
    template <class Record>
    void makeKeys(const Record& record, Keys& keys) const;
    // Asks the processor for the slots the keys go to in every table.
    void prefetch(const Keys& keys) const;
    // The record's keys, made in memory kept from one record to the next.
    const Keys& keysOf(const db::CustomerRecord& record) const;
    Duplicate find(const Keys& keys) const;
    void add(const Keys& keys, std::int64_t row);
    Duplicate findThenAdd(const Keys& keys, std::int64_t row, bool addRepeated);

    static bool nameAndTel(std::string_view name, std::string_view tel, std::string& key);

    // [0] existing records, [1] rows of the file (with their row numbers);
    // by kind: card, mobile, name+tel.
    KeyTable sets_[2][3] = {{KeyTable(false), KeyTable(false), KeyTable(false)},
                            {KeyTable(true), KeyTable(true), KeyTable(true)}};
    std::size_t existing_ = 0;
    // What the database said of its writes just before the keys were read.
    struct Written {
        const db::Database* database = nullptr;
        long long others = -1;  // commits of other connections
        long long schema = -1;
        long long own = -1;     // rows this connection changed
        bool operator==(const Written&) const = default;
        bool known() const { return database != nullptr && others >= 0 && schema >= 0; }
    };
    static Written writtenTo(db::Database& database);
    Written loadedAt_;
    int loads_ = 0;
    mutable std::string scratch_;
    mutable Keys keys_;
    std::vector<Keys> runKeys_;  // a run's keys, their memory kept for the next run
};

}  // namespace importing
