#pragma once

#include <cstddef>

namespace duzplatform {

// Asks the system to back the whole huge pages (2 MiB) inside
// [start, start + bytes) with huge pages once they are written: a large
// array the caller fills then costs one page fault a huge page instead of
// one a 4 KiB page. Nothing changes where the system has no huge pages;
// the memory stays the caller's, to be freed as it was got.
void AdviseHugePages(void* start, std::size_t bytes);

} // namespace duzplatform
