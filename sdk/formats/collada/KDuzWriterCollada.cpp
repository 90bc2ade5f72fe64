#include "sdk/formats/collada/KDuzWriterCollada.h"

#include <new>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "platform/PlatformFile.h"
#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/base/KPath.h"
#include "sdk/formats/KDuzNodeLayerObjects.h"
#include "sdk/formats/collada/ColladaNodeFrame.h"
#include "sdk/formats/collada/ColladaXmlTree.h"
#include "sdk/formats/collada/ColladaXmlWrite.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerContainer.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/io/KDuzSavedNames.h"
#include "sdk/io/KDuzSceneRenamer.h"
#include "sdk/io/KDuzStreamOptionsFormats.h"
#include "sdk/io/KDuzWriteProgress.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/object/KDuzUserNotification.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzGlobalSettings.h"
#include "sdk/scene/KDuzLight.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"
#include "sdk/scene/KDuzSceneInfo.h"

namespace duzsdk {

namespace {

constexpr char kNamespace[] = "http://www.collada.org/2005/11/COLLADASchema";
constexpr double kDefaultPeriodSeconds = 1.0 / 30.0;

KTime SecondsToTime(double seconds) {
    KTime time;
    time.SetSecondDouble(seconds);
    return time;
}

}  // namespace

KDuzWriterCollada::KDuzWriterCollada(KDuzSdkManager* manager)
    : KDuzWriter(manager), mSamplingPeriod(SecondsToTime(kDefaultPeriodSeconds)), mMeshes(manager) {}

KDuzWriterCollada::~KDuzWriterCollada() {
    // A file still open is closed; memory running out in its last writes
    // cannot leave the destructor.
    try {
        FileClose();
    } catch (const std::bad_alloc&) {
    }
    ReleaseDocument();
    // A preparation run on its own is undone here.
    RestoreScene();
}

// ---- file ---------------------------------------------------------------------------

bool KDuzWriterCollada::FileCreate(const char* fileName) {
    FileClose();
    mFileName = KPathClean(fileName != nullptr ? fileName : "");
    if (!mFileName.IsValid() && fileName != nullptr) {
        mFileName = "";
        mError.SetLastError(eOutOfMemory);
        return false;
    }
    std::string reason;
    int failure = 0;
    if (!mFileName.IsEmpty() && KPathCreateDirectories(mFileName)) {
        // The document goes to a temporary file beside the target, which
        // replaces the target only once the document was saved completely.
        // A temporary an export made for this write is that file already:
        // written in place, it stays the export's one temporary, which a
        // write killed part way leaves for the next export to clear.
        const bool held = duzplatform::IsHeldTemporary(mFileName.Buffer());
        std::string pattern = held ? std::string() : duzplatform::CreateTemporaryBeside(mFileName.Buffer(), &reason);
        errno = 0;
        if (held) {
            mFile = duzplatform::OpenFile(mFileName.Buffer(), "w");
            failure = errno;
        } else if (!pattern.empty()) {
            mFile = duzplatform::OpenFile(pattern.c_str(), "w");
            failure = errno;
            if (mFile == nullptr) {
                duzplatform::RemoveTemporary(pattern);
            } else {
                // Held as it was made: removing it later needs no memory.
                mTemporaryName = std::move(pattern);
            }
        }
    }
    if (mFile == nullptr) {
        if (SetOutOfMemoryIf(failure, mFileName.Buffer())) {
            // The C library had no memory for the stream.
        } else if (reason.empty()) {
            mError.SetLastError(eFileNotOpened);
        } else {
            mError.SetLastErrorWithText(eFileNotOpened, reason.c_str());
        }
        mFileName = "";
        return false;
    }
    return true;
}

bool KDuzWriterCollada::FileClose() {
    bool closed = true;
    if (mFile != nullptr) closed = std::fclose(mFile) == 0;
    mFile = nullptr;
    // A temporary file left here never received a complete document.
    if (!mTemporaryName.empty()) duzplatform::RemoveTemporary(mTemporaryName);
    mTemporaryName.clear();
    mFileName = "";
    return closed;
}

bool KDuzWriterCollada::IsFileOpen() { return mFile != nullptr; }

KDuzStreamOptions* KDuzWriterCollada::GetWriteOptions() {
    return GuardOptions([&]() -> KDuzStreamOptions* { return KDuzStreamOptionsColladaWriter::Create(mManager, ""); });
}

// ---- messages ----------------------------------------------------------------------

void KDuzWriterCollada::NotifyError(const KString& text) {
    KDuzUserNotification* notification = mManager != nullptr ? mManager->GetUserNotification() : nullptr;
    if (notification != nullptr) notification->AddDetail(kNotificationEntry, KString("ERROR: ") + text);
    if (mFirstError.IsEmpty()) mFirstError = text;
}

void KDuzWriterCollada::NotifyWarning(const KString& text) {
    KDuzUserNotification* notification = mManager != nullptr ? mManager->GetUserNotification() : nullptr;
    if (notification != nullptr) notification->AddDetail(kNotificationEntry, KString("Warning: ") + text);
}

// ---- write -------------------------------------------------------------------------

bool KDuzWriterCollada::Write(KDuzScene* scene, KDuzStreamOptions* options) {
    const ColladaXmlErrorsTaken xmlErrors;
    const std::string path = mFileName.Buffer();
    return GuardWrite(scene, path.c_str(), [&] { return WriteSceneFile(scene, options); });
}

void KDuzWriterCollada::AfterFailedWrite() {
    ReleaseDocument();
    mNodeObjects.reset();
    mMeshes.Clear();
}

bool KDuzWriterCollada::WriteSceneFile(KDuzScene* scene, KDuzStreamOptions* options) {
    mError.ClearError();
    auto* colladaOptions = dynamic_cast<KDuzStreamOptionsColladaWriter*>(options);
    if (colladaOptions == nullptr) {
        mError.SetLastError(eStreamOptionsNotSet);
        return false;
    }
    if (mFile == nullptr || scene == nullptr || scene->GetRootNode() == nullptr) {
        mError.SetLastError(eFileNotOpened);
        return false;
    }
    mTriangulate = colladaOptions->GetBoolOption("TRIANGULATE");
    mSingleMatrix = colladaOptions->GetBoolOption("SINGLE MATRIX");
    mSamplingPeriod = colladaOptions->GetFramePeriod();
    if (mSamplingPeriod.Get() <= 0) mSamplingPeriod = SecondsToTime(kDefaultPeriodSeconds);

    ReleaseDocument();
    // Names are made unique and XML names for the ids of the file only: the
    // caller's come back when the write ends, and are written beside the
    // ids meanwhile.
    KDuzSavedNames names(mManager);
    mCallerNames = &names;
    struct Forget {
        KDuzSavedNames*& names;
        ~Forget() { names = nullptr; }
    } const forget{mCallerNames};
    // Told in nodes written, twice (their elements, then their animation),
    // and the document's save. Begun before the scene is looked at: what
    // the listener destroys from here on stops the write.
    KDuzWriteProgress progress("Writing Collada file", &mProgress, mManager);
    PreprocessScene(scene);
    mJointNodes = ColladaSkinJointNodes(scene->GetRootNode());
    mStretchedNodes.clear();
    mScene = scene;
    mNodeObjects = std::make_unique<KDuzNodeLayerObjects>(scene);
    mSuccess = true;
    mFirstError = "";
    mNestingRefused = false;
    mGeometriesInPlace = !MayWriteBeforeGeometries(scene->GetRootNode());
    progress.SetTotal(2 * static_cast<int64_t>(scene->GetRootNode()->GetChildCount(true)) + 1);

    bool ok = false;
    mRoot = ColladaNewChild(nullptr, "COLLADA");
    if (mRoot != nullptr) {
        ColladaSetAttribute(mRoot, "xmlns", kNamespace);
        ColladaSetAttribute(mRoot, "version", "1.4.0");
        ok = WriteAsset(mRoot) && ExportScene(mRoot);
        if (ok) {
            ExportSceneAmbient();
            if (!WriteMorphTargetGeometries()) mSuccess = false;
            ok = mSuccess && ExportLibraryAnimations(scene->GetRootNode());
        }
        if (ok) DropEmptyVisualScene();
        if (ok) ok = SaveDocument(mRoot);
        if (ok) Advanced();
    }
    RestoreScene();
    ReleaseDocument();
    mNodeObjects.reset();
    // A step that failed says why, naming what it could not write.
    if (!ok && mError.GetLastErrorIndex() < 0) {
        if (mFirstError.IsEmpty()) mError.SetLastError(eUnidentifiedError);
        else mError.SetLastErrorWithText(eUnidentifiedError, mFirstError.Buffer());
    }
    if (ok && !progress.Succeeded()) {
        mError.SetLastErrorWithText(eUnidentifiedError, progress.CanceledText());
        ok = false;
    }
    return ok;
}

bool KDuzWriterCollada::Advanced() {
    if (mProgress == nullptr || mProgress->Advance(1)) return true;
    if (mSuccess) NotifyError(mProgress->CanceledText());
    mSuccess = false;
    return false;
}

ColladaXmlStream& KDuzWriterCollada::Document() {
    if (mDocument != nullptr) return *mDocument;
    // Written through the temporary file; any failure to write it (a full
    // disk, say) keeps the target as it was and fails the write.
    mDocument = std::make_unique<ColladaXmlStream>(fileno(mFile));
    ColladaXmlStream& document = *mDocument;
    document.Raw("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n");
    document.StartTag(mRoot, 0);
    // The libraries go after the asset, which is written first.
    if (mRoot->children != nullptr) document.WriteTree(mRoot->children, 1);
    return document;
}

bool KDuzWriterCollada::SaveDocument(xmlNode* root) {
    WriteEffects();
    ColladaXmlStream& document = Document();
    const xmlNode* child = root->children != nullptr ? root->children->next : nullptr;
    // The geometries began in the document's file, but something came
    // before them after all: they go aside.
    if (mGeometriesPart.IsInPlace() && (mImagesPart.HasRoot() || mMaterialsPart.HasRoot() || mEffectsPart.HasRoot()))
        mGeometriesPart.MoveToOwnFile();
    for (ColladaXmlStream* part : {&mImagesPart, &mMaterialsPart, &mEffectsPart, &mGeometriesPart, &mControllersPart,
                                   &mAnimationsPart, &mLightsPart, &mCamerasPart, &mVisualScenesPart}) {
        part->Finish();
        document.CopyFrom(*part);
        part->Clear();
    }
    for (; child != nullptr; child = child->next) document.WriteTree(child, 1);
    document.EndTag(root, 0);
    // A write that fails is a full disk (or a file too large for it), as
    // every writer reports it.
    if (!document.Flush() || fsync(fileno(mFile)) != 0) {
        mError.SetLastError(eOutOfDiskSpace);
        return false;
    }
    // The new file gets the mode the target had, or the usual new-file mode.
    std::string reason;
    if (!mTemporaryName.empty() && !duzplatform::CommitTemporary(mTemporaryName, mFileName.Buffer(), &reason)) {
        mError.SetLastErrorWithText(eFileNotCreated, reason.c_str());
        return false;
    }
    mTemporaryName.clear();
    return true;
}

void KDuzWriterCollada::ReleaseDocument() {
    for (ColladaXmlStream* part : {&mImagesPart, &mMaterialsPart, &mEffectsPart, &mGeometriesPart, &mControllersPart,
                                   &mAnimationsPart, &mLightsPart, &mCamerasPart, &mVisualScenesPart})
        part->Clear();
    mDocument.reset();
    if (mRoot != nullptr) xmlFreeNode(mRoot);
    mRoot = nullptr;
    ColladaForgetXmlError();
    mScene = nullptr;
    mShapeGeometries.clear();
    mIds.Clear();
    mWrittenMeshes.clear();
    mCameraIds.clear();
    mAnimatedElements.clear();
    mImageIds.clear();
    mTextureMaterialIds.clear();
    mSceneTextures.clear();
    mSceneTexturesListed = false;
    mCurrentFolderKnown = false;
    mMaterials.clear();
    mEffects.clear();
    mEffectIndex.clear();
    mMaterialTextureLayers.clear();
    mEffectTextureLayers.clear();
    mJointNodes.clear();
    mStretchedNodes.clear();
}

KString KDuzWriterCollada::GivenName(const KDuzObject& object) {
    const char* given = mCallerNames != nullptr ? mCallerNames->NameBefore(object) : nullptr;
    if (given == nullptr || given[0] == '\0' || std::strcmp(given, object.GetName()) == 0) return KString();
    KString text = ColladaNameText(given);
    // A string that could not be made is memory run out, as for an element.
    if (!text.IsValid()) throw std::bad_alloc();
    return text;
}

void KDuzWriterCollada::NameObjectsForIds(KDuzNode* root) {
    // Element ids are made from object names: an object without one gets a
    // name for the write, unlike any other, so every id is valid and unique.
    std::vector<std::pair<KDuzObject*, const char*>> objects;
    std::vector<KDuzObject*> connected;
    std::vector<KDuzNode*> pending{root};
    while (!pending.empty()) {
        KDuzNode* node = pending.back();
        pending.pop_back();
        objects.emplace_back(node, "node");
        for (int i = node->GetChildCount() - 1; i >= 0; --i) pending.push_back(node->GetChild(i));
        // A node's own materials may stand in its mesh's places.
        KDuzCollectSrcObjects(node, KDuzSurfaceMaterial::ClassId(), connected);
        for (KDuzObject* material : connected) objects.emplace_back(material, "material");
        auto* mesh = dynamic_cast<KDuzLayerContainer*>(node->GetNodeAttribute());
        for (int l = 0; mesh != nullptr && l < mesh->GetLayerCount(); ++l) {
            const KDuzLayer* layer = mesh->GetLayer(l);
            if (const KDuzLayerElementMaterial* materials = layer->GetMaterials())
                for (KDuzSurfaceMaterial* material : materials->GetDirectArray()) objects.emplace_back(material, "material");
            if (const KDuzLayerElementTexture* textures = layer->GetTextures())
                for (KDuzTexture* texture : textures->GetDirectArray()) objects.emplace_back(texture, "texture");
        }
    }
    std::unordered_set<std::string> used;
    for (const auto& [object, stem] : objects)
        if (object != nullptr) used.insert(object->GetNameString().Buffer());
    int next = 1;
    for (const auto& [object, stem] : objects) {
        if (object == nullptr || !object->GetNameString().IsEmpty()) continue;
        std::string name;
        do {
            name = std::string(stem) + std::to_string(next++);
        } while (!used.insert(name).second);
        object->SetName(name.c_str());
        mNamedObjects.emplace_back(object);
    }
    // The renaming makes names apart within a class: a material named as a
    // node (its mesh's, often) gets a name of its own for the write; its
    // element keeps the caller's.
    // The few material names are looked for among the many node names.
    std::unordered_set<std::string_view> materialNames;
    for (const auto& [object, stem] : objects)
        if (object != nullptr && stem[0] == 'm') materialNames.insert(object->GetName());
    std::unordered_set<std::string_view> nodeNames;   // those of materials too
    for (const auto& [object, stem] : objects)
        if (object != nullptr && stem[0] == 'n' && materialNames.count(object->GetName()) != 0)
            nodeNames.insert(object->GetName());
    for (const auto& [object, stem] : objects) {
        if (object == nullptr || stem[0] != 'm' || nodeNames.count(object->GetName()) == 0) continue;
        std::string name;
        int count = 0;
        do {
            name = KDuzRenamingStrategy::EqualNameNumbered(object->GetName(), ++count);
        } while (!used.insert(name).second);
        object->SetName(name.c_str());
    }
    // Node and material elements take their names as ids (the root's is
    // the visual scene's): held before any id is made from a name, so an
    // id made later and spelled as one is numbered instead, and these
    // elements read back under their names.
    for (const auto& [object, stem] : objects)
        if (object != nullptr && stem[0] != 't') mIds.Hold(object->GetName());
}

void KDuzWriterCollada::RestoreScene() {
    for (const KDuzHeldObject<KDuzObject>& named : mNamedObjects)
        if (KDuzObject* object = named.Get()) object->SetName("");
    mNamedObjects.clear();
    for (const KDuzHeldObject<KDuzObject>& made : mMadeObjects)
        if (KDuzObject* object = made.Get()) object->Destroy();
    mMadeObjects.clear();
    mMeshes.Clear();
}

void KDuzWriterCollada::AppendToLibrary(ColladaXmlStream& part, const char* name, xmlNode* element) {
    // The element is the library's from here, placed or, when memory runs
    // out first, freed.
    ColladaHeldNode held(element);
    xmlNode* library = Library(part, name);
    part.FlushBefore(library);
    xmlAddChild(library, held.release());
}

// ---- asset -------------------------------------------------------------------------

namespace {

KString UtcTimeText() {
    int year, month, day, hour, minute, second;
    if (duzplatform::HasFixedLocalDateTime()) {
        const duzplatform::LocalDateTime when = duzplatform::GetLocalDateTime();
        year = when.year, month = when.month, day = when.day;
        hour = when.hour, minute = when.minute, second = when.second;
    } else {
        const std::time_t now = std::time(nullptr);
        std::tm utc{};
        gmtime_r(&now, &utc);
        year = utc.tm_year + 1900, month = utc.tm_mon + 1, day = utc.tm_mday;
        hour = utc.tm_hour, minute = utc.tm_min, second = utc.tm_sec;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%d-%02d-%02dT%02d:%02d:%02dZ", year, month, day, hour, minute, second);
    return KString(text);
}

}  // namespace

bool KDuzWriterCollada::WriteAsset(xmlNode* root) {
    KDuzSceneInfo* info = mScene->GetSceneInfo();
    xmlNode* asset = ColladaNewChild(root, "asset");
    if (asset == nullptr) return false;
    xmlNode* contributor = ColladaNewChild(asset, "contributor");
    if (info != nullptr) ColladaNewChild(contributor, "author", info->author.Buffer());
    ColladaNewChild(contributor, "authoring_tool", kColladaAuthoringTool);
    if (info != nullptr) ColladaNewChild(contributor, "comments", info->comment.Buffer());
    const KString now = UtcTimeText();
    ColladaNewChild(asset, "created", now.Buffer());
    // The schema fixes the order keywords, modified, revision, subject, title.
    if (info != nullptr) ColladaNewChild(asset, "keywords", info->keywords.Buffer());
    ColladaNewChild(asset, "modified", now.Buffer());
    if (info != nullptr) {
        ColladaNewChild(asset, "revision", info->revision.Buffer());
        ColladaNewChild(asset, "subject", info->subject.Buffer());
        ColladaNewChild(asset, "title", info->title.Buffer());
    }
    KDuzGlobalSettings* settings = mScene->GetGlobalSettings();
    const double scale = settings != nullptr ? settings->GetSystemUnit().GetScaleFactor() : 1.0;
    xmlNode* unit = ColladaNewChild(asset, "unit");
    ColladaSetAttribute(unit, "meter", ColladaExactDoubleText(scale / 100.0));
    KDuzAxisSystem axes;
    if (settings != nullptr) settings->GetAxisSystem(axes);
    int sign = 1;
    const int up = axes.GetUpVector(sign);
    const char* upText = up == 1 ? "X_UP" : up == 3 ? "Z_UP" : "Y_UP";
    if (up < 1 || up > 3) NotifyWarning("Invalid up-axis: default Y up is used");
    if (sign < 0) NotifyWarning("Invalid direction for up-axis: exporter should convert scene.");
    if (axes.GetCoordSystem() == KDuzAxisSystem::eLeftHanded)
        NotifyWarning("Axis system is Left Handed: exporter should convert scene.");
    ColladaNewChild(asset, "up_axis", upText);
    return true;
}

// ---- scene -------------------------------------------------------------------------

bool KDuzWriterCollada::ExportScene(xmlNode* root) {
    KDuzNode* rootNode = mScene->GetRootNode();
    const KString name = rootNode->GetNameString();
    ColladaHeldNode held(ColladaNewChild(nullptr, "visual_scene"));
    xmlNode* visualScene = held.get();
    if (visualScene == nullptr) {
        NotifyError("Could not export scene node.");
        return false;
    }
    ColladaSetAttribute(visualScene, "id", name);
    ColladaSetAttribute(visualScene, "name", name);
    // The library first: it may run out of memory while the scene is held.
    xmlNode* library = Library(mVisualScenesPart, "library_visual_scenes");
    xmlAddChild(library, held.release());
    for (int i = 0; i < rootNode->GetChildCount() && !mNestingRefused; ++i)
        ExportNodeTree(visualScene, rootNode->GetChild(i), kTopNodeDepth);
    xmlNode* sceneElement = ColladaNewChild(root, "scene");
    xmlNode* instance = ColladaNewChild(sceneElement, "instance_visual_scene");
    ColladaSetAttribute(instance, "url", KString("#") + name);
    return mSuccess;
}

void KDuzWriterCollada::DropEmptyVisualScene() {
    // A visual scene needs a node: a scene with none is written without
    // visual scene and without "scene" element, both of which may be absent.
    if (!mVisualScenesPart.HasRoot()) return;
    xmlNode* visualScene = Library(mVisualScenesPart, "library_visual_scenes")->children;
    if (visualScene == nullptr || xmlFirstElementChild(visualScene) != nullptr || mVisualScenesPart.IsOpen(visualScene))
        return;
    mVisualScenesPart.Clear();
    for (xmlNode* child = mRoot->children; child != nullptr; child = child->next) {
        if (child->type == XML_ELEMENT_NODE && xmlStrEqual(child->name, reinterpret_cast<const xmlChar*>("scene"))) {
            xmlUnlinkNode(child);
            xmlFreeNode(child);
            break;
        }
    }
}

bool KDuzWriterCollada::PreprocessScene(KDuzScene* scene) {
    if (scene == nullptr || scene->GetRootNode() == nullptr) return true;
    KDuzSceneRenamer renamer(scene);
    // The document holds no camera-switcher node: a caller's node of its
    // name ("Camera Switcher") clashes with none.
    renamer.LeaveOut(scene->GetCameraSwitcherNode());
    renamer.RenameFor(KDuzSceneRenamer::eColladaWriter, KDuzRenamingStrategy::eXmlNames);
    NameObjectsForIds(scene->GetRootNode());
    // With one matrix per node the pivots need no baking into the caller's
    // animation: the matrices are evaluated with them.
    return true;
}

// ---- shared helpers ----------------------------------------------------------------

// NaN is no zero: a transform holding it is written as it is.
bool ColladaIsNonZero(double value) { return !(std::fabs(value) < 1e-6); }

bool ColladaVectorIsNonZero(const KgeTVector& vector) {
    return ColladaIsNonZero(vector[0]) || ColladaIsNonZero(vector[1]) || ColladaIsNonZero(vector[2]);
}

bool ColladaVectorDiffersFrom(const KgeTVector& vector, double value) {
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(vector[i] - value) < 1e-6)) return true;
    return false;
}

