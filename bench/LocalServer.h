#pragma once
// A scratch database on a local PostgreSQL server reached on a Unix socket
// by the user "postgres" (the test suite's private server), for benchmarks.
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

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

// The CPU time of the server whose socket is in `socketDir`: of its main
// process, of the processes it runs now (a connection's among them) and of
// those that ended (which the main process has reaped). Read on this machine
// from /proc.
class ServerCpu {
public:
    explicit ServerCpu(const std::string& socketDir) {
        std::ifstream lock(socketDir + "/.s.PGSQL.5432.lock");
        lock >> main_;
    }

    // Milliseconds used so far.
    double Ms() const {
        double ticks = Ticks(main_, true);
        for (int pid : Processes()) ticks += Ticks(pid, false);
        return ticks * 1e3 / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }

    // The processes the server runs now.
    std::set<int> Processes() const {
        std::set<int> children;
        if (DIR* proc = ::opendir("/proc")) {
            while (const dirent* entry = ::readdir(proc)) {
                const int pid = std::atoi(entry->d_name);
                if (pid > 0 && Stat(pid, 1) == main_) children.insert(pid);
            }
            ::closedir(proc);
        }
        return children;
    }

    // Waits (up to two seconds) until the server runs none but `before`:
    // the processes of connections since closed have ended and been counted.
    void Settle(const std::set<int>& before) const {
        for (int i = 0; i < 200; ++i) {
            bool extra = false;
            for (int pid : Processes()) extra = extra || !before.count(pid);
            if (!extra) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

private:
    // Field `index` of the process's stat line, counted from its state (0).
    static long long Stat(int pid, int index) {
        std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(file, line);
        const auto name = line.rfind(')');
        if (name == std::string::npos) return -1;
        std::istringstream fields(line.substr(name + 2));
        std::string field;
        for (int i = 0; i <= index && fields >> field; ++i) {
        }
        return std::atoll(field.c_str());
    }
    // User and system ticks; with `reaped`, also of the ended processes.
    static double Ticks(int pid, bool reaped) {
        double ticks = static_cast<double>(Stat(pid, 11) + Stat(pid, 12));
        if (reaped) ticks += static_cast<double>(Stat(pid, 13) + Stat(pid, 14));
        return ticks;
    }

    int main_ = 0;
};

}  // namespace bench
