// The element of the scene tree. A node has at most one parent, any number
// of children and node attributes; none of them is stored in the node: they
// are its connections (children and attributes are its sources, the parent
// its first node destination). Its transform values live in the properties
// of its internal object; the evaluation reads the default take's curves.
#pragma once

#include <unordered_map>
#include <vector>

#include "sdk/animation/KDuzTakeNodeContainer.h"
#include "sdk/base/KErrorState.h"
#include "sdk/base/KString.h"
#include "sdk/base/KStringList.h"
#include "sdk/base/KTime.h"
#include "sdk/base/KgeMatrix.h"
#include "sdk/base/KgeTVector.h"
#include "sdk/base/duzVectorTemplate3.h"
#include "sdk/object/KPlugHandle.h"
#include "sdk/scene/KDuzNodeAttribute.h"
#include "sdk/scene/KDuzNodeTransform.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace duzsdk {

class KDuzNode;
class KDuzNode_internal;
class KDuzNodeLimits;
class KDuzSdkManager;
class KDuzTakeNode;

// Error codes of a node.
enum EDuzNodeError : int {
    eDuzNodeErrorTakeNode = 0,
    eDuzNodeErrorNodeNameClash = 1,
    eDuzNodeErrorMaterialNameClash = 2,
    eDuzNodeErrorTextureNameClash = 3,
    eDuzNodeErrorNotAChild = 4,
    eDuzNodeErrorCyclicGraph = 5,
    eDuzNodeErrorOtherManager = 6,
    eDuzNodeErrorIndexOutOfRange = 7,
    eDuzNodeErrorAttributeNotConnected = 8,
    eDuzNodeErrorCount = 9,
};
// Texts of the codes above.
extern const char* const kDuzNodeErrorTexts[eDuzNodeErrorCount];

// Attribute type codes, the same values as KDuzNodeAttribute's.
enum ENodeAttributeType : int {
    eUnidentified = KDuzNodeAttribute::eUnidentified,
    eNull = KDuzNodeAttribute::eNull,
    eMarker = KDuzNodeAttribute::eMarker,
    eSkeleton = KDuzNodeAttribute::eSkeleton,
    eMesh = KDuzNodeAttribute::eMesh,
    eNurb = KDuzNodeAttribute::eNurb,
    ePatch = KDuzNodeAttribute::ePatch,
    eCamera = KDuzNodeAttribute::eCamera,
    eCameraSwitcher = KDuzNodeAttribute::eCameraSwitcher,
    eLight = KDuzNodeAttribute::eLight,
    eOpticalReference = KDuzNodeAttribute::eOpticalReference,
    eNurbsCurve = KDuzNodeAttribute::eNurbsCurve,
    eTrimNurbsSurface = KDuzNodeAttribute::eTrimNurbsSurface,
    eBoundary = KDuzNodeAttribute::eBoundary,
    eNurbsSurface = KDuzNodeAttribute::eNurbsSurface,
};

// Kinds of character-link records.
enum EDuzCharacterLinkType : int {
    eDuzCharacterLinkCharacter = 0,
    eDuzCharacterLinkControlSet = 1,
    eDuzCharacterLinkEffector = 2,
    eDuzCharacterLinkAuxEffector = 3,
};

// A back-reference from a character or control set to this node.
struct KDuzNodeCharacterLink {
    void* object = nullptr;
    int type = 0;
    int index = 0;
    int extra = 0;
    bool operator==(const KDuzNodeCharacterLink&) const = default;
};

// Clears a character-side reference to a dying node; installed by the
// character layer. Must check its indices: the records may come from a file.
using KDuzCharacterLinkClearer = void (*)(const KDuzNodeCharacterLink& link, KDuzNode* node);
void KDuzSetCharacterLinkClearer(KDuzCharacterLinkClearer clearer);

class KDuzNode : public KDuzTakeNodeContainer {
public:
    KDuzNode(KDuzSdkManager* manager, const char* name);
    ~KDuzNode() override;

    static KDuzNode* Create(KDuzSdkManager* manager, const char* name);
    static KDuzPlug* ClassCreator(KDuzSdkManager* manager, const char* name);
    static KClassId ClassId();

