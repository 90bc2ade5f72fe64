/*
 * Reads files of this format on top of the version 6 reader, which supplies the section walkers,
 * name maps and pending-link state that the steps here share. UpdatePropertyFormatFlag picks the
 * property layout from the main section's version. ReadContentInformation counts records for the
 * read options without building anything. ReadFileObject drives a whole read: it opens and checks
 * the file, empties the scene and the per-read state, and reads definitions, models and links. It
 * then reads textures, media, settings, connections and takes in a fixed order, records a reason
 * on any failure, and restores the caller's file and options at the end.
 */
#include "sdk/duz/KDuzReaderDuz.h"

#include <cstring>
#include <unordered_set>
#include <vector>

#include "sdk/base/KProgress.h"
#include "sdk/duz/KDuz5RecordNames.h"
#include "sdk/duz/KDuzReaderDuz6Records.h"
#include "sdk/io/KDuzStreamOptionsDuz.h"
#include "sdk/object/KDuzObject.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzCameraSwitcher.h"
#include "sdk/scene/KDuzGlobalCameraSettings.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"
#include "sdk/scene/KDuzSceneInfo.h"

namespace duzsdk {

KDuzReaderDuz::KDuzReaderDuz(KDuzSdkManager* manager, KDuzImporter* importer) : KDuzReaderDuz6(manager, importer) {}

KDuzReaderDuz::~KDuzReaderDuz() = default;

// Only forwards to the version 6 reader's OldLayout, so callers outside the class can ask.
bool KDuzReaderDuz::IsOldLayout() const { return OldLayout(); }

// The flag is true for the older property layout and is decided from the version alone, except for
// 5.8.0: 4.2 gives true, 6.1 gives false, 5.7.3 gives true, and 5.9.0 and 5.8.1 both give false.
void KDuzReaderDuz::UpdatePropertyFormatFlag(bool openMainSection) {
    if (mFile == nullptr) return;
    int major = 0;
    int minor = 0;
    int revision = 0;
    KDuzSplitVersion(mFile->GetSectionVersion(0), &major, &minor, &revision);
    if (major != 5) {
        mFile->SetPropertyFormatFlag(major < 5);
        return;
    }
    if (minor != 8 || revision != 0) {
        mFile->SetPropertyFormatFlag(minor < 8);
        return;
    }
    // 5.8.0 files exist in both layouts: "Definitions" tells them apart.
    if (openMainSection) {
        // The main section is opened only to count "Definitions" and is finished again; if it
        // cannot be opened, the flag keeps its earlier value.
        if (!mFile->ProjectOpenMainSection()) return;
        mFile->SetPropertyFormatFlag(mFile->FieldGetInstanceCount(duz5::kDefinitions) == 0);
        mFile->FinishBeforeClose();
        return;
    }
    // Here the caller already has the main section open and positioned, so the count is taken in
    // place.
    mFile->SetPropertyFormatFlag(mFile->FieldGetInstanceCount(duz5::kDefinitions) == 0);
}

// ---- read options -----------------------------------------------------------

void KDuzReaderDuz::ReadContentInformation() {
    KDuz* duz = GetFieldFile();
    KDuzStreamOptionsDuzReader* options = GetCurrentReadOptions();
    // Without a file or options nothing is counted and no option is set.
    if (duz == nullptr || options == nullptr) return;
    // The counts of the version 6 scan first ("Model", "Device", takes).
    KDuzReaderDuz6::ReadContentInformation();
    options->SetIntOption("CHARACTER COUNT", duz->FieldGetInstanceCount(duz5::kCharacter));
    options->SetIntOption("ACTOR COUNT", duz->FieldGetInstanceCount(duz5::kActor));
    // Constraints are summed over every "Group" block inside "Constraints". Each successful
    // FieldReadBegin is paired with FieldReadEnd even when its block cannot be opened, so the read
    // position stays balanced.
    int constraints = 0;
    if (duz->FieldReadBegin(duz5::kConstraints)) {
        if (duz->FieldReadBlockBegin()) {
            while (duz->FieldReadBegin(duz5::kGroup)) {
                if (duz->FieldReadBlockBegin()) {
                    constraints += duz->FieldGetInstanceCount(duz5::kConstraint);
                    duz->FieldReadBlockEnd();
                }
                duz->FieldReadEnd();
            }
            duz->FieldReadBlockEnd();
        }
        duz->FieldReadEnd();
    }
    options->SetIntOption("CONSTRAINT_COUNT", constraints);
    // Only "Video" entries inside the "Video" block of "Media" whose "Type" is a clip are counted;
    // a missing "Type" reads as "" and is skipped.
    int media = 0;
    if (duz->FieldReadBegin(duz5::kMedia)) {
        if (duz->FieldReadBlockBegin()) {
            if (duz->FieldReadBegin(duz5::kVideo)) {
                if (duz->FieldReadBlockBegin()) {
                    while (duz->FieldReadBegin(duz5::kVideo)) {
                        if (duz->FieldReadBlockBegin()) {
                            if (std::strcmp(duz->FieldReadStringOrDefault(duz5::kType, ""), duz5::kClip) == 0)
                                ++media;
                            duz->FieldReadBlockEnd();
                        }
                        duz->FieldReadEnd();
                    }
                    duz->FieldReadBlockEnd();
                }
                duz->FieldReadEnd();
            }
            duz->FieldReadBlockEnd();
        }
        duz->FieldReadEnd();
    }
    options->SetIntOption("MEDIA COUNT", media);
    // A "SceneGenericPersistence" block holds the scene information.
    if (duz->FieldReadBegin(duz5::kSceneGenericPersistence)) {
        if (duz->FieldReadBlockBegin()) {
            if (KDuzSceneInfo* info = ReadSceneInfoSection()) {
                // Any scene information already on the options is destroyed and replaced; if none
                // can be read, the old one stays.
                if (KDuzSceneInfo* previous = options->GetSceneInfo()) previous->Destroy();
                options->SetSceneInfo(info);
            }
            duz->FieldReadBlockEnd();
        }
        duz->FieldReadEnd();
    }
    // Rewinds so the read that may follow starts from the top of the section.
    duz->FieldReadRewind();
}

// ---- the read driver --------------------------------------------------------

bool KDuzReaderDuz::ReadFileObject(KDuzScene* scene, KDuzStreamOptions* options, IDuzObject* file) {
    IProgress* progress = KProgressGetGlobal();
    if (progress != nullptr) progress->Begin();
    // Remembers whether progress was begun so the steps called below know whether to report to it.
    mProgressBegun = progress != nullptr;

    // Whatever fails below says why; an error of an earlier call would only
    // mislead.
    mError.ClearError();
    mStopAsked = false;
    // BeginRead may point mFile at the given file; the reader's own file is saved here and put
    // back near the end.
    IDuzObject* ownFile = mFile;
    bool givenFile = false;
    bool status = BeginRead(scene, options, file, givenFile);
    const char* step = "the main section";
    mMessageText = "";
    mSkippedKinds.clear();

    // One step covers the models and connections; each marked take adds one more.
    if (progress != nullptr) progress->SetTotal(1 + CountMarkedTakes());

    // A corruption error already on the file before reading starts is not blamed on this read
    // later.
    const bool errorBefore = status && mFile->GetError().HasError();
    if (status) {
        // A negative section index means no section is open yet; a failed open is reported against
        // "the main section".
        if (mFile->GetCurrentSectionIndex() < 0) {
            status = mFile->ProjectOpenMainSection();
            if (!status) SetDamaged(step);
            else UpdatePropertyFormatFlag(false);
        } else if (!givenFile) {
            mFile->FieldReadRewind();
            UpdatePropertyFormatFlag(false);
        }
    }
    // A given file is taken as already opened, so the password is checked only on the reader's own
    // file.
    if (status && !givenFile && !CheckPassword(mReadOptions->GetStringOption("PASSWORD").Buffer())) {
        mError.SetLastError(eWrongPassword);
        status = false;
    }

    // The scene is emptied and all per-read state cleared even when opening failed, so a failed
    // read never leaves stale nodes or links behind.
    mSceneEmptied = scene != nullptr;
    if (scene != nullptr) EmptyScene(*scene);
    mNodes.Clear();
    mUnreachedNodes.clear();
    mLegacyNodes.clear();
    mPlaceholders.clear();
    mPendingLookAt.clear();
    mPendingUpVector.clear();
    mPendingTextures.clear();
    mChildNames.clear();
    mClusterNames.clear();
    mInlineTextures.clear();
    mUnnamedCharacters = 0;

    if (status) {
        KDuz& duz = *mFile;
        mReadLinks = OptionIsSet("LINK");
        mReadShapes = OptionIsSet("SHAPE");
        // Actors and devices have no class here.
        if (!givenFile && duz.FieldGetInstanceCount(duz5::kActor) > 0) mSkippedKinds.insert(duz5::kActor);
        if (!givenFile && duz.FieldGetInstanceCount(duz5::kDevice) > 0) mSkippedKinds.insert(duz5::kDevice);
        KindList kinds;
        step = "the definitions";
        // The old layout has no definitions, so kinds stays empty and the status is unchanged.
        if (!OldLayout()) status = ReadDefinitions(scene, kinds);
        if (status) {
            ReadCameraSwitcherSection(scene);
            // The camera switcher read moves the position, and models are looked up from the top.
            duz.FieldReadRewind();
            step = "the models";
            status = OldLayout() ? ReadTopLevelModels(scene) : ReadObjects(scene, kinds);
            // The root node takes the scene's name, replacing any earlier mapping of that name.
            if (KDuzNode* root = scene->GetRootNode()) {
                mNames.Erase(duz5::kScene);
                if (mMirrorNames) mFile->ForgetObjectName(duz5::kScene);
                MapName(duz5::kScene, root);
            }
        }
        if (status) {
            step = "the links between models";
            status = ResolveNodeLinks(scene->GetRootNode());
        }
        // Runs even if the links failed, so camera nodes are settled before the scene can free
        // replaced ones.
        if (!OldLayout()) SettleCameraNodes5(scene);
        if (status) {
            // Pending camera textures are linked before duplicates are merged.
            ResolvePendingTextures(scene);
            MergeDuplicateTextures(scene);
            MergeDuplicateMaterials(scene);
            if (OptionIsSet("TEXTURE")) ReadMedia(scene);
            if (OptionIsSet("GOBO")) ReadGoboManager(scene);
            if (OptionIsSet("CHARACTER")) ReadCharacters(scene);
            ReadSceneGenericPersistence(scene);
            if (OptionIsSet("GLOBAL SETTINGS")) {
                if (OldLayout()) {
                    ReadOldGlobalSettings(scene);
                } else if (duz.FieldReadBegin(duz5::kVersion5)) {
                    if (duz.FieldReadBlockBegin()) {
                        ReadGlobalLightSettings(scene);
                        ReadTimeSettings(scene);
                        ReadRendererSetting(scene);
                        duz.FieldReadBlockEnd();
                    }
                    duz.FieldReadEnd();
                }
            }
            if (!OldLayout()) {
                ReadConnections(scene);
                PlaceUnreachedNodes(scene);
                DropGeometryPlaceholders();
                KDuz6DropClusterIndicesOutsidePoints(scene);
                // The old layout steps past its models itself.
                if (progress != nullptr) progress->Step(1);
            }
            if (OptionIsSet("ANIMATION") && mReadOptions->GetTakeDescriptionCount() > 0) {
                step = "the takes";
                status = ReadTakes(scene);
            }
            // For example, with no earlier error, a corrupted file and status still true, the read
            // fails as damaged in "the scene's records". If status is already false and an error
            // was recorded, that error is kept.
            if (!errorBefore && duz.GetLastErrorID() == KDuz::kErrorCorrupted) {
                if (status || !mError.HasError()) SetDamaged(status ? "the scene's records" : step);
                status = false;
            }
            if (StopAsked()) {
                SetStopped();
                status = false;
            }
            if (status) {
                if (!OldLayout()) {
                    // Materials and textures are tied to layers only after a successful read in
                    // the newer layout.
                    scene->ConnectNodeMaterialsToLayers();
                    scene->ConnectNodeTexturesToLayers();
                    if (KDuzNode* root = scene->GetRootNode()) scene->ConvertSkeletonInheritTypes(root);
                }
                ConvertShapeChannelNames(scene);
                RemapCameraSwitcherIndices(scene);
                // A stop asked for at the last step before the end stops the
                // read too.
                if (StopAsked()) {
                    SetStopped();
                    status = false;
                }
            }
        }
    }
    // Any failure without its own error names the last step reached, such as "the takes".
    if (!status && !mError.HasError()) SetDamaged(step);
    if (!mSkippedKinds.empty()) {
        mMessageText = "Records without a class in this SDK were skipped:";
        // The first kind follows the colon after a space; each later kind follows ", ".
        const char* separator = " ";
        for (const std::string& kind : mSkippedKinds) {
            mMessageText += separator;
            mMessageText += kind.c_str();
            separator = ", ";
        }
    }
    if (status) {
        ReportAmbiguousNames();
        GiveReservedNodeNamesBack();
    }

    // Put back even on failure, so the next read uses the reader's own file again.
    if (givenFile) mFile = ownFile;
    mReadOptions = nullptr;
    mMirrorNames = false;
    mInlineTextures.clear();
    mClusterNames.clear();
    mChildNames.clear();
    mProgressBegun = false;
    // Progress is closed as ended or failed to match the status returned.
    if (progress != nullptr) {
        if (status)
            progress->End();
        else
            progress->EndFailed();
    }
    return status;
}

// Producer cameras go to the scene's camera settings and the camera switcher
// last in name order becomes the scene's; the version 6 rules, which also
// drop every reference to a replaced node before the scene frees it.
void KDuzReaderDuz::SettleCameraNodes5(KDuzScene* scene) { SettleCameraNodes(scene); }

// Each pending camera is connected to every scene texture whose name equals its recorded one, so
// two textures of that name both connect. Afterwards the list is cleared, and a name that matches
// nothing is dropped.
void KDuzReaderDuz::ResolvePendingTextures(KDuzScene* scene) {
    if (scene == nullptr || mPendingTextures.empty()) return;
    std::vector<KDuzObject*> textures;
    KDuzCollectSrcObjects(scene, KDuzTexture::ClassId(), textures);
    for (const auto& [name, camera] : mPendingTextures)
        for (KDuzObject* texture : textures)
            if (texture->GetName() != nullptr && name == texture->GetName()) camera->ConnectSrcObject(texture);
    mPendingTextures.clear();
}

}  // namespace duzsdk
