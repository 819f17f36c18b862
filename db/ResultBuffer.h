#pragma once
// Storage for a loaded result, internal to the data-access layer.
//
// A result of a million records holds a few hundred megabytes, written once
// from front to back. Taken from the heap, such storage is either reserved
// too large and then copied to its final size, or grown by doubling with a
// copy each time: either way the whole result is written, and its pages are
// faulted in, twice, and the peak is twice what is held. A ResultBuffer is a
// private anonymous mapping instead: address space is reserved without cost,
// pages are only taken when first written, growing moves the mapping (the
// kernel moves page tables, not bytes), and Fit gives the unused tail back in
// place. Nothing is ever copied.
//
// A page the system hands out for the first time is cleared before it is
// used; for a million records that clearing costs a fifth to a third of the
// read itself. A large buffer therefore has its next pages made ready by
// PagePopulator, on a thread of its own, a little ahead of the writing, so
// the reading thread finds them present.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace db::detail {

// Makes pages of anonymous mappings present and writable on a thread of its
// own (process-wide, started when first asked). Only ever faults pages in:
// bytes already written stay as they are.
class PagePopulator {
public:
    // Asks for the pages of [begin, begin + bytes) and returns at once.
    // Does nothing where the system cannot populate pages.
    static void Ask(const void* owner, void* begin, std::size_t bytes);
    // Forgets what `owner` asked for and returns once none of its pages is
    // being populated: called before its mapping moves, shrinks or goes.
    static void Withdraw(const void* owner) noexcept;
};

template <class T>
class ResultBuffer {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    ResultBuffer() = default;
    ~ResultBuffer() { Release(); }
    ResultBuffer(const ResultBuffer&) = delete;
    ResultBuffer& operator=(const ResultBuffer&) = delete;

