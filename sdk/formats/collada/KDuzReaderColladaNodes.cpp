// Visual scenes: node trees with their transforms, instances, bound
// materials and joints.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "sdk/base/KgeMath.h"
#include "sdk/formats/collada/ColladaNodeFrame.h"
#include "sdk/formats/collada/KDuzReaderCollada.h"
#include "sdk/geometry/KDuzCluster.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzShape.h"
#include "sdk/geometry/KDuzSkin.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzLight.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNull.h"
#include "sdk/scene/KDuzPose.h"
#include "sdk/scene/KDuzScene.h"
#include "sdk/scene/KDuzSkeleton.h"

namespace duzsdk {

namespace {

enum AttributeType {
    kNull = 1, kMarker = 2, kSkeleton = 3, kMesh = 4, kNurb = 5, kPatch = 6,
    kCamera = 7, kCameraSwitcher = 8, kLight = 9
};

duzVectorTemplate3<double> Vec3(const KgeTVector& v) { return duzVectorTemplate3<double>(v[0], v[1], v[2]); }

KgeTVector Normalised(const KgeTVector& v) {
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(length > 0.0) || !std::isfinite(length)) return KgeTVector(v[0], v[1], v[2], 0.0);
    return KgeTVector(v[0] / length, v[1] / length, v[2] / length, 0.0);
}

KgeTVector Cross(const KgeTVector& a, const KgeTVector& b) {
    return KgeTVector(a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0], 0.0);
}

KgeTVector ScanVector(xmlNode* element) {
    const KString text = ColladaGetContent(element);
    const char* cursor = text.Buffer();
    const double x = ColladaScanNumber(cursor);
    const double y = ColladaScanNumber(cursor);
    const double z = ColladaScanNumber(cursor);
    return KgeTVector(x, y, z, 0.0);
}

// Every number read is single-precision; so are the values made from them
// (angles of a turn about any axis or of a matrix, sums of turns about one
// axis), so that a file written from what was read reads back the same.
void RoundTransformToSingle(KDuzNode* node) {
    const auto round3 = [](duzVectorTemplate3<double> v) {
        return duzVectorTemplate3<double>(ColladaToSingle(v[0]), ColladaToSingle(v[1]), ColladaToSingle(v[2]));
    };
    const auto round4 = [](const KgeTVector& v) {
        return KgeTVector(ColladaToSingle(v[0]), ColladaToSingle(v[1]), ColladaToSingle(v[2]), 0.0);
    };
    node->SetLclTranslation(round3(node->GetLclTranslation()));
    node->SetLclRotation(round3(node->GetLclRotation()));
    node->SetLclScaling(round3(node->GetLclScaling()));
    node->SetRotationOffset(0, round4(node->GetRotationOffset(0)));
    node->SetRotationPivot(0, round4(node->GetRotationPivot(0)));
    node->SetScalingOffset(0, round4(node->GetScalingOffset(0)));
    node->SetScalingPivot(0, round4(node->GetScalingPivot(0)));
    node->SetPreRotation(0, round4(node->GetPreRotation(0)));
    node->SetPostRotation(0, round4(node->GetPostRotation(0)));
}

// Our post-rotation turns the document's frame to the attribute's own axes;
// the turn joins whatever post-rotation the node's transforms gave it.
void TurnToAttributeFrame(KDuzNode* node, const KgeMatrix& turn) {
    if (!turn.IsNotEqual(KgeMatrix())) return;
    const KgeTVector post = node->GetPostRotation(0);
    const KgeMatrix current = KgeMatrix::FromEulerXYZ(post[0], post[1], post[2]);
    const KgeTVector angles = turn.MultiplyAffine(current).GetEulerXYZ();
    // No negative zeros: they would print as such.
    node->SetPostRotation(0, KgeTVector(angles[0] + 0.0, angles[1] + 0.0, angles[2] + 0.0, 0.0));
    node->SetRotationActive(true);
    RoundTransformToSingle(node);
}

// One of the rotations our writer puts last on a camera's or light's node:
// the turn our node's frame does not hold.
bool IsAttributeTurn(const xmlNode* element) {
    if (!ColladaIsElement(element, "rotate")) return false;
    const KString sid = ColladaGetAttribute(element, "sid");
    for (const char* turn : kColladaAttributeTurnSids)
        if (sid == turn) return true;
    return false;
}

bool HasAttributeTurn(const xmlNode* node) {
    for (const xmlNode* child = node->children; child != nullptr; child = child->next)
        if (IsAttributeTurn(child)) return true;
    return false;
}

// The turn to the attribute's axes, mirrored as the node's scaling, which
// comes after it, mirrors them: a mirrored camera still looks where the
// document's does.
void TurnToAttributeFrame(KDuzNode* node, KDuzObject* attribute) {
    TurnToAttributeFrame(node, ColladaMirroredTurn(ColladaAttributeFrameTurn(attribute), node->GetLclScaling()));
}

KgeMatrix ColladaRotateMatrix(xmlNode* rotate) {
    const KString text = ColladaGetContent(rotate);
    const char* cursor = text.Buffer();
    double v[4];
    for (double& value : v) value = ColladaScanNumber(cursor);
    return ColladaAxisRotation(v[0], v[1], v[2], v[3]);
}

// How far a matrix may stray from a rotation and scaling before what it
// holds beyond them counts.
constexpr double kShearTolerance = 1e-5;

// Whether the matrix's axes are not square to each other (a flat axis is
// square to any).
bool ColladaShears(const KgeMatrix& matrix) {
    const double* m = matrix.Data();
    double length[3];
    for (int r = 0; r < 3; ++r) length[r] = std::sqrt(m[4 * r] * m[4 * r] + m[4 * r + 1] * m[4 * r + 1] + m[4 * r + 2] * m[4 * r + 2]);
    for (int a = 0; a < 3; ++a) {
        for (int b = a + 1; b < 3; ++b) {
            if (!(length[a] > 0.0) || !(length[b] > 0.0)) continue;
            const double dot = m[4 * a] * m[4 * b] + m[4 * a + 1] * m[4 * b + 1] + m[4 * a + 2] * m[4 * b + 2];
            if (std::fabs(dot) > kShearTolerance * length[a] * length[b]) return true;
        }
    }
    return false;
}

// Whether a node turns what is below it: its rotation, with the pre- and
// post-rotations while they count.
bool Turns(const KDuzNode* node) {
    const duzVectorTemplate3<double> r = node->GetLclRotation();
    if (r[0] != 0.0 || r[1] != 0.0 || r[2] != 0.0) return true;
    if (!node->GetRotationActive()) return false;
    const KgeTVector pre = node->GetPreRotation(0);
    const KgeTVector post = node->GetPostRotation(0);
    for (int c = 0; c < 3; ++c)
        if (pre[c] != 0.0 || post[c] != 0.0) return true;
    return false;
}

}  // namespace

// The document composes a node with its parent as a product of matrices. The
// default inherit type scales a child along the child's own axes instead,
// which differs under a parent that stretches (scales by axis, a mirror
// among them, or shears) for a child that turns, and for any child of a node
// that composes as a product (its stretch is no longer along the axes).
// Only those take the type that composes so: the others keep the default,
// and no evaluation record of their own.
void KDuzReaderCollada::ComposeUnder(KDuzNode* node, const KDuzNode* parent) {
    const bool stretched = parent != nullptr && mStretchedNodes.count(parent) != 0;
    if (stretched && (Turns(node) || parent->GetTransformationInheritType() == eInheritRSrs))
        node->SetTransformationInheritType(eInheritRSrs);
    const duzVectorTemplate3<double> s = node->GetLclScaling();
    if (stretched || s[0] != s[1] || s[1] != s[2]) mStretchedNodes.insert(node);
}

