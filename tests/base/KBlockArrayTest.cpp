#include "sdk/base/KBlockArray.h"

#include <gtest/gtest.h>

#include <string>

namespace duzsdk {
namespace {

// Values added across the first block's growth and the whole blocks after
// it stay where they were put, also after a cut and once emptied.
TEST(KBlockArrayTest, KeepsValuesThroughGrowthCutsAndClear) {
    KBlockArray<std::string> array;
    const size_t count = 3 * KBlockArray<std::string>::kBlock + 5;
    for (size_t i = 0; i < count; ++i) {
        array.push_back(std::to_string(i));
        ASSERT_EQ(array[i / 2], std::to_string(i / 2)) << i;
    }
    ASSERT_EQ(array.size(), count);
    for (size_t i = 0; i < count; ++i) ASSERT_EQ(array[i], std::to_string(i)) << i;

    array.Truncate(3);
    array.emplace_back("again");
    EXPECT_EQ(array.size(), 4u);
    EXPECT_EQ(array[2], "2");
    EXPECT_EQ(array[3], "again");

    array.clear();
    EXPECT_TRUE(array.empty());
    for (int i = 0; i < 10; ++i) array.push_back("x" + std::to_string(i));
    EXPECT_EQ(array[9], "x9");
}

// An array moved from goes on where it was in the array moved to, also in
// the middle of a block, and is left empty and usable.
TEST(KBlockArrayTest, MovedArrayGoesOnWhereItWas) {
    for (const size_t count : {size_t{3}, KBlockArray<int>::kBlock + 7}) {
        SCOPED_TRACE(count);
        KBlockArray<int> from;
        for (size_t i = 0; i < count; ++i) from.push_back(static_cast<int>(i));
        KBlockArray<int> to(std::move(from));
        to.push_back(-1);
        EXPECT_EQ(to.size(), count + 1);
        EXPECT_EQ(to[count - 1], static_cast<int>(count - 1));
        EXPECT_EQ(to[count], -1);
        EXPECT_TRUE(from.empty());
        from.push_back(5);
        EXPECT_EQ(from[0], 5);
        from = std::move(to);
        EXPECT_EQ(from.size(), count + 1);
        EXPECT_EQ(from[count], -1);
        EXPECT_TRUE(to.empty());
    }
}

// An element added from the array itself is copied before the first block
// moves.
TEST(KBlockArrayTest, AddsACopyOfItsOwnElement) {
    KBlockArray<int> array;
    for (int i = 0; i < 4; ++i) array.push_back(i + 10);
    array.push_back(array[0]);   // the first block grows here
    EXPECT_EQ(array[4], 10);
}

}  // namespace
}  // namespace duzsdk
