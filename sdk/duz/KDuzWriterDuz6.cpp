#include "sdk/duz/KDuzSharedWriteRecords.h"
#include "sdk/duz/KDuzWriterDuz6.h"

#include <cstring>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <unordered_set>

#include "sdk/base/KProgress.h"
#include "sdk/geometry/KDuzLayerObjectsSnapshot.h"
#include "sdk/duz/KDuzPlacedLayerPlan.h"
#include "sdk/object/KDuzHeldObject.h"
#include "sdk/duz/KDuz6RecordNames.h"
#include "sdk/duz/KDuzPropertyRowPlan.h"
#include "sdk/duz/KDuzSceneSourceIndex.h"
#include "sdk/duz/KDuzUnheldObjects.h"
#include "sdk/duz/KDuzWriteSteps.h"
#include "sdk/duz/KDuzWrittenNames.h"
#include "sdk/geometry/KDuzDeformer.h"
#include "sdk/geometry/KDuzGeometry.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerContainer.h"
#include "sdk/geometry/KDuzSceneLayerPasses.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/geometry/KDuzVideo.h"
#include "sdk/io/IDuzObject.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzSceneRenamer.h"
#include "sdk/io/KDuzStreamOptionsDuz.h"
#include "sdk/io/KDuzStreamOptionsFormats.h"
#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/scene/KDuzLight.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNodeAttribute.h"
#include "sdk/scene/KDuzScene.h"

namespace duzsdk {

namespace {

bool TagIsOneOf(const KString& tag, std::initializer_list<const char*> tags) {
    for (const char* candidate : tags)
        if (std::strcmp(tag.Buffer(), candidate) == 0) return true;
    return false;
}

bool EndsWithIndex(const KString& name) {
    const char* text = name.Buffer();
    size_t end = std::strlen(text);
    const size_t length = end;
    while (end > 0 && text[end - 1] >= '0' && text[end - 1] <= '9') --end;
    return end < length && end > 0 && text[end - 1] == '_';
}

// The written names of one kind. A name is made distinct by "_" and the
// object's index. A name that ends in "_" and digits already carries such an
// index (an earlier write gave it, and reading kept it) and is kept, so that
// reading a file and writing it again leaves its names as they are; only a
// name taken already in this write gets another index.
class IndexedNames {
public:
    // With a holder of the write's names, every name given goes back to the
    // object's own after the write.
    explicit IndexedNames(KDuzWrittenNames* names) : mNames(names) {}

    // A name the writer gives (after a node): kept unless another object of
    // the kind has it already, else made distinct by the index.
    void Give(KDuzObject* object, const KString& given, int index) {
        if (mTaken.count(given.Buffer()) != 0) {
            SetName(object, given.Buffer());
            NameAfterIndex(object, index);
            return;
        }
        mTaken.insert(given.Buffer());
        SetName(object, given.Buffer());
    }

    void NameAfterIndex(KDuzObject* object, int index) {
        KString name = object->GetNameString();
        if (!EndsWithIndex(name) || mTaken.count(name.Buffer()) != 0) {
            do {
                name += "_";
                name = KStringConcatInt(name, index);
            } while (mTaken.count(name.Buffer()) != 0);
        }
        mTaken.insert(name.Buffer());
        SetName(object, name.Buffer());
    }

private:
    void SetName(KDuzObject* object, const char* name) {
        if (mNames != nullptr)
            mNames->Rename(object, name);
        else
            object->SetName(name, false);
    }