bool KDuzReaderCollada::TurnMeshByShear(KDuzNode* node) {
    const auto found = mShearTurns.find(node);
    if (found == mShearTurns.end()) return true;
    const KgeMatrix& turn = found->second;
    auto* mesh = dynamic_cast<KDuzMesh*>(node->GetNodeAttribute());
    // A skin or shapes would move the points from where they were bound or
    // shaped: such a mesh, and any other attribute, keeps its own frame.
    if (mesh == nullptr || mesh->GetDeformerCount() > 0 || mesh->GetShapeCount() > 0) {
        if (node->GetNodeAttribute() != nullptr && KDuzNode::GetAttributeTypeOf(node->GetNodeAttribute()) != kNull)
            NotifyWarning(KString("the transform of node ") + node->GetName() +
                          " shears: its attribute is read without that part");
        return true;
    }
    // Other instances may hold the same mesh: the node takes a turned copy,
    // spent from the budget as every copy is.
    if (!Spend(MeshCopyBytes(*mesh), nullptr)) return false;
    KDuzMesh* own = Made(KDuzMesh::Create(mManager, ""));
    if (!own->CopyFrom(*mesh)) {
        own->Destroy();
        NotifyWarning(KString("the transform of node ") + node->GetName() + " shears: its mesh is read without that part");
        return true;
    }
    node->SetNodeAttribute(own);
    mesh = own;
    KgeTVector* points = mesh->GetControlPoints();
    // Single precision, as every number read is: a file written from what
    // was read reads back the same.
    const auto single = [](const KgeTVector& v, double w) {
        return KgeTVector(ColladaToSingle(v[0]), ColladaToSingle(v[1]), ColladaToSingle(v[2]), w);
    };
    for (int i = 0; i < mesh->GetControlPointsCount(); ++i) points[i] = single(turn.TransformPoint(points[i]), points[i][3]);
    for (int l = 0; l < mesh->GetLayerCount(); ++l) {
        KDuzLayer* layer = mesh->GetLayer(l);
        KDuzLayerElementNormal* normals = layer != nullptr ? layer->GetNormals() : nullptr;
        if (normals == nullptr) continue;
        // A turn: normals turn as points do about the origin.
        KgeTVectorArray& direct = normals->GetDirectArray();
        for (int i = 0; i < direct.GetCount(); ++i) {
            const KgeTVector n = direct[i];
            direct[i] = single(turn.TransformPoint(KgeTVector(n[0], n[1], n[2], 0.0)), n[3]);
        }
    }
    return true;
}

namespace {

// Takes object, and whatever it brings along, out of scene so it can join
// another: an object keeps the first scene it joins.
void LeaveScene(KDuzObject* object, KDuzScene* scene) {
    if (scene == nullptr) return;
    std::vector<KDuzObject*> pending{object};
    std::vector<KDuzObject*> sources;
    while (!pending.empty()) {
        KDuzObject* current = pending.back();
        pending.pop_back();
        if (current == nullptr || current->GetScene() != scene) continue;
        scene->DisconnectSrcObject(current);
        KDuzCollectSrcObjects(current, KClassId(), sources);
        pending.insert(pending.end(), sources.rbegin(), sources.rend());
    }
}

bool IsInstance(const xmlNode* child) {
    return ColladaIsElement(child, "instance") || ColladaIsElement(child, "instance_geometry") ||
           ColladaIsElement(child, "instance_camera") || ColladaIsElement(child, "instance_light") ||
           ColladaIsElement(child, "instance_controller");
}

}  // namespace

void ColladaForEachElement(xmlNode* root, const std::function<void(xmlNode*)>& visit) {
    std::vector<xmlNode*> pending{root};
    while (!pending.empty()) {
        xmlNode* element = pending.back();
        pending.pop_back();
        if (element == nullptr) continue;
        visit(element);
        for (xmlNode* child = element->children; child != nullptr; child = child->next)
            if (child->type == XML_ELEMENT_NODE) pending.push_back(child);
    }
}

bool ColladaReadLookAt(const xmlNode* node, KgeTVector& eye, KgeTVector& interest, KgeTVector& up,
                       KgeMatrix& matrix) {
    return ColladaLookAtElement(ColladaFindChildByName(node, "lookat"), eye, interest, up, matrix);
}

