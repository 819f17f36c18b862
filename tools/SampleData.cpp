#include "tools/SampleData.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "db/Schema.h"
#include "text/Gbk.h"

namespace tools {

namespace {

// ---------------------------------------------------------------------------
// What the generated customers are made of. The literals are written here as
// UTF-8 and turned into code page 936 bytes once, on first use.

struct Region {
    const char* idPrefix;  // first six digits of an identity number
    const char* place;     // beginning of an address
    const char* postcode;
    const char* areaCode;  // telephone
};

constexpr Region kRegions[] = {
    {"110108", "北京市海淀区", "100080", "010"},
    {"110105", "北京市朝阳区", "100020", "010"},
    {"310104", "上海市徐汇区", "200030", "021"},
    {"310115", "上海市浦东新区", "200120", "021"},
    {"120101", "天津市和平区", "300041", "022"},
    {"500103", "重庆市渝中区", "400010", "023"},
    {"440106", "广东省广州市天河区", "510630", "020"},
    {"440305", "广东省深圳市南山区", "518052", "0755"},
    {"330106", "浙江省杭州市西湖区", "310013", "0571"},
    {"320102", "江苏省南京市玄武区", "210018", "025"},
    {"420111", "湖北省武汉市洪山区", "430074", "027"},
    {"510107", "四川省成都市武侯区", "610041", "028"},
    {"610113", "陕西省西安市雁塔区", "710061", "029"},
    {"370202", "山东省青岛市市南区", "266001", "0532"},
    {"210102", "辽宁省沈阳市和平区", "110001", "024"},
    {"350203", "福建省厦门市思明区", "361001", "0592"},
};

constexpr const char* kSurnames[] = {
    "张", "王", "李", "赵", "刘", "陈", "杨", "黄", "周", "吴", "徐", "孙", "胡", "朱",
    "高", "林", "何", "郭", "马", "罗", "梁", "宋", "郑", "谢", "韩", "唐", "冯", "于",
    "董", "萧", "程", "曹", "袁", "邓", "许", "傅", "沈", "曾", "彭", "吕", "欧阳", "司马",
};

constexpr const char* kMaleGiven[] = {
    "伟", "强", "磊", "军", "勇", "杰", "涛", "斌", "超", "明", "刚", "平", "辉", "鹏",
    "华", "飞", "鑫", "波", "宇", "浩", "俊", "峰", "国", "志", "海", "东", "林", "文",
};

constexpr const char* kFemaleGiven[] = {
    "芳", "娜", "敏", "静", "丽", "艳", "娟", "霞", "秀", "英", "玲", "桂", "燕", "婷",
    "雪", "琳", "晶", "倩", "慧", "颖", "佳", "梅", "莉", "红", "洁", "兰", "萍", "欣",
};

constexpr const char* kRoads[] = {
    "中山路", "人民路", "解放路", "建设路", "和平路", "长江路", "学府路", "科技园路",
    "东风路", "文化路", "新华街", "青年大街", "南京路", "光明巷",
};

constexpr const char* kRemarks[] = {
    "老客户",           "VIP会员",         "新客户，首次办卡",     "请于月底前结清欠款",
    "介绍人：王经理",   "已办理续费",      "电话常打不通，请发短信", "生日当月赠送积分",
    "要求开具发票",     "地址已变更",      "只在周末联系",         "欠款已催收两次",
};

constexpr const char* kPinyin[] = {
    "zhang", "wang", "li",  "zhao", "liu",  "chen", "yang", "huang", "xiao", "ming",
    "hua",   "jun",  "ling", "fei", "yu",   "lan",  "hai",  "dong",  "xin",  "qing",
};

constexpr const char* kMailDomains[] = {
    "163.com", "126.com", "sina.com", "sohu.com", "yahoo.com.cn", "hotmail.com", "qq.com",
};

struct GbkRegion {
    std::string idPrefix, place, postcode, areaCode;
};

struct Vocabulary {
    std::vector<GbkRegion> regions;
    std::vector<std::string> surnames, maleGiven, femaleGiven, roads, remarks;
    std::string male, female, number, unit, room, lineBreak;
};

template <std::size_t N>
std::vector<std::string> ToGbkList(const char* const (&items)[N]) {
    std::vector<std::string> out;
    out.reserve(N);
    for (const char* item : items) out.push_back(text::gbk(QString::fromUtf8(item)));
    return out;
}

const Vocabulary& Words() {
    static const Vocabulary words = [] {
        Vocabulary v;
        for (const Region& r : kRegions)
            v.regions.push_back({r.idPrefix, text::gbk(QString::fromUtf8(r.place)), r.postcode,
                                 r.areaCode});
        v.surnames = ToGbkList(kSurnames);
        v.maleGiven = ToGbkList(kMaleGiven);
        v.femaleGiven = ToGbkList(kFemaleGiven);
        v.roads = ToGbkList(kRoads);
        v.remarks = ToGbkList(kRemarks);
        v.male = text::gbk(QStringLiteral("男"));
        v.female = text::gbk(QStringLiteral("女"));
        v.number = text::gbk(QStringLiteral("号"));
        v.unit = text::gbk(QStringLiteral("单元"));
        v.room = text::gbk(QStringLiteral("室"));
        v.lineBreak = "\r\n";  // remarks come from a multi-line edit box
        return v;
    }();
    return words;
}

template <typename T, std::size_t N>
constexpr std::uint32_t CountOf(const T (&)[N]) {
    return static_cast<std::uint32_t>(N);
}

// ---------------------------------------------------------------------------
// Dates as day numbers (days since 1970-01-01), proleptic Gregorian.

constexpr std::int64_t DaysFromCivil(int y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    int year;
    unsigned month, day;
};

constexpr Civil CivilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<int>(yoe + era * 400 + (m <= 2)), m, d};
}

