#pragma once
// A write transaction that is rolled back unless committed: whatever failed
// first is what the caller hears of, and nothing of the work stays half done.
#include "db/Database.h"

namespace db {

class WriteTransaction {
public:
    explicit WriteTransaction(Database& database) : database_(database) { database_.StartWriteTransaction(); }
    // Holds `table` as Database::StartTransactionHoldingTable says, in place
    // of taking the write lock at once.
    WriteTransaction(Database& database, std::string_view heldTable) : database_(database) {
        database_.StartTransactionHoldingTable(heldTable);
    }
    ~WriteTransaction() {
        if (open_) {
            try {
                database_.RollBack();
            } catch (...) {
            }
        }
    }
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;
    void Commit() {
        database_.Commit();
        open_ = false;
    }

private:
    Database& database_;
    bool open_ = true;
};

}  // namespace db