    // ---- object slots ----
    KClassId GetClassId() const override;
    // The root node of a scene goes only with the scene (or once it left
    // it): a scene is never without one. Destroying it alone is refused,
    // with the scene's error eRootNodeKept.
    void Destroy(bool recursive = false, bool dependents = false) override;
    void DestroyContents(bool recursive, bool dependents) override;
    int GetNameKind() const override { return 1; }
    // Clone type 2 only: a new node of this name, copied from this one.
    KDuzObject* Clone(int type) override;
    // Defined beside KDuzNode_internal: the base's pointer, typed.
    inline KDuzNode_internal* GetNodeInternal() const;
    KString GetTypeName() const override;
    KStringList GetTypeFlags() const override;
    void AddPropertiesToTakeNode(KDuzTakeNode* takeNode) override;
    // A fresh node's default take: the transform and visibility channels.
    void FillDefaultTakeLater(KDuzTakeNode* takeNode) override;
    // The values the waiting default take's channels would be filled with,
    // read without filling it or making a handle or a property: true when
    // that take would hold the transform and visibility channels alone (the
    // node's only animatable properties, no attribute property that would
    // reach them).
    // With attributeChannels, an attribute whose channels wait with the
    // take (KDuzNodeAttribute::BuildWaitingTakeChannels) is let be.
    bool ReadWaitingChannelValues(double transform[3][3], double& visibility, bool attributeChannels = false) const;
    // Those channels alone, from ReadWaitingChannelValues.
    bool BuildWaitingDefaultTake(KDuzTakeNode* takeNode) const override;
    // Those channels, then those of each attribute whose channels wait with
    // the take (a camera's, a light's), as the fill would give them: for a
    // reader that compares a file's channels with what the take would hold.
    // The take must be none of the node's.
    bool BuildWaitingDefaultTakeWithAttributes(KDuzTakeNode* takeNode) const;
    void PropertyChanged(KDuzProperty& property) override;
    // The node's report of a change of a property that is not animatable
    // only touches the transforms, which a reader does itself.
    bool StoresReadValueWithoutHandle(int /*index*/) const override { return true; }
    // Whether the built-in property of that shared slot is not made and
    // holds the value every new node starts with (neither stored nor the
    // second shared value): a reader that met a row leaving another node's
    // such property as it was may take the same row here as read.
    bool HoldsSharedDefaultOf(int slot) const;
    bool ConnectNotify(const KDuzConnectEvent& event) override;
    // By name; both drop the transform caches.
    bool SetCurrentTakeNodeByName(const char* name) override;
    bool SetCurrentTakeNode(int index) override;
    // Over the node's whole subtree.
    bool GetAnimationInterval(KTime& start, KTime& stop) override;
    bool SetCurrentTakeNodeByIndex(int index) { return SetCurrentTakeNode(index); }

    // Copies the node's own state (not its children) from source.
    void Copy(const KDuzNode& source);

    // ---- hierarchy ----
    KDuzNode* GetParent() const;
    // Moves the child here (one parent only). Refuses a null child, the node
    // itself and its ancestors (error 5), and a node of another manager
    // (error 6): objects never pass between managers.
    bool AddChild(KDuzNode* child);
    KDuzNode* RemoveChild(KDuzNode* child);
    int GetChildCount(bool recursive = false) const;
    // Null when out of range.
    KDuzNode* GetChild(int index) const;
    // Pre-order, case-sensitive.
    KDuzNode* FindChild(const char* name, bool recursive = true, bool initialName = false) const;
    void AddChildName(const char* name);
    int GetChildNameCount() const { return mRare != nullptr ? static_cast<int>(mRare->childNames.size()) : 0; }
    // Null when out of range.
    const char* GetChildName(int index) const;
    // True when node is this node or one of its ancestors.
    bool IsSelfOrAncestor(const KDuzNode* node) const;
    // True when connecting child below this node would close a loop.
    bool WouldCreateCycle(const KDuzNode* child) const;

    // ---- node attributes ----
    int GetNodeAttributeCount() const;
    KDuzObject* GetNodeAttributeByIndex(int index) const;
    int GetDefaultNodeAttributeIndex() const;
    bool SetDefaultNodeAttributeIndex(int index);
    int GetNodeAttributeIndex(const KDuzObject* attribute);
    KDuzObject* GetNodeAttribute() const;
    // Returns the previous default attribute detached (the caller owns it),
    // or null when the attribute was attached already or another node still
    // carries the previous default (it stays that node's). The other
    // attributes are destroyed, save one another node still carries.
    KDuzObject* SetNodeAttribute(KDuzObject* attribute);
    // Destroys an attribute a node has let go of, unless another node still
    // carries it: a mesh shared by several nodes stays with the others.
    static void DestroyReleasedAttribute(KDuzObject* attribute);
    bool AddNodeAttribute(KDuzObject* attribute);
    // The type code of an attribute (0 for null or unknown).
    static int GetAttributeTypeOf(const KDuzObject* attribute);