constexpr std::int64_t kFirstRecordDay = DaysFromCivil(2005, 1, 1);
constexpr std::int64_t kLastRecordDay = DaysFromCivil(2009, 12, 31);
constexpr std::int64_t kFirstBirthDay = DaysFromCivil(1940, 1, 1);
constexpr std::int64_t kLastBirthDay = DaysFromCivil(1991, 12, 31);

// `value` in decimal, at least `width` digits with leading zeros.
void AppendDigits(std::string& out, std::uint64_t value, int width) {
    char buffer[24];
    char* end = buffer + sizeof buffer;
    char* p = end;
    do {
        *--p = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (end - p < width) *--p = '0';
    out.append(p, static_cast<std::size_t>(end - p));
}

void AppendDate(std::string& out, std::int64_t day, bool withDashes) {
    const Civil c = CivilFromDays(day);
    AppendDigits(out, static_cast<std::uint64_t>(c.year), 4);
    if (withDashes) out += '-';
    AppendDigits(out, c.month, 2);
    if (withDashes) out += '-';
    AppendDigits(out, c.day, 2);
}

// The check character of an 18-character identity number (ISO 7064 MOD 11-2),
// written as a small "x" for ten, as the editor's key filter admits it.
char IdentityCheck(std::string_view first17) {
    static constexpr int kWeights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    static constexpr char kCheck[11] = {'1', '0', 'x', '9', '8', '7', '6', '5', '4', '3', '2'};
    int sum = 0;
    for (int i = 0; i < 17; ++i) sum += (first17[static_cast<std::size_t>(i)] - '0') * kWeights[i];
    return kCheck[sum % 11];
}

constexpr std::uint64_t SplitMix64(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

constexpr std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

}  // namespace

// ---------------------------------------------------------------------------
// SampleGenerator: xoshiro256** seeded through SplitMix64. The bounded draws
// are our own so that the stream does not depend on the standard library's
// distributions, which differ between implementations.

SampleGenerator::SampleGenerator(unsigned seed) {
    std::uint64_t x = seed;
    for (auto& s : state_) s = SplitMix64(x);
}

std::uint64_t SampleGenerator::NextBits() {
    const std::uint64_t result = Rotl(state_[1] * 5, 7) * 9;
    const std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = Rotl(state_[3], 45);
    return result;
}

std::uint32_t SampleGenerator::Below(std::uint32_t bound) {
    // The high half of a 32x32 product: the bias for our small bounds is far
    // below anything a sample database could show.
    return static_cast<std::uint32_t>(((NextBits() >> 32) * bound) >> 32);
}

bool SampleGenerator::Chance(std::uint32_t percent) { return Below(100) < percent; }

void SampleGenerator::Next(SampleRecord& r) {
    const Vocabulary& w = Words();
    const GbkRegion& region = w.regions[Below(static_cast<std::uint32_t>(w.regions.size()))];
    const bool male = Chance(50);

    // Name: a surname and one or two characters of a given name.
    const auto& given = male ? w.maleGiven : w.femaleGiven;
    const auto givenCount = static_cast<std::uint32_t>(given.size());
    r.name = w.surnames[Below(static_cast<std::uint32_t>(w.surnames.size()))];
    r.name += given[Below(givenCount)];
    if (Chance(65)) r.name += given[Below(givenCount)];

    r.sex = male ? w.male : w.female;

    // Identity number: region, birth date, a sequence number whose last digit
    // is odd for men and even for women, and the check character.
    r.card = region.idPrefix;
    AppendDate(r.card, kFirstBirthDay + Below(kLastBirthDay - kFirstBirthDay + 1), false);
    AppendDigits(r.card, Below(100), 2);
    r.card += static_cast<char>('0' + 2 * Below(5) + (male ? 1 : 0));
    r.card += IdentityCheck(r.card);

    // Balance: mostly below the 100000 that the grid marks red, some above,
    // some owing money, now and then exactly on the mark.
    const std::uint32_t kind = Below(100);
    if (kind < 15)
        r.balance = -1 - static_cast<std::int64_t>(Below(50000));
    else if (kind < 70)
        r.balance = Below(100000);
    else if (kind < 72)
        r.balance = 100000;
    else
        r.balance = 100001 + static_cast<std::int64_t>(Below(2000000));

    // Joined within 2005-2009, edited on the same day or later.
    const std::int64_t joined = kFirstRecordDay + Below(kLastRecordDay - kFirstRecordDay + 1);
    const std::int64_t edited = joined + Below(static_cast<std::uint32_t>(kLastRecordDay - joined + 1));
    r.joinDate.clear();
    AppendDate(r.joinDate, joined, true);
    r.editDate.clear();
    AppendDate(r.editDate, edited, true);

    r.tel.clear();
    if (Chance(75)) {
        r.tel = region.areaCode;
        r.tel += static_cast<char>('2' + Below(7));
        AppendDigits(r.tel, Below(10000000), 7);
    }

    static constexpr const char* kMobilePrefixes[] = {"130", "133", "135", "138", "139",
                                                      "150", "158", "186", "189"};
    r.mobile = kMobilePrefixes[Below(CountOf(kMobilePrefixes))];
    AppendDigits(r.mobile, Below(100000000), 8);

    // QQ numbers of 5 to 10 digits, never with a leading zero.
    r.qq.clear();
    const std::uint32_t qqDigits = 5 + Below(6);
    std::uint64_t qq = 1 + Below(9);
    for (std::uint32_t i = 1; i < qqDigits; ++i) qq = qq * 10 + Below(10);
    AppendDigits(r.qq, qq, 0);

    r.email.clear();
    const std::uint32_t mail = Below(100);
    if (mail < 35) {
        r.email = r.qq;
        r.email += "@qq.com";
    } else if (mail < 90) {
        r.email = kPinyin[Below(CountOf(kPinyin))];
        r.email += kPinyin[Below(CountOf(kPinyin))];
        if (Chance(60)) AppendDigits(r.email, Below(2000), 0);
        r.email += '@';
        r.email += kMailDomains[Below(CountOf(kMailDomains))];
    }

    r.address = region.place;
    r.address += w.roads[Below(static_cast<std::uint32_t>(w.roads.size()))];
    AppendDigits(r.address, 1 + Below(999), 0);
    r.address += w.number;
    if (Chance(50)) {
        AppendDigits(r.address, 1 + Below(6), 0);
        r.address += w.unit;
        AppendDigits(r.address, 101 + Below(20) * 100 + Below(4), 0);
        r.address += w.room;
    }

    r.postcode = region.postcode;

    r.remark.clear();
    const std::uint32_t lines = Below(100);
    const auto remarkCount = static_cast<std::uint32_t>(w.remarks.size());
    if (lines >= 40) r.remark = w.remarks[Below(remarkCount)];
    if (lines >= 80) {
        r.remark += w.lineBreak;
        r.remark += w.remarks[Below(remarkCount)];
    }
}

// ---------------------------------------------------------------------------
// CreateDatabase

namespace {

std::string Errno(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

bool IsDigest(std::string_view digest) {
    if (digest.size() != 32) return false;
    for (char c : digest)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// The temporary file beside the target: made, filled, and removed again unless
// it has been moved into place.
class TempFile {
public:
    explicit TempFile(const std::filesystem::path& target) {
        const std::filesystem::path dir =
            target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
        std::string name = ".";
        name += target.filename().string();
        name += ".XXXXXX";
        std::string pattern = (dir / name).string();
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) throw std::runtime_error(Errno("cannot create a file in " + dir.string(), errno));
        // mkstemp makes the file private to its owner; give it the permissions
        // any new file of this user gets.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
        ::close(fd);
        path_ = std::move(pattern);
        dir_ = dir.string();
    }
    ~TempFile() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& Path() const { return path_; }

    // Flushes the finished file to disk and moves it to `target`, refusing to
    // replace anything that stands there by now.
    void MoveTo(const std::string& target) {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0) {
            const int error = errno;
            if (fd >= 0) ::close(fd);
            throw std::runtime_error(Errno("cannot write " + path_, error));
        }
        ::close(fd);

        if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
            int error = errno;
            if (error == EINVAL || error == ENOSYS) {
                // A file system without the no-replace move: a hard link gives
                // the same guarantee.
                if (::link(path_.c_str(), target.c_str()) == 0) {
                    ::unlink(path_.c_str());
                    error = 0;
                } else {
                    error = errno;
                }
            }
            if (error == EEXIST) throw PathExists(target + " already exists");
            if (error != 0) throw std::runtime_error(Errno("cannot move the new database to " + target, error));
        }
        path_.clear();

        // Make the new directory entry itself durable.
        const int dirFd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd >= 0) {
            ::fsync(dirFd);
            ::close(dirFd);
        }
    }

private:
    std::string path_;
    std::string dir_;
};

