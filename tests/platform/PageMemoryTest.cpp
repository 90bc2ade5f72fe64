#include "platform/PageMemory.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace duzplatform;

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

unsigned char PatternAt(std::size_t i) { return static_cast<unsigned char>(i * 131 + 7); }

// The mapping of /proc/self/maps that holds the address: its start and end,
// both 0 when none does.
std::pair<std::uintptr_t, std::uintptr_t> MappingOf(const void* address)
{
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::uintptr_t start = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        fields >> std::hex >> start >> dash >> end;
        if (start <= at && at < end)
            return {start, end};
    }
    return {0, 0};
}

}  // namespace

TEST(PageMemory, PreparedPagesKeepWhatTheyHold)
{
    // An unaligned range over pages written already and pages never
    // touched: the first keep their bytes, the others read as zeros.
    const std::size_t bytes = std::size_t{3} << 20;
    auto* block = static_cast<unsigned char*>(std::calloc(bytes, 1));
    ASSERT_NE(block, nullptr);
    for (std::size_t i = 0; i < bytes / 2; ++i)
        block[i] = PatternAt(i);
    PreparePagesForWriting(block + 123, bytes - 1000);
    // Ranges of a few pages, none, and no memory at all change nothing either.
    PreparePagesForWriting(block + 5, 100);
    PreparePagesForWriting(block, 0);
    PreparePagesForWriting(nullptr, bytes);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < bytes; ++i)
        wrong += block[i] != (i < bytes / 2 ? PatternAt(i) : 0);
    EXPECT_EQ(wrong, 0u);
    std::free(block);
}

TEST(PageMemory, LargeRequestsFillWholeHugePages)
{
    // At least what was asked, less than a huge page more, and such that
    // the allocator's header makes whole huge pages of it.
    for (const std::size_t bytes : {kHugePage - 32, kHugePage - 31, kHugePage, kHugePage + 1, 5 * kHugePage / 2,
                                    7 * kHugePage - 32, std::size_t{1} << 33}) {
        SCOPED_TRACE(bytes);
        const std::size_t request = LargePageRequest(bytes);
        EXPECT_GE(request, bytes);
        EXPECT_LT(request - bytes, kHugePage);
        EXPECT_EQ((request + 32) % kHugePage, 0u);
    }
    // Smaller blocks and sizes near the top are asked for as they are.
    for (const std::size_t bytes : {std::size_t{0}, std::size_t{1}, std::size_t{4096}, kHugePage - 33, SIZE_MAX - 5})
        EXPECT_EQ(LargePageRequest(bytes), bytes) << bytes;
}

TEST(PageMemory, AdvisedBlocksStayWholeAndGrow)
{
    // Advice given to part of a block's mapping would split it, and the
    // allocator could then no longer remap the block to grow it: the
    // mapping must still hold the whole block, and a grown block its bytes.
    const std::size_t bytes = LargePageRequest(3 * kHugePage);
    auto* block = static_cast<unsigned char*>(std::malloc(bytes));
    ASSERT_NE(block, nullptr);
    for (std::size_t i = 0; i < bytes; i += 4096)
        block[i] = PatternAt(i);
    const auto before = MappingOf(block);
    AdviseLargePages(block);
    AdviseLargePages(nullptr);
    const auto after = MappingOf(block);
    EXPECT_EQ(after, before);
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    EXPECT_LE(after.first, start);
    EXPECT_GE(after.second, start + malloc_usable_size(block));
    auto* grown = static_cast<unsigned char*>(std::realloc(block, 2 * bytes));
    ASSERT_NE(grown, nullptr);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < bytes; i += 4096)
        wrong += grown[i] != PatternAt(i);
    EXPECT_EQ(wrong, 0u);
    std::free(grown);
}

// Free chunks in the middle of the C library heap stay resident until they
// are asked for: 32 MiB of small blocks freed below one still in use.
TEST(PageMemory, FreeHeapPagesGoBackWhenAsked)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps its own heap";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the sanitizer's allocator keeps its own heap";
#endif
#endif
    constexpr std::size_t kBlocks = 4096;
    constexpr std::size_t kBlockBytes = 8192;   // below the size malloc maps on its own
    std::vector<char*> blocks(kBlocks);
    for (char*& block : blocks) {
        block = static_cast<char*>(std::malloc(kBlockBytes));
        ASSERT_NE(block, nullptr);
        std::memset(block, 1, kBlockBytes);
    }
    // The last block made comes from the heap's top, and kept in use it
    // keeps the top from shrinking over the others when they are freed.
    char* above = blocks.back();
    blocks.pop_back();
    const int64_t filled = ResidentBytes();
    EXPECT_GT(filled, int64_t{32} << 20);
    for (char* block : blocks) std::free(block);
    const int64_t freed = ResidentBytes();
    ReleaseFreeHeapPages();
    const int64_t released = ResidentBytes();
    EXPECT_LT(released, freed - (int64_t{24} << 20)) << "filled " << filled << ", freed " << freed;
    std::free(above);
}
