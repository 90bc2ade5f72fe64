/*
 * Tests KObject and the object lists, each test in a fresh SDK state: names and full-name helpers,
 * selection flags and serials, the broadcasts and sink records that connection changes produce,
 * typed connection access, properties and copies, detachability, world ids, weak-reference lists
 * and merging. Make creates an object, joins it to space A of the world and names it; tests
 * destroy their objects explicitly, and destroying either end of a connection cuts it. Helper
 * classes record what they hear: Receiver collects broadcasts from its sources, ObjectEvents
 * collects listener codes, Sink checks and collects event records, and RefusingList vetoes
 * additions.
 */
#include "sdk/object/KObject.h"
#include "sdk/object/KObjectList.h"
#include "sdk/object/KProperty.h"
#include "sdk/object/KPropertyObjectList.h"
#include "sdk/object/KWorld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace duzsdk;

namespace {

class KObjectTest : public ::testing::Test {
protected:
    // Init and uninit around each test give a fresh world; the id checks expect numbering to start
    // at 0.
    void SetUp() override { KDuzSdkInit(); }
    void TearDown() override { KDuzSdkUninit(); }

    static KObject* Make(const char* name) {
        auto* object = new KObject;
        // Initialize comes before SetName and places the object in space A, which GetSpace later
        // reports.
        object->Initialize(KWorldGet()->GetSpaceA());
        object->SetName(name);
        return object;
    }
};

// Records broadcasts received from the objects it listens to (as a destination).
class Receiver : public KObject {
public:
    std::vector<int> codes;
    // Returns true to accept; the tests compare the collected codes as raw sequences.
    bool OnBroadcast(int code, KObject*, const void*, const void*) override {
        codes.push_back(code);
        return true;
    }
};

struct ObjectEvents {
    std::vector<int> codes;
    // Fits the object-event slot of AddListener, the third argument, not the connection-event slot
    // used elsewhere.
    static bool On(void* t, int, int code, KPlug*, const void*, const void*, int) {
        static_cast<ObjectEvents*>(t)->codes.push_back(code);
        return true;
    }
};

class Sink : public KObjectEventSink {
public:
    explicit Sink(std::vector<int>* kinds) : mKinds(kinds) {}
    void OnObjectEvent(const KObjectEventRecord& record) override {
        // Every record must carry this tag and a handle that still resolves to the object the
        // record names.
        EXPECT_EQ(record.tag, 336738);
        EXPECT_EQ(record.objectRef.Get(), record.object);
        mKinds->push_back(record.kind);
    }

private:
    std::vector<int>* mKinds;
};

// A list whose watcher refuses additions.
class RefusingList : public KGenericObjectList {
public:
    bool refuse = true;
    // Vetoes only the adding notification and only while refuse is set; any other change passes.
    bool AcceptListChange(KObject*, int code, KObject*, int) override {
        return !(refuse && code == kListAdding);
    }
};

}  // namespace

TEST_F(KObjectTest, NamesBlankBecomeOne) {
    KObject* object = Make("First");
    EXPECT_STREQ(object->GetName(), "First");
    // An empty name and a name of spaces alike become "1"; setting "x" first makes each blank a
    // real change.
    for (const char* blank : {"", "   "}) {
        object->SetName("x");
        object->SetName(blank);
        EXPECT_STREQ(object->GetName(), "1") << "[" << blank << "]";
    }
    object->SetNameQuiet("");
    EXPECT_STREQ(object->GetName(), "");   // the quiet form takes it as it is
    object->Destroy();
}

TEST_F(KObjectTest, RenameSendsEventsInOrder) {
    KObject* object = Make("A");
    auto* receiver = new Receiver;
    receiver->ConnectSource(object);
    ObjectEvents events;
    object->AddListener(&events, nullptr, &ObjectEvents::On, nullptr);
    object->SetName("B");
    // The repeated identical name must add nothing, so each expected sequence holds a single
    // rename.
    object->SetName("B");   // unchanged: nothing
    EXPECT_EQ(receiver->codes, (std::vector<int>{8, 12}));
    EXPECT_EQ(events.codes, (std::vector<int>{27, 28}));
    receiver->Destroy();
    object->Destroy();
}