    KDuzObject* GetNull() const { return DefaultIfType(eNull); }
    KDuzObject* GetMarker() const { return DefaultIfType(eMarker); }
    KDuzObject* GetSkeleton() const { return DefaultIfType(eSkeleton); }
    KDuzObject* GetCamera() const { return DefaultIfType(eCamera); }
    KDuzObject* GetCameraSwitcher() const { return DefaultIfType(eCameraSwitcher); }
    KDuzObject* GetLight() const { return DefaultIfType(eLight); }
    KDuzObject* GetGeometry() const;
    KDuzObject* GetMesh() const { return FindGeometryOfType(eMesh); }
    KDuzObject* GetNurb() const { return FindGeometryOfType(eNurb); }
    KDuzObject* GetPatch() const { return FindGeometryOfType(ePatch); }
    KDuzObject* GetNurbsCurve() const { return FindGeometryOfType(eNurbsCurve); }
    KDuzObject* GetNurbsSurface() const { return FindGeometryOfType(eNurbsSurface); }

    // ---- targets ----
    bool SetLookAtTarget(KDuzObject* object);
    KDuzNode* GetLookAtTarget() const;
    bool SetUpVectorTarget(KDuzObject* object);
    KDuzNode* GetUpVectorTarget() const;
    void SetPostTargetRotation(const KgeTVector& v) { MutableRare().postTargetRotation = v; }
    KgeTVector GetPostTargetRotation() const { return mRare != nullptr ? mRare->postTargetRotation : KgeTVector(); }
    void SetTargetUpVector(const KgeTVector& v) { MutableRare().targetUpVector = v; }
    KgeTVector GetTargetUpVector() const { return mRare != nullptr ? mRare->targetUpVector : KgeTVector(); }

    // ---- display state ----
    void SetVisibility(bool visible);
    bool GetVisibility() const;
    void SetShadingMode(int mode) { mShadingMode = mode; }
    int GetShadingMode() const { return mShadingMode; }
    void SetMultiLayer(bool on) { mMultiLayer = on; }
    bool GetMultiLayer() const { return mMultiLayer; }
    void SetMultiTake(int value) { mMultiTake = value; }
    int GetMultiTake() const { return mMultiTake; }
    // 0 off, 1 counter-clockwise, 2 clockwise (stored for the file layers).
    void SetCullingType(int type) { mCullingType = type; }
    int GetCullingType() const { return mCullingType; }
    void SetFlagged(bool on) { mFlagged = on; }
    bool IsFlagged(bool recursive = false) const;
    void SetLegacyModel(bool on) { mLegacyModel = on; }
    bool GetLegacyModel() const { return mLegacyModel; }

    // ---- character links ----
    int AddCharacterLink(void* object, int type, int index, int extra);
    int FindCharacterLink(void* object, int type, int index, int extra) const;
    int RemoveCharacterLink(void* object, int type, int index, int extra);
    int GetCharacterLinkCount() const { return mRare != nullptr ? static_cast<int>(mRare->characterLinks.size()) : 0; }
    // Null when out of range.
    const KDuzNodeCharacterLink* GetCharacterLink(int index) const;

    // ---- errors ----
    // Made when first asked for; until then the node keeps only the index
    // of its last error (whose text is the table's).
    KErrorState& GetError();
    const char* GetLastErrorString() const;
    int GetLastErrorIndex() const {
        return mRare != nullptr && mRare->error != nullptr ? mRare->error->GetLastErrorIndex() : mErrorIndex;
    }

    // ---- local transform properties ----
    duzVectorTemplate3<double> GetLclTranslation() const;
    duzVectorTemplate3<double> GetLclRotation() const;
    duzVectorTemplate3<double> GetLclScaling() const;
    bool SetLclTranslation(const duzVectorTemplate3<double>& v);
    bool SetLclRotation(const duzVectorTemplate3<double>& v);
    bool SetLclScaling(const duzVectorTemplate3<double>& v);
    void SetTransformationInheritType(int type);
    int GetTransformationInheritType() const;
    void SetRotationActive(bool active);
    bool GetRotationActive() const;
    void ResetTransformProperties();
    // Back to what a new node holds of its own: every property at its
    // default (each only where it differs: nothing is made for the others),
    // the properties added to it gone, a new node's flags and pivots. Its
    // name, attributes, takes and connections stay. What was made already
    // is reused, so that the scene's emptying after a failed read (the
    // camera-switcher node's) needs no memory.
    void RestoreNewNodeValues();
    // Run by the writers before writing a node. With `kept`, each value it
    // changes is added there first (a failed write puts them back with
    // RestoreKeptProperties); memory running out then throws std::bad_alloc
    // before that value changes.
    struct KeptValue {
        // A weak reference to the node (the node itself while it lives): a
        // write's progress listener may destroy the node before a failed
        // write puts the value back.
        HdlKObject node;
        int id;
        KgeTVector value;
    };
    void UpdatePropertiesFromPivotsAndLimits(std::vector<KeptValue>* kept = nullptr);
    // Puts the kept values back, the latest first. Allocates nothing.
    static void RestoreKeptProperties(const std::vector<KeptValue>& kept) noexcept;
    // Run by the readers after reading a node.
    void UpdatePivotsAndLimitsFromProperties();

