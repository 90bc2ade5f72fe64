// The "Relations" and "Connections" sections of version 6 files.
#include <algorithm>
#include <unordered_set>
#include <vector>

#include "sdk/base/KLikelyCast.h"
#include "sdk/character/KDuzConstraint.h"
#include "sdk/character/KDuzControlSetPlug.h"
#include "sdk/character/KDuzCharacterPose.h"
#include "sdk/duz/KDuz6RecordNames.h"
#include "sdk/duz/KDuzPlacedLayerPlan.h"
#include "sdk/duz/KDuzWriterDuz6.h"
#include "sdk/io/IDuzObject.h"
#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/scene/KDuzGlobalCameraSettings.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNodeAttribute.h"
#include "sdk/scene/KDuzPose.h"
#include "sdk/scene/KDuzScene.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/geometry/KDuzVideo.h"

namespace duzsdk {

namespace {

constexpr int kProducerOrder[] = {
    KDuzGlobalCameraSettings::ePerspective, KDuzGlobalCameraSettings::eTop,  KDuzGlobalCameraSettings::eBottom,
    KDuzGlobalCameraSettings::eFront,       KDuzGlobalCameraSettings::eBack, KDuzGlobalCameraSettings::eRight,
    KDuzGlobalCameraSettings::eLeft,
};

}  // namespace

bool KDuzWriterDuz6::WriteRelations(KDuzScene* scene) {
    KDuz& duz = *GetFieldFile();
    WriteBanner(" Object relations", 66);
    duz.FieldWriteBegin(duz6::kRelations);
    duz.FieldWriteBlockBegin();
    KDuzNode* root = scene->GetRootNode();
    KDuzNode* switcher = scene->GetCameraSwitcherNode();
    for (KDuzObject* node : Sources(scene, KDuzNode::ClassId()))
        if (node != root && node != switcher) WriteRelation(duz6::kModel, node);
    if (KDuzGlobalCameraSettings* cameras = scene->GetGlobalCameraSettings())
        for (int producer : kProducerOrder) WriteRelation(duz6::kModel, cameras->GetProducerNode(producer));
    WriteRelation(duz6::kModel, switcher);
    if (Option("MATERIAL"))
        for (KDuzObject* material : Sources(scene, KDuzSurfaceMaterial::ClassId()))
            WriteRelation(duz6::kMaterial, material);
    if (Option("TEXTURE"))
        for (KDuzObject* texture : Sources(scene, KDuzTexture::ClassId())) WriteRelation(duz6::kTexture, texture);
    if (Option("MEDIA"))
        for (KDuzObject* video : Sources(scene, KDuzVideo::ClassId())) WriteRelation(duz6::kVideo, video);
    if (Option("LINK")) {
        for (const KClassId& kind : {KDuzClassIdOf(eDuzClassDeformer), KDuzClassIdOf(eDuzClassSubDeformer)})
            for (KDuzObject* deformer : Sources(scene, kind)) WriteRelation(duz6::kDeformer, deformer);
    }
    for (KDuzObject* pose : Sources(scene, KDuzPose::ClassId())) WriteRelation(duz6::kPose, pose);
    if (Option("CHARACTER"))
        for (KDuzObject* pose : Sources(scene, KDuzCharacterPose::ClassId())) WriteRelation(duz6::kPose, pose);
    WriteSceneInfoRelation(scene->GetSceneInfo());
    for (KDuzObject* constraint : Sources(scene, KDuzConstraint::ClassId()))
        if (IsWrittenConstraint(constraint)) WriteRelation(duz6::kConstraint, constraint);
    duz.FieldWriteBlockEnd();
    return duz.FieldWriteEnd() == 0;
}

bool KDuzWriterDuz6::WriteConnections(KDuzScene* scene) {
    KDuz& duz = *GetFieldFile();
    WriteBanner(" Object connections", 66);
    duz.FieldWriteBegin(duz6::kConnections);
    duz.FieldWriteBlockBegin();
    mConnectionsWritten.clear();
    mOwnNodeLinks.clear();
    mOwnNodeLinkSources.clear();
    if (KDuzNode* root = scene->GetRootNode()) {
        // The root is always "Model::Scene" in the file, whatever its name.
        struct RootAsScene {
            const KDuzObject*& root;
            ~RootAsScene() { root = nullptr; }
        } named{mRootAsScene = root};
        WriteObjectConnections(root, true);
    }
    if (Option("CHARACTER"))
        for (KDuzObject* plug : Sources(scene, KDuzControlSetPlug::ClassId())) WriteObjectConnections(plug, false);
    for (KDuzObject* constraint : Sources(scene, KDuzConstraint::ClassId()))
        if (IsWrittenConstraint(constraint)) WriteObjectConnections(constraint, false);
    // Every other object of the file that the walks did not reach (a
    // texture or material on no model, a model outside the root's tree)
    // keeps its links too: read without them, a texture would lose its
    // video and the next write make it one more.
    std::sort(mConnectionsWritten.begin(), mConnectionsWritten.end());
    std::unordered_set<const KDuzObject*> extra;
    ForEachNamedRecord(scene, [&](KDuzObject* object) {
        if (std::binary_search(mConnectionsWritten.begin(), mConnectionsWritten.end(), object) ||
            !extra.insert(object).second)
            return;
        WriteOwnConnections(object);
    });
    mConnectionsWritten.clear();
    mConnectionsWritten.shrink_to_fit();
    mWritingOwnNodeLinks = true;
    for (const auto& [geometry, node] : mOwnNodeLinks) WriteConnect(geometry, nullptr, node, nullptr);
    mWritingOwnNodeLinks = false;
    mOwnNodeLinks.clear();
    mOwnNodeLinks.shrink_to_fit();
    mOwnNodeLinkSources.clear();
    duz.FieldWriteBlockEnd();
    return duz.FieldWriteEnd() == 0;
}

void KDuzWriterDuz6::ForEachNamedRecord(KDuzScene* scene, const std::function<void(KDuzObject*)>& visit) {
    auto all = [&](const KClassId& kind) {
        for (KDuzObject* object : Sources(scene, kind))
            if (object != nullptr) visit(object);
    };
    // The order and the options of the objects section.
    all(KDuzNode::ClassId());
    if (Option("MODEL")) {
        for (KDuzObject* geometry : Sources(scene, KDuzClassIdOf(eDuzClassGeometry)))
            if (IsSeparateGeometry(geometry) && !IsWrittenAllApart(geometry)) visit(geometry);
        all(KDuzClassIdOf(eDuzClassGeometryWeightedMap));
    }
    for (KDuzObject* attribute : Sources(scene, KDuzNodeAttribute::ClassId()))
        if (IsSharedAttribute(attribute)) visit(attribute);
    if (KDuzGlobalCameraSettings* cameras = scene->GetGlobalCameraSettings())
        for (int producer : kProducerOrder)
            if (KDuzNode* node = cameras->GetProducerNode(producer)) visit(node);
    all(KDuzClassIdOf(eDuzClassGenericNode));
    all(KDuzPose::ClassId());
    if (Option("MATERIAL")) all(KDuzSurfaceMaterial::ClassId());
    if (Option("LINK")) {
        all(KDuzClassIdOf(eDuzClassSkin));
        all(KDuzClassIdOf(eDuzClassCluster));
        all(KDuzClassIdOf(eDuzClassVertexCacheDeformer));
    }
    if (Option("MEDIA")) all(KDuzVideo::ClassId());
    if (Option("TEXTURE")) all(KDuzTexture::ClassId());
    if (Option("LINK")) all(KDuzClassIdOf(eDuzClassCache));
}

bool KDuzWriterDuz6::IsUnwrittenDeformer(const KDuzObject* object) const {
    // Deformers and clusters are objects of the file only under "LINK"; a
    // connection to one that is not there is dropped by the reader.
    return object != nullptr && !Option("LINK") &&
           (object->Is(KDuzClassIdOf(eDuzClassDeformer)) || object->Is(KDuzClassIdOf(eDuzClassSubDeformer)));
}

void KDuzWriterDuz6::WriteOwnConnections(KDuzObject* object) {
    std::vector<KDuzObject*> sources;
    CollectWrittenSources(object, sources);
    WriteOwnConnections(object, sources.data(), sources.size());
}

void KDuzWriterDuz6::CollectWrittenSources(KDuzObject* object, std::vector<KDuzObject*>& sources) const {
    KDuzCollectSrcObjects(object, KClassId(), sources);
    if (mPlacedLayers == nullptr || !object->Is(KDuzNode::ClassId())) return;
    // A node over a geometry whose entries keep places lists its materials
    // and textures as the plan says; the walk goes on through the same list,
    // so that the file reads the same whichever node listed an object first.
    const auto* node = static_cast<const KDuzNode*>(object);
    const std::vector<KDuzObject*>* planned[2] = {mPlacedLayers->ListOf(node, 0), mPlacedLayers->ListOf(node, 1)};
    if (planned[0] == nullptr && planned[1] == nullptr) return;
    const auto isPlanned = [&](const KDuzObject* source) {
        return (planned[0] != nullptr && source->Is(KDuzSurfaceMaterial::ClassId())) ||
               (planned[1] != nullptr && source->Is(KDuzTexture::ClassId()));
    };
    sources.erase(std::remove_if(sources.begin(), sources.end(), isPlanned), sources.end());
    for (const std::vector<KDuzObject*>* list : planned)
        if (list != nullptr) sources.insert(sources.end(), list->begin(), list->end());
}

void KDuzWriterDuz6::WriteOwnConnections(KDuzObject* object, KDuzObject* const* sources, size_t count) {
    // A geometry written inside the model apart links to nothing.
    const KDuzObject* inside = nullptr;
    if (mPlacedLayers != nullptr && object->Is(KDuzNode::ClassId()) &&
        mPlacedLayers->IsApart(static_cast<const KDuzNode*>(object)))
        inside = static_cast<const KDuzNode*>(object)->GetNodeAttribute();
    for (size_t i = 0; i < count; ++i)
        if (!IsUnwrittenDeformer(sources[i]) && sources[i] != inside)
            WriteConnect(sources[i], nullptr, object, nullptr);
    for (int p = 0; p < object->GetPropertyCount(); ++p) {
        // Objects connect to a property through its handle: one without a
        // handle has none, and is not made just to be asked.
        if (!object->IsPropertyHandleMade(p)) continue;
        KDuzProperty property = object->GetPropertyAt(p);
        if (!property.IsValid() || property.GetSrcObjectCount() == 0) continue;
        for (KDuzObject* source : Sources(&property, KClassId())) WriteConnect(source, nullptr, object, &property);
    }
}

// Depth first, in source order, with the path on a stack of its own so that
// deep hierarchies need no deep recursion. An object met again along several
// paths is written once per path; one that is already on the current path
// (a loop in the source graph) is not entered again. The sources of every
// object on the path share one list, so a visit makes nothing of its own.
void KDuzWriterDuz6::WriteObjectConnections(KDuzObject* object, bool recurse) {
    if (object == nullptr) return;
    struct Frame {
        KDuzObject* object;
        bool recurse;
        size_t first;   // its sources in `pending`
        size_t next;
    };
    std::vector<Frame> path;
    std::vector<KDuzObject*> pending;
    // The path's objects: searched along the path while it is short, through
    // a set once it is deep.
    constexpr size_t kShortPath = 32;
    std::unordered_set<const KDuzObject*> onPath;
    auto isOnPath = [&](const KDuzObject* candidate) {
        if (path.size() > kShortPath) return onPath.count(candidate) != 0;
        for (const Frame& frame : path)
            if (frame.object == candidate) return true;
        return false;
    };
    std::vector<KDuzObject*> scratch;
    auto visit = [&](KDuzObject* visited, bool deeper) {
        CollectWrittenSources(visited, scratch);
        WriteOwnConnections(visited, scratch.data(), scratch.size());
        mConnectionsWritten.push_back(visited);
        const size_t first = pending.size();
        if (deeper) pending.insert(pending.end(), scratch.begin(), scratch.end());
        path.push_back({visited, deeper, first, first});
        if (path.size() == kShortPath + 1)
            for (const Frame& frame : path) onPath.insert(frame.object);
        else if (path.size() > kShortPath + 1)
            onPath.insert(visited);
    };
    visit(object, recurse);
    while (!path.empty()) {
        Frame& top = path.back();
        if (!top.recurse || top.next >= pending.size()) {
            if (path.size() > kShortPath) onPath.erase(top.object);
            if (path.size() == kShortPath + 1) onPath.clear();
            pending.resize(top.first);
            path.pop_back();
            continue;
        }
        KDuzObject* child = pending[top.next++];
        const bool deeper = top.object->Is(KDuzNode::ClassId()) || top.object->Is(KDuzNodeAttribute::ClassId());
        if (child != nullptr && !isOnPath(child) && !IsUnwrittenDeformer(child)) visit(child, deeper);
    }
}

bool KDuzWriterDuz6::IsOwnNodeOfSharedAttribute(const KDuzObject* shared, const KDuzObject* node) const {
    if (!HasRecordOfItsOwn(shared) || shared->GetDstObjectCount(KDuzNode::ClassId()) < 2) return false;
    // The geometry's reference in the plan of its places.
    if (const KDuzNode* reference = mPlacedLayers != nullptr ? mPlacedLayers->ReferenceOf(shared) : nullptr)
        return node == reference;
    const auto* attribute = dynamic_cast<const KDuzNodeAttribute*>(shared);
    if (attribute == nullptr || attribute->GetNode() != node) return false;
    // A node with other attributes keeps its links in their order, so the
    // reader puts the attribute in place of the model's own.
    const auto* owner = dynamic_cast<const KDuzNode*>(node);
    return owner != nullptr && owner->GetNodeAttributeCount() == 1;
}

KDuzObject* KDuzWriterDuz6::GetConnectableObject(KDuzObject* object) const {
    if (object != nullptr && IsNodeAttribute(object) && !HasRecordOfItsOwn(object)) {
        if (KDuzObject* node = object->GetDstObject(KDuzNode::ClassId(), 0)) return node;
    }
    return object;
}

KString KDuzWriterDuz6::ConnectName(const KDuzObject& object) const {
    if (&object != mRootAsScene) return object.GetNameWithPrefix();
    KString name = object.GetNamePrefix();
    name += "Scene";
    return name;
}

bool KDuzWriterDuz6::WriteConnect(KDuzObject* sourceObject, const KDuzProperty* sourceProperty,
                                  KDuzObject* destinationObject, const KDuzProperty* destinationProperty) {
    KDuz& duz = *GetFieldFile();
    const bool sourceIsObject = sourceProperty == nullptr;
    const bool destinationIsObject = destinationProperty == nullptr;
    if (sourceIsObject) sourceObject = GetConnectableObject(sourceObject);
    if (destinationIsObject) destinationObject = GetConnectableObject(destinationObject);
    if ((sourceIsObject && sourceObject == nullptr) || (!sourceIsObject && !sourceProperty->IsValid()) ||
        (destinationIsObject && destinationObject == nullptr) ||
        (!destinationIsObject && !destinationProperty->IsValid()))
        return false;
    auto ownerName = [this](const KDuzProperty& property) {
        const KDuzObject* owner = property.GetOwner();
        return owner != nullptr ? ConnectName(*owner) : KString();
    };
    if (sourceIsObject && destinationIsObject) {
        // An attribute written inside its own model links to nothing else.
        if (sourceObject == destinationObject) return false;
        // A link from a node to a node makes the source a child of the
        // destination: one to any other than its parent (an attribute's
        // link that names its node) would hang it below two.
        if (sourceObject->Is(KDuzNode::ClassId()) && destinationObject->Is(KDuzNode::ClassId())) {
            const auto* child = KLikelyCast<KDuzNode, KDuzNode>(sourceObject);
            if (child == nullptr || child->GetParent() != destinationObject) return false;
        }
        // A separate geometry belongs to its model only when geometry is written.
        if (IsSeparateGeometry(sourceObject) && destinationObject->Is(KDuzNode::ClassId()) && !Option("MODEL"))
            return true;
        if (!mWritingOwnNodeLinks && IsOwnNodeOfSharedAttribute(sourceObject, destinationObject)) {
            // Once per attribute, though several paths may reach the link.
            if (mOwnNodeLinkSources.insert(sourceObject).second)
                mOwnNodeLinks.emplace_back(sourceObject, destinationObject);
            return true;
        }
    }
    duz.FieldWriteBegin(duz6::kConnect);
    if (sourceIsObject && destinationIsObject) {
        duz.FieldWriteString("OO");
        duz.FieldWriteKString(ConnectName(*sourceObject));
        duz.FieldWriteKString(ConnectName(*destinationObject));
    } else if (!sourceIsObject && destinationIsObject) {
        duz.FieldWriteString("PO");
        duz.FieldWriteKString(ownerName(*sourceProperty));
        duz.FieldWriteString(sourceProperty->GetName());
        duz.FieldWriteKString(ConnectName(*destinationObject));
    } else if (sourceIsObject) {
        duz.FieldWriteString("OP");
        duz.FieldWriteKString(ConnectName(*sourceObject));
        duz.FieldWriteKString(ownerName(*destinationProperty));
        duz.FieldWriteString(destinationProperty->GetName());
    } else {
        duz.FieldWriteString("PP");
        duz.FieldWriteKString(ownerName(*sourceProperty));
        duz.FieldWriteString(sourceProperty->GetName());
        duz.FieldWriteKString(ownerName(*destinationProperty));
        duz.FieldWriteString(destinationProperty->GetName());
    }
    duz.FieldWriteEnd();
    return true;
}

}  // namespace duzsdk
