#include "sdk/formats/collada/ColladaOrderedTable.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

using duzsdk::ColladaOrderedTable;
using Table = ColladaOrderedTable<std::string, int>;
using Items = std::vector<std::pair<std::string, int>>;

Items ItemsOf(const Table& table) { return Items(table.begin(), table.end()); }

// Adds, finds and erases at random against a standard table, through the
// packing of erased entries and the growth of the index; the live entries
// never erased come in the order they were added (an erased key added
// again takes its old place, or the last once a packing has dropped it).
TEST(ColladaOrderedTable, AgreesWithAStandardTableAndKeepsTheOrderEntriesWereMade) {
    for (const unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        Table table;
        std::unordered_map<std::string, int> model;
        // The place of each key added once and never erased.
        std::unordered_map<std::string, int> place;
        std::unordered_map<std::string, bool> erased;
        int made = 0;
        for (int step = 0; step < 20000; ++step) {
            // Keys mostly in a rising run, as a document names what it
            // defined, with some from anywhere; at the end mostly erased
            // (most entries dead: packed).
            const bool draining = step >= 10000;
            const int number = random() % 4 != 0 && !draining ? step / 3 : static_cast<int>(random() % (step / 3 + 1));
            const std::string key = "g" + std::to_string(number);
            switch (draining ? (random() % 4 == 0 ? 2 : 3) : random() % 4) {
                case 0:
                case 1: {
                    const auto [entry, added] = table.emplace(key, step);
                    const auto [modelEntry, modelAdded] = model.emplace(key, step);
                    ASSERT_EQ(added, modelAdded);
                    EXPECT_EQ(entry->second, modelEntry->second);
                    place.emplace(key, made++);
                    break;
                }
                case 2: {
                    const auto found = table.find(key);
                    const auto modelFound = model.find(key);
                    ASSERT_EQ(found == table.end(), modelFound == model.end()) << key;
                    if (modelFound != model.end()) {
                        EXPECT_EQ(found->second, modelFound->second);
                    }
                    break;
                }
                default: {
                    const auto found = table.find(key);
                    if (found != table.end()) table.erase(found);
                    model.erase(key);
                    erased[key] = true;
                    break;
                }
            }
            ASSERT_EQ(table.size(), model.size());
        }
        EXPECT_LT(model.size(), 1000u);
        const Items items = ItemsOf(table);
        ASSERT_EQ(items.size(), model.size());
        int last = -1;
        for (const auto& [key, value] : items) {
            EXPECT_EQ(value, model.at(key));
            if (erased.count(key) != 0) continue;
            EXPECT_LT(last, place.at(key)) << key;
            last = place.at(key);
        }
    }
}

TEST(ColladaOrderedTable, EraseAndAddAgainKeepThePlaceAndTheFirstValueHolds) {
    Table table;
    table["a"] = 1;
    table.emplace("b", 2);
    table["c"] += 3;
    EXPECT_FALSE(table.emplace("b", 20).second);
    EXPECT_EQ(table.erase("b"), 1u);
    EXPECT_EQ(table.erase("b"), 0u);
    EXPECT_EQ(table.find("b"), table.end());
    EXPECT_EQ(ItemsOf(table), (Items{{"a", 1}, {"c", 3}}));
    EXPECT_TRUE(table.emplace("b", 20).second);
    EXPECT_EQ(ItemsOf(table), (Items{{"a", 1}, {"b", 20}, {"c", 3}}));
    Table other;
    other.emplace("c", 3);
    other.emplace("a", 1);
    other.emplace("b", 20);
    EXPECT_TRUE(table == other);
    other.swap(table);
    EXPECT_EQ(ItemsOf(table), (Items{{"c", 3}, {"a", 1}, {"b", 20}}));
    table.clear();
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(table.find("a"), table.end());
}

// Pointer keys (aligned, so their low bits are alike) spread over the index.
TEST(ColladaOrderedTable, FindsPointerKeys) {
    std::vector<double> blocks(4096);
    ColladaOrderedTable<const double*, int> table;
    table.reserve(blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i) table.emplace(&blocks[i], static_cast<int>(i));
    for (size_t i = blocks.size(); i-- > 0;) {
        const auto found = table.find(&blocks[i]);
        ASSERT_NE(found, table.end());
        EXPECT_EQ(found->second, static_cast<int>(i));
    }
    const double outside = 0.0;
    EXPECT_EQ(table.find(&outside), table.end());
}

}  // namespace