    // ---- pivot sets (set 0 or 1; set 0 is mirrored into the evaluation record) ----
    void SetRotationOffset(int set, const KgeTVector& v);
    KgeTVector GetRotationOffset(int set) const;
    void SetRotationPivot(int set, const KgeTVector& v);
    KgeTVector GetRotationPivot(int set) const;
    void SetScalingOffset(int set, const KgeTVector& v);
    KgeTVector GetScalingOffset(int set) const;
    void SetScalingPivot(int set, const KgeTVector& v);
    KgeTVector GetScalingPivot(int set) const;
    void SetPreRotation(int set, const KgeTVector& v);
    KgeTVector GetPreRotation(int set) const;
    void SetPostRotation(int set, const KgeTVector& v);
    KgeTVector GetPostRotation(int set) const;
    void SetGeometricTranslation(int set, const KgeTVector& v);
    KgeTVector GetGeometricTranslation(int set) const;
    void SetGeometricRotation(int set, const KgeTVector& v);
    KgeTVector GetGeometricRotation(int set) const;
    void SetGeometricScaling(int set, const KgeTVector& v);
    KgeTVector GetGeometricScaling(int set) const;
    void SetRotationOrder(int set, int order);
    void GetRotationOrder(int set, int& order) const;
    void SetRotationSpaceForLimitOnly(int set, bool on);
    bool GetRotationSpaceForLimitOnly(int set) const;
    void SetQuaternionInterpolate(int set, bool on);
    bool GetQuaternionInterpolate(int set) const;
    void SetPivotState(int set, int state);
    int GetPivotState(int set) const;
    // Null for a set other than 0 or 1.
    const KDuzNodePivotSet* GetPivotSet(int set) const;
    void SelectPivotSet(int set);
    // This node and its subtree.
    void ResetPivotSet(int set);

    // ---- evaluation ----
    KDuzNodeTransformEvaluation& GetTransformEvaluationRecord();
    const KDuzNodeTransformEvaluation& GetTransformEvaluationRecord() const;
    // Made when first asked for.
    KDuzNodeLimits* GetLimits() const;
    KgeTVector GetDefaultT(bool applyLimits = true);
    KgeTVector GetDefaultR(bool applyLimits = true);
    KgeTVector GetDefaultS(bool applyLimits = true);
    void GetDefaultTRS(bool applyLimits = true);
    KgeTVector GetLocalTFromCurrentTake(KTime time, bool applyLimits = true);
    KgeTVector GetLocalRFromCurrentTake(KTime time, bool applyLimits = true);
    KgeTVector GetLocalSFromCurrentTake(KTime time, bool applyLimits = true);
    void GetLocalTRSFromCurrentTake(KTime time, bool applyLimits = true);
    const KgeMatrix& GetGlobalTransform(int set = 0);
    const KgeMatrix& GetGlobalTransformAtTime(KTime time, int set = 0);
    // Forgets both caches (the node's own).
    void DropTransformCaches();
    void SetDecomposedTransform(const KgeMatrix& m);
    const KDuzDecomposedTransform& GetDecomposedTransform(int index) const;

    // ---- pivot conversion ----
    // Bakes pivot set 0 of this node and its subtree into the animation;
    // false for a frame rate that is not above 0.
    bool ConvertPivotAnimation(double frameRate, int flag);
    // direction 1: set 0 to set 1; direction 0: set 1 to set 0.
    bool ConvertPivotAnimationRecursive(int direction, double frameRate, int flag);

    // Bumped by every change that can move a node; caches filled at an
    // older count are refilled.
    static void TouchTransforms();

