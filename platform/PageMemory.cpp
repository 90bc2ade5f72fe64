#include "platform/PageMemory.h"
#include "platform/ThreadMemory.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define DUZ_PAGE_MEMORY_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DUZ_PAGE_MEMORY_SANITIZED 1
#endif
#endif

namespace duzplatform {

namespace {

constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
// Below this many pages, their traps cost about what a call does.
constexpr std::size_t kMinPreparedPages = 4;
// What the C library's malloc adds to a request it maps by itself: its
// header, rounded as it rounds sizes (a request of n huge pages less this
// is mapped as exactly n).
constexpr std::size_t kMallocMappingOverhead = 32;

std::size_t PageBytes() noexcept {
    static const std::size_t bytes = [] {
        const long page = sysconf(_SC_PAGESIZE);
        return page > 0 ? static_cast<std::size_t>(page) : std::size_t{4096};
    }();
    return bytes;
}

}  // namespace

void PreparePagesForWriting(void* data, std::size_t bytes) noexcept {
#ifdef MADV_POPULATE_WRITE
    const std::size_t page = PageBytes();
    if (data == nullptr || bytes < kMinPreparedPages * page) return;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(data);
    if (start > UINTPTR_MAX - bytes) return;
    const std::uintptr_t begin = (start + page - 1) & ~(page - 1);
    const std::uintptr_t end = (start + bytes) & ~(page - 1);
    if (end <= begin || end - begin < kMinPreparedPages * page) return;
    // Older systems refuse the advice (EINVAL): the pages then come at
    // first write, as they would have.
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)bytes;
#endif
}

std::size_t LargePageRequest(std::size_t bytes) noexcept {
    if (bytes < kHugePageBytes - kMallocMappingOverhead) return bytes;
    if (bytes > SIZE_MAX - kHugePageBytes - kMallocMappingOverhead) return bytes;
    const std::size_t pages = (bytes + kMallocMappingOverhead + kHugePageBytes - 1) / kHugePageBytes;
    return pages * kHugePageBytes - kMallocMappingOverhead;
}

void AdviseLargePages(void* block) noexcept {
#if defined(MADV_HUGEPAGE) && !defined(DUZ_PAGE_MEMORY_SANITIZED)
    if (block == nullptr) return;
    const std::size_t usable = malloc_usable_size(block);
    if (usable < kHugePageBytes - kMallocMappingOverhead) return;
    // The whole mapping, from the page of the block's header to its end:
    // advising part of it would split it, and the C library could then no
    // longer grow the block in place.
    const std::size_t page = PageBytes();
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t begin = (start - 1) & ~(page - 1);
    const std::uintptr_t end = (start + usable + page - 1) & ~(page - 1);
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)block;
#endif
}

void AdviseHugePages(void* start, std::size_t bytes) noexcept {
#ifdef MADV_HUGEPAGE
    const auto from = reinterpret_cast<std::uintptr_t>(start);
    if (start == nullptr || bytes > UINTPTR_MAX - from) return;
    const std::uintptr_t first = (from + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    const std::uintptr_t last = (from + bytes) & ~(kHugePageBytes - 1);
    // A refusal leaves ordinary pages, which serve as well.
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)start;
    (void)bytes;
#endif
}

void* AllocateHugePageBlock(std::size_t bytes) noexcept {
    if (bytes > SIZE_MAX - kHugePageBytes) return nullptr;
    const std::size_t whole = (bytes + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    void* block = CountedAlignedAlloc(kHugePageBytes, whole == 0 ? kHugePageBytes : whole);
    if (block != nullptr) AdviseHugePages(block, whole);
    return block;
}

int64_t ResidentBytes() noexcept {
    // The second number of statm: resident pages. A read of a few bytes,
    // cheap enough for every manager made and destroyed.
    const int file = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (file < 0) return 0;
    char text[128];
    const ssize_t got = read(file, text, sizeof(text) - 1);
    close(file);
    if (got <= 0) return 0;
    text[got] = '\0';
    const char* at = std::strchr(text, ' ');
    if (at == nullptr) return 0;
    char* end = nullptr;
    const unsigned long long pages = std::strtoull(at + 1, &end, 10);
    if (end == at + 1) return 0;
    return static_cast<int64_t>(pages * PageBytes());
}

void ReleaseFreeHeapPages() noexcept {
#ifndef DUZ_PAGE_MEMORY_SANITIZED
    malloc_trim(0);
#endif
}

}  // namespace duzplatform