namespace {

double Length(const KgeTVector& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

}  // namespace

bool ColladaLookAtElement(const xmlNode* lookat, KgeTVector& eye, KgeTVector& interest, KgeTVector& up,
                          KgeMatrix& matrix, bool* degenerate) {
    if (degenerate != nullptr) *degenerate = false;
    if (lookat == nullptr) return false;
    const KString text = ColladaGetContent(lookat);
    const char* cursor = text.Buffer();
    double v[9];
    for (double& value : v) value = ColladaScanNumber(cursor);
    eye = KgeTVector(v[0], v[1], v[2], 0.0);
    interest = KgeTVector(v[3], v[4], v[5], 0.0);
    up = Normalised(KgeTVector(v[6], v[7], v[8], 0.0));
    KgeTVector z = Normalised(KgeTVector(v[0] - v[3], v[1] - v[4], v[2] - v[5], 0.0));
    // No view (the eye at the interest) or an up along it gives no frame:
    // the view falls back to -Z and the up to the axis furthest from the
    // view, so that the node turns rather than flattens what it holds.
    bool invalid = false;
    if (!(Length(z) > 0.5)) {
        z = KgeTVector(0.0, 0.0, 1.0, 0.0);
        invalid = true;
    }
    KgeTVector x = Cross(up, z);
    if (!(Length(x) > 1e-9)) {
        int least = 0;
        for (int a = 1; a < 3; ++a)
            if (std::fabs(z[a]) < std::fabs(z[least])) least = a;
        KgeTVector axis(0.0, 0.0, 0.0, 0.0);
        axis[least] = 1.0;
        x = Cross(axis, z);
        invalid = true;
    }
    x = Normalised(x);
    if (degenerate != nullptr) *degenerate = invalid;
    // The up row is made orthogonal to the view so the rotation stays a rotation.
    const KgeTVector y = Cross(z, x);
    double* m = matrix.Data();
    for (int c = 0; c < 3; ++c) {
        m[c] = x[c];
        m[4 + c] = y[c];
        m[8 + c] = z[c];
    }
    return true;
}

bool KDuzReaderCollada::ReadVisualScene(xmlNode* visualScene) {
    VisualSceneRead read;
    if (!BeginVisualScene(visualScene, read)) return false;
    for (xmlNode* child = visualScene->children; child != nullptr; child = child->next)
        if (!ReadVisualSceneChild(read, child)) return false;
    return EndVisualScene(read);
}

bool KDuzReaderCollada::BeginVisualScene(xmlNode* visualScene, VisualSceneRead& read) {
    read.element = visualScene;
    read.id = ColladaGetAttribute(visualScene, "id");
    // The visual scene the document's scene instances once has its nodes
    // made under the target's root, each as its adoption would leave it,
    // instead of being moved there when the scene element is read.
    read.direct = BuildsInTarget(visualScene, read.id);
    if (!read.direct) {
        read.scene = Made(KDuzScene::Create(mManager, ""));
        return true;
    }
    // The target's root takes what a visual scene's new root would give it.
    KDuzNode* targetRoot = mTargetScene->GetRootNode();
    KDuzNode* fresh = Made(KDuzNode::Create(mManager, ""));
    const bool copied = targetRoot != nullptr && CopyNodeForInstance(targetRoot, fresh);
    fresh->Destroy();
    if (!copied) return false;
    mDirectVisualScene = read.id.Buffer();
    return true;
}

bool KDuzReaderCollada::ReadVisualSceneChild(VisualSceneRead& read, xmlNode* child) {
    if (child->type != XML_ELEMENT_NODE) return true;
    const ReadingScope reading(*this, child);
    const KString name(ColladaElementName(child));
    if (name == "node") {
        const KString nodeId = NodeNameOf(child);
        if (!CheckCameraName(nodeId)) return true;
        KDuzNode* node = Made(KDuzNode::Create(mManager, nodeId.Buffer()));
        node->SetPivotState(0, 1);
        node->SetPivotState(1, 1);
        mSuccess = ReadNode(child, node, nodeId, 1);
        if (!mSuccess) return false;
        if (read.direct) {
            node = AdoptNode(node, read.scene, 1);
            if (node == nullptr) return false;
        }
        KDuzNode* root = read.direct ? mTargetScene->GetRootNode() : read.scene->GetRootNode();
        if (root == nullptr || !root->AddChild(node)) {
            NotifyError(KString("could not add node ") + ColladaGetAttribute(child, "name") + "\nError: " +
                        (root != nullptr ? root->GetLastErrorString() : ""));
            return false;
        }
        if (read.direct) mDirectTops.push_back(node);
    } else if (name == "extra") {
        NotifyWarning(KString("Extra node is not supported in node ") + ColladaElementName(read.element));
    } else if (name == "boundingbox") {
        if (WarnOnce(name)) NotifyWarning(KString("Bounding boxes are not supported"));
    } else {
        // asset, evaluate_scene and extensions: not ours to read.
        NotifyWarning(KString("structure ") + name + " is not read");
    }
    return true;
}

bool KDuzReaderCollada::EndVisualScene(VisualSceneRead& read) {
    // Skeletons and bind poses are held by the visual scene's own object.
    if (read.scene == nullptr && (!mPendingSkeletons.empty() || !mPoses.empty())) {
        read.scene = Made(KDuzScene::Create(mManager, ""));
    }
    if (!SettleSkins(read.scene)) return false;
    for (KDuzPose* pose : mPoses) read.scene->ConnectObject(pose);
    mBindPoses.clear();
    mVisualScenes.emplace(read.id.Buffer(), read.scene);
    return true;
}

bool KDuzReaderCollada::BuildsInTarget(const xmlNode* visualScene, const KString& id) const {
    // Skinned documents are copied (see InstanceVisualScene); a visual scene
    // of an id already read is never instanced.
    if (mTargetScene == nullptr || mDirectVisualScene.has_value() || !mControllers.empty() || id.IsEmpty() ||
        mVisualScenes.count(id.Buffer()) != 0)
        return false;
    const xmlNode* library = visualScene->parent;
    if (!ColladaIsElement(library, "library_visual_scenes") || library->parent == nullptr) return false;
    if (mParsing) {
        // Read as it is parsed: the scan saw the scene element ahead.
        if (!mPlanned || !mScanFacts.sceneUrlsKnown || mScanFacts.sceneUrls.size() != 1 ||
            std::count(mPlan.begin(), mPlan.end(), "scene") != 1)
            return false;
        const KString url(mScanFacts.sceneUrls.front().c_str());
        const int hash = url.FindChar('#');
        return hash >= 0 && !NamesOtherDocument(url) && url.MidToEnd(hash + 1) == id;
    }
    // The scene element, past the libraries: its only instance names this
    // visual scene in this document.
    const xmlNode* sceneElement = ColladaFindChildByName(library->parent, "scene");
    const xmlNode* only = nullptr;
    for (const xmlNode* child = sceneElement != nullptr ? sceneElement->children : nullptr; child != nullptr;
         child = child->next) {
        if (!ColladaIsElement(child, "instance_visual_scene")) continue;
        if (only != nullptr) return false;
        only = child;
    }
    if (only == nullptr) return false;
    const ColladaUrl url = ColladaGetUrl(only);
    return !NamesOtherDocument(url.url) && url.id == id;
}

void KDuzReaderCollada::WithdrawDirectNodes(KDuzNode* into) {
    // A read that fails before the scene element instanced them leaves the
    // target as an adoption would have: without them.
    KDuzNode* root = mTargetScene != nullptr ? mTargetScene->GetRootNode() : nullptr;
    for (KDuzNode* top : mDirectTops) {
        if (root == nullptr) break;
        root->RemoveChild(top);
        LeaveScene(top, mTargetScene);
        if (into != nullptr) into->AddChild(top);
    }
    mDirectTops.clear();
}

bool KDuzReaderCollada::SettleSkins(KDuzScene* scene) {
    // A skeleton kept out of the visual scene (in library_nodes, say) is
    // still the skin's: its joints join the scene at the top.
    if (!mPendingSkeletons.empty()) {
        const auto byName = ColladaNodesByName(scene->GetRootNode());
        std::set<std::string> done;
        for (const KString& id : mPendingSkeletons) {
            if (byName.find(id.Buffer()) != byName.end() || !done.insert(id.Buffer()).second) continue;
            xmlNode* element = NodeElementById(id);
            if (element == nullptr) {
                NotifyWarning(KString("skeleton not found: #") + id);
                continue;
            }
            std::vector<KDuzNode*> joints;
            if (!ReadInstancedNode(element, KString("#") + id, nullptr, 0, joints)) return false;
            for (KDuzNode* joint : joints) scene->GetRootNode()->AddChild(joint);
        }
        mPendingSkeletons.clear();
    }
    // The mesh was bound where its node is: the clusters and the bind pose
    // take the node's global transform.
    for (const auto& [node, pose] : mSkinnedNodes) {
        const KgeMatrix global = node->GetGlobalTransform();
        auto* mesh = dynamic_cast<KDuzMesh*>(node->GetNodeAttribute());
        for (int d = 0; mesh != nullptr && d < mesh->GetDeformerCount(); ++d) {
            auto* skin = dynamic_cast<KDuzSkin*>(mesh->GetDeformer(d));
            for (int c = 0; skin != nullptr && c < skin->GetClusterCount(); ++c)
                if (KDuzCluster* cluster = skin->GetCluster(c)) cluster->SetTransformMatrix(global);
        }
        if (pose != nullptr) pose->Add(node, global, false);
    }
    mSkinnedNodes.clear();
    return true;
}

bool KDuzReaderCollada::ReadNode(xmlNode* element, KDuzNode* node, const KString& id, int depth, KDuzNode* parent) {
    const ReadingScope reading(*this, element);
    if (depth > kMaxNodeDepth) {
        NotifyError(KString("nodes nested too deeply at node ") + id);
        return false;
    }
    // Instances of instances could multiply without end: the nodes they
    // make are spent from the read's budget.
    if (!mExpanding.empty() && !Spend(kMadeNodeBytes, element)) return false;
    if (!NodeDone()) return false;
    if (!ReadNodeTransforms(element, node, parent)) return false;
    RoundTransformToSingle(node);
    ComposeUnder(node, parent);
    const KString type = ColladaGetAttribute(element, "type");
    const KString sid = ColladaGetAttribute(element, "sid");
    if (!sid.IsEmpty()) mNodeSids.emplace(node, sid);
    // Children join once the node has its attribute, the order a copy of the
    // node has them in: a tree taken whole then lands in the scene as a copy
    // would.
    std::vector<KDuzNode*> children;
    for (xmlNode* child = element->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        const KString name(ColladaElementName(child));
        if (name == "boundingbox") {
            if (WarnOnce(name)) NotifyWarning(KString("Bounding boxes are not supported"));
        } else if (IsInstance(child)) {
            if (node->GetNodeAttribute() == nullptr) {
                if (!ReadInstance(element, child, node)) return false;
                continue;
            }
            // A node holds one attribute: each further instance gets a
            // child node of its own, where the node is.
            KDuzNode* holder = Made(KDuzNode::Create(mManager, (KString(node->GetName()) + "-instance").Buffer()));
            PlaceInstanceHolder(holder, node);
            ComposeUnder(holder, node);
            if (!ReadInstance(child, child, holder) || !TurnMeshByShear(holder)) return false;
            // A camera or light is turned to its axes by now: under a mirror
            // the holder composes as the document does, the turn before it.
            ComposeUnder(holder, node);
            children.push_back(holder);
        } else if (name == "instance_node") {
            if (!ReadInstanceNode(child, node, depth, children)) return false;
        } else if (name == "node") {
            const KString childId = NodeNameOf(child);
            if (!CheckCameraName(childId)) continue;
            KDuzNode* childNode = Made(KDuzNode::Create(mManager, childId.Buffer()));
            mSuccess = ReadNode(child, childNode, childId, depth + 1, node);
            if (!mSuccess) return false;
            children.push_back(childNode);
        } else if (name == "lookat" || name == "matrix" || name == "rotate" || name == "scale" ||
                   name == "skew" || name == "translate" || name == "extra" || name == "perspective") {
            // Read by the transform pass.
        } else {
            // asset and extensions: not ours to read.
            NotifyWarning(KString("structure ") + name + " is not read");
        }
    }
    bool made = true;
    if (node->GetNodeAttribute() == nullptr) {
        if (type == "JOINT") {
            made = MakeJoint(node, id);
        } else {
            node->SetNodeAttribute(Made(KDuzNull::Create(mManager, "")));
        }
    }
    // A camera or light is turned to the document's frame by now.
    ComposeUnder(node, parent);
    if (!TurnMeshByShear(node)) return false;
    for (KDuzNode* child : children) node->AddChild(child);
    return made;
}

bool KDuzReaderCollada::NodeDone() {
    ++mNodesMade;
    return mProgress == nullptr || mProgress->Advance(kNodeUnits);
}

void KDuzReaderCollada::PlanNodesLeft(int64_t nodes) {
    if (mProgress == nullptr) return;
    // The text not parsed yet and not scanned yet, the nodes to make, and
    // the end's share of every node.
    const int64_t parse = std::max<int64_t>(0, mFileBytes - mParsedBytes);
    const int64_t text = std::max<int64_t>(0, mTextPlanned - mText.scanned);
    const int64_t instances = (mInstancesPlanned - mInstancesTold) * kInstanceUnits;
    mProgress->SetWorkLeft(parse + text + (2 * nodes + mNodesMade) * kNodeUnits + instances);
}

bool KDuzReaderCollada::Spend(int64_t bytes, const xmlNode* where) {
    // Copies of one mesh for many instances, and nodes instanced again and
    // again, could take far more memory than the machine has.
    if (mBudget.Spend(bytes)) return true;
    if (where == nullptr) where = mReading;
    NotifyError(KString("the copies and nodes that instances make pass ") + mBudget.Describe() +
                (where != nullptr ? KString(", at line ") + ColladaLineText(where) : KString("")));
    return false;
}

xmlNode* KDuzReaderCollada::NodeElementById(const KString& id) {
    if (mNodeElements.empty() || mParsing) {
        // Every node of the document by id, for the instances to follow
        // (kept once the document is whole: while it is parsed, documents
        // with instanced nodes read nothing that follows them).
        if (mParsing) mNodeElements.clear();
        ColladaForEachElement(DocumentRoot(), [&](xmlNode* element) {
            if (!ColladaIsElement(element, "node")) return;
            const KString nodeId = ColladaGetAttribute(element, "id");
            if (!nodeId.IsEmpty()) mNodeElements.emplace(nodeId.Buffer(), element);
        });
    }
    const auto found = mNodeElements.find(id.Buffer());
    return found != mNodeElements.end() ? found->second : nullptr;
}

bool KDuzReaderCollada::CheckInstancedNodes(xmlNode* library) {
    // Nodes an element makes: itself, its child nodes and the nodes its
    // instance_node elements name, each counted once and kept (an element
    // instanced a thousand times is counted once). An instance of a node
    // that is being counted is left out, as the read leaves it out.
    static constexpr long long kEnough = 1LL << 40;
    const auto add = [](long long a, long long b) { return std::min(kEnough, a + b); };
    std::unordered_map<const xmlNode*, long long> made;   // -1 while being counted
    struct Frame {
        const xmlNode* element;
        const xmlNode* next;
        long long sum;
    };
    auto count = [&](const xmlNode* start) {
        std::vector<Frame> stack{{start, start->children, 1}};
        made[start] = -1;
        long long result = 0;
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.next == nullptr) {
                const long long value = frame.sum;
                made[frame.element] = value;
                stack.pop_back();
                if (stack.empty()) result = value;
                else stack.back().sum = add(stack.back().sum, value);
                continue;
            }
            const xmlNode* child = frame.next;
            frame.next = child->next;
            const xmlNode* target = nullptr;
            if (ColladaIsElement(child, "node")) {
                target = child;
            } else if (ColladaIsElement(child, "instance_node")) {
                const ColladaUrl url = ColladaGetUrl(child);
                if (!NamesOtherDocument(url.url)) target = NodeElementById(url.id);
            }
            if (target == nullptr) continue;
            const auto known = made.find(target);
            if (known != made.end()) {
                frame.sum = add(frame.sum, std::max(known->second, 0LL));
                continue;
            }
            made[target] = -1;
            stack.push_back({target, target->children, 1});
        }
        return result;
    };
    long long total = 0;
    long long direct = 0;
    for (const xmlNode* scene = library->children; scene != nullptr; scene = scene->next) {
        if (!ColladaIsElement(scene, "visual_scene")) continue;
        for (const xmlNode* node = scene->children; node != nullptr; node = node->next)
            if (ColladaIsElement(node, "node")) total = add(total, count(node));
        // The scene's own nodes are not made by instances.
        ColladaForEachElement(const_cast<xmlNode*>(scene), [&](xmlNode* element) {
            if (ColladaIsElement(element, "node")) ++direct;
        });
    }
    // What they would take is spent as the nodes are made; a document
    // whose instances would pass the budget is refused before the first.
    const long long instanced = total - direct;
    const int64_t left = mBudget.GetLimit() - mBudget.GetSpent();
    if (instanced <= left / kMadeNodeBytes) {
        // Each node is made, then adopted or copied into the target: the
        // nodes a few lines of instances make are most of the read.
        if (total > 0) PlanNodesLeft(2 * total);
        return true;
    }
    // Spent in full: the read is refused for its limit, as past it.
    mBudget.Spend(std::numeric_limits<int64_t>::max());
    NotifyError(KString("instance_node elements would make ") +
                (instanced >= kEnough ? std::string("more than ") + std::to_string(kEnough)
                                      : std::to_string(instanced)).c_str() +
                " nodes, which pass " + mBudget.Describe() + ", at line " + ColladaLineText(library));
    return false;
}