TEST_F(KObjectTest, FullNameHelpers) {
    KString doc, kind, ns, name;
    // Traced: document Doc, kind Model, namespace ns1:ns2 with its inner colon kept, and name Cube
    // after the last colon.
    KObjectSplitFullName("Doc:::Model::ns1:ns2:Cube", doc, kind, ns, name);
    EXPECT_STREQ(doc.Buffer(), "Doc");
    EXPECT_STREQ(kind.Buffer(), "Model");
    EXPECT_STREQ(ns.Buffer(), "ns1:ns2");
    EXPECT_STREQ(name.Buffer(), "Cube");
    // A bare name fills only name and clears the other outputs, which still held the previous
    // split's parts.
    KObjectSplitFullName("Cube", doc, kind, ns, name);
    EXPECT_STREQ(name.Buffer(), "Cube");
    EXPECT_TRUE(kind.IsEmpty() && ns.IsEmpty() && doc.IsEmpty());

    // Writes kind, "::", namespace, ":" and name, and drops the kind and namespace parts when they
    // are empty.
    EXPECT_STREQ(KObjectJoinFullName("Model", "ns", "Cube").Buffer(), "Model::ns:Cube");
    EXPECT_STREQ(KObjectJoinFullName("", "", "Cube").Buffer(), "Cube");

    struct Join {
        const char* outer;
        const char* inner;
        const char* expected;
    };
    // Leading and trailing colons of the inner part are dropped, and the outer is not repeated
    // when the inner already begins with it as a whole segment: "a" with "a:b" stays "a:b", but
    // "xa:b" only shares letters and is prefixed.
    const Join kJoins[] = {
        {"", "b", "b"},          {"a", "", "a"},         {"a", "b", "a:b"},
        {"a", ":b", "a:b"},      {"a", "a:b", "a:b"},    {"a", "xa:b", "a:xa:b"},
        {"a", "b:", "a:b"},      {"", ":b", "b"},
    };
    for (const Join& j : kJoins) {
        SCOPED_TRACE(std::string(j.outer) + " + " + j.inner);
        EXPECT_STREQ(KObjectJoinNamespaces(j.outer, j.inner).Buffer(), j.expected);
    }
    // The shared leading segments of the base are removed: a:b under a:b:c:d leaves c:d, and a:x
    // against a:b shares only a, leaving b.
    EXPECT_STREQ(KObjectRelativeNamespace("a:b", "a:b:c:d").Buffer(), "c:d");
    EXPECT_STREQ(KObjectRelativeNamespace("a:x", "a:b").Buffer(), "b");
    EXPECT_STREQ(KObjectRelativeNamespace("", "a:b").Buffer(), "a:b");

    KObject* object = Make("Cube");
    // SetFullName takes namespace and name from the string, but GetFullName gives only
    // namespace:name, without the kind.
    object->SetFullName("Model::lvl:Cube2");
    EXPECT_STREQ(object->GetName(), "Cube2");
    EXPECT_STREQ(object->GetNamespace(), "lvl");
    EXPECT_STREQ(object->GetFullName(), "lvl:Cube2");
    object->SetName("Other");
    // The full name follows the current parts, so a later rename shows up in it.
    EXPECT_STREQ(object->GetFullName(), "lvl:Other");
    object->Destroy();
}

TEST_F(KObjectTest, SelectionFlagsAndSerials) {
    KObject* object = Make("S");
    auto* receiver = new Receiver;
    receiver->ConnectSource(object);
    // SetFlags returns true only when the flags change; selecting gives a positive serial.
    EXPECT_TRUE(object->SetFlags(1));
    const int serial = object->GetSelectionSerial();
    EXPECT_GT(serial, 0);
    EXPECT_FALSE(object->SetFlags(1));   // selected again
    EXPECT_EQ(object->GetSelectionSerial(), serial);
    // Setting bit 1 on an object still selected changes the flags and gives a newer serial.
    EXPECT_TRUE(object->SetFlags(3));    // bit 0 stays set, bit 1 set
    EXPECT_GT(object->GetSelectionSerial(), serial);
    EXPECT_TRUE(object->SetFlags(0));
    // Two codes for each of the three changing calls; the repeated SetFlags(1) contributed none.
    EXPECT_EQ(receiver->codes, (std::vector<int>{6, 27, 27, 16, 7, 17}));
    object->SetFlags(1);
    // ClearSelection after reselecting leaves no flags set at all.
    object->ClearSelection();
    EXPECT_EQ(object->GetObjectFlags(), 0);
    receiver->Destroy();
    object->Destroy();
}

