// The internal object of a node: its property block, its two pivot sets and
// the evaluation record. Private to the node's sources and tests.
#pragma once

#include "sdk/animation/KDuzTakeNodeContainer.h"
#include "sdk/object/KPropertyObjectList.h"
#include "sdk/object/KPropertyTemplate.h"
#include "sdk/scene/KDuzNodeTransform.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace duzsdk {

class KDuzNode;

// Moves a node that AddChild put below a node of another scene into that
// scene, with what it carries (KDuzNodeSceneMove.cpp).
void KDuzJoinSceneOfParent(const KDuzNode& parent, KDuzNode& child);

// The node's properties in the order of its property list.
enum EDuzNodeProperty : int {
    eNodeQuaternionInterpolate,
    eNodeVisibility,
    eNodeLclTranslation,
    eNodeLclRotation,
    eNodeLclScaling,
    eNodeRotationOffset,
    eNodeRotationPivot,
    eNodeScalingOffset,
    eNodeScalingPivot,
    eNodeTranslationActive,
    eNodeTranslationMin,
    eNodeTranslationMax,
    eNodeTranslationMinX,
    eNodeTranslationMinY,
    eNodeTranslationMinZ,
    eNodeTranslationMaxX,
    eNodeTranslationMaxY,
    eNodeTranslationMaxZ,
    eNodeRotationOrder,
    eNodeRotationSpaceForLimitOnly,
    eNodeAxisLen,
    eNodePreRotation,
    eNodePostRotation,
    eNodeRotationActive,
    eNodeRotationMin,
    eNodeRotationMax,
    eNodeRotationMinX,
    eNodeRotationMinY,
    eNodeRotationMinZ,
    eNodeRotationMaxX,
    eNodeRotationMaxY,
    eNodeRotationMaxZ,
    eNodeRotationStiffnessX,
    eNodeRotationStiffnessY,
    eNodeRotationStiffnessZ,
    eNodeMinDampRangeX,
    eNodeMinDampRangeY,
    eNodeMinDampRangeZ,
    eNodeMaxDampRangeX,
    eNodeMaxDampRangeY,
    eNodeMaxDampRangeZ,
    eNodeMinDampStrengthX,
    eNodeMinDampStrengthY,
    eNodeMinDampStrengthZ,
    eNodeMaxDampStrengthX,
    eNodeMaxDampStrengthY,
    eNodeMaxDampStrengthZ,
    eNodePreferedAngleX,
    eNodePreferedAngleY,
    eNodePreferedAngleZ,
    eNodeInheritType,
    eNodeScalingActive,
    eNodeScalingMin,
    eNodeScalingMax,
    eNodeScalingMinX,
    eNodeScalingMinY,
    eNodeScalingMinZ,
    eNodeScalingMaxX,
    eNodeScalingMaxY,
    eNodeScalingMaxZ,
    eNodeGeometricTranslation,
    eNodeGeometricRotation,
    eNodeGeometricScaling,
    eNodeLookAtProperty,
    eNodeUpVectorProperty,
    eNodeShow,
    eNodeNegativePercentShapeSupport,
    eNodeDefaultAttributeIndex,
    eNodePropertyCount,
};

// How a node property stores its value.
enum class EDuzNodePropertyKind { Bool, Double, Int, Vector, Enum, Channel, ObjectList };

struct KDuzNodePropertyRow {
    EDuzNodeProperty id;
    const char* name;
    EDuzNodePropertyKind kind;
    double defaultValue[3];  // the first only for scalars
};

// The 68 properties with their defaults, in list order.
extern const KDuzNodePropertyRow kDuzNodeProperties[eNodePropertyCount];

class KDuzNode_internal : public KDuzTakeNodeContainer_internal {
public:
    explicit KDuzNode_internal(KDuzNode* node);
    ~KDuzNode_internal() override;

    KPlugTypeInfo* GetPlugTypeInfo() const override;
    int GetStaticTypeNumber() const override;
    // Every value change may move the node: the transform caches follow.
    bool SendValueEvent(int a, int code, KPlug* plug, const void* newValue, const void* oldValue,
                        int d) override;

