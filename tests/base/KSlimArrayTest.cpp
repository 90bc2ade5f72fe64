/*
 * Tests KSlimArray<std::uintptr_t> by replaying the same random edits on it and on a std::vector
 * and requiring both to agree. Sizes and capacity are checked after every step, the full contents
 * every fiftieth step and after the last one.
 */
#include "sdk/base/KSlimArray.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <random>
#include <vector>

namespace duzsdk {
namespace {

// Copies through begin() and end(), so the comparison also checks that the iterators span exactly
// the stored elements.
std::vector<std::uintptr_t> Contents(const KSlimArray<std::uintptr_t>& array) {
    return std::vector<std::uintptr_t>(array.begin(), array.end());
}

// Random edits against a vector: growth from empty, a value pushed from the
// array itself while the block moves, erases anywhere, exact assignments,
// reserves, runs appended at once, clears and moves.
TEST(KSlimArrayTest, MatchesAVectorUnderRandomEdits) {
    // Fixed seeds make every failure reproducible; the trace names the seed that failed.
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 random(seed);
        // Uniform in 0 to n-1; n must be at least 1, which the guards on !model.empty() and the "+
        // 1" below ensure.
        auto below = [&random](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
        KSlimArray<std::uintptr_t> array;
        std::vector<std::uintptr_t> model;
        // Each pushed value is a new number, so an element out of place shows up in the
        // comparison.
        std::uintptr_t next = 1;
        for (int step = 0; step < 4000; ++step) {
            // Weights out of 20: 9 for push, 2 for pushing a copy of an element, 4 for erase, 2
            // for pop, 1 each for assign and reserve, and 1 for a run half the time; every
            // leftover case, including edits skipped on an empty array, goes to clear one time in
            // eight and to a move otherwise.
            const std::size_t kind = below(20);
            if (kind < 9) {
                array.push_back(next);
                model.push_back(next++);
            } else if (kind < 11 && !model.empty()) {
                const std::size_t at = below(model.size());
                array.push_back(array[at]);
                model.push_back(model[at]);
            } else if (kind < 15 && !model.empty()) {
                const std::size_t from = below(model.size());
                // Between 0 and 4 elements go, never past the end: with size 10 and from 8, min(2,
                // 4) + 1 = 3, so to is 8, 9 or 10.
                const std::size_t to = from + below(std::min<std::size_t>(model.size() - from, 4) + 1);
                EXPECT_EQ(array.erase(array.begin() + from, array.begin() + to), array.begin() + from);
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(from),
                            model.begin() + static_cast<std::ptrdiff_t>(to));
            } else if (kind < 17 && !model.empty()) {
                array.pop_back();
                model.pop_back();
            } else if (kind == 17) {
                const std::size_t count = below(6);
                // Assign replaces everything with 0 to 5 copies of one new value.
                array.assign(count, next);
                model.assign(count, next++);
                EXPECT_GE(array.capacity(), count);
            } else if (kind == 18) {
                array.reserve(model.size() + below(10));
                EXPECT_GE(array.capacity(), model.size());
            } else if (kind == 19 && below(2) == 0) {
                // A run of values in one step, as a value block's entry goes in.
                std::uintptr_t run[4];
                const std::size_t count = 1 + below(4);
                for (std::size_t i = 0; i < count; ++i) run[i] = next++;
                array.append(run, count);
                model.insert(model.end(), run, run + count);
            } else if (below(8) == 0) {
                array.clear();
                model.clear();
                // Unlike std::vector, clearing is expected to give the block up, leaving data()
                // null.
                EXPECT_EQ(array.data(), nullptr);
            } else {
                // Move-constructs out and moves back; the source must be empty in between and the
                // round trip must keep the contents.
                KSlimArray<std::uintptr_t> moved(std::move(array));
                EXPECT_TRUE(array.empty());
                array = std::move(moved);
            }
            // ASSERT ends the whole test at the first divergence, since every later step would
            // only repeat it.
            ASSERT_EQ(array.size(), model.size());
            ASSERT_GE(array.capacity(), model.size());
            if (step % 50 == 0) {
                ASSERT_EQ(Contents(array), model);
            }
        }
        EXPECT_EQ(Contents(array), model);
    }
}

}  // namespace
}  // namespace duzsdk
