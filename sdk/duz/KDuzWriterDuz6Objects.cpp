// The "Objects" section of a version 6 file: one record per scene object,
// grouped by kind in a fixed order.
#include "sdk/character/KDuzCharacterPose.h"
#include "sdk/duz/KDuz6RecordNames.h"
#include "sdk/duz/KDuz6FieldHelpers.h"
#include "sdk/duz/KDuzPlacedLayerPlan.h"
#include "sdk/duz/KDuzWriterDuz6.h"
#include "sdk/io/IDuzObject.h"
#include "sdk/io/KDuzStreamOptionsDuz.h"
#include "sdk/object/KDuzClassTree.h"
#include "sdk/scene/KDuzGenericNode.h"
#include "sdk/scene/KDuzGlobalCameraSettings.h"
#include "sdk/scene/KDuzGlobalSettings.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNodeAttribute.h"
#include "sdk/scene/KDuzPose.h"
#include "sdk/scene/KDuzScene.h"

#include <new>

namespace duzsdk {

namespace {

void CloseRecord(KDuz& duz) {
    duz.FieldWriteBlockEnd();
    duz.FieldWriteEnd();
}

// The producer cameras in the order the objects section lists them.
constexpr int kProducerOrder[] = {
    KDuzGlobalCameraSettings::ePerspective, KDuzGlobalCameraSettings::eTop,  KDuzGlobalCameraSettings::eBottom,
    KDuzGlobalCameraSettings::eFront,       KDuzGlobalCameraSettings::eBack, KDuzGlobalCameraSettings::eRight,
    KDuzGlobalCameraSettings::eLeft,
};

}  // namespace

bool KDuzWriterDuz6::WriteObjects(KDuzScene* scene) {
    KDuz& duz = *GetFieldFile();
    WriteBanner(" Object properties", 66);
    duz.FieldWriteBegin(duz6::kObjects);
    duz.FieldWriteBlockBegin();

    ReportProgress("Storing models", 0.0f);
    mModelCount = 0;
    mModelTotal = SourceCount(scene, KDuzClassIdOf(eDuzClassGeometry)) +
                  SourceCount(scene, KDuzClassIdOf(eDuzClassGeometryWeightedMap)) +
                  SourceCount(scene, KDuzClassIdOf(eDuzClassCache)) + SourceCount(scene, KDuzNode::ClassId()) +
                  SourceCount(scene, KDuzClassIdOf(eDuzClassGenericNode)) + 6;
    if (scene->GetRootNode() != nullptr) WriteModels(scene, false);
    // A write stopped at a report walks no further: the listener may have
    // destroyed what the walk holds.
    if (FileInError()) return false;

    if (Option("MODEL")) {
        for (KDuzObject* geometry : Sources(scene, KDuzClassIdOf(eDuzClassGeometry))) {
            if (!IsSeparateGeometry(geometry) || IsWrittenAllApart(geometry)) continue;
            WriteRecordHead(duz6::kGeometry, geometry);
            WriteSeparateGeometryBody(geometry);
            CloseRecord(duz);
            ReportProgress(nullptr, KDuzWriteSteps::Percentage(++mModelCount, mModelTotal));
            if (FileInError()) return false;
        }
        WriteWeightedMaps(scene);
        if (FileInError()) return false;
    }
    WriteSharedAttributes(scene);

    // A pose scene is read back by the version 5 reader, whose model bodies
    // know no camera or switcher of this layout: its producer cameras and
    // switcher are the defaults every scene has, and are left out.
    if (KDuzGlobalCameraSettings* cameras = mPoseScene ? nullptr : scene->GetGlobalCameraSettings())
        for (int producer : kProducerOrder)
            if (KDuzNode* node = cameras->GetProducerNode(producer)) WriteModel(node);

    WriteGenericNodes(scene);
    WriteSceneInfo(scene->GetSceneInfo());
    WritePoses(scene);
    if (Option("MATERIAL")) WriteMaterials(scene);
    WriteDeformers(scene);
    if (Option("MEDIA")) WriteVideos(scene);
    if (Option("TEXTURE")) WriteTextures(scene);
    WriteCaches(scene);
    if (Option("CHARACTER")) WriteControlSetPlugs(scene);
    if (Option("CONSTRAINT") || Option("CHARACTER")) WriteConstraints(scene);
    WriteGlobalSettings(scene);

    duz.FieldWriteBlockEnd();
    return duz.FieldWriteEnd() == 0;
}

bool KDuzWriterDuz6::WriteModels(KDuzScene* scene, bool includeRoot) {
    bool all = true;
    KDuzNode* root = scene->GetRootNode();
    for (KDuzObject* object : Sources(scene, KDuzNode::ClassId())) {
        auto* node = static_cast<KDuzNode*>(object);
        if (node == root && !includeRoot) continue;
        if (mPoseScene && node == scene->GetCameraSwitcherNode()) continue;
        ReportProgress(nullptr, KDuzWriteSteps::Percentage(mModelCount, mModelTotal));
        // A write stopped (or failed) walks no further.
        if (FileInError()) return false;
        ++mModelCount;
        if (!WriteModel(node)) all = false;
    }
    return all;
}

bool KDuzWriterDuz6::WriteModel(KDuzNode* node) {
    KDuz& duz = *GetFieldFile();
    WriteModelHead(node);
    WriteModelVersion(node);
    WriteNodeProperties(node);
    KDuz6WriteIntField(duz, "MultiLayer", node->GetMultiLayer() ? 1 : 0);
    KDuz6WriteIntField(duz, "MultiTake", node->GetMultiTake());
    if (!node->GetVisibility()) duz.FieldWriteNamedString("Hidden", "True");
    static constexpr char kShadingLetters[] = {0, 'W', 'F', 'Y', 'T', 'U'};
    const int shading = node->GetShadingMode();
    if (shading >= 1 && shading <= 5) {
        duz.FieldWriteBegin("Shading");
        duz.FieldWriteChar(kShadingLetters[shading]);
        duz.FieldWriteEnd();
    }
    WriteCulling(node);
    if (mPlacedLayers != nullptr && mPlacedLayers->IsApart(node)) {
        // Its geometry inside its model, as one of its own, with what it shows.
        struct Apart {
            const KDuzNode*& apart;
            ~Apart() { apart = nullptr; }
        } written{mApartNode = node};
        WriteNodeAttribute(node);
    } else if (!IsSeparateGeometry(node->GetNodeAttribute())) {
        WriteNodeAttribute(node);
    }
    CloseRecord(duz);
    return true;
}

bool KDuzWriterDuz6::IsWrittenAllApart(const KDuzObject* geometry) const {
    return mPlacedLayers != nullptr && mPlacedLayers->IsAllApart(geometry);
}

void KDuzWriterDuz6::WriteSharedAttributes(KDuzScene* scene) {
    KDuz& duz = *GetFieldFile();
    for (KDuzObject* attribute : Sources(scene, KDuzNodeAttribute::ClassId())) {
        if (!IsSharedAttribute(attribute)) continue;
        // Its body as in a model's block; the values of its properties come
        // with its models' blocks, as a shared geometry's do.
        WriteRecordHead(duz6::kGeometry, attribute);
        WriteAttributeBody(attribute, nullptr);
        CloseRecord(duz);
    }
}

void KDuzWriterDuz6::WriteGenericNodes(KDuzScene* scene) {
    KDuz& duz = *GetFieldFile();
    for (KDuzObject* node : Sources(scene, KDuzGenericNode::ClassId())) {
        WriteRecordHead(duz6::kGenericNode, node);
        KDuz6WriteIntField(duz, duz6::kVersion, duz6::kGenericNodeVersion);
        WriteProperties(node);
        CloseRecord(duz);
    }
}

void KDuzWriterDuz6::WritePoses(KDuzScene* scene) {
    KDuz& duz = *GetFieldFile();
    for (KDuzObject* object : Sources(scene, KDuzPose::ClassId())) {
        auto* pose = static_cast<KDuzPose*>(object);
        WriteRecordHead(duz6::kPose, pose);
        duz.FieldWriteNamedString("Type", pose->IsBindPose() ? "BindPose" : "RestPose");
        KDuz6WriteIntField(duz, duz6::kVersion, duz6::kPoseVersion);
        WriteProperties(pose);
        WritePoseBody(pose);
        CloseRecord(duz);
    }
    // Character poses: the record's block holds the pose's own scene in
    // this layout ("Definitions", "Objects", "Connections" and the rest),
    // which the reader takes back with a nested read. The definitions count
    // them and the relation records name them.
    if (!Option("CHARACTER")) return;
    for (KDuzObject* object : Sources(scene, KDuzCharacterPose::ClassId())) {
        auto* pose = static_cast<KDuzCharacterPose*>(object);
        duz.FieldWriteBegin(duz6::kPose);
        duz.FieldWriteKString(pose->GetNameWithPrefix());
        duz.FieldWriteString("CharacterPose");
        duz.FieldWriteBlockBegin();
        WriteCharacterPoseScene(pose);
        CloseRecord(duz);
    }
}

void KDuzWriterDuz6::WriteCharacterPoseScene(KDuzCharacterPose* pose) {
    if (pose->GetScene() == nullptr || mTarget == nullptr) return;
    KDuzStreamOptionsDuzWriter* options = KDuzStreamOptionsDuzWriter::Create(GetSdkManager(), "");
    // A creator gives null only when memory ran out: the pose is not left out.
    if (options == nullptr) throw std::bad_alloc();
    // Media stay in the main file's records; the version 5 settings block
    // belongs to the main scene.
    options->SetBoolOption("EMBEDDED", false);
    options->SetBoolOption("GLOBAL SETTINGS", false);
    KDuzWriterDuz6 nested(GetSdkManager(), mSteps.Owner());
    nested.SetFileMode(mFileMode);
    nested.mPoseScene = true;
    if (!nested.WriteScene(pose->GetScene(), options, mTarget)) SetFieldFileError(GetFieldFile());
    options->Destroy();
}

void KDuzWriterDuz6::WriteGlobalSettings(KDuzScene* scene) {
    KDuzGlobalSettings* settings = scene->GetGlobalSettings();
    if (settings == nullptr) return;
    KDuz& duz = *GetFieldFile();
    duz.FieldWriteBegin(duz6::kGlobalSettings);
    duz.FieldWriteBlockBegin();
    KDuz6WriteIntField(duz, duz6::kVersion, duz6::kGlobalSettingsVersion);
    // Brings the axis system up to date from the settings' properties.
    settings->GetAxisSystem();
    WriteProperties(settings);
    CloseRecord(duz);
}


}  // namespace duzsdk
