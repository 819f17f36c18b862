#include "import/ClearedMemory.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace importing {

ClearedBytes::ClearedBytes(std::size_t bytes, bool huge) {
    if (bytes == 0) return;
    if (!huge) {
        data_ = static_cast<char*>(std::calloc(bytes, 1));
        if (!data_) throw std::bad_alloc();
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
