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
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace db::detail {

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
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(mapped_, other.mapped_);
    }

    // Empties the buffer and keeps its pages for the next result.
    void clear() { size_ = 0; }

    // Room for at least `count` elements; the elements held stay where they
    // are in the buffer. Throws std::bad_alloc.
    void Reserve(std::size_t count) {
        if (count <= capacity()) return;
        if (count > kMaxBytes / sizeof(T)) throw std::bad_alloc();
        Remap(RoundToPages(count * sizeof(T)));
    }

    void push_back(T value) {
        if (size_ == capacity()) Grow(size_ + 1);
        data_[size_++] = value;
    }

    void append(const T* values, std::size_t count) {
        if (count > capacity() - size_) Grow(size_ + count);
        std::memcpy(data_ + size_, values, count * sizeof(T));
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
            // Shrinking a mapping never moves it.
            if (mremap(data_, mapped_, needed, 0) == MAP_FAILED) return;  // keeps the larger one
            mapped_ = needed;
        }
    }

    void Release() {
        if (data_) munmap(data_, mapped_);
        data_ = nullptr;
        mapped_ = 0;
        size_ = 0;
    }

private:
    // Mappings of at least this size ask for transparent huge pages: a
    // million-record result then takes a few hundred page faults, not tens
    // of thousands.
    static constexpr std::size_t kHugePageThreshold = std::size_t{8} << 20;
    static constexpr std::size_t kMaxBytes = std::size_t{1} << 46;

    static std::size_t PageSize() {
        static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        return page;
    }
    static std::size_t RoundToPages(std::size_t bytes) {
        const std::size_t page = PageSize();
        return (bytes + page - 1) / page * page;
    }

    void Grow(std::size_t count) {
        std::size_t want = capacity() * 2;
        if (want < count) want = count;
        Reserve(want);
    }

    void Remap(std::size_t bytes) {
        void* p = data_ ? mremap(data_, mapped_, bytes, MREMAP_MAYMOVE)
                        : mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                               -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
        if (bytes >= kHugePageThreshold) madvise(p, bytes, MADV_HUGEPAGE);  // a hint only
#endif
        data_ = static_cast<T*>(p);
        mapped_ = bytes;
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0;
};

}  // namespace db::detail
