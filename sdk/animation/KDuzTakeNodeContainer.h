// The base of every animated public object: one take node per take, each
// holding the object's channel curves under a root curve node "Defaults",
// the current take, and the links through which the default take's curves
// drive the object's properties. It sits with the curves, above the object
// layer, because it holds curve trees.
#pragma once

#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/base/KErrorState.h"
#include "sdk/base/KTime.h"
#include "sdk/object/KDuzObject.h"
#include "sdk/object/KPlugHandle.h"

#include <functional>
#include <memory>
#include <vector>

namespace duzsdk {

class KDuzTakeNodeContainer;
class KFCurve;
class KFCurveNode;
class KProperty;

class KDuzTakeNodeContainer_internal : public KDuzObject_internal {
public:
    explicit KDuzTakeNodeContainer_internal(KDuzObject* object) : KDuzObject_internal(object) {}
    KPlugTypeInfo* GetPlugTypeInfo() const override;
    int GetStaticTypeNumber() const override;
    // An animatable value about to change straight on the internal property
    // fills a waiting default take first (see KDuzPublicValueChange).
    bool SendValueEvent(int a, int code, KPlug* plug, const void* newValue, const void* oldValue,
                        int d) override;
};

// One channel curve of the default take linked to the property it drives.
struct KDuzCurveLink {
    HdlKObject property;   // weak: the internal KProperty
    int channel = 0;
    KFCurve* curve = nullptr;
    KDuzTakeNodeContainer* container = nullptr;
};

// Weak handles in the order they were added. A node nearly always holds
// none or one: the first is kept inline, the rest in a list made for them.
class KDuzHandleList {
public:
    KDuzHandleList() : mFirst() {}
    KDuzHandleList(const KDuzHandleList& other) : mFirst() { *this = other; }
    KDuzHandleList& operator=(const KDuzHandleList& other);
    ~KDuzHandleList() { Clear(); }

    bool Empty() const { return mCount == 0; }
    void Add(const HdlKObject& handle);
    // Takes the first entry equal to handle out; false when there is none.
    bool Remove(const HdlKObject& handle);
    void Clear();
    // Hands the entries over in order and leaves the list empty.
    std::vector<HdlKObject> Take();
    // Each entry in order, the list left as it is.
    template <typename Visit>
    void ForEach(Visit&& visit) const {
        if (mCount == 1) visit(mFirst);
        for (size_t i = 0; mCount > 1 && i < mAll->size(); ++i) visit((*mAll)[i]);
    }

private:
    // One entry (nearly every list) is kept in place; from two on, all of
    // them are on the heap, in the room the one took: a node holds a list,
    // and a count beside a handle and a pointer would cost it a word more.
    union {
        HdlKObject mFirst;                // while mCount is 1
        std::vector<HdlKObject>* mAll;    // while mCount is 2 or more
    };
    std::uint32_t mCount = 0;
};

// Error texts, all reported as index 0.
inline constexpr const char* kTakeErrorIndexOutOfRange = "Index out of range";
inline constexpr const char* kTakeErrorUnknownName = "Unknown take node name";
inline constexpr const char* kTakeErrorNoSuchTake = "Take node does not exist";
inline constexpr const char* kTakeErrorAlreadyExists = "Take node already exists";
inline constexpr const char* kTakeErrorRemoveDefault = "Cannot remove default take node";
// A waiting take that memory (or the limit of the read that left it
// waiting) could not fill: it still waits, holding nothing.
inline constexpr const char* kTakeErrorOutOfMemory = "Out of memory";

// Channel names of a property with several components: "X", "Y", "Z",
// "toto" for up to four, "0" to "9" then "A" to "F" for a matrix. Null past 15.
const char* KDuzChannelName(int componentCount, int index);

class KDuzTakeNodeContainer : public KDuzObject {
public:
    KDuzTakeNodeContainer(KDuzSdkManager* manager, const char* name, KErrorState* error = nullptr);
    ~KDuzTakeNodeContainer() override;

    static KDuzPlug* ClassCreator(KDuzSdkManager* manager, const char* name);
    static KClassId ClassId();
    // The container behind an object's GetTakeNodeContainer, or null.
    static KDuzTakeNodeContainer* Of(KDuzObject* object);

