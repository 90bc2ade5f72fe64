#include "sdk/formats/obj/ObjCornerList.h"
#include "sdk/formats/obj/ObjValueList.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace duzsdk;

// The lists make their pages present a window at a time ahead of the writes
// and grow large ones to whole huge pages: values pushed across many windows
// and growths, after a clear, and after the storage was handed on, must all
// be there, in order.
TEST(ObjValueList, ValuesSurviveWindowsGrowthAndClearing)
{
    // Past several windows of 256 KiB and growths past 2 MiB for both sizes.
    constexpr int kInts = 1500000;
    constexpr int kTriples = 300000;
    ObjValueList<int> ints;
    ObjValueList<std::array<double, 3>> triples;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        for (int i = 0; i < kInts; ++i)
            ASSERT_TRUE(ints.push_back(i * 7 + round));
        for (int i = 0; i < kTriples; ++i)
            ASSERT_TRUE(triples.push_back({i * 0.5, -i * 1.0, i + 0.25}));
        ASSERT_EQ(ints.size(), static_cast<size_t>(kInts));
        ASSERT_EQ(triples.size(), static_cast<size_t>(kTriples));
        int wrong = 0;
        for (int i = 0; i < kInts; ++i)
            wrong += ints[static_cast<size_t>(i)] != i * 7 + round;
        for (int i = 0; i < kTriples; ++i)
            wrong += triples[static_cast<size_t>(i)] != std::array<double, 3>{i * 0.5, -i * 1.0, i + 0.25};
        EXPECT_EQ(wrong, 0);
        // The first round's storage is freed with clear, the second's
        // handed on whole: both lists start again from nothing.
        if (round == 0) {
            ints.clear();
            KTypedArray<std::array<double, 3>> taken = triples.TakeStorage();
            ASSERT_GE(taken.Count(), kTriples);
            EXPECT_EQ(taken.Data()[kTriples - 1][2], kTriples - 1 + 0.25);
            EXPECT_TRUE(triples.empty());
        }
    }
    // Filled at once, then grown on from there.
    ASSERT_TRUE(ints.assign(kInts, -3));
    ASSERT_TRUE(ints.push_back(9));
    int wrong = 0;
    for (int i = 0; i < kInts; ++i)
        wrong += ints[static_cast<size_t>(i)] != -3;
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(ints[kInts], 9);
}

TEST(ObjCornerList, CornersSurviveWindowsGrowthTruncationAndHandingOver)
{
    // Corners whose uv and normal are their position's, then some that
    // differ (the lists of them are made), cut back and added again, over
    // several windows and growths; then the positions are handed over and
    // the list is filled anew.
    constexpr int kCorners = 1200000;
    auto corner = [](int i) {
        return ObjIndexTriple{i, i < kCorners / 2 ? i : i % 1000, i < kCorners / 3 ? i : -1};
    };
    ObjCornerList list;
    std::vector<ObjIndexTriple> batch;
    for (int i = 0; i < kCorners; i += 4) {
        batch.clear();
        for (int k = i; k < i + 4 && k < kCorners; ++k)
            batch.push_back(corner(k));
        ASSERT_TRUE(list.Append(batch.data(), static_cast<int>(batch.size())));
    }
    list.Truncate(kCorners - 1000);
    for (int i = kCorners - 1000; i < kCorners; ++i)
        ASSERT_TRUE(list.push_back(corner(i)));
    ASSERT_EQ(list.size(), static_cast<size_t>(kCorners));
    int wrong = 0;
    for (int i = 0; i < kCorners; ++i) {
        const ObjIndexTriple got = list[static_cast<size_t>(i)];
        const ObjIndexTriple want = corner(i);
        wrong += got.vertex != want.vertex || got.uv != want.uv || got.normal != want.normal;
    }
    EXPECT_EQ(wrong, 0);

    KTypedArray<int> taken(1);
    ASSERT_TRUE(list.MoveVerticesInto(taken));
    ASSERT_EQ(taken.Count(), kCorners);
    EXPECT_EQ(taken.Data()[kCorners - 1], kCorners - 1);
    EXPECT_EQ(list.size(), 0u);
    for (int i = 0; i < kCorners; ++i)
        ASSERT_TRUE(list.push_back(ObjIndexTriple{i + 1, -1, -1}));
    wrong = 0;
    for (int i = 0; i < kCorners; ++i)
        wrong += list.Vertex(static_cast<size_t>(i)) != i + 1;
    EXPECT_EQ(wrong, 0);
    EXPECT_FALSE(list.HasUvs());
}
