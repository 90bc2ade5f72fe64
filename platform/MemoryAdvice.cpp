#include "platform/MemoryAdvice.h"

#include <sys/mman.h>

#include <cstdint>

namespace duzplatform {

void AdviseHugePages(void* start, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kHuge = std::uintptr_t{1} << 21;
    const auto from = reinterpret_cast<std::uintptr_t>(start);
    if (start == nullptr || bytes > UINTPTR_MAX - from) return;
    const std::uintptr_t first = (from + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t last = (from + bytes) & ~(kHuge - 1);
    // Only whole huge pages: the advice must not reach memory beside the
    // caller's. A refusal leaves ordinary pages, which serve as well.
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)start;
    (void)bytes;
#endif
}

} // namespace duzplatform
