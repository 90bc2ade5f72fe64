/*
 * Exercises the plug type registry and the plug handle pool. The type tests check that every row
 * of kPlugTypeRows is registered under its expected number, name and parent, that IsA and the
 * filters follow those parents, and that registration rejects numbers out of range. The handle
 * tests run between KPlugSystemInit and KPlugSystemRelease, since handles exist only while the
 * system is active. They check that a reference stops resolving once its plug dies, even when the
 * record is reused, and that the pool grows a block at a time and reuses records across threads
 * and restarts.
 */
#include "sdk/object/KPlug.h"
#include "sdk/object/KPlugHandle.h"
#include "sdk/object/KPlugType.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <vector>

using namespace duzsdk;

TEST(KPlugTypeTest, EveryRowIsRegisteredWithItsNumberAndParent) {
    // Numbers go out in row order from kPlugTypeFirstFree. The fixed rows None (-1), KObject (1)
    // and KPlug (2) do not advance the counter, so a row listed after all three still gets
    // kPlugTypeFirstFree.
    int next = kPlugTypeFirstFree;
    for (const KPlugTypeRow& row : kPlugTypeRows) {
        SCOPED_TRACE(row.name);
        int expected;
        if (std::strcmp(row.name, "None") == 0) expected = -1;
        else if (std::strcmp(row.name, "KObject") == 0) expected = 1;
        else if (std::strcmp(row.name, "KPlug") == 0) expected = 2;
        else expected = next++;
        EXPECT_EQ(PlugTypeNumberOf(row.name), expected);
        KPlugTypeInfo* record = PlugTypeInfoGetRecord(expected);
        ASSERT_NE(record, nullptr);
        EXPECT_STREQ(record->GetName(), row.name);
        // PlugTypeInfoGet hands out the address of the filter embedded in the record, not the
        // record itself.
        EXPECT_EQ(PlugTypeInfoGet(expected), &record->filter);
        if (row.parent == nullptr) {
            EXPECT_EQ(record->parent, nullptr);
        } else {
            ASSERT_NE(record->parent, nullptr);
            EXPECT_STREQ(record->parent->GetName(), row.parent);
        }
    }
    // The odd spellings are the registered names.
    EXPECT_GT(PlugTypeNumberOf("KDuzCharacter_Internal"), 2);
    EXPECT_GT(PlugTypeNumberOf("KFCurveFilterGimbleKiller"), 2);
    // After the loop, next is one past the last number handed out, so nothing is registered there.
    EXPECT_EQ(PlugTypeInfoGet(next), nullptr);
}

TEST(KPlugTypeTest, AncestryFollowsParents) {
    KPlugTypeInfo* mesh = PlugTypeInfoFindByName("KDuzMesh_internal");
    ASSERT_NE(mesh, nullptr);
    for (const char* ancestor : {"KDuzMesh_internal", "KDuzGeometry_internal", "KDuzNodeAttribute_internal",
                                 "KDuzObject_internal", "KObject", "KPlug"}) {
        SCOPED_TRACE(ancestor);
        // The walk up the parents starts at the type itself, so the mesh counts among its own
        // ancestors.
        EXPECT_TRUE(mesh->IsA(PlugTypeNumberOf(ancestor)));
    }
    EXPECT_FALSE(mesh->IsA(kPlugTypeKProperty));
    EXPECT_FALSE(mesh->IsA(PlugTypeNumberOf("KDuzNode_internal")));
}

TEST(KPlugTypeTest, FilterAcceptance) {
    KPlug plug;
    KPlugFilter* none = PlugTypeInfoGet(kPlugTypeNone);
    KPlugFilter* plugType = PlugTypeInfoGet(kPlugTypeKPlug);
    KPlugFilter* objectType = PlugTypeInfoGet(kPlugTypeKObject);
    // The None filter accepts anything, null included. A plain KPlug passes the KPlug filter but
    // not the KObject one, because KObject sits below KPlug in the parent chain.
    EXPECT_TRUE(none->Accepts(nullptr));
    EXPECT_TRUE(none->Accepts(&plug));
    EXPECT_TRUE(plugType->Accepts(&plug));
    EXPECT_FALSE(objectType->Accepts(&plug));
    EXPECT_FALSE(plugType->Accepts(nullptr));
    EXPECT_TRUE(plugType->IsSameType(PlugTypeInfoGet(kPlugTypeKPlug)));
    EXPECT_FALSE(plugType->IsSameType(nullptr));
    EXPECT_TRUE(objectType->IsTypeNumber(1));
}

