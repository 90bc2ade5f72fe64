// Skins and shapes as skin and morph "controller" elements.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/animation/KFCurveNode.h"
#include "sdk/base/KUtf8.h"
#include "sdk/formats/collada/ColladaXmlWrite.h"
#include "sdk/formats/collada/KDuzWriterCollada.h"
#include "sdk/geometry/KDuzCluster.h"
#include "sdk/geometry/KDuzDeformer.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzShape.h"
#include "sdk/geometry/KDuzSkin.h"
#include "sdk/io/KDuzRenamingStrategy.h"
#include "sdk/scene/KDuzNode.h"

namespace duzsdk {

namespace {

// Whether the node's current take holds keys for a weight of the mesh's
// shapes: those are written as the animation of its morph's weights.
bool AnimatesShapeWeights(KDuzNode* node) {
    // The weights are animated on the node's own mesh (see the animation
    // writing), a mesh the write made for it has none.
    auto* mesh = dynamic_cast<KDuzMesh*>(node->GetNodeAttribute());
    if (mesh == nullptr || mesh->GetShapeCount() == 0) return false;
    KDuzTakeNode* take = node->GetFilledCurrentTakeNode();
    if (take == nullptr || take == node->GetDefaultTakeNode()) return false;
    for (int i = 0; i < mesh->GetShapeCount(); ++i) {
        const KFCurveNode* channel = mesh->FindShapeChannelCurveNode(take, i);
        const KFCurve* curve = channel != nullptr ? channel->GetCurve() : nullptr;
        if (curve != nullptr && curve->KeyGetCount() > 0) return true;
    }
    return false;
}

// Whether the text is UTF-8 of characters an XML document may hold.
bool IsXmlText(const std::string& text) {
    for (size_t at = 0; at < text.size();) {
        uint32_t c = 0;
        const size_t length = KDecodeUtf8(text, at, c);
        if (length == 0) return false;
        const bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                             (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
        if (!allowed) return false;
        at += length;
    }
    return true;
}

}  // namespace

KString KDuzWriterCollada::SkinControllerFor(KDuzNode* node, KDuzMesh* mesh, WrittenMesh& written) {
    // The mesh's global transform when it was bound, taken from the frame
    // the node's instance stands in: peers place the skin there, and the
    // node's own transform still places its children. That makes the bind
    // shape matrix the one part of the skin that may differ between the
    // instances; the joints, their bind matrices and the weights are the
    // mesh's. Instances standing in one frame share one controller.
    KgeMatrix bound;
    auto* firstSkin = static_cast<KDuzSkin*>(mesh->GetDeformerOfType(0, KDuzDeformer::eSkin));
    if (firstSkin != nullptr && firstSkin->GetCluster(0) != nullptr)
        firstSkin->GetCluster(0)->GetTransformMatrix(bound);
    const KgeMatrix bindShape = ColladaInstanceFrame(node).InverseOrthogonal().MultiplyAffine(bound);
    // Compared as written: matrices that print the same are the same.
    std::string key = ColladaMatrixToText(bindShape).Buffer();
    const auto found = written.skins.find(key);
    if (found != written.skins.end()) return found->second;
    const KString id = mIds.TakeInGroup(node->GetNameString(), "Controller");
    // What the skin cannot hold is said once for the mesh.
    ExportSkinController(mesh, id, written.base, written.geometry, bindShape, written.skins.empty());
    written.skins.emplace(std::move(key), id);
    return id;
}

KString KDuzWriterCollada::MorphControllerFor(KDuzNode* node, KDuzMesh* mesh, WrittenMesh& written) {
    // A morph's weights belong to the controller, not to its instances: a
    // node that animates them has a morph of its own, which its animation
    // targets; the other nodes share one. The targets are the mesh's, made
    // once.
    const bool own = AnimatesShapeWeights(node);
    if (!own && !written.sharedMorph.IsEmpty()) return written.sharedMorph;
    const KString id = mIds.TakeInGroup(node->GetNameString(), "-lib-morph");
    const KString weights = ExportMorphController(mesh, id, written);
    if (own) mAnimatedElements[node] = weights;
    else written.sharedMorph = id;
    return id;
}

void KDuzWriterCollada::ExportSkinController(KDuzMesh* mesh, const KString& id, const KString& base,
                                             const KString& geometry, const KgeMatrix& bindShape, bool warn) {
    xmlNode* controller = ColladaNewChild(nullptr, "controller");
    AppendToLibrary(mControllersPart, "library_controllers", controller);
    ColladaSetAttribute(controller, "id", id);
    xmlNode* skin = ColladaNewChild(controller, "skin");
    ColladaSetAttribute(skin, "source", KString("#") + geometry);
    ColladaNewChild(skin, "bind_shape_matrix", ColladaMatrixToText(bindShape).Buffer());

    bool unlinked = false;
    const std::vector<KDuzCluster*> clusters = ColladaExportedClusters(mesh, mJointNodes, &unlinked);
    bool modeless = false;
    for (KDuzCluster* cluster : clusters) {
        if (cluster->GetLinkMode() == 2 || !warn) continue;
        modeless = true;
        NotifyWarning(KString("link ") + cluster->GetLink()->GetNameString() +
                      "'s mode is not supported. It will be treated as mode eTOTAL1.");
    }
    if (warn && unlinked && !modeless) NotifyWarning(KString("Not able to export all links for mesh ") + base);

    KStringList joints;
    std::vector<KgeMatrix> inverseBinds;
    for (KDuzCluster* cluster : clusters) {
        joints.Append(cluster->GetLink()->GetNameString().Buffer());
        KgeMatrix link;
        cluster->GetTransformLinkMatrix(link);
        inverseBinds.push_back(link.InverseOrthogonal().Transpose());
    }
    const KString jointsId = mIds.TakeInGroup(id, "-Joints", kColladaArraySuffix);
    const KString matricesId = mIds.TakeInGroup(id, "-Matrices", kColladaArraySuffix);
    const KString weightsId = mIds.TakeInGroup(id, "-Weights", kColladaArraySuffix);
    ColladaAddNameSource(skin, jointsId, joints, "name", true, &mControllersPart);
    ColladaAddMatrixSource(skin, matricesId, inverseBinds.data(), static_cast<int>(inverseBinds.size()),
                           &mControllersPart);

    // The influences of each control point, joint by joint; a point listed
    // twice in one cluster takes its last weight.
    const int points = mesh->GetControlPointsCount();
    // Held by the writer from one controller to the next: a mesh shown by
    // many nodes writes them again and again, and blocks that large would
    // come fresh from the system each time.
    auto& influences = mSkinInfluences;
    influences.clear();
    influences.resize(static_cast<size_t>(points));
    for (size_t j = 0; j < clusters.size(); ++j) {
        const int count = clusters[j]->GetControlPointIndicesCount();
        const int* indices = clusters[j]->GetControlPointIndices();
        const double* weights = clusters[j]->GetControlPointWeights();
        for (int q = 0; q < count; ++q) {
            if (indices[q] < 0 || indices[q] >= points) continue;
            auto& list = influences[static_cast<size_t>(indices[q])];
            const double weight = static_cast<float>(weights[q]);
            if (!list.empty() && list.back().first == static_cast<int>(j))
                list.back().second = weight;
            else
                list.emplace_back(static_cast<int>(j), weight);
        }
    }
    std::vector<double>& weightList = mSkinWeights;
    weightList.assign(1, 1.0);
    for (const auto& list : influences)
        for (const auto& influence : list) weightList.push_back(influence.second);
    ColladaAddFloatSource(skin, weightsId, KStringList(), weightList.data(), static_cast<int>(weightList.size()), true,
                          &mControllersPart);
    xmlNode* jointsElement = ColladaNewChild(skin, "joints");
    ColladaAddInput(jointsElement, "JOINT", jointsId.Buffer(), -1, -1);
    ColladaAddInput(jointsElement, "INV_BIND_MATRIX", matricesId.Buffer(), -1, -1);
    xmlNode* vertexWeights = ColladaNewChild(skin, "vertex_weights");
    ColladaSetAttribute(vertexWeights, "count", ColladaIntText(points));
    // The schema requires the offsets of these two inputs; the pairs in "v"
    // are joint then weight.
    ColladaAddInput(vertexWeights, "JOINT", jointsId.Buffer(), 0, -1);
    ColladaAddInput(vertexWeights, "WEIGHT", weightsId.Buffer(), 1, -1);
    // The counts and pairs go straight to the document.
    mControllersPart.OpenText(ColladaNewChild(vertexWeights, "vcount"));
    for (int k = 0; k < points; ++k) {
        if (k > 0) mControllersPart.PlainChar(' ');
        mControllersPart.PlainInt(static_cast<int>(influences[static_cast<size_t>(k)].size()));
    }
    mControllersPart.OpenText(ColladaNewChild(vertexWeights, "v"));
    int next = 1;
    for (const auto& list : influences) {
        for (const auto& influence : list) {
            if (next > 1) mControllersPart.PlainChar(' ');
            mControllersPart.PlainInt(influence.first);
            mControllersPart.PlainChar(' ');
            mControllersPart.PlainInt(next++);
        }
    }
}

KString KDuzWriterCollada::ExportMorphController(KDuzMesh* mesh, const KString& id, WrittenMesh& written) {
    xmlNode* controller = ColladaNewChild(nullptr, "controller");
    AppendToLibrary(mControllersPart, "library_controllers", controller);
    ColladaSetAttribute(controller, "id", id);
    xmlNode* morph = ColladaNewChild(controller, "morph");
    ColladaSetAttribute(morph, "source", KString("#") + written.geometry);
    ColladaSetAttribute(morph, "method", "RELATIVE");

    // The geometry's name leads the target id: two meshes may both have a
    // shape of one name. The shape's name is made an XML name as node
    // names are, apart from the mesh's other shapes'; one it changed is
    // kept in its target geometry, as is one whose id is numbered or whose
    // morph's geometry's is: a reader takes it from the id only where the
    // id is the geometry's (without "-lib"), "-", the name and "-lib".
    if (written.targetIds.size() != static_cast<size_t>(mesh->GetShapeCount())) {
        const int geometryLength = written.geometry.GetLength();
        const KString stem = geometryLength > 4 && written.geometry.Right(4) == "-lib"
                                 ? written.geometry.Left(geometryLength - 4)
                                 : written.geometry;
        written.targetIds.clear();
        KDuzRenamingStrategy legal(KDuzRenamingStrategy::eEncode);
        legal.SetReplaceCharacters(true);
        legal.SetNameCharacters(KDuzRenamingStrategy::eXmlNames);
        legal.SetInNameSpaceSymbol(":");
        legal.SetOutNameSpaceSymbol("_");
        legal.SetClashMode(KDuzRenamingStrategy::eClashNoCaseCheck);
        written.targetNames.clear();
        for (int i = 0; i < mesh->GetShapeCount(); ++i) {
            const char* shapeName = mesh->GetShapeName(i);
            const std::string own = shapeName != nullptr ? shapeName : "";
            KDuzObjectName name(own.c_str());
            legal.Rename(name);
            const KString wanted = written.base + "-" + name.GetCurrentName() + "-lib";
            const KString targetId = mIds.Take(wanted);
            written.targetIds.push_back(targetId);
            // Kept where the id does not give it and a document can hold it.
            const bool derived = own == name.GetCurrentName() && targetId == stem + "-" + name.GetCurrentName() + "-lib";
            const bool keep = !derived && IsXmlText(own);
            written.targetNames.push_back(keep ? KString(own.c_str()) : KString());
        }
    }
    KStringList targets;
    std::vector<double> weights;
    for (int i = 0; i < mesh->GetShapeCount(); ++i) {
        targets.Append(written.targetIds[static_cast<size_t>(i)].Buffer());
        weights.push_back(mesh->GetShapeChannelValue(i));
    }
    const KString targetsId = mIds.TakeInGroup(id, "-targets", kColladaArraySuffix);
    const KString weightsId = mIds.TakeInGroup(id, "-weights", kColladaArraySuffix);
    ColladaAddNameSource(morph, targetsId, targets, "IDREF", true);
    KStringList weightName;
    weightName.Append("WEIGHT");
    ColladaAddFloatSource(morph, weightsId, weightName, weights.data(), static_cast<int>(weights.size()), true);
    xmlNode* targetsElement = ColladaNewChild(morph, "targets");
    ColladaAddInput(targetsElement, "MORPH_TARGET", targetsId.Buffer(), -1, -1);
    ColladaAddInput(targetsElement, "MORPH_WEIGHT", weightsId.Buffer(), -1, -1);

    // The target geometries are the mesh's: every morph on it names them.
    if (written.targetsMade) return weightsId;
    written.targetsMade = true;
    for (int i = 0; i < mesh->GetShapeCount(); ++i) {
        KDuzShape* shape = mesh->GetShape(i);
        KDuzMesh* target = KDuzMesh::Create(mManager, "");
        if (target == nullptr) continue;
        // Made for the document only; destroyed when the write ends.
        mMadeObjects.emplace_back(target);
        ColladaCopyMesh(target, mesh);
        const int count = shape != nullptr ? std::min(shape->GetControlPointsCount(), target->GetControlPointsCount()) : 0;
        const KDuzLayer* shapeLayer = shape != nullptr ? shape->GetLayer(0) : nullptr;
        const KDuzLayerElementNormal* shapeNormals = shapeLayer != nullptr ? shapeLayer->GetNormals() : nullptr;
        const KgeTVector* normals = shapeNormals != nullptr && shapeNormals->GetDirectArray().Count() >= count
                                        ? shapeNormals->GetDirectArray().Data()
                                        : nullptr;
        KDuzLayerElementNormal* targetNormals = target->GetLayer(0) != nullptr ? target->GetLayer(0)->GetNormals() : nullptr;
        const bool copyNormals = normals != nullptr && targetNormals != nullptr &&
                                 targetNormals->GetMappingMode() == KDuzLayerElement::eByControlPoint &&
                                 targetNormals->GetDirectArray().Count() >= count;
        for (int k = 0; k < count; ++k) {
            target->GetControlPoints()[k] = shape->GetControlPoints()[k];
            if (copyNormals) targetNormals->GetDirectArray()[k] = normals[k];
        }
        mShapeGeometries.push_back({KString(targets.GetStringAt(i)), target, written.targetNames[static_cast<size_t>(i)]});
    }
    return weightsId;
}

}  // namespace duzsdk
