// The node tree as "node" elements of the visual scene: transforms, the
// geometric pivot node and the instances of the node attributes.
#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "sdk/base/KgeMath.h"
#include "sdk/formats/KDuzNodeLayerObjects.h"
#include "sdk/formats/collada/ColladaNodeFrame.h"
#include "sdk/formats/collada/ColladaXmlWrite.h"
#include "sdk/formats/collada/KDuzWriterCollada.h"
#include "sdk/geometry/KDuzCluster.h"
#include "sdk/geometry/KDuzDeformer.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSkin.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNodeTransform.h"

namespace duzsdk {

namespace {

constexpr double kRadiansToDegrees = 57.29577951308232;

KgeTVector ToVector(const duzVectorTemplate3<double>& v) { return KgeTVector(v[0], v[1], v[2], 0.0); }

void AddTransform(xmlNode* element, const char* kind, const char* sid, const std::string& text) {
    xmlNode* child = ColladaNewChild(element, kind, text);
    if (sid != nullptr) ColladaSetAttribute(child, "sid", sid);
}

void AddTranslate(xmlNode* element, const char* sid, const KgeTVector& v, double sign = 1.0) {
    AddTransform(element, "translate", sid, ColladaTripleText(sign * v[0], sign * v[1], sign * v[2]));
}

const char* const kAxisPrefixes[] = {"1 0 0 ", "0 1 0 ", "0 0 1 "};

void AddRotate(xmlNode* element, const char* sid, int axis, double angle) {
    std::string text = kAxisPrefixes[axis];
    ColladaAppendDouble(text, angle);
    AddTransform(element, "rotate", sid, text);
}

// The document order of the three local rotations by rotation order.
struct RotationOrderRow {
    int axes[3];
};
constexpr RotationOrderRow kRotationOrders[] = {
    {{2, 1, 0}},  // 0 Euler XYZ
    {{1, 2, 0}},  // 1 Euler XZY
    {{0, 2, 1}},  // 2 Euler YZX
    {{2, 0, 1}},  // 3 Euler YXZ
    {{1, 0, 2}},  // 4 Euler ZXY
    {{0, 1, 2}},  // 5 Euler ZYX
};

}  // namespace

namespace {

// The link node of every linked cluster of the geometry's skins.
std::vector<const KDuzNode*> SkinLinks(KDuzObject* attribute) {
    std::vector<const KDuzNode*> links;
    auto* geometry = dynamic_cast<KDuzGeometry*>(attribute);
    if (geometry == nullptr) return links;
    for (int d = 0; d < geometry->GetDeformerCount(); ++d) {
        auto* skin = static_cast<KDuzSkin*>(geometry->GetDeformerOfType(d, KDuzDeformer::eSkin));
        for (int c = 0; skin != nullptr && c < skin->GetClusterCount(); ++c) {
            KDuzCluster* cluster = skin->GetCluster(c);
            if (cluster != nullptr && cluster->GetLink() != nullptr) links.push_back(cluster->GetLink());
        }
    }
    return links;
}

// Calls visit on every node the document holds: the root's descendants.
template <class Visit>
void ForEachWrittenNode(KDuzNode* root, Visit visit) {
    std::vector<KDuzNode*> pending;
    for (int i = 0; i < root->GetChildCount(); ++i) pending.push_back(root->GetChild(i));
    while (!pending.empty()) {
        KDuzNode* node = pending.back();
        pending.pop_back();
        for (int i = 0; i < node->GetChildCount(); ++i) pending.push_back(node->GetChild(i));
        visit(node);
    }
}

}  // namespace

std::unordered_set<const KDuzNode*> ColladaSkinJointNodes(KDuzNode* root) {
    // A link outside the written tree could be named by nothing in the
    // document: only written nodes are joints.
    std::unordered_set<const KDuzNode*> links;
    ForEachWrittenNode(root, [&](KDuzNode* node) {
        for (const KDuzNode* link : SkinLinks(node->GetNodeAttribute())) links.insert(link);
    });
    std::unordered_set<const KDuzNode*> joints;
    if (links.empty()) return joints;
    ForEachWrittenNode(root, [&](KDuzNode* node) {
        if (links.count(node) != 0) joints.insert(node);
    });
    return joints;
}

std::vector<KDuzCluster*> ColladaExportedClusters(KDuzMesh* mesh, const std::unordered_set<const KDuzNode*>& joints,
                                                  bool* missing) {
    std::vector<KDuzCluster*> exported;
    for (int s = 0; mesh != nullptr && s < mesh->GetDeformerCount(); ++s) {
        auto* skin = static_cast<KDuzSkin*>(mesh->GetDeformerOfType(s, KDuzDeformer::eSkin));
        for (int c = 0; skin != nullptr && c < skin->GetClusterCount(); ++c) {
            KDuzCluster* cluster = skin->GetCluster(c);
            if (cluster != nullptr && joints.count(cluster->GetLink()) != 0)
                exported.push_back(cluster);
            else if (missing != nullptr)
                *missing = true;
        }
    }
    return exported;
}

KgeMatrix ColladaInstanceFrame(KDuzNode* node) {
    // The geometric transform, where there is one, is the "-Pivot" node the
    // instance goes under.
    KgeMatrix geometric;
    geometric.SetTRS(node->GetGeometricTranslation(0), node->GetGeometricRotation(0), node->GetGeometricScaling(0));
    return node->GetGlobalTransform().MultiplyAffine(geometric);
}

std::vector<const KDuzNode*> ColladaSkeletonRoots(KDuzMesh* mesh, const std::unordered_set<const KDuzNode*>& joints) {
    // The top joint above each written joint of the mesh, each once.
    std::vector<const KDuzNode*> roots;
    std::unordered_set<const KDuzNode*> seen;
    for (const KDuzNode* link : SkinLinks(mesh)) {
        if (joints.count(link) == 0) continue;
        const KDuzNode* top = link;
        while (top->GetParent() != nullptr && joints.count(top->GetParent()) != 0)
            top = top->GetParent();
        if (seen.insert(top).second) roots.push_back(top);
    }
    return roots;
}

namespace {

// How many levels the element's descendants reach below it.
int LevelsBelow(const xmlNode* element) {
    int deepest = 0;
    std::vector<std::pair<const xmlNode*, int>> stack{{element, 0}};
    while (!stack.empty()) {
        const auto [at, level] = stack.back();
        stack.pop_back();
        deepest = std::max(deepest, level);
        for (const xmlNode* child = at->children; child != nullptr; child = child->next)
            if (child->type == XML_ELEMENT_NODE) stack.emplace_back(child, level + 1);
    }
    return deepest;
}

}  // namespace

xmlNode* KDuzWriterCollada::ExportNodeTree(xmlNode* parent, KDuzNode* node, int depth) {
    // Depth first in child order, with a stack of its own: a hierarchy may be
    // far deeper than the call stack.
    struct Pending {
        xmlNode* parent;
        KDuzNode* node;
        int depth;   // of the node's element
        // Set once the node's children are written: the name the extra
        // after them keeps (in the parent, the node's element).
        KString given;
    };
    std::vector<Pending> stack{{parent, node, depth, KString()}};
    xmlNode* top = nullptr;
    while (!stack.empty()) {
        const Pending pending = stack.back();
        stack.pop_back();
        // What came before the new element is finished: written out.
        if (!pending.given.IsEmpty()) {
            mVisualScenesPart.FlushBefore(pending.parent);
            ColladaAddObjectName(pending.parent, pending.given);
            continue;
        }
        if (!Advanced()) break;
        mVisualScenesPart.FlushBefore(pending.parent);
        xmlNode* element = ExportNode(pending.parent, pending.node);
        if (pending.node == node) top = element;
        if (element == nullptr) {
            NotifyError(KString("Could not export node ") + pending.node->GetNameString());
            mSuccess = false;
            continue;
        }
        // The node's own elements stand in the tree until the next node is
        // written (its children are not there yet); the extra keeping its
        // name comes after its children.
        KString given = GivenName(*pending.node);
        if (!given.IsEmpty() && pending.depth + kColladaObjectNameLevels > kMaxElementDepth) {
            // Too deep for the extra: the node reads back under its id.
            NotifyWarning(KString("Node ") + pending.node->GetNameString() + " is nested too deeply to keep its name \"" +
                          given + "\" beside its id: it is read back under its id.");
            given = KString();
        }
        const int deepest = pending.depth + LevelsBelow(element);
        if (deepest > kMaxElementDepth) {
            NotifyError(KString("Node ") + pending.node->GetNameString() +
                        " is nested too deeply: its elements would lie " + ColladaIntText(deepest) +
                        " levels deep, and readers built on libxml2 refuse documents nested deeper than " +
                        ColladaIntText(kMaxElementDepth) + " levels. Flatten the hierarchy to export it.");
            mSuccess = false;
            mNestingRefused = true;
            break;
        }
        if (!given.IsEmpty()) stack.push_back({element, pending.node, pending.depth, std::move(given)});
        for (int i = pending.node->GetChildCount() - 1; i >= 0; --i)
            stack.push_back({element, pending.node->GetChild(i), pending.depth + 1, KString()});
    }
    return top;
}

xmlNode* KDuzWriterCollada::ExportNode(xmlNode* parent, KDuzNode* node) {
    xmlNode* element = ColladaNewChild(parent, "node");
    if (element == nullptr) return nullptr;
    const KString name = node->GetNameString();
    ColladaSetAttribute(element, "id", name);
    ColladaSetAttribute(element, "name", name);
    if (mJointNodes.count(node) != 0) ColladaSetAttribute(element, "sid", name);
    // A node that cannot be written whole fails the export (the document
    // would miss it): the failure stays whatever later nodes do.
    if (!ExportNodeTransforms(element, node)) {
        mSuccess = false;
        return element;
    }

    const KgeTVector translation = node->GetGeometricTranslation(0);
    const KgeTVector rotation = node->GetGeometricRotation(0);
    const KgeTVector scaling = node->GetGeometricScaling(0);
    xmlNode* target = element;
    if (ColladaVectorIsNonZero(translation) || ColladaVectorIsNonZero(rotation) ||
        ColladaVectorDiffersFrom(scaling, 1.0)) {
        target = ColladaNewChild(element, "node");
        ColladaSetAttribute(target, "id", mIds.TakeInGroup(name, "-Pivot"));
        ColladaSetAttribute(target, "name", name + "-Pivot");
        AddTranslate(target, nullptr, translation);
        KgeQuaternion q = KgeQuaternion::FromEulerXYZ(rotation[0], rotation[1], rotation[2]);
        q.Normalize();
        const double w = std::fmax(-1.0, std::fmin(1.0, q[3]));
        const double angle = 2.0 * std::acos(w) * kRadiansToDegrees;
        const double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
        double axis[3] = {0.0, 0.0, 0.0};
        if (length > 1e-6)
            for (int i = 0; i < 3; ++i) axis[i] = static_cast<float>(q[i] / length);
        std::string text = ColladaTripleText(axis[0], axis[1], axis[2]);
        text += ' ';
        ColladaAppendDouble(text, angle);
        AddTransform(target, "rotate", nullptr, text);
        if (ColladaVectorDiffersFrom(scaling, 1.0)) AddTransform(target, "scale", nullptr,
                                                                 ColladaTripleText(scaling[0], scaling[1], scaling[2]));
    }
    if (!ExportNodeAttribute(target, node)) mSuccess = false;
    return element;
}

KgeMatrix ColladaLocalUnder(const KgeMatrix& parentGlobal, const KgeMatrix& global) {
    // A parent below a stretch shears: only a full inverse undoes it. A
    // parent flattened to a plane has none; its axes' inverse is the best
    // there is.
    KgeMatrix inverse;
    if (!KgeMatrixInverseAffine(inverse.Data(), parentGlobal.Data())) inverse = parentGlobal.InverseOrthogonal();
    return inverse.MultiplyAffine(global);
}

namespace {

// How far two local matrices may differ, relative to their largest entry,
// and still be the same place: rounding of the two evaluations.
constexpr double kSamePlaceTolerance = 1e-9;

bool SamePlace(const KgeMatrix& a, const KgeMatrix& b) {
    double largest = 1.0;
    for (int i = 0; i < 15; ++i) largest = std::fmax(largest, std::fmax(std::fabs(a.Data()[i]), std::fabs(b.Data()[i])));
    for (int i = 0; i < 15; ++i)
        if (!(std::fabs(a.Data()[i] - b.Data()[i]) <= kSamePlaceTolerance * largest)) return false;
    return true;
}

bool ScalesByAxis(const duzVectorTemplate3<double>& s) { return s[0] != s[1] || s[1] != s[2]; }

}  // namespace

bool KDuzWriterCollada::ComposesOtherwise(KDuzNode* node) {
    KDuzNode* parent = node->GetParent();
    const bool parentStretched = parent != nullptr && mStretchedNodes.count(parent) != 0;
    const ColladaKeyedChannels keyed = ColladaKeyedChannelsOf(node);
    if (parentStretched || ScalesByAxis(node->GetLclScaling()) || keyed.scaling) mStretchedNodes.insert(node);
    // The product of matrices is what inherit type 1 composes; type 0 (and
    // any other value, which acts as 0) differs only under a stretch, type 2
    // also under any scaling of the parent's own.
    const int type = node->GetTransformationInheritType();
    if (parent == nullptr || type == eInheritRSrs) return false;
    const auto parentScales = [parent] {
        const duzVectorTemplate3<double> scale = parent->GetLclScaling();
        return scale[0] != 1.0 || scale[1] != 1.0 || scale[2] != 1.0 || ColladaKeyedChannelsOf(parent).scaling;
    };
    if (!parentStretched && !(type == eInheritRrs && parentScales())) return false;
    // Keys name the elements: a keyed node keeps them, and is said to be
    // placed otherwise by a peer wherever its keys turn or scale it.
    if (keyed.Any()) {
        NotifyWarning(KString("Node ") + node->GetNameString() +
                      " is keyed below a node that scales by axis: a document composes its keys as a product "
                      "of matrices, which places it otherwise than the scene where they turn or scale it.");
        return false;
    }
    // The node's own transform, as if it had no parent: what its elements
    // compose to.
    const KgeMatrix global = node->GetGlobalTransform();
    const KgeTVector t = node->GetDefaultT(true);
    const KgeTVector r = node->GetDefaultR(true);
    const KgeTVector s = node->GetDefaultS(true);
    const KDuzNodeTransformEvaluation& evaluation = node->GetTransformEvaluationRecord();
    KgeMatrix rl;
    evaluation.LocalRotationMatrix(rl, r);
    KgeMatrix sl;
    for (int axis = 0; axis < 3; ++axis) sl.SetElement(axis, axis, s[axis]);
    const KgeTVector tl = evaluation.GetTranslation(t, rl, sl);
    KgeMatrix own;
    KgeMatrixSetRotationScaleTranslation(own.Data(), tl.Data(), rl.Data(), s.Data());
    return !SamePlace(own, ColladaLocalUnder(parent->GetGlobalTransform(), global));
}

bool KDuzWriterCollada::ExportNodeTransforms(xmlNode* element, KDuzNode* node) {
    // Every node, a skinned mesh's too: it places the node's children, and
    // the skin's bind shape matrix is written relative to it.
    KDuzObject* attribute = node->GetNodeAttribute();
    // A child of a turned camera or light node first undoes the turn, so it
    // lands where it is in our scene.
    const KgeMatrix fix = ColladaChildFrameFix(node->GetParent());
    if (fix.IsNotEqual(KgeMatrix())) {
        xmlNode* matrix = ColladaNewChild(element, "matrix", ColladaMatrixToText(fix).Buffer());
        ColladaSetAttribute(matrix, "sid", kColladaParentTurnInverseSid);
    }

    // Cameras and lights: the document's frame is ours turned to its axes.
    const KgeMatrix turn = ColladaAttributeFrameTurn(attribute);
    if (mSingleMatrix || ComposesOtherwise(node)) {
        KDuzNode* parent = node->GetParent();
        const KgeMatrix global = node->GetGlobalTransform();
        KgeMatrix local = parent != nullptr ? ColladaLocalUnder(parent->GetGlobalTransform(), global)
                                            : KgeMatrix::FromAffine(global);
        local = local.MultiplyAffine(turn);
        if (local.IsNotEqual(KgeMatrix())) {
            xmlNode* matrix = ColladaNewChild(element, "matrix", ColladaMatrixToText(local).Buffer());
            ColladaSetAttribute(matrix, "sid", "matrix");
        }
        return true;
    }

    const KgeTVector translation = ToVector(node->GetLclTranslation());
    const KgeTVector rotation = ToVector(node->GetLclRotation());
    const KgeTVector scaling = ToVector(node->GetLclScaling());
    const KgeTVector rotationOffset = node->GetRotationOffset(0);
    const KgeTVector rotationPivot = node->GetRotationPivot(0);
    const KgeTVector scalingOffset = node->GetScalingOffset(0);
    const KgeTVector scalingPivot = node->GetScalingPivot(0);
    // As our evaluation does: pre- and post-rotation and the rotation order
    // count only while rotation is active.
    const bool prePost = node->GetRotationActive() && !node->GetRotationSpaceForLimitOnly(0);
    const KgeTVector pre = prePost ? node->GetPreRotation(0) : KgeTVector();
    const KgeTVector post = prePost ? node->GetPostRotation(0) : KgeTVector();

    const ColladaKeyedChannels keyed = ColladaKeyedChannelsOf(node);
    if (ColladaVectorIsNonZero(translation) || keyed.translation)
        AddTranslate(element, "translate", translation);
    if (ColladaVectorIsNonZero(rotationOffset)) AddTranslate(element, "rotatePivotTranslation", rotationOffset);
    if (ColladaVectorIsNonZero(rotationPivot)) AddTranslate(element, "rotatePivot", rotationPivot);
    static const char* const kJointOrient[] = {"jointOrientX", "jointOrientY", "jointOrientZ"};
    for (int axis = 2; axis >= 0; --axis)
        if (ColladaIsNonZero(pre[axis])) AddRotate(element, kJointOrient[axis], axis, pre[axis]);
    int order = 0;
    if (prePost) node->GetRotationOrder(0, order);
    if (order < 0 || order > 5) order = 0;
    static const char* const kRotate[] = {"rotateX", "rotateY", "rotateZ"};
    for (int axis : kRotationOrders[order].axes)
        if (ColladaIsNonZero(rotation[axis]) || keyed.rotation[axis])
            AddRotate(element, kRotate[axis], axis, rotation[axis]);
    // Our node applies the inverse of its post-rotation: written as the
    // inverse of an Euler XYZ rotation.
    for (int axis = 0; axis < 3; ++axis)
        if (ColladaIsNonZero(post[axis])) AddRotate(element, kColladaPostRotationInverseSids[axis], axis, -post[axis]);
    if (ColladaVectorIsNonZero(rotationPivot)) AddTranslate(element, "rotatePivotInverse", rotationPivot, -1.0);
    if (ColladaVectorIsNonZero(scalingOffset)) AddTranslate(element, "scalePivotTranslation", scalingOffset);
    if (ColladaVectorIsNonZero(scalingPivot)) AddTranslate(element, "scalePivot", scalingPivot);
    if (ColladaVectorDiffersFrom(scaling, 1.0) || keyed.scaling)
        AddTransform(element, "scale", "scale", ColladaTripleText(scaling[0], scaling[1], scaling[2]));
    if (ColladaVectorIsNonZero(scalingPivot)) AddTranslate(element, "scalePivotInverse", scalingPivot, -1.0);
    // The turn comes after every other element: it turns the attribute's
    // axes and moves nothing, whatever the pivots and scaling. An Euler XYZ
    // rotation, written Z, Y, X.
    const KgeTVector turnAngles = turn.GetEulerXYZ();
    for (int axis = 2; axis >= 0; --axis)
        if (ColladaIsNonZero(turnAngles[axis]))
            AddRotate(element, kColladaAttributeTurnSids[axis], axis, turnAngles[axis]);
    return true;
}

bool KDuzWriterCollada::ExportNodeAttribute(xmlNode* element, KDuzNode* node) {
    KDuzObject* attribute = node->GetNodeAttribute();
    if (attribute == nullptr) return true;
    const KString name = node->GetNameString();
    const KString loses = KString("Node ") + name + " will lose its geometric information." +
                          " The node transforms will be saved.";
    switch (KDuzNode::GetAttributeTypeOf(attribute)) {
        case KDuzNodeAttribute::eNull: NotifyWarning(KString("Null not supported by COLLADA. ") + loses); return true;
        case KDuzNodeAttribute::eMarker:
            NotifyWarning(KString("Marker not supported by COLLADA. ") + loses);
            return true;
        case KDuzNodeAttribute::eCameraSwitcher:
            NotifyWarning(KString("Camera switcher not supported by COLLADA. ") + loses);
            return true;
        case KDuzNodeAttribute::eLight: {
            const KString id = mIds.TakeInGroup(name, "-lib");
            if (AddLightToLibrary(node, id) == nullptr) return false;
            mAnimatedElements[node] = id;
            xmlNode* instance = ColladaNewChild(element, "instance_light");
            ColladaSetAttribute(instance, "url", KString("#") + id);
            return true;
        }
        case KDuzNodeAttribute::eCamera: {
            const KString camera = CameraElementFor(node);
            if (camera.IsEmpty()) return false;
            mAnimatedElements[node] = camera;
            xmlNode* instance = ColladaNewChild(element, "instance_camera");
            ColladaSetAttribute(instance, "url", KString("#") + camera);
            return true;
        }
        case KDuzNodeAttribute::eSkeleton: ColladaSetAttribute(element, "type", "JOINT"); return true;
        case KDuzNodeAttribute::eMesh: return ExportGeometryInstance(element, node, mTriangulate);
        case KDuzNodeAttribute::eNurb:
        case KDuzNodeAttribute::ePatch:
            NotifyWarning(KString("Nurbs and Patches not supported by COLLADA. ") + "Node " + name +
                          " will be triangulated.");
            return ExportGeometryInstance(element, node, false);
        default: NotifyWarning(KString("Warning: Unknown geometry. ") + loses); return true;
    }
}

namespace {

// A mesh made for a write, destroyed with this unless released (and
// unless something destroyed it first).
class MadeMesh {
public:
    explicit MadeMesh(KDuzMesh* mesh) : mMesh(mesh), mHeld(mesh), mWatched(mHeld.Get() != nullptr) {}
    ~MadeMesh() {
        if (KDuzMesh* mesh = Get()) mesh->Destroy();
    }
    MadeMesh(const MadeMesh&) = delete;
    MadeMesh& operator=(const MadeMesh&) = delete;
    // Unwatched (no memory for the reference), it is followed as made.
    KDuzMesh* Get() const { return mWatched ? mHeld.Get() : mMesh; }
    KDuzMesh* Release() {
        KDuzMesh* mesh = Get();
        mMesh = nullptr;
        mWatched = false;
        return mesh;
    }

private:
    KDuzMesh* mMesh;
    KDuzHeldObject<KDuzMesh> mHeld;
    bool mWatched;
};

// The texture channels a common effect holds, as layer element types.
template <class Visit>
void ForEachColladaTextureType(Visit visit) {
    for (int channel = 0; ColladaTextureLayerType(channel) >= 0; ++channel) visit(ColladaTextureLayerType(channel));
}

// The element `to` as `from` is shown by a node: each entry a place of the
// node's list, each index the place of what it shows (-1 for none).
template <class Element, class Object>
void FillShownElement(Element* to, const Element* from, const KDuzNodeLayerObjects::Entries& shown) {
    to->SetMappingMode(from->GetMappingMode());
    to->SetReferenceMode(KDuzLayerElement::eIndexToDirect);
    auto& direct = to->GetDirectArray();
    for (int position = 0, count = shown.ListCount(); position < count; ++position)
        if (direct.Add(static_cast<Object*>(shown.Listed(position))) < 0) throw std::bad_alloc();
    auto& indices = to->GetIndexArray();
    const auto add = [&indices](int index) {
        if (indices.Add(index) < 0) throw std::bad_alloc();
    };
    if (from->GetReferenceMode() == KDuzLayerElement::eDirect) {
        for (int slot = 0, count = from->GetDirectArray().Count(); slot < count; ++slot) add(shown.ListPosition(slot));
    } else {
        for (int index : from->GetIndexArray()) add(shown.ListPosition(index));
    }
}

}  // namespace

bool KDuzWriterCollada::ExportGeometryInstance(xmlNode* element, KDuzNode* node, bool triangulate) {
    // Triangles, and patches and NURBS as meshes, are made beside the
    // caller's scene: its meshes, and the nodes that share them, stay.
    KDuzMesh* mesh = mMeshes.MeshFor(node, triangulate);
    if (const long long uncovered = mMeshes.UncoveredPolygons(mesh); uncovered > 0)
        NotifyWarning(KDuzUncoveredPolygonsText("node", node->GetName(), uncovered).c_str());
    if (mesh != nullptr && WritesApart(node, mesh)) {
        // The mesh as the node shows it, a geometry of its own: made, written
        // and destroyed here, so that only such nodes cost a copy.
        const MadeMesh made(ShownMesh(node, mesh));
        KDuzMesh* shown = made.Get();
        WrittenMesh apart;
        apart.base = node->GetNameString();
        apart.geometry = mIds.TakeInGroup(apart.base, "-lib");
        bool written = ExportGeometry(node, shown, apart.geometry, mesh) != nullptr;
        if (written) {
            apart.symbols = mLastMeshSymbols;
            apart.symbolEntries = mLastMeshSymbolEntries;
            apart.textures = std::move(mLastMeshTextures);
            mLastMeshTextures.clear();
            for (const KDuzNode* root : ColladaSkeletonRoots(mesh, mJointNodes))
                apart.skeletons.push_back(KString("#") + root->GetNameString());
            written = ExportInstanceOf(element, node, shown, mesh, apart, true);
        }
        return written;
    }
    // A mesh that several nodes show is one geometry, which each of them
    // instances, and so are its skin and its morph: a controller is written
    // again only for what differs between its instances (Skin- and
    // MorphControllerFor).
    auto written = mesh != nullptr ? mWrittenMeshes.find(mesh) : mWrittenMeshes.end();
    if (written == mWrittenMeshes.end()) {
        const KString id = mIds.TakeInGroup(node->GetNameString(), "-lib");
        if (ExportGeometry(node, mesh, id) == nullptr) return false;
        WrittenMesh first;
        first.base = node->GetNameString();
        first.geometry = id;
        first.symbols = mLastMeshSymbols;
        first.symbolEntries = mLastMeshSymbolEntries;
        first.textures = std::move(mLastMeshTextures);
        mLastMeshTextures.clear();
        // Joints are named by sid: the skeleton roots say where to find them.
        for (const KDuzNode* root : ColladaSkeletonRoots(mesh, mJointNodes))
            first.skeletons.push_back(KString("#") + root->GetNameString());
        written = mWrittenMeshes.emplace(mesh, std::move(first)).first;
    }
    return ExportInstanceOf(element, node, mesh, mesh, written->second, false);
}

bool KDuzWriterCollada::ExportInstanceOf(xmlNode* element, KDuzNode* node, KDuzMesh* mesh, KDuzMesh* deformed,
                                         WrittenMesh& shown, bool apart) {
    // A skin with no joint in the document is left out (see ExportMesh).
    const bool skinned = !shown.skeletons.empty();
    const bool shaped = deformed->GetShapeCount() > 0;
    const KString skin = skinned ? SkinControllerFor(node, deformed, shown) : KString();
    // A skinned mesh's morph is written but not instanced (see ExportMesh).
    const KString morph = shaped ? MorphControllerFor(node, deformed, shown) : KString();
    xmlNode* instance = nullptr;
    if (skinned) {
        instance = ColladaNewChild(element, "instance_controller");
        ColladaSetAttribute(instance, "url", KString("#") + skin);
        for (const KString& skeleton : shown.skeletons) ColladaNewChild(instance, "skeleton", skeleton.Buffer());
    } else if (shaped) {
        instance = ColladaNewChild(element, "instance_controller");
        ColladaSetAttribute(instance, "url", KString("#") + morph);
    } else {
        instance = ColladaNewChild(element, "instance_geometry");
        ColladaSetAttribute(instance, "url", KString("#") + shown.geometry);
    }
    std::vector<KString> targets;
    if (!NodeMaterialTargets(node, mesh, shown, targets, apart)) return false;
    BindMeshMaterials(instance, mesh, shown, targets);
    return true;
}


bool KDuzWriterCollada::WritesApart(KDuzNode* node, KDuzMesh* mesh) {
    if (mNodeObjects == nullptr) return false;
    for (int l = 0; l < mesh->GetLayerCount(); ++l) {
        const KDuzLayer* layer = mesh->GetLayer(l);
        if (layer == nullptr) continue;
        if (const KDuzLayerElementMaterial* element = layer->GetMaterials()) {
            const KDuzNodeLayerObjects::Entries shown = mNodeObjects->Materials(node, mesh, l);
            if (shown.Own()) {
                // Past the first layer a material only carries textures; in
                // places whose entries went, no symbol of the mesh stands.
                if (l > 0 || shown.ListCount() > shown.EntryCount()) return true;
                // A symbol stands for the entries of one material name: they
                // must show one material.
                std::unordered_map<std::string, const KDuzSurfaceMaterial*> ofSymbol;
                const auto& direct = element->GetDirectArray();
                for (int i = 0; i < direct.Count(); ++i) {
                    const KDuzSurfaceMaterial* material = direct[i];
                    if (material == nullptr) continue;
                    const auto [bound, added] = ofSymbol.try_emplace(material->GetName(), shown.Material(i));
                    if (!added && bound->second != shown.Material(i)) return true;
                }
            }
        }
        bool ownTextures = false;
        ForEachColladaTextureType([&](int type) {
            if (!ownTextures && layer->GetTexturesOfType(type) != nullptr)
                ownTextures = mNodeObjects->Textures(node, mesh, l, type).Own();
        });
        // An effect holds one texture a channel, whichever node shows it.
        if (ownTextures) return true;
    }
    return false;
}

KDuzMesh* KDuzWriterCollada::ShownMesh(KDuzNode* node, KDuzMesh* mesh) {
    MadeMesh held(KDuzMesh::Create(mManager, ""));
    KDuzMesh* made = held.Get();
    if (made == nullptr) throw std::bad_alloc();
    // Only what a geometry holds: the skin and shapes stay the node's mesh's.
    const bool copied = static_cast<KDuzGeometryBase*>(made)->CopyFrom(*mesh) &&
                        made->GetPolygonArray().AssignFrom(mesh->GetPolygonArray()) &&
                        made->GetPolygonVertexArray().AssignFrom(mesh->GetPolygonVertexArray());
    if (!copied) throw std::bad_alloc();
    // Every material and texture element is made anew, without places: the
    // node's lists are its entries.
    for (int l = 0; l < mesh->GetLayerCount(); ++l) {
        const KDuzLayer* from = mesh->GetLayer(l);
        KDuzLayer* to = made->GetLayer(l);
        if (from == nullptr || to == nullptr) continue;
        if (const KDuzLayerElementMaterial* element = from->GetMaterials()) {
            KDuzLayerElementMaterial* shown = to->SetMaterials(KDuzCreateLayerElementMaterial(mManager, ""));
            if (shown == nullptr) throw std::bad_alloc();
            FillShownElement<KDuzLayerElementMaterial, KDuzSurfaceMaterial>(shown, element,
                                                                             mNodeObjects->Materials(node, mesh, l));
        }
        ForEachColladaTextureType([&](int type) {
            const KDuzLayerElementTexture* element = from->GetTexturesOfType(type);
            if (element == nullptr) return;
            KDuzLayerElementTexture* shown = to->SetTexturesOfType(type, KDuzCreateLayerElementTexture(mManager, ""));
            if (shown == nullptr) throw std::bad_alloc();
            shown->SetBlendMode(element->GetBlendMode());
            shown->SetAlpha(element->GetAlpha());
            FillShownElement<KDuzLayerElementTexture, KDuzTexture>(shown, element,
                                                                   mNodeObjects->Textures(node, mesh, l, type));
        });
    }
    return held.Release();
}

bool KDuzWriterCollada::NodeMaterialTargets(KDuzNode* node, KDuzMesh* mesh, const WrittenMesh& written,
                                            std::vector<KString>& targets, bool apart) {
    targets = written.symbols;
    // A mesh written apart shows its own entries; a shared one what the
    // node lists in their places.
    const auto materialsOf = [&](int layer) {
        return apart || mNodeObjects == nullptr ? KDuzNodeLayerObjects::Entries(mesh, layer)
                                                : mNodeObjects->Materials(node, mesh, layer);
    };
    if (!written.symbols.empty()) {
        const KDuzNodeLayerObjects::Entries shown = materialsOf(0);
        for (size_t i = 0; shown.Own() && i < written.symbols.size(); ++i) {
            const int entry = i < written.symbolEntries.size() ? written.symbolEntries[i] : -1;
            KDuzSurfaceMaterial* own = entry >= 0 ? shown.Material(entry) : nullptr;
            if (own == nullptr) continue;
            if (!WriteMaterial(own)) return false;
            targets[i] = own->GetNameString();
        }
    }
    // A texture of the layers goes to the material the node shows in the
    // place of the entry whose polygons show it: the mesh's, or its own
    // (a node listing textures of its own is written apart).
    std::unordered_map<int, KDuzNodeLayerObjects::Entries> shownOf;
    for (const LayerTexturePlacement& placement : written.textures) {
        auto found = shownOf.find(placement.materialLayer);
        if (found == shownOf.end())
            found = shownOf.emplace(placement.materialLayer, materialsOf(placement.materialLayer)).first;
        KDuzSurfaceMaterial* material = found->second.Material(placement.materialEntry);
        const KDuzLayer* layer = mesh->GetLayer(placement.layer);
        const KDuzLayerElementTexture* element =
            layer != nullptr ? layer->GetTexturesOfType(ColladaTextureLayerType(placement.channel)) : nullptr;
        if (material == nullptr || element == nullptr) continue;
        KDuzTexture* texture = nullptr;
        if (placement.byScene) {
            const std::vector<KDuzObject*>& sceneTextures = SceneTextures();
            if (placement.texture >= 0 && static_cast<size_t>(placement.texture) < sceneTextures.size())
                texture = dynamic_cast<KDuzTexture*>(sceneTextures[static_cast<size_t>(placement.texture)]);
        } else if (placement.texture >= 0 && placement.texture < element->GetDirectArray().Count()) {
            texture = element->GetDirectArray()[placement.texture];
        }
        if (texture == nullptr || !HasImageFile(*texture)) continue;
        if (!WriteMaterial(material)) return false;
        if (!AddTextureToEffect(material->GetNameString(), texture, WriteImage(texture), placement.layer,
                                placement.channel)) {
            mSuccess = false;
            return false;
        }
    }
    return true;
}

void KDuzWriterCollada::BindMeshMaterials(xmlNode* instance, KDuzMesh* mesh, const WrittenMesh& written,
                                          const std::vector<KString>& targets) {
    const std::vector<KString>& symbols = written.symbols;
    // Bound: the material symbols of the mesh's groups, each to a material
    // of the document.
    if (symbols.empty()) return;
    xmlNode* common = ColladaNewChild(ColladaNewChild(instance, "bind_material"), "technique_common");
    // The layers that hold texture coordinates are the sets of the mesh's
    // TEXCOORD inputs.
    std::vector<int> uvLayers;
    for (int l = 0; mesh != nullptr && l < mesh->GetLayerCount(); ++l) {
        const KDuzLayerElementUV* uvs = mesh->GetLayer(l)->GetUVsOfType(eLayerElementDiffuseTextures);
        if (uvs != nullptr && uvs->GetDirectArray().Count() > 0) uvLayers.push_back(l);
    }
    // The placements of the first layer's material entries, by entry.
    std::unordered_map<int, std::vector<const LayerTexturePlacement*>> placementsOf;
    for (const LayerTexturePlacement& placement : written.textures)
        if (placement.materialLayer == 0) placementsOf[placement.materialEntry].push_back(&placement);
    for (size_t i = 0; i < symbols.size(); ++i) {
        const KString& symbol = symbols[i];
        const KString& target = i < targets.size() ? targets[i] : symbol;
        xmlNode* material = ColladaNewChild(common, "instance_material");
        ColladaSetAttribute(material, "symbol", symbol);
        ColladaSetAttribute(material, "target", KString("#") + target);
        // Each texture names its coordinates "CHANNEL" + layer: bound to the
        // set of that layer, or of the first layer with coordinates.
        const auto layers = mMaterialTextureLayers.find(std::string(target.Buffer()));
        if (layers == mMaterialTextureLayers.end() || uvLayers.empty()) continue;
        // The effect's texture may name another layer than the one this
        // mesh holds it on (the material's textures came first from
        // another mesh): the mesh's layer is bound.
        const int entry = i < written.symbolEntries.size() ? written.symbolEntries[i] : -1;
        const auto placements = entry >= 0 ? placementsOf.find(entry) : placementsOf.end();
        const auto meshLayer = [&](int effectLayer) {
            if (placements == placementsOf.end()) return effectLayer;
            for (const LayerTexturePlacement* placement : placements->second) {
                const auto named = mEffectTextureLayers.find(std::string(target.Buffer()) + "\n" +
                                                             std::to_string(placement->channel));
                if (named != mEffectTextureLayers.end() && named->second == effectLayer) return placement->layer;
            }
            return effectLayer;
        };
        for (const int layer : layers->second) {
            const int held = meshLayer(layer);
            const bool own = std::find(uvLayers.begin(), uvLayers.end(), held) != uvLayers.end();
            xmlNode* bind = ColladaNewChild(material, "bind_vertex_input");
            ColladaSetAttribute(bind, "semantic", KString("CHANNEL") + ColladaIntText(layer));
            ColladaSetAttribute(bind, "input_semantic", "TEXCOORD");
            ColladaSetAttribute(bind, "input_set", ColladaIntText(own ? held : uvLayers.front()));
        }
    }
}

}  // namespace duzsdk
