#pragma once
// A write transaction that is rolled back unless committed: whatever failed
// first is what the caller hears of, and nothing of the work stays half done.
#include "db/Database.h"

namespace db {

class WriteTransaction {
public:
    explicit WriteTransaction(Database& database) : database_(database) { database_.StartWriteTransaction(); }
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
