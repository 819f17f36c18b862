#include "import/MemberInput.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>

#include "import/ImportTexts.h"

namespace importing {

namespace {

[[noreturn]] void damaged() { throw ImportError(texts::kDamagedWorkbook); }

// The package's lock held, where it has one.
std::unique_lock<std::mutex> locked(std::mutex* lock) {
    return lock ? std::unique_lock<std::mutex>(*lock) : std::unique_lock<std::mutex>();
}

}  // namespace

std::unique_ptr<SheetInput> openMember(zip_t* zip, zip_uint64_t index, std::mutex* lock) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    bool inflates;
    {
        const auto held = locked(lock);
        inflates = zip_stat_index(zip, index, 0, &stat) == 0 && InflatingMemberInput::inflates(stat);
    }
    if (inflates) return std::make_unique<InflatingMemberInput>(zip, index, stat, lock);
    return std::make_unique<LibzipMemberInput>(zip, index, lock);
}

// --- libzip's own reading ------------------------------------------------------

LibzipMemberInput::LibzipMemberInput(zip_t* zip, zip_uint64_t index, std::mutex* lock)
    : zip_(zip), index_(index), lock_(lock) {
    open();
}

LibzipMemberInput::~LibzipMemberInput() {
    const auto held = locked(lock_);
    if (file_) zip_fclose(file_);
}

void LibzipMemberInput::open() {
    const auto held = locked(lock_);
    file_ = zip_fopen_index(zip_, index_, 0);
    if (!file_) damaged();
}

std::size_t LibzipMemberInput::read(char* into, std::size_t room) {
    const auto held = locked(lock_);
    const zip_int64_t n = zip_fread(file_, into, room);
    if (n < 0) damaged();
    return static_cast<std::size_t>(n);
}

void LibzipMemberInput::rewind() {
    {
        const auto held = locked(lock_);
        zip_fclose(file_);
        file_ = nullptr;
    }
    open();
}

// --- inflated here -------------------------------------------------------------

// The inflater's state: tens of kilobytes (its tables and the window).
struct InflatingMemberInput::State {
    inflate_state inflate;
};

bool InflatingMemberInput::inflates(const zip_stat_t& stat) {
    const zip_uint64_t needed = ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
    return (stat.valid & needed) == needed && stat.comp_method == ZIP_CM_DEFLATE &&
           stat.encryption_method == ZIP_EM_NONE;
}

InflatingMemberInput::InflatingMemberInput(zip_t* zip, zip_uint64_t index, const zip_stat_t& stat, std::mutex* lock)
    : zip_(zip), index_(index), lock_(lock), crc_(stat.crc), state_(std::make_unique<State>()), in_(kPacked) {
    open();
}

InflatingMemberInput::~InflatingMemberInput() {
    const auto held = locked(lock_);
    if (packed_) zip_fclose(packed_);
}

void InflatingMemberInput::open() {
    // The packed bytes as they are in the package: libzip neither inflates
    // nor checks them.
    {
        const auto held = locked(lock_);
        packed_ = zip_fopen_index(zip_, index_, ZIP_FL_COMPRESSED);
    }
    if (!packed_) damaged();
    inflate_state& s = state_->inflate;
    isal_inflate_init(&s);
    s.crc_flag = ISAL_GZIP_NO_HDR;  // the CRC-32 of gzip, which is zip's, kept in s.crc
    s.avail_in = 0;
    packedEnd_ = end_ = false;
}

void InflatingMemberInput::rewind() {
    {
        const auto held = locked(lock_);
        zip_fclose(packed_);
        packed_ = nullptr;
    }
    open();
}

std::size_t InflatingMemberInput::read(char* into, std::size_t room) {
    if (end_ || room == 0) return 0;
    inflate_state& s = state_->inflate;
    const auto space = static_cast<std::uint32_t>(std::min<std::size_t>(room, 1u << 30));
    s.next_out = reinterpret_cast<std::uint8_t*>(into);
    s.avail_out = space;
    for (;;) {
        if (s.avail_in == 0 && !packedEnd_) {
            zip_int64_t n;
            {
                const auto held = locked(lock_);
                n = zip_fread(packed_, in_.data(), in_.size());
            }
            if (n < 0) damaged();
            packedEnd_ = n == 0;
            s.next_in = in_.data();
            s.avail_in = static_cast<std::uint32_t>(n);
        }
        const std::uint32_t unread = s.avail_in;
        const int result = isal_inflate(&s);
        if (result != ISAL_DECOMP_OK && result != ISAL_END_INPUT && result != ISAL_OUT_OVERFLOW) damaged();
        const std::size_t n = space - s.avail_out;
        if (s.block_state == ISAL_BLOCK_FINISH) {
            if (s.crc != crc_) damaged();
            end_ = true;
            return n;
        }
        if (n > 0) return n;
        // The packed bytes ended before the stream did. libzip takes that
        // for the end and leaves it to the CRC-32; not here, since igzip
        // judges some malformed streams later than zlib does, and a stream
        // cut short before it shows its fault could pass that way.
        if (s.avail_in == 0 && packedEnd_) damaged();
        if (s.avail_in != 0 && s.avail_in == unread) damaged();  // stuck on bytes it cannot take
    }
}

}  // namespace importing