// One connection on one thread: no need for the engine's own locking.
class Connection {
public:
    explicit Connection(const std::string& path) {
        const int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
            sqlite3_close(db_);
            throw std::runtime_error("cannot open " + path + ": " + message);
        }
    }
    ~Connection() {
        if (db_) sqlite3_close_v2(db_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* Handle() const { return db_; }

    void Exec(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            std::string message = error ? error : sqlite3_errmsg(db_);
            sqlite3_free(error);
            throw std::runtime_error(message);
        }
    }

    [[noreturn]] void Fail() const { throw std::runtime_error(sqlite3_errmsg(db_)); }

    void Close() {
        if (sqlite3_close(db_) != SQLITE_OK) Fail();
        db_ = nullptr;
    }

private:
    sqlite3* db_ = nullptr;
};

class Statement {
public:
    Statement(Connection& connection, const std::string& sql) : connection_(connection) {
        if (sqlite3_prepare_v2(connection.Handle(), sql.c_str(), static_cast<int>(sql.size()), &stmt_,
                               nullptr) != SQLITE_OK)
            connection.Fail();
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // The bytes are not copied: they must stay put until Run.
    void Bind(int index, const std::string& value) {
        if (sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_STATIC) !=
            SQLITE_OK)
            connection_.Fail();
    }
    void Bind(int index, std::string_view value) {
        if (sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_STATIC) !=
            SQLITE_OK)
            connection_.Fail();
    }
    void Bind(int index, std::int64_t value) {
        if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) connection_.Fail();
    }
    void Run() {
        if (sqlite3_step(stmt_) != SQLITE_DONE) connection_.Fail();
        sqlite3_reset(stmt_);
    }

