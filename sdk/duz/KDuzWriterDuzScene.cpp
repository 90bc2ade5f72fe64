// The walk that writes one version 5 "Model" record per node, and the
// scene-level blocks: "Switcher", renderer and time settings with the
// producer cameras, "SceneGenericPersistence", gobos, global settings and
// the closing "Summary".
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

#include "sdk/base/KDynamicArray.h"
#include "sdk/base/KTimeModes.h"
#include "sdk/duz/KDuz6FieldHelpers.h"
#include "sdk/duz/KDuzSharedWriteRecords.h"
#include "sdk/duz/KDuz5RecordNames.h"
#include "sdk/duz/KDuzWriterDuz.h"
#include "sdk/geometry/KDuzGeometryConverter.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzNurb.h"
#include "sdk/geometry/KDuzNurbsSurface.h"
#include "sdk/geometry/KDuzPatch.h"
#include "sdk/io/IDuzObject.h"
#include "sdk/io/KDuzStreamOptionsDuz.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzCameraSwitcher.h"
#include "sdk/scene/KDuzGlobalCameraSettings.h"
#include "sdk/scene/KDuzGlobalLightSettings.h"
#include "sdk/scene/KDuzGlobalTimeSettings.h"
#include "sdk/scene/KDuzLight.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNodeAttribute.h"
#include "sdk/object/KDuzClassTree.h"
#include "sdk/scene/KDuzNull.h"
#include "sdk/scene/KDuzScene.h"
#include "sdk/scene/KDuzSkeleton.h"

