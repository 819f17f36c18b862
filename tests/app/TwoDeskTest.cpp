// Two desks, two processes, one database on the private server: a seeded
// interleaving of saves, adds and deletes, many of them on the same few
// records and many saves over a record the other desk changed after it was
// loaded. No update may be lost unseen: every save is stored or refused with
// the stale-row message, and the table then holds exactly the values of the
// saves that were stored. Each desk's grid then equals the table row by row.
// The time from a commit on one desk until the other desk's grid shows it is
// measured and printed (median, maximum).
#include <gtest/gtest.h>

#include <QProcess>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>

#include "db/Database.h"
#include "db/Dataset.h"
#include "tests/support/TestServer.h"
#include "tests/support/TestFolder.h"
#include "tests/support/TestDatabase.h"
#include "text/PasswordDigest.h"
#include "tools/ServerTables.h"

namespace {

class DeskProcess {
public:
    bool Start(const std::string& uri) {
        process_.setProgram(QStringLiteral(CR_DESK_PROGRAM));
        process_.setArguments({QString::fromStdString(uri)});
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        return process_.waitForStarted(10000) && Line() == "ready";
    }
    ~DeskProcess() {
        if (process_.state() == QProcess::NotRunning) return;
        Send("quit");
        if (!process_.waitForFinished(5000)) process_.kill();
        process_.waitForFinished(2000);
    }

    std::string Ask(const std::string& command) {
        Send(command);
        return Line();
    }
    void Send(const std::string& command) {
        process_.write((command + "\n").c_str());
        process_.waitForBytesWritten(5000);
    }
    std::string Line() {
        while (!process_.canReadLine()) {
            if (!process_.waitForReadyRead(20000)) return "<no answer>";
        }
        std::string line = process_.readLine().toStdString();
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        return line;
    }
    std::vector<std::string> Dump(int& resets) {
        Send("dump");
        std::vector<std::string> rows;
        for (std::string line = Line(); line != "<no answer>"; line = Line()) {
            if (line.rfind("end ", 0) == 0) {
                resets = std::stoi(line.substr(4));
                break;
            }
            rows.push_back(line);
        }
        return rows;
    }

private:
    QProcess process_;
};

// The desk's answer ends with the time of the click and the time the
// command was done; the commit lies between them.
long long ClickIn(const std::string& answer) {
    const std::size_t last = answer.rfind(' ');
    const std::size_t before = answer.rfind(' ', last - 1);
    return std::stoll(answer.substr(before + 1, last - before - 1));
}
long long DoneIn(const std::string& answer) { return std::stoll(answer.substr(answer.rfind(' ') + 1)); }

TEST(TwoDesks, ASeededInterleavingLosesNoUpdateAndBothGridsEqualTheTable) {
    const std::string host = testserver::Host();
    CR_REQUIRE_TEST_SERVER(host);
    unsigned seed = 22022;
    if (const char* given = std::getenv("CR_DESK_SEED")) seed = static_cast<unsigned>(std::strtoul(given, nullptr, 10));
    SCOPED_TRACE("seed " + std::to_string(seed) + " (run again with CR_DESK_SEED=" + std::to_string(seed) + ")");
    std::mt19937 random(seed);
    const auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };

    testserver::ScratchDatabase scratch(host);
    {
        testing_support::TestFolder folder;
        std::vector<testing_support::Customer> customers;
        for (int i = 0; i < 30; ++i) customers.push_back(testing_support::MakeCustomer("客户", 1000 + i));
        testing_support::CreateDatabase(folder.File("db.db"), text::passwordDigest("abc"), customers);
        db::Database server;
        server.SetFileName(scratch.Uri());
        ASSERT_TRUE(tools::MoveToServer(folder.File("db.db"), server).unmovable.empty());
    }
    // What the table must hold: each record's balance as last stored.
    std::map<long long, std::string> expected;
    for (long long k = 1; k <= 30; ++k) expected[k] = std::to_string(999 + k);

    DeskProcess desks[2];
    ASSERT_TRUE(desks[0].Start(scratch.Uri()));
    ASSERT_TRUE(desks[1].Start(scratch.Uri()));