bool KDuzReaderCollada::ReadInstanceNode(xmlNode* instance, KDuzNode* parent, int depth,
                                         std::vector<KDuzNode*>& children) {
    const ColladaUrl url = ColladaGetUrl(instance);
    xmlNode* target = NamesOtherDocument(url.url) ? nullptr : NodeElementById(url.id);
    if (target == nullptr) {
        NotifyWarning(KString("node not found for instance_node: ") + MissingReference(instance, url.url));
        return true;
    }
    return ReadInstancedNode(target, url.url, parent, depth, children);
}

bool KDuzReaderCollada::ReadInstancedNode(xmlNode* target, const KString& url, KDuzNode* parent, int depth,
                                          std::vector<KDuzNode*>& children) {
    if (std::find(mExpanding.begin(), mExpanding.end(), target) != mExpanding.end()) {
        NotifyWarning(KString("instance_node instances itself: ") + url);
        return true;
    }
    const KString name = NodeNameOf(target);
    if (!CheckCameraName(name)) return true;
    KDuzNode* node = Made(KDuzNode::Create(mManager, name.Buffer()));
    mExpanding.push_back(target);
    mSuccess = ReadNode(target, node, name, depth + 1, parent);
    mExpanding.pop_back();
    if (!mSuccess) return false;
    children.push_back(node);
    return true;
}

bool KDuzReaderCollada::ReadInstance(xmlNode* element, xmlNode* instance, KDuzNode* node) {
    // The instances of a node instanced again are more than the scan found:
    // those are told as their nodes.
    if (mProgress != nullptr && mInstancesTold < mInstancesPlanned && ColladaIsElement(instance, "instance_geometry")) {
        ++mInstancesTold;
        if (!mProgress->Advance(kInstanceUnits)) return false;
    }
    const ColladaUrl url = ColladaGetUrl(instance);
    const bool other = NamesOtherDocument(url.url);
    const auto attribute = other ? mNodeAttributes.end() : mNodeAttributes.find(url.id.Buffer());
    std::vector<BoundMaterial> bound;
    if (attribute != mNodeAttributes.end()) {
        KDuzObject* library = attribute->second;
        if (library != nullptr && KDuzNode::GetAttributeTypeOf(library) == kMesh) {
            auto* libraryMesh = static_cast<KDuzMesh*>(library);
            if (!ReadBoundMaterials(instance, libraryMesh, node, bound)) return false;
            MarkMovedSets(url.id, libraryMesh, bound);
            // Nodes that instance a mesh share it whatever materials they
            // bind (each node then lists its own): a small document may
            // instance it many times over. Only bindings that change the
            // mesh itself make another.
            const std::vector<KDuzSurfaceMaterial*> places = BoundPlaces(libraryMesh, bound);
            SharedMeshKey key{library, GeometryBindings(bound, places)};
            const auto shared = mSharedMeshes.find(key);
            if (shared != mSharedMeshes.end()) {
                node->SetNodeAttribute(shared->second);
                GiveNodeMaterials(node, shared->second, places);
                // One use fewer left; after the last, a streamed scene
                // (counted exactly) asks for it no more.
                if (TakesLastMeshUse(library) && mVisualScenesStream) {
                    mSharedMeshes.erase(shared);
                    mMeshUses.erase(library);
                    mNodeAttributes.erase(attribute);
                }
                return true;
            }
            if (!ReadInstanceAttribute(element, node, library)) return false;
            auto* mesh = dynamic_cast<KDuzMesh*>(node->GetNodeAttribute());
            BindMaterials(mesh, bound, BindsOtherTextures(bound));
            if (mVisualScenesStream && !MeshUsesLeft(library)) {
                // Its last use (the mesh itself, or a copy): nothing looks
                // for it again.
                mMeshUses.erase(library);
                mNodeAttributes.erase(attribute);
                return true;
            }
            if (mesh != nullptr) mSharedMeshes.emplace(std::move(key), mesh);
            return true;
        }
        if (library != nullptr && !ReadInstanceAttribute(element, node, library)) return false;
        // A surface (NURBS, patch) holds its materials in its layers as a
        // mesh does.
        auto* surface = dynamic_cast<KDuzLayerContainer*>(node->GetNodeAttribute());
        if (!ReadBoundMaterials(instance, surface, node, bound)) return false;
        if (surface != nullptr) BindMaterials(surface, bound);
        return true;
    }
    const auto found = other ? mControllers.end() : mControllers.find(url.id.Buffer());
    if (found == mControllers.end()) {
        NotifyError(KString("Library not found: ") + MissingReference(instance, url.url));
        return false;
    }
    const ColladaController& controller = *found->second;
    const auto geometry = mNodeAttributes.find(controller.source.MidToEnd(1).Buffer());
    if (geometry == mNodeAttributes.end() || geometry->second == nullptr) {
        NotifyError(KString("Library not found for controller target: ") +
                    MissingReference(instance, controller.source));
        return false;
    }
    // The places of the symbols, found before the instance may take the
    // library mesh itself (its last use) and bind it.
    if (!ReadBoundMaterials(instance, dynamic_cast<KDuzLayerContainer*>(geometry->second), node, bound)) return false;
    if (!ReadInstanceAttribute(element, node, geometry->second)) return false;
    if (controller.jointsById) mJointsById.insert(node->GetName());
    std::vector<KString>& roots = mSkeletonRoots[node->GetName()];
    for (xmlNode* skeleton = instance->children; skeleton != nullptr; skeleton = skeleton->next) {
        if (!ColladaIsElement(skeleton, "skeleton")) continue;
        roots.push_back(ColladaGetContent(skeleton).MidToEnd(1));
        mPendingSkeletons.push_back(roots.back());
    }
    auto* mesh = dynamic_cast<KDuzMesh*>(node->GetNodeAttribute());
    if (mesh != nullptr && !controller.clusters.empty()) {
        // A skin and a bind pose; each cluster is an object of its own (its
        // properties, its link and its matrices) beside its weights, and the
        // bind pose gains an entry for it.
        int64_t made = 2 * kMadeObjectBytes;
        for (const KDuzCluster* from : controller.clusters)
            made += kMadeClusterBytes + static_cast<int64_t>(sizeof(KDuzPoseInfo)) +
                    int64_t{from->GetControlPointIndicesCount()} * static_cast<int64_t>(sizeof(int) + sizeof(double));
        if (!Spend(made, instance)) return false;
        for (KDuzCluster* from : controller.clusters) {
            KDuzCluster* cluster = Made(KDuzCluster::Create(mManager, ""));
            ColladaCopyCluster(cluster, from);
            NoteCreatedCluster(cluster);
            mesh->AddClusterToSkin(cluster);
        }
        // Instances of the skin over the same skeleton bind the same joints
        // the same way: they share a bind pose, which lists each of their
        // nodes (a bind pose per instance would be checked against every
        // other, for each of its entries).
        std::string poseKey = controller.id.Buffer();
        for (const KString& root : roots) {
            poseKey += '\n';
            poseKey += root.Buffer();
        }
        KDuzPose*& pose = mBindPoses[poseKey];
        if (pose == nullptr) {
            pose = Made(KDuzPose::Create(mManager, controller.id.Buffer()));
            pose->SetIsBindPose(true);
            if (controller.bindPose != nullptr) ColladaCopyPoseEntries(pose, controller.bindPose);
            mPoses.push_back(pose);
            if (mControllerSources.count(controller.id.Buffer()) != 0) ++mPosesNamedAsSources;
        }
        // The node's entry and the clusters' bind transform wait for the
        // node's place in the tree.
        mSkinnedNodes.emplace_back(node, pose);
    }
    if (mesh != nullptr && !controller.morphTargetIds.empty()) {
        mSuccess = BuildMorphShapes(mesh, KString(node->GetName()), controller);
        if (!mSuccess) return false;
    }
    // The mesh sits where peers put the skin in its bind pose: in the
    // node's frame, moved by the bind shape matrix.
    if (mesh != nullptr && !controller.clusters.empty() && controller.bindShapeMatrix.IsNotEqual(KgeMatrix())) {
        ColladaTransformGeometry(*mesh, controller.bindShapeMatrix);
        for (int s = 0; s < mesh->GetShapeCount(); ++s)
            if (KDuzShape* shape = mesh->GetShape(s)) ColladaTransformGeometry(*shape, controller.bindShapeMatrix);
    }
    BindMaterials(mesh, bound);
    return true;
}

