// A deflated workbook member inflated by the program itself against libzip
// (zlib) on any packed bytes, read in pieces of any size: what the program
// reads are the bytes libzip unpacks, and what libzip reads the program reads
// too, unless the stream ends before zlib finds its end.
// The member's CRC-32 is, by the second byte, the one of the bytes libzip
// unpacks (so that malformed streams get past the check as far as they can)
// or taken from the input.
#include <zip.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "import/MemberInput.h"

using fuzzing::Check;

namespace {

std::uint32_t Crc32(std::string_view bytes) {
    std::uint32_t crc = 0xffffffffu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int i = 0; i < 8; ++i) crc = crc & 1 ? (crc >> 1) ^ 0xedb88320u : crc >> 1;
    }
    return ~crc;
}

void Put(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
}

// A package of one deflated member whose packed bytes are `packed`.
std::string Package(std::string_view packed, std::uint32_t crc, std::uint32_t size) {
    const std::string name = "xl/worksheets/sheet1.xml";
    const auto header = [&](bool central) {
        std::string h;
        Put(h, central ? 0x02014b50u : 0x04034b50u, 4);
        if (central) Put(h, 20, 2);  // made by
        Put(h, 20, 2);               // needed to extract
        Put(h, 0, 2);                // flags
        Put(h, ZIP_CM_DEFLATE, 2);
        Put(h, 0, 2);     // time
        Put(h, 0x21, 2);  // date: 1980-01-01
        Put(h, crc, 4);
        Put(h, static_cast<std::uint32_t>(packed.size()), 4);
        Put(h, size, 4);
        Put(h, static_cast<std::uint32_t>(name.size()), 2);
        Put(h, 0, 2);  // extra field
        if (central) {
            Put(h, 0, 2);  // comment
            Put(h, 0, 2);  // disk
            Put(h, 0, 2);  // internal attributes
            Put(h, 0, 4);  // external attributes
            Put(h, 0, 4);  // where the local header is
        }
        return h + name;
    };
    std::string zip = header(false);
    zip.append(packed);
    const std::size_t directory = zip.size();
    zip += header(true);
    const std::size_t directorySize = zip.size() - directory;
    Put(zip, 0x06054b50u, 4);
    Put(zip, 0, 2);  // this disk
    Put(zip, 0, 2);  // the directory's disk
    Put(zip, 1, 2);  // entries on this disk
    Put(zip, 1, 2);  // entries
    Put(zip, static_cast<std::uint32_t>(directorySize), 4);
    Put(zip, static_cast<std::uint32_t>(directory), 4);
    Put(zip, 0, 2);  // comment
    return zip;
}

class Opened {
public:
    explicit Opened(const std::string& bytes) {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
        zip_ = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
        if (source && !zip_) zip_source_free(source);
        zip_error_fini(&error);
    }
    ~Opened() {
        if (zip_) zip_discard(zip_);
    }
    zip_t* zip() const { return zip_; }

private:
    zip_t* zip_ = nullptr;
};

struct Outcome {
    std::string bytes;
    bool refused = false;
};

// Whether zlib finds the end of a deflate stream in `packed`: libzip also
// reads a stream whose packed bytes end first, where what came out so far
// has the CRC-32, and the program does not.
bool Whole(std::string_view packed) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) std::abort();
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    z.avail_in = static_cast<uInt>(packed.size());
    unsigned char out[4096];
    int result;
    do {
        z.next_out = out;
        z.avail_out = sizeof out;
        result = inflate(&z, Z_NO_FLUSH);
    } while (result == Z_OK && z.avail_out == 0);
    inflateEnd(&z);
    return result == Z_STREAM_END;
}

Outcome ByLibzip(zip_t* zip) {
    Outcome out;
    zip_file_t* file = zip_fopen_index(zip, 0, 0);
    if (!file) return {{}, true};
    char buffer[4096];
    zip_int64_t n;
    while ((n = zip_fread(file, buffer, sizeof buffer)) > 0) out.bytes.append(buffer, static_cast<std::size_t>(n));
    out.refused = n < 0;
    zip_fclose(file);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6) return 0;
    // The first byte chooses the size of the pieces, the second where the
    // CRC-32 comes from; the next four are that CRC-32 when it is the input's.
    const std::size_t piece = data[0] % 64 + 1;
    const bool ownCrc = data[1] & 1;
    const std::uint32_t givenCrc = data[2] | data[3] << 8 | data[4] << 16 | static_cast<std::uint32_t>(data[5]) << 24;
    const std::string_view packed(reinterpret_cast<const char*>(data) + 6, size - 6);

    std::uint32_t crc = givenCrc;
    std::uint32_t unpacked = 0;
    if (!ownCrc) {
        const std::string first = Package(packed, 0, 0);
        const Opened opened(first);
        Check(opened.zip() != nullptr, "the package opens");
        const Outcome bytes = ByLibzip(opened.zip());
        crc = Crc32(bytes.bytes);
        unpacked = static_cast<std::uint32_t>(bytes.bytes.size());
    }
    const std::string package = Package(packed, crc, unpacked);
    const Opened opened(package);
    Check(opened.zip() != nullptr, "the package opens");
    const Outcome expected = ByLibzip(opened.zip());

    Outcome got;
    std::unique_ptr<importing::SheetInput> input;
    try {
        input = importing::openMember(opened.zip(), 0);
        Check(dynamic_cast<importing::InflatingMemberInput*>(input.get()) != nullptr, "inflated by the program",
              packed);
        std::string buffer(piece, '\0');
        while (const std::size_t n = input->read(buffer.data(), piece)) got.bytes.append(buffer, 0, n);
    } catch (const importing::ImportError&) {
        got.refused = true;
    }
    // Never other bytes than libzip's. igzip takes some malformed code sets
    // that zlib refuses (codes a block then never uses): such a member is
    // read where libzip refuses it, but only as the bytes libzip unpacked
    // before it refused, and only when they have the directory's CRC-32.
    Check(got.refused || got.bytes == expected.bytes, "the bytes libzip unpacks", packed);
    // A whole, well-formed stream libzip reads is read.
    Check(!got.refused || expected.refused || !Whole(packed), "a whole stream libzip reads is read", packed);
    return 0;
}