    // ---- KDuzPlug / KDuzObject ----
    KClassId GetClassId() const override;
    void PostCreate() override;
    void DestroyContents(bool recursive, bool dependents) override;
    void PropertyChanged(KDuzProperty& property) override;
    KDuzTakeNodeContainer* GetTakeNodeContainer() override { return this; }
    void PropertyAdded(KDuzProperty& property) override;
    void PropertyRemoved(KDuzProperty& property) override;
    // A property turning animatable (or no longer) needs the take as it
    // was: a waiting take is filled, or the property marked to be left out
    // of it (see LeavesOutOfWaitingTake).
    void PropertyFlagsChanging(const KDuzProperty& property, unsigned bits) override;
    // Whether the property at index turned animatable while the default
    // take waited, so that filling the take leaves it out; no handle is made.
    bool LeavesOutOfWaitingTake(int index) const;
    // For a property about to turn animatable (or no longer) while the
    // take waits: marks it to be left out of the fill, or takes the mark off
    // one marked so that turns back; false, with nothing done, when the take
    // must be filled first (one animatable before turning back, or one
    // without an internal property).
    static bool LeaveOutOfWaitingTake(const KDuzProperty& property);
    // Listing waits with animatable properties too while the take waits.
    bool DefersAnimatableProperties() const override { return mTakeContentPending; }
    void UnwrappedPropertyRemoved(const char* name, KProperty* property, int slot) override;
    bool UnwrappedSlotsRemoved(int count) override;
    bool HasTakeCurvesFor(const char* name, KDuzTakeNode* takeNode) override {
        return FindPropertyCurveNode(takeNode, name) != nullptr;
    }
    // Copies the property's value into its curve node of the take.
    bool UpdateTakeCurves(const KDuzProperty& property, KDuzTakeNode* takeNode) override;
    // Whether a change of the value of the property of that name would
    // reach a take's curves now (PropertyChanged); a waiting take is not
    // filled by asking.
    bool TakesFollowValueOf(const char* name) const override;

    // ---- container slots ----
    virtual bool SetCurrentTakeNodeByName(const char* name);
    virtual bool SetCurrentTakeNode(int index);
    // Widens start and stop to the keys of the current take. Only reads: a
    // waiting take stays waiting (one with keys to come is filled for the
    // question only).
    virtual bool GetAnimationInterval(KTime& start, KTime& stop);
    // The values the current take's translation, rotation and scaling
    // curves take at that time, where a take waiting with keys tells them
    // without being filled (KDuzTakeNodeFiller::TransformAt); false, with
    // nothing done, otherwise.
    bool WaitingTransformAt(KTime time, double values[3][3], bool keyed[3]) const;