void KDuzReaderCollada::NoteCreatedCluster(KDuzCluster* cluster) {
    mCreatedClusters.push_back(cluster);
    if (const KDuzNode* link = cluster->GetLink()) mClustersByLinkName[link->GetName()].push_back(cluster);
}

bool KDuzReaderCollada::MakeJoint(KDuzNode* node, const KString& id) {
    KDuzSkeleton* skeleton = Made(KDuzSkeleton::Create(mManager, ""));
    node->SetNodeAttribute(skeleton);
    skeleton->SetSkeletonType(KDuzSkeleton::eLimbNode);
    // Only clusters of this read are relinked: others belong to other
    // scenes. Those made since the last joint of this name are looked at
    // (each joint read does not walk every cluster made): once looked at,
    // a cluster either links this joint or a joint of its name already.
    const auto waiting = mClustersByLinkName.find(id.Buffer());
    if (waiting != mClustersByLinkName.end()) {
        for (KDuzCluster* cluster : waiting->second) {
            KDuzNode* link = cluster->GetLink();
            if (link == nullptr || link == node || std::strcmp(link->GetName(), id.Buffer()) != 0) continue;
            // Another node of that name is the joint already: which of them
            // is is settled once the scene stands, by the joint's sid.
            if (link->GetNodeAttribute() != nullptr) continue;
            ColladaRelinkCluster(cluster, node);
        }
        mClustersByLinkName.erase(waiting);
    }
    // A pose named after a controller's source (poses are named after
    // their controllers) is looked through for the joints its clusters name.
    if (mPosesNamedAsSources == 0) return true;
    for (ColladaController* controller : mControllerOrder) {
        for (KDuzCluster* cluster : controller->clusters) {
            KDuzNode* link = cluster->GetLink();
            if (link == nullptr || std::strcmp(link->GetName(), node->GetName()) != 0) continue;
            for (KDuzPose* pose : mPoses) {
                if (!(KString(pose->GetName()) == controller->source)) continue;
                if (pose->Find(node) < 0)
                    NotifyWarning(KString("joint ") + id + " not found in pose " + pose->GetName());
            }
        }
    }
    return true;
}