TEST(KPlugTypeTest, RegistrationChecksTheRange) {
    auto* record = new KPlugTypeInfo;
    PlugTypeInfoInit(record, "TestType", PlugTypeInfoGetRecord(kPlugTypeKPlug));
    // 699 and -2 are both refused and leave no entry behind. -1 is the only negative value that
    // registers.
    EXPECT_EQ(PlugTypeInfoRegister(record, 699), -1);
    EXPECT_EQ(PlugTypeInfoRegister(record, -2), -1);
    EXPECT_EQ(PlugTypeInfoGet(699), nullptr);
    EXPECT_EQ(PlugTypeInfoGet(-5), nullptr);
    // -1 asks for the next free number, which is then stored in the record.
    int number = PlugTypeInfoRegister(record, -1);
    EXPECT_GE(number, kPlugTypeFirstFree);
    EXPECT_EQ(PlugTypeInfoGet(number), &record->filter);
    EXPECT_EQ(record->GetTypeNumber(), number);
    // Owned records go with the plug system's last stop.
    record->owned = true;
    // No fixture is active here, so this pair is the system's last stop. It frees the owned record
    // and drops its number.
    KPlugSystemInit();
    KPlugSystemRelease();
    EXPECT_EQ(PlugTypeInfoGet(number), nullptr);
}

class KPlugHandleTest : public ::testing::Test {
protected:
    void SetUp() override { KPlugSystemInit(); }
    void TearDown() override { KPlugSystemRelease(); }
};

TEST_F(KPlugHandleTest, ReferenceDiesWithItsPlugEvenWhenTheRecordIsReused) {
    auto* first = new KPlug;
    // A reference pairs a record with a serial, and Get resolves only while the record still
    // carries that serial.
    HdlKObject ref = HdlKObject::FromPlug(first);
    EXPECT_EQ(ref.Get(), first);
    EXPECT_EQ(first->GetHandle(), ref.record);
    delete first;
    EXPECT_EQ(ref.Get(), nullptr);

    // Last freed, first reused: the next plug gets the same record.
    KPlug second;
    HdlKObject secondRef = HdlKObject::FromPlug(&second);
    // The freed record is handed out again with a new serial, so the old reference stays dead
    // instead of resolving to the second plug.
    EXPECT_EQ(secondRef.record, ref.record);
    EXPECT_NE(secondRef.serial, ref.serial);
    EXPECT_EQ(ref.Get(), nullptr);
    EXPECT_EQ(secondRef.Get(), &second);
}

TEST_F(KPlugHandleTest, PoolGrowsBlockByBlock) {
    std::vector<std::unique_ptr<KPlug>> plugs;
    // One plug more than a block holds forces a second block.
    for (int i = 0; i < KPlugHandlePool::kBlockSize + 1; ++i) {
        plugs.push_back(std::make_unique<KPlug>());
        ASSERT_NE(plugs.back()->GetHandle(), nullptr);
    }
    EXPECT_EQ(KPlugHandlePoolGet()->GetBlockCount(), 2);
    EXPECT_EQ(HdlKObject::FromPlug(plugs.front().get()).Get(), plugs.front().get());
    EXPECT_EQ(HdlKObject::FromPlug(plugs.back().get()).Get(), plugs.back().get());
}