    // ---- take nodes ----
    // Creates the take "Default" (when there is no take yet) and makes it current.
    KDuzTakeNode* CreateDefaultTakeNode();
    // The same, with the take's channels made the first time anything asks
    // for a take (an object that is never animated, read back or evaluated
    // never needs them). For a class whose FillDefaultTakeLater builds what
    // AddPropertiesToTakeNode builds on a fresh object.
    void CreateDefaultTakeNodeLater();
    // While the default take waits to be filled, an attribute that adds no
    // channels of its own (see KDuzNodeAttribute::AddsTakeChannels), or one
    // whose channels may wait with the take, need not fill it when it
    // attaches: its channels and values go into the take once the take is
    // filled (FillDeferredTakeCurves). False when the take is filled already.
    bool DeferAttachedTakeCurves(KDuzObject* attribute);
    // Whether the default take waits to be filled (from the values the
    // properties hold then).
    bool IsTakeContentPending() const { return mTakeContentPending; }
    // Whether the current take waits and, filled, would hold no keys: true
    // for the waiting default take and a waiting plain copy of it, false
    // for a waiting take a reader gave keys to fill it with.
    bool CurrentTakeWaitsWithoutKeys() const;
    // A waiting default take as the take made at once holds it: filled
    // before the value of that internal property changes other than through
    // the public layer (which a filled take would not have been told of).
    void InternalValueChanging(KProperty* property);
    // The attribute detaches: true when it was waiting and so never reached
    // the take (nothing to take out of it).
    bool ForgetDeferredTakeCurves(KDuzObject* attribute);
    // Hands the default take, filled, to a reader of its channels; a take
    // that waited before waits again afterwards (unless the reader made
    // another take or linked curves), so a one-off read, such as writing a
    // file, leaves nothing behind on the object.
    void ReadDefaultTake(const std::function<void(KDuzTakeNode*)>& read);
    // Builds into an empty take the channels filling the waiting default
    // take would give it, for one read: no curve is linked and no handle or
    // property is made. False, the take left empty, where the class cannot
    // tell them without filling the take.
    virtual bool BuildWaitingDefaultTake(KDuzTakeNode* /*takeNode*/) const { return false; }
    // The same for the current take (null to the reader when there is
    // none): the waiting default take and a waiting copy of it, with the
    // keys it is to be filled with, wait again afterwards, unless the
    // reader made or removed a take or changed the current take.
    // For writers that walk every object's animation once: each object holds
    // its filled takes only while it is written.
    void ReadCurrentTake(const std::function<void(KDuzTakeNode*)>& read);
    KDuzTakeNode* CreateTakeNode(const char* name);
    // Creates the take of that name, a copy of the default take, and makes
    // it current (what CreateTakeNode and SetCurrentTakeNodeByName do), as a
    // copy that waits with the default take: both are filled the first time
    // anything asks for a take (a switch to another take included), from the
    // values the properties hold then, which are the values both takes would
    // have followed. False, with nothing done, unless the default take waits
    // to be filled, no other take exists and the name is not the default
    // take's: the caller then makes the take as usual.
    bool CreateCurrentTakeNodeLater(const char* name);
    // The same for a take that holds more than the default take's values
    // (the keys a file gives it): the filler adds that to the copy when the
    // copy is made, and is taken (moved out) only when the take waits; on
    // false the caller still holds it and makes the take as usual.
    bool CreateCurrentTakeNodeLater(const char* name, std::unique_ptr<KDuzTakeNodeFiller>& filler);
    bool RemoveTakeNode(int index);
    // Whether every take counted still waits unmade: none holds a channel.
    bool AreTakeNodesUnmade() const { return mDefaultUnmade && TakeNodes().empty(); }
    int GetTakeNodeCount() const {
        return static_cast<int>(TakeNodes().size()) + (mDefaultUnmade ? 1 : 0) + (mCopyName != 0 ? 1 : 0);
    }
    KDuzTakeNode* GetTakeNodeAt(int index);
    const char* GetTakeNodeName(int index);
    KDuzTakeNode* GetDefaultTakeNode() const;
    // The current take, for a caller that may change it: a waiting take is
    // filled first. Every call that fills a waiting take fills it whole or
    // not at all: where memory runs out it gives null (false), reports
    // kTakeErrorOutOfMemory and the take still waits, to be filled by a
    // later call.
    KDuzTakeNode* GetCurrentTakeNode();
    // The current take for a caller that only reads it: null while a take
    // without keys waits to be filled, which asking leaves as it is; each of
    // its channels stands at its property's value (as a curve's float
    // default). A waiting take with keys to come is filled and returned
    // (null where memory could not fill it, as above).
    KDuzTakeNode* GetFilledCurrentTakeNode() const;
    int GetCurrentTakeNodeIndex() const { return mCurrentTake; }
    void CopyTakeNodes(const KDuzTakeNodeContainer& other);
    // Destroys every take node and link, then what the object owns.
    void ClearTakeNodes(bool recursive = false, bool dependents = false);
    // Whether a take past the default one has keys on that channel. Takes
    // that wait without keys to come are not made to answer.
    bool IsChannelAnimated(const char* name1, const char* name2 = nullptr,
                           const char* name3 = nullptr);
    bool IsChannelAnimatedFor(const char* name1, const char* name2, const KFCurveNode* node);

    // ---- properties and curves ----
    void AddPropertyCurveNodes(KProperty* property, KDuzTakeNode* takeNode);
    void SetCurveNodeDefaults(KProperty* property, KFCurveNode* node);
    void LinkPropertyCurve(KProperty* property, int channel, KFCurve* curve);
    // Unlinks and deletes the link and clears the caller's pointer.
    void UnlinkCurve(KDuzCurveLink*& link);
    void ClearCurveLinks();
    int GetCurveLinkCount() const {
        (void)FillPendingTake();
        return static_cast<int>(CurveLinks().size());
    }
    void AddPropertyToTakeNodes(KDuzProperty& property, const char* takeName);
    void SetCurveNodeValue(const KDuzProperty& property, KFCurveNode* node);
    // "T", "R" or "S" for the local transform properties, else the name.
    static const char* ShortCurveNodeName(const char* name);
    // The curve node of a property in a take: "T", "R" and "S" wherever
    // they sit below the root (a node keeps them under "Transform"), any
    // other property's directly under the root. Null when missing.
    static KFCurveNode* FindPropertyCurveNode(KDuzTakeNode* takeNode, const char* propertyName);

