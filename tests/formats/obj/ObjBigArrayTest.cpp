// The OBJ reader's material record array: what is added reads back in order
// across the growth of its first block and past it into blocks of their
// own, records stay where they are once past the first block, and records
// that own memory (names) are kept and freed whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/formats/obj/ObjBigArray.h"

using namespace duzsdk;

namespace {

struct BigArrayRecord {
    int64_t index;
    double value[3];
};

TEST(ObjBigArrayTest, RecordsReadBackAcrossEveryBlock) {
    // Records of 32 bytes: 65,536 to a block, three blocks and a part.
    constexpr int64_t kCount = 3 * 65536 + 123;
    ObjBigArray<BigArrayRecord> records;
    const BigArrayRecord* firstOfSecondBlock = nullptr;
    for (int64_t i = 0; i < kCount; ++i) {
        const BigArrayRecord& added = records.push_back(BigArrayRecord{i, {0.5 * i, -1.0, 2.0}});
        ASSERT_EQ(&added, &records[static_cast<size_t>(i)]);
        if (i == 65536) firstOfSecondBlock = &added;
    }
    ASSERT_EQ(records.size(), static_cast<size_t>(kCount));
    // Past the first block, growing moves nothing.
    EXPECT_EQ(firstOfSecondBlock, &records[65536]);
    for (int64_t i = 0; i < kCount; ++i) {
        const BigArrayRecord& record = records[static_cast<size_t>(i)];
        ASSERT_EQ(record.index, i);
        ASSERT_EQ(record.value[0], 0.5 * i);
        ASSERT_EQ(record.value[2], 2.0);
    }
    records.clear();
    EXPECT_TRUE(records.empty());
    // Used again after clearing, as a reader kept for another file is.
    records.push_back(BigArrayRecord{7, {}});
    EXPECT_EQ(records[0].index, 7);
}

TEST(ObjBigArrayTest, RecordsOwningNamesKeepThem) {
    // Long names live on the heap: moves of the first block and the clear
    // must move and free them (the sanitizer build sees a leak or a double free).
    struct Named {
        std::string name;
        int number = 0;
    };
    for (const size_t count : {size_t{1}, size_t{17}, size_t{40000}}) {
        SCOPED_TRACE(count);
        ObjBigArray<Named> named;
        std::vector<std::string> expected;
        for (size_t i = 0; i < count; ++i) {
            expected.push_back("a material name long enough for the heap " + std::to_string(i));
            named.push_back(Named{expected.back(), static_cast<int>(i)});
        }
        ASSERT_EQ(named.size(), count);
        for (size_t i = 0; i < count; ++i) {
            ASSERT_EQ(named[i].name, expected[i]);
            ASSERT_EQ(named[i].number, static_cast<int>(i));
        }
    }
}

}  // namespace
