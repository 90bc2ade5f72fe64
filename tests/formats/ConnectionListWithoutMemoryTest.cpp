// Cutting connections never needs memory: a failed read destroys what it
// made after memory ran out, and an object whose connections could not all
// be cut would never be freed. A long list, with its look-up tallies made
// while memory was there, loses entries from the middle and the front with
// every allocation refused; each plug left is still found where it is.
#include "sdk/object/KPlugConnectionList.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "AllocationFailure.h"

namespace duzsdk {
namespace {

KPlug* FakePlug(int n) { return reinterpret_cast<KPlug*>(static_cast<std::uintptr_t>(n + 1) * 16); }

int ModelFindLast(const std::vector<KPlug*>& model, const KPlug* plug) {
    for (std::size_t i = model.size(); i > 0; --i)
        if (model[i - 1] == plug) return static_cast<int>(i - 1);
    return -1;
}

TEST(ConnectionListWithoutMemoryTest, EntriesLeaveAndAreFoundWithEveryAllocationRefused) {
    failalloc::Install();
    KPlugConnectionList list;
    std::vector<KPlug*> model;
    // Long enough for tallies, short enough that the finds made no other
    // record beside them.
    for (int i = 0; i < 300; ++i) {
        list.insert(list.size(), {FakePlug(i), i});
        model.push_back(FakePlug(i));
    }
    // The finds make the tallies, with memory still there.
    for (KPlug* plug : model) ASSERT_EQ(list.find_last(plug), ModelFindLast(model, plug));

    std::vector<int> found;
    found.reserve(6 * model.size());   // the test's own room, made first
    failalloc::Start(failalloc::Mode::eFailFromOn, 1);
    bool threw = false;
    try {
        // From the middle, then near the front: the entries behind or
        // before move, and their remembered slots go stale.
        for (const std::size_t pos : {150, 120, 100, 3, 200, 70}) {
            list.erase(pos);
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(pos));
            for (KPlug* plug : model) found.push_back(list.find_last(plug));
        }
    } catch (...) {
        threw = true;
    }
    const int64_t refused = failalloc::Refused();
    failalloc::Pause();
    ASSERT_FALSE(threw) << "an allocation refused while cutting connections let an exception out";
    EXPECT_GT(refused, 0) << "nothing asked for memory: the case no longer shows what it is for";
    // The list reads as the model, and every plug is found where it is.
    ASSERT_EQ(list.size(), model.size());
    for (std::size_t i = 0; i < model.size(); ++i) ASSERT_EQ(list[i].plug, model[i]) << i;
    for (KPlug* plug : model) EXPECT_EQ(list.find_last(plug), ModelFindLast(model, plug));
    for (const int index : found) ASSERT_GE(index, 0) << "a plug still listed was not found";
}

}  // namespace
}  // namespace duzsdk