bool KDuzReaderCollada::ReadNodeTransforms(xmlNode* element, KDuzNode* node, KDuzNode* parent) {
    int order[3] = {-1, -1, -1};
    int count = 0;
    const KString nodeName(node->GetName());
    // The whole stack as the document means it, and whether our transform
    // (T Roff Rp Rpre R Rpost^-1 Rp^-1 Soff Sp S Sp^-1) can hold it element by
    // element; when it cannot, the stack is baked into the local transform.
    KgeMatrix stack;
    ColladaStackCheck check;
    ColladaStackCheck ignored;
    // Under a parent whose frame is not the document's (a shear it could not
    // hold, a turned camera or light), the node first takes what the parent
    // left: its elements compose with it into one transform. (Our own
    // documents undo our turn in a first element, skipped below.)
    const auto parentFrame = parent != nullptr ? mChildFrames.find(parent) : mChildFrames.end();
    if (parentFrame != mChildFrames.end()) {
        stack = parentFrame->second;
        check.AddMatrix();
    }
    // A camera or light turned to its own axes here: what a matrix holds is
    // taken in that frame.
    KDuzObject* turned = TurnedInstanceOf(element);
    const KgeMatrix attributeTurn = ColladaAttributeFrameTurn(turned);
    bool byMatrix = false;
    KgeMatrix postInverse;
    bool hasPostInverse = false;
    KgeTVector postInverseAngles;
    bool postInverseByAxes = true;
    int postInverseLastAxis = -1;
    std::vector<KString> targets;
    bool projects = false;
    // Our node holds a translation, a rotation and a scaling: what a matrix
    // holds beyond them is lost, and said so.
    // A shear is a turn before a scaling along the node's axes: the node
    // holds the rest, and its mesh points and its children take the turn.
    auto setFromMatrix = [&](const KgeMatrix& matrix) {
        KgeMatrix turn;
        KgeMatrix held;
        if (turned != nullptr && !projects) {
            byMatrix = true;
            if (!ColladaShears(matrix)) {
                // Exactly: the matrix taken back from the attribute's axes,
                // its rotation turned to them again by the post-rotation.
                ColladaSetNodeTransformFromMatrix(node, matrix.MultiplyAffine(attributeTurn.InverseOrthogonal()));
                const duzVectorTemplate3<double> r = node->GetLclRotation();
                const KgeTVector angles = KgeMatrix::FromEulerXYZ(r[0], r[1], r[2]).MultiplyAffine(attributeTurn).GetEulerXYZ();
                node->SetLclRotation(duzVectorTemplate3<double>(angles[0], angles[1], angles[2]));
                return;
            }
            // A camera's or light's frame has square axes: it keeps the
            // document's view, and its children the rest.
            KgeTVector look;
            KgeTVector up;
            ColladaAttributeAxes(turned, look, up);
            KgeMatrix view;
            bool upSquared = false;
            if (ColladaAttributeView(matrix, attributeTurn, look, up, view, upSquared)) {
                ColladaSetNodeTransformFromMatrix(node, view);
                if (upSquared && KDuzNode::GetAttributeTypeOf(turned) == kCamera)
                    NotifyWarning(KString("the transform of node ") + nodeName +
                                  " shears: its camera's up is made square to its view");
                return;
            }
            byMatrix = false;
        }
        if (!projects && ColladaShears(matrix) && ColladaSplitShear(matrix, turn, held)) {
            ColladaSetNodeTransformFromMatrix(node, held);
            mShearTurns[node] = turn;
            mChildFrames[node] = turn;
            return;
        }
        ColladaSetNodeTransformFromMatrix(node, matrix);
        if (projects || ColladaShears(matrix))
            NotifyWarning(KString("the transform of node ") + nodeName + (projects ? " projects" : " shears") +
                          ": it is read without that part");
    };
    for (xmlNode* child = element->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        const KString name(ColladaElementName(child));
        const KString sid = ColladaGetAttribute(child, "sid");
        // What a channel would name it by, noted for a document with
        // channels (and put together only then).
        const auto recordTarget = [&](const char* kind, int index) {
            if (!mRecordsTargets) return;
            KString key = nodeName + "/" + sid;
            AddAnimatedTarget(key, KString(kind), index);
            targets.push_back(std::move(key));
        };
        if (mOwnDocument && (sid == kColladaParentTurnInverseSid || IsAttributeTurn(child))) continue;
        if (name == "perspective") {
            NotifyWarning(KString("<perspective> is not supported."));
        } else if (name == "matrix") {
            const KString text = ColladaGetContent(child);
            const char* cursor = text.Buffer();
            KgeMatrix matrix;
            ColladaScanMatrix(cursor, matrix);
            const double* m = matrix.Data();
            if (std::fabs(m[3]) > kShearTolerance || std::fabs(m[7]) > kShearTolerance ||
                std::fabs(m[11]) > kShearTolerance || std::fabs(m[15] - 1.0) > kShearTolerance)
                projects = true;
            stack = stack.MultiplyAffine(matrix);
            if (matrix.IsNotEqual(KgeMatrix())) check.AddMatrix();
            // A lone matrix becomes the node's local transform.
            ColladaSetNodeTransformFromMatrix(node, matrix);
            if (!sid.IsEmpty()) {
                recordTarget("matrix", 0);
            }
        } else if (name == "lookat") {
            // The frame at the eye that looks at the interest: a transform
            // like any other, whatever the node holds.
            KgeTVector eye;
            KgeTVector interest;
            KgeTVector up;
            KgeMatrix matrix;
            bool degenerate = false;
            ColladaLookAtElement(child, eye, interest, up, matrix, &degenerate);
            if (degenerate)
                NotifyWarning(KString("<lookat> of node ") + nodeName + " (line " + ColladaLineText(child) +
                              ") has no view or an up along its view: a frame about the view is used");
            matrix.SetTranslationKeepRS(eye);
            stack = stack.MultiplyAffine(matrix);
            if (matrix.IsNotEqual(KgeMatrix())) check.AddMatrix();
            ColladaSetNodeTransformFromMatrix(node, matrix);
        } else if (name == "rotate") {
            const KgeMatrix piece = ColladaRotateMatrix(child);
            stack = stack.MultiplyAffine(piece);
            // A turn by nothing composes the same wherever it stands.
            ColladaStackCheck& slotCheck = piece.IsNotEqual(KgeMatrix()) ? check : ignored;
            const bool pre = sid == "jointOrientX" || sid == "jointOrientY" || sid == "jointOrientZ";
            const bool post = sid == "post-rotationX" || sid == "post-rotationY" || sid == "post-rotationZ";
            const bool postInverted = sid == kColladaPostRotationInverseSids[0] ||
                                      sid == kColladaPostRotationInverseSids[1] ||
                                      sid == kColladaPostRotationInverseSids[2];
            if (postInverted) {
                // Written as the inverse our node applies: composed, then inverted.
                postInverse = postInverse.MultiplyAffine(piece);
                hasPostInverse = true;
                // Our writer's X, Y, Z about the axes are the angles
                // themselves: taken as they are, no Euler angles are
                // recovered from the matrix, which loses them near 90
                // degrees about Y.
                int axis = -1;
                KgeTVector angles;
                ReadRotate(child, axis, angles);
                if (axis > postInverseLastAxis) postInverseAngles[axis] = -angles[axis];
                else postInverseByAxes = false;
                postInverseLastAxis = axis;
                slotCheck.Add(ColladaStackCheck::kPostInverse, -1);
                continue;
            }
            if (pre || post) {
                KgeTVector rotation = pre ? node->GetPreRotation(0) : node->GetPostRotation(0);
                int axis = -1;
                ReadRotate(child, axis, rotation);
                if (pre) node->SetPreRotation(0, rotation);
                else node->SetPostRotation(0, rotation);
                node->SetRotationActive(true);
                slotCheck.Add(pre ? ColladaStackCheck::kPre : ColladaStackCheck::kPost, axis);
                continue;
            }
            int axis = -1;
            KgeTVector rotation(0.0, 0.0, 0.0, 0.0);
            ReadRotate(child, axis, rotation);
            slotCheck.Add(ColladaStackCheck::kRotate, axis);
            const duzVectorTemplate3<double> current = node->GetLclRotation();
            node->SetLclRotation(duzVectorTemplate3<double>(current[0] + rotation[0], current[1] + rotation[1],
                                                            current[2] + rotation[2]));
            node->SetRotationActive(true);
            if (axis >= 0 && axis <= 2) order[axis] = count++;
            recordTarget("rotate", axis);
        } else if (name == "scale") {
            const KgeTVector value = ScanVector(child);
            KgeMatrix scale;
            scale.SetTRS(KgeTVector(), KgeTVector(), value);
            stack = stack.MultiplyAffine(scale);
            if (scale.IsNotEqual(KgeMatrix())) check.Add(ColladaStackCheck::kScale, -1);
            node->SetLclScaling(Vec3(value));
            recordTarget("scale", 0);
        } else if (name == "skew") {
            if (WarnOnce(name)) NotifyWarning(KString("transform is not supported by DUZ: ") + "skew");
        } else if (name == "translate") {
            const KgeTVector value = ScanVector(child);
            KgeMatrix translation;
            translation.SetTRS(value, KgeTVector(), KgeTVector(1.0, 1.0, 1.0, 0.0));
            stack = stack.MultiplyAffine(translation);
            ColladaStackCheck& slotCheck = translation.IsNotEqual(KgeMatrix()) ? check : ignored;
            if (sid == "rotatePivot") {
                node->SetRotationPivot(0, value);
                slotCheck.AddPivot(ColladaStackCheck::kRotationPivot, value);
            } else if (sid == "scalePivot") {
                node->SetScalingPivot(0, value);
                slotCheck.AddPivot(ColladaStackCheck::kScalingPivot, value);
            } else if (sid == "rotatePivotTranslation") {
                node->SetRotationOffset(0, value);
                slotCheck.Add(ColladaStackCheck::kRotationOffset, -1);
            } else if (sid == "scalePivotTranslation") {
                node->SetScalingOffset(0, value);
                slotCheck.Add(ColladaStackCheck::kScalingOffset, -1);
            } else if (sid == "rotatePivotInverse") {
                slotCheck.AddPivot(ColladaStackCheck::kRotationPivotInverse, value);
            } else if (sid == "scalePivotInverse") {
                slotCheck.AddPivot(ColladaStackCheck::kScalingPivotInverse, value);
            } else {
                node->SetLclTranslation(Vec3(value));
                slotCheck.Add(ColladaStackCheck::kTranslate, -1);
                recordTarget("translate", 0);
            }
        } else if (name == "extra") {
            if (WarnOnce(name)) NotifyWarning(KString("Extra node is not supported in node"));
        }
    }
    if (hasPostInverse) {
        node->SetPostRotation(0, postInverseByAxes ? postInverseAngles : postInverse.InverseOrthogonal().GetEulerXYZ());
        node->SetRotationActive(true);
    }
    if (!check.Fits()) {
        // Baked: the pieces read above would compose to something else.
        const KgeTVector zero;
        for (const KString& target : targets) mAnimatedTargets.erase(target.Buffer());
        node->SetRotationOffset(0, zero);
        node->SetRotationPivot(0, zero);
        node->SetScalingOffset(0, zero);
        node->SetScalingPivot(0, zero);
        node->SetPreRotation(0, zero);
        node->SetPostRotation(0, zero);
        node->SetRotationOrder(0, 0);
        NotifyWarning(KString("transforms of node ") + nodeName + " are composed into one transform");
        setFromMatrix(stack);
    } else {
        // A matrix with nothing else that turns or moves: later neutral
        // elements must not undo it.
        if (check.HasMatrix()) setFromMatrix(stack);
        node->SetRotationOrder(0, ColladaRotationOrderFromAxes(order, count));
    }
    if (turned != nullptr) FrameAttributeNode(node, stack, attributeTurn, byMatrix);
    return true;
}

