/*
 * Tests the name map the reader keeps from full names to objects and handles. Add refuses a name
 * already held, and Find gives the entry or null. Erase, EraseIf and Clear take names out, after
 * which they can be mapped again. ForEach walks the kept entries in the order they were added and
 * lets the walk change them. Each test starts with three objects, which go when TearDown destroys
 * the manager.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdk/duz/KDuzReaderNameMap.h"
#include "sdk/object/KDuzObject.h"
#include "sdk/object/KDuzSdkManager.h"

namespace duzsdk {
namespace {

class ReaderNameMap : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager = KDuzSdkManager::Create();
        for (int i = 0; i < 3; ++i)
            objects.push_back(KDuzObject::Create(manager, ("Object" + std::to_string(i)).c_str()));
    }
    void TearDown() override { manager->Destroy(); }

    bool Add(const std::string& name, KDuzObject* object)
    {
        // Each entry holds a handle made from the object's internal plug, along with the object.
        return names.Add(name, object, HdlKObject::FromPlug(object->GetInternalPlug()));
    }
    KDuzObject* Found(const std::string& name)
    {
        const KDuzReaderNameMap::Entry* entry = names.Find(name);
        // A missing name becomes null, so the tests compare object pointers only.
        return entry != nullptr ? entry->object : nullptr;
    }

    KDuzSdkManager* manager = nullptr;
    std::vector<KDuzObject*> objects;
    KDuzReaderNameMap names;
};

// The first object of a name keeps it; a name taken out finds nothing until
// it is mapped again, to whatever object.
TEST_F(ReaderNameMap, FirstObjectKeepsItsNameUntilTakenOut)
{
    EXPECT_EQ(Found("Model::A"), nullptr);
    EXPECT_TRUE(Add("Model::A", objects[0]));
    EXPECT_FALSE(Add("Model::A", objects[1]));
    EXPECT_TRUE(Add("Material::A", objects[1]));
    EXPECT_EQ(Found("Model::A"), objects[0]);
    EXPECT_EQ(Found("Material::A"), objects[1]);
    // A prefix of a mapped name finds nothing, so lookups match whole names.
    EXPECT_EQ(Found("Model::"), nullptr);
    EXPECT_EQ(names.Size(), 2u);

    EXPECT_TRUE(names.Erase("Model::A"));
    EXPECT_FALSE(names.Erase("Model::A"));
    EXPECT_EQ(Found("Model::A"), nullptr);
    EXPECT_EQ(names.Size(), 1u);
    EXPECT_TRUE(Add("Model::A", objects[2]));
    EXPECT_EQ(Found("Model::A"), objects[2]);
    EXPECT_TRUE(names.Find("Model::A")->handle.IsLive());
    EXPECT_EQ(names.Size(), 2u);

    names.Clear();
    EXPECT_EQ(Found("Material::A"), nullptr);
    EXPECT_EQ(names.Size(), 0u);
    EXPECT_TRUE(Add("Material::A", objects[0]));
    EXPECT_EQ(Found("Material::A"), objects[0]);
}

// Names are kept as copies; the map grows past what was reserved, and a
// walk sees the entries in the order they were mapped, without those taken
// out.
TEST_F(ReaderNameMap, KeepsCopiesGrowsAndWalksInOrder)
{
    // Reserving 4 and then adding 3000 makes the map grow well past its reservation.
    names.Reserve(4);
    std::string buffer;
    const int count = 3000;
    for (int i = 0; i < count; ++i) {
        buffer = "Model::Node" + std::to_string(i);
        ASSERT_TRUE(Add(buffer, objects[static_cast<size_t>(i % 3)]));
    }
    // Overwriting the caller's buffer shows that the map holds copies, since each lookup below
    // must still succeed.
    buffer.assign(buffer.size(), 'x');
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(Found("Model::Node" + std::to_string(i)), objects[static_cast<size_t>(i % 3)]) << i;

    // Removes the names with i % 3 == 1, so 1000 of the 3000 go.
    names.EraseIf([&](const KDuzReaderNameMap::Entry& entry) { return entry.object == objects[1]; });
    EXPECT_EQ(Found("Model::Node1"), nullptr);
    EXPECT_EQ(Found("Model::Node2"), objects[2]);
    std::vector<std::string> walked;
    names.ForEach([&](KDuzReaderNameMap::Entry& entry) {
        walked.emplace_back(entry.name);
        // Each kept name has a zero byte just past its last character.
        EXPECT_EQ(entry.name.data()[entry.name.size()], '\0');
        entry.object = objects[0];
    });
    ASSERT_EQ(walked.size(), names.Size());
    // 3000 - 3000/3 = 2000 entries remain.
    ASSERT_EQ(walked.size(), static_cast<size_t>(count - count / 3));
    EXPECT_EQ(walked[0], "Model::Node0");
    // Node1 was erased, so Node2 follows Node0.
    EXPECT_EQ(walked[1], "Model::Node2");
    EXPECT_EQ(walked.back(), "Model::Node" + std::to_string(count - 1));
    EXPECT_EQ(Found("Model::Node2"), objects[0]);
}

}  // namespace
}  // namespace duzsdk