TEST_F(KObjectTest, SourceEventsBecomeBroadcastsAndSinkRecords) {
    auto* parent = new Receiver;
    KObject* child = Make("Child");
    std::vector<int> kinds;
    parent->SetEventSink(new Sink(&kinds));
    auto* watcher = new Receiver;
    watcher->ConnectSource(parent);
    parent->ConnectSource(child);
    parent->DisconnectSource(child);
    // Connecting and disconnecting each yield two records, in the order 1, 4 then 2, 5.
    EXPECT_EQ(kinds, (std::vector<int>{1, 4, 2, 5}));
    // The watcher, a destination of the parent, hears each source change as three broadcasts, the
    // same last code after both.
    EXPECT_EQ(watcher->codes, (std::vector<int>{30, 4, 33, 31, 5, 33}));
    watcher->Destroy();
    parent->Destroy();
    child->Destroy();
}

TEST_F(KObjectTest, BroadcastReachesObjectDestinationsWithoutAView) {
    KObject* object = Make("O");
    KPlug plain;
    plain.ConnectSource(object);
    // A plain KPlug as the only destination takes the broadcast without any child plug being made.
    object->BroadcastEvent25();
    EXPECT_EQ(object->GetChildPlugCount(), 0);

    // Receivers either side of a plain destination hear it, and no typed
    // view is made to find them.
    auto* first = new Receiver;
    auto* receiver = new Receiver;
    first->ConnectSource(object);
    KPlug plainAfter;
    plainAfter.ConnectSource(object);
    receiver->ConnectSource(object);
    first->codes.clear();
    receiver->codes.clear();
    // Receivers listed before and after the plain plug each hear the broadcast once.
    object->BroadcastEvent25();
    EXPECT_EQ(first->codes, (std::vector<int>{25}));
    EXPECT_EQ(receiver->codes, (std::vector<int>{25}));
    EXPECT_EQ(object->GetChildPlugCount(), 0);
    // The typed count skips the plain plugs and sees only the two receivers.
    EXPECT_EQ(object->GetDestinationCount(kPlugTypeKObject), 2);
    first->Destroy();
    receiver->Destroy();
    object->Destroy();
}

TEST_F(KObjectTest, DestroyingEitherSideCutsConnections) {
    KObject* a = Make("A");
    KObject* b = Make("B");
    KObject* c = Make("C");
    b->ConnectSource(a);
    c->ConnectSource(b);
    // A handle taken before destruction reads null afterwards.
    HdlKObject refB = HdlKObject::FromPlug(b);
    b->Destroy();
    EXPECT_EQ(refB.Get(), nullptr);
    // The KPlug forms count every connection, whatever its type.
    EXPECT_EQ(a->KPlug::GetDestinationCount(), 0);
    EXPECT_EQ(c->KPlug::GetSourceCount(), 0);
    a->Destroy();
    c->Destroy();
}

TEST_F(KObjectTest, TypedConnectionAccessFiltersObjects) {
    KObject* object = Make("O");
    KObject* source = Make("Src");
    KPlug plainPlug;
    object->ConnectSource(&plainPlug);
    object->ConnectSource(source);
    // -1 and kPlugTypeKPlug both count the plain plug and the object; kPlugTypeKObject counts only
    // the object.
    EXPECT_EQ(object->GetSourceCount(-1), 2);
    EXPECT_EQ(object->GetSourceCount(kPlugTypeKPlug), 2);
    EXPECT_EQ(object->GetSourceCount(kPlugTypeKObject), 1);
    EXPECT_EQ(object->GetSourceObject(0, kPlugTypeKObject), source);
    // Unfiltered index 0 is the plain plug, not an object, so null; index 5 is past the end.
    EXPECT_EQ(object->GetSourceObject(0, -1), nullptr);   // a plain plug
    EXPECT_EQ(object->GetSource(5, -1), nullptr);
    EXPECT_EQ(source->GetDestinationObject(0, kPlugTypeKObject), object);
    source->Destroy();
    // Destroying the source also removes it from the typed count.
    EXPECT_EQ(object->GetSourceCount(kPlugTypeKObject), 0);
    object->Destroy();
}