    KDuzNode* GetNode() const { return mNode; }
    // The property, made now when it was not yet.
    KProperty* Property(EDuzNodeProperty id) const;
    // The property when it is made, else null (nothing is made by asking).
    KProperty* MadeProperty(EDuzNodeProperty id) const { return mMade != nullptr ? mMade[id] : nullptr; }
    // The node's properties are slots of one table shared by every node
    // (only the channels are made with the node): this makes one.
    void MakeSlotProperty(int id);
    void SlotMaterialized(int slot, KProperty* property) override;
    void SlotReleased(int slot, KProperty* property) override;
    // A made property taken off the list (through its handle) is forgotten.
    bool OnPropertyListEvent(int code, KProperty* property, int infoFlags) override;
    // A value stored into a slot never made may move the node, as a made
    // property's change would.
    void UnmadeSlotStored(int slot) override;
    // While set (the node's own construction, before anything can listen),
    // writing a property that is not made stores the value without events.
    void SetConstructing(bool constructing) { mConstructing = constructing; }
    bool IsConstructing() const { return mConstructing; }

    // Typed reads and writes of the template properties, with events.
    bool GetBool(EDuzNodeProperty id) const;
    void SetBool(EDuzNodeProperty id, bool value);
    double GetDoubleValue(EDuzNodeProperty id) const;
    void SetDoubleValue(EDuzNodeProperty id, double value);
    int GetIntValue(EDuzNodeProperty id) const;
    void SetIntValue(EDuzNodeProperty id, int value);
    KgeTVector GetVector(EDuzNodeProperty id) const;
    void SetVector(EDuzNodeProperty id, const KgeTVector& value);
    // Without events: straight into the stored value (the template
    // properties read and write it through their getter and setter).
    void StoreBool(EDuzNodeProperty id, bool value);
    void StoreDouble(EDuzNodeProperty id, double value);
    void StoreInt(EDuzNodeProperty id, int value);
    void StoreVector(EDuzNodeProperty id, const KgeTVector& value);

    // Pivot set 0 (the one the evaluation reads) and set 1 (the
    // destination of a pivot conversion), set 0 or 1: each is made when
    // first changed, and until then reads as a reset set.
    const KDuzNodePivotSet& Pivots(int set) const {
        return MadePivots(set) != nullptr ? *MadePivots(set) : ResetPivots();
    }
    template <typename Edit>
    void EditPivots(int set, Edit edit) {
        if (KDuzNodePivotSet* made = MadePivots(set)) {
            edit(*made);
            return;
        }
        KDuzNodePivotSet edited;
        edit(edited);
        if (!KDuzSamePivotSet(edited, ResetPivots()))
            MutableRecords().pivotSets[set] = std::make_unique<KDuzNodePivotSet>(edited);
    }
    void ResetPivotSet(int set) {
        if (KDuzNodePivotSet* made = MadePivots(set)) made->Reset();
    }
    // Both pivot sets and the evaluation record as a new node reads them,
    // in place (the node's limits point into the record): no memory needed.
    void RestoreNewRecords();
    static const KDuzNodePivotSet& ResetPivots();
    // The evaluation record is made when first changed from what a new
    // node holds, the inherit type aside; until then it reads as that
    // record with the node's inherit type (a 3DS file gives every node
    // one other than a new node's: the record was most of its bytes).
    const KDuzNodeTransformEvaluation& Evaluation() const {
        return HasEvaluation() ? *mRecords->evaluation : SharedEvaluation(mSharedInheritType);
    }
    KDuzNodeTransformEvaluation& MutableEvaluation();
    bool HasEvaluation() const { return mRecords != nullptr && mRecords->evaluation != nullptr; }
    // Applies edit to the record, making it only when the edit changes it.
    template <typename Edit>
    void EditEvaluation(Edit edit) {
        if (HasEvaluation()) {
            edit(*mRecords->evaluation);
            return;
        }
        KDuzNodeTransformEvaluation edited = Evaluation();
        edit(edited);
        KeepEvaluation(edited);
    }
    static const KDuzNodeTransformEvaluation& DefaultEvaluation();
    // A new node's record with the inherit type given (0 to 2; the first
    // for any other).
    static const KDuzNodeTransformEvaluation& SharedEvaluation(int inheritType);

