#pragma once
// A scratch database on a local PostgreSQL server reached on a Unix socket
// by the user "postgres" (the test suite's private server), for benchmarks.
#include <string>

#include "db/Database.h"

namespace bench {

// The connection URI of database `name` on the server whose socket is in `socketDir`.
inline std::string ServerUri(const std::string& socketDir, const std::string& name) {
    std::string encoded;
    for (char c : socketDir) encoded += c == '/' ? std::string("%2F") : std::string(1, c);
    return "postgresql://" + encoded + "/" + name + "?user=postgres";
}

// Creates the database on construction (empty, or a copy of the database
// `copyOf`, to which nobody may be connected then) and drops it on destruction.
class ScratchServerDatabase {
public:
    ScratchServerDatabase(const std::string& socketDir, std::string name, const std::string& copyOf = "template0")
        : name_(std::move(name)), uri_(ServerUri(socketDir, name_)) {
        admin_.SetFileName(ServerUri(socketDir, "postgres"));
        admin_.Execute("create database " + name_ + " template " + copyOf +
                       " encoding 'UTF8' lc_collate 'C' lc_ctype 'C'");
    }
    ~ScratchServerDatabase() {
        try {
            admin_.Execute("drop database " + name_ + " with (force)");
        } catch (...) {
        }
    }
    ScratchServerDatabase(const ScratchServerDatabase&) = delete;
    ScratchServerDatabase& operator=(const ScratchServerDatabase&) = delete;

    const std::string& Name() const { return name_; }
    const std::string& Uri() const { return uri_; }

private:
    std::string name_;
    std::string uri_;
    db::Database admin_;
};

}  // namespace bench
