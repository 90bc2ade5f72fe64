// The readers' map of names: whatever order names are added, looked up and
// taken out in, it answers as a hash map that keeps the first value of a
// name does, and walks its names in the order they came.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sdk/duz/KDuzNameMap.h"

using namespace duzsdk;

namespace {

TEST(KDuzNameMap, AnswersAsAHashMapOfFirstValues) {
    KDuzNameMap<int> map;
    std::unordered_map<std::string, int> expected;
    // The names mapped, in the order they came, and whether each is mapped still.
    std::vector<std::pair<std::string, bool>> order;
    std::unordered_map<std::string, size_t> orderOf;   // where each mapped name is in order
    std::mt19937 random(7);
    // Few enough names that every step meets names already there; enough
    // that the index grows several times and its probe runs overlap.
    const auto name = [&] { return "Model::N" + std::to_string(random() % 3000); };
    map.Reserve(100);
    for (int step = 0; step < 40000; ++step) {
        const std::string text = name();
        switch (random() % 6) {
            case 0:
            case 1: {
                const bool added = expected.emplace(text, step).second;
                EXPECT_EQ(map.Add(text, step), added) << text;
                if (added) {
                    orderOf[text] = order.size();
                    order.emplace_back(text, true);
                }
                break;
            }
            case 2: {
                const bool erased = expected.erase(text) != 0;
                EXPECT_EQ(map.Erase(text), erased) << text;
                if (erased) order[orderOf.at(text)].second = false;
                break;
            }
            default: {
                // Look-ups mostly in the order the names came, as a read
                // makes them, and sometimes anywhere.
                const std::string& asked =
                    random() % 4 != 0 && !order.empty() ? order[static_cast<size_t>(step) % order.size()].first : text;
                const auto found = expected.find(asked);
                const int* value = map.Find(asked);
                ASSERT_EQ(value != nullptr, found != expected.end()) << asked;
                if (value != nullptr) {
                    EXPECT_EQ(*value, found->second) << asked;
                }
                break;
            }
        }
        ASSERT_EQ(map.Size(), expected.size());
    }
    // Taken out by value, then walked in the order the names came.
    map.EraseIf([](std::string_view, int value) { return value % 2 == 0; });
    std::erase_if(expected, [](const auto& entry) { return entry.second % 2 == 0; });
    std::vector<std::string> walked;
    map.ForEach([&](std::string_view text, int& value) {
        walked.emplace_back(text);
        EXPECT_EQ(expected.at(std::string(text)), value);
    });
    ASSERT_EQ(walked.size(), expected.size());
    std::vector<std::string> live;
    for (const auto& [text, mapped] : order)
        if (mapped && expected.count(text) != 0) live.push_back(text);
    EXPECT_EQ(walked, live);

    map.Clear();
    EXPECT_EQ(map.Size(), 0u);
    EXPECT_EQ(map.Find(walked.front()), nullptr);
    EXPECT_TRUE(map.Add("", 1));
    EXPECT_FALSE(map.Add("", 2));
    ASSERT_NE(map.Find(""), nullptr);
    EXPECT_EQ(*map.Find(""), 1);
}

}  // namespace
