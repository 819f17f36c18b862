// A workbook's members read as the reader reads them: deflated ones inflated
// by the program itself must give exactly the bytes libzip gives, and refuse
// what libzip refuses (a damaged deflate stream, a CRC-32 other than the
// directory says, packed bytes cut short), with the reader's own message, and
// a stream cut short even where libzip reads it; the others are left to
// libzip.
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "import/ImportTexts.h"
#include "import/MemberInput.h"
#include "tests/support/TestFolder.h"

namespace {

using importing::InflatingMemberInput;

// Rows of a sheet, varied enough that deflate does not shrink them to nothing.
std::string sheetXml(std::size_t size) {
    std::string xml;
    std::uint32_t x = 12345;
    while (xml.size() < size) {
        x = x * 1103515245u + 12345u;
        xml += "<row r=\"" + std::to_string(xml.size()) + "\"><c t=\"inlineStr\"><is><t>客户" +
               std::to_string(x >> 8) + "</t></is></c></row>";
    }
    xml.resize(size);
    return xml;
}

// A package of one member, "xl/worksheets/sheet1.xml", as its bytes; with
// `second`, a second member "xl/sharedStrings.xml" stored unpacked.
std::string packageOf(const std::string& member, zip_int32_t method, bool encrypted = false,
                      const std::string* second = nullptr) {
    testing_support::TestFolder folder;
    const std::string path = folder.File("member.xlsx");
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    const zip_int64_t index = zip_file_add(
        zip, "xl/worksheets/sheet1.xml", zip_source_buffer(zip, member.data(), member.size(), 0), 0);
    zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), method, 0);
    if (encrypted) zip_file_set_encryption(zip, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, "secret");
    if (second) {
        const zip_int64_t other = zip_file_add(
            zip, "xl/sharedStrings.xml", zip_source_buffer(zip, second->data(), second->size(), 0), 0);
        zip_set_file_compression(zip, static_cast<zip_uint64_t>(other), ZIP_CM_STORE, 0);
    }
    if (zip_close(zip) != 0) ADD_FAILURE() << zip_strerror(zip);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    std::string bytes;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, file)) bytes.append(buffer, n);
    std::fclose(file);
    return bytes;
}

std::uint32_t get16(const std::string& bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}
std::uint32_t get32(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return v;
}
void set32(std::string& bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
}

// Fields of the package's only member, by their offsets in the central
// directory's entry; the local header holds each one 2 bytes earlier.
enum Field : std::size_t { kCrc = 16, kPackedSize = 20, kSize = 24 };

std::size_t centralEntry(const std::string& bytes) { return bytes.rfind("PK\x01\x02"); }

void change(std::string& bytes, Field field, std::int64_t by) {
    const std::size_t central = centralEntry(bytes);
    const std::size_t local = get32(bytes, central + 42);
    set32(bytes, central + field, static_cast<std::uint32_t>(get32(bytes, central + field) + by));
    set32(bytes, local + field - 2, static_cast<std::uint32_t>(get32(bytes, local + field - 2) + by));
}

// A byte in the middle of the member's packed bytes, turned over.
void damagePacked(std::string& bytes) {
    const std::size_t central = centralEntry(bytes);
    const std::size_t local = get32(bytes, central + 42);
    const std::size_t start = local + 30 + get16(bytes, local + 26) + get16(bytes, local + 28);
    bytes[start + get32(bytes, central + kPackedSize) / 2] ^= 0x5a;
}

// The package opened from its bytes, as the reader opens a workbook.
class Package {
public:
    explicit Package(const std::string& bytes) : bytes_(bytes) {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* source = zip_source_buffer_create(bytes_.data(), bytes_.size(), 0, &error);
        zip_ = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
        if (source && !zip_) zip_source_free(source);
        zip_error_fini(&error);
    }
    ~Package() {
        if (zip_) zip_discard(zip_);
    }
    zip_t* zip() const { return zip_; }

private:
    std::string bytes_;
    zip_t* zip_ = nullptr;
};

struct Outcome {
    std::string bytes;
    bool refused = false;
};

// What libzip gives, read as it reads on its own.
Outcome libzipReads(zip_t* zip) {
    Outcome out;
    zip_file_t* file = zip_fopen_index(zip, 0, 0);
    if (!file) return {{}, true};
    char buffer[8192];
    zip_int64_t n;
    while ((n = zip_fread(file, buffer, sizeof buffer)) > 0) out.bytes.append(buffer, static_cast<std::size_t>(n));
    out.refused = n < 0;
    zip_fclose(file);
    return out;
}

// What the input gives, `room` bytes at a time.
Outcome inputReads(importing::SheetInput& input, std::size_t room) {
    Outcome out;
    std::string buffer(room, '\0');
    try {
        while (const std::size_t n = input.read(buffer.data(), room)) out.bytes.append(buffer, 0, n);
    } catch (const importing::ImportError& e) {
        EXPECT_EQ(e.message(), importing::texts::kDamagedWorkbook);
        out.refused = true;
    }
    return out;
}