    KDuzWrittenNames* mNames;
    std::unordered_set<std::string> mTaken;
};

// The nodes an attribute is on, the first linked first. A read links a
// geometry in a record of its own to the scene before its nodes, and a
// shared one to its nodes in the file's order, so no single position finds
// "its" node: a name given after any of them is the writer's own.
std::vector<KDuzNode*> NodesOf(const KDuzObject* attribute) {
    std::vector<KDuzNode*> nodes;
    if (attribute == nullptr) return nodes;
    const int count = attribute->GetDstObjectCount(KDuzNode::ClassId());
    for (int i = 0; i < count; ++i)
        if (auto* node = dynamic_cast<KDuzNode*>(attribute->GetDstObject(KDuzNode::ClassId(), i)))
            nodes.push_back(node);
    return nodes;
}

// The name the writer gives an object after one of the nodes (prefix and
// the node's name): after the first node when the object has no name, or
// after the node whose name it carries already. Empty when it gets none.
KString GivenName(const char* own, const char* prefix, const std::vector<KDuzNode*>& nodes) {
    if (nodes.empty()) return KString();
    const bool unnamed = own == nullptr || own[0] == '\0';
    for (const KDuzNode* node : nodes) {
        KString given(prefix);
        given += node->GetName();
        if (unnamed || std::strcmp(own, given.Buffer()) == 0) return given;
    }
    return KString();
}

}  // namespace

KDuzWriterDuz6::KDuzWriterDuz6(KDuzSdkManager* manager, KDuzExporter* owner)
    : KDuzWriter(manager), mSteps(owner) {}

KDuzWriterDuz6::~KDuzWriterDuz6() {
    if (mFile != nullptr) {
        FileClose();
        if (mFile != nullptr) mFile->Destroy();
        mFile = nullptr;
    }
}

KDuz* KDuzWriterDuz6::GetFieldFile() const { return mTarget != nullptr ? mTarget : mFile; }

class KDuzWriterDuz6::SceneIndexScope {
public:
    // A scope inside one for the same scene keeps its index: the passes
    // before a write and the write share one walk while the list stands.
    SceneIndexScope(KDuzWriterDuz6& writer, const KDuzPlug* scene)
        : mWriter(writer), mOwns(scene == nullptr || writer.mIndexedScene != scene) {
        if (!mOwns) return;
        mPrevious = mWriter.mIndexedScene;
        mWriter.mIndexedScene = scene;
        mWriter.mSceneSources.reset();
    }
    ~SceneIndexScope() {
        if (!mOwns) return;
        mWriter.mIndexedScene = mPrevious;
        mWriter.mSceneSources.reset();
    }
    SceneIndexScope(const SceneIndexScope&) = delete;
    SceneIndexScope& operator=(const SceneIndexScope&) = delete;

private:
    KDuzWriterDuz6& mWriter;
    bool mOwns;
    const KDuzPlug* mPrevious = nullptr;
};

KDuzSceneSourceIndex* KDuzWriterDuz6::SceneIndexFor(const KDuzPlug* plug) const {
    if (plug == nullptr || plug != mIndexedScene) return nullptr;
    if (mSceneSources == nullptr || !mSceneSources->Covers(plug))
        mSceneSources = std::make_unique<KDuzSceneSourceIndex>(plug);
    return mSceneSources.get();
}

std::vector<KDuzObject*> KDuzWriterDuz6::Sources(const KDuzPlug* plug, const KClassId& classId) const {
    if (KDuzSceneSourceIndex* index = SceneIndexFor(plug)) return index->Of(classId);
    std::vector<KDuzObject*> out;
    if (plug != nullptr) KDuzCollectSrcObjects(plug, classId, out);
    return out;
}

int KDuzWriterDuz6::SourceCount(const KDuzPlug* plug, const KClassId& classId) const {
    if (KDuzSceneSourceIndex* index = SceneIndexFor(plug)) return index->Count(classId);
    return plug != nullptr ? plug->GetSrcObjectCount(classId) : 0;
}

bool KDuzWriterDuz6::IsNodeAttribute(const KDuzObject* object) {
    return object != nullptr && object->Is(KDuzNodeAttribute::ClassId());
}

bool KDuzWriterDuz6::IsSeparateGeometry(const KDuzObject* object) {
    if (object == nullptr || !IsNodeAttribute(object) || !object->Is(KDuzClassIdOf(eDuzClassGeometry))) return false;
    // Meshes, patches and NURBS are written inside their model record,
    // unless several models share one: a record of its own, which each model
    // links to, keeps it shared when read back.
    return (!object->Is(KDuzClassIdOf(eDuzClassMesh)) && !object->Is(KDuzClassIdOf(eDuzClassPatch)) &&
            !object->Is(KDuzClassIdOf(eDuzClassNurb))) ||
           object->GetDstObjectCount(KDuzNode::ClassId()) > 1;
}

bool KDuzWriterDuz6::IsSharedAttribute(const KDuzObject* object) {
    if (object == nullptr || !IsNodeAttribute(object) || object->Is(KDuzClassIdOf(eDuzClassGeometry))) return false;
    // The kinds a model's block can hold and a read can make on its own.
    switch (KDuzNode::GetAttributeTypeOf(object)) {
        case KDuzNodeAttribute::eNull:
        case KDuzNodeAttribute::eMarker:
        case KDuzNodeAttribute::eSkeleton:
        case KDuzNodeAttribute::eCamera:
        case KDuzNodeAttribute::eLight:
        case KDuzNodeAttribute::eOpticalReference:
            return object->GetDstObjectCount(KDuzNode::ClassId()) > 1;
        default:
            return false;
    }
}

// ---- file -------------------------------------------------------------------

bool KDuzWriterDuz6::FileCreate(const char* fileName) {
    if (mFile == nullptr) mFile = IDuzObject::Create();
    // No memory for the field file.
    if (mFile == nullptr) {
        SetOutOfMemory(fileName);
        return false;
    }
    KDuzFileHeaderInfo header;
    header.fileVersion = duz6::kFileVersion;
    const bool binary = mFileMode == eBinary || mFileMode == eEnciphered;
    if (CreateFieldFile(mFile, fileName, binary, mFileMode == eEnciphered, header)) return true;
    mFile->ProjectClose();
    return false;
}

bool KDuzWriterDuz6::FileClose() {
    if (mFile == nullptr || !mFile->IsOpen()) {
        mError.SetLastError(eFileNotOpened);
        return false;
    }
    // The close writes what is still buffered (all of a small text file)
    // and the file's end: it fails as any write does.
    if (mFile->ProjectClose()) return true;
    SetFieldFileError(mFile);
    return false;
}

bool KDuzWriterDuz6::IsFileOpen() { return mFile != nullptr && mFile->IsOpen(); }

KDuzStreamOptions* KDuzWriterDuz6::CreateWriteOptions(int /*unused*/) {
    return KDuzStreamOptionsDuzWriter::Create(mManager, "");
}

KDuzStreamOptions* KDuzWriterDuz6::GetWriteOptions() {
    return GuardOptions([&] { return CreateWriteOptions(0); });
}

bool KDuzWriterDuz6::TakesOtherOptions(const KDuzStreamOptions& options) const {
    return dynamic_cast<const KDuzStreamOptionsMotionWriter*>(&options) != nullptr;
}

bool KDuzWriterDuz6::Write(KDuzScene* scene, KDuzStreamOptions* options) {
    const std::string path = mFile != nullptr ? mFile->GetOpenedPath().Buffer() : "";
    return GuardWrite(scene, path.c_str(), [&] { return WriteSceneFile(scene, options); });
}

void KDuzWriterDuz6::AfterFailedWrite() {
    mWriteNames = nullptr;
}

bool KDuzWriterDuz6::WriteSceneFile(KDuzScene* scene, KDuzStreamOptions* options) {
    mError.ClearError();
    const SceneIndexScope indexed(*this, scene);
    // Every name the write gives comes back when it is done: an export
    // leaves the caller's names as they were.
    KDuzWrittenNames names;
    mWriteNames = &names;
    // Nodes of one name are told apart first, so that the attributes and
    // deformers named after their nodes below take the nodes' written names.
    if (scene != nullptr) {
        names.ClaimScene(*scene, Sources(scene, KDuzNode::ClassId()));
        names.Resolve();
    }
    PreprocessScene(scene);
    WriteScene(scene, options, nullptr);
    PostprocessScene(scene);
    mWriteNames = nullptr;
    return !mError.HasError();
}

// ---- scene passes -------------------------------------------------------------

void KDuzWriterDuz6::NameAttributesAndDeformers(KDuzScene* scene, KDuzWrittenNames* names) {
    const std::vector<KDuzObject*> attributes = Sources(scene, KDuzNodeAttribute::ClassId());
    IndexedNames attributeNames(names);
    for (int i = 0; i < static_cast<int>(attributes.size()); ++i) {
        KDuzObject* attribute = attributes[static_cast<size_t>(i)];
        const KString given = GivenName(attribute->GetName(), "", NodesOf(attribute));
        if (!given.IsEmpty())
            attributeNames.Give(attribute, given, i);
        else
            attributeNames.NameAfterIndex(attribute, i);
    }
    // Deformers: an unnamed one on a node's attribute is named after the
    // node, with its kind in front.
    const std::vector<KDuzObject*> deformers = Sources(scene, KDuzClassIdOf(eDuzClassDeformer));
    IndexedNames deformerNames(names);
    for (int i = 0; i < static_cast<int>(deformers.size()); ++i) {
        auto* deformer = dynamic_cast<KDuzDeformer*>(deformers[static_cast<size_t>(i)]);
        if (deformer == nullptr) continue;
        // The geometry need not be the first destination: a read connects
        // the deformer to the scene before its geometry.
        const KDuzObject* attribute = deformer->GetDstObject(KDuzNodeAttribute::ClassId(), 0);
        const int type = deformer->GetDeformerType();
        const char* prefix = type == KDuzDeformer::eSkin          ? "Skin "
                             : type == KDuzDeformer::eVertexCache ? "VertexCache "
                                                                  : " ";
        const KString given = GivenName(deformer->GetName(), prefix, NodesOf(attribute));
        if (!given.IsEmpty())
            deformerNames.Give(deformer, given, i);
        else
            deformerNames.NameAfterIndex(deformer, i);
    }
    // Sub-deformers: an unnamed cluster is named after its link node. Two
    // clusters of one bone would share that name: the second gets its index.
    const std::vector<KDuzObject*> subDeformers = Sources(scene, KDuzClassIdOf(eDuzClassSubDeformer));
    IndexedNames subDeformerNames(names);
    for (int i = 0; i < static_cast<int>(subDeformers.size()); ++i) {
        KDuzObject* subDeformer = subDeformers[static_cast<size_t>(i)];
        auto* link = dynamic_cast<KDuzNode*>(subDeformer->GetSrcObject(KDuzNode::ClassId(), 0));
        std::vector<KDuzNode*> links;
        if (link != nullptr && subDeformer->GetSrcObject(KClassId(), 0) == link) links.push_back(link);
        const KString given = GivenName(subDeformer->GetName(), "Cluster ", links);
        if (!given.IsEmpty())
            subDeformerNames.Give(subDeformer, given, i);
        else
            subDeformerNames.NameAfterIndex(subDeformer, i);
    }
}

bool KDuzWriterDuz6::PreprocessScene(KDuzScene* scene) {
    if (scene == nullptr) return false;
    const SceneIndexScope indexed(*this, scene);
    // Attribute, deformer and cluster names. Called on its own, the scene
    // keeps them; within a write they go back after it. A later export keeps
    // them as they are, and a name given after a node is given again when a
    // read brings it back.
    NameAttributesAndDeformers(scene, mWriteNames);

    const KString& tag = GetFileVersionTag();
    auto convert = [scene] {
        scene->ConvertNurbsSurfacesToNurbs();
        scene->RecomputeMeshNormals();
        scene->RemoveNurbsCurves();
    };
    switch (GetRenamingMode()) {
        case 4: {
            KDuzSceneRenamer(scene).RenameFor(4, KDuzRenamingStrategy::eUtf8Names);
            return true;
        }
        case 6:
            if (TagIsOneOf(tag, {"DUZ200508_RI70", "DUZ60_MB60"})) {
                convert();
                KDuzSceneRenamer(scene).RenameFor(3, KDuzRenamingStrategy::eUtf8Names);
                return true;
            }
            if (TagIsOneOf(tag, {"DUZ200602_MB75"})) {
                convert();
                KDuzSceneRenamer(scene).RenameFor(2, KDuzRenamingStrategy::eUtf8Names);
                return true;
            }
            if (TagIsOneOf(tag, {"DUZ200608", "DUZ200611"})) {
                KDuzSceneRenamer(scene).RenameFor(2, KDuzRenamingStrategy::eUtf8Names);
                return true;
            }
            return false;
        case 12:
            if (TagIsOneOf(tag, {"DUZ200508_RI70", "DUZ60_MB60", "DUZ200602_MB75"})) {
                convert();
                return true;
            }
            return false;
        default:
            return false;
    }
}

bool KDuzWriterDuz6::PostprocessScene(KDuzScene* /*scene*/) {
    return GetRenamingMode() == 6 &&
           TagIsOneOf(GetFileVersionTag(), {"DUZ200508_RI70", "DUZ200602_MB75", "DUZ200608", "DUZ200611"});
}

// ---- helpers ------------------------------------------------------------------

bool KDuzWriterDuz6::HasShapes(KDuzScene* scene) const {
    for (KDuzObject* object : Sources(scene, KDuzClassIdOf(eDuzClassGeometry))) {
        auto* geometry = dynamic_cast<KDuzGeometry*>(object);
        if (geometry != nullptr && geometry->GetShapeCount() > 0) return true;
    }
    return false;
}

void KDuzWriterDuz6::ForgetShapeChannelNames(KDuzScene* scene) const {
    for (KDuzObject* object : Sources(scene, KDuzClassIdOf(eDuzClassGeometry)))
        if (auto* geometry = dynamic_cast<KDuzGeometry*>(object)) geometry->ClearShapeChannelNames();
}

// The scene's pass walks every geometry once per texture channel; only the
// channels some layer has an element of are handed to it, in its order.
void KDuzWriterDuz6::ConnectLayerTexturesToNodes(KDuzScene* scene) {
    constexpr size_t kChannels = std::size(kDuzSceneTextureLayerTypes);
    bool present[kChannels] = {};
    for (KDuzObject* object : Sources(scene, KDuzClassIdOf(eDuzClassGeometry))) {
        auto* container = dynamic_cast<KDuzLayerContainer*>(object);
        const int layers = container != nullptr ? container->GetLayerCount() : 0;
        for (int l = 0; l < layers; ++l) {
            const KDuzLayer* layer = container->GetLayer(l);
            if (layer == nullptr) continue;
            for (size_t k = 0; k < kChannels; ++k)
                if (layer->GetTexturesOfType(kDuzSceneTextureLayerTypes[k]) != nullptr) present[k] = true;
        }
    }
    for (size_t k = 0; k < kChannels; ++k)
        if (present[k]) scene->ConnectLayerTexturesToNode(kDuzSceneTextureLayerTypes[k]);
}

bool KDuzWriterDuz6::Option(const char* name) const {
    if (mOptions == nullptr) return false;
    // Asked per object while connections are written: each name is looked
    // up once per write.
    if (mOptionsCached != mOptions) {
        mOptionCache.clear();
        mOptionsCached = mOptions;
    }
    // The same literal asks every time: its address is found first.
    for (const auto& [cached, on] : mOptionCache)
        if (cached == name) return on;
    for (const auto& [cached, on] : mOptionCache)
        if (std::strcmp(cached, name) == 0) return on;
    const bool on = mOptions->GetBoolOption(name, false);
    mOptionCache.emplace_back(name, on);
    return on;
}

void KDuzWriterDuz6::WriteBanner(const char* title, int dashes) {
    KDuzWriteBanner(*GetFieldFile(), title, dashes);
}

// ---- what a write changes in the scene ------------------------------------------

void KDuzWriterDuz6::KeepVideoNames(KDuzVideo* video) {
    VideoNames kept;
    kept.video = KDuzHeldObject<KDuzVideo>(video);
    kept.hadFile = video->GetFileName() != nullptr;
    kept.file = kept.hadFile ? video->GetFileName() : "";
    kept.relative = video->GetRelativeFileName();
    if (auto* texture = dynamic_cast<KDuzTexture*>(video->GetDstObject(KDuzTexture::ClassId(), 0))) {
        kept.texture = TextureNames{KDuzHeldObject<KDuzTexture>(texture), texture->GetFileName(),
                                    texture->GetRelativeFileName(), texture->GetMediaName()};
    }
    if (!kept.file.IsValid() || !kept.relative.IsValid() || !kept.texture.file.IsValid() ||
        !kept.texture.relative.IsValid() || !kept.texture.media.IsValid())
        throw std::bad_alloc();
    mVideoChanges.videoNames.push_back(std::move(kept));
}

void KDuzWriterDuz6::UndoSceneChanges() noexcept {
    VideoChanges& changes = mVideoChanges;
    KDuzNode::RestoreKeptProperties(mKeptNodeValues);
    const auto attempt = [](auto&& step) noexcept {
        try {
            step();
        } catch (const std::bad_alloc&) {
        }
    };
    for (const KDuzHeldObject<KDuzObject>& held : changes.withoutVideo)
        attempt([&] {
            KDuzObject* object = held.Get();
            const int videos = object != nullptr ? object->GetSrcObjectCount(KDuzVideo::ClassId()) : 0;
            for (int i = videos - 1; i >= 0; --i)
                if (KDuzObject* video = object->GetSrcObject(KDuzVideo::ClassId(), i)) video->Destroy();
        });
    for (const KDuzHeldObject<KDuzObject>& held : changes.madeVideos)
        if (KDuzObject* video = held.Get()) attempt([&] { video->Destroy(); });
    // After the videos, which would take the names over. Without memory:
    // the path a video had fits the buffer that held it, the rest are
    // traded.
    for (auto names = changes.videoNames.rbegin(); names != changes.videoNames.rend(); ++names) {
        KDuzVideo* video = names->video.Get();
        KDuzVideo_internal* internal = video != nullptr ? video->GetVideoInternal() : nullptr;
        if (internal == nullptr) continue;
        KDuzVideoData& data = internal->Data();
        if (names->hadFile)
            data.SetPath(names->file.Buffer());
        else
            data.ReleasePath();
        std::swap(data.relativeFileName, names->relative);
        if (KDuzTexture* texture = names->texture.texture.Get())
            texture->ExchangeNames(names->texture.file, names->texture.relative, names->texture.media);
    }
    for (TextureNames& names : changes.textureNames)
        if (KDuzTexture* texture = names.texture.Get()) texture->ExchangeNames(names.file, names.relative, names.media);
    ForgetSceneChanges();
}

void KDuzWriterDuz6::ForgetSceneChanges() noexcept {
    mKeptNodeValues.clear();
    mVideoChanges.withoutVideo.clear();
    mVideoChanges.madeVideos.clear();
    mVideoChanges.textureNames.clear();
    mVideoChanges.videoNames.clear();
}

void KDuzWriterDuz6::TakeBackWrite() noexcept { UndoSceneChanges(); }

void KDuzWriterDuz6::KeepWrite() noexcept { ForgetSceneChanges(); }

// ---- the write driver ---------------------------------------------------------

bool KDuzWriterDuz6::WriteScene(KDuzScene* scene, KDuzStreamOptions* options, IDuzObject* embedding) {
    // The defaults a motion writer's set stands for, made for this write.
    KDuzOwnedWriteOptions fresh(mManager, mSteps);
    mOptions = nullptr;
    mOptionsCached = nullptr;
    IProgress* progress = KProgressGetGlobal();
    KProgressTaskScope task(progress);
    // Watched once the write begins to gather the scene's objects.
    mSteps.Watch(mManager);

    bool refused = false;
    bool optionsAccepted = false;
    if (auto* writerOptions = dynamic_cast<KDuzStreamOptionsDuzWriter*>(options)) {
        mOptions = writerOptions;
        optionsAccepted = true;
    } else if (KDuzStreamOptionsDuzWriter* defaults =
                   dynamic_cast<KDuzStreamOptionsMotionWriter*>(options) != nullptr ? fresh.Make() : nullptr) {
        defaults->SetBoolOption("ANIMATION", true);
        mOptions = defaults;
        optionsAccepted = true;
    } else {
        mError.SetLastError(eStreamOptionsNotSet);
        refused = true;
    }
    if (scene == nullptr && !refused) {
        mError.SetLastError(eStreamOptionsNotSet);
        refused = true;
    }

    bool fileAccepted = false;
    if (optionsAccepted && !refused) {
        if (embedding != nullptr) {
            mTarget = embedding;
            fileAccepted = true;
        } else if (mFile == nullptr || !mFile->IsOpen()) {
            mError.SetLastError(eFileNotCreated);
            refused = true;
        } else {
            mTarget = mFile;
            fileAccepted = true;
        }
    }
    if (fileAccepted && KDuzPasswordNeedsBinary(*mTarget, mOptions)) {
        mError.SetLastErrorWithText(eStreamOptionsNotSet, kDuzPasswordNeedsBinaryText);
        refused = true;
    }

    // Four steps: the objects (told model by model), their relations and
    // connections, the takes, and the rest.
    if (progress != nullptr && mOptions != nullptr) progress->SetTotal(4);

    const SceneIndexScope indexed(*this, scene);
    mPropertyRows = std::make_unique<KDuzPropertyRowPlan>();
    // An attribute of a node that the scene does not hold (a geometry the
    // node shares with nodes of another scene) is held first, so that the
    // passes below take in its layers.
    std::unique_ptr<KDuzUnheldObjects> unheldFirst;
    std::unique_ptr<KDuzUnheldObjects> unheld;
    // The file keeps a layer's materials and textures as connections of
    // the nodes; the caller's elements and nodes come back after the write.
    std::optional<KDuzLayerObjectsSnapshot> layerObjects;
    // Shapes and their channels are written under the names files use.
    KDuzNode* root = scene != nullptr ? scene->GetRootNode() : nullptr;
    bool shapes = false;
    bool namesForgotten = false;
    // The caller's scene comes back as it was however the write ends: a
    // write that memory ran out in leaves it here by an exception.
    bool restored = false;
    // What an earlier write kept for its exporter is done with.
    ForgetSceneChanges();
    std::vector<KDuzHeldObject<KDuzObject>>& withoutVideo = mVideoChanges.withoutVideo;
    std::vector<KDuzHeldObject<KDuzObject>>& madeVideos = mVideoChanges.madeVideos;
    std::vector<TextureNames>& textureNames = mVideoChanges.textureNames;
    // The geometries whose shape channel names the write forgets, gathered
    // before: giving back needs no memory.
    std::vector<KDuzHeldObject<KDuzObject>> geometries;
    const auto restore = [&](bool failed) noexcept {
        if (restored) return;
        restored = true;
        mTarget = nullptr;
        mOptions = nullptr;
        mOptionsCached = nullptr;
        mLayerNodes.reset();
        mPlacedLayers.reset();
        mPropertyRows.reset();
        if (!shapes && namesForgotten)
            for (const KDuzHeldObject<KDuzObject>& held : geometries)
                if (auto* geometry = dynamic_cast<KDuzGeometry*>(held.Get())) geometry->ClearShapeChannelNames();
        if (layerObjects) {
            try {
                layerObjects->Restore();
            } catch (const std::bad_alloc&) {
            }
        }
        if (shapes) {
            try {
                KDuzRestoreShapeChannelsAfterWrite(root);
            } catch (const std::bad_alloc&) {
            }
        }
        // A whole write under an exporter keeps what it changed until the
        // export ends: its file may yet fail to take its place.
        if (failed)
            UndoSceneChanges();
        else if (!SideFilesDeferred())
            ForgetSceneChanges();
    };
    struct RestoreAtExit {
        const decltype(restore)& run;
        ~RestoreAtExit() { run(true); }
    } restoreAtExit{restore};
    if (scene != nullptr) {
        if (!refused) unheldFirst = std::make_unique<KDuzUnheldObjects>(scene);
        mLayerNodes = std::make_unique<KDuzLayerReferenceNodes>(scene);
        layerObjects.emplace(scene);
        // Geometries whose entries keep places are written from a plan; the
        // passes leave them alone.
        mPlacedLayers = std::make_unique<KDuzPlacedLayerPlan>(*scene);
        scene->ConnectLayerMaterialsToNodes();
        ConnectLayerTexturesToNodes(scene);
        // What the scene's objects link to is written with them, though the
        // scene does not hold it; it gets its video below as the others do.
        if (!refused) unheld = std::make_unique<KDuzUnheldObjects>(scene);
        // Videos are made for textures and for lights' images: a scene with
        // neither (its lights are its sources, as every object on its
        // nodes) is not walked for them.
        if (SourceCount(scene, KDuzTexture::ClassId()) > 0 || SourceCount(scene, KDuzLight::ClassId()) > 0) {
            std::vector<KDuzObject*> found;
            KDuzCollectSrcObjects(scene, KDuzTexture::ClassId(), found);
            for (KDuzObject* object : found) {
                auto* texture = dynamic_cast<KDuzTexture*>(object);
                if (texture == nullptr || texture->GetSrcObjectCount(KDuzVideo::ClassId()) != 0) continue;
                withoutVideo.emplace_back(texture);
                TextureNames kept{KDuzHeldObject<KDuzTexture>(texture), texture->GetFileName(),
                                  texture->GetRelativeFileName(), texture->GetMediaName()};
                if (!kept.file.IsValid() || !kept.relative.IsValid() || !kept.media.IsValid()) throw std::bad_alloc();
                textureNames.push_back(std::move(kept));
            }
            KDuzCollectSrcObjects(scene, KDuzNode::ClassId(), found);
            for (KDuzObject* object : found)
                if (auto* node = dynamic_cast<KDuzNode*>(object);
                    node != nullptr && node->GetLight() != nullptr && node->GetSrcObjectCount(KDuzVideo::ClassId()) == 0)
                    withoutVideo.emplace_back(node);
            scene->CreateVideosForTextures();
            madeVideos.reserve(withoutVideo.size());
            for (const KDuzHeldObject<KDuzObject>& held : withoutVideo) {
                KDuzObject* object = held.Get();
                for (int i = 0; object != nullptr && i < object->GetSrcObjectCount(KDuzVideo::ClassId()); ++i)
                    if (KDuzObject* video = object->GetSrcObject(KDuzVideo::ClassId(), i))
                        madeVideos.emplace_back(video);
            }
        }
    }
    // Objects of one name would read back as one: each is written under a
    // name of its own, and the caller's names come back after the write.
    KDuzWrittenNames ownNames;
    KDuzWrittenNames& writtenNames = mWriteNames != nullptr ? *mWriteNames : ownNames;
    if (scene != nullptr && !refused) {
        // Attributes the scene holds only for the write were not named with
        // the others: unnamed, two geometries would be two records of one
        // name, which a read binds to one.
        if (unheldFirst != nullptr && unheldFirst->Count() > 0) NameAttributesAndDeformers(scene, &writtenNames);
        writtenNames.ClaimScene(*scene, Sources(scene, KClassId()), mWriteNames != nullptr);
        writtenNames.Resolve();
    }
    // Shape channels are renamed on the nodes of geometries with shapes;
    // without any, each geometry only forgets names, and no tree is walked.
    shapes = HasShapes(scene);
    if (!shapes) {
        const auto& all = Sources(scene, KDuzClassIdOf(eDuzClassGeometry));
        geometries.reserve(all.size());
        for (KDuzObject* geometry : all) geometries.emplace_back(geometry);
    }
    if (!refused) {
        if (shapes)
            KDuzPrepareShapeChannelsForWrite(root);
        else
            ForgetShapeChannelNames(scene);
    }
    namesForgotten = true;

    if (!refused) {
        if (!WriteDefinitions(scene) || FileInError()) {
            SetFieldFileError(GetFieldFile());
            refused = true;
        } else {
            WriteObjects(scene);
            if (FileInError()) {
                SetFieldFileError(GetFieldFile());
                refused = true;
            }
        }
    }
    if (optionsAccepted && fileAccepted && !refused) WritePassword();

    if (!refused) {
        bool failed = false;
        auto section = [&](auto&& write) {
            StopIfAsked();
            if (failed) return;
            // A stop (or a destroy) heard at the last report: nothing more
            // is walked.
            if (FileInError()) {
                SetFieldFileError(GetFieldFile());
                failed = true;
                return;
            }
            write();
            if (FileInError()) {
                SetFieldFileError(GetFieldFile());
                failed = true;
            }
        };
        StepProgress(progress);
        section([&] { WriteRelations(scene); });
        section([&] { WriteConnections(scene); });
        StepProgress(progress);
        section([&] { WriteTakes(scene); });
        StepProgress(progress);
        if (!failed && !FileInError() && Option("GLOBAL SETTINGS")) {
            KDuz* duz = GetFieldFile();
            duz->WriteComment("Version 5 settings");
            duz->WriteComment("------------------------------------------------------------------");
            duz->WriteComment("");
            duz->FieldWriteBegin(duz6::kVersion5);
            duz->FieldWriteBlockBegin();
            WriteAmbientRenderSettings(scene);
            WriteFogOptions(scene);
            WriteShadowPlanes(scene);
            WriteTimeSettings(scene);
            WriteRendererSetting(scene);
            if (FileInError()) SetFieldFileError(GetFieldFile());
            duz->FieldWriteBlockEnd();
            duz->FieldWriteEnd();
        }
        // A stop asked for at the last step before the end stops the write
        // too.
        section([] {});
    }

    if (embedding == nullptr && fileAccepted && mFile != nullptr) {
        mFile->FinishBeforeClose();
        // A refused write gets no summary: it would describe a file that
        // does not hold the scene.
        if (!mError.HasError()) WriteSummary(scene, 0);
    }
    restore(mError.HasError());
    task.End(!mError.HasError());
    return true;
}

}  // namespace duzsdk
