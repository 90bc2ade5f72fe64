#include "sdk/object/PropertyDataTypeMap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ThreadMemory.h"

namespace duzsdk {
namespace {

PropertyDataType RegisterThroughMap(void*, const char* name, int kind) {
    return PropertyDataTypeMapRegister(name, kind);
}

TEST(PropertyDataTypeMapTest, RegisteredNamesAreFoundExactly) {
    PropertyDataType number = PropertyDataTypeMapRegister("TestNumber", eValueKindDouble);
    PropertyDataType vector = PropertyDataTypeMapRegister("TestVector", eValueKindDouble3);
    ASSERT_TRUE(number.IsValid());
    EXPECT_STREQ(number.GetName(), "TestNumber");
    EXPECT_EQ(number.GetValueKind(), eValueKindDouble);
    EXPECT_EQ(PropertyDataTypeFromName("TestNumber"), number);
    EXPECT_EQ(PropertyDataTypeFromName("TestVector"), vector);

    // Case-sensitive; unknown and null names give the default handle, which
    // is no registered type.
    for (const char* name : {"testnumber", "TestNumber ", "", "Unknown"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(PropertyDataTypeFromName(name), PropertyDataTypeDefault());
        EXPECT_NE(PropertyDataTypeFromName(name), number);
        EXPECT_NE(PropertyDataTypeFromName(name), vector);
    }
    EXPECT_EQ(PropertyDataTypeFromName(nullptr), PropertyDataTypeDefault());
    EXPECT_FALSE(PropertyDataTypeMapRegister(nullptr, 1).IsValid());
}

TEST(PropertyDataTypeMapTest, RegisteringANameAgainReplacesItsHandle) {
    PropertyDataType first = PropertyDataTypeMapRegister("TestReplaced", eValueKindInt);
    int count = PropertyDataTypeMapCount();
    PropertyDataType second = PropertyDataTypeMapRegister("TestReplaced", eValueKindFloat);
    EXPECT_NE(first, second);
    EXPECT_EQ(PropertyDataTypeMapCount(), count);
    EXPECT_EQ(PropertyDataTypeFromName("TestReplaced"), second);
    // The earlier handle stays usable for whoever holds it.
    EXPECT_STREQ(first.GetName(), "TestReplaced");
    EXPECT_EQ(first.GetValueKind(), eValueKindInt);
}

// Every manager registers the types it knows: a name registered again with
// its kind gives its handle and keeps no memory, so that many managers keep
// what one does; new names keep memory in proportion to their number.
TEST(PropertyDataTypeMapTest, RegisteringKeepsMemoryFlatForKnownTypesAndLinearForNewOnes) {
    constexpr int kTypes = 20;
    std::vector<std::string> names;
    std::vector<PropertyDataType> first;
    for (int i = 0; i < kTypes; ++i) {
        names.push_back("TestAgain" + std::to_string(i));
        first.push_back(PropertyDataTypeMapRegister(names.back().c_str(), i % eValueKindBuffer));
    }
    const int count = PropertyDataTypeMapCount();
    const std::uint64_t epoch = PropertyDataTypeMapEpoch();
    int otherHandles = 0;
    duzplatform::ThreadMemoryAccount account;
    account.Begin();
    for (int manager = 0; manager < 500; ++manager)
        for (int i = 0; i < kTypes; ++i)
            otherHandles += PropertyDataTypeMapRegister(names[i].c_str(), i % eValueKindBuffer) != first[i];
    const int64_t heldAgain = account.Held();
    account.End();
    EXPECT_EQ(otherHandles, 0);
    EXPECT_EQ(heldAgain, 0);
    EXPECT_EQ(PropertyDataTypeMapCount(), count);
    EXPECT_EQ(PropertyDataTypeMapEpoch(), epoch) << "nothing changed that a lookup would see";

    constexpr int kNew = 2000;
    account.Begin();
    for (int i = 0; i < kNew; ++i) PropertyDataTypeMapRegister(("TestNew" + std::to_string(i)).c_str(), eValueKindInt);
    const int64_t heldNew = account.Held();
    account.End();
    EXPECT_EQ(PropertyDataTypeMapCount(), count + kNew);
    // A record, its name twice and a few table slots: a few hundred bytes.
    EXPECT_LT(heldNew, int64_t{512} * kNew);
    for (int i = 0; i < kNew; i += 97) {
        const std::string name = "TestNew" + std::to_string(i);
        EXPECT_STREQ(PropertyDataTypeFromName(name.c_str()).GetName(), name.c_str());
    }
    for (int i = 0; i < kTypes; ++i) EXPECT_EQ(PropertyDataTypeFromName(names[i].c_str()), first[i]);
}

TEST(PropertyDataTypeMapTest, TheDataTypeTableRegistersThroughTheMap) {
    // What the first SDK manager does with its RegisterDataType.
    if (PropertyDataTypesAreRegistered()) GTEST_SKIP() << "the table was registered earlier";
    ASSERT_TRUE(PropertyDataTypeRegisterAll(&RegisterThroughMap, nullptr));
    for (const PropertyDataTypeNameRow& row : kPropertyDataTypeNames) {
        SCOPED_TRACE(row.name);
        PropertyDataType handle = PropertyDataTypeFromName(row.name);
        ASSERT_TRUE(handle.IsValid());
        EXPECT_EQ(handle, PropertyDataTypeGetRegistered(row.name));
        EXPECT_EQ(handle.GetValueKind(), row.kind);
    }
}

}  // namespace
}  // namespace duzsdk