private:
    Connection& connection_;
    sqlite3_stmt* stmt_ = nullptr;
};

// One customer through the sample insert (columns 1 to 13 in table order).
void InsertSample(Statement& insert, const SampleRecord& r) {
    insert.Bind(1, r.name);
    insert.Bind(2, r.sex);
    insert.Bind(3, r.card);
    insert.Bind(4, r.balance);
    insert.Bind(5, r.joinDate);
    insert.Bind(6, r.editDate);
    insert.Bind(7, r.tel);
    insert.Bind(8, r.mobile);
    insert.Bind(9, r.qq);
    insert.Bind(10, r.email);
    insert.Bind(11, r.address);
    insert.Bind(12, r.postcode);
    insert.Bind(13, r.remark);
    insert.Run();
}

std::string CreateInfoStatement() {
    namespace s = db::schema;
    // 编号 is the row's own number ("integer primary key"), so the engine
    // numbers new records above every existing one and returns rows in that
    // order. The date columns are text: the program reads a "datetime" column
    // by fixed positions, which a short date does not fit.
    const std::array<const char*, 14> types = {"integer primary key", "text", "text", "text",
                                               "integer", "text", "text", "text", "text", "text",
                                               "text", "text", "text", "text"};
    std::string sql = "create table " + std::string(s::kInfo) + "(";
    for (std::size_t i = 0; i < s::kInfoColumns.size(); ++i) {
        if (i) sql += ", ";
        sql += s::QuoteIdentifier(s::kInfoColumns[i]);
        sql += ' ';
        sql += types[i];
    }
    return sql + ")";
}

