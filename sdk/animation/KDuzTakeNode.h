#pragma once
// One take of an object's animation: a take name and a channel tree under a
// root curve node named "Defaults", with look-ups of the standard channels.

#include "sdk/animation/KFCurveNode.h"
#include "sdk/base/KErrorState.h"
#include "sdk/base/KString.h"

#include <cstdint>
#include <limits>
#include <memory>

namespace duzsdk {

class KDuzTakeNode;

// An outside object that knows how to fill a take node (see KDuzTakeNode::Fill).
// A pending filler (SetPendingFiller) may run more than once, each time on a
// fresh copy of the default take, and adds the same each time: a take filled
// for one read waits again after it (KDuzTakeNodeContainer::ReadCurrentTake).
class KDuzTakeNodeFiller {
public:
    virtual ~KDuzTakeNodeFiller() = default;
    virtual bool FillTakeNode(KDuzTakeNode* takeNode, const char* text) = 0;
    // The times of the first and last keys the fill adds, told without
    // filling (a fill can cost far more than its keys: a writer asks for a
    // scene's interval before it reads each take). False where the filler
    // cannot tell them so: the take is then filled to find them.
    virtual bool KeyInterval(KTime& /*start*/, KTime& /*stop*/) const { return false; }
    // The values the fill's translation, rotation and scaling curves (X, Y
    // and Z each) take at that time, for the groups the fill keys (keyed),
    // told without filling: a writer places a node at frame 0 before it
    // reads the node's take for its motion. False where the filler cannot
    // tell them so.
    virtual bool TransformAt(KTime /*time*/, double /*values*/[3][3], bool /*keyed*/[3]) const { return false; }
    // The most memory (bytes) one fill may take: a reader's keys made into
    // curves later are held to the limit the read had.
    virtual int64_t MemoryLimit() const { return std::numeric_limits<int64_t>::max(); }
};

class KDuzTakeNode {
public:
    enum EError { eCurveNotFound = 0, eErrorCount };

    explicit KDuzTakeNode(const char* name);
    // Copies the name and the whole tree, curves included.
    KDuzTakeNode(const KDuzTakeNode& other);
    KDuzTakeNode& operator=(const KDuzTakeNode&) = delete;
    ~KDuzTakeNode();

    // Replaces the tree by a copy of the other's (the name stays); throws
    // std::bad_alloc, the tree as it was, when the copy could not be made.
    void CopyTreeFrom(const KDuzTakeNode& other);

    const char* GetName() const { return mName.Buffer(); }
    void SetName(const char* name) { mName = name ? name : ""; }
    KFCurveNode* GetCurveNode() const { return mRoot; }
    bool GetAnimationInterval(KTime& start, KTime& stop) const;
    KErrorState& GetError() { return mError; }

    // Each non-null text is a path looked up from the previous result; the
    // curve of the node reached, or null with error eCurveNotFound.
    KFCurve* GetCurve(const char* a, const char* b = nullptr, const char* c = nullptr);
    // As GetCurve, the last step being the first descendant of that data type.
    KFCurve* GetCurveByDataType(const char* a, const char* b, const KDataType* dataType);
    bool IsAnimated(const char* a, const char* b = nullptr, const char* c = nullptr);
    bool IsAnimated(const char* a, const char* b, const KDataType* dataType);
    bool Fill(KDuzTakeNodeFiller* filler, const char* text);
    // What a take made later (see KDuzTakeNodeContainer::
    // CreateCurrentTakeNodeLater) holds beyond the copy of the default take
    // it starts as: the filler adds it once that copy is made, and goes.
    void SetPendingFiller(std::unique_ptr<KDuzTakeNodeFiller> filler) { mPendingFiller = std::move(filler); }
    bool HasPendingFiller() const { return mPendingFiller != nullptr; }
    const KDuzTakeNodeFiller* PendingFiller() const { return mPendingFiller.get(); }
    void RunPendingFiller();
    // The pending filler handed over, for a caller that runs it itself and
    // may give it back (a take filled for one read waits again after it).
    std::unique_ptr<KDuzTakeNodeFiller> TakePendingFiller() { return std::move(mPendingFiller); }
    // Drops the channel tree for an empty root, as a fresh take has.
    void ClearTree();
    // The same without memory: the root stays and loses its children.
    void EmptyTree() noexcept;

