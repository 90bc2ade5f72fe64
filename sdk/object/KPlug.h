// The root of the internal object model: a plug with ordered source and
// destination connections, child plugs that mirror them through type filters,
// and three event channels (values, objects, connections).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "platform/ObjectPool.h"

#include "sdk/object/KPlugConnectionList.h"
#include "sdk/object/KPlugHandle.h"
#include "sdk/object/KPlugType.h"

#include <vector>

namespace duzsdk {

class KObjectSpace;

// Connection flag: the entry was made into a one-way sink.
inline constexpr int kConnectionOneWay = 0x2;

// Connection event codes (channel 3).
enum EPlugConnectionEvent : int {
    kEventMayConnectSource = 0,
    kEventMayConnectDestination = 1,
    kEventSourceAdding = 2,
    kEventDestinationAdding = 3,
    kEventSourceAdded = 4,
    kEventDestinationAdded = 5,
    kEventSourceRemoving = 6,
    kEventDestinationRemoving = 7,
    kEventSourceRemoved = 8,
    kEventDestinationRemoved = 9,
    kEventSourceSideReplacing = 10,
    kEventSourceSideReplaced = 11,
    kEventDestinationSideReplacing = 12,
    kEventDestinationSideReplaced = 13,
    kEventPlug16 = 16,
    kEventPlug17 = 17,
};

// Object event code (channel 2) that announces a plug's teardown.
inline constexpr int kObjectEventTeardown = 23;

// The chain of plugs a connection event passed through on its way up to the
// owner that handles it.
struct KPlugEventChain {
    const KPlugEventChain* previous;
    KPlug* plug;
};

using KPlugValueHandler = bool (*)(void* target, int a, int code, KPlug* plug, const void* newValue,
                                   const void* oldValue, int d);
using KPlugObjectHandler = bool (*)(void* target, int a, int code, KPlug* object, const void* data,
                                    const void* c, int d);
using KPlugConnectionHandler = bool (*)(void* target, const KPlugEventChain* chain, int code,
                                        KPlug* plug, int index, KPlug* other, int flags,
                                        KPlug* extra);

// A local receiver of a plug's events, called while the plug has no owner
// (or handles its own events). Any handler may be null. A handler that
// answers false refuses a query event.
struct KPlugListener {
    void* target = nullptr;
    KPlugValueHandler onValue = nullptr;
    KPlugObjectHandler onObject = nullptr;
    KPlugConnectionHandler onConnection = nullptr;
    bool active = true;
};

// What kind of public twin stands behind an internal plug, so the public
// side is found without a cast through the type info.
enum class EPlugTwin : std::uint8_t { kNone, kObject, kPlug };

// Plugs, properties and internal objects come from the object pool: many
// small objects made together share a few huge pages.
class KPlug : public duzplatform::ObjectPoolAllocated {
public:
    enum : int {
        kAcceptsSources = 0x01,
        kAcceptsDestinations = 0x02,
        kOneWaySink = 0x04,
        kRegisteredChild = 0x08,
        kCreatedByOwner = 0x10,
        kHeapOwned = 0x20,
        kTornDown = 0x40,
    };
    static constexpr unsigned kInterfaceObjectModel = 0xDE1947F3u;

    KPlug();
    virtual ~KPlug();
    KPlug(const KPlug&) = delete;
    KPlug& operator=(const KPlug&) = delete;

    // ---- virtual operations ------------------------------------------------
    virtual void* GetInterface(unsigned id);
    // Deletes the plug.
    virtual void Destroy(int unused = 0);
    virtual void Initialize(KObjectSpace* space);
    // Object event 23, flag 0x40, then every connection cut. Runs once.
    virtual void Teardown();
    virtual void TeardownHook5() {}
    virtual void TeardownHook6() {}
    virtual bool IsPlugType(int number) const;
    virtual int GetPlugTypeNumber() const;
    virtual const char* GetPlugTypeName() const;
    virtual KPlugTypeInfo* GetPlugTypeInfo() const;
    virtual int GetStaticTypeNumber() const { return kPlugTypeKPlug; }
    virtual const char* GetStaticTypeLabel() const { return ""; }
    virtual KPlug* CreateChildPlug(KPlugFilter* type);
    virtual bool IsReplacementPending(KPlug* a, KPlug* b);
    virtual bool IsDetachable(int check);
    virtual bool SendValueEvent(int a, int code, KPlug* plug, const void* newValue,
                                const void* oldValue, int d);
    virtual bool SendObjectEvent(int a, int code, KPlug* object, const void* data, const void* c,
                                 int d);
    virtual bool SendConnectionEvent(const KPlugEventChain* chain, int code, KPlug* plug, int index,
                                     KPlug* other, int flags, KPlug* extra);
    virtual void OnConnectionsChanged(KPlug* plug);
    virtual bool SetOwner(KPlug* owner);
    virtual bool AddChildPlug(KPlug* plug);
    // Detaches the plug when this plug is its owner.
    virtual bool RemoveChildPlug(KPlug* plug);
    virtual void SendEvent16();
    virtual void SendEvent17();
    virtual void BeginDisconnect() {}
    virtual void EndDisconnect() {}
    // Whether a connection event this plug would send about other, as the
    // destination of a new source (asDestination) or as the source of a
    // new destination, could reach anything: a refusal, a listener, an
    // owner, a hook of its class. Connect makes a connection that neither
    // side could hear without sending its events. True unless a class
    // knows better.
    virtual bool HearsConnectionEvents(const KPlug* /*other*/, bool /*asDestination*/) const { return true; }
    // Told, on a plug that has a public twin, after one entry went into or
    // out of its list of sources (or destinations) at the position, other
    // being the plug the entry names; the list's stamp was stampBefore just
    // before. What a cached walk of the list needs to follow the edit
    // rather than walk again. Edits of other kinds only change the stamp.
    virtual void ListEdited(bool /*sources*/, int /*position*/, const KPlug* /*other*/, bool /*inserted*/,
                            uint64_t /*stampBefore*/) {}