namespace {

bool HasKeys(KFCurve* curve) { return curve != nullptr && curve->KeyGetCount() > 0; }

}  // namespace

ColladaKeyedChannels ColladaKeyedChannelsOf(KDuzTakeNode* take) {
    ColladaKeyedChannels keyed;
    if (take == nullptr) return keyed;
    keyed.translation = HasKeys(take->GetTranslationXCurve()) || HasKeys(take->GetTranslationYCurve()) ||
                        HasKeys(take->GetTranslationZCurve());
    keyed.rotation[0] = HasKeys(take->GetRotationXCurve());
    keyed.rotation[1] = HasKeys(take->GetRotationYCurve());
    keyed.rotation[2] = HasKeys(take->GetRotationZCurve());
    keyed.scaling = HasKeys(take->GetScalingXCurve()) || HasKeys(take->GetScalingYCurve()) ||
                    HasKeys(take->GetScalingZCurve());
    return keyed;
}

ColladaKeyedChannels ColladaKeyedChannelsOf(KDuzNode* node) {
    ColladaKeyedChannels keyed;
    if (node == nullptr || node->CurrentTakeWaitsWithoutKeys()) return keyed;
    node->ReadCurrentTake([&](KDuzTakeNode* take) { keyed = ColladaKeyedChannelsOf(take); });
    return keyed;
}

