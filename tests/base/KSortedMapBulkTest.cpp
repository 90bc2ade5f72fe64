// Inserts append and are merged in at the next look-up. These tests hold the
// maps to the plain model of the ordered insert (each pair placed before the
// pairs with an equal key at once) over random runs of inserts, look-ups,
// removals, re-sorts and case switches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/KMemTestHooks.h"
#include "sdk/base/KSortedPtrMap.h"
#include "sdk/base/KSortedStringMap.h"
#include "support/RandomScene.h"

namespace duzsdk {
namespace {

// Only the addresses of these ints are used, as map values; their contents are never read.
int gSlots[16];
// Numbers that are multiples of 7 give null and the others one of 16 addresses: 21 gives null, 23
// gives &gSlots[7].
void* Slot(uint32_t i) { return i % 7 == 0 ? nullptr : &gSlots[i % 16]; }   // some null values

// ---- the model: the ordered insert, pair by pair ----------------------------------

template <class Key, class Less>
struct Model {
    struct Pair {
        Key key;
        void* value;
    };
    std::vector<Pair> pairs;
    // Set when a re-sort is pending; the next Sort then runs the stable sort.
    bool dirty = false;
    Less less;

    // Index of the first pair whose key is not less than key: for keys {8, 16, 16, 24} and key 16
    // it returns 1.
    size_t LowerBound(const Key& key) const
    {
        size_t low = 0, high = pairs.size();
        while (low < high) {
            const size_t middle = low + (high - low) / 2;
            if (less(pairs[middle].key, key)) low = middle + 1;
            else high = middle;
        }
        return low;
    }
    // Inserting at the lower bound puts the new pair before every pair with an equal key. It does
    // not sort first; callers sort when a re-sort may be pending.
    void Insert(const Key& key, void* value) { pairs.insert(pairs.begin() + static_cast<long>(LowerBound(key)), Pair{key, value}); }
    void Sort()
    {
        // The stable sort keeps pairs with equal keys in their current order, which is the order
        // the maps are held to after SetDirty or a case switch.
        if (dirty) std::stable_sort(pairs.begin(), pairs.end(), [&](const Pair& a, const Pair& b) { return less(a.key, b.key); });
        dirty = false;
    }
    // Sorts first, then looks only at the first pair with an equal key; index stays -1 when
    // nothing is found.
    void* Find(const Key& key, int* index)
    {
        *index = -1;
        if (pairs.empty()) return nullptr;
        Sort();
        const size_t at = LowerBound(key);
        // A null value at that first pair counts as not found, even if a later pair with the same
        // key holds a value.
        if (at >= pairs.size() || less(key, pairs[at].key) || pairs[at].value == nullptr) return nullptr;
        *index = static_cast<int>(at);
        return pairs[at].value;
    }
};

struct PtrLess {
    bool operator()(uintptr_t a, uintptr_t b) const { return a < b; }
};

// Compares as unsigned bytes and reads 0 past the end, so a prefix sorts first ("a" before "a_").
// Only 'A' to 'Z' are folded, by adding 32, so bytes above 0x7F compare as they are. Without case,
// "Ab" against "a_" meets 'b' (98) against '_' (95) and gives 1; with case, 'A' (65) against 'a'
// (97) gives -1.
int FoldCompare(const std::string& a, const std::string& b, bool caseSensitive)
{
    for (size_t i = 0;; ++i) {
        int x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        int y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        if (!caseSensitive) {
            if (x >= 'A' && x <= 'Z') x += 32;
            if (y >= 'A' && y <= 'Z') y += 32;
        }
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
}

struct StringLess {
    // A pointer, so the test can flip the flag after the model is built and the model's order
    // follows it.
    const bool* caseSensitive;
    bool operator()(const std::string& a, const std::string& b) const { return FoldCompare(a, b, *caseSensitive) < 0; }
};

// ---- comparisons --------------------------------------------------------------------

void ExpectSamePairs(KSortedPtrMap& map, Model<uintptr_t, PtrLess>& model)
{
    model.Sort();
    ASSERT_EQ(map.Count(), static_cast<int>(model.pairs.size()));
    for (int i = 0; i < map.Count(); ++i) {
        uintptr_t key = 0;
        void* value = map.GetAt(i, &key);
        ASSERT_EQ(key, model.pairs[static_cast<size_t>(i)].key) << "pair " << i;
        ASSERT_EQ(value, model.pairs[static_cast<size_t>(i)].value) << "pair " << i;
    }
}

// The same check for string keys, comparing key text rather than pointers.
void ExpectSamePairs(KSortedStringMap& map, Model<std::string, StringLess>& model)
{
    model.Sort();
    ASSERT_EQ(map.Count(), static_cast<int>(model.pairs.size()));
    for (int i = 0; i < map.Count(); ++i) {
        const char* key = nullptr;
        void* value = map.GetAt(i, &key);
        ASSERT_EQ(std::string(key), model.pairs[static_cast<size_t>(i)].key) << "pair " << i;
        ASSERT_EQ(value, model.pairs[static_cast<size_t>(i)].value) << "pair " << i;
    }
}

// Seeds 1 to 20 by default, a map of each block size (1 + seed % 20) with
// many or few duplicates; DUZ_RANDOM_SEEDS chooses others.
std::vector<uint32_t> MapSeeds()
{
    std::vector<uint32_t> seeds;
    for (uint32_t seed = 1; seed <= 20; ++seed) seeds.push_back(seed);
    return duztest::RandomSeeds(seeds);
}

// Runs of inserts of random length, each followed by one other operation.
TEST(KSortedMapBulk, PtrMapMatchesTheOrderedInsertOnRandomRuns)
{
    for (const uint32_t seed : MapSeeds()) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        // Block sizes run 2 to 20 for seeds 1 to 19, and 1 for seed 20, so each size from 1 to 20
        // is tried once.
        KSortedPtrMap map(1 + static_cast<int>(seed % 20));
        Model<uintptr_t, PtrLess> model;
        // Even seeds draw from 16 keys, so duplicates are common; odd seeds draw from 100000.
        const uintptr_t keyRange = seed % 2 == 0 ? 16 : 100000;   // many or few duplicates
        for (int step = 0; step < 60; ++step) {
            // Every tenth step, starting at step 0, the run can be up to 399 inserts; otherwise up
            // to 29.
            const uint32_t run = random() % (step % 10 == 0 ? 400 : 30);
            for (uint32_t i = 0; i < run; ++i) {
                // Keys are multiples of 8 in both ranges.
                const uintptr_t key = (random() % keyRange) * 8;
                void* value = Slot(static_cast<uint32_t>(random()));
                // Each insert into the pointer map returns 1, duplicates included, since equal
                // keys are kept side by side.
                ASSERT_EQ(map.Insert(key, value), 1);
                model.Insert(key, value);
                // Look-ups between inserts see the runs not yet merged.
                if (random() % 4 == 0) {
                    const uintptr_t probe = (random() % keyRange) * 8;
                    int modelIndex = -2;
                    // Without an index argument only the value is compared; modelIndex is required
                    // by the model's Find but not checked.
                    ASSERT_EQ(map.Find(probe), model.Find(probe, &modelIndex)) << probe;
                }
            }
            // Each of six outcomes comes about one time in six: a look-up with its index, a
            // removal by position, a pending re-sort, a sort, a rare clear, and a full comparison.
            switch (random() % 6) {
            case 0: {
                const uintptr_t key = (random() % keyRange) * 8;
                int index = -2, modelIndex = -2;
                EXPECT_EQ(map.Find(key, &index), model.Find(key, &modelIndex));
                EXPECT_EQ(index, modelIndex);
                break;
            }
            case 1:
                if (map.Count() > 0) {
                    const int index = static_cast<int>(random() % static_cast<uint32_t>(map.Count()));
                    // The model is sorted first so that its position i names the same pair as the
                    // map's position i.
                    model.Sort();
                    ASSERT_TRUE(map.RemoveAt(index));
                    model.pairs.erase(model.pairs.begin() + index);
                }
                break;
            case 2:
                // Inserts while a re-sort is pending land as they always did.
                map.SetDirty();
                // The model's next Sort then runs its stable sort, which keeps equal keys in
                // insertion order.
                model.dirty = true;
                break;
            case 3:
                map.SortIfDirty();
                model.Sort();
                break;
            case 4:
                // Clearing comes only one time in eight of this case, so the maps mostly keep
                // growing.
                if (random() % 8 == 0) {
                    map.Clear();
                    model.pairs.clear();
                    model.dirty = false;
                }
                break;
            default:
                ExpectSamePairs(map, model);
                break;
            }
        }
        ExpectSamePairs(map, model);
    }
}

TEST(KSortedMapBulk, StringMapMatchesTheOrderedInsertOnRandomRuns)
{
    // Case variants, prefixes and bytes above 0x7F, so that case folding,
    // duplicates and the byte order all matter.
    const char* const stems[] = {"a", "A", "ab", "Ab", "aB", "b", "B", "_x", "Model", "model", "MODEL",
                                 "\xC3\xA9t\xC3\xA9", "z", "", "a_", "[", "Z"};
    for (const uint32_t seed : MapSeeds()) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        KSortedStringMap map(1 + static_cast<int>(seed % 20));
        // Shared by address with the model's comparison; it starts without case, and the model's
        // own order follows every switch.
        bool caseSensitive = false;
        Model<std::string, StringLess> model{{}, false, StringLess{&caseSensitive}};
        for (int step = 0; step < 60; ++step) {
            const uint32_t run = random() % (step % 10 == 0 ? 300 : 25);
            for (uint32_t i = 0; i < run; ++i) {
                std::string key = stems[random() % (sizeof stems / sizeof stems[0])];
                // Half the keys get a number from 0 to 49 appended, giving keys such as "Model7"
                // next to the plain stems.
                if (random() % 2 == 0) key += std::to_string(random() % 50);
                void* value = Slot(static_cast<uint32_t>(random()));
                // The string map's insert is only required to be non-negative, unlike the pointer
                // map's 1.
                ASSERT_GE(map.Insert(key.c_str(), value), 0);
                model.Sort();   // the insert re-sorts first when a case switch is pending
                model.Insert(key, value);
                // Look-ups between inserts see the runs not yet merged.
                if (random() % 4 == 0) {
                    // Probes use the plain stems only, so each one matches many of the keys drawn
                    // above.
                    const std::string probe = stems[random() % (sizeof stems / sizeof stems[0])];
                    int modelIndex = -2;
                    ASSERT_EQ(map.Find(probe.c_str()), model.Find(probe, &modelIndex)) << probe;
                }
            }
            switch (random() % 6) {
            case 0: {
                std::string key = stems[random() % (sizeof stems / sizeof stems[0])];
                int index = -2, modelIndex = -2;
                EXPECT_EQ(map.Find(key.c_str(), &index), model.Find(key, &modelIndex)) << key;
                EXPECT_EQ(index, modelIndex) << key;
                break;
            }
            case 1:
                if (map.Count() > 0) {
                    const int index = static_cast<int>(random() % static_cast<uint32_t>(map.Count()));
                    model.Sort();
                    ASSERT_TRUE(map.RemoveAt(index));
                    model.pairs.erase(model.pairs.begin() + index);
                }
                break;
            case 2: {
                // The model switches after its pairs are placed: those were
                // placed under the comparison of their insert.
                const bool next = random() % 2 == 0;
                map.SetCaseSensitive(next);
                // Only a real change re-orders. The model first settles any pending sort under the
                // old comparison, then flips the flag and marks itself dirty. Example: without
                // case, inserting "a" then "A" gives [A, a], since "a" is not less than "A" and
                // the new pair goes first; after a switch to case, the stable sort keeps [A, a],
                // because 'A' (65) sorts before 'a' (97).
                if (next != caseSensitive) {
                    model.Sort();
                    caseSensitive = next;
                    model.dirty = true;
                }
                break;
            }
            case 3: {
                std::string key = stems[random() % (sizeof stems / sizeof stems[0])];
                int modelIndex = -1;
                // A key whose first matching pair has a null value counts as absent, so Remove
                // must then return false and leave the pairs unchanged.
                const bool present = model.Find(key, &modelIndex) != nullptr;
                EXPECT_EQ(map.Remove(key.c_str()), present) << key;
                if (present) model.pairs.erase(model.pairs.begin() + modelIndex);
                break;
            }
            case 4:
                if (map.Count() > 0) {
                    const int index = static_cast<int>(random() % static_cast<uint32_t>(map.Count()));
                    model.Sort();
                    // The reference is to the stored value, so writing through it changes the pair
                    // in place; the model's pair at the same position is changed to match.
                    void** ref = map.ValueRefAt(index);
                    ASSERT_NE(ref, nullptr);
                    *ref = &gSlots[3];
                    model.pairs[static_cast<size_t>(index)].value = &gSlots[3];
                }
                break;
            default:
                ExpectSamePairs(map, model);
                break;
            }
        }
        ExpectSamePairs(map, model);
    }
}

// Without a work buffer for the merge, the appended pairs go in one by one:
// the same pairs in the same order, and nothing leaks.
TEST(KSortedMapBulk, MergeWithoutWorkBufferGivesTheSamePairs)
{
    // The counting hooks track allocations made while they are in place and can be told to refuse
    // them.
    test::ScopedCountingHooks hooks;
    {
        std::mt19937 random(5);
        KSortedPtrMap ptrs(64);
        KSortedStringMap names(64);
        Model<uintptr_t, PtrLess> ptrModel;
        bool caseSensitive = false;
        Model<std::string, StringLess> nameModel{{}, false, StringLess{&caseSensitive}};
        for (int i = 0; i < 500; ++i) {
            // Only 40 pointer keys and names such as "Key7" and "key7", equal without case, so the
            // appended pairs hold many duplicates.
            const uintptr_t key = random() % 40;
            void* value = Slot(static_cast<uint32_t>(random()));
            ptrs.Insert(key, value);
            ptrModel.Insert(key, value);
            const std::string name = (random() % 2 ? "Key" : "key") + std::to_string(random() % 30);
            names.Insert(name.c_str(), value);
            nameModel.Insert(name, value);
        }
        // From here on allocations are refused, which the test confirms through the refused count,
        // so the merge at the next look-up has no work buffer.
        hooks.traffic().failAfter = 0;
        ExpectSamePairs(ptrs, ptrModel);
        ExpectSamePairs(names, nameModel);
        EXPECT_GT(hooks.traffic().refused, 0);
        // Allocation is allowed again before the maps are destroyed at the end of the scope.
        hooks.traffic().failAfter = -1;
    }
    // Once the maps are gone, no allocation they made may still be live.
    EXPECT_TRUE(hooks.traffic().live.empty());
}

}  // namespace
}  // namespace duzsdk