    // The stored value of a template property (x only for scalars). The
    // values live in the class's shared defaults until one of them differs.
    const KgeTVector& Value(int id) const;
    // Whether the value of that property is the class's shared default,
    // neither stored nor the second shared value, and it is not made.
    bool HoldsSharedDefault(int id) const;
    // Whether the value of that property is one of its class's shared
    // values (the default or the second one) and it is not made.
    bool HoldsSharedValue(int id) const {
        return id >= 0 && id < eNodePropertyCount && MadeProperty(static_cast<EDuzNodeProperty>(id)) == nullptr &&
               !(mStoredIds[id / 64] & (std::uint64_t{1} << (id % 64)));
    }
    // Whether the node has no evaluation record and every property the
    // read's pivot and limit pass reads holds a shared value that asks for
    // no pivots and the limits a new node's record has.
    bool SharedValuesChangeNothing() const;
    void StoreValue(int id, KgeTVector value);
    // Whether a local transform channel (Lcl Translation, Rotation,
    // Scaling) may keep a new value among the stored values instead of in
    // its property: the property is not made, still listed, and nothing
    // could hear the events it would send. The property takes the value
    // over when it is made.
    bool StoresChannelQuietly(EDuzNodeProperty id) const;

private:
    // Whether a value of the property is stored straight into the values,
    // without making the property or sending events.
    bool StoresQuietly(EDuzNodeProperty id) const;

    // The made properties by id; null until the first is made, as most
    // nodes never make one.
    std::unique_ptr<KProperty*[]> mMade;
    // Whether a value written now could reach anyone: the property is not
    // made (nothing is connected to it) and nothing listens to this object.
    bool IsUnheard(EDuzNodeProperty id) const;

    // The values that differ from the class's shared defaults, in id
    // order, one entry per bit set in mStoredIds: a node read from a file
    // usually changes two or three values, not all of them.
    static_assert(eNodePropertyCount <= 128);
    std::uint64_t mStoredIds[2] = {};
    // From the object pool: a heap block would add its header to the one
    // or three values most nodes keep.
    KgeTVector* mStored = nullptr;
    int mStoredCapacity = 0;
    static std::size_t StoredBytes(int capacity) { return static_cast<std::size_t>(capacity) * sizeof(KgeTVector); }
    void FreeStored();
    bool mConstructing = false;
    // Which properties with a second shared value hold it (see StoreValue).
    std::uint8_t mAlternates = 0;
    // The inherit type the node's evaluation reads while it has no record.
    std::uint8_t mSharedInheritType = 0;
    // An edited record with no record made: kept as the inherit type alone
    // when it is a shared record, else made.
    void KeepEvaluation(const KDuzNodeTransformEvaluation& edited);
    // The entry of a stored id: the stored ids below it.
    int StoredIndex(int id) const;
    // Back to the shared default: the entry goes.
    void ForgetValue(int id);
    // The pivot sets and the evaluation record that differ from a new
    // node's, behind one pointer: most nodes have none.
    struct Records {
        std::unique_ptr<KDuzNodePivotSet> pivotSets[2];
        std::unique_ptr<KDuzNodeTransformEvaluation> evaluation;
    };
    KDuzNodePivotSet* MadePivots(int set) const {
        return mRecords != nullptr ? mRecords->pivotSets[set].get() : nullptr;
    }
    Records& MutableRecords() {
        if (mRecords == nullptr) mRecords = std::make_unique<Records>();
        return *mRecords;
    }
    std::unique_ptr<Records> mRecords;
    KDuzNode* mNode;
};

inline KDuzNode_internal* KDuzNode::GetNodeInternal() const {
    return static_cast<KDuzNode_internal*>(InternalObject());
}

}  // namespace duzsdk
