#include "import/ClearedMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14
#endif

namespace importing {

namespace {

// Faults in the whole pages of [begin, begin + bytes) in one call, as a
// write would, without writing. The tables fill every page they are given
// soon after; on a virtual machine, one call and the first writes took half
// the time that a fault per page takes (4 MB: 6-8 ms against 12-15 ms). A
// system without it faults them as they are written.
void populate(char* begin, std::size_t bytes) {
    static const auto kPage = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto first = (reinterpret_cast<std::uintptr_t>(begin) + kPage - 1) & ~(kPage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(begin) + bytes) & ~(kPage - 1);
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
}

}  // namespace

ClearedBytes::ClearedBytes(std::size_t bytes, bool huge) {
    if (bytes == 0) return;
    if (!huge) {
        // Faulted in first and cleared after: clearing them first (calloc)
        // would fault them in one by one.
        data_ = static_cast<char*>(std::malloc(bytes));
        if (!data_) throw std::bad_alloc();
        populate(data_, bytes);
        std::memset(data_, 0, bytes);
        return;
    }
    // Whole huge pages: the system then places the mapping on their
    // boundaries, and all of it can be held in them.
    const std::size_t mapped = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    if (mapped < bytes) throw std::bad_alloc();
    void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    madvise(p, mapped, MADV_HUGEPAGE);  // a hint only
#endif
    data_ = static_cast<char*>(p);
    mapped_ = mapped;
}

void ClearedBytes::release() noexcept {
    if (!data_) return;
    if (mapped_ != 0) munmap(data_, mapped_);
    else std::free(data_);
    data_ = nullptr;
    mapped_ = 0;
}

}  // namespace importing
