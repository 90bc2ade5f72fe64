// The "Connections" section of a version 6 file, and the fix-up of the
// camera switcher's "Camera Index" animation that needs every link read.
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/animation/KFCurveNode.h"
#include "sdk/base/KDynamicArray.h"
#include "sdk/base/KLikelyCast.h"
#include "sdk/geometry/KDuzGeometryBase.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzTrimNurbsSurface.h"
#include "sdk/duz/KDuzReaderDuz6.h"
#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzObject.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzCameraSwitcher.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNodeAttribute.h"
#include "sdk/scene/KDuzScene.h"

namespace duzsdk {

namespace {

enum class ConnectCode { kNone, kObjectObject, kPropertyObject, kObjectProperty };

// Only the exact two-letter texts are codes.
ConnectCode ConnectCodeOf(const char* text) {
    if (text == nullptr) return ConnectCode::kNone;
    if (std::strcmp(text, "OO") == 0) return ConnectCode::kObjectObject;
    if (std::strcmp(text, "PO") == 0) return ConnectCode::kPropertyObject;
    if (std::strcmp(text, "OP") == 0) return ConnectCode::kObjectProperty;
    return ConnectCode::kNone;
}

constexpr unsigned kLetterFlags = kDuzPropertyAnimatable | kDuzPropertyUser | kDuzPropertyFlag8;

// The values and flags a model's block gave the attribute that held the
// model's place go to the geometry that takes it: a geometry's own record
// holds no such block. Only what differs gets a handle on the geometry.
void CarryPropertyValues(const KDuzObject& from, KDuzObject& to) {
    for (int i = 0; i < from.GetPropertyCount(); ++i) {
        const int index = to.FindPropertyIndex(from.GetPropertyNameAt(i));
        if (index < 0) continue;
        const KDuzProperty source = from.GetPropertyAt(i);
        bool same = false;
        to.PeekPropertyAt(index, [&](KDuzProperty& target) {
            same = target.IsValid() && source.IsValid() && target.ValueEquals(source) &&
                   (target.GetFlags() & kLetterFlags) == (source.GetFlags() & kLetterFlags);
        });
        if (same || !source.IsValid()) continue;
        KDuzProperty target = to.GetPropertyAt(index);
        if (!target.IsValid() || target.GetValueKind() != source.GetValueKind()) continue;
        for (unsigned flag : {kDuzPropertyAnimatable, kDuzPropertyUser, kDuzPropertyFlag8})
            target.ModifyFlag(flag, source.GetFlag(flag));
        target.CopyValue(source);
    }
}

// A node's multi-layer and multi-take values are what its model record
// said; giving it another attribute recomputes them, so they are put back.
class KeptModelFlags {
public:
    explicit KeptModelFlags(KDuzNode& node)
        : mNode(node), mMultiLayer(node.GetMultiLayer()), mMultiTake(node.GetMultiTake()) {}
    ~KeptModelFlags() {
        mNode.SetMultiLayer(mMultiLayer);
        mNode.SetMultiTake(mMultiTake);
    }
    KeptModelFlags(const KeptModelFlags&) = delete;
    KeptModelFlags& operator=(const KeptModelFlags&) = delete;

private:
    KDuzNode& mNode;
    bool mMultiLayer;
    int mMultiTake;
};

// A trimmed surface names no shapes of its own (they are its surface's):
// the "Shape" rows its model's block gave the placeholder become its
// properties, with a channel in each take (the takes the file holds fill
// theirs when read).
void AddModelShapeRows(const KDuzObject& placeholder, KDuzTrimNurbsSurface& trimmed, KDuzNode& node) {
    for (int i = 0; i < placeholder.GetPropertyCount(); ++i) {
        const KDuzProperty row = placeholder.GetPropertyAt(i);
        if (!row.IsValid() || std::strcmp(row.GetDataType().GetName(), "Shape") != 0) continue;
        const char* name = placeholder.GetPropertyNameAt(i);
        if (!trimmed.AddShapeProperty(name)) continue;
        for (int t = 0; t < node.GetTakeNodeCount(); ++t) {
            KDuzTakeNode* take = node.GetTakeNodeAt(t);
            KFCurveNode* root = take != nullptr ? take->GetCurveNode() : nullptr;
            KFCurveNode* channel = root != nullptr ? root->FindOrCreateChild(name, true) : nullptr;
            if (channel != nullptr && channel->GetCurve() == nullptr) channel->SetCurve(KFCurveCreate());
        }
    }
}

}  // namespace

// A geometry kept in a record of its own is linked to its model. The model
// record made an empty attribute of the same type in its place; the linked
// geometry replaces it, so the node's default attribute is the one with the
// content, and takes the values the model's block gave the placeholder.
// True when the link was made here.
bool KDuzReaderDuz6::AttachGeometry(KDuzObject* source, KDuzPlug* destination) {
    // Most links name no attribute (a model's parent, a material): their
    // class says so without a walk of the C++ hierarchy.
    if (source == nullptr || !source->Is(KDuzClassIdOf(eDuzClassNodeAttribute))) return false;
    if (!source->Is(KDuzClassIdOf(eDuzClassLayerContainer))) return AttachSharedAttribute(source, destination);
    if (!source->Is(KDuzClassIdOf(eDuzClassGeometryBase))) return false;
    auto* geometry = KLikelyCast<KDuzGeometryBase, KDuzMesh>(source);
    auto* node = KLikelyCast<KDuzNode, KDuzNode>(destination);
    if (geometry == nullptr || node == nullptr || node->GetNodeAttributeIndex(geometry) >= 0) return false;
    auto* placeholder = KLikelyCast<KDuzGeometryBase, KDuzMesh>(node->GetNodeAttribute());
    if (placeholder != nullptr && node->GetNodeAttributeCount() == 1 &&
        placeholder->GetControlPointsCount() == 0 &&
        KDuzNode::GetAttributeTypeOf(placeholder) == KDuzNode::GetAttributeTypeOf(geometry)) {
        const KeptModelFlags kept(*node);
        if (KDuzObject* previous = node->SetNodeAttribute(geometry)) {
            if (auto* trimmed = dynamic_cast<KDuzTrimNurbsSurface*>(geometry))
                AddModelShapeRows(*previous, *trimmed, *node);
            CarryPropertyValues(*previous, *geometry);
            previous->Destroy();
        }
        return true;
    }
    return node->AddNodeAttribute(geometry);
}

// A camera, light, null, marker, skeleton or optical reference in a record
// of its own is shared by the models linked to it. Each model's block made
// one of its own of the same kind, with the values the shared one has: the
// shared one takes its place and the values its block gave it.
bool KDuzReaderDuz6::AttachSharedAttribute(KDuzObject* source, KDuzPlug* destination) {
    auto* attribute = dynamic_cast<KDuzNodeAttribute*>(source);
    auto* node = KLikelyCast<KDuzNode, KDuzNode>(destination);
    if (attribute == nullptr || node == nullptr || node->GetNodeAttributeIndex(attribute) >= 0) return false;
    KDuzObject* own = node->GetNodeAttribute();
    if (own != nullptr && node->GetNodeAttributeCount() == 1 &&
        KDuzNode::GetAttributeTypeOf(own) == KDuzNode::GetAttributeTypeOf(attribute) &&
        own->GetTypeName() == attribute->GetTypeName()) {
        const KeptModelFlags kept(*node);
        // A camera leaves its background colour's channels with the node it
        // leaves. The model's own camera only held the shared one's place:
        // its channels go with it, so that the shared camera's come in the
        // order they have on every node it is attached to. Channels that
        // wait with the node's take were never added: the take forgets them,
        // or filling it as the camera leaves would add them.
        const bool camera = dynamic_cast<KDuzCamera*>(own) != nullptr;
        const bool waiting = node->IsTakeContentPending() && node->GetTakeNodeCount() == 1;
        if (camera && waiting) node->ForgetDeferredTakeCurves(own);
        if (camera && !waiting)
            for (int t = 0; t < node->GetTakeNodeCount(); ++t)
                if (KDuzTakeNode* take = node->GetTakeNodeAt(t); take != nullptr && take->GetCurveNode() != nullptr) {
                    KFCurveNode* root = take->GetCurveNode();
                    const int index = root->FindChildIndexByName("BackgroundColor");
                    if (index >= 0) root->RemoveChild(index);
                }
        if (KDuzObject* previous = node->SetNodeAttribute(attribute)) {
            CarryPropertyValues(*previous, *attribute);
            previous->Destroy();
        }
        return true;
    }
    return node->AddNodeAttribute(attribute);
}

// Placeholders no geometry replaced stand for nothing: the model is left
// without them, as it was before they were made.
void KDuzReaderDuz6::DropGeometryPlaceholders() {
    for (const MappedObject& entry : mPlaceholders) {
        if (!entry.handle.IsLive()) continue;
        auto* attribute = dynamic_cast<KDuzNodeAttribute*>(entry.object);
        KDuzNode* node = attribute != nullptr ? attribute->GetNode() : nullptr;
        if (node != nullptr && node->GetNodeAttribute() == attribute && node->GetNodeAttributeCount() == 1) {
            const KeptModelFlags kept(*node);
            node->SetNodeAttribute(nullptr);
        }
        entry.object->Destroy();
    }
    mPlaceholders.clear();
}

void KDuzReaderDuz6::RedirectToNodeAttribute(KDuzObject* source, KDuzPlug*& destination) {
    // The source's class first: most links move nothing, and their
    // destination is then left without a look at its C++ type.
    if (source == nullptr) return;
    const bool always =
        source->Is(KDuzClassIdOf(eDuzClassDeformer)) || source->Is(KDuzClassIdOf(eDuzClassGeometryWeightedMap));
    if (!always && !source->Is(KDuzClassIdOf(eDuzClassTexture))) return;
    auto* node = dynamic_cast<KDuzNode*>(destination);
    if (node == nullptr || (!always && node->GetLight() == nullptr)) return;
    destination = node->GetSrcObject(KDuzClassIdOf(eDuzClassNodeAttribute), 0);
}

bool KDuzReaderDuz6::ReadConnections(KDuzScene* /*scene*/) {
    if (StopAsked()) return false;
    ResolveCharacterLinkModels();
    KDuz* duz = GetFieldFile();
    if (duz == nullptr || !duz->FieldReadBegin("Connections")) return true;
    if (!duz->FieldReadBlockBegin()) {
        duz->FieldReadEnd();
        return true;
    }
    while (duz->FieldReadBegin("Connect")) {
        KDuzObject* sourceObject = nullptr;
        KDuzPlug* destination = nullptr;
        // Property handles share their record, so a copy kept here is the
        // property itself.
        KDuzProperty destinationProperty;
        KDuzProperty sourceProperty;
        switch (ConnectCodeOf(duz->FieldReadString())) {
            case ConnectCode::kObjectObject: {
                sourceObject = FindConnectedObject(duz->FieldReadStringTo(mFieldText));
                destination = FindConnectedObject(duz->FieldReadStringTo(mFieldText));
                RedirectToNodeAttribute(sourceObject, destination);
                if (AttachGeometry(sourceObject, destination)) sourceObject = nullptr;
                break;
            }
            case ConnectCode::kPropertyObject: {
                // Without its object the property name is not read, so the
                // destination read next is that name: no link either way.
                KDuzObject* owner = FindConnectedObject(duz->FieldReadStringTo(mFieldText));
                if (owner != nullptr) sourceProperty = owner->FindProperty(duz->FieldReadString(), true);
                destination = FindConnectedObject(duz->FieldReadStringTo(mFieldText));
                if (sourceProperty.IsValid() && destination != nullptr &&
                    !destination->IsConnectedSrcProperty(sourceProperty))
                    destination->ConnectSrcProperty(sourceProperty);
                destination = nullptr;
                break;
            }
            case ConnectCode::kObjectProperty: {
                sourceObject = FindConnectedObject(duz->FieldReadStringTo(mFieldText));
                KDuzObject* owner = FindConnectedObject(duz->FieldReadStringTo(mFieldText));
                if (owner != nullptr) {
                    destinationProperty = owner->FindProperty(duz->FieldReadString(), true);
                    if (destinationProperty.IsValid()) destination = &destinationProperty;
                }
                break;
            }
            case ConnectCode::kNone:
                break;
        }
        if (sourceObject != nullptr && destination != nullptr &&
            !destination->IsConnectedSrcObject(sourceObject))
            destination->ConnectSrcObject(sourceObject);
        duz->FieldReadEnd();
    }
    duz->FieldReadBlockEnd();
    duz->FieldReadEnd();
    return true;
}

void KDuzReaderDuz6::RemapCameraSwitcherIndices(KDuzScene* scene) {
    KDuzNode* switcherNode = scene != nullptr ? scene->GetCameraSwitcherNode() : nullptr;
    auto* switcher = switcherNode != nullptr
                         ? dynamic_cast<KDuzCameraSwitcher*>(switcherNode->GetCameraSwitcher())
                         : nullptr;
    if (switcher == nullptr) return;
    const int count = switcher->GetCameraNameCount();
    if (count <= 0) return;

    KPointerArray<KDuzNode> cameras;
    scene->FillNodeAttributeList(cameras, KDuzNodeAttribute::eCamera, true);
    // 1-based positions of the camera nodes of each name, in order.
    std::unordered_map<std::string, std::vector<int>> positions;
    for (int j = 0; j < cameras.Count(); ++j) {
        KDuzNode* camera = cameras.GetAt(j, nullptr);
        if (camera != nullptr) positions[camera->GetName()].push_back(j + 1);
    }
    // The list becomes the scene's cameras followed by the names no camera
    // has, in the file's order, and each position of the file's list maps
    // to the place its name takes there: the k-th entry of a name to the
    // k-th camera of that name, an entry no camera is left for to its place
    // among the names that follow. Read again, that list maps every
    // position to itself, so the values stay as the first read left them.
    const int cameraCount = cameras.Count();
    std::vector<int> map(static_cast<size_t>(count), -1);
    std::vector<KString> unmatched;
    std::unordered_map<std::string, size_t> seen;
    for (int i = 0; i < count; ++i) {
        const char* wanted = switcher->GetCameraName(i);
        const std::string name = wanted != nullptr ? wanted : "";
        const size_t occurrence = seen[name]++;
        const auto found = positions.find(name);
        if (found != positions.end() && occurrence < found->second.size()) {
            map[static_cast<size_t>(i)] = found->second[occurrence];
        } else {
            unmatched.emplace_back(name.c_str());
            map[static_cast<size_t>(i)] = cameraCount + static_cast<int>(unmatched.size());
        }
    }
    // A value whose position keeps its name keeps its value, fraction and
    // all; one whose name moved takes the new position. Values outside
    // 1..N (and NaN) name nothing and keep what they are.
    auto remap = [&](float value, float* out) {
        const double truncated = static_cast<double>(value);
        if (!(truncated >= 1.0 && truncated < static_cast<double>(count) + 1.0)) return false;
        const int position = static_cast<int>(truncated);
        const int mapped = map[static_cast<size_t>(position - 1)];
        if (mapped == position) return false;
        *out = static_cast<float>(mapped);
        return true;
    };
    for (int t = 0; t < switcherNode->GetTakeNodeCount(); ++t) {
        KDuzTakeNode* take = switcherNode->GetTakeNodeAt(t);
        KFCurve* curve = take != nullptr ? take->GetCameraIndexCurve() : nullptr;
        if (curve == nullptr) continue;
        float value = 0.0f;
        if (remap(curve->GetDefaultValue(), &value)) curve->SetDefaultValue(value);
        for (int k = 0; k < curve->KeyGetCount(); ++k)
            if (remap(curve->KeyGetValue(k), &value)) curve->KeySetValue(k, value);
    }
    float value = 0.0f;
    if (remap(static_cast<float>(switcher->CameraIndex().Get()), &value))
        switcher->CameraIndex().Set(static_cast<int>(value));
    switcher->ClearCameraNames();
    for (int j = 0; j < cameraCount; ++j)
        if (KDuzNode* camera = cameras.GetAt(j, nullptr)) switcher->AddCameraName(camera->GetName());
    for (const KString& name : unmatched) switcher->AddCameraName(name.Buffer());
}

}  // namespace duzsdk