KDuzObject* KDuzReaderCollada::TurnedInstanceOf(const xmlNode* element) const {
    // The node's attribute comes from its first instance that gives one;
    // geometry is never turned (and most nodes hold it: no look-up).
    for (const xmlNode* child = element->children; child != nullptr; child = child->next) {
        if (!IsInstance(child)) continue;
        if (ColladaIsElement(child, "instance_geometry") || ColladaIsElement(child, "instance_controller"))
            return nullptr;
        const ColladaUrl url = ColladaGetUrl(child);
        const auto found = NamesOtherDocument(url.url) ? mNodeAttributes.end() : mNodeAttributes.find(url.id.Buffer());
        if (found == mNodeAttributes.end()) return nullptr;
        if (found->second == nullptr) continue;
        if (!ColladaAttributeFrameTurn(found->second).IsNotEqual(KgeMatrix())) return nullptr;
        // Our own documents write the turn as elements of the node, skipped.
        return mOwnDocument && HasAttributeTurn(element) ? nullptr : found->second;
    }
    return nullptr;
}

namespace {

// Whether two local matrices place alike within what single-precision
// numbers hold, relative to their largest entry.
bool PlaceAlike(const KgeMatrix& a, const KgeMatrix& b) {
    double largest = 1.0;
    for (int i = 0; i < 15; ++i) largest = std::fmax(largest, std::fmax(std::fabs(a.Data()[i]), std::fabs(b.Data()[i])));
    for (int i = 0; i < 15; ++i)
        if (!(std::fabs(a.Data()[i] - b.Data()[i]) <= 1e-6 * largest)) return false;
    return true;
}

}  // namespace

void KDuzReaderCollada::FrameAttributeNode(KDuzNode* node, const KgeMatrix& document, const KgeMatrix& turn,
                                           bool byMatrix) {
    // A matrix was taken from the attribute's axes already; elements are
    // turned where they stand, before the node's scaling.
    TurnToAttributeFrame(node, byMatrix ? turn : ColladaMirroredTurn(turn, node->GetLclScaling()));
    RoundTransformToSingle(node);
    mFramedNodes.insert(node);
    // The children are placed in the document's frame of the node; in our
    // own documents, in that frame taken back from the attribute's axes
    // (their first element, skipped, undoes the turn).
    const KgeMatrix reference = mOwnDocument ? document.MultiplyAffine(turn.InverseOrthogonal()) : document;
    // The node joins its parent after it is read: its global transform is
    // its own.
    const KgeMatrix local = KgeMatrix::FromAffine(node->GetGlobalTransform());
    if (PlaceAlike(local, reference)) return;
    KgeMatrix inverse;
    if (!KgeMatrixInverseAffine(inverse.Data(), local.Data())) inverse = local.InverseOrthogonal();
    mChildFrames[node] = inverse.MultiplyAffine(reference);
}

void KDuzReaderCollada::PlaceInstanceHolder(KDuzNode* holder, const KDuzNode* node) {
    // Where the node's own instance is: past what its frame left to its
    // children. A shear in that is the holder's to turn its mesh by.
    const auto frame = mChildFrames.find(node);
    if (frame == mChildFrames.end()) return;
    KgeMatrix turn;
    KgeMatrix held;
    if (ColladaShears(frame->second) && ColladaSplitShear(frame->second, turn, held)) {
        ColladaSetNodeTransformFromMatrix(holder, held);
        mShearTurns[holder] = turn;
    } else {
        ColladaSetNodeTransformFromMatrix(holder, frame->second);
    }
    RoundTransformToSingle(holder);
}

bool KDuzReaderCollada::ReadInstanceAttribute(xmlNode* element, KDuzNode* node, KDuzObject* attribute) {
    switch (KDuzNode::GetAttributeTypeOf(attribute)) {
        case kNull: {
            node->SetNodeAttribute(Made(KDuzNull::Create(mManager, "")));
            return true;
        }
        case kMarker:
            NotifyError(KString("bad geometry: marker not implemented."));
            return false;
        case kLight: {
            KDuzLight* light = Made(KDuzLight::Create(mManager, ""));
            ColladaCopyLight(light, static_cast<KDuzLight*>(attribute));
            node->SetNodeAttribute(light);
            if (!(mOwnDocument && HasAttributeTurn(element)) && mFramedNodes.count(node) == 0)
                TurnToAttributeFrame(node, light);
            return true;
        }
        case kCamera: {
            KgeTVector eye(0.0, 0.0, 0.0, 0.0);
            KgeTVector interest(0.0, -1.0, 0.0, 0.0);
            KgeTVector up(0.0, 1.0, 0.0, 0.0);
            KgeMatrix matrix;
            const bool lookAt = ColladaReadLookAt(element, eye, interest, up, matrix);
            const bool shares = !lookAt && !mRecordsTargets;
            const auto shared = shares ? mSharedCameras.find(attribute) : mSharedCameras.end();
            KDuzCamera* camera = shared != mSharedCameras.end() ? shared->second : nullptr;
            if (camera == nullptr) {
                camera = Made(KDuzCamera::Create(mManager, ""));
                ColladaCopyCamera(camera, static_cast<KDuzCamera*>(attribute));
                if (shares) mSharedCameras.emplace(attribute, camera);
            }
            node->SetNodeAttribute(camera);
            if (lookAt) {
                // The node stands at the eye and looks at the interest
                // already: the look-at is one of its transforms.
                camera->SetInterestPosition(interest);
                camera->SetUpVector(up);
                camera->SetFocusSource(0);
                const double dx = interest[0] - eye[0], dy = interest[1] - eye[1], dz = interest[2] - eye[2];
                camera->SetFocusDistance(std::sqrt(dx * dx + dy * dy + dz * dz));
            }
            if (!(mOwnDocument && HasAttributeTurn(element)) && mFramedNodes.count(node) == 0)
                TurnToAttributeFrame(node, camera);
            return true;
        }
        case kCameraSwitcher:
            NotifyError(KString("bad node attributed: camera switcher not implemented."));
            return false;
        case kSkeleton:
            node->SetNodeAttribute(Made(KDuzSkeleton::Create(mManager, "")));
            return true;
        case kMesh: {
            auto* library = static_cast<KDuzMesh*>(attribute);
            // The last instance of a library mesh is the mesh itself: a copy
            // that took all its arrays would hold the same, and both would
            // stay until the read ends.
            if (TakesLastMeshUse(attribute) && library->GetLayer(0) != nullptr) {
                node->SetNodeAttribute(library);
                return true;
            }
            if (!Spend(MeshCopyBytes(*library), element)) return false;
            KDuzMesh* mesh = Made(KDuzMesh::Create(mManager, ""));
            node->SetNodeAttribute(mesh);
            CopyMesh(mesh, library, false);
            return true;
        }
        case kNurb:
        case kPatch:
            NotifyError(KString("bad geometry in node ") + node->GetName() + ": nurb and patches not implemented.");
            return false;
        default:
            NotifyWarning(KString("unknown geometry for node ") + node->GetName());
            return true;
    }
}

bool KDuzReaderCollada::ColladaCopyNodeAttribute(KDuzNode* destination, KDuzNode* source) {
    KDuzObject* attribute = source->GetNodeAttribute();
    if (attribute == nullptr) return true;
    switch (KDuzNode::GetAttributeTypeOf(attribute)) {
        case kCamera: {
            // Nodes that share a camera share its copy. Nodes are copied one
            // by one (those read in place as each is read): the first of them
            // may be the only one its camera has so far.
            const auto copied = mCameraCopies.find(attribute);
            if (copied != mCameraCopies.end()) {
                destination->SetNodeAttribute(copied->second);
                break;
            }
            KDuzCamera* camera = Made(KDuzCamera::Create(mManager, ""));
            destination->SetNodeAttribute(camera);
            ColladaCopyCamera(camera, static_cast<KDuzCamera*>(attribute));
            mCameraCopies.emplace(attribute, camera);
            break;
        }
        case kLight: {
            KDuzLight* light = Made(KDuzLight::Create(mManager, ""));
            destination->SetNodeAttribute(light);
            ColladaCopyLight(light, static_cast<KDuzLight*>(attribute));
            break;
        }
        case kMesh: {
            // Nodes that share a mesh share its copy.
            const auto copied = mMeshCopies.find(attribute);
            if (copied != mMeshCopies.end()) {
                destination->SetNodeAttribute(copied->second);
                break;
            }
            auto* library = static_cast<KDuzMesh*>(attribute);
            if (!mTakeVisualSceneMeshes && !Spend(MeshCopyBytes(*library), nullptr)) return false;
            KDuzMesh* mesh = Made(KDuzMesh::Create(mManager, ""));
            destination->SetNodeAttribute(mesh);
            CopyMesh(mesh, library, mTakeVisualSceneMeshes);
            mMeshCopies.emplace(attribute, mesh);
            // Its nodes' copies list their materials as theirs do.
            if (mNodeMaterialMeshes.count(attribute) != 0) mNodeMaterialMeshes.insert(mesh);
            break;
        }
        case kNull:
            destination->SetNodeAttribute(Made(KDuzNull::Create(mManager, "")));
            break;
        case kNurb:
            destination->SetNodeAttribute(attribute->Clone(2));
            break;
        case kSkeleton: {
            KDuzSkeleton* skeleton = Made(KDuzSkeleton::Create(mManager, ""));
            destination->SetNodeAttribute(skeleton);
            ColladaCopySkeletonType(skeleton, static_cast<KDuzSkeleton*>(attribute));
            break;
        }
        default:
            NotifyWarning(KString("unknown attribute type found in node ") + source->GetName());
            break;
    }
    return true;
}

