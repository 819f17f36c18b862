// The library behind cr-prepare-db, as tests and benchmarks of other folders
// use it: making a database without a terminal, and the generated customers.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "tests/tools/ToolsTestSupport.h"
#include "tools/SampleData.h"

namespace tools_test {
namespace {

// Thirty-two lowercase hex digits, the form CreateDatabase takes; the same digits with capital
// letters are refused in FailuresLeaveNothingBehind.
const std::string kDigest = "900150983cd24fb0d6963f7d28e17f72";

// Fills Customer by position. Its fields are all strings, so a swapped pair would still compile:
// the order here must follow the struct. The balance becomes decimal text, as Customer holds it.
Customer CustomerOf(const tools::SampleRecord& r) {
    return {r.name,   r.sex, r.card,  std::to_string(r.balance), r.joinDate, r.editDate, r.tel,
            r.mobile, r.qq,  r.email, r.address,                 r.postcode, r.remark};
}

TEST(SampleDataTest, WritesTheGeneratedCustomersInTheirColumns) {
    TempDir dir;
    tools::CreateDatabase((dir / "db.db").string(), kDigest, 300, 5);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"db.db"});

    Db db(dir / "db.db");
    EXPECT_EQ(db.Value("select passwords from passinfo where ID=0"), kDigest);
    const auto rows = db.Query("select * from info");
    ASSERT_EQ(rows.size(), 300u);
    // The same seed, 5, replays the customers that were written, so Next must run exactly once per
    // row and in row order. The number comes from the position: row 0 holds "1".
    tools::SampleGenerator generator(5);
    tools::SampleRecord r;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        generator.Next(r);
        const Row expected = {std::to_string(i + 1), r.name, r.sex, r.card, std::to_string(r.balance),
                              r.joinDate, r.editDate, r.tel, r.mobile, r.qq, r.email, r.address,
                              r.postcode, r.remark};
        ASSERT_EQ(rows[i], expected) << "row " << i + 1;
    }
}

TEST(SampleDataTest, GeneratedCustomersArePlausibleAndVaried) {
    tools::SampleGenerator generator(tools::kDefaultSeed);
    tools::SampleRecord r;
    int above = 0, below = 0, negative = 0, atMark = 0, x = 0, men = 0, twoLines = 0, noRemark = 0,
        noTel = 0, noEmail = 0;
    constexpr int kCount = 20000;
    for (int i = 0; i < kCount; ++i) {
        generator.Next(r);
        ExpectPlausible(CustomerOf(r), "customer " + std::to_string(i));
        // An ASSERT inside ExpectPlausible only returns from that helper. Stopping here keeps one
        // bad customer from being followed by thousands of reports, and back() below from running
        // on an empty card.
        if (HasFailure()) return;
        // Each comparison adds 0 or 1. The four balance counts do not overlap: 100000 counts only
        // in atMark, -1 only in negative.
        above += r.balance > 100000;
        below += r.balance >= 0 && r.balance < 100000;
        negative += r.balance < 0;
        atMark += r.balance == 100000;
        x += r.card.back() == 'x';
        men += r.sex == kMale;
        twoLines += r.remark.find("\r\n") != std::string::npos;
        noRemark += r.remark.empty();
        noTel += r.tel.empty();
        noEmail += r.email.empty();
    }
    // Every kind of value the program treats differently turns up often.
    for (int count : {above, below, negative, atMark, x, men, kCount - men, twoLines, noRemark, noTel, noEmail})
        EXPECT_GT(count, kCount / 100);
}

TEST(SampleDataTest, ReusedRecordBuffersHoldOnlyTheNextCustomer) {
    // A fresh record and a reused one must come out the same.
    tools::SampleGenerator reusing(9), fresh(9);
    tools::SampleRecord reused;
    for (int i = 0; i < 500; ++i) {
        // The reused record is not cleared here, so Next itself must overwrite every field: an
        // empty remark after a two-line one would otherwise keep the old text.
        reusing.Next(reused);
        tools::SampleRecord once;
        fresh.Next(once);
        ASSERT_EQ(CustomerOf(reused), CustomerOf(once))
            << "customer " << i;
    }
}

TEST(SampleDataTest, FailuresLeaveNothingBehind) {
    TempDir dir;
    const std::string path = (dir / "db.db").string();
    std::atomic<bool> stop{true};

    // The flag is already set when the call starts, so it must end in Interrupted instead of
    // finishing 100000 records.
    EXPECT_THROW(tools::CreateDatabase(path, kDigest, 100000, 1, &stop), tools::Interrupted);
    // Only a digest is ever stored, never a password in the clear.
    EXPECT_THROW(tools::CreateDatabase(path, "abc", 0), std::invalid_argument);
    EXPECT_THROW(tools::CreateDatabase(path, "900150983CD24FB0D6963F7D28E17F72", 0), std::invalid_argument);
    EXPECT_THROW(tools::CreateDatabase(path, kDigest, -1), std::invalid_argument);
    EXPECT_THROW(tools::CreateDatabase((dir / "missing" / "db.db").string(), kDigest, 0), std::runtime_error);
    // One look covers the five failed calls above, which all aim inside this folder; it has to
    // come before WriteFile puts a file there.
    EXPECT_TRUE(dir.Entries().empty());

    WriteFile(path, "keep me");
    EXPECT_THROW(tools::CreateDatabase(path, kDigest, 10), tools::PathExists);
    EXPECT_EQ(ReadFile(path), "keep me");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"db.db"});
}

}  // namespace
}  // namespace tools_test
