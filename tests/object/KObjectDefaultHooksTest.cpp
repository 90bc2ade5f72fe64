// Connections between objects whose hooks are the defaults (public objects'
// twins, the registry) are made and cut without their events when nothing
// could hear them. These tests hold that path to the one with events: the same
// lists in the same order, and every kind of hearer still hears.
#include "sdk/object/KObjectDefaultHooks.h"

#include "sdk/object/KDuzObject.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/object/KObjectList.h"

#include <gtest/gtest.h>

#include <vector>

namespace duzsdk {
namespace {

struct Heard {
    std::vector<int> codes;
    int refuse = -1;
    static bool On(void* target, const KPlugEventChain*, int code, KPlug*, int, KPlug*, int, KPlug*) {
        auto* heard = static_cast<Heard*>(target);
        heard->codes.push_back(code);
        return code != heard->refuse;
    }
};

// A destination that hears the broadcasts of its sources.
class BroadcastReceiver : public KObject {
public:
    std::vector<int> codes;
    bool OnBroadcast(int code, KObject*, const void*, const void*) override {
        codes.push_back(code);
        return true;
    }
};

class RecordingSink : public KObjectEventSink {
public:
    explicit RecordingSink(std::vector<int>* kinds) : mKinds(kinds) {}
    void OnObjectEvent(const KObjectEventRecord& record) override { mKinds->push_back(record.kind); }

private:
    std::vector<int>* mKinds;
};

class KObjectDefaultHooksTest : public ::testing::Test {
protected:
    void SetUp() override { manager = KDuzSdkManager::Create(); }
    void TearDown() override { manager->Destroy(); }

    KObject* Twin(const char* name) { return KDuzObject::Create(manager, name)->GetInternalObject(); }

    static std::vector<KPlug*> Sources(const KPlug* plug) {
        std::vector<KPlug*> out;
        for (int i = 0; i < plug->GetSourceCount(); ++i) out.push_back(plug->GetSource(i));
        return out;
    }
    static std::vector<KPlug*> Destinations(const KPlug* plug) {
        std::vector<KPlug*> out;
        for (int i = 0; i < plug->GetDestinationCount(); ++i) out.push_back(plug->GetDestination(i));
        return out;
    }