    int stored = 0, refused = 0, added = 0, deleted = 0, operations = 0;
    // Milliseconds from the commit to the other grid showing it: at most
    // (from the click) and at least (from the command done).
    std::vector<double> latencies, fewest;
    const auto awaitOther = [&](DeskProcess& other, long long key, const std::string& balance, const std::string& done) {
        const std::string seen = other.Ask("await " + std::to_string(key) + " " + balance);
        ASSERT_EQ(seen.rfind("seen ", 0), 0u) << "key " << key << ": " << seen;
        const long long at = DoneIn(seen);
        latencies.push_back(static_cast<double>(std::max(0LL, at - ClickIn(done))) / 1e6);
        fewest.push_back(static_cast<double>(std::max(0LL, at - DoneIn(done))) / 1e6);
    };
    // A record of the few both desks work on most, or any stored one.
    const auto someKey = [&]() -> long long {
        std::vector<long long> keys;
        for (const auto& [key, balance] : expected) keys.push_back(key);
        if (keys.empty()) return 0;
        const int hot = std::min<int>(6, static_cast<int>(keys.size()));
        return keys[static_cast<std::size_t>(pick(0, 9) < 7 ? pick(0, hot - 1) : pick(0, static_cast<int>(keys.size()) - 1))];
    };

    while (operations < 1000) {
        SCOPED_TRACE("operation " + std::to_string(operations));
        const int x = pick(0, 1);
        DeskProcess& desk = desks[x];
        DeskProcess& other = desks[1 - x];
        const int kind = pick(0, 99);
        const long long key = someKey();
        if (kind < 65 && key > 0) {
            // A save; often the other desk has the same record open with
            // typing of its own, and saves after this one.
            const bool race = pick(0, 9) < 4;
            const std::string mine = std::to_string(pick(0, 999999));
            const std::string theirs = std::to_string(pick(0, 999999));
            ASSERT_EQ(desk.Ask("load " + std::to_string(key)), "loaded " + std::to_string(key));
            if (race) {
                ASSERT_EQ(other.Ask("load " + std::to_string(key)), "loaded " + std::to_string(key));
            }
            ASSERT_EQ(desk.Ask("type " + mine), "typed");
            const std::string saved = desk.Ask("save");
            ++operations;
            ASSERT_EQ(saved.rfind("stored ", 0), 0u) << saved;
            ++stored;
            expected[key] = mine;
            ASSERT_NO_FATAL_FAILURE(awaitOther(other, key, mine, saved));
            if (race) {
                ASSERT_EQ(other.Ask("type " + theirs), "typed");
                const std::string late = other.Ask("save");
                ++operations;
                // Loaded before the first save was stored: refused, never written.
                ASSERT_EQ(late, "refused");
                ++refused;
            }
        } else if (kind < 85 || key == 0) {
            const std::string balance = std::to_string(pick(0, 999999));
            const std::string answer = desk.Ask("add " + balance);
            ++operations;
            ASSERT_EQ(answer.rfind("added ", 0), 0u) << answer;
            std::istringstream in(answer.substr(6));
            long long newKey = 0;
            in >> newKey;
            ASSERT_EQ(expected.count(newKey), 0u);
            expected[newKey] = balance;
            ++added;
            ASSERT_NO_FATAL_FAILURE(awaitOther(other, newKey, balance, answer));
        } else {
            const std::string answer = desk.Ask("delete " + std::to_string(key));
            ++operations;
            ASSERT_EQ(answer.rfind("deleted ", 0), 0u) << answer;
            expected.erase(key);
            ++deleted;
            ASSERT_NO_FATAL_FAILURE(awaitOther(other, key, "-", answer));
        }
    }

    // Nothing lost: the table holds exactly the stored values.
    const std::vector<std::string> table = testserver::TableRows(scratch.Uri());
    std::map<long long, std::string> held;
    for (const std::string& row : table) {
        std::vector<std::string> cells;
        std::stringstream in(row);
        for (std::string cell; std::getline(in, cell, '|');) cells.push_back(cell);
        held[std::stoll(cells[0])] = cells[4];
    }
    EXPECT_EQ(held, expected);
    for (DeskProcess& desk : desks) {
        int resets = -1;
        EXPECT_EQ(desk.Dump(resets), table);
        // Every change, the desk's own and the other's, was patched in.
        EXPECT_EQ(resets, 0);
    }
    std::sort(latencies.begin(), latencies.end());
    std::sort(fewest.begin(), fewest.end());
    const double median = latencies[latencies.size() / 2];
    const double most = latencies.back();
    std::printf("two desks: %d operations: %d saves stored, %d refused as stale, %d adds, %d deletes; "
                "commit to the other desk's grid over %zu changes: median %.1f ms, max %.1f ms "
                "(from the click; from the command done: median %.1f ms, max %.1f ms)\n",
                operations, stored, refused, added, deleted, latencies.size(), median, most,
                fewest[fewest.size() / 2], fewest.back());
    ::testing::Test::RecordProperty("latency_median_ms", std::to_string(median));
    ::testing::Test::RecordProperty("latency_max_ms", std::to_string(most));
    EXPECT_GT(refused, 50);
    EXPECT_LE(most, 1000.0);
}

}  // namespace