std::string InsertSampleStatement() {
    namespace s = db::schema;
    std::string sql = "insert into " + std::string(s::kInfo) + "(";
    for (std::size_t i = 1; i < s::kInfoColumns.size(); ++i) {
        if (i > 1) sql += ", ";
        sql += s::QuoteIdentifier(s::kInfoColumns[i]);
    }
    sql += ") values(?";
    for (std::size_t i = 2; i < s::kInfoColumns.size(); ++i) sql += ", ?";
    return sql + ")";
}

}  // namespace

std::vector<SampleRecord> OddRecords() {
    // Each text written as UTF-8 here and stored as code page 936.
    const auto gbk = [](const char* utf8) { return text::gbk(QString::fromUtf8(utf8)); };
    const auto record = [&gbk](const char* name, const char* sex, const char* card, std::int64_t balance,
                               const char* tel, const char* mobile, const char* qq, const char* email,
                               const char* address, const char* postcode, const char* remark) {
        SampleRecord r;
        r.name = gbk(name);
        r.sex = gbk(sex);
        r.card = gbk(card);
        r.balance = balance;
        r.joinDate = "2009-12-07";
        r.editDate = "2010-01-31";
        r.tel = gbk(tel);
        r.mobile = gbk(mobile);
        r.qq = gbk(qq);
        r.email = gbk(email);
        r.address = gbk(address);
        r.postcode = gbk(postcode);
        r.remark = gbk(remark);
        return r;
    };
    std::vector<SampleRecord> odd = {
        record("张\"三\",李;四", "男", "11010119900307663x", -2147483648LL, "007", "013800138000", "0123",
               "a.b+c@example.com", "北京市,朝阳区;\t建国路 88 号", "000100",
               "第一行\r\n第二行\n第三行\r第四行"),
        record("  王五  ", "女", "", 2147483647LL, "", "", "00000000000000000000123", "", "  ", "", " "),
        record("=1+2", "?", "x", 0, "1", "2", "3.0", "1e5", "<b>&amp;</b>", "0", "@SUM(A1)"),
        record("_x0041_ and _x005F_", "男", "0", 100000, "12345678901234567890", "9", "-5", "'quoted'",
               "\"\"", "12", "_x000D_ stays text"),
        record("€ 喆 镕 犇 骉 〇 ㈠ ＡＢＣ", "女", "123456789012345678", -1, "2", "3", "QQ号", "邮箱@例子.中国",
               "全角，标点。“引号”", "4", "制表\t符"),
        record("12345", "男", "", 7, "", "", "", "", "", "", ""),
        record("长备注", "女", "", 42, "", "", "", "", "", "", ""),
    };
    std::string& remark = odd.back().remark;
    for (int i = 0; i < 500; ++i) remark += gbk("这是一段很长的备注，") + std::to_string(i) + "\r\n";
    return odd;
}