TEST_F(KObjectTest, PropertyIndicesAreChecked) {
    KObject* object = Make("P");
    // With one property, indices 1 and -1 are out of range for lookup, removal and destruction
    // alike.
    object->CreateProperty("a", eKPropInt, nullptr, false, false, nullptr, false);
    EXPECT_EQ(object->GetProperty(1), nullptr);
    EXPECT_EQ(object->GetProperty(-1), nullptr);
    EXPECT_FALSE(object->RemovePropertyAt(1));
    EXPECT_FALSE(object->RemovePropertyAt(-1));
    EXPECT_FALSE(object->DestroyProperty(3));
    EXPECT_EQ(object->GetPropertyCount(), 1);
    EXPECT_EQ(object->FindPropertyByName("A"), nullptr);   // case-sensitive
    object->Destroy();
}

TEST_F(KObjectTest, UserPropertiesAndCopies) {
    KObject* a = Make("A");
    KObject* b = Make("B");
    KProperty* pa = a->CreateProperty("Size", eKPropDouble, nullptr, false, false, nullptr, false);
    // The fourth argument makes this property animatable; its value 9 does not reach b through
    // Copy.
    a->CreateProperty("Anim", eKPropDouble, nullptr, true, false, nullptr, false)->SetDouble(9);
    // The fifth argument makes this a user property, the only kind GetUserPropertyCount counts.
    KProperty* ua = a->CreateProperty("Note", eKPropString, nullptr, false, true, nullptr, false);
    ua->FromString("hello");
    KProperty* pb = b->CreateProperty("Size", eKPropDouble, nullptr, false, false, nullptr, false);
    KProperty* animB = b->CreateProperty("Anim", eKPropDouble, nullptr, true, false, nullptr, false);
    pa->SetDouble(4.0);
    EXPECT_EQ(a->GetUserPropertyCount(), 1);
    EXPECT_EQ(a->GetUserProperty(0), ua);
    EXPECT_EQ(a->GetUserProperty(1), nullptr);
    // With 1 | 4 the Size value 4.0 arrives and b gains one user property; the later copy with 8
    // carries the changed text.
    b->Copy(a, 1 | 4);
    EXPECT_EQ(pb->GetDouble(), 4.0);
    EXPECT_EQ(animB->GetDouble(), 0.0);   // animatable values are not copied
    ASSERT_EQ(b->GetUserPropertyCount(), 1);
    ua->FromString("changed");
    b->Copy(a, 8);
    EXPECT_STREQ(b->GetUserProperty(0)->ToString().Buffer(), "changed");
    // RemoveUserProperty refuses a property that is not a user property.
    EXPECT_FALSE(a->RemoveUserProperty(pa));
    EXPECT_TRUE(a->RemoveUserProperty(ua));
    a->Destroy();
    b->Destroy();
}

TEST_F(KObjectTest, Detachable) {
    KObject* object = Make("D");
    // With argument 1 an unconnected object is not detachable; with 0 it is.
    EXPECT_TRUE(object->IsDetachable(0));
    EXPECT_FALSE(object->IsDetachable(1));
    KObject* container = Make("Container");
    object->SetContainer(container);
    container->ConnectSource(object);
    EXPECT_EQ(object->GetContainer(), container);
    EXPECT_TRUE(object->IsDetachable(0));   // one destination: its container
    KObject* other = Make("Other");
    other->ConnectSource(object);
    // A destination besides the container makes the object no longer detachable.
    EXPECT_FALSE(object->IsDetachable(0));
    other->Destroy();
    KProperty* p = object->CreateProperty("p", eKPropInt, nullptr, false, false, nullptr, false);
    KPlug plug;
    // An incoming connection on one of its properties also keeps the object attached.
    p->ConnectSource(&plug);
    EXPECT_FALSE(object->IsDetachable(0));
    p->DisconnectSource(&plug);
    object->Destroy();   // its container link disconnects it from the container
    EXPECT_EQ(container->KPlug::GetSourceCount(), 0);
    container->Destroy();
}