    static KPlugTypeInfo* ClassTypeInfo();

    // ---- connections -------------------------------------------------------
    bool ConnectSource(KPlug* source, int flags = 0);
    bool ConnectDestination(KPlug* destination, int flags = 0);
    bool ConnectSourceAt(int index, KPlug* source, int flags = 0);
    bool ConnectDestinationAt(int index, KPlug* destination, int flags = 0);
    bool DisconnectSource(KPlug* source);
    bool DisconnectDestination(KPlug* destination);
    bool DisconnectSourceAt(int index);
    bool DisconnectDestinationAt(int index);
    void DisconnectAllSources();
    void DisconnectAllDestinations();
    // Cuts, in one pass over this plug's list of sources, every connection
    // that nothing could hear (no event, refusal or child plug would follow
    // it), each source letting go of its own entry; the sources whose cut
    // could be heard stay, in order, for the usual cut one by one. For a
    // list that many objects leave at once (a registry whose manager is
    // going): one by one they would leave from wherever they sit. Returns
    // the connections cut.
    int DisconnectUnheardSources();
    // The same from the back of the list only, up to the first source whose
    // cut could be heard: the cuts a walk from the last source down would
    // make first, so a cut heard afterwards sees the list it would have
    // seen. For an owner whose sources all go, last first (a scene
    // destroying its objects). The sources cut are appended to `cut` when
    // given. Returns the connections cut.
    int DisconnectUnheardSourceTail(std::vector<KPlug*>* cut = nullptr);
    // Cuts every connection (unless this is a registered child plug), then
    // destroys the child plugs. Filters are not asked again: a plug whose
    // filter changed since it connected must still be cut loose.
    void DisconnectAll();
    bool ReplaceSource(KPlug* oldPlug, KPlug* newPlug, int index);
    bool ReplaceDestination(KPlug* oldPlug, KPlug* newPlug, int index);
    bool SetSource(int index, KPlug* plug);
    bool SetDestination(int index, KPlug* plug);

    // Answered by the shorter of the two lists that list a connection, or
    // from the entry counts: no walk, however long the list.
    bool IsSourceConnected(const KPlug* plug) const;
    bool IsDestinationConnected(const KPlug* plug) const;
    // Whether each of the two lists lists every entry between the plugs
    // that the other does: both are top-level and the source keeps no
    // one-way entries (which only the sink lists). The source's own list
    // then answers for the destination's.
    static bool ListsMirror(const KPlug* source, const KPlug* destination);
    int FindSource(const KPlug* plug) const;
    int FindDestination(const KPlug* plug) const;
    int GetSourceCount() const { return static_cast<int>(mSources.size()); }
    int GetDestinationCount() const { return static_cast<int>(mDestinations.size()); }
    // Null when the index is out of range.
    KPlug* GetSource(int index) const {
        return index >= 0 && index < GetSourceCount() ? mSources.PlugAt(static_cast<std::size_t>(index)) : nullptr;
    }
    KPlug* GetDestination(int index) const {
        return index >= 0 && index < GetDestinationCount() ? mDestinations.PlugAt(static_cast<std::size_t>(index))
                                                           : nullptr;
    }
    int GetSourceFlags(int index) const;
    int GetDestinationFlags(int index) const;

    bool AcceptsSource(const KPlug* plug) const;
    bool AcceptsDestination(const KPlug* plug) const;
    bool MayConnectSource(KPlug* plug, int flags);
    bool MayConnectDestination(KPlug* plug, int flags);

    // ---- child plugs and types ---------------------------------------------
    KPlug* FindChildPlug(const KPlugFilter* type) const;
    KPlug* GetChildPlug(KPlugFilter* type);
    // Whether a destination passes the type, with no child plug made to ask.
    bool HasDestinationOfType(const KPlugFilter* type) const;
    void SetTypeInfo(KPlugFilter* filter, int flag8);
    KPlugFilter* GetTypeInfo() const { return mFilter; }
    int GetChildPlugCount() const { return mRare != nullptr ? static_cast<int>(mRare->children.size()) : 0; }
    KPlug* GetChildPlugAt(int index) const;