    KFCurve* GetTranslationXCurve() { return GetCurve("Transform", "T", "X"); }
    KFCurve* GetTranslationYCurve() { return GetCurve("Transform", "T", "Y"); }
    KFCurve* GetTranslationZCurve() { return GetCurve("Transform", "T", "Z"); }
    KFCurve* GetRotationXCurve() { return GetCurve("Transform", "R", "X"); }
    KFCurve* GetRotationYCurve() { return GetCurve("Transform", "R", "Y"); }
    KFCurve* GetRotationZCurve() { return GetCurve("Transform", "R", "Z"); }
    KFCurve* GetScalingXCurve() { return GetCurve("Transform", "S", "X"); }
    KFCurve* GetScalingYCurve() { return GetCurve("Transform", "S", "Y"); }
    KFCurve* GetScalingZCurve() { return GetCurve("Transform", "S", "Z"); }
    KFCurve* GetVisibilityCurve() { return GetCurveByTypeName("Visibility"); }
    KFCurve* GetColorXCurve() { return GetCurve("Color", "X"); }
    KFCurve* GetColorYCurve() { return GetCurve("Color", "Y"); }
    KFCurve* GetColorZCurve() { return GetCurve("Color", "Z"); }
    KFCurve* GetIntensityCurve() { return GetCurve("Intensity"); }
    KFCurve* GetConeAngleCurve() { return GetCurve("Cone angle"); }
    KFCurve* GetFogCurve() { return GetCurve("Fog"); }
    KFCurve* GetFieldOfViewCurve() { return GetCurve("FieldOfView"); }
    KFCurve* GetFieldOfViewXCurve() { return GetCurve("FieldOfViewX"); }
    KFCurve* GetFieldOfViewYCurve() { return GetCurve("FieldOfViewY"); }
    KFCurve* GetFocalLengthCurve() { return GetCurve("FocalLength"); }
    KFCurve* GetOpticalCenterXCurve() { return GetCurve("OpticalCenterX"); }
    KFCurve* GetOpticalCenterYCurve() { return GetCurve("OpticalCenterY"); }
    KFCurve* GetRollCurve() { return GetCurve("Roll"); }
    KFCurve* GetTurnTableCurve() { return GetCurve("TurnTable"); }
    KFCurve* GetBackgroundColorXCurve() { return GetCurve("BackgroundColor", "X"); }
    KFCurve* GetBackgroundColorYCurve() { return GetCurve("BackgroundColor", "Y"); }
    KFCurve* GetBackgroundColorZCurve() { return GetCurve("BackgroundColor", "Z"); }
    KFCurve* GetCameraIndexCurve() { return GetCurve("Camera Index"); }
    KFCurve* GetIKReachTranslationCurve() { return GetCurveByTypeName("IK Reach Translation"); }
    KFCurve* GetIKReachRotationCurve() { return GetCurveByTypeName("IK Reach Rotation"); }
    KFCurve* GetLclTranslationXCurve() { return GetCurve("Translation", "X"); }
    KFCurve* GetLclTranslationYCurve() { return GetCurve("Translation", "Y"); }
    KFCurve* GetLclTranslationZCurve() { return GetCurve("Translation", "Z"); }
    KFCurve* GetLclRotationXCurve() { return GetCurve("Rotation", "X"); }
    KFCurve* GetLclRotationYCurve() { return GetCurve("Rotation", "Y"); }
    KFCurve* GetLclRotationZCurve() { return GetCurve("Rotation", "Z"); }
    KFCurve* GetLclScalingXCurve() { return GetCurve("Scaling", "X"); }
    KFCurve* GetLclScalingYCurve() { return GetCurve("Scaling", "Y"); }
    KFCurve* GetLclScalingZCurve() { return GetCurve("Scaling", "Z"); }
    KFCurve* GetAlphaCurve() { return GetCurve("Alpha"); }
    KFCurve* GetShininessCurve() { return GetCurve("Shininess"); }

private:
    KFCurve* GetCurveByTypeName(const char* typeName);

    KString mName;
    KFCurveNode* mRoot = nullptr;
    KErrorState mError;
    std::unique_ptr<KDuzTakeNodeFiller> mPendingFiller;
};

}  // namespace duzsdk