TEST_F(KObjectTest, WorldNumbersObjectsAndReusesFreedIds) {
    KObject* a = Make("a");
    KObject* b = Make("b");
    KObject* c = Make("c");
    // Ids are handed out from 0 in creation order.
    EXPECT_EQ(a->GetId(), 0);
    EXPECT_EQ(b->GetId(), 1);
    EXPECT_EQ(c->GetId(), 2);
    EXPECT_EQ(KWorldGet()->GetObject(1), b);
    b->Destroy();
    EXPECT_EQ(KWorldGet()->GetObject(1), nullptr);
    KObject* d = Make("d");
    // The freed id 1 is given out again before any new one.
    EXPECT_EQ(d->GetId(), 1);
    EXPECT_EQ(a->GetSpace(), KWorldGet()->GetSpaceA());
    a->Destroy();
    c->Destroy();
    d->Destroy();
}

TEST_F(KObjectTest, ListsHoldWeakReferences) {
    auto* list = new KObjectList;
    KObject* a = Make("Alpha");
    KObject* b = Make("Beta");
    EXPECT_EQ(list->Add(a), 0);
    EXPECT_EQ(list->Add(b), 1);
    // InsertAt returns the place used; b is now listed at 0 and 2.
    EXPECT_EQ(list->InsertAt(0, HdlKObject::FromPlug(b)), 0);
    EXPECT_EQ(list->FindByName("Alpha").Get(), a);
    EXPECT_TRUE(list->FindByName("alpha").IsNull());   // exact names only
    EXPECT_TRUE(list->Remove(HdlKObject::FromPlug(b)));   // the last of the two
    EXPECT_EQ(list->GetCount(), 2);
    EXPECT_EQ(list->GetObject(0), b);
    b->Destroy();
    EXPECT_EQ(list->GetObject(0), nullptr);   // dead reference
    EXPECT_EQ(list->GetObject(1), a);
    EXPECT_FALSE(list->RemoveAt(7));
    // Clear(true) also destroys the listed objects, so a's world slot 0 empties.
    list->Clear(true);
    EXPECT_EQ(list->GetCount(), 0);
    EXPECT_EQ(KWorldGet()->GetObject(0), nullptr);   // a was destroyed
    list->Destroy();

    RefusingList refusing;
    // The list lives on the stack; without kHeapOwned its Destroy leaves it alone, as the count
    // afterwards shows.
    refusing.ModifyFlags(KPlug::kHeapOwned, false);
    KObject* c = Make("C");
    // The refused addition returns -1 and lists nothing.
    EXPECT_EQ(refusing.Add(c), -1);
    EXPECT_EQ(refusing.GetCount(), 0);
    refusing.refuse = false;
    EXPECT_EQ(refusing.Add(c), 0);
    refusing.Destroy();   // not heap-owned: does nothing
    EXPECT_EQ(refusing.GetCount(), 1);
    c->Destroy();
}

// Destroying one object of a list may destroy others listed after it.
TEST_F(KObjectTest, ClearWithDestroySurvivesCascades) {
    class Cascading : public KObject {
    public:
        KObject* partner = nullptr;
        ~Cascading() override {
            if (partner != nullptr) partner->Destroy();
        }
    };
    auto* list = new KObjectList;
    auto* first = new Cascading;
    auto* second = new Cascading;
    second->partner = first;   // destroying second destroys first
    list->Add(first);
    list->Add(second);
    // Destroying second also destroys first, which is listed too; Clear(true) must still end with
    // an empty list.
    list->Clear(true);
    EXPECT_EQ(list->GetCount(), 0);
    list->Destroy();
}

TEST_F(KObjectTest, PropertyObjectListKeepsObjectsInOrder) {
    KObject* owner = Make("Owner");
    auto* list = new KPropertyObjectList(owner, "Members");
    // A property object list carries the object-list info flag and prints as a fixed marker, not
    // its members.
    EXPECT_TRUE(list->HasInfoFlag(KPropertyInfo::kIsObjectList));
    EXPECT_STREQ(list->ToString().Buffer(), "ObjectList!");
    KObject* a = Make("a");
    KObject* b = Make("b");
    KObject* c = Make("c");
    EXPECT_TRUE(list->Add(a));
    EXPECT_TRUE(list->Add(c));
    EXPECT_TRUE(list->InsertAt(1, b));
    EXPECT_EQ(list->GetCount(), 3);
    EXPECT_EQ(list->GetObject(1), b);
    EXPECT_EQ(list->IndexOf(c), 2);
    EXPECT_EQ(list->IndexOf(owner), -1);
    // Removal raises the change count.
    const int changes = list->GetChangeCount();
    EXPECT_TRUE(list->Remove(b));
    EXPECT_GT(list->GetChangeCount(), changes);
    EXPECT_EQ(list->GetObject(1), c);
    EXPECT_TRUE(list->SetAt(0, b));
    EXPECT_EQ(list->GetObject(0), b);
    list->SetTypes(7, kPlugTypeKProperty);   // objects are no longer accepted
    int companion, filter;
    list->GetTypes(companion, filter);
    EXPECT_EQ(companion, 7);
    EXPECT_EQ(filter, kPlugTypeKProperty);
    EXPECT_FALSE(list->Add(a));
    c->Destroy();
    // Destroying c drops it from the list.
    EXPECT_EQ(list->GetCount(), 1);
    list->Clear();   // a filter that refuses objects cannot cut them
    EXPECT_EQ(list->GetCount(), 1);
    // -1, -1 lifts the types so Clear can cut a.
    list->SetTypes(-1, -1);
    list->Clear();
    EXPECT_EQ(list->GetCount(), 0);
    a->Destroy();
    b->Destroy();
    owner->Destroy();
}

