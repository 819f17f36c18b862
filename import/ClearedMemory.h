#pragma once
// Cleared memory for the duplicate search's tables. A stretch of 8 MB or
// more (or one of many asked for so) comes straight from the system and
// asks for huge pages, so that the keys of a million records take a few
// dozen page faults rather than tens of thousands: each fault clears a
// page, and on a virtual machine it also costs a trip to the host, about as
// long as hashing a hundred keys. Smaller stretches come from the heap,
// their pages faulted in together when the stretch is made, since the
// tables soon write to every one of them.
#include <cstddef>
#include <type_traits>
#include <utility>

namespace importing {

class ClearedBytes {
public:
    static constexpr std::size_t kHugeFrom = std::size_t{8} << 20;
    static constexpr std::size_t kHugePage = std::size_t{2} << 20;

    ClearedBytes() = default;
    // `bytes` bytes, every one zero. Throws std::bad_alloc.
    explicit ClearedBytes(std::size_t bytes) : ClearedBytes(bytes, bytes >= kHugeFrom) {}
    // The same in huge pages, whatever the size: for a stretch that is one
    // of many.
    enum class InHugePages { Yes };
    ClearedBytes(std::size_t bytes, InHugePages) : ClearedBytes(bytes, true) {}
    ~ClearedBytes() { release(); }
    ClearedBytes(ClearedBytes&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), mapped_(std::exchange(other.mapped_, 0)) {}
    ClearedBytes& operator=(ClearedBytes&& other) noexcept {
        if (this != &other) {
            release();
            data_ = std::exchange(other.data_, nullptr);
            mapped_ = std::exchange(other.mapped_, 0);
        }
        return *this;
    }
    ClearedBytes(const ClearedBytes&) = delete;
    ClearedBytes& operator=(const ClearedBytes&) = delete;

    char* data() const { return data_; }

private:
    ClearedBytes(std::size_t bytes, bool huge);
    void release() noexcept;

    char* data_ = nullptr;
    std::size_t mapped_ = 0;  // the mapping's size; 0 when from the heap
};

// An array of `size()` elements of a type whose zero bytes are a value.
template <class T>
class ClearedArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    ClearedArray() = default;
    explicit ClearedArray(std::size_t size) : bytes_(size * sizeof(T)), size_(size) {}

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](std::size_t i) { return data()[i]; }
    const T& operator[](std::size_t i) const { return data()[i]; }
    void swap(ClearedArray& other) noexcept {
        std::swap(bytes_, other.bytes_);
        std::swap(size_, other.size_);
    }

private:
    T* data() const { return reinterpret_cast<T*>(bytes_.data()); }

    ClearedBytes bytes_;
    std::size_t size_ = 0;
};

}  // namespace importing