    KErrorState* GetErrorState() const { return const_cast<KDuzTakeNodeContainer*>(this)->ErrorStateForReports(); }

protected:
    // Where take errors go: the state given at construction, unless a class
    // makes its own when first needed.
    virtual KErrorState* ErrorStateForReports() { return mError; }
    // Tells of a take that ran out of memory where even the error state
    // could not be made: a class whose state is made when first needed
    // notes what it can without memory.
    virtual void NoteErrorWithoutMemory() noexcept {}
    // Reports kTakeErrorOutOfMemory, or, inside work with a memory account
    // of its own (a read, an export), tells that account instead: the work
    // fails as for memory refused to it, and says so itself.
    void ReportOutOfMemory() noexcept;

    // Builds the default take's channels of a fresh object (see
    // CreateDefaultTakeNodeLater); AddPropertiesToTakeNode here.
    virtual void FillDefaultTakeLater(KDuzTakeNode* takeNode) { AddPropertiesToTakeNode(takeNode); }

private:
    static void OnLinkedCurveChanged(KFCurve* curve, KFCurveChange* change, void* data);
    static bool LeftOutOfWaitingTake(const KDuzProperty& property);
    void ReportError(const char* text);
    // Removes the curve node of a property of that name from every take.
    void RemovePropertyCurveNodes(const char* name);
    KDuzTakeNode* CurrentTakeQuiet() const;
    // The filler of a waiting copy of the default take, which holds only
    // what the filler adds to it; null otherwise.
    const KDuzTakeNodeFiller* WaitingKeys() const;
    void DeleteTakeNodes();
    // Links the default take's curves to the animatable internal properties.
    void RelinkDefaultTake();
    // Builds the waiting default take: its channels, then what each
    // animatable property added since would have added to it; then the
    // waiting copy of it. False where memory ran out: the takes wait as
    // before, nothing of the fill kept, and the error is reported (and told
    // to the thread's memory account, for work that encloses the call).
    [[nodiscard]] bool FillPendingTake() const;
    // The fill itself. With `keep`, for a read after which the takes wait
    // again, the waiting copy's keys are handed there rather than dropped
    // once they are in its take, and the attributes that waited stay listed.
    bool FillWaitingTake(std::unique_ptr<KDuzTakeNodeFiller>* keep) noexcept;
    // Whether making take `index` current leaves a waiting default take waiting.
    bool StaysOnWaitingDefault(int index) const;
    // The waiting default take's object, made empty (as it waited before)
    // for a step that works on the list of take objects; so is the waiting
    // copy's, when it was not made either.
    void MakeWaitingDefaultTake() const;
    const char* TakeName(int index) const;
    void FillDefaultTake();
    // CreateTakeNode's making of the take, which may throw.
    KDuzTakeNode* MakeTakeNode(const char* name);
    // The part of AddPropertyToTakeNodes done on each take.
    void AddPropertyToTakes(KDuzProperty& property, const char* takeName);

    // The take objects and the curve links, made with the first of them:
    // most objects keep their default take unmade and never link a curve,
    // so they carry one pointer.
    struct TakeRecord {
        std::vector<KDuzTakeNode*> takeNodes;
        std::vector<KDuzCurveLink*> curveLinks;
    };
    const std::vector<KDuzTakeNode*>& TakeNodes() const;
    std::vector<KDuzTakeNode*>& EditTakeNodes() const { return Record().takeNodes; }
    const std::vector<KDuzCurveLink*>& CurveLinks() const;
    TakeRecord& Record() const;
    // The record goes once it holds nothing again (a take waiting as before).
    void ReleaseEmptyRecord();

    std::unique_ptr<TakeRecord> mTakes;
    int mCurrentTake = -1;
    bool mTakeContentPending = false;
    // Take 1 is a copy of the default take still to be made; it is current
    // (see CreateCurrentTakeNodeLater).
    bool mCopyPending = false;
    // The waiting default take, named "Default", is not even made: the list
    // of take objects is empty and counts it as take 0. Most objects never
    // ask for a take, so it costs nothing until one does.
    bool mDefaultUnmade = false;
    // Not 0: the waiting copy (take 1, with no keys to come) is not made
    // either, and the list counts it after the unmade default take. The
    // number of its name among the names kept for the process (see the
    // source): a byte, in room the object had spare. A still node read from
    // a file holds no take object until one is asked for.
    std::uint8_t mCopyName = 0;
    // Attributes attached while the take waited (weak), in attach order.
    // Inline: nearly every node with an attribute has one while it waits.
    KDuzHandleList mDeferredAttributes;
    KErrorState* mError;
};

}  // namespace duzsdk