TEST_F(KObjectTest, MergeMovesConnectionsInOrder) {
    KObject* from = Make("From");
    KObject* to = Make("To");
    KObject* s1 = Make("s1");
    KObject* s2 = Make("s2");
    KObject* existing = Make("existing");
    KObject* d = Make("d");
    to->ConnectSource(existing);
    from->ConnectSource(s1);
    from->ConnectSource(s2);
    from->ConnectSource(existing);   // already on the other side: cut, not doubled
    d->ConnectSource(from);
    KProperty* mine = from->CreateProperty("P", eKPropDouble, nullptr, false, false, nullptr, false);
    KProperty* theirs = to->CreateProperty("P", eKPropDouble, nullptr, false, false, nullptr, false);
    KObject* watcher = Make("w");
    KProperty* ref = watcher->CreateReferenceProperty(mine, "Ref");
    ASSERT_NE(ref, nullptr);

    // The merge returns false here, yet from loses every connection: to keeps existing first, then
    // s1 and s2, without a second existing, and d now has to as its source.
    EXPECT_FALSE(from->Merge(to, KObject::kMergeMoveSources | KObject::kMergeMoveDestinations, nullptr, nullptr));
    EXPECT_EQ(from->KPlug::GetSourceCount(), 0);
    EXPECT_EQ(from->KPlug::GetDestinationCount(), 0);
    ASSERT_EQ(to->KPlug::GetSourceCount(), 3);
    EXPECT_EQ(to->KPlug::GetSource(0), existing);
    EXPECT_EQ(to->KPlug::GetSource(1), s1);
    EXPECT_EQ(to->KPlug::GetSource(2), s2);
    EXPECT_EQ(d->KPlug::GetSource(0), to);
    // The reference moved to the namesake property and survived the move.
    EXPECT_EQ(watcher->FindPropertyByName("Ref"), ref);
    // The Ref property stays the same object but now refers to to's P, and mine has no referrers
    // left.
    EXPECT_EQ(ref->GetReferencedProperty(), theirs);
    EXPECT_EQ(mine->GetReferrerCount(), 0);

    KObject* named = Make("Named");
    named->SetNamespace("lvl");
    // Copies name and namespace from the target into from and marks the target merged.
    EXPECT_TRUE(from->Merge(named, KObject::kMergeTakeIdentity, nullptr, nullptr));
    EXPECT_STREQ(from->GetName(), "Named");
    EXPECT_STREQ(from->GetNamespace(), "lvl");
    EXPECT_TRUE(named->GetCapabilities() & KObject::kCapabilityMerged);

    // Objects listed in the merge context are cut loose instead of moved.
    KObjectList handled;
    handled.ModifyFlags(KPlug::kHeapOwned, false);
    KObject* x = Make("X");
    from->ConnectSource(x);
    handled.Add(x);
    // Objects in the context's list are cut from from and not connected to to.
    KMergeContext context{&handled, nullptr};
    from->Merge(to, KObject::kMergeMoveSources, nullptr, &context);
    EXPECT_EQ(from->KPlug::GetSourceCount(), 0);
    EXPECT_FALSE(to->IsSourceConnected(x));
    for (KObject* o : {from, to, s1, s2, existing, d, watcher, named, x}) o->Destroy();
}