    KDuzSdkManager* manager = nullptr;
};

// The same connections, in the same places, with and without a listener that
// makes the destination's events heard.
TEST_F(KObjectDefaultHooksTest, UnheardConnectionsListAsHeardOnes) {
    for (const bool listened : {false, true}) {
        SCOPED_TRACE(listened ? "heard" : "unheard");
        KObject* parent = Twin("parent");
        KObject* a = Twin("a");
        KObject* b = Twin("b");
        KObject* c = Twin("c");
        Heard heard;
        KPlugListener* listener = listened ? parent->AddListener(&heard, nullptr, nullptr, &Heard::On) : nullptr;
        EXPECT_TRUE(parent->ConnectSource(a));
        EXPECT_TRUE(parent->ConnectSourceAt(0, b));
        EXPECT_TRUE(parent->ConnectSource(c, 0x100));
        KObject* first = Twin("first");
        EXPECT_TRUE(a->ConnectDestinationAt(0, first));
        EXPECT_EQ(Sources(parent), (std::vector<KPlug*>{b, a, c}));
        EXPECT_EQ(parent->GetSourceFlags(2), 0x100);
        EXPECT_EQ(Destinations(c).back(), parent);
        EXPECT_EQ(c->GetDestinationFlags(c->FindDestination(parent)), 0x100);
        // The registry first: the new destination went before it.
        ASSERT_EQ(a->GetDestinationCount(), 3);
        EXPECT_EQ(a->GetDestination(0), first);
        EXPECT_EQ(a->GetDestination(1), manager->GetObjectRegistry());
        EXPECT_EQ(a->GetDestination(2), parent);
        // May, adding and added, for each of the three sources.
        EXPECT_EQ(heard.codes.size(), listened ? 9u : 0u);
        // Cut again by plug and by place, from either side.
        EXPECT_TRUE(parent->DisconnectSource(a));
        EXPECT_TRUE(parent->DisconnectSourceAt(1));
        EXPECT_TRUE(first->DisconnectSource(a));
        EXPECT_FALSE(parent->DisconnectSource(a));
        EXPECT_EQ(Sources(parent), (std::vector<KPlug*>{b}));
        EXPECT_EQ(Destinations(c), (std::vector<KPlug*>{manager->GetObjectRegistry()}));
        EXPECT_EQ(Destinations(a), (std::vector<KPlug*>{manager->GetObjectRegistry()}));
        // Removing and removed, for each of the two.
        EXPECT_EQ(heard.codes.size(), listened ? 13u : 0u);
        parent->RemoveListener(listener);
    }
}

// Each kind of hearer on either side makes the events go out as before.
TEST_F(KObjectDefaultHooksTest, EveryHearerStillHears) {
    struct Case {
        const char* what;
        bool onSource;
        int refuse;
        std::vector<int> codes;
    };
    const Case kCases[] = {
        {"listener on the destination", false, -1, {0, 2, 4, 6, 8}},
        {"listener on the source", true, -1, {1, 3, 5, 7, 9}},
        {"destination refuses", false, kEventMayConnectSource, {0}},
        {"source refuses", true, kEventMayConnectDestination, {1}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        KObject* destination = Twin("d");
        KObject* source = Twin("s");
        Heard heard;
        heard.refuse = c.refuse;
        KObject* listened = c.onSource ? source : destination;
        KPlugListener* listener = listened->AddListener(&heard, nullptr, nullptr, &Heard::On);
        EXPECT_EQ(destination->ConnectSource(source), c.refuse < 0);
        EXPECT_EQ(destination->IsSourceConnected(source), c.refuse < 0);
        EXPECT_EQ(source->IsDestinationConnected(destination), c.refuse < 0);
        EXPECT_EQ(destination->DisconnectSource(source), c.refuse < 0);
        EXPECT_EQ(heard.codes, c.codes);
        listened->RemoveListener(listener);
    }
}

TEST_F(KObjectDefaultHooksTest, EventSinkAndBroadcastReceiverHear) {
    KObject* sunk = Twin("sunk");
    std::vector<int> kinds;
    sunk->SetEventSink(new RecordingSink(&kinds));
    sunk->ConnectSource(Twin("s"));
    EXPECT_EQ(kinds, (std::vector<int>{1, 4}));
    sunk->SetEventSink(nullptr);   // the kinds go with this test

    KObject* announcer = Twin("announcer");
    auto* receiver = new BroadcastReceiver;
    receiver->ConnectSource(announcer);
    announcer->ConnectSource(Twin("s"));
    KObject* gone = Twin("gone");
    announcer->ConnectSource(gone);
    announcer->DisconnectSource(gone);
    EXPECT_EQ(receiver->codes, (std::vector<int>{kBroadcastSourceAdding, kBroadcastSourceAdded,
                                                 kBroadcastSourcesChanged, kBroadcastSourceAdding,
                                                 kBroadcastSourceAdded, kBroadcastSourcesChanged,
                                                 kBroadcastSourceRemoving, kBroadcastSourceRemoved,
                                                 kBroadcastSourcesChanged}));
    // The registry and other twins among the receivers answer nothing, and
    // are passed without being asked.
    EXPECT_FALSE(manager->GetObjectRegistry()->HearsBroadcasts());
    EXPECT_FALSE(announcer->HearsBroadcasts());
    EXPECT_TRUE(receiver->HearsBroadcasts());
    receiver->Destroy();
}

// Twins of public objects and the registry can be quiet; a plain object
// cannot tell, and a twin with a listener is heard.
TEST_F(KObjectDefaultHooksTest, WhoCanBeQuiet) {
    KObject* twin = Twin("t");
    KObject* other = Twin("o");
    EXPECT_FALSE(twin->HearsConnectionEvents(other, true));
    EXPECT_FALSE(twin->HearsConnectionEvents(other, false));
    EXPECT_FALSE(manager->GetObjectRegistry()->HearsConnectionEvents(twin, true));
    auto* plain = new KObject;
    EXPECT_TRUE(plain->HearsConnectionEvents(twin, true));
    Heard heard;
    KPlugListener* listener = twin->AddListener(&heard, nullptr, nullptr, &Heard::On);
    EXPECT_TRUE(twin->HearsConnectionEvents(other, false));
    twin->RemoveListener(listener);
    plain->Destroy();
}

}  // namespace
}  // namespace duzsdk