void CreateDatabase(const std::string& path, std::string_view passwordDigest, int samples, unsigned seed,
                    const std::atomic<bool>* stop, bool odd) {
    if (!IsDigest(passwordDigest))
        throw std::invalid_argument("the password digest must be 32 lowercase hexadecimal digits");
    if (samples < 0) throw std::invalid_argument("the number of samples must not be negative");
    if (path.empty()) throw std::runtime_error("no database file name given");

    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) throw PathExists(path + " already exists");

    TempFile temp{std::filesystem::path(path)};
    {
        Connection db(temp.Path());
        // Only the temporary file is written without journal and without
        // waiting for the disk: a run that fails or is stopped throws it away
        // as a whole, and the finished file is flushed before it is moved
        // into place.
        db.Exec("pragma journal_mode=off");
        db.Exec("pragma synchronous=off");
        // SQLite stores texts of a UTF-8 database exactly as given and never
        // checks them, which is how the code page 936 bytes pass unchanged; a
        // UTF-16 database would convert them.
        db.Exec("pragma encoding='UTF-8'");
        db.Exec("begin transaction");
        db.Exec(CreateInfoStatement());
        db.Exec("create table " + std::string(db::schema::kPassInfo) + "(ID integer, " +
                std::string(db::schema::kPasswords) + " text)");
        {
            Statement password(db, "insert into " + std::string(db::schema::kPassInfo) + "(ID, " +
                                       std::string(db::schema::kPasswords) + ") values(0, ?)");
            password.Bind(1, passwordDigest);
            password.Run();
        }
        if (samples > 0) {
            Statement insert(db, InsertSampleStatement());
            SampleGenerator generator(seed);
            SampleRecord r;
            for (int i = 0; i < samples; ++i) {
                if ((i & 0xFFF) == 0 && stop && stop->load(std::memory_order_relaxed))
                    throw Interrupted("stopped before the database was complete");
                generator.Next(r);
                InsertSample(insert, r);
            }
        }
        if (odd) {
            Statement insert(db, InsertSampleStatement());
            for (const SampleRecord& r : OddRecords()) {
                InsertSample(insert, r);
            }
        }
        if (stop && stop->load()) throw Interrupted("stopped before the database was complete");
        db.Exec("commit transaction");
        db.Close();
    }
    temp.MoveTo(path);
}

}  // namespace tools