// Threads keep free records of their own. Plugs made on one thread and
// destroyed on another free their records there; a thread that ends gives
// its records back, so threads that come and go reuse the first block
// rather than each leaving records behind.
TEST_F(KPlugHandleTest, RecordsGoBackFromOtherThreadsAndFromThreadsThatEnd) {
    std::vector<std::unique_ptr<KPlug>> madeElsewhere(600);
    std::vector<HdlKObject> refs;
    std::thread([&] {
        for (auto& plug : madeElsewhere) {
            plug = std::make_unique<KPlug>();
            refs.push_back(HdlKObject::FromPlug(plug.get()));
        }
    }).join();
    for (size_t i = 0; i < madeElsewhere.size(); ++i) ASSERT_EQ(refs[i].Get(), madeElsewhere[i].get());
    // These records were taken on the other thread but are freed on this one.
    madeElsewhere.clear();   // freed on this thread
    for (const HdlKObject& ref : refs) ASSERT_EQ(ref.Get(), nullptr);

    // If ended threads kept their free records, each round of 1000 plugs would need fresh ones and
    // the block count would rise above 1.
    for (int round = 0; round < 30; ++round) {
        std::thread([] {
            std::vector<std::unique_ptr<KPlug>> plugs(1000);
            for (auto& plug : plugs) {
                plug = std::make_unique<KPlug>();
                ASSERT_NE(plug->GetHandle(), nullptr);
            }
        }).join();
    }
    EXPECT_EQ(KPlugHandlePoolGet()->GetBlockCount(), 1);
}

// Records a thread kept from a pool that stopped since are not handed out
// again: the next pool hands out the same blocks afresh, and each record
// must serve one plug.
TEST_F(KPlugHandleTest, RecordsKeptFromAStoppedPoolAreNotReused) {
    std::atomic<int> step{0};
    std::vector<std::unique_ptr<KPlug>> afterRestart(10);
    std::thread holder([&] {
        // Each temporary plug takes a record and frees it at once, leaving it in this thread's
        // free list.
        for (int i = 0; i < 20; ++i) KPlug().GetHandle();   // the thread now keeps free records
        step = 1;
        while (step.load() != 2) std::this_thread::yield();
        for (auto& plug : afterRestart) {
            plug = std::make_unique<KPlug>();
            plug->GetHandle();
        }
    });
    while (step.load() != 1) std::this_thread::yield();
    // The restart happens while the holder thread still keeps records from the stopped pool.
    KPlugSystemRelease();
    KPlugSystemInit();
    std::vector<std::unique_ptr<KPlug>> here(300);
    for (auto& plug : here) plug = std::make_unique<KPlug>();
    step = 2;
    holder.join();
    for (auto& plug : here) plug->GetHandle();
    std::set<const KPlugHandle*> records;
    // A record serving two plugs would make insert return false for the second one.
    for (const auto* plugs : {&afterRestart, &here}) {
        for (const auto& plug : *plugs) {
            ASSERT_NE(plug->GetHandle(), nullptr);
            EXPECT_TRUE(records.insert(plug->GetHandle()).second);
            EXPECT_EQ(HdlKObject::FromPlug(plug.get()).Get(), plug.get());
        }
    }
}

TEST(KPlugSystemTest, StartAndStopNest) {
    EXPECT_FALSE(KPlugSystemIsActive());
    KPlugSystemInit();
    // Starts nest: two Inits need two Releases before the system goes inactive.
    KPlugSystemInit();
    KPlugSystemRelease();
    EXPECT_TRUE(KPlugSystemIsActive());
    KPlug plug;
    HdlKObject ref = HdlKObject::FromPlug(&plug);
    EXPECT_EQ(ref.Get(), &plug);
    KPlugSystemRelease();
    EXPECT_FALSE(KPlugSystemIsActive());
    // A reference resolves to nothing once the system stops, and stays dead
    // after a restart.
    EXPECT_EQ(ref.Get(), nullptr);
    KPlugSystemInit();
    EXPECT_EQ(ref.Get(), nullptr);
    KPlugSystemRelease();
}

TEST(KPlugSystemTest, NoHandleWithoutPlugSystem) {
    KPlug plug;
    // Without an active system no record is taken, so the reference built from the plug is null.
    EXPECT_EQ(plug.GetHandle(), nullptr);
    EXPECT_TRUE(HdlKObject::FromPlug(&plug).IsNull());
}