bool KDuzReaderCollada::CopyNodeTree(KDuzNode* destination, KDuzNode* source, int depth) {
    if (depth > kMaxNodeDepth + 1) return false;
    // A copy of a visual scene makes its nodes anew.
    if (depth > 0 && !Spend(kMadeNodeBytes, nullptr)) return false;
    if (depth > 0 && !NodeDone()) return false;
    if (!CopyNodeForInstance(destination, source)) return false;
    // Joints are found by sid in the copy.
    const auto sid = mNodeSids.find(source);
    if (sid != mNodeSids.end()) mNodeSids.emplace(destination, sid->second);
    for (int i = 0; i < source->GetChildCount(); ++i) {
        KDuzNode* child = source->GetChild(i);
        if (child == nullptr) continue;
        KDuzNode* copy = Made(KDuzNode::Create(mManager, child->GetName()));
        if (!CopyNodeTree(copy, child, depth + 1)) return false;
        destination->AddChild(copy);
    }
    return true;
}


bool KDuzReaderCollada::AdoptNodeTree(KDuzScene* target, KDuzScene* visualScene) {
    KDuzNode* from = visualScene->GetRootNode();
    KDuzNode* to = target->GetRootNode();
    if (from == nullptr || to == nullptr || !CopyNodeForInstance(to, from)) return false;
    std::vector<KDuzNode*> tops;
    for (int i = 0; i < from->GetChildCount(); ++i)
        if (KDuzNode* child = from->GetChild(i)) tops.push_back(child);
    for (KDuzNode* top : tops) {
        KDuzNode* adopted = AdoptNode(top, visualScene, 1);
        if (adopted == nullptr || !to->AddChild(adopted)) return false;
    }
    return true;
}

KDuzNode* KDuzReaderCollada::AdoptNode(KDuzNode* node, KDuzScene* visualScene, int depth) {
    if (depth > kMaxNodeDepth + 1 || !NodeDone()) return nullptr;
    LeaveScene(node, visualScene);
    KDuzNode* adopted = node;
    KDuzObject* attribute = node->GetNodeAttribute();
    const int type = attribute != nullptr ? KDuzNode::GetAttributeTypeOf(attribute) : kNull;
    if (type == kNull || type == kSkeleton || type == kMesh) {
        // A copy would hold what these hold: the node keeps its attribute.
        // Its transform is what a copy would be given already (a copy is
        // given it through the same setters the node was read with), and
        // only its pivot states may still need the copy's.
        node->SetPivotState(0, 1);
        node->SetPivotState(1, 1);
    } else {
        // Cameras and lights keep more than a copy of them does, and a node
        // keeps traces of an attribute it let go: such nodes are copied.
        adopted = Made(KDuzNode::Create(mManager, node->GetName()));
        mReplacedNodes.push_back(node);
        if (!CopyNodeForInstance(adopted, node)) return nullptr;
    }
    std::vector<KDuzNode*> children;
    for (int i = 0; i < node->GetChildCount(); ++i)
        if (KDuzNode* child = node->GetChild(i)) children.push_back(child);
    bool same = adopted == node;
    std::vector<KDuzNode*> adoptedChildren;
    adoptedChildren.reserve(children.size());
    for (KDuzNode* child : children) {
        KDuzNode* taken = AdoptNode(child, visualScene, depth + 1);
        if (taken == nullptr) return nullptr;
        adoptedChildren.push_back(taken);
        same = same && taken == child;
    }
    if (!same) {
        // Copies stand where their nodes stood, in the same order.
        for (KDuzNode* child : children) node->RemoveChild(child);
        for (KDuzNode* child : adoptedChildren) adopted->AddChild(child);
    }
    return adopted;
}

KDuzNode* KDuzReaderCollada::FindSceneNode(const KString& name) const {
    const auto found = mSceneNodes.find(name.Buffer());
    return found != mSceneNodes.end() ? found->second : nullptr;
}

namespace {

// The instances a channel looks through, in the order a node is asked for
// them.
constexpr const char* kChannelInstances[] = {"instance_camera", "instance_controller", "instance_geometry",
                                             "instance_light"};

// The first of a node's instances of those kinds, or null.
const xmlNode* NodeInstance(const xmlNode* element) {
    for (const char* name : kChannelInstances)
        if (const xmlNode* instance = ColladaFindChildByName(element, name)) return instance;
    return nullptr;
}

}  // namespace

void KDuzReaderCollada::WalkInstancing(const xmlNode* start, int depth,
                                       const std::function<void(const xmlNode*, const xmlNode*)>& visit) {
    // Pre-order, in document order, through node elements only.
    std::vector<std::pair<const xmlNode*, int>> pending{{start, depth}};
    while (!pending.empty()) {
        const auto [element, at] = pending.back();
        pending.pop_back();
        if (at > kMaxNodeDepth + 1) continue;
        if (!ColladaIsElement(element, "visual_scene") && !ColladaIsElement(element, "node")) continue;
        if (const xmlNode* instance = NodeInstance(element)) visit(element, instance);
        const size_t mark = pending.size();
        for (const xmlNode* child = element->children; child != nullptr; child = child->next)
            if (child->type == XML_ELEMENT_NODE) pending.emplace_back(child, at + 1);
        std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(mark), pending.end());
    }
}

void KDuzReaderCollada::NoteStreamedInstancing(const xmlNode* element) {
    if (!mRecordsTargets) return;
    if (ColladaIsElement(element, "node")) {
        WalkInstancing(element, 1, [&](const xmlNode* node, const xmlNode* instance) {
            mStreamedInstancing.emplace_back(ColladaGetAttribute(instance, "url").MidToEnd(1).Buffer(),
                                             ColladaGetAttribute(node, "id").Buffer());
        });
        return;
    }
    // An instance straight under the visual scene: the first of each kind
    // counts, for the visual scene's own entry.
    for (size_t kind = 0; kind < std::size(kChannelInstances); ++kind) {
        if (ColladaIsElement(element, kChannelInstances[kind]) && !mStreamedSceneInstances[kind].has_value())
            mStreamedSceneInstances[kind] = ColladaGetAttribute(element, "url").MidToEnd(1).Buffer();
    }
}

void KDuzReaderCollada::EndStreamedInstancing(const xmlNode* visualScene) {
    if (!mRecordsTargets) return;
    // The visual scene itself comes first in the walk.
    for (const std::optional<std::string>& url : mStreamedSceneInstances) {
        if (!url.has_value()) continue;
        mStreamedInstancing.insert(mStreamedInstancing.begin(), {*url, ColladaGetAttribute(visualScene, "id").Buffer()});
        break;
    }
}

KDuzNode* KDuzReaderCollada::FirstInstancingNode(const KString& id) {
    if (!mInstancingNodesRead) {
        // One walk of the visual scene for every channel: the nodes that
        // instance each element, the first in document order kept. A node
        // is asked for its camera, controller, geometry or light instance,
        // in that order. A visual scene read as it was parsed left the same
        // walk's findings instead (nodes are named by their "id").
        mInstancingNodesRead = true;
        if (mVisualSceneElement != nullptr) {
            WalkInstancing(mVisualSceneElement, 0, [&](const xmlNode* element, const xmlNode* instance) {
                mInstancingNodes.try_emplace(ColladaGetAttribute(instance, "url").MidToEnd(1).Buffer(),
                                             FindSceneNode(ColladaGetAttribute(element, "id")));
            });
        } else {
            for (const auto& [url, node] : mStreamedInstancing)
                mInstancingNodes.try_emplace(url, FindSceneNode(KString(node.c_str())));
        }
    }
    const auto found = mInstancingNodes.find(id.Buffer());
    return found != mInstancingNodes.end() ? found->second : nullptr;
}

}  // namespace duzsdk
