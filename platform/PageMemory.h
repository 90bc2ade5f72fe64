// Pages of memory for large arrays that are about to be filled. The first
// write to a fresh page traps into the system, and on the virtual machines
// this runs on that costs tens of microseconds a page: an array of many
// pages is better backed by huge pages (one trap for 2 MiB), and its pages
// made present in one call ahead of the writes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace duzplatform {

// Makes the whole pages within [data, data + bytes) present and writable,
// their contents unchanged. Ranges of a few pages are left to be faulted in
// as usual (a call costs about what their traps do), as is everything where
// the system cannot do it. The range must lie in memory the caller owns.
void PreparePagesForWriting(void* data, std::size_t bytes) noexcept;

// The size to ask the C library's malloc for, at least `bytes`, so that it
// maps the block as whole huge pages, which the system then places on a
// huge page's boundary; `bytes` itself for a block below one huge page.
std::size_t LargePageRequest(std::size_t bytes) noexcept;

// Asks that the mapping of a block from the C library's malloc (and only
// such a block) be backed by huge pages where it covers them whole. Nothing
// for a block below one huge page, nor under the sanitizers, whose
// allocators place blocks their own way.
void AdviseLargePages(void* block) noexcept;

// Asks that the whole huge pages inside [start, start + bytes) be backed by
// huge pages once written, for memory whose mapping is not the C library's
// block alone (an aligned region within one). The advice never reaches
// memory beside the caller's; nothing changes where the system has no huge
// pages.
void AdviseHugePages(void* start, std::size_t bytes) noexcept;

// A block of at least `bytes` from the C library, starting on a huge page's
// boundary and advised as huge pages (whole huge pages: `bytes` is rounded
// up to them), to be freed with std::free; null when it cannot be had.
void* AllocateHugePageBlock(std::size_t bytes) noexcept;

// The process's resident memory in bytes; 0 where the system does not say.
int64_t ResidentBytes() noexcept;

// Gives the C library heap's free pages back to the system (malloc_trim):
// once large arrays are freed in the middle of the heap, or after a large
// block mapped on its own raised the C library's threshold for mapping
// blocks, it would otherwise keep them resident for good. The cost is a
// step per free chunk of the heap; nothing under the sanitizers, whose
// allocators keep their own heaps.
void ReleaseFreeHeapPages() noexcept;

}  // namespace duzplatform