    T* data() { return data_; }
    const T* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return mapped_ / sizeof(T); }
    // Bytes of address space held; pages never written cost no memory.
    std::size_t MappedBytes() const { return mapped_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    T& back() { return data_[size_ - 1]; }

    // Exchanges the storage of two buffers; nothing is copied.
    void Swap(ResultBuffer& other) noexcept {
        StopPopulating();
        other.StopPopulating();
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(mapped_, other.mapped_);
        std::swap(asked_, other.asked_);
        std::swap(limit_, other.limit_);
    }

    // Empties the buffer and keeps its pages for the next result.
    void clear() {
        size_ = 0;
        SetLimit();
    }

    // Room for at least `count` elements; the elements held stay where they
    // are in the buffer. Throws std::bad_alloc.
    void Reserve(std::size_t count) {
        if (count <= capacity()) return;
        if (count > kMaxBytes / sizeof(T)) throw std::bad_alloc();
        std::size_t bytes = RoundToPages(count * sizeof(T));
        // Whole huge pages: the system then places the mapping on their
        // boundaries, and every part of it can be held in huge pages.
        if (bytes >= kHugePageThreshold) bytes = RoundUp(bytes, kHugePage);
        Remap(bytes);
    }

    // Room for at least `count` elements about to be written: where they
    // take a huge page or more, the mapping is made at least as large as
    // one whose pages are populated ahead of the writing, so that they are
    // not faulted in one small page at a time. Throws std::bad_alloc.
    void ReserveToWrite(std::size_t count) {
        if (count <= kMaxBytes / sizeof(T) && count * sizeof(T) >= kHugePage && count < kHugePageThreshold / sizeof(T))
            count = kHugePageThreshold / sizeof(T);
        Reserve(count);
    }

    void push_back(T value) {
        if (size_ == limit_) MakeRoom(size_ + 1);
        data_[size_++] = value;
    }

    void append(const T* values, std::size_t count) {
        if (count > limit_ - size_) MakeRoom(size_ + count);
        T* out = data_ + size_;
        if constexpr (sizeof(T) == 1) {
            // Most cells are short: copied here, without a call.
            if (count <= 16) {
                CopyShort(out, values, count);
            } else {
                std::memcpy(out, values, count);
            }
        } else {
            std::memcpy(out, values, count * sizeof(T));
        }
        size_ += count;
    }

    // Gives back the pages past the last element, in place; an empty buffer
    // gives back everything.
    void Fit() {
        if (size_ == 0) {
            Release();
            return;
        }
        const std::size_t needed = RoundToPages(size_ * sizeof(T));
        if (needed < mapped_) {
            StopPopulating();
            // Shrinking a mapping never moves it.
            if (mremap(data_, mapped_, needed, 0) == MAP_FAILED) return;  // keeps the larger one
            mapped_ = needed;
            if (asked_ > mapped_) asked_ = mapped_;
        }
        SetLimit();
    }

    void Release() {
        StopPopulating();
        if (data_) munmap(data_, mapped_);
        data_ = nullptr;
        mapped_ = 0;
        size_ = 0;
        asked_ = 0;
        limit_ = 0;
    }

private:
    // Mappings of at least this size ask for transparent huge pages (a
    // million-record result then takes a few hundred page faults, not tens
    // of thousands) and have their pages populated ahead of the writing.
    static constexpr std::size_t kHugePageThreshold = std::size_t{8} << 20;
    static constexpr std::size_t kHugePage = std::size_t{2} << 20;
    // Pages are asked for a step at a time, one to two steps ahead of the
    // writing: a step is written in a few milliseconds and populated in
    // less, and at most two steps past the end are populated in vain (Fit
    // gives them back).
    static constexpr std::size_t kStep = kHugePage;
    static constexpr std::size_t kMaxBytes = std::size_t{1} << 46;

    static std::size_t PageSize() {
        static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        return page;
    }
    static std::size_t RoundUp(std::size_t bytes, std::size_t unit) { return (bytes + unit - 1) / unit * unit; }
    static std::size_t RoundToPages(std::size_t bytes) { return RoundUp(bytes, PageSize()); }

    static void CopyShort(char* out, const char* in, std::size_t count) {
        // Two overlapping moves cover every length of a class.
        if (count >= 8) {
            std::uint64_t head, tail;
            std::memcpy(&head, in, 8);
            std::memcpy(&tail, in + count - 8, 8);
            std::memcpy(out, &head, 8);
            std::memcpy(out + count - 8, &tail, 8);
        } else if (count >= 4) {
            std::uint32_t head, tail;
            std::memcpy(&head, in, 4);
            std::memcpy(&tail, in + count - 4, 4);
            std::memcpy(out, &head, 4);
            std::memcpy(out + count - 4, &tail, 4);
        } else if (count != 0) {
            const char first = in[0], middle = in[count / 2], last = in[count - 1];
            out[0] = first;
            out[count / 2] = middle;
            out[count - 1] = last;
        }
    }

    // The slow path of the appends: grows the mapping when `count` elements
    // do not fit, and asks for the pages ahead of them.
    void MakeRoom(std::size_t count) {
        if (count > capacity()) {
            std::size_t want = capacity() * 2;
            if (want < count) want = count;
            Reserve(want);
        }
        if (Populated() && asked_ < mapped_) {
            // From the step being written to the end of the next one.
            std::size_t want = RoundUp(count * sizeof(T), kStep) + kStep;
            if (want > mapped_) want = mapped_;
            if (want > asked_) {
                PagePopulator::Ask(this, reinterpret_cast<char*>(data_) + asked_, want - asked_);
                asked_ = want;
            }
        }
        SetLimit();
    }

    bool Populated() const { return mapped_ >= kHugePageThreshold; }

    // The appends take the slow path at `limit_` elements: at the end of the
    // mapping, or where the writing enters the last step asked for.
    // Never below size_, so that the appends' checks cannot wrap.
    void SetLimit() {
        std::size_t limit = capacity();
        if (Populated() && asked_ < mapped_) {
            std::size_t due = asked_ > kStep ? (asked_ - kStep) / sizeof(T) : 0;
            if (due < size_) due = size_;
            if (due < limit) limit = due;
        }
        limit_ = limit;
    }

    void StopPopulating() {
        if (asked_ != 0) PagePopulator::Withdraw(this);
    }

    void Remap(std::size_t bytes) {
        StopPopulating();
        void* p = data_ ? mremap(data_, mapped_, bytes, MREMAP_MAYMOVE)
                        : mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                               -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
        if (bytes >= kHugePageThreshold) madvise(p, bytes, MADV_HUGEPAGE);  // a hint only
#endif
        data_ = static_cast<T*>(p);
        mapped_ = bytes;
        SetLimit();
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0;
    std::size_t asked_ = 0;  // bytes from the start whose pages were asked for
    std::size_t limit_ = 0;  // see SetLimit
};

}  // namespace db::detail
