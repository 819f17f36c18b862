// The rows read and checked ahead of the inserts, on a thread of their own:
// the batches must say exactly what reading them one by one in the caller's
// thread says, in the same order, and giving them up early must stop the
// reading rather than wait for the end of the file.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "db/Schema.h"
#include "import/CheckedBatches.h"
#include "import/Mapping.h"
#include "import/RecordRun.h"

namespace {

namespace s = db::schema;
using importing::CheckedBatch;
using importing::CheckedBatches;

// Rows made up as they are asked for: 姓名, 手机, 备注.
class MadeUpRows : public importing::RowSource {
public:
    MadeUpRows(qint64 rows, std::function<QStringList(qint64)> make, bool slow = false)
        : rows_(rows), make_(std::move(make)), slow_(slow) {}
    const QStringList& header() const override { return header_; }
    bool next(QStringList& cells) override {
        if (row_ - 1 == rows_) return false;
        ++row_;
        ++read;
        cells = make_(row_);
        return true;
    }
    qint64 rowNumber() const override { return row_; }
    int permille() const override { return static_cast<int>((row_ - 1) * 1000 / rows_); }
    bool readsSlowly() const override { return slow_; }

    std::atomic<qint64> read{0};

private:
    const QStringList header_ = {QStringLiteral("姓名"), QStringLiteral("手机"), QStringLiteral("备注")};
    qint64 rows_;
    std::function<QStringList(qint64)> make_;
    bool slow_;
    qint64 row_ = 1;  // the header
};

// Every 7th row has letters in its mobile number, every 11th repeats the
// mobile of the row before it, every 13th is empty; row 1500 cannot be read.
QStringList mixed(qint64 row) {
    if (row == 1500) throw importing::ImportError(QStringLiteral("损坏的文件"));
    if (row % 13 == 0) return {QString(), QString(), QString()};
    const qint64 mobile = row % 11 == 0 ? row - 1 : row;
    return {QStringLiteral("客户%1").arg(row), QString::number(mobile) + (row % 7 == 0 ? QStringLiteral("x") : QString()),
            QStringLiteral("备注 %1").arg(row)};
}

// Everything the batches said, one after another.
struct Outcome {
    std::vector<std::string> records;  // name|mobile|remark of each record to insert
    std::vector<qint64> skipped, added, refused;
    std::vector<int> permilles;
    bool stopped = false;
    QString failure;
    bool operator==(const Outcome&) const = default;
};

// `slow`: a source that says it reads slowly, whose rows the caller looks up.
Outcome readAll(qint64 rows, importing::ImportOptions options, CheckedBatches::Threading threading,
                bool slow = false) {
    MadeUpRows source(rows, mixed, slow);
    importing::DuplicateIndex index;
    options.today = "2026-12-17";
    const importing::Mapping mapping = {s::kNameColumn, s::kMobileColumn, s::kRemarkColumn};
    CheckedBatches batches(source, mapping, options, index, threading);
    Outcome out;
    CheckedBatch batch;
    bool first = true;
    do {
        batches.next(batch);
        // A slow writer: the reading gets ahead and batches wait in line.
        if (std::exchange(first, false)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (std::size_t i = 0; i < batch.count(); ++i) {
            const auto& r = batch.record(i);
            out.records.push_back(std::string(*r.Stored(s::kNameColumn)) + "|" + std::string(*r.Stored(s::kMobileColumn)) +
                                  "|" + std::string(*r.Stored(s::kRemarkColumn)));
        }
        out.skipped.insert(out.skipped.end(), batch.skippedDuplicates.begin(), batch.skippedDuplicates.end());
        out.added.insert(out.added.end(), batch.addedDuplicates.begin(), batch.addedDuplicates.end());
        for (const auto& r : batch.refused) out.refused.push_back(r.row);
        out.permilles.push_back(batch.permille);
        out.stopped = batch.stopped;
        if (batch.failure) {
            try {
                std::rethrow_exception(batch.failure);
            } catch (const importing::ImportError& e) {
                out.failure = e.message();
            }
        }
    } while (!batch.last);
    return out;
}

TEST(CheckedBatches, OnTheirOwnThreadTheSameAsReadInTheCallersThread) {
    const struct {
        const char* what;
        qint64 rows;
        importing::DuplicatePolicy duplicates;
        importing::ProblemPolicy problems;
    } table[] = {
        {"duplicates skipped, refused rows skipped", 1400, importing::DuplicatePolicy::Skip, importing::ProblemPolicy::SkipRow},
        {"duplicates added", 1400, importing::DuplicatePolicy::Add, importing::ProblemPolicy::SkipRow},
        {"stopped at the first refused row", 1400, importing::DuplicatePolicy::Skip, importing::ProblemPolicy::Stop},
        {"a row that cannot be read", 2000, importing::DuplicatePolicy::Add, importing::ProblemPolicy::SkipRow},
        {"fewer rows than a batch", 20, importing::DuplicatePolicy::Skip, importing::ProblemPolicy::SkipRow},
        {"no rows", 0, importing::DuplicatePolicy::Skip, importing::ProblemPolicy::SkipRow},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.what);
        importing::ImportOptions options;
        options.duplicates = c.duplicates;
        options.problems = c.problems;
        const Outcome alone = readAll(c.rows, options, CheckedBatches::Threading::Caller);
        const Outcome ahead = readAll(c.rows, options, CheckedBatches::Threading::OwnThread);
        EXPECT_EQ(ahead, alone);
        const Outcome lookedUpByTheCaller = readAll(c.rows, options, CheckedBatches::Threading::OwnThread, true);
        EXPECT_EQ(lookedUpByTheCaller, alone);
        // What the rows say, counted here (the header is row 1): the first
        // refused row is 7, the first repeat 11, the last row 1401.
        if (c.problems == importing::ProblemPolicy::Stop) {
            EXPECT_TRUE(alone.stopped);
            EXPECT_EQ(alone.refused, std::vector<qint64>{7});
            EXPECT_EQ(alone.records.size(), 5u);  // rows 2 to 6
        } else if (c.rows == 1400) {
            ASSERT_FALSE(alone.refused.empty());
            EXPECT_EQ(alone.refused.front(), 7);
            const auto& repeats = c.duplicates == importing::DuplicatePolicy::Skip ? alone.skipped : alone.added;
            ASSERT_FALSE(repeats.empty());
            EXPECT_EQ(repeats.front(), 11);
            EXPECT_EQ(alone.permilles.back(), 1000);
            EXPECT_EQ(alone.records.back().substr(alone.records.back().size() - 4), "1401");
        }
        if (c.rows == 2000) {
            EXPECT_EQ(alone.failure, QStringLiteral("损坏的文件"));
            EXPECT_EQ(alone.records.back().substr(alone.records.back().size() - 4), "1499");
        }
    }
}

TEST(CheckedBatches, GivenUpEarlyTheReadingStops) {
    MadeUpRows source(10'000'000, [](qint64 row) { return QStringList{QStringLiteral("客户%1").arg(row)}; });
    importing::DuplicateIndex index;
    importing::ImportOptions options;
    options.today = "2026-12-17";
    {
        CheckedBatches batches(source, {s::kNameColumn}, options, index, CheckedBatches::Threading::OwnThread);
        CheckedBatch batch;
        batches.next(batch);
        EXPECT_GT(batch.count(), 0u);
        EXPECT_FALSE(batch.last);
    }
    const qint64 read = source.read;
    EXPECT_LT(read, 10'000) << "the reading went on after the batches were given up";
}

// The records a batch carries come back field by field as the checks made
// them: nulls apart from empty texts, the first and the last field, texts
// longer than a string keeps in itself, and after the run was emptied.
TEST(RecordRun, EveryFieldAsTheRecordHadIt) {
    const auto record = [](auto fill) {
        db::CustomerRecord r;
        for (int field = 0; field < db::CustomerRecord::kFieldCount; ++field) {
            if (auto bytes = fill(field)) r.Assign(field, *bytes);
        }
        return r;
    };
    const std::string longText(300, '\xB0');
    const std::vector<db::CustomerRecord> records = {
        record([](int) { return std::optional<std::string>(); }),
        record([](int) { return std::optional<std::string>(""); }),
        record([&](int field) {
            return field % 3 == 0 ? std::optional<std::string>() : std::optional<std::string>(std::to_string(field) + longText);
        }),
        record([](int field) { return field % 2 == 0 ? std::optional<std::string>("a") : std::optional<std::string>(""); }),
    };
    importing::RecordRun run;
    for (int round = 0; round < 2; ++round) {
        run.clear();
        for (const auto& r : records) run.add(r);
        ASSERT_EQ(run.size(), records.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
            for (int field = 0; field < db::CustomerRecord::kFieldCount; ++field) {
                SCOPED_TRACE("round " + std::to_string(round) + ", record " + std::to_string(i) + ", field " + std::to_string(field));
                const auto& held = records[i].Stored(field);
                const std::optional<std::string_view> carried = run[i].Stored(field);
                ASSERT_EQ(carried.has_value(), held.has_value());
                if (held) EXPECT_EQ(*carried, *held);
            }
        }
    }
}

}  // namespace
