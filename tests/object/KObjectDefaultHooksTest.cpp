// Connections between objects whose hooks are the defaults (public objects'
// twins, the registry) are made and cut without their events when nothing
// could hear them. These tests hold that path to the one with events: the same
// lists in the same order, and every kind of hearer still hears.
#include "sdk/object/KObjectDefaultHooks.h"

#include "sdk/object/KDuzObject.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/object/KObjectList.h"

#include <gtest/gtest.h>

#include <random>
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

// A long list of sources let go of at once: the connections nothing could
// hear go in one pass, on both sides; the heard ones stay, in order, with
// their flags, and nothing is told.
TEST_F(KObjectDefaultHooksTest, UnheardSourcesLetGoAtOnce) {
    KObject* hub = Twin("hub");
    Heard heard;
    std::vector<KObject*> quiet;
    std::vector<KObject*> loud;
    std::vector<KPlugListener*> listeners;
    for (int i = 0; i < 60; ++i) {
        KObject* source = Twin("source");
        const bool listened = i % 20 == 7;
        if (listened) listeners.push_back(source->AddListener(&heard, nullptr, nullptr, &Heard::On));
        ASSERT_TRUE(hub->ConnectSource(source, i == 30 ? 0x100 : (listened ? 0x200 : 0)));
        (listened ? loud : quiet).push_back(source);
    }
    // One source listed twice: both its entries go.
    ASSERT_TRUE(hub->ConnectSource(quiet[3]));
    heard.codes.clear();
    EXPECT_EQ(hub->DisconnectUnheardSources(), static_cast<int>(quiet.size()) + 1);
    EXPECT_EQ(Sources(hub), std::vector<KPlug*>(loud.begin(), loud.end()));
    for (int i = 0; i < hub->GetSourceCount(); ++i) EXPECT_EQ(hub->GetSourceFlags(i), 0x200);
    for (KObject* source : quiet) EXPECT_EQ(Destinations(source), (std::vector<KPlug*>{manager->GetObjectRegistry()}));
    for (KObject* source : loud) EXPECT_EQ(Destinations(source).back(), hub);
    EXPECT_TRUE(heard.codes.empty());
    // The heard ones still go one by one, and are heard going.
    EXPECT_TRUE(hub->DisconnectSource(loud[1]));
    EXPECT_FALSE(heard.codes.empty());
    EXPECT_EQ(hub->DisconnectUnheardSources(), 0);
    for (size_t i = 0; i < loud.size(); ++i) loud[i]->RemoveListener(listeners[i]);
}

// A long list of destinations that its plugs join at either end and in the
// middle and leave in any order, cut from either side, stays the list a plain
// vector says, heard or not: the slot each plug keeps of its entry goes stale
// as entries move, and must never find a wrong one.
TEST_F(KObjectDefaultHooksTest, LongListJoinedAndLeftAnywhereStaysInOrder) {
    for (const bool listened : {false, true}) {
        SCOPED_TRACE(listened ? "heard" : "unheard");
        const unsigned seed = listened ? 7u : 11u;
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        KObject* hub = Twin("hub");
        Heard heard;
        KPlugListener* listener = listened ? hub->AddListener(&heard, nullptr, nullptr, &Heard::On) : nullptr;
        std::vector<KObject*> pool;
        for (int i = 0; i < 300; ++i) pool.push_back(Twin("plug"));
        // The hub's registry stays where it is, first.
        std::vector<KPlug*> model = Destinations(hub);
        std::vector<KObject*> outside = pool;
        for (int step = 0; step < 3000; ++step) {
            const unsigned pick = random() % 10;
            if (!outside.empty() && (model.size() < 40 || pick < 4)) {
                const size_t which = random() % outside.size();
                KObject* plug = outside[which];
                outside.erase(outside.begin() + static_cast<std::ptrdiff_t>(which));
                if (pick % 2 == 0) {
                    ASSERT_TRUE(plug->ConnectSource(hub));
                    model.push_back(plug);
                } else {
                    const size_t at = pick == 1 ? 1 : 1 + random() % model.size();
                    ASSERT_TRUE(hub->ConnectDestinationAt(static_cast<int>(at), plug));
                    model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), plug);
                }
            } else if (model.size() > 1) {
                const size_t at = 1 + random() % (model.size() - 1);
                auto* plug = static_cast<KObject*>(model[at]);
                if (pick % 2 == 0) {
                    ASSERT_TRUE(plug->DisconnectSource(hub));
                } else {
                    ASSERT_TRUE(hub->DisconnectDestinationAt(static_cast<int>(at)));
                }
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
                outside.push_back(plug);
            }
            if (step % 50 == 0 || model.size() < 20) {
                ASSERT_EQ(Destinations(hub), model) << "step " << step;
            }
        }
        EXPECT_EQ(Destinations(hub), model);
        for (size_t i = 1; i < model.size(); ++i) EXPECT_EQ(model[i]->FindSource(hub), model[i]->GetSourceCount() - 1);
        if (listener != nullptr) hub->RemoveListener(listener);
    }
}

}  // namespace
}  // namespace duzsdk