namespace duzsdk {

namespace {

// Pairs a light node with the index, in the list of distinct gobo records, of the record it uses,
// so each light can be written as a "LightGobo" line after all the records are out.
struct GoboLink {
    KDuzNode* light;
    int record;
};

}  // namespace

// Walks in pre-order from start. The start node gets no record of its own but is still counted for
// progress, so the counter covers every node visited. Returning false ends the walk at the first
// file error, leaving later nodes unvisited.
void KDuzWriterDuz::WriteModelTree(KDuzNode* start) {
    // Each node's record comes before its counter step and its children's.
    VisitPreOrder(start, [this, start](KDuzNode* node) {
        // A write stopped (or failed) writes nothing more, and walks no
        // further: the listener may have destroyed the nodes it lists.
        if (node != start && !FileInError()) WriteModel(node);
        // The percentage uses the count from before this node is added, and the count then goes up
        // by one per node whether or not a record was written.
        ReportProgress(nullptr, KDuzWriteSteps::Percentage(mModelsStored++, mModelsTotal));
        return !FileInError();
    });
}

// Gathers the scene's nodes that have no parent, leaving out the root and the camera switcher
// node. Collected objects that are not nodes are dropped by the cast. An empty result means every
// node hangs under the root or is one of those two.
std::vector<KDuzNode*> KDuzWriterDuz::DetachedNodes(KDuzScene* scene) {
    std::vector<KDuzNode*> detached;
    const KDuzNode* root = scene->GetRootNode();
    const KDuzNode* switcher = scene->GetCameraSwitcherNode();
    for (KDuzObject* object : Collect(scene, eDuzClassNode)) {
        auto* node = dynamic_cast<KDuzNode*>(object);
        if (node != nullptr && node != root && node != switcher && node->GetParent() == nullptr)
            detached.push_back(node);
    }
    return detached;
}

// Unlike WriteModelTree, the top node of each detached tree is written too. A file error ends both
// the walk inside one tree and the loop over the remaining trees.
void KDuzWriterDuz::WriteDetachedModels(const std::vector<KDuzNode*>& detached) {
    // This layout has no place for a node outside the root's tree: written
    // as top-level models, they read back as children of the root rather
    // than not at all.
    for (KDuzNode* top : detached) {
        VisitPreOrder(top, [this](KDuzNode* node) {
            if (!FileInError()) WriteModel(node);
            ReportProgress(nullptr, KDuzWriteSteps::Percentage(mModelsStored++, mModelsTotal));
            return !FileInError();
        });
        if (FileInError()) return;
    }
}

// The head opens the model's block and the tail closes it, so the three middle steps land inside
// that block. Children come after the default channels, so a child list always ends the record.
void KDuzWriterDuz::WriteModel(KDuzNode* node) {
    WriteModelHead(node);
    WriteModelBody(node);
    WriteDefaultChannels(node);
    WriteChildren(node);
    WriteModelTail(node);
}

// Everything between head and tail except the channels and children. WriteCameraSwitcher also uses
// it, inside a "Switcher" block with no head or tail of its own.
void KDuzWriterDuz::WriteModelBody(KDuzNode* node) {
    WriteModelVersion(node);
    WriteLayerAndTakeFlags(node);
    WriteVisibilityAndShading(node);
    KDuzWriteCulling(*GetFieldFile(), node);
    WriteLimits(node);
    WriteLookAt(node);
    WriteAnimatedProperties(node);
    WriteNodeAttribute(node);
    WriteModelProperties(node);
}

// Non-geometry kinds are written in every case. Geometry is written only when the "MODEL" option
// is on. A node with no attribute gets a null attribute. The return value is that of the writer
// chosen.
bool KDuzWriterDuz::WriteNodeAttribute(KDuzNode* node) {
    KDuzObject* attribute = node->GetNodeAttribute();
    if (attribute == nullptr) return WriteNullAttribute(nullptr);
    const int type = KDuzNode::GetAttributeTypeOf(attribute);
    const bool model = Option("MODEL");
    switch (type) {
        case KDuzNodeAttribute::eNull:
            return WriteNullAttribute(dynamic_cast<KDuzNull*>(attribute));
        case KDuzNodeAttribute::eMarker:
            return WriteMarkerAttribute(node);
        case KDuzNodeAttribute::eSkeleton:
            return WriteSkeletonAttribute(static_cast<KDuzSkeleton*>(attribute));
        case KDuzNodeAttribute::eCamera:
            return WriteCameraAttribute(static_cast<KDuzCamera*>(attribute), node, false);
        case KDuzNodeAttribute::eCameraSwitcher:
            return WriteCameraSwitcherAttribute(static_cast<KDuzCameraSwitcher*>(attribute));
        case KDuzNodeAttribute::eLight:
            return WriteLightAttribute(static_cast<KDuzLight*>(attribute));
        case KDuzNodeAttribute::eOpticalReference:
            return WriteOpticalReferenceAttribute(node);
        default:
            break;
    }
    // Without geometry (and for kinds this layout cannot hold) the node is
    // written as if it had no attribute.
    if (!model) return WriteNullAttribute(nullptr);
    switch (type) {
        case KDuzNodeAttribute::eMesh:
            return WriteMeshGeometry(node, static_cast<KDuzMesh*>(attribute));
        case KDuzNodeAttribute::eNurb:
            return WriteNurbGeometry(static_cast<KDuzNurb*>(attribute));
        case KDuzNodeAttribute::ePatch:
            return WritePatchGeometry(static_cast<KDuzPatch*>(attribute));
        case KDuzNodeAttribute::eNurbsSurface:
            return WriteNurbsSurfaceAsNurb(static_cast<KDuzNurbsSurface*>(attribute));
        // With "MODEL" on, a kind that neither switch lists writes no attribute field at all and
        // counts as success. With "MODEL" off, the same kind gets a null attribute instead.
        default:
            return true;
    }
}

// This layout has no NURBS surface record: the surface goes out as the
// equivalent NURB, made beside the caller's scene, rather than not at all.
bool KDuzWriterDuz::WriteNurbsSurfaceAsNurb(KDuzNurbsSurface* surface) {
    // The converter lives only for this call. It is destroyed before the NURB is written, and its
    // out-of-memory state is read before it goes.
    KDuzGeometryConverter* converter = KDuzGeometryConverter::Create(GetSdkManager(), "");
    // A creator gives null only when memory ran out.
    if (converter == nullptr) throw std::bad_alloc();
    KDuzNurb* nurb = converter->ConvertNurbsSurfaceToNurb(surface);
    const bool outOfMemory = converter->RanOutOfMemory();
    converter->Destroy();
    // The out-of-memory state was read before Destroy, so it is still known here. A null NURB
    // without that state writes nothing and returns true. The NURB made here is destroyed once
    // written, so the scene keeps no trace of it.
    if (outOfMemory) throw std::bad_alloc();
    if (nurb == nullptr) return true;
    const bool written = WriteNurbGeometry(nurb);
    nurb->Destroy();
    return written;
}

// Lists the camera nodes under the root, root excluded, in pre-order. With no cameras, no
// "Switcher" block is written at all. Otherwise the switcher node's body fields, if it has that
// node, come before the camera name list. Returns true in every case.
bool KDuzWriterDuz::WriteCameraSwitcher(KDuzScene* scene) {
    std::vector<KDuzNode*> cameras;
    KDuzNode* root = scene->GetRootNode();
    VisitPreOrder(root, [&cameras, root](KDuzNode* node) {
        KDuzObject* attribute = node->GetNodeAttribute();
        if (node != root && attribute != nullptr &&
            KDuzNode::GetAttributeTypeOf(attribute) == KDuzNodeAttribute::eCamera)
            cameras.push_back(node);
        return true;
    });
    if (cameras.empty()) return true;
    KDuz& duz = *GetFieldFile();
    duz.FieldWriteBegin(duz5::kSwitcher);
    duz.FieldWriteBlockBegin();
    if (KDuzNode* switcher = scene->GetCameraSwitcherNode()) WriteModelBody(switcher);
    duz.FieldWriteBegin(duz5::kCameraIndexName);
    for (KDuzNode* camera : cameras) duz.FieldWriteKString(camera->GetNameWithPrefix());
    duz.FieldWriteEnd();
    duz.FieldWriteBlockEnd();
    duz.FieldWriteEnd();
    return true;
}

// Writes the producer cameras in a fixed order: perspective, top, front, right, left, back,
// bottom. A producer missing its node or its camera is skipped. The time settings follow inside
// the same "Settings" block.
void KDuzWriterDuz::WriteRendererSettings(KDuzScene* scene) {
    KDuz& duz = *GetFieldFile();
    KDuzWriteRendererSetting(duz, scene);
    duz.FieldWriteBegin(duz5::kSettings);
    duz.FieldWriteBlockBegin();
    KDuzGlobalCameraSettings& cameras = *scene->GetGlobalCameraSettings();
    static const int kOrder[] = {KDuzGlobalCameraSettings::ePerspective, KDuzGlobalCameraSettings::eTop,
                                 KDuzGlobalCameraSettings::eFront,       KDuzGlobalCameraSettings::eRight,
                                 KDuzGlobalCameraSettings::eLeft,        KDuzGlobalCameraSettings::eBack,
                                 KDuzGlobalCameraSettings::eBottom};
    for (int producer : kOrder) {
        KDuzNode* node = cameras.GetProducerNode(producer);
        KDuzCamera* camera = cameras.GetProducerCamera(producer);
        if (node == nullptr || camera == nullptr) continue;
        duz.FieldWriteBegin("Camera");
        duz.FieldWriteString(KDuzGlobalCameraSettings::ProducerName(producer));
        duz.FieldWriteBlockBegin();
        // The record says hidden and wireframe; the caller's node keeps its
        // own values, so a write leaves the scene as it was.
        const bool visible = node->GetVisibility();
        const int shading = node->GetShadingMode();
        // With these values, WriteVisibilityAndShading writes Hidden "True" and Shading 'W', since
        // mode 1 picks kLetters[0]. Both values are put back before the remaining fields are
        // written.
        node->SetVisibility(false);
        node->SetShadingMode(1);
        WriteModelVersion(node);
        WriteLayerAndTakeFlags(node);
        WriteVisibilityAndShading(node);
        node->SetVisibility(visible);
        node->SetShadingMode(shading);
        KDuzWriteCulling(duz, node);
        WriteLimits(node);
        // Here properties come before animated properties, and there is no look-at, which is the
        // reverse of WriteModelBody's order.
        WriteModelProperties(node);
        WriteAnimatedProperties(node);
        // The record's name already says what it is: no "Type" text.
        WriteCameraAttribute(camera, nullptr, true);
        duz.FieldWriteBlockEnd();
        duz.FieldWriteEnd();
    }
    KDuzGlobalTimeSettings& time = *scene->GetGlobalTimeSettings();
    KDuz6WriteIntField(duz, "TimeMode", KTimeModeToCode(time.GetTimeMode()));
    const char* frameRate = KTimeModeToName(time.GetTimeMode());
    // A time mode with no name is written as an empty "FrameRate" text.
    duz.FieldWriteNamedString("FrameRate", frameRate != nullptr ? frameRate : "");
    KDuz6WriteIntField(duz, "TimeFormat", time.GetTimeFormat());
    KDuz6WriteIntField(duz, "SnapOnFrames", time.GetSnapOnFrames());
    KDuz6WriteIntField(duz, "ReferenceTimeIndex", time.GetCurrentTimeMarker());
    // Null markers are skipped, so the number of "TimeMarker" blocks can be smaller than the
    // marker count.
    for (int i = 0; i < time.GetTimeMarkerCount(); ++i) {
        const KDuzTimeMarker* marker = time.GetTimeMarker(i);
        if (marker == nullptr) continue;
        duz.FieldWriteBegin("TimeMarker");
        duz.FieldWriteKString(marker->mName);
        duz.FieldWriteBlockBegin();
        KDuz6WriteTimeField(duz, "Time", marker->mTime);
        KDuz6WriteIntField(duz, "Loop", marker->mLoop ? 1 : 0);
        duz.FieldWriteBlockEnd();
        duz.FieldWriteEnd();
    }
    duz.FieldWriteBlockEnd();
    duz.FieldWriteEnd();
}

// No block is written when there are no poses, no scene info, and no character poses to write.
// Character poses count only with the "CHARACTER" option on. If scene info exists, WritePoses
// still runs even when there are zero poses.
void KDuzWriterDuz::WriteSceneGenericPersistence(KDuzScene* scene) {
    const bool characters = Option("CHARACTER");
    if (scene->GetPoseCount() == 0 && scene->GetSceneInfo() == nullptr &&
        !(characters && scene->GetCharacterPoseCount() > 0))
        return;
    KDuz& duz = *GetFieldFile();
    duz.FieldWriteBegin(duz5::kSceneGenericPersistence);
    duz.FieldWriteBlockBegin();
    if (characters) WriteCharacterPoses(scene);
    WritePoses(scene);
    KDuzWriteSceneInfo(duz, scene->GetSceneInfo());
    duz.FieldWriteBlockEnd();
    duz.FieldWriteEnd();
}

// The "GoboManager" block is written even when no light has a gobo file, and is then left empty.
void KDuzWriterDuz::WriteGoboManager(KDuzScene* scene) {
    KDuz& duz = *GetFieldFile();
    duz.FieldWriteBegin(duz5::kGoboManager);
    duz.FieldWriteBlockBegin();
    WriteGobos(scene);
    duz.FieldWriteBlockEnd();
    duz.FieldWriteEnd();
}

void KDuzWriterDuz::WriteGobos(KDuzScene* scene) {
    KPointerArray<KDuzNode> lights;
    scene->FillNodeAttributeList(lights, KDuzNodeAttribute::eLight, true);
    std::vector<KDuzGoboRecord> records;
    std::vector<GoboLink> links;
    std::unordered_map<std::string, int> byKey;
    int running = 0;
    // Only lights with a non-empty file name take part. Each light gets a candidate name from the
    // running counter, even when it ends up sharing an existing record.
    for (int i = 0; i < lights.Count(); ++i) {
        auto* light = dynamic_cast<KDuzLight*>(lights[i]->GetNodeAttribute());
        const char* file = light != nullptr ? light->GetFileName() : nullptr;
        if (file == nullptr || file[0] == '\0') continue;
        KDuzGoboRecord record(KStringConcatInt(KString("gobo-"), running++).Buffer());
        record.second = file;
        record.flags[0] = light->GetGroundProjection();
        record.flags[1] = light->GetVolumetricLight();
        record.flags[2] = light->GetFrontVolumetricLight();
        // Lights that share the file and the flags share one record.
        std::string key(file);
        for (bool flag : record.flags) key += flag ? '1' : '0';
        const auto known = byKey.find(key);
        int found = known != byKey.end() ? known->second : -1;
        if (found < 0) {
            found = static_cast<int>(records.size());
            byKey.emplace(key, found);
            records.push_back(record);
        }
        links.push_back({lights[i], found});
    }
    KDuz& duz = *GetFieldFile();
    // Records are written last-made first, so in the example gobo-1 comes before gobo-0.
    for (int r = static_cast<int>(records.size()) - 1; r >= 0; --r) {
        const KDuzGoboRecord& record = records[static_cast<size_t>(r)];
        duz.FieldWriteBegin(duz5::kGobo);
        duz.FieldWriteBlockBegin();
        KDuz6WriteIntField(duz, "Version", 250);
        duz.FieldWriteNamedString(duz5::kGoboName, record.name.Buffer());
        duz.FieldWriteNamedString(duz5::kGoboPath, record.second.Buffer());
        duz.FieldWriteBegin(duz5::kDrawComponent);
        for (bool flag : record.flags) duz.FieldWriteInt(flag ? 1 : 0);
        duz.FieldWriteEnd();
        duz.FieldWriteBlockEnd();
        duz.FieldWriteEnd();
    }
    // One line per light with a gobo, in light order, naming the shared record by its name rather
    // than its index.
    for (const GoboLink& link : links) {
        duz.FieldWriteBegin(duz5::kLightGobo);
        duz.FieldWriteKString(link.light->GetNameWithPrefix());
        duz.FieldWriteKString(records[static_cast<size_t>(link.record)].name);
        duz.FieldWriteEnd();
    }
}

// Ambient settings come first, then fog, then shadow planes.
void KDuzWriterDuz::WriteGlobalSettings(KDuzScene* scene) {
    KDuz& duz = *GetFieldFile();
    KDuzWriteAmbientRenderSettings(duz, scene);
    WriteFogOptions(scene);
    KDuzWriteShadowPlanes(duz, scene);
}

void KDuzWriterDuz::WriteFogOptions(KDuzScene* scene) {
    KDuz& duz = *GetFieldFile();
    const KDuzGlobalLightSettings& light = *scene->GetGlobalLightSettings();
    duz.FieldWriteBegin("FogOptions");
    duz.FieldWriteBlockBegin();
    KDuz6WriteIntField(duz, "FlogEnable", light.GetFogEnable() ? 1 : 0);
    KDuz6WriteIntField(duz, "FogMode", light.GetFogMode());
    KDuz6WriteDoubleField(duz, "FogDensity", light.GetFogDensity());
    KDuz6WriteDoubleField(duz, "FogStart", light.GetFogStart());
    KDuz6WriteDoubleField(duz, "FogEnd", light.GetFogEnd());
    // The fog color is written as four doubles in red, green, blue, alpha order.
    const KDuzRGBAColor color = light.GetFogColor();
    duz.FieldWriteBegin("FogColor");
    duz.FieldWriteDouble(color.mRed);
    duz.FieldWriteDouble(color.mGreen);
    duz.FieldWriteDouble(color.mBlue);
    duz.FieldWriteDouble(color.mAlpha);
    duz.FieldWriteEnd();
    duz.FieldWriteBlockEnd();
    duz.FieldWriteEnd();
}

// A null scene writes nothing and returns false. The character count is passed as the number of
// constraints to report.
bool KDuzWriterDuz::WriteSummary(KDuzScene* scene, int mediaCount) {
    if (scene == nullptr) return false;
    // The constraints section writes one constraint per character.
    return KDuzWriteSummaryRecord(*GetFieldFile(), scene, mOptions, mediaCount, scene->GetCharacterCount());
}

}  // namespace duzsdk