TEST(MemberInput, GivesWhatLibzipGivesAndRefusesWhatItRefuses) {
    const std::size_t chunk = 64 * 1024;
    const std::string large = sheetXml(5 * chunk + 4321), small = sheetXml(3000);
    const struct {
        const char* what;
        const std::string& member;
        zip_int32_t method;
        std::size_t room;
        void (*damage)(std::string&);
        bool inflatedHere, refused;
        bool encrypted = false;
        bool libzipReads = false;  // though the program refuses
    } table[] = {
        {"deflated, larger than a chunk, read in odd pieces", large, ZIP_CM_DEFLATE, 1237, nullptr, true, false},
        {"deflated, read in pieces larger than a chunk", large, ZIP_CM_DEFLATE, 3 * chunk + 1, nullptr, true, false},
        {"deflated, read a byte at a time", small, ZIP_CM_DEFLATE, 1, nullptr, true, false},
        {"stored", large, ZIP_CM_STORE, 1237, nullptr, false, false},
        {"empty, deflated", std::string(), ZIP_CM_DEFLATE, 100, nullptr, true, false},
        {"empty, stored", std::string(), ZIP_CM_STORE, 100, nullptr, false, false},
        {"a packed byte damaged", large, ZIP_CM_DEFLATE, 4096, damagePacked, true, true},
        {"a CRC-32 other than the bytes'", large, ZIP_CM_DEFLATE, 4096, [](std::string& b) { change(b, kCrc, 1); },
         true, true},
        {"the packed bytes cut short", large, ZIP_CM_DEFLATE, 4096,
         [](std::string& b) { change(b, kPackedSize, -1000); }, true, true},
        // The stream's last byte holds no unpacked byte of this member: libzip
        // reads it all the same, the program wants the stream's end.
        {"the packed bytes short of the stream's last byte", large, ZIP_CM_DEFLATE, 4096,
         [](std::string& b) { change(b, kPackedSize, -1); }, true, true, false, true},
        {"packed bytes past the stream's end", large, ZIP_CM_DEFLATE, 4096,
         [](std::string& b) { change(b, kPackedSize, 4); }, true, false},
        // libzip holds the CRC-32 alone against the bytes, not the size.
        {"a size one byte short of the bytes'", large, ZIP_CM_DEFLATE, 4096, [](std::string& b) { change(b, kSize, -1); },
         true, false},
        {"a size one byte more than the bytes'", large, ZIP_CM_DEFLATE, 4096, [](std::string& b) { change(b, kSize, 1); },
         true, false},
        {"the empty member with a CRC-32", std::string(), ZIP_CM_DEFLATE, 100, [](std::string& b) { change(b, kCrc, 1); },
         true, true},
        {"encrypted, no password", small, ZIP_CM_DEFLATE, 4096, nullptr, false, true, true},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.what);
        std::string bytes = packageOf(c.member, c.method, c.encrypted);
        if (c.damage) c.damage(bytes);
        const Package package(bytes);
        ASSERT_TRUE(package.zip());
        const Outcome expected = libzipReads(package.zip());
        ASSERT_EQ(expected.refused, c.refused && !c.libzipReads) << "libzip itself";

        std::unique_ptr<importing::SheetInput> input;
        Outcome got;
        try {
            input = importing::openMember(package.zip(), 0);
        } catch (const importing::ImportError&) {
            got.refused = true;
        }
        if (input) {
            EXPECT_EQ(dynamic_cast<InflatingMemberInput*>(input.get()) != nullptr, c.inflatedHere);
            got = inputReads(*input, c.room);
        }
        EXPECT_EQ(got.refused, c.refused);
        if (got.refused) continue;
        EXPECT_TRUE(got.bytes == expected.bytes && got.bytes == c.member) << got.bytes.size() << " bytes";
        // At the end it stays at the end, and a rewind reads it all again.
        char more[8];
        EXPECT_EQ(input->read(more, sizeof more), 0u);
        input->rewind();
        EXPECT_TRUE(inputReads(*input, 4099).bytes == c.member);
    }
}

// Half-way through, back to the start: the same bytes from the first.
TEST(MemberInput, ARewindHalfWayReadsFromTheStart) {
    const std::string member = sheetXml(300 * 1024);
    const Package package(packageOf(member, ZIP_CM_DEFLATE));
    const auto input = importing::openMember(package.zip(), 0);
    std::string half(150 * 1024, '\0');
    std::size_t got = 0;
    while (got < half.size()) got += input->read(half.data() + got, half.size() - got);
    EXPECT_TRUE(half == member.substr(0, half.size()));
    input->rewind();
    EXPECT_TRUE(inputReads(*input, 777).bytes == member);
}

// Two members read at once on two threads, as a sheet and its shared
// strings are: libzip reads both through the package's one source, so each
// call into it holds the package's lock.
TEST(MemberInput, TwoMembersReadAtOnceOnTwoThreads) {
    const std::string sheet = sheetXml(2 * 1024 * 1024), strings = sheetXml(1024 * 1024 + 7);
    // From a file, as the reader reads one: each read seeks, then reads.
    testing_support::TestFolder folder;
    const std::string path = folder.File("two.xlsx");
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        const std::string bytes = packageOf(sheet, ZIP_CM_DEFLATE, false, &strings);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
    ASSERT_TRUE(zip);
    std::mutex lock;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const auto first = importing::openMember(zip, 0, &lock);
        const auto second = importing::openMember(zip, 1, &lock);
        Outcome other;
        std::thread reader([&] { other = inputReads(*second, 1000); });
        const Outcome got = inputReads(*first, 4096);
        reader.join();
        EXPECT_FALSE(got.refused || other.refused);
        EXPECT_TRUE(got.bytes == sheet);
        EXPECT_TRUE(other.bytes == strings);
    }
    zip_discard(zip);
}

}  // namespace