bool ColladaCopyMesh(KDuzMesh* destination, const KDuzMesh* source) {
    if (destination == nullptr || source == nullptr) return false;
    const int count = source->GetControlPointsCount();
    if (!destination->InitControlPoints(count)) return false;
    const KgeTVector* points = source->GetControlPoints();
    for (int i = 0; i < count; ++i) destination->GetControlPoints()[i] = points[i];
    for (int p = 0; p < source->GetPolygonCount(); ++p) {
        destination->BeginPolygon(-1, -1, -1, false);
        for (int k = 0; k < source->GetPolygonSize(p); ++k) destination->AddPolygon(source->GetPolygonVertex(p, k));
    }
    for (int i = 0; i < source->GetLayerCount(); ++i) {
        while (destination->GetLayerCount() <= i)
            if (destination->CreateLayer() < 0) return false;
        KDuzLayer* layer = destination->GetLayer(i);
        if (layer == nullptr || !layer->CopyFrom(*source->GetLayer(i), destination->GetSdkManager())) return false;
    }
    return true;
}

void ColladaConvertFocalLengthCurve(KFCurve* destination, KFCurve* focalLength, const KDuzCamera* camera) {
    if (destination == nullptr || focalLength == nullptr || camera == nullptr) return;
    auto fov = [camera](double value) { return camera->ComputeFieldOfView(value); };
    destination->SetDefaultValue(static_cast<float>(fov(focalLength->GetDefaultValue())));
    const int count = focalLength->KeyGetCount();
    destination->BeginKeyModify();
    for (int i = 0; i < count; ++i) {
        const KTime time = focalLength->KeyGetTime(i);
        const double value = focalLength->KeyGetValue(i);
        const int index = destination->KeyAdd(time);
        destination->KeySetValue(index, static_cast<float>(fov(value)));
        destination->KeySetInterpolation(index, focalLength->KeyGetInterpolation(i));
    }
    for (int i = 0; i < count; ++i) {
        if (focalLength->KeyGetInterpolation(i) != 8 || (focalLength->KeyGetTangentMode(i) & 0x400) == 0) continue;
        const double value = focalLength->KeyGetValue(i);
        if (i + 1 < count) {
            const double t = (focalLength->KeyGetTime(i + 1) - focalLength->KeyGetTime(i)).GetSecondDouble();
            const double step = focalLength->KeyGetRightWeight(i) * t;
            if (step != 0.0) {
                const double d = focalLength->ComputeRightDerivative(i);
                destination->KeySetRightDerivative(i, static_cast<float>((fov(value + d * step) - fov(value)) / step));
            }
        }
        if (i > 0) {
            const double t = (focalLength->KeyGetTime(i) - focalLength->KeyGetTime(i - 1)).GetSecondDouble();
            const double step = focalLength->KeyGetLeftWeight(i) * t;
            if (step != 0.0) {
                const double d = focalLength->ComputeLeftDerivative(i);
                destination->KeySetLeftDerivative(i, static_cast<float>((fov(value) - fov(value - d * step)) / step));
            }
        }
    }
    destination->EndKeyModify();
}

}  // namespace duzsdk
