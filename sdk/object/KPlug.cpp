#include "sdk/object/KPlug.h"

#include "sdk/base/KShardedCount.h"

#include <algorithm>
#include <atomic>

namespace duzsdk {

namespace {

KShardedCount gLivePlugs;

// Position of the last entry for plug; the end when the plug is null or
// absent.
int InsertPosition(const KPlugConnectionList& list, const KPlug* before) {
    const int found = before != nullptr ? list.find_last(before) : -1;
    return found != -1 ? found : static_cast<int>(list.size());
}

// The list's stamp changes with every edit, only through these, to a number
// no list had before. Plugs of managers in other threads are edited at the
// same time: each thread takes its numbers from a block of its own, and only
// a new block costs an atomic operation.
constexpr uint64_t kStampBlock = 4096;
std::atomic<uint64_t> gStampBlocks{2};
constinit thread_local uint64_t tNextStamp = 0;
constinit thread_local uint64_t tStampEnd = 0;

uint64_t NewStamp() {
    if (tNextStamp == tStampEnd) {
        tNextStamp = gStampBlocks.fetch_add(kStampBlock, std::memory_order_relaxed);
        tStampEnd = tNextStamp + kStampBlock;
    }
    return tNextStamp++;
}

void ClearEntries(KPlugConnectionList& list, uint64_t& stamp) {
    stamp = NewStamp();
    list.clear();
}

// A mirroring child keeps its owner's entries as an ordered subsequence.
// The child's entries, paired in order with the owner's entries of the same
// plug: the first whose owner entry stands at or after ownerPosition, by its
// index in the child (its owner entry's index in pairedAt); -1 when none.
// One merged walk, without rescanning the owner's list.
int FirstMirrorAtOrAfter(const KPlugConnectionList& ownerList, const KPlugConnectionList& childList,
                         int ownerPosition, int& pairedAt) {
    auto owner = ownerList.begin();
    int j = 0;
    int i = 0;
    for (const KPlugConnection& entry : childList) {
        while (owner != ownerList.end() && (*owner).plug != entry.plug) {
            ++owner;
            ++j;
        }
        if (owner == ownerList.end()) break;
        if (j >= ownerPosition) {
            pairedAt = j;
            return i;
        }
        ++owner;
        ++j;
        ++i;
    }
    return -1;
}

// Where a new owner entry at ownerPosition goes in a child that mirrors the
// owner: before its first entry at or after that position.
int ChildInsertPosition(const KPlugConnectionList& ownerList,
                        const KPlugConnectionList& childList, int ownerPosition) {
    // Appending to the owner appends to the child: no walk needed.
    if (ownerPosition >= static_cast<int>(ownerList.size())) return static_cast<int>(childList.size());
    int pairedAt = 0;
    const int at = FirstMirrorAtOrAfter(ownerList, childList, ownerPosition, pairedAt);
    return at >= 0 ? at : static_cast<int>(childList.size());
}

// The child's entry that mirrors the owner's entry at ownerIndex. A plug the
// child lists once is found directly; one listed more than once is paired
// with the owner's entries, so a cut of an earlier duplicate does not take
// the child's later one.
int MirroredIndex(const KPlugConnectionList& ownerList, const KPlugConnectionList& childList,
                  int ownerIndex, const KPlug* plug) {
    if (ownerIndex < 0 || childList.count(plug) <= 1) return childList.find_last(plug);
    int pairedAt = -1;
    const int at = FirstMirrorAtOrAfter(ownerList, childList, ownerIndex, pairedAt);
    return at >= 0 && pairedAt == ownerIndex ? at : childList.find_last(plug);
}

// Index of plug's last entry in list, the list of self. When the other
// side's list (mirror) lists every entry between the two and is short, a
// walk over it tells whether plug is listed once; such an entry may be taken
// at either end of a long list without its table.
constexpr std::size_t kShortMirror = 16;

int FindEntry(const KPlugConnectionList& list, const KPlug* plug, std::uint32_t remembered, std::uint32_t tag,
              const KPlugConnectionList& mirror, const KPlug* self, bool mirrors) {
    if (mirrors && mirror.size() <= kShortMirror && mirror.size() < list.size() && mirror.count(self) == 1)
        return list.find_only(plug, remembered, tag);
    return list.find_last(plug);
}

int FirstEntryOf(const KPlugConnectionList& list, const KPlug* plug) {
    int index = 0;
    for (const KPlugConnection& entry : list) {
        if (entry.plug == plug) return index;
        ++index;
    }
    return -1;
}

KPlug* TopLevel(KPlug* plug) {
    while (plug != nullptr && (plug->GetFlags() & KPlug::kRegisteredChild) && plug->GetOwner())
        plug = plug->GetOwner();
    return plug;
}

struct ChildInsert {
    KPlug* child;
    int position;
};

// A connection between two top-level plugs without child plugs that neither
// side could hear: it is made without its events.
bool IsUnheard(const KPlug* source, const KPlug* destination, int flags) {
    if ((flags & kConnectionOneWay) || (destination->GetFlags() & KPlug::kOneWaySink)) return false;
    if (((source->GetFlags() | destination->GetFlags()) & KPlug::kRegisteredChild) != 0) return false;
    if (source->GetChildPlugCount() != 0 || destination->GetChildPlugCount() != 0) return false;
    return !destination->HearsConnectionEvents(source, true) && !source->HearsConnectionEvents(destination, false);
}

}  // namespace

int KPlug::InsertListEntry(bool sources, int pos, KPlugConnection entry, KPlugConnectionList::SlotHint hint) {
    KPlugConnectionList& list = sources ? mSources : mDestinations;
    const uint64_t before = mListStamp;
    mListStamp = NewStamp();
    if (pos < 0 || pos > static_cast<int>(list.size())) pos = static_cast<int>(list.size());
    list.insert(static_cast<std::size_t>(pos), entry, hint);
    if (mTwin != EPlugTwin::kNone) ListEdited(sources, pos, entry.plug, true, before);
    return pos;
}

void KPlug::EraseListEntry(bool sources, int pos, KPlugConnectionList::SlotHint hint) {
    KPlugConnectionList& list = sources ? mSources : mDestinations;
    const uint64_t before = mListStamp;
    mListStamp = NewStamp();
    const KPlug* other = list.PlugAt(static_cast<std::size_t>(pos));
    list.erase(static_cast<std::size_t>(pos), hint);
    if (mTwin != EPlugTwin::kNone) ListEdited(sources, pos, other, false, before);
}

KPlug::KPlug() : mFilter(PlugTypeInfoGet(kPlugTypeNone)), mListStamp(NewStamp()) {
    gLivePlugs.Add(1);
}

KPlug::~KPlug() {
    mFlags |= kTornDown;   // nothing may report on a plug that is going away
    DisconnectAll();
    if (mHandle != nullptr) {
        if (KPlugHandlePool* pool = KPlugHandlePoolGet()) pool->Release(this, mHandle);
        mHandle = nullptr;
    }
    if (mRare != nullptr) {
        for (KPlugListener* listener : mRare->listeners) delete listener;
        mRare->listeners.clear();
    }
    if (mOwner != nullptr && (mFlags & kRegisteredChild)) mOwner->UnregisterChild(this);
    gLivePlugs.Add(-1);
}

int KPlug::GetLiveCount() { return static_cast<int>(gLivePlugs.Sum()); }

KPlug::Rare& KPlug::EnsureRare() {
    if (mRare == nullptr) mRare = std::make_unique<Rare>();
    return *mRare;
}

const std::vector<KPlug*>& KPlug::Children() const {
    static const std::vector<KPlug*> kNoChildren;
    return mRare != nullptr ? mRare->children : kNoChildren;
}

KPlugTypeInfo* KPlug::ClassTypeInfo() { return PlugTypeInfoGetRecord(kPlugTypeKPlug); }

void* KPlug::GetInterface(unsigned id) {
    if (id == 0 || id == 2 || id == kInterfaceObjectModel) return this;
    return nullptr;
}

void KPlug::Destroy(int) { delete this; }

void KPlug::Initialize(KObjectSpace*) {}

void KPlug::Teardown() {
    if (mFlags & kTornDown) return;
    SendObjectEvent(0, kObjectEventTeardown, this, nullptr, nullptr, 0);
    mFlags |= kTornDown;
    DisconnectAll();
}

bool KPlug::IsPlugType(int number) const {
    const KPlugTypeInfo* info = GetPlugTypeInfo();
    return info != nullptr && info->IsA(number);
}

int KPlug::GetPlugTypeNumber() const { return GetPlugTypeInfo()->GetTypeNumber(); }

const char* KPlug::GetPlugTypeName() const { return GetPlugTypeInfo()->GetName(); }

KPlugTypeInfo* KPlug::GetPlugTypeInfo() const { return ClassTypeInfo(); }

KPlug* KPlug::CreateChildPlug(KPlugFilter*) {
    KPlug* plug = new KPlug;
    plug->Initialize(nullptr);
    return plug;
}

bool KPlug::IsReplacementPending(KPlug* a, KPlug* b) {
    return mOwner != nullptr && mOwner->IsReplacementPending(a, b);
}

bool KPlug::IsDetachable(int) { return mOwner != nullptr; }

// ---- event channels --------------------------------------------------------

bool KPlug::SendValueEvent(int a, int code, KPlug* plug, const void* newValue,
                           const void* oldValue, int d) {
    if (mOwner != nullptr && !(mFlags & kCreatedByOwner))
        return mOwner->SendValueEvent(a, code, plug, newValue, oldValue, d);
    return DispatchValueToListeners(a, code, plug, newValue, oldValue, d);
}

bool KPlug::SendObjectEvent(int a, int code, KPlug* object, const void* data, const void* c,
                            int d) {
    if (mOwner != nullptr && !(mFlags & kCreatedByOwner))
        return mOwner->SendObjectEvent(a, code, object, data, c, d);
    return DispatchObjectToListeners(a, code, object, data, c, d);
}

bool KPlug::SendConnectionEvent(const KPlugEventChain* chain, int code, KPlug* plug, int index,
                                KPlug* other, int flags, KPlug* extra) {
    if (mOwner != nullptr && !(mFlags & kCreatedByOwner)) {
        KPlugEventChain link{chain, this};
        return mOwner->SendConnectionEvent(&link, code, plug, index, other, flags, extra);
    }
    return DispatchConnectionToListeners(chain, code, plug, index, other, flags, extra);
}

// Each dispatch walks by index and re-reads the count, so a handler may add
// listeners; removed ones are only marked and are freed once the outermost
// dispatch is over.
bool KPlug::DispatchValueToListeners(int a, int code, KPlug* plug, const void* newValue,
                                     const void* oldValue, int d) {
    bool result = true;
    if (mRare == nullptr) return result;
    ++mRare->dispatchDepth;
    for (std::size_t i = 0; i < mRare->listeners.size(); ++i) {
        KPlugListener* l = mRare->listeners[i];
        if (l->active && l->onValue && !l->onValue(l->target, a, code, plug, newValue, oldValue, d))
            result = false;
    }
    --mRare->dispatchDepth;
    PurgeListeners();
    return result;
}

bool KPlug::DispatchObjectToListeners(int a, int code, KPlug* object, const void* data,
                                      const void* c, int d) {
    bool result = true;
    if (mRare == nullptr) return result;
    ++mRare->dispatchDepth;
    for (std::size_t i = 0; i < mRare->listeners.size(); ++i) {
        KPlugListener* l = mRare->listeners[i];
        if (l->active && l->onObject && !l->onObject(l->target, a, code, object, data, c, d))
            result = false;
    }
    --mRare->dispatchDepth;
    PurgeListeners();
    return result;
}

bool KPlug::DispatchConnectionToListeners(const KPlugEventChain* chain, int code, KPlug* plug,
                                          int index, KPlug* other, int flags, KPlug* extra) {
    bool result = true;
    if (mRare == nullptr) return result;
    ++mRare->dispatchDepth;
    for (std::size_t i = 0; i < mRare->listeners.size(); ++i) {
        KPlugListener* l = mRare->listeners[i];
        if (l->active && l->onConnection &&
            !l->onConnection(l->target, chain, code, plug, index, other, flags, extra))
            result = false;
    }
    --mRare->dispatchDepth;
    PurgeListeners();
    return result;
}

void KPlug::PurgeListeners() {
    if (mRare == nullptr || mRare->dispatchDepth > 0) return;
    auto& list = mRare->listeners;
    auto end = std::remove_if(list.begin(), list.end(), [](KPlugListener* l) {
        if (l->active) return false;
        delete l;
        return true;
    });
    list.erase(end, list.end());
}

KPlugListener* KPlug::AddListener(void* target, KPlugValueHandler onValue,
                                  KPlugObjectHandler onObject,
                                  KPlugConnectionHandler onConnection) {
    std::vector<KPlugListener*>& listeners = EnsureRare().listeners;
    KPlugListener* listener = new KPlugListener;
    listener->target = target;
    listener->onValue = onValue;
    listener->onObject = onObject;
    listener->onConnection = onConnection;
    listeners.push_back(listener);
    return listener;
}

bool KPlug::RemoveListener(KPlugListener* listener) {
    if (mRare == nullptr || listener == nullptr) return false;
    auto it = std::find(mRare->listeners.begin(), mRare->listeners.end(), listener);
    if (it == mRare->listeners.end() || !listener->active) return false;
    listener->active = false;
    PurgeListeners();
    return true;
}

void KPlug::OnConnectionsChanged(KPlug* plug) {
    if (mOwner != nullptr) mOwner->OnConnectionsChanged(plug);
}

void KPlug::SendEvent16() {
    SendConnectionEvent(nullptr, kEventPlug16, this, -1, nullptr, 0, nullptr);
}

void KPlug::SendEvent17() {
    SendConnectionEvent(nullptr, kEventPlug17, this, -1, nullptr, 0, nullptr);
}

// ---- owner and child plugs -------------------------------------------------

bool KPlug::SetOwner(KPlug* owner) {
    if (owner == mOwner) return false;
    if (owner != nullptr) {
        SetOwner(nullptr);
        mOwner = owner;
        if (mFlags & kRegisteredChild) owner->RegisterChild(this);
    } else {
        if ((mFlags & kRegisteredChild) && mOwner != nullptr) mOwner->UnregisterChild(this);
        mOwner = nullptr;
    }
    return true;
}

bool KPlug::AddChildPlug(KPlug* plug) {
    if (plug == nullptr || plug->mOwner == this) return false;
    plug->SetOwner(this);
    return true;
}

bool KPlug::RemoveChildPlug(KPlug* plug) {
    if (plug == nullptr || plug->mOwner != this) return false;
    return plug->SetOwner(nullptr);
}

void KPlug::RegisterChild(KPlug* child) {
    std::vector<KPlug*>& children = EnsureRare().children;
    if (std::find(children.begin(), children.end(), child) != children.end()) return;
    children.push_back(child);
    ClearEntries(child->mSources, child->mListStamp);
    ClearEntries(child->mDestinations, child->mListStamp);
    for (const KPlugConnection& entry : mSources) {
        if (child->AcceptsSource(entry.plug))
            child->InsertListEntry(true, -1, entry);
    }
    for (const KPlugConnection& entry : mDestinations) {
        if (child->AcceptsDestination(entry.plug))
            child->InsertListEntry(false, -1, entry);
    }
}

void KPlug::UnregisterChild(KPlug* child) {
    if (mRare != nullptr) {
        auto it = std::find(mRare->children.begin(), mRare->children.end(), child);
        if (it != mRare->children.end()) mRare->children.erase(it);
    }
    // A detached child no longer mirrors anything.
    ClearEntries(child->mSources, child->mListStamp);
    ClearEntries(child->mDestinations, child->mListStamp);
}

KPlug* KPlug::GetChildPlugAt(int index) const {
    if (index < 0 || index >= GetChildPlugCount()) return nullptr;
    return mRare->children[index];
}

KPlug* KPlug::FindChildPlug(const KPlugFilter* type) const {
    if (type == nullptr || type->GetTypeNumber() == kPlugTypeNone ||
        type->GetTypeNumber() == kPlugTypeKPlug)
        return const_cast<KPlug*>(this);
    const std::vector<KPlug*>& children = Children();
    for (int i = static_cast<int>(children.size()) - 1; i >= 0; --i) {
        if (children[i]->mFilter != nullptr && children[i]->mFilter->IsSameType(type))
            return children[i];
    }
    return nullptr;
}

bool KPlug::HasDestinationOfType(const KPlugFilter* type) const {
    if (type == nullptr) return !mDestinations.empty();
    for (const KPlugConnection& entry : mDestinations) {
        if (type->Accepts(entry.plug)) return true;
    }
    return false;
}

KPlug* KPlug::GetChildPlug(KPlugFilter* type) {
    if (KPlug* found = FindChildPlug(type)) return found;
    KPlug* child = CreateChildPlug(type);
    if (child == nullptr) return nullptr;
    AddChildPlug(child);
    child->SetTypeInfo(type, kRegisteredChild);
    child->mFlags |= kCreatedByOwner;
    return child;
}

void KPlug::SetTypeInfo(KPlugFilter* filter, int flag8) {
    mFilter = filter != nullptr ? filter : PlugTypeInfoGet(kPlugTypeNone);
    bool wasChild = (mFlags & kRegisteredChild) != 0;
    bool isChild = (flag8 & kRegisteredChild) != 0;
    if (isChild == wasChild) return;
    if (isChild) {
        mFlags |= kRegisteredChild;
        if (mOwner != nullptr) mOwner->RegisterChild(this);
    } else {
        if (mOwner != nullptr) mOwner->UnregisterChild(this);
        mFlags &= ~kRegisteredChild;
    }
}

void KPlug::DestroyChildPlugs() {
    while (mRare != nullptr && !mRare->children.empty()) {
        KPlug* child = mRare->children.back();
        mRare->children.pop_back();
        ClearEntries(child->mSources, child->mListStamp);
        ClearEntries(child->mDestinations, child->mListStamp);
        if (child->mFlags & kCreatedByOwner) {
            child->mOwner = nullptr;
            child->mFlags |= kTornDown;
            child->Destroy(0);
        } else {
            // Left alive by its maker; it must not point at a dying owner.
            child->mOwner = nullptr;
        }
    }
}

// ---- handles ---------------------------------------------------------------

KPlugHandle* KPlug::GetHandle() {
    if (mHandle == nullptr) {
        if (KPlugHandlePool* pool = KPlugHandlePoolGet()) mHandle = pool->Allocate(this);
    }
    return mHandle;
}

// ---- queries ---------------------------------------------------------------

bool KPlug::ListsMirror(const KPlug* source, const KPlug* destination) {
    return !((source->mFlags | destination->mFlags) & kRegisteredChild) &&
           (source->mRare == nullptr || source->mRare->oneWaySinks.empty());
}

// A short list answers for a scene's or a root's long one, whose table would
// otherwise be made for the question.
bool KPlug::IsSourceConnected(const KPlug* plug) const {
    if (plug != nullptr && plug->mDestinations.size() < mSources.size() && ListsMirror(plug, this))
        return plug->mDestinations.contains(this);
    return mSources.contains(plug);
}

bool KPlug::IsDestinationConnected(const KPlug* plug) const {
    if (plug != nullptr && plug->mSources.size() < mDestinations.size() && ListsMirror(this, plug))
        return plug->mSources.contains(this);
    return mDestinations.contains(plug);
}

int KPlug::FindSource(const KPlug* plug) const {
    return mSources.find_last(plug);
}

int KPlug::FindDestination(const KPlug* plug) const {
    return mDestinations.find_last(plug);
}

int KPlug::GetSourceFlags(int index) const {
    if (index < 0 || index >= GetSourceCount()) return 0;
    return mSources[index].flags;
}

int KPlug::GetDestinationFlags(int index) const {
    if (index < 0 || index >= GetDestinationCount()) return 0;
    return mDestinations[index].flags;
}

bool KPlug::AcceptsSource(const KPlug* plug) const {
    return (mFlags & kAcceptsSources) && mFilter->Accepts(plug);
}

bool KPlug::AcceptsDestination(const KPlug* plug) const {
    return (mFlags & kAcceptsDestinations) && mFilter->Accepts(plug);
}

bool KPlug::MayConnectSource(KPlug* plug, int flags) {
    return AcceptsSource(plug) &&
           SendConnectionEvent(nullptr, kEventMayConnectSource, this, -1, plug, flags, nullptr);
}

bool KPlug::MayConnectDestination(KPlug* plug, int flags) {
    return AcceptsDestination(plug) &&
           SendConnectionEvent(nullptr, kEventMayConnectDestination, this, -1, plug, flags,
                               nullptr);
}

// ---- connect ---------------------------------------------------------------

bool KPlug::Connect(KPlug* S, KPlug* D, KPlug* beforeInD, KPlug* beforeInS, int F) {
    if (S != nullptr && D != nullptr && S != D && IsUnheard(S, D, F)) {
        // What the events below would leave when nothing hears them: the
        // filters decide, and both lists get their entry.
        if (!D->AcceptsSource(S) || !S->AcceptsDestination(D)) return false;
        const int dPos = InsertPosition(D->mSources, beforeInD);
        const int sPos = InsertPosition(S->mDestinations, beforeInS);
        const int dIndex = D->InsertListEntry(true, dPos, {S, F}, SourceSlots());
        try {
            S->InsertListEntry(false, sPos, {D, F}, DestinationSlots());
        } catch (...) {
            // A connection is in both lists or in neither: a source left
            // without its destination would outlive it.
            D->EraseListEntry(true, dIndex, SourceSlots());
            throw;
        }
        return true;
    }
    for (;;) {
        if (S == nullptr || D == nullptr || S == D) return false;
        if (D->mFlags & kOneWaySink) F |= kConnectionOneWay;
        const bool oneWay = (F & kConnectionOneWay) != 0;
        if (!D->MayConnectSource(S, 0)) return false;
        if (!oneWay && !S->MayConnectDestination(D, 0)) return false;
        // Connections always join top-level plugs; children only mirror them.
        if ((S->mFlags & kRegisteredChild) && S->mOwner != nullptr) {
            S = S->mOwner;
            continue;
        }
        if ((D->mFlags & kRegisteredChild) && D->mOwner != nullptr) {
            D = D->mOwner;
            continue;
        }
        break;
    }
    const bool oneWay = (F & kConnectionOneWay) != 0;

    D->SendConnectionEvent(nullptr, kEventSourceAdding, D, -1, S, F, nullptr);
    if (!oneWay) S->SendConnectionEvent(nullptr, kEventDestinationAdding, S, -1, D, F, nullptr);

    const int dPos = InsertPosition(D->mSources, beforeInD);
    const int sPos = oneWay ? -1 : InsertPosition(S->mDestinations, beforeInS);

    std::vector<ChildInsert> dChildren;
    std::vector<ChildInsert> sChildren;
    // By index, reading the count each time: a handler asked below may add
    // child plugs.
    for (std::size_t i = 0; i < D->Children().size(); ++i) {
        KPlug* child = D->Children()[i];
        if (child->MayConnectSource(S, 0))
            dChildren.push_back({child, ChildInsertPosition(D->mSources, child->mSources, dPos)});
    }
    if (!oneWay) {
        for (std::size_t i = 0; i < S->Children().size(); ++i) {
            KPlug* child = S->Children()[i];
            if (child->MayConnectDestination(D, 0))
                sChildren.push_back(
                    {child, ChildInsertPosition(S->mDestinations, child->mDestinations, sPos)});
        }
    }
    for (const ChildInsert& c : dChildren)
        c.child->SendConnectionEvent(nullptr, kEventSourceAdding, c.child, -1, S, F, nullptr);
    for (const ChildInsert& c : sChildren)
        c.child->SendConnectionEvent(nullptr, kEventDestinationAdding, c.child, -1, D, F, nullptr);

    // Handlers of the events above may have changed the lists: the insert
    // clamps the positions.
    const int dIndex = D->InsertListEntry(true, dPos, {S, F}, SourceSlots());
    int sIndex = -1;
    bool sunk = false;
    std::size_t dDone = 0;
    std::size_t sDone = 0;
    try {
        if (oneWay) {
            KPlugConnectionList& sinks = S->EnsureRare().oneWaySinks;
            sinks.insert(sinks.size(), {D, 0});
            sunk = true;
        } else {
            sIndex = S->InsertListEntry(false, sPos, {D, F}, DestinationSlots());
        }
        for (; dDone < dChildren.size(); ++dDone) {
            ChildInsert& c = dChildren[dDone];
            c.position = c.child->InsertListEntry(true, c.position, {S, F});
        }
        for (; sDone < sChildren.size(); ++sDone) {
            ChildInsert& c = sChildren[sDone];
            c.position = c.child->InsertListEntry(false, c.position, {D, F});
        }
    } catch (...) {
        // Memory ran out part way: the entries made go again (leaving needs
        // no memory), so that no list keeps a plug that would not know to
        // take itself out of it when it goes.
        while (sDone > 0) {
            const ChildInsert& c = sChildren[--sDone];
            c.child->EraseListEntry(false, c.position);
        }
        while (dDone > 0) {
            const ChildInsert& c = dChildren[--dDone];
            c.child->EraseListEntry(true, c.position);
        }
        if (sunk) {
            KPlugConnectionList& sinks = S->EnsureRare().oneWaySinks;
            sinks.erase(sinks.size() - 1);
        }
        if (sIndex >= 0) S->EraseListEntry(false, sIndex, DestinationSlots());
        D->EraseListEntry(true, dIndex, SourceSlots());
        throw;
    }

    D->SendConnectionEvent(nullptr, kEventSourceAdded, D, dIndex, S, F, nullptr);
    if (!oneWay) S->SendConnectionEvent(nullptr, kEventDestinationAdded, S, sIndex, D, F, nullptr);
    for (const ChildInsert& c : dChildren)
        c.child->SendConnectionEvent(nullptr, kEventSourceAdded, c.child, c.position, S, F, nullptr);
    for (const ChildInsert& c : sChildren)
        c.child->SendConnectionEvent(nullptr, kEventDestinationAdded, c.child, c.position, D, F,
                                     nullptr);
    return true;
}

bool KPlug::ConnectSource(KPlug* source, int flags) {
    return Connect(source, this, nullptr, nullptr, flags);
}

bool KPlug::ConnectDestination(KPlug* destination, int flags) {
    return Connect(this, destination, nullptr, nullptr, flags);
}

bool KPlug::ConnectSourceAt(int index, KPlug* source, int flags) {
    return Connect(source, this, GetSource(index), nullptr, flags);
}

bool KPlug::ConnectDestinationAt(int index, KPlug* destination, int flags) {
    return Connect(this, destination, nullptr, GetDestination(index), flags);
}

// ---- disconnect ------------------------------------------------------------

bool KPlug::Disconnect(KPlug* S, KPlug* D, int iHint, int jHint, bool force) {
    KPlug* topS = TopLevel(S);
    KPlug* topD = TopLevel(D);
    if (topS != S) jHint = -1;
    if (topD != D) iHint = -1;
    S = topS;
    D = topD;
    if (S == nullptr || D == nullptr) return false;

    const bool mirrors = ListsMirror(S, D);
    int i = (iHint >= 0 && iHint < D->GetSourceCount() && D->mSources[iHint].plug == S)
                ? iHint
                : FindEntry(D->mSources, S, S->mRememberedSlot, 0, S->mDestinations, D, mirrors);
    int j = (jHint >= 0 && jHint < S->GetDestinationCount() && S->mDestinations[jHint].plug == D)
                ? jHint
                : FindEntry(S->mDestinations, D, D->mRememberedSlot, KPlugConnectionList::kSlotTag, D->mSources, S, mirrors);
    if (i == -1 && j == -1) return false;
    // A one-way entry lives only in the sink; the source need not accept it.
    const bool oneWay = (i != -1 && (D->mSources[i].flags & kConnectionOneWay) && j == -1);
    if (!force) {
        if (!D->AcceptsSource(S)) return false;
        if (!oneWay && !S->AcceptsDestination(D)) return false;
    }

    // A cut that nothing could hear sends no events (and the plugs have no
    // child plugs to mirror it).
    const bool oneWayEntry = i != -1 && (D->mSources[i].flags & kConnectionOneWay);
    const bool heard = !IsUnheard(S, D, oneWayEntry ? kConnectionOneWay : 0);
    // Both ways of the cut end alike: the plugs hear of their changed lists
    // unless the link is being replaced.
    const auto finish = [S, D] {
        D->EndDisconnect();
        S->EndDisconnect();
        if (!S->IsReplacementPending(D, S)) {
            D->OnConnectionsChanged(D);
            S->OnConnectionsChanged(S);
        }
    };
    if (!heard) {
        // Neither side has child plugs, the entry is not one-way and no
        // handler runs between the look-up and the cut: both entries go as
        // they were found. Objects let go of many at a time (a scene's,
        // a shared mesh's) mostly take this way.
        D->BeginDisconnect();
        S->BeginDisconnect();
        if (i != -1) D->EraseListEntry(true, i, SourceSlots());
        if (j != -1) S->EraseListEntry(false, j, DestinationSlots());
        finish();
        return true;
    }

    std::vector<KPlug*> dChildren;
    std::vector<KPlug*> sChildren;
    if (i != -1) {
        for (KPlug* child : D->Children())
            if (child->AcceptsSource(S)) dChildren.push_back(child);
    }
    if (j != -1) {
        for (KPlug* child : S->Children())
            if (child->AcceptsDestination(D)) sChildren.push_back(child);
    }

    D->BeginDisconnect();
    S->BeginDisconnect();
    if (i != -1 && heard) D->SendConnectionEvent(nullptr, kEventSourceRemoving, D, i, S, 0, nullptr);
    if (j != -1 && heard) S->SendConnectionEvent(nullptr, kEventDestinationRemoving, S, j, D, 0, nullptr);
    for (KPlug* c : dChildren)
        c->SendConnectionEvent(nullptr, kEventSourceRemoving, c, -1, S, 0, nullptr);
    for (KPlug* c : sChildren)
        c->SendConnectionEvent(nullptr, kEventDestinationRemoving, c, -1, D, 0, nullptr);

    // The handlers above may have moved or cut entries already: look again.
    if (i != -1 && (i >= D->GetSourceCount() || D->mSources[i].plug != S)) i = D->FindSource(S);
    if (j != -1 && (j >= S->GetDestinationCount() || S->mDestinations[j].plug != D))
        j = S->FindDestination(D);
    std::vector<int> dChildIndex(dChildren.size());
    std::vector<int> sChildIndex(sChildren.size());
    for (std::size_t k = 0; k < dChildren.size(); ++k)
        dChildIndex[k] = MirroredIndex(D->mSources, dChildren[k]->mSources, i, S);
    for (std::size_t k = 0; k < sChildren.size(); ++k)
        sChildIndex[k] = MirroredIndex(S->mDestinations, sChildren[k]->mDestinations, j, D);

    if (i != -1) {
        if ((D->mSources[i].flags & kConnectionOneWay) && S->mRare != nullptr) {
            // The sink's first entry: found from the back when it is its only one.
            KPlugConnectionList& sinks = S->mRare->oneWaySinks;
            const int at = sinks.count(D) == 1 ? sinks.find_last(D) : FirstEntryOf(sinks, D);
            if (at >= 0) sinks.erase(static_cast<std::size_t>(at));
        }
        D->EraseListEntry(true, i, SourceSlots());
    }
    if (j != -1) S->EraseListEntry(false, j, DestinationSlots());
    for (std::size_t k = 0; k < dChildren.size(); ++k)
        if (dChildIndex[k] != -1)
            dChildren[k]->EraseListEntry(true, dChildIndex[k]);
    for (std::size_t k = 0; k < sChildren.size(); ++k)
        if (sChildIndex[k] != -1)
            sChildren[k]->EraseListEntry(false, sChildIndex[k]);

    if (i != -1 && heard) D->SendConnectionEvent(nullptr, kEventSourceRemoved, D, i, S, 0, nullptr);
    if (j != -1 && heard) S->SendConnectionEvent(nullptr, kEventDestinationRemoved, S, j, D, 0, nullptr);
    for (std::size_t k = 0; k < dChildren.size(); ++k)
        dChildren[k]->SendConnectionEvent(nullptr, kEventSourceRemoved, dChildren[k],
                                          dChildIndex[k], S, 0, nullptr);
    for (std::size_t k = 0; k < sChildren.size(); ++k)
        sChildren[k]->SendConnectionEvent(nullptr, kEventDestinationRemoved, sChildren[k],
                                          sChildIndex[k], D, 0, nullptr);
    finish();
    return true;
}

bool KPlug::DisconnectSource(KPlug* source) { return Disconnect(source, this, -1, -1, false); }

bool KPlug::DisconnectDestination(KPlug* destination) {
    return Disconnect(this, destination, -1, -1, false);
}

bool KPlug::DisconnectSourceAt(int index) {
    KPlug* source = GetSource(index);
    if (source == nullptr) return false;
    return Disconnect(source, this, index, -1, false);
}

bool KPlug::DisconnectDestinationAt(int index) {
    KPlug* destination = GetDestination(index);
    if (destination == nullptr) return false;
    return Disconnect(this, destination, -1, index, false);
}

// Last first; a handler may cut further connections, so the walk goes on
// below the smaller of the old position and the new count.
void KPlug::DisconnectAllSourcesImpl(bool force) {
    if (GetSourceCount() == 0) return;
    ++mWalkDepth;
    int i = GetSourceCount() - 1;
    while (i >= 0) {
        if (i < GetSourceCount()) Disconnect(mSources[i].plug, this, i, -1, force);
        i = std::min(i, GetSourceCount()) - 1;
    }
    --mWalkDepth;
    // Changes reported while the walk ran were held back; report once more
    // now, as the last thing, since the owner may destroy this plug.
    if (mWalkDepth == 0 && !(mFlags & kTornDown)) OnConnectionsChanged(this);
}

void KPlug::DisconnectAllDestinationsImpl(bool force) {
    if (GetDestinationCount() == 0) return;
    ++mWalkDepth;
    int i = GetDestinationCount() - 1;
    while (i >= 0) {
        if (i < GetDestinationCount()) Disconnect(this, mDestinations[i].plug, -1, i, force);
        i = std::min(i, GetDestinationCount()) - 1;
    }
    --mWalkDepth;
    if (mWalkDepth == 0 && !(mFlags & kTornDown)) OnConnectionsChanged(this);
}

void KPlug::DisconnectAllSources() { DisconnectAllSourcesImpl(false); }

int KPlug::DisconnectUnheardSources() {
    // A child plug only mirrors its owner's connections.
    if ((mFlags & kRegisteredChild) || GetSourceCount() == 0) return 0;
    auto drop = [](void* context, KPlugConnection entry) {
        KPlug* D = static_cast<KPlug*>(context);
        KPlug* S = entry.plug;
        // What Disconnect would send events about, or cut in a child plug or
        // a list of one-way sinks, is left to it.
        if (!ListsMirror(S, D) || !IsUnheard(S, D, entry.flags)) return false;
        S->BeginDisconnect();
        // Every entry between the two goes: any of this plug's entries in the
        // source's list pairs with this one.
        const int j = S->mDestinations.find_only(D);
        if (j != -1) S->EraseListEntry(false, j, DestinationSlots());
        S->EndDisconnect();
        if (!S->IsReplacementPending(D, S)) S->OnConnectionsChanged(S);
        return true;
    };
    BeginDisconnect();
    const std::size_t cut = mSources.remove_if(drop, this, SourceSlots());
    EndDisconnect();
    if (cut > 0) {
        mListStamp = NewStamp();
        OnConnectionsChanged(this);
    }
    return static_cast<int>(cut);
}

int KPlug::DisconnectUnheardSourceTail(std::vector<KPlug*>* cut) {
    if ((mFlags & kRegisteredChild) || GetSourceCount() == 0) return 0;
    int count = 0;
    BeginDisconnect();
    while (GetSourceCount() > 0) {
        const int i = GetSourceCount() - 1;
        const KPlugConnection entry = mSources[static_cast<std::size_t>(i)];
        KPlug* S = entry.plug;
        if (!ListsMirror(S, this) || !IsUnheard(S, this, entry.flags)) break;
        if (cut != nullptr) cut->push_back(S);   // before the cut: a failed push cuts nothing
        S->BeginDisconnect();
        const int j = S->mDestinations.find_only(this);
        if (j != -1) S->EraseListEntry(false, j, DestinationSlots());
        S->EndDisconnect();
        EraseListEntry(true, i, SourceSlots());
        if (!S->IsReplacementPending(this, S)) S->OnConnectionsChanged(S);
        ++count;
    }
    EndDisconnect();
    if (count > 0) OnConnectionsChanged(this);
    return count;
}

void KPlug::DisconnectAllDestinations() { DisconnectAllDestinationsImpl(false); }

void KPlug::DisconnectOneWaySinks() {
    while (mRare != nullptr && !mRare->oneWaySinks.empty()) {
        KPlugConnectionList& sinks = mRare->oneWaySinks;
        KPlug* sink = sinks.PlugAt(sinks.size() - 1);
        if (!Disconnect(this, sink, -1, -1, true)) {
            // The sink no longer lists us (it was changed behind our back).
            mRare->oneWaySinks.erase(mRare->oneWaySinks.size() - 1);
        }
    }
}

void KPlug::DisconnectAll() {
    if (!(mFlags & kRegisteredChild)) {
        DisconnectAllSourcesImpl(true);
        DisconnectAllDestinationsImpl(true);
        DisconnectOneWaySinks();
    }
    DestroyChildPlugs();
}

// ---- replace ---------------------------------------------------------------

void KPlug::SendReplaceEvents(KPlug* S, KPlug* D, KPlug* newPlug, bool after) {
    const int toDestination = after ? kEventDestinationSideReplaced : kEventDestinationSideReplacing;
    const int toSource = after ? kEventSourceSideReplaced : kEventSourceSideReplacing;
    D->SendConnectionEvent(nullptr, toDestination, D, -1, S, 0, newPlug);
    S->SendConnectionEvent(nullptr, toSource, S, -1, D, 0, newPlug);
    std::vector<KPlug*> dChildren(D->Children());
    std::vector<KPlug*> sChildren(S->Children());
    for (KPlug* c : dChildren) c->SendConnectionEvent(nullptr, toDestination, D, -1, S, 0, newPlug);
    for (KPlug* c : sChildren) c->SendConnectionEvent(nullptr, toSource, S, -1, D, 0, newPlug);
    if (after) {
        S->OnConnectionsChanged(S);
        D->OnConnectionsChanged(D);
    }
}

bool KPlug::ReplaceDestination(KPlug* oldPlug, KPlug* newPlug, int index) {
    int k = FindDestination(oldPlug);
    if (k == -1) return false;
    const int flags = mDestinations[k].flags & ~kConnectionOneWay;
    SendReplaceEvents(this, oldPlug, newPlug, false);
    bool result = DisconnectDestinationAt(k);
    if (result) {
        KPlug* beforeInNew = newPlug != nullptr ? newPlug->GetSource(index) : nullptr;
        result = Connect(this, newPlug, beforeInNew, GetDestination(k), flags);
    }
    SendReplaceEvents(this, oldPlug, newPlug, true);
    return result;
}

bool KPlug::ReplaceSource(KPlug* oldPlug, KPlug* newPlug, int index) {
    int k = FindSource(oldPlug);
    if (k == -1) return false;
    const int flags = mSources[k].flags & ~kConnectionOneWay;
    SendReplaceEvents(oldPlug, this, newPlug, false);
    bool result = DisconnectSourceAt(k);
    if (result) {
        KPlug* beforeInNew = newPlug != nullptr ? newPlug->GetDestination(index) : nullptr;
        result = Connect(newPlug, this, GetSource(k), beforeInNew, flags);
    }
    SendReplaceEvents(oldPlug, this, newPlug, true);
    return result;
}

bool KPlug::SetSource(int index, KPlug* plug) {
    if (index < 0) return false;
    if (index >= GetSourceCount()) return ConnectSource(plug);
    return ReplaceSource(mSources[index].plug, plug, -1);
}

bool KPlug::SetDestination(int index, KPlug* plug) {
    if (index < 0) return false;
    if (index >= GetDestinationCount()) return ConnectDestination(plug);
    return ReplaceDestination(mDestinations[index].plug, plug, -1);
}

}  // namespace duzsdk