    KPlug* GetOwner() const { return mOwner; }
    EPlugTwin GetTwinKind() const { return mTwin; }
    // Whether any listener was ever added to this plug (and not all freed).
    bool HasListeners() const { return mRare != nullptr && !mRare->listeners.empty(); }
    int GetFlags() const { return mFlags; }
    void SetFlags(int flags) { mFlags = flags; }
    void ModifyFlags(int bits, bool set) { mFlags = set ? (mFlags | bits) : (mFlags & ~bits); }

    // ---- handles and listeners ---------------------------------------------
    KPlugHandle* GetHandle();
    KPlugListener* AddListener(void* target, KPlugValueHandler onValue,
                               KPlugObjectHandler onObject, KPlugConnectionHandler onConnection);
    // Marks the listener inactive; its record is freed after the running
    // dispatch, so a handler may remove itself or another listener.
    bool RemoveListener(KPlugListener* listener);

    // Number of plugs alive in the process.
    static int GetLiveCount();
    // A number that no list had before, taken whenever this plug's own
    // lists change: a cached walk over them stays good while it and the
    // public epoch of its manager (KDuzSdkManager::GetPublicEpoch) hold,
    // whatever happens to other plugs.
    uint64_t GetListStamp() const { return mListStamp; }

    // The walks behind DisconnectAll; force skips the filters.
    void DisconnectAllSourcesImpl(bool force);
    void DisconnectAllDestinationsImpl(bool force);
    // True while one of the walks above runs on this plug; an owner must not
    // destroy the plug then (the walk reports the change when it is done).
    bool IsInDisconnectWalk() const { return mWalkDepth > 0; }

protected:
    // Set by the twins' constructors, and back to kNone by their destructors.
    void SetTwinKind(EPlugTwin kind) { mTwin = kind; }
    // Whether the plug's own events reach an owner or a listener.
    bool ReportsEvents() const { return (mOwner != nullptr && !(mFlags & kCreatedByOwner)) || HasListeners(); }
    bool DispatchValueToListeners(int a, int code, KPlug* plug, const void* newValue,
                                  const void* oldValue, int d);
    bool DispatchObjectToListeners(int a, int code, KPlug* object, const void* data,
                                   const void* c, int d);
    bool DispatchConnectionToListeners(const KPlugEventChain* chain, int code, KPlug* plug,
                                       int index, KPlug* other, int flags, KPlug* extra);
    // Cut the connection from source to destination, on top-level plugs.
    static bool Disconnect(KPlug* source, KPlug* destination, int sourceIndexHint,
                           int destinationIndexHint, bool force);

private:
    static bool Connect(KPlug* source, KPlug* destination, KPlug* beforeInDestination,
                        KPlug* beforeInSource, int flags);
    void SendReplaceEvents(KPlug* source, KPlug* destination, KPlug* newPlug, bool after);
    void RegisterChild(KPlug* child);
    void UnregisterChild(KPlug* child);
    void DestroyChildPlugs();
    void PurgeListeners();
    void DisconnectOneWaySinks();
    // Every single entry goes into or out of a list through these: a new
    // stamp, then ListEdited. The insert clamps the position (-1: last) and
    // returns it.
    int InsertListEntry(bool sources, int pos, KPlugConnection entry, KPlugConnectionList::SlotHint hint = {});
    void EraseListEntry(bool sources, int pos, KPlugConnectionList::SlotHint hint = {});

    // What few plugs use, made on first use: a property's or an object's
    // plug has no child plugs, no listeners and no one-way sinks, and pays
    // one pointer for them.
    struct Rare {
        std::vector<KPlug*> children;
        std::vector<KPlugListener*> listeners;
        // Sinks that hold this plug as a one-way source; they are cut when
        // this plug goes, so no sink keeps a pointer to a dead source. A
        // connection list, so that a sink among many leaves without a walk.
        KPlugConnectionList oneWaySinks;
        int dispatchDepth = 0;
    };
    Rare& EnsureRare();
    const std::vector<KPlug*>& Children() const;
    // How a plug keeps its slot in a list of sources and in a list of
    // destinations.
    static KPlugConnectionList::SlotHint SourceSlots() { return {&KPlug::mRememberedSlot, 0}; }
    static KPlugConnectionList::SlotHint DestinationSlots() {
        return {&KPlug::mRememberedSlot, KPlugConnectionList::kSlotTag};
    }
    KPlugHandle* mHandle = nullptr;
    KPlug* mOwner = nullptr;
    KPlugConnectionList mSources;
    KPlugConnectionList mDestinations;
    std::unique_ptr<Rare> mRare;
    KPlugFilter* mFilter;
    uint64_t mListStamp;
    int mFlags = kAcceptsSources | kAcceptsDestinations | kHeapOwned;
    // The slot of this plug's entry in the first long list it joined (the
    // registry's list of sources, mostly), kept there with the list's side
    // as its tag: the cut of that connection finds the entry from it. It
    // takes what the walk depth left of the plug's tail: an object's own
    // fields start right after the twin kind.
    std::uint32_t mRememberedSlot = KPlugConnectionList::kNoSlot;
    std::uint8_t mWalkDepth = 0;
    EPlugTwin mTwin = EPlugTwin::kNone;
};

}  // namespace duzsdk
