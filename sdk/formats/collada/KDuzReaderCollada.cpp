#include "sdk/formats/collada/KDuzReaderCollada.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/PlatformFile.h"
#include "sdk/base/KPath.h"
#include "sdk/base/KPrintableText.h"
#include "sdk/formats/collada/ColladaNodeFrame.h"
#include "sdk/geometry/KDuzCluster.h"
#include "sdk/geometry/KDuzGeometry.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerContainer.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSceneLayerPasses.h"
#include "sdk/geometry/KDuzSkin.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/io/KDuzSceneRenamer.h"
#include "sdk/object/KDuzClassTree.h"
#include "sdk/io/KDuzStreamOptionsFormats.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/object/KDuzUserNotification.h"
#include "sdk/object/KPlug.h"
#include "sdk/scene/KDuzAxisSystem.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzGlobalLightSettings.h"
#include "sdk/scene/KDuzGlobalSettings.h"
#include "sdk/scene/KDuzLight.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzPose.h"
#include "sdk/scene/KDuzScene.h"
#include "sdk/scene/KDuzSceneInfo.h"
#include "sdk/scene/KDuzSkeleton.h"
#include "sdk/scene/KDuzSystemUnit.h"
#include "sdk/scene/KDuzTakeDescription.h"

namespace duzsdk {

namespace {

constexpr int kNotificationEntry = 6;
constexpr const char* kTakeName = "Take 001";

bool HasChild(const xmlNode* parent, const char* name) { return ColladaFindChildByName(parent, name) != nullptr; }

}  // namespace

KString ColladaLineText(const xmlNode* element) {
    const long line = element != nullptr ? ColladaLineOf(element) : -1;
    return line > 0 ? KString(static_cast<int>(std::min<long>(line, INT_MAX))) : KString("?");
}

KDuzReaderCollada::KDuzReaderCollada(KDuzSdkManager* manager) : KDuzReader(manager) {}

KDuzReaderCollada::~KDuzReaderCollada() {
    if (mFile != nullptr) FileClose();
    // A document left by a failed read goes with the tree.
}

bool KDuzReaderCollada::FileOpen(const char* fileName) {
    // Opening says why it failed: memory may run out even for that.
    bool opened = false;
    GuardOpen(fileName, [&] { return opened = OpenForReading(fileName); });
    return opened && !mGaveBack;
}

bool KDuzReaderCollada::OpenForReading(const char* fileName) {
    if (mFile != nullptr) FileClose();
    if (fileName != nullptr) mFile = duzplatform::OpenFile(fileName, "rt");
    if (mFile == nullptr) {
        SetFileNotOpened(fileName, errno);
        return false;
    }
    mFileName = fileName;
    return true;
}

bool KDuzReaderCollada::FileClose() {
    if (mFile == nullptr) {
        mError.SetLastError(eFileNotOpened);
        return false;
    }
    const bool closed = std::fclose(mFile) == 0;
    mFile = nullptr;
    mFileName = "";
    return closed;
}

KDuzStreamOptions* KDuzReaderCollada::GetReadOptions(bool /*parseFileAsNeeded*/) {
    // The set holds nothing of the file (its take span is cleared first): a
    // caller may fill it before the file is opened, as with the OBJ, 3DS
    // and DXF readers.
    mTakeStart = KTime();
    mTakeStop = KTime();
    mFrameCount = 0;
    mFrameRate = 0.0;
    return GuardOptions(mFileName.Buffer(), [&]() -> KDuzStreamOptions* {
        KDuzStreamOptionsColladaReader* options = Made(KDuzStreamOptionsColladaReader::Create(mManager, ""));
        options->SetTimeOption("START", mTakeStart);
        options->SetIntOption("FRAME COUNT", mFrameCount);
        options->SetTimeMode(0, 0.0);
        return options;
    });
}

void KDuzReaderCollada::NotifyError(const KString& text) {
    // A read the caller stopped fails for that alone: what the stop cut
    // short (an array scanned part way) is no error of the document.
    if (mProgress != nullptr && mProgress->Canceled()) return;
    if (mFailurePlace.IsEmpty() && mReading != nullptr) {
        const KString id = ColladaGetAttribute(mReading, "id");
        mFailurePlace = KString("<") + ColladaElementName(mReading) +
                        (id.IsEmpty() ? KString("") : KString(" id=\"") + id + "\"") + "> at line " +
                        ColladaLineText(mReading);
    }
    Notify(KString("ERROR: ") + text);
}

void KDuzReaderCollada::NotifyWarning(const KString& text) { Notify(KString("Warning: ") + text); }

void KDuzReaderCollada::Notify(const KString& line) {
    mDiagnostics.emplace_back(KPrintableText(line.Buffer()).c_str());
    if (!mHoldNotifications) PassNotifications();
}

void KDuzReaderCollada::PassNotifications() {
    KDuzUserNotification* notification = mManager != nullptr ? mManager->GetUserNotification() : nullptr;
    for (; mNotifiedUpTo < mDiagnostics.size(); ++mNotifiedUpTo)
        if (notification != nullptr) notification->AddDetail(kNotificationEntry, mDiagnostics[mNotifiedUpTo]);
}

bool KDuzReaderCollada::WarnOnce(const KString& name) { return mWarned.insert(name.Buffer()).second; }

KString KDuzReaderCollada::MissingReference(const xmlNode* element, const KString& reference) const {
    KString text = reference;
    const long line = ColladaLineOf(element);
    if (line > 0) text += KString(" (line ") + KString(static_cast<int>(std::min<long>(line, INT_MAX))) + ")";
    if (NamesOtherDocument(reference))
        text += KString(": it names ") + reference.Left(reference.FindChar('#')) +
                ", another document, which is not read";
    return text;
}

bool KDuzReaderCollada::NamesOtherDocument(const KString& reference) const {
    const int hash = reference.FindChar('#');
    if (hash <= 0) return false;
    // A document may name itself by its file.
    const KString document = reference.Left(hash);
    return !(KPathGetFileName(document, true) == KPathGetFileName(mFileName, true));
}

namespace {

// Empties a table with its buckets: a big read's tables would otherwise
// hold them until the next read.
template <class Table>
void Release(Table& table) {
    Table().swap(table);
}

}  // namespace

void KDuzReaderCollada::ClearTables() {
    mVisualScenes.clear();
    mAnimations.clear();
    Release(mNodeAttributes);
    Release(mAnimatedTargets);
    mRecordsTargets = true;
    Release(mGeometryIds);
    mMaterials.clear();
    mEffects.clear();
    mImages.clear();
    mTextures.clear();
    mTextureBindings.clear();
    mControllers.clear();
    mControllerOrder.clear();
    mMorphTable.clear();
    Release(mShapeNames);
    Release(mGivenNodeNames);
    Release(mGivenMaterialNames);
    Release(mGivenTextureNames);
    mPoses.clear();
    mReplacedMaterials.clear();
    mCreatedClusters.clear();
    Release(mClustersByLinkName);
    mControllerSources.clear();
    mPosesNamedAsSources = 0;
    Release(mNodeSids);
    Release(mStretchedNodes);
    Release(mShearTurns);
    Release(mChildFrames);
    Release(mFramedNodes);
    mSkeletonRoots.clear();
    mJointsById.clear();
    mSkinnedNodes.clear();
    Release(mBindPoses);
    mPendingSkeletons.clear();
    Release(mNodeElements);
    mTexcoordSets.clear();
    mTexcoordSetsRead = false;
    mGeometryTextureLayers.clear();
    mSetLayers.clear();
    mSetLayersRead = false;
    mExpanding.clear();
    Release(mMeshUses);
    mMeshUsesCounted = false;
    Release(mSharedMeshes);
    Release(mMeshCopies);
    Release(mSharedCameras);
    Release(mCameraCopies);
    Release(mReplacedNodes);
    Release(mLibraryCamerasAndLights);
    Release(mLibraryMeshes);
    Release(mNodeMaterialMeshes);
    mTakeVisualSceneMeshes = false;
    mDirectVisualScene.reset();
    mDirectTops.clear();
    Release(mSceneNodes);
    Release(mInstancingNodes);
    mInstancingNodesRead = false;
    Release(mStreamedInstancing);
    for (std::optional<std::string>& url : mStreamedSceneInstances) url.reset();
    mSharedLibrariesRead = false;
    mOwnDocument = false;
    mSceneElement = nullptr;
    mVisualSceneElement = nullptr;
    mTakeSpanSet = false;
    mRenamer.Clear();
}

bool KDuzReaderCollada::Read(KDuzScene* scene, KDuzStreamOptions* options) {
    const ColladaXmlErrorsTaken xmlErrors;
    // The name as it is: a copy could fail before the guard is up.
    const bool read = GuardRead(options, mFileName.Buffer(), [&] { return ReadScene(scene, options); });
    // Kept until the guard has judged the read: one that ended whole may
    // still be failed for memory it was refused on the way.
    mKept.scene = nullptr;
    return read;
}

void KDuzReaderCollada::AfterGivenBack() {
    // The document and tables of a read that stopped part way point at
    // objects it gave back.
    mReading = nullptr;
    mTree.Clear();
    mDocument = nullptr;
    ClearTables();
    // The scene's settings are as they were before the read.
    if (mKept.scene == nullptr) return;
    try {
        if (KDuzGlobalSettings* settings = mKept.scene->GetGlobalSettings()) {
            settings->SetAxisSystem(mKept.axes);
            settings->SetSystemUnit(mKept.unit);
        }
        if (KDuzGlobalLightSettings* light = mKept.scene->GetGlobalLightSettings())
            light->SetAmbientColor(mKept.ambient);
        mKept.scene->SetSceneInfo(mKept.info);
        if (mKept.take.has_value())
            mKept.scene->SetTakeDescription(*mKept.take);
        else
            mKept.scene->RemoveTakeDescription(KString(kTakeName));
        mKept.scene->RestoreCurrentTakeName(mKept.currentTake.Buffer());
    } catch (const std::bad_alloc&) {
    }
    mKept.scene = nullptr;
}

std::string KDuzReaderCollada::ReadPlace() const {
    if (mReading == nullptr) return std::string();
    try {
        return std::string("<") + ColladaElementName(mReading) + "> at line " + ColladaLineText(mReading).Buffer();
    } catch (const std::bad_alloc&) {
        return std::string();
    }
}

void KDuzReaderCollada::DestroyUnheld() {
    // A node takes along the attribute no other node holds.
    for (KDuzNode* node : mReplacedNodes) node->Destroy();
    for (KDuzObject* attribute : mLibraryCamerasAndLights)
        if (attribute->GetDstObjectCount(KDuzNode::ClassId()) == 0) attribute->Destroy();
    // A mesh an instance took is in the scene; one copied is held by nothing.
    for (const HdlKObject& handle : mLibraryMeshes) {
        KDuzObject* mesh = KDuzGetPublicObject(handle.Get());
        if (mesh != nullptr && mesh->GetScene() == nullptr && mesh->GetDstObjectCount() == 0) mesh->Destroy();
    }
    mReplacedNodes.clear();
    mLibraryCamerasAndLights.clear();
    mLibraryMeshes.clear();
}

namespace {

// The public objects linked to object as its sources (or destinations),
// gathered before any link changes.
void CollectLinked(const KDuzObject* object, bool sources, std::vector<KDuzObject*>& out) {
    out.clear();
    const KPlug* plug = object->GetInternalPlug();
    const int count = plug == nullptr ? 0 : sources ? plug->GetSourceCount() : plug->GetDestinationCount();
    for (int i = 0; i < count; ++i)
        if (KDuzObject* linked = KDuzGetPublicObject(sources ? plug->GetSource(i) : plug->GetDestination(i)))
            out.push_back(linked);
}

}  // namespace

void KDuzReaderCollada::DestroyUnused(KDuzScene* scene, const std::vector<KDuzObject*>& made) {
    const auto advance = [this] {
        if (mProgress != nullptr) mProgress->Advance(1);
    };
    std::unordered_set<const KDuzObject*> isMade;
    isMade.reserve(made.size());
    for (const KDuzObject* object : made) {
        isMade.insert(object);
        advance();
    }
    // Held: what an object the read did not make (the scene above all)
    // links, the scene's information, and all they hold in turn.
    std::unordered_set<const KDuzObject*> held;
    std::vector<KDuzObject*> pending;
    const auto hold = [&](KDuzObject* object) {
        if (object != nullptr && isMade.count(object) != 0 && held.insert(object).second) pending.push_back(object);
    };
    hold(scene->GetSceneInfo());
    std::vector<KDuzObject*> linked;
    for (KDuzObject* object : made) {
        CollectLinked(object, false, linked);
        for (const KDuzObject* owner : linked)
            if (isMade.count(owner) == 0) hold(object);
        advance();
    }
    while (!pending.empty()) {
        KDuzObject* object = pending.back();
        pending.pop_back();
        advance();
        CollectLinked(object, true, linked);
        for (KDuzObject* source : linked) hold(source);
        // Layer elements and poses point at what they name without a link.
        if (const auto* geometry = dynamic_cast<const KDuzLayerContainer*>(object)) {
            for (int l = 0; l < geometry->GetLayerCount(); ++l) {
                const KDuzLayer* layer = geometry->GetLayer(l);
                for (int slot = 0; layer != nullptr && slot < KDuzLayer::kSlotCount; ++slot) {
                    KDuzLayerElement* element = layer->GetSlot(slot);
                    if (auto* materials = dynamic_cast<KDuzLayerElementMaterial*>(element))
                        for (KDuzSurfaceMaterial* material : materials->GetDirectArray()) hold(material);
                    else if (auto* textures = dynamic_cast<KDuzLayerElementTexture*>(element))
                        for (KDuzTexture* texture : textures->GetDirectArray()) hold(texture);
                }
            }
        } else if (const auto* pose = dynamic_cast<const KDuzPose*>(object)) {
            for (int i = 0; i < pose->GetCount(); ++i) hold(pose->GetNode(i));
        }
    }
    std::vector<KDuzObject*> unused;
    for (KDuzObject* object : made)
        if (held.count(object) == 0) unused.push_back(object);
    if (unused.empty()) return;
    const std::unordered_set<const KDuzObject*> isUnused(unused.begin(), unused.end());
    // What stays lets go of what goes first, so that nothing going takes it
    // along; what stays joins the scene when the scene it was in goes.
    std::vector<KDuzObject*> homeless;
    for (KDuzObject* object : unused) {
        CollectLinked(object, true, linked);
        const bool isScene = object->IsRuntime(KDuzScene::ClassId());
        for (KDuzObject* source : linked) {
            if (isUnused.count(source) != 0) continue;
            object->DisconnectSrcObject(source);
            if (isScene && held.count(source) != 0) homeless.push_back(source);
        }
        CollectLinked(object, false, linked);
        for (KDuzObject* owner : linked)
            if (isUnused.count(owner) == 0) owner->DisconnectSrcObject(object);
    }
    for (KDuzObject* object : homeless)
        if (object->GetScene() == nullptr) scene->ConnectObject(object);
    // Last made first, each leaving the registry's end; one may take
    // others it owns with it.
    std::vector<HdlKObject> handles;
    handles.reserve(unused.size());
    for (KDuzObject* object : unused) handles.push_back(HdlKObject::FromPlug(object->GetInternalPlug()));
    for (auto it = handles.rbegin(); it != handles.rend(); ++it)
        if (KDuzObject* object = KDuzGetPublicObject(it->Get())) object->Destroy(false, false);
}

// ---- names ids could not hold -------------------------------------------------

KString KDuzReaderCollada::NodeNameOf(const xmlNode* element) {
    const KString id = ColladaGetAttribute(element, "id");
    const KString readName = id.IsEmpty() ? ColladaGetAttribute(element, "name") : id;
    NoteGivenName(mGivenNodeNames, readName, ColladaObjectName(element));
    return readName;
}

void KDuzReaderCollada::NoteGivenName(std::unordered_map<std::string, std::string>& names, const KString& readName,
                                      const KString& given) {
    // A name that could not be made is memory run out, not a name missing.
    if (!given.IsValid() || !readName.IsValid()) throw std::bad_alloc();
    if (given.IsEmpty()) return;
    // The parser gives well-formed UTF-8, and the only controls a document
    // holds (tab, line feed, carriage return; in an attribute, as character
    // references) are the name's own.
    names.emplace(readName.Buffer(), std::string(given.Buffer(), static_cast<std::size_t>(given.GetLength())));
}

void KDuzReaderCollada::TakeGivenNames(KDuzScene* scene, std::unordered_set<const KDuzObject*>& named) {
    if (mGivenNodeNames.empty() && mGivenMaterialNames.empty() && mGivenTextureNames.empty()) return;
    const KPlug* sources = scene->GetInternalPlug();
    const int count = sources != nullptr ? sources->GetSourceCount() : 0;
    for (int i = 0; i < count; ++i) {
        KDuzObject* object = KDuzGetPublicObject(sources->GetSource(i));
        if (object == nullptr || !object->IsMarkedMade()) continue;
        const std::unordered_map<std::string, std::string>* names = nullptr;
        if (object->IsRuntime(KDuzNode::ClassId())) names = &mGivenNodeNames;
        else if (object->IsRuntime(KDuzSurfaceMaterial::ClassId())) names = &mGivenMaterialNames;
        else if (object->IsRuntime(KDuzTexture::ClassId())) names = &mGivenTextureNames;
        if (names == nullptr || names->empty()) continue;
        const auto found = names->find(object->GetName());
        if (found == names->end()) continue;
        object->SetName(found->second.c_str());
        named.insert(object);
    }
}

bool KDuzReaderCollada::ReadScene(KDuzScene* scene, KDuzStreamOptions* options) {
    if (options == nullptr) {
        SetOptionsNotSet(mFileName.Buffer(), true);
        return false;
    }
    mTree.Clear();
    mDocument = nullptr;
    ClearTables();
    // Why the read fails when the document does not parse; otherwise the
    // first error the walk reports says it.
    std::string failure = mFile == nullptr ? "the file is not open" : "no scene to read into";
    const size_t saidBefore = mDiagnostics.size();
    mFailurePlace = "";
    mReading = nullptr;
    mKept.scene = scene;
    if (scene != nullptr) {
        // What a failed read puts back (AfterGivenBack).
        KDuzGlobalSettings* settings = scene->GetGlobalSettings();
        const KDuzGlobalLightSettings* light = scene->GetGlobalLightSettings();
        mKept.axes = settings != nullptr ? settings->GetAxisSystem() : KDuzAxisSystem();
        mKept.unit = settings != nullptr ? settings->GetSystemUnit() : KDuzSystemUnit();
        mKept.ambient = light != nullptr ? light->GetAmbientColor() : KDuzRGBAColor();
        mKept.info = scene->GetSceneInfo();
        mKept.currentTake = scene->GetCurrentTakeName();
        mKept.take.reset();
        if (const KDuzTakeDescription* take = scene->GetTakeDescription(KString(kTakeName))) mKept.take = *take;
        mSceneHadGeometry = scene->GetGeometryCount() > 0;
        const KDuzNode* root = scene->GetRootNode();
        mFirstTop = root != nullptr ? root->GetChildCount() : 0;
        mMaterialElementsBefore = mManager->GetLayerElementCount(eDuzLayerElementListMaterial);
    }
    // Told in the document's bytes parsed, its text scanned and built, its
    // nodes made, and the objects made looked at and renamed at the end (see
    // PlanNodesLeft).
    KDuzReadProgress progress("Reading Collada file", &mProgress);
    // The file FileOpen checked is the one parsed: no second open by name.
    if (mFile != nullptr && scene != nullptr) mDocument = ParseStreamed(scene, failure);
    bool walked = false;
    if (mDocument != nullptr && !progress.Canceled()) {
        xmlNode* root = xmlDocGetRootElement(mDocument);
        walked = root != nullptr && !mWalkFailed && FinishStream(scene, root);
    }
    if (progress.Canceled()) walked = false;
    if (walked) {
        // The document and the tables are done with: freed before the
        // scene-wide passes below, which need memory of their own.
        mTree.Clear();
        mDocument = nullptr;
        DestroyUnheld();
        // The rest of the read: each object made is looked at three times
        // for whether the scene holds it, then (in the scene) once more and
        // in two passes for its name, and its take is switched.
        std::vector<KDuzObject*> made;
        mManager->CollectMadeObjects(made);
        progress.SetWorkLeft(7 * static_cast<int64_t>(made.size()));
        DestroyUnused(scene, made);
        made = std::vector<KDuzObject*>();
        std::unordered_set<const KDuzObject*> named;
        TakeGivenNames(scene, named);
        ClearTables();
        KDuzSceneRenamer renamer(scene);
        renamer.TellProgress(&progress);
        renamer.RenameOnlyMadeObjects();
        renamer.KeepCharactersOf(&named);
        renamer.RenameFor(KDuzSceneRenamer::eColladaReader, KDuzRenamingStrategy::eUtf8Names);
        // The scene's own settings change only once the read is whole.
        if (SwitchMadeObjectsToTake(scene, kTakeName, progress) && progress.Succeeded()) {
            SetReadTake(scene, kTakeName, mTakeStart, mTakeStop);
            ConnectSceneMaterials(scene, true);
            scene->AddSourceFile(mFileName.Buffer());
            return true;
        }
    }
    WithdrawDirectNodes();
    if (progress.Canceled()) {
        mError.SetLastErrorWithText(eUnidentifiedError, kDuzWriteCanceledText);
        return false;
    }
    if (mDocument != nullptr) {
        const char* const prefix = "ERROR: ";
        failure.clear();
        for (size_t i = saidBefore; i < mDiagnostics.size() && failure.empty(); ++i)
            if (std::strncmp(mDiagnostics[i].Buffer(), prefix, std::strlen(prefix)) == 0)
                failure = mDiagnostics[i].Buffer() + std::strlen(prefix);
    }
    // A read refused for its memory limit says so as memory running out
    // does, with the reason.
    const bool pastLimit = mBudget.Exceeded();
    std::string text = (pastLimit ? std::string(kErrorTexts[eOutOfMemory]) + ": \"" : std::string("Unable to parse xml/dae file \"")) +
                       mFileName.Buffer() + "\"";
    if (!failure.empty()) text += ": " + failure;
    // Work that met the limit without a word of its own still says which.
    if (pastLimit && failure.find("MEMORY LIMIT") == std::string::npos) text += ": " + PastLimitReason();
    // Where, when the error's own text does not say it.
    if (!mFailurePlace.IsEmpty() && failure.find("line ") == std::string::npos)
        text += std::string(" (in ") + mFailurePlace.Buffer() + ")";
    text = KPrintableText(text);
    // One line of the report; the error's own text ends without a line end.
    mMessageText += (text + "\n").c_str();
    mError.SetLastErrorWithText(pastLimit ? eOutOfMemory : eFileCorrupted, text.c_str());
    NotifyError(KString(text.c_str()));
    return false;
}

// ---- document walk ----

bool KDuzReaderCollada::BeginDocument(KDuzScene* scene, xmlNode* root) {
    if (!ColladaIsElement(root, "COLLADA")) return false;
    mVersion = ColladaGetAttribute(root, "version");
    if (!CheckVersion(mVersion)) return false;
    if (KDuzGlobalLightSettings* light = scene->GetGlobalLightSettings())
        light->SetAmbientColor(KDuzRGBAColor(0.0, 0.0, 0.0, 1.0));
    return true;
}

bool KDuzReaderCollada::ReadSharedLibraries(KDuzScene* scene, xmlNode* root) {
    // Images and effects are read once, before the first material library,
    // whatever their place in the document; a document may split each over
    // several libraries.
    mSharedLibrariesRead = true;
    for (const char* shared : {"library_images", "library_effects"}) {
        for (xmlNode* library = root->children; library != nullptr; library = library->next)
            if (ColladaIsElement(library, shared) && !ReadLibrary(scene, library)) return false;
    }
    return true;
}

bool KDuzReaderCollada::ReadTopLevel(KDuzScene* scene, xmlNode* root, xmlNode* child) {
    const KString name(ColladaElementName(child));
    if (name == "library_animations" || name == "library_cameras" || name == "library_controllers" ||
        name == "library_geometries" || name == "library_lights" || name == "library_visual_scenes") {
        if (!ReadLibrary(scene, child)) return false;
    } else if (name == "library_effects") {
        if (!HasChild(root, "library_materials"))
            NotifyWarning(KString("library_effects exists but there is no library_materials using it.") +
                          " This library will not be read.");
    } else if (name == "library_images") {
        if (!HasChild(root, "library_effects"))
            NotifyWarning(KString("library_images exists but there is no library_effects using it.") +
                          " This library will not be read.");
    } else if (name == "library_materials") {
        if (!mSharedLibrariesRead && !ReadSharedLibraries(scene, root)) return false;
        // Without effects (kept in another document, say), the first
        // material says which effect it misses, and where.
        if (!ReadLibrary(scene, child)) return false;
        if (!HasChild(root, "library_effects")) {
            NotifyError(KString("no <library_effects> for <library_materials> (line ") +
                        KString(static_cast<int>(std::min<long>(ColladaLineOf(child), INT_MAX))) + ")");
            return false;
        }
    } else if (name == "library_nodes") {
        // Read where a node instances one of its nodes.
    } else if (name == "extra") {
        NotifyWarning(KString("<extra> of the document is not read"));
    } else if (name == "library_physics_materials" || name == "library_physics_models" ||
               name == "library_physics_scenes" || name == "library_force_fields" ||
               name == "library_animation_clips") {
        if (WarnOnce(name)) NotifyWarning(KString("library type not supported: ") + name);
    } else if (name == "library") {
        if (WarnOnce(name)) NotifyWarning(KString("structure ") + name + " is deprecated in Collada 1.4.");
        if (!ReadLibrary(scene, child)) return false;
    } else if (name == "scene") {
        mSceneElement = child;
        // Only extensions may follow the scene.
        for (xmlNode* after = child->next; after != nullptr; after = after->next) {
            if (after->type == XML_ELEMENT_NODE && !ColladaIsElement(after, "extra")) {
                NotifyError(KString("extra structure at the end of the main structure: <") +
                            ColladaElementName(after) + ">");
                return false;
            }
        }
        if (!ReadScene(scene, child)) return false;
    } else {
        NotifyWarning(KString("unknown structure in the main structure: <") + name + ">");
    }
    return true;
}

bool KDuzReaderCollada::FinishDocument(KDuzScene* scene, KDuzSceneInfo* info) {
    if (!mAnimations.empty()) mSceneNodes = ColladaNodesByName(ColladaChildrenFrom(scene->GetRootNode(), mFirstTop));
    for (const auto& [id, element] : mAnimations) {
        if (!ReadAnimation(element, scene, 0)) return false;
    }
    if (info != nullptr) scene->SetSceneInfo(info);
    ConnectSceneMaterials(scene, false);
    return true;
}

void KDuzReaderCollada::ConnectSceneMaterials(KDuzScene* scene, bool held) {
    // Only geometries with material elements have anything to connect: in
    // a scene that held no geometry, those are ones this read gave
    // materials, which made elements. Without any, the walk (touching
    // every mesh read, long out of the cache by now) is skipped.
    if (scene == mTargetScene && !mSceneHadGeometry &&
        mManager->GetLayerElementCount(eDuzLayerElementListMaterial) == mMaterialElementsBefore)
        return;
    // The node whose materials a shared mesh's indices name by place, found
    // only when a mesh's nodes list materials of their own.
    std::optional<KDuzLayerReferenceNodes> references;
    const auto joinScene = [&](KDuzSurfaceMaterial* material) {
        auto* owner = dynamic_cast<KDuzScene*>(material->GetDstObject(KDuzScene::ClassId(), 0));
        if (owner == scene) return;
        if (owner != nullptr) owner->DisconnectSrcObject(material);
        scene->ConnectObject(material);
    };
    // Gathered once: connecting materials changes the scene's lists, and a
    // walk by index over a changed list starts again from its start.
    std::vector<KDuzObject*> geometries;
    KDuzCollectSrcObjects(scene, KDuzClassIdOf(eDuzClassGeometry), geometries);
    std::vector<KDuzNode*> nodes;
    // The geometries the scene held are done apart from those the read
    // made, once the read is whole: a failed read leaves their nodes as
    // they were. Outside a guarded read nothing is marked: all at once.
    const bool marking = mManager->IsMarkingMadeObjects();
    if (held && !marking) return;
    for (KDuzObject* object : geometries) {
        auto* geometry = dynamic_cast<KDuzLayerContainer*>(object);
        if (geometry == nullptr || (marking && object->IsMarkedMade() == held)) continue;
        bool hasMaterials = false;
        for (int l = 0; l < geometry->GetLayerCount() && !hasMaterials; ++l) {
            const KDuzLayer* layer = geometry->GetLayer(l);
            hasMaterials = layer != nullptr && layer->GetMaterials() != nullptr;
        }
        if (!hasMaterials) continue;
        // Every node that shows the geometry gets its materials, but for
        // the nodes of a shared mesh that list their own.
        const bool ownLists = mNodeMaterialMeshes.count(geometry) != 0;
        nodes.clear();
        const int shown = geometry->GetDstObjectCount(KDuzNode::ClassId());
        for (int n = 0; n < shown; ++n) {
            auto* node = dynamic_cast<KDuzNode*>(geometry->GetDstObject(KDuzNode::ClassId(), n));
            if (node == nullptr || node->GetScene() != scene) continue;
            if (ownLists && node->GetSrcObjectCount(KDuzSurfaceMaterial::ClassId()) > 0) {
                for (int m = 0; m < node->GetSrcObjectCount(KDuzSurfaceMaterial::ClassId()); ++m)
                    if (auto* material = dynamic_cast<KDuzSurfaceMaterial*>(
                            node->GetSrcObject(KDuzSurfaceMaterial::ClassId(), m)))
                        joinScene(material);
                continue;
            }
            nodes.push_back(node);
        }
        for (int l = 0; l < geometry->GetLayerCount(); ++l) {
            KDuzLayer* layer = geometry->GetLayer(l);
            KDuzLayerElementMaterial* element = layer != nullptr ? layer->GetMaterials() : nullptr;
            if (element == nullptr) continue;
            const auto mode = element->GetReferenceMode();
            if (mode != KDuzLayerElement::eDirect && mode != KDuzLayerElement::eIndexToDirect) continue;
            for (KDuzSurfaceMaterial* material : element->GetDirectArray()) {
                if (material == nullptr) continue;
                for (KDuzNode* node : nodes)
                    if (!node->IsConnectedSrcObject(material)) node->ConnectSrcObject(material);
                joinScene(material);
            }
            if (!ownLists) continue;
            // The mesh's materials are those of the node the scene resolves
            // its indices against, as a file stores them: every node lists
            // its own in the same places.
            if (!references) references.emplace(scene);
            const KDuzNode* reference = references->Of(*geometry);
            if (reference == nullptr) continue;
            auto& direct = element->GetDirectArray();
            const int count = reference->GetSrcObjectCount(KDuzSurfaceMaterial::ClassId());
            if (count != direct.Count()) continue;
            for (int m = 0; m < count; ++m)
                direct[m] = dynamic_cast<KDuzSurfaceMaterial*>(
                    reference->GetSrcObject(KDuzSurfaceMaterial::ClassId(), m));
        }
    }
}

bool KDuzReaderCollada::CheckVersion(const KString& version) {
    const int dot = version.FindChar('.');
    if (dot < 0) {
        NotifyError(KString("Bad syntax for version number (") + version + ")");
        return false;
    }
    const KString majorText = version.Left(dot);
    const int second = version.FindChar('.', dot + 1);
    const KString minorText = second < 0 ? version.MidToEnd(dot) : version.Mid(dot, second - dot);
    const char* cursor = majorText.Buffer();
    const int major = ColladaScanInt(cursor);
    cursor = minorText.Buffer();
    const int minor = ColladaScanInt(cursor);
    if (major == 1 && minor == 4) return true;
    if (major <= 0 || (major == 1 && minor < 4)) {
        NotifyWarning(KString("Old Collada format (") + version + "). " +
                      "This format is weakly supported and could cause read errors. " +
                      "There is strong support for Collada format " + "1" + "." + "4" + ".*.");
    } else {
        NotifyWarning(KString("Collada format ") + version + " newer than supported format " + "1" + "." + "4" +
                      ".*." + " Might be weakly supported.");
    }
    return true;
}

bool KDuzReaderCollada::ReadAsset(xmlNode* asset, KDuzScene* scene, KDuzSceneInfo* info) {
    KDuzGlobalSettings* settings = scene->GetGlobalSettings();
    for (xmlNode* child = asset->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        const KString name(ColladaElementName(child));
        if (name == "up_axis") {
            const KString text = ColladaGetContent(child);
            KDuzAxisSystem axes(2, 2, 0);
            if (text == "X_UP") axes = KDuzAxisSystem(1, 2, 0);
            else if (text == "Y_UP") axes = KDuzAxisSystem(2, 2, 0);
            else if (text == "Z_UP") axes = KDuzAxisSystem(3, -2, 0);
            else NotifyWarning(KString("Unrecognized up_axis value: ") + text);
            if (settings != nullptr) settings->SetAxisSystem(axes);
        } else if (name == "unit") {
            const KString text = ColladaGetAttribute(child, "meter");
            char* end = nullptr;
            double meter = std::strtod(text.Buffer(), &end);
            const bool number = end != text.Buffer();
            if (!number || !(meter >= static_cast<double>(0.0001f)) || !std::isfinite(meter)) {
                NotifyWarning(KString("Meter conversion factor is too small or invalid: ") + text +
                              ". Using 1 instead.");
                meter = 1.0;
            }
            if (settings != nullptr) settings->SetSystemUnit(KDuzSystemUnit(meter * 100.0));
        } else if (name == "contributor") {
            for (xmlNode* part = child->children; part != nullptr; part = part->next) {
                if (ColladaIsElement(part, "authoring_tool") &&
                    ColladaGetContent(part) == KString(kColladaAuthoringTool))
                    mOwnDocument = true;
                if (info == nullptr) continue;
                if (ColladaIsElement(part, "author")) info->author = ColladaGetContent(part);
                else if (ColladaIsElement(part, "comments")) info->comment = ColladaGetContent(part);
            }
        } else if (info != nullptr) {
            if (name == "title") info->title = ColladaGetContent(child);
            else if (name == "subject") info->subject = ColladaGetContent(child);
            else if (name == "keywords") info->keywords = ColladaGetContent(child);
            else if (name == "revision") info->revision = ColladaGetContent(child);
        }
    }
    return true;
}

bool KDuzReaderCollada::ReadLibrary(KDuzScene* scene, xmlNode* library) {
    const KString name(ColladaElementName(library));
    const KString type = ColladaGetAttribute(library, "type");
    const bool deprecated = name == "library";
    auto is = [&](const char* elementName, const char* typeName) {
        return name == elementName || (deprecated && typeName != nullptr && type == typeName);
    };
    auto each = [&](const char* childName, auto&& read) {
        for (xmlNode* child = library->children; child != nullptr;) {
            // A geometry read leaves the tree: the next child is taken first.
            xmlNode* next = child->next;
            if (ColladaIsElement(child, childName)) {
                const ReadingScope reading(*this, child);
                mSuccess = read(child);
                if (!mSuccess) return false;
            }
            child = next;
        }
        return true;
    };
    auto eachChild = [&](const char* childName) {
        return each(childName, [&](xmlNode* e) { return ReadLibraryChild(scene, e); });
    };
    if (is("library_geometries", "GEOMETRY")) return eachChild("geometry");
    if (is("library_controllers", "CONTROLLER")) return eachChild("controller");
    if (is("library_animations", "ANIMATION")) {
        return each("animation", [&](xmlNode* e) {
            mAnimations.emplace_back(ColladaGetAttribute(e, "id"), e);
            return true;
        });
    }
    if (is("library_materials", "MATERIAL")) return eachChild("material");
    if (is("library_effects", nullptr)) return each("effect", [&](xmlNode* e) { return ReadEffect(e); });
    if (is("library_images", "IMAGE")) return each("image", [&](xmlNode* e) { return ReadImage(e); });
    if (is("library_cameras", "CAMERA")) return eachChild("camera");
    if (is("library_lights", "LIGHT")) return eachChild("light");
    if (deprecated && type == "PHYSICS") {
        if (WarnOnce(type)) NotifyWarning(KString("library type not supported: ") + type);
        return true;
    }
    if (name == "library_visual_scenes") {
        if (!CheckInstancedNodes(library)) return false;
        return each("visual_scene", [&](xmlNode* e) {
            mVisualSceneElement = e;
            return ReadVisualScene(e);
        });
    }
    if (name == "library_animation_clips" || name == "library_force_fields" || name == "library_nodes" ||
        name == "library_physics_materials" || name == "library_physics_models" ||
        name == "library_physics_scenes") {
        if (WarnOnce(name)) NotifyWarning(KString("library type not supported: ") + name);
        return true;
    }
    NotifyError(KString("Unrecognized library element: ") + name);
    return false;
}

const char* KDuzReaderCollada::StreamedChildName(const xmlNode* library) {
    if (ColladaIsElement(library, "library_geometries")) return "geometry";
    if (ColladaIsElement(library, "library_materials")) return "material";
    if (ColladaIsElement(library, "library_cameras")) return "camera";
    if (ColladaIsElement(library, "library_lights")) return "light";
    if (ColladaIsElement(library, "library_controllers")) return "controller";
    return nullptr;
}

bool KDuzReaderCollada::ReadLibraryChild(KDuzScene* scene, xmlNode* child) {
    const ReadingScope reading(*this, child);
    bool read = true;
    if (ColladaIsElement(child, "geometry")) read = ReadGeometry(child);
    else if (ColladaIsElement(child, "controller")) read = ReadController(child);
    else if (ColladaIsElement(child, "material")) read = ReadMaterial(child);
    else if (ColladaIsElement(child, "camera")) read = ReadCamera(child);
    else if (ColladaIsElement(child, "light")) read = ReadLight(scene, child);
    // What was made holds what the element says, and nothing looks at it
    // again: it goes at once rather than with the document.
    if (read) ReleaseElement(child);
    return read;
}

bool KDuzReaderCollada::ReadScene(KDuzScene* scene, xmlNode* sceneElement) {
    if (mDirectVisualScene.has_value()) {
        // The nodes made in place stand for the scene's only instance; had
        // the scene instanced otherwise, they go back to their visual scene
        // and are instanced as any other.
        int instances = 0;
        bool named = false;
        for (xmlNode* child = sceneElement->children; child != nullptr; child = child->next) {
            if (!ColladaIsElement(child, "instance_visual_scene")) continue;
            ++instances;
            const ColladaUrl url = ColladaGetUrl(child);
            const auto found = mVisualScenes.find(url.id.Buffer());
            named = !NamesOtherDocument(url.url) && found != mVisualScenes.end() && found->first == *mDirectVisualScene;
        }
        if (instances != 1 || !named) {
            KDuzScene*& visualScene = mVisualScenes[*mDirectVisualScene];
            if (visualScene == nullptr) visualScene = Made(KDuzScene::Create(mManager, ""));
            WithdrawDirectNodes(visualScene->GetRootNode());
            mDirectVisualScene.reset();
        }
    }
    // A visual scene's meshes are copied into the scene once; the last copy
    // takes their arrays.
    std::unordered_map<std::string, int> instancesLeft;
    for (xmlNode* child = sceneElement->children; child != nullptr; child = child->next)
        if (ColladaIsElement(child, "instance_visual_scene")) ++instancesLeft[ColladaGetUrl(child).id.Buffer()];
    // The nodes the instances copy (or adopt), and their renaming, are most
    // of the rest of the read: a scene of a few lines may copy a visual
    // scene many times over.
    int64_t copies = 0;
    for (const auto& [id, count] : instancesLeft) {
        const auto found = mVisualScenes.find(id);
        if (found == mVisualScenes.end() || found->second == nullptr) continue;
        const int nodes = found->second->GetRootNode()->GetChildCount(true);
        const bool direct = mDirectVisualScene.has_value() && *mDirectVisualScene == id;
        copies += int64_t{nodes} * (direct ? count - 1 : count);
    }
    if (copies > 0) PlanNodesLeft(copies);
    for (xmlNode* child = sceneElement->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        const KString name(ColladaElementName(child));
        if (name == "instance_visual_scene") {
            // The place an error of its copy names.
            const ReadingScope reading(*this, child);
            const ColladaUrl url = ColladaGetUrl(child);
            const auto found = NamesOtherDocument(url.url) ? mVisualScenes.end() : mVisualScenes.find(url.id.Buffer());
            if (found == mVisualScenes.end()) {
                NotifyError(KString("Scene not found: ") + MissingReference(child, url.url));
                return false;
            }
            mTakeVisualSceneMeshes = --instancesLeft[url.id.Buffer()] == 0;
            const bool direct = mDirectVisualScene.has_value() && *mDirectVisualScene == found->first;
            const bool instanced = InstanceVisualScene(scene, found->second, direct);
            mTakeVisualSceneMeshes = false;
            if (!instanced) return false;
        } else {
            // Physics, kinematics and extensions are not ours to read.
            NotifyWarning(KString("structure ") + name + " is not supported.");
        }
    }
    return true;
}

namespace {

// The first node in pre-order under the tops (each included) whose sid is `sid`.
KDuzNode* FindBySid(const std::vector<KDuzNode*>& tops, const char* sid,
                    const std::unordered_map<const KDuzNode*, KString>& sids) {
    std::vector<KDuzNode*> pending(tops.rbegin(), tops.rend());
    while (!pending.empty()) {
        KDuzNode* current = pending.back();
        pending.pop_back();
        const auto found = sids.find(current);
        if (found != sids.end() && found->second == sid) return current;
        for (int i = current->GetChildCount() - 1; i >= 0; --i) pending.push_back(current->GetChild(i));
    }
    return nullptr;
}

}  // namespace

std::unordered_map<KDuzNode*, KDuzNode*> KDuzReaderCollada::RelinkClusters(
    const std::vector<KDuzNode*>& tops, const std::function<const ColladaNodeNames&()>& nodesByName) {
    // A joint is named, the usual form, by its sid, found under the skinned
    // node's skeleton roots (anywhere when it has none), or by the node's id
    // (an IDREF_array); each form is tried when the other finds nothing.
    std::unordered_map<KDuzNode*, KDuzNode*> relinked;
    std::vector<KDuzNode*> pending(tops.rbegin(), tops.rend());
    while (!pending.empty()) {
        KDuzNode* current = pending.back();
        pending.pop_back();
        for (int i = current->GetChildCount() - 1; i >= 0; --i) pending.push_back(current->GetChild(i));
        auto* mesh = dynamic_cast<KDuzMesh*>(current->GetMesh());
        if (mesh == nullptr) continue;
        const auto roots = mSkeletonRoots.find(current->GetName());
        for (int d = 0; d < mesh->GetDeformerCount(); ++d) {
            auto* skin = dynamic_cast<KDuzSkin*>(mesh->GetDeformer(d));
            if (skin == nullptr) continue;
            for (int c = 0; c < skin->GetClusterCount(); ++c) {
                KDuzCluster* cluster = skin->GetCluster(c);
                KDuzNode* link = cluster != nullptr ? cluster->GetLink() : nullptr;
                if (link == nullptr) continue;
                const auto& byName = nodesByName();
                const auto bySid = [&]() -> KDuzNode* {
                    if (roots == mSkeletonRoots.end() || roots->second.empty())
                        return FindBySid(tops, link->GetName(), mNodeSids);
                    for (const KString& rootId : roots->second) {
                        const auto top = byName.find(rootId.Buffer());
                        KDuzNode* found =
                            top != byName.end() ? FindBySid({top->second}, link->GetName(), mNodeSids) : nullptr;
                        if (found != nullptr) return found;
                    }
                    return nullptr;
                };
                const auto byId = [&]() -> KDuzNode* {
                    const auto found = byName.find(link->GetName());
                    return found != byName.end() ? found->second : nullptr;
                };
                const bool idFirst = mJointsById.count(current->GetName()) != 0;
                KDuzNode* joint = idFirst ? byId() : bySid();
                if (joint == nullptr) joint = idFirst ? bySid() : byId();
                if (joint == nullptr) joint = FindBySid(tops, link->GetName(), mNodeSids);
                if (joint == nullptr || joint == link) continue;
                relinked.emplace(link, joint);
                ColladaRelinkCluster(cluster, joint);
            }
        }
    }
    return relinked;
}

namespace {
}  // namespace

bool KDuzReaderCollada::InstanceVisualScene(KDuzScene* target, KDuzScene* visualScene, bool direct) {
    // The last instance takes the visual scene's nodes themselves, each made
    // once. Skinned documents are copied: their clusters and bind poses are
    // matched to the copies by name.
    // A visual scene made under the target's root is there already.
    direct = direct && target == mTargetScene;
    if (!direct && visualScene == nullptr) return false;
    const bool adopt = mTakeVisualSceneMeshes && mControllers.empty();
    Release(mMeshCopies);
    Release(mCameraCopies);
    // The skins and poses of this instance name its own nodes only: the
    // target holds others of the same names (the caller's, an earlier
    // read's, another instance's).
    std::vector<KDuzNode*> tops;
    if (direct) tops.swap(mDirectTops);
    const int firstTop = target->GetRootNode()->GetChildCount();
    const bool copied = direct  ? true
                        : adopt ? AdoptNodeTree(target, visualScene)
                                : CopyNodeTree(target->GetRootNode(), visualScene->GetRootNode(), 0);
    Release(mMeshCopies);
    Release(mCameraCopies);
    if (!copied) return false;
    if (!direct) tops = ColladaChildrenFrom(target->GetRootNode(), firstTop);
    // The nodes by name, found only when a skin or a pose looks for them.
    std::optional<ColladaNodeNames> byNameFound;
    const auto nodesByName = [&]() -> const ColladaNodeNames& {
        if (!byNameFound) byNameFound = ColladaNodesByName(tops);
        return *byNameFound;
    };
    // Clusters come from controllers: with none read, there is none to relink.
    const bool mayRelink = !mControllers.empty() || !mCreatedClusters.empty() || target != mTargetScene;
    const auto relinked = mayRelink ? RelinkClusters(tops, nodesByName) : std::unordered_map<KDuzNode*, KDuzNode*>();
    for (int p = 0; visualScene != nullptr && p < visualScene->GetPoseCount(); ++p) {
        KDuzPose* source = visualScene->GetPose(p);
        if (source == nullptr) continue;
        const auto& byName = nodesByName();
        KDuzPose* pose = Made(KDuzPose::Create(mManager, source->GetName()));
        pose->SetIsBindPose(true);
        // Entries name the target scene's nodes where it has them, so the
        // bind pose describes the scene it belongs to.
        for (int i = 0; i < source->GetCount(); ++i) {
            KDuzNode* node = source->GetNode(i);
            const auto joint = relinked.find(node);
            const auto found = node != nullptr ? byName.find(node->GetName()) : byName.end();
            KDuzNode* entry = joint != relinked.end() ? joint->second : found != byName.end() ? found->second : node;
            pose->Add(entry, source->GetMatrix(i), false);
        }
        target->ConnectObject(pose);
    }
    return true;
}

// ---- shared helpers ----

int ColladaRotationOrderFromAxes(const int order[3], int count) {
    if (count < 2) return 0;
    int pos[3] = {order[0], order[1], order[2]};
    if (count == 2 && (pos[0] == 1 || (pos[0] < 0 && pos[1] == 1))) return 0;
    // Absent axes take the places after the present ones, in X, Y, Z order.
    int next = count;
    for (int& p : pos)
        if (p < 0) p = next++;
    // Document order, then reversed, names the rotation order.
    int byPlace[3] = {-1, -1, -1};
    for (int axis = 0; axis < 3; ++axis)
        if (pos[axis] >= 0 && pos[axis] < 3) byPlace[pos[axis]] = axis;
    // Document Z Y X gives 0, Y Z X 1, X Z Y 2, Z X Y 3, Y X Z 4, X Y Z 5.
    struct Row {
        int a, b, c, order;
    };
    constexpr Row rows[] = {{2, 1, 0, 0}, {1, 2, 0, 1}, {0, 2, 1, 2}, {2, 0, 1, 3}, {1, 0, 2, 4}, {0, 1, 2, 5}};
    for (const Row& r : rows)
        if (byPlace[0] == r.a && byPlace[1] == r.b && byPlace[2] == r.c) return r.order;
    return 0;
}

void ColladaSplitTarget(const KString& target, KString& elementId, KString& key, KString& member) {
    member = "";
    const int slash = target.FindChar('/');
    if (slash >= 0) {
        elementId = target.Left(slash);
        const int dot = target.FindChar('.', slash + 1);
        key = dot >= 0 ? target.Left(dot) : target;
        if (dot >= 0) member = target.MidToEnd(dot + 1);
        return;
    }
    elementId = "";
    const int dot = target.FindChar('.');
    if (dot >= 0) {
        key = target.Left(dot);
        member = target.MidToEnd(dot + 1);
        return;
    }
    const int paren = target.FindChar('(');
    if (paren < 0) {
        key = target;
        return;
    }
    key = target.Left(paren);
    const int close = target.FindChar(')', paren);
    member = close >= 0 ? target.Mid(paren + 1, close - paren - 1) : target.MidToEnd(paren + 1);
}

void ColladaSetNodeTransformFromMatrix(KDuzNode* node, const KgeMatrix& matrix) {
    const KgeTVector t = matrix.GetTranslation();
    const KgeTVector r = matrix.GetEulerXYZ();
    const KgeTVector s = matrix.GetScaling();
    node->SetLclTranslation(duzVectorTemplate3<double>(t[0], t[1], t[2]));
    node->SetLclRotation(duzVectorTemplate3<double>(r[0], r[1], r[2]));
    node->SetLclScaling(duzVectorTemplate3<double>(s[0], s[1], s[2]));
}

void ColladaCopyNodeTransform(KDuzNode* destination, KDuzNode* source) {
    destination->SetLclTranslation(source->GetLclTranslation());
    destination->SetLclRotation(source->GetLclRotation());
    destination->SetLclScaling(source->GetLclScaling());
    destination->SetRotationOffset(0, source->GetRotationOffset(0));
    destination->SetRotationPivot(0, source->GetRotationPivot(0));
    destination->SetPreRotation(0, source->GetPreRotation(0));
    destination->SetPostRotation(0, source->GetPostRotation(0));
    destination->SetScalingOffset(0, source->GetScalingOffset(0));
    destination->SetScalingPivot(0, source->GetScalingPivot(0));
    destination->SetRotationActive(source->GetRotationActive());
    if (const int type = source->GetTransformationInheritType(); type != eInheritRrSs)
        destination->SetTransformationInheritType(type);
}

void ColladaCopyLight(KDuzLight* destination, KDuzLight* source) {
    destination->SetLightType(source->GetLightType());
    destination->SetColor(source->GetColor());
    destination->SetIntensity(source->GetIntensity());
    destination->SetConeAngle(source->GetConeAngle());
    destination->SetFog(source->GetFog());
}

void ColladaCopyCamera(KDuzCamera* destination, KDuzCamera* source) {
    destination->SetProjectionType(source->GetProjectionType());
    destination->SetInterestPosition(source->GetInterestPosition());
    destination->SetFocusDistance(source->GetFocusDistance());
    destination->SetFilmHeight(source->GetFilmHeight());
    destination->SetFilmWidth(source->GetFilmWidth());
    destination->SetFilmSqueezeRatio(source->GetFilmSqueezeRatio());
    destination->SetAspect(source->GetAspectRatioMode(), source->GetAspectWidth(), source->GetAspectHeight());
    destination->SetNearPlane(source->GetNearPlane());
    destination->SetFarPlane(source->GetFarPlane());
    destination->SetApertureMode(source->GetApertureMode());
    destination->SetApertureFormat(source->GetApertureFormat());
    destination->SetFieldOfView(source->GetFieldOfView());
    destination->SetFieldOfViewX(source->GetFieldOfViewX());
    destination->SetFieldOfViewY(source->GetFieldOfViewY());
    destination->SetFocalLength(source->GetFocalLength());
    destination->SetFormat(source->GetFormat());
    // An orthographic camera's zoom is its only size: copies keep it.
    destination->SetOrthoZoom(source->GetOrthoZoom());
}

void ColladaCopySkeletonType(KDuzSkeleton* destination, KDuzSkeleton* source) {
    destination->SetSkeletonType(source->GetSkeletonType());
}

void ColladaCopyCluster(KDuzCluster* destination, KDuzCluster* source) {
    const int count = source->GetControlPointIndicesCount();
    const int* indices = source->GetControlPointIndices();
    const double* weights = source->GetControlPointWeights();
    destination->ReserveControlPointIndices(count);
    for (int i = 0; i < count; ++i) destination->AddControlPointIndex(indices[i], weights[i]);
    if (destination->GetLink() == nullptr && source->GetLink() != nullptr) destination->SetLink(source->GetLink());
    destination->SetLinkMode(source->GetLinkMode());
    destination->SetTransformMatrix(source->GetStoredTransformMatrix());
    destination->SetTransformLinkMatrix(source->GetStoredTransformLinkMatrix());
}

ColladaNodeNames ColladaNodesByName(KDuzNode* root) { return ColladaNodesByName(ColladaChildrenFrom(root, 0)); }

ColladaNodeNames ColladaNodesByName(const std::vector<KDuzNode*>& tops) {
    ColladaNodeNames byName;
    // Pre-order without recursion: trees from files can be deep.
    std::vector<KDuzNode*> pending(tops.rbegin(), tops.rend());
    while (!pending.empty()) {
        KDuzNode* current = pending.back();
        pending.pop_back();
        byName.emplace(current->GetName(), current);
        for (int i = current->GetChildCount() - 1; i >= 0; --i) pending.push_back(current->GetChild(i));
    }
    return byName;
}

std::vector<KDuzNode*> ColladaChildrenFrom(const KDuzNode* parent, int first) {
    std::vector<KDuzNode*> children;
    for (int i = std::max(first, 0); parent != nullptr && i < parent->GetChildCount(); ++i)
        if (KDuzNode* child = parent->GetChild(i)) children.push_back(child);
    return children;
}

void ColladaRelinkCluster(KDuzCluster* cluster, KDuzNode* node) {
    KDuzNode* old = cluster->GetLink();
    if (old == node) return;
    if (old != nullptr) cluster->DisconnectSrcObject(old);
    cluster->SetLink(node);
}

void ColladaCopyPoseEntries(KDuzPose* destination, KDuzPose* source) {
    for (int i = 0; i < source->GetCount(); ++i)
        destination->Add(source->GetNode(i), source->GetMatrix(i), false);
}

}  // namespace duzsdk