    // ---- places of the node's own materials and textures ----
    // A node that shows a geometry whose entries keep places (one other
    // nodes show too) lists materials and textures of its own by place
    // (KDuzNodeLayerObjects). One of its own that is destroyed leaves its
    // place empty, so that those after it keep theirs and the geometry's
    // entry shows in it: its destroy calls KeepPlaceOf while the object is
    // still connected. A disconnect closes its place up; emptied places that
    // nothing comes after go. Objects other than materials and textures are
    // ignored. Costs the walk to the next object of the kind in the node's
    // list, not its whole list; without memory the place closes up.
    void KeepPlaceOf(const KDuzObject* object) noexcept;
    // The node's source objects of the class; for materials and textures
    // (KDuzSurfaceMaterial's or KDuzTexture's class) in their places, null
    // in an emptied one.
    void CollectSrcObjectsByPlace(const KClassId& classId, std::vector<KDuzObject*>& out) const;

protected:
    KErrorState* ErrorStateForReports() override { return &GetError(); }
    // The take error's code alone, which needs no memory.
    void NoteErrorWithoutMemory() noexcept override { SetLastError(eDuzNodeErrorTakeNode); }

private:
    friend class KDuzNode_internal;

    // What few nodes hold, made when first set: a node read or made without
    // them carries one pointer instead.
    struct RareState {
        std::vector<KString*> childNames;
        std::vector<KDuzNodeCharacterLink> characterLinks;
        KgeTVector postTargetRotation;
        KgeTVector targetUpVector;
        // Made when the node's error state is first asked for.
        std::unique_ptr<KErrorState> error;
        // The emptied places among its materials [0] and textures [1]: how
        // many come right before each object listed (none come last).
        std::unordered_map<const KDuzObject*, int> emptiedBefore[2];
    };
    RareState& MutableRare();
    // Before one of the node's materials or textures is disconnected: the
    // emptied places before it come before the next one of its kind.
    void LetGoOfPlaceOf(const KDuzObject* disconnecting) noexcept;
    void SetLastError(int index);

    KDuzObject* DefaultIfType(int type) const;
    KDuzObject* FindGeometryOfType(int type) const;
    void RecomputeDisplayValues();
    bool SetTarget(const char* propertyName, KDuzObject* object);
    KDuzNode* GetTarget(const char* propertyName) const;
    // A transform channel's value (id of the node's property list) read or
    // written without making a handle for it, unless one exists or the
    // take's curves follow the value.
    duzVectorTemplate3<double> ReadChannel(int id) const;
    bool WriteChannel(int id, const duzVectorTemplate3<double>& v);
    // A channel of a waiting take, as the filled take would give it.
    KgeTVector WaitingTakeValue(int channel) const;
    KgeTVector LocalDefault(int channel, bool applyLimits);
    // The channel's value in the current take at that time; where memory
    // could not fill a take waiting with keys, its value without them, not
    // kept, `unfilled` set, and the node's error says so.
    KgeTVector LocalAtTime(int channel, KTime time, bool applyLimits, bool* unfilled = nullptr);
    KgeTVector LocalAtTimeOrThrow(int channel, KTime time, bool applyLimits, bool& unfilled);
    void ApplyLimits(int channel, KgeTVector& v) const;
    void ValidateCache(KDuzNodeTransformCache& cache);
    bool GlobalIsCached(bool atTime, KTime time);
    const KgeMatrix& EvaluateGlobal(bool atTime, KTime time, int set);
    // This node's global transform from its parent's, which is up to date;
    // false where its take's keys could not be filled in (the transform is
    // then the one without them).
    bool ComposeOwnGlobal(bool atTime, KTime time, int set);
    // Whether the current take still waits with keys memory could not fill.
    bool TakeKeysUnfilled() const { return IsTakeContentPending() && !CurrentTakeWaitsWithoutKeys(); }
    bool GetSubtreeAnimationInterval(KTime& start, KTime& stop);
    void ConvertPivotAnimationNode(int direction, double frameRate, int flag);
    // The "Transform" (T, R, S) and "Visibility" channels of a take.
    void AddTransformChannelsToTakeNode(KDuzTakeNode* takeNode);
    KDuzNodeCaches& Caches();
    // Whether the "Visibility" property is not made yet (it then holds 1).
    bool VisibilityUnmade() const;

    // Pointers first, then the words and flags packed behind them: every
    // node of a large scene carries these.
    std::unique_ptr<KDuzNodeCaches> mCaches;   // made on first evaluation
    mutable KDuzNodeLimits* mLimits = nullptr;
    std::unique_ptr<RareState> mRare;
    int mCullingType = 0;
    int mShadingMode = 0;
    int mMultiTake = 1;
    int mTrailingWord = 0;
    // One of the node's error codes, or -1; a byte, so that a node's parts
    // fit the allocator's next smaller size.
    std::int8_t mErrorIndex = -1;
    bool mLegacyModel = false;
    bool mMultiLayer = false;
    bool mFlagged = false;
    // Set by AddChild around its link: the child was checked for a cycle
    // already, and the link's first notice need not check it again.
    bool mChildChecked = false;
};

}  // namespace duzsdk
