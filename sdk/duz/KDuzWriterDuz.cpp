/*
 * Writes a scene as a version 5 DUZ file: it creates and closes the field file, runs scene passes
 * around the write, and drives the write section by section. Write runs WriteSceneFile under the
 * base class's guard, which calls PreprocessScene, WriteScene and PostprocessScene in that order.
 * WriteScene picks the options and the target file, which is the embedding file object or the
 * writer's own. It readies shape channels, gives objects distinct names, then writes media,
 * models, takes and the remaining blocks, testing the field file's error state after each section.
 * Per-write state (mTarget, mOptions, the animation tables) is set for one WriteScene call and
 * cleared before it returns. The tree walks use explicit stacks instead of recursion.
 */
#include "sdk/duz/KDuzWriterDuz.h"

#include <cstring>
#include <limits>
#include <new>

#include "sdk/base/KDynamicArray.h"
#include "sdk/base/KProgress.h"
#include "sdk/duz/KDuz5RecordNames.h"
#include "sdk/duz/KDuzSharedWriteRecords.h"
#include "sdk/duz/KDuzWriteSteps.h"
#include "sdk/duz/KDuzWrittenNames.h"
#include "sdk/geometry/KDuzGeometry.h"
#include "sdk/geometry/KDuzGeometryConverter.h"
#include "sdk/io/IDuzObject.h"
#include "sdk/object/KDuzPlugMaking.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzSceneRenamer.h"
#include "sdk/io/KDuzStreamOptionsDuz.h"
#include "sdk/io/KDuzStreamOptionsFormats.h"
#include "sdk/object/KDuzClassTree.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNodeAttribute.h"
#include "sdk/scene/KDuzScene.h"
#include "sdk/scene/KDuzTakeDescription.h"

namespace duzsdk {

namespace {

// The version tag of the files whose scenes this writer prepares before
// writing (pivots converted, NURBS surfaces made patches, names settled).
constexpr char kPreparedSceneTag[] = "DUZ53_MB55";

// Objects that are not take node containers give false, so their flags stay false. With
// components, any one of the X, Y or Z sub-channels being animated makes the whole channel count
// as animated.
bool Animated(KDuzObject* object, const char* channel, bool components) {
    auto* container = dynamic_cast<KDuzTakeNodeContainer*>(object);
    if (container == nullptr) return false;
    if (!components) return container->IsChannelAnimated(channel);
    return container->IsChannelAnimated(channel, "X") || container->IsChannelAnimated(channel, "Y") ||
           container->IsChannelAnimated(channel, "Z");
}

}  // namespace

// mSteps keeps the exporter that owns this writer, so progress reports and stop requests can reach
// it.
KDuzWriterDuz::KDuzWriterDuz(KDuzSdkManager* manager, KDuzExporter* owner) : KDuzWriter(manager), mSteps(owner) {}

// Closing first flushes what is still buffered before the file object is released.
KDuzWriterDuz::~KDuzWriterDuz() {
    if (mFile != nullptr) {
        FileClose();
        if (mFile != nullptr) mFile->Destroy();
        mFile = nullptr;
    }
}

// mTarget is set only inside WriteScene, so during an embedded write every record goes into the
// embedding file object.
KDuz* KDuzWriterDuz::GetFieldFile() const { return mTarget != nullptr ? mTarget : mFile; }

// ---- file -------------------------------------------------------------------

bool KDuzWriterDuz::FileCreate(const char* fileName) {
    // The file object is made once and reused by later FileCreate calls; the property format flag
    // is set only when it is made.
    if (mFile == nullptr) {
        mFile = IDuzObject::Create();
        // No memory for the field file.
        if (mFile == nullptr) {
            SetOutOfMemory(fileName);
            return false;
        }
        mFile->SetPropertyFormatFlag(true);
    }
    KDuzFileHeaderInfo header;
    header.fileVersion = duz5::kFileVersion;
    // Enciphered files are binary as well: mode 2 gives binary true and enciphered true, mode 1
    // gives binary only, and only eAscii writes text.
    const bool binary = mFileMode == eBinary || mFileMode == eEnciphered;
    return CreateFieldFile(mFile, fileName, binary, mFileMode == eEnciphered, header);
}

bool KDuzWriterDuz::FileClose() {
    if (mFile == nullptr) {
        mError.SetLastError(eFileNotOpened);
        return false;
    }
    // The error code and text are read before Destroy, because they live in the file object.
    // Whether the close succeeds or fails, the object is destroyed and mFile becomes null, so the
    // next write needs FileCreate again.
    const bool wasOpen = mFile->IsOpen();
    // The close writes what is still buffered (all of a small text file)
    // and the file's end: it fails as any write does.
    const bool closed = wasOpen && mFile->ProjectClose();
    const int code = mFile->GetLastErrorID();
    const KString text(mFile->GetLastErrorString());
    if (closed) {
        mFile->Destroy();
        mFile = nullptr;
        return true;
    }
    // A file that was never open, or that reports not-opened, gives eFileNotOpened; a full disk
    // goes through the field-file error path; any other failure is reported as
    // eEmbeddedOutOfMemory with the file's own text.
    if (!wasOpen || code == KDuz::kErrorFileNotOpened)
        mError.SetLastError(eFileNotOpened);
    else if (code == KDuz::kErrorNoSpaceLeft)
        SetFieldFileError(mFile);   // a full disk, as every writer reports it
    else
        mError.SetLastErrorWithText(eEmbeddedOutOfMemory, text.Buffer());
    mFile->Destroy();
    mFile = nullptr;
    return false;
}

bool KDuzWriterDuz::IsFileOpen() { return mFile != nullptr; }

// The argument is ignored; every call returns a new writer option set.
KDuzStreamOptions* KDuzWriterDuz::CreateWriteOptions(int /*unused*/) {
    return KDuzStreamOptionsDuzWriter::Create(mManager, "");
}

KDuzStreamOptions* KDuzWriterDuz::GetWriteOptions() {
    return GuardOptions([&] { return CreateWriteOptions(0); });
}

// Besides the writer's own sets, only motion writer sets are accepted; WriteScene swaps them for
// fresh defaults.
bool KDuzWriterDuz::TakesOtherOptions(const KDuzStreamOptions& options) const {
    return dynamic_cast<const KDuzStreamOptionsMotionWriter*>(&options) != nullptr;
}

bool KDuzWriterDuz::Write(KDuzScene* scene, KDuzStreamOptions* options) {
    // The path is read before the write so the guard can name the file; it is empty when no file
    // was created.
    const std::string path = mFile != nullptr ? mFile->GetOpenedPath().Buffer() : "";
    return GuardWrite(scene, path.c_str(), [&] { return WriteSceneFile(scene, options); });
}

// A failed or taken-back write gives the media names back, while KeepWrite drops them so the
// exporter keeps the written names.
void KDuzWriterDuz::AfterFailedWrite() { RestoreMediaNames(); }

void KDuzWriterDuz::TakeBackWrite() noexcept { RestoreMediaNames(); }

void KDuzWriterDuz::KeepWrite() noexcept { mKeptMediaNames.clear(); }

bool KDuzWriterDuz::WriteSceneFile(KDuzScene* scene, KDuzStreamOptions* options) {
    // The error is cleared so an earlier write's error cannot fail this one. PostprocessScene runs
    // even after a failed write; the result comes only from WriteScene.
    mError.ClearError();
    PreprocessScene(scene);
    const bool written = WriteScene(scene, options, nullptr);
    PostprocessScene(scene);
    return written;
}

// ---- scene passes -------------------------------------------------------------

bool KDuzWriterDuz::PreprocessScene(KDuzScene* scene) {
    // Only scenes meant for the prepared tag get these passes, and the method returns false either
    // way.
    if (scene == nullptr || GetFileVersionTag() != KString(kPreparedSceneTag)) return false;
    if (KDuzNode* root = scene->GetRootNode()) root->ConvertPivotAnimationRecursive(1, mFrameRate, 1);
    KPointerArray<KDuzNode> surfaces;
    scene->FillNodeAttributeList(surfaces, KDuzNodeAttribute::eNurbsSurface, true);
    if (surfaces.Count() > 0) {
        // A creator gives null only when memory ran out: the write fails.
        KDuzGeometryConverter* converter = KDuzMade(KDuzGeometryConverter::Create(mManager, ""));
        bool outOfMemory = false;
        // The loop stops at the first surface after which the converter reports it ran out of
        // memory. The converter is destroyed before bad_alloc is thrown, so it is not leaked.
        for (int i = 0; i < surfaces.Count() && !outOfMemory; ++i) {
            converter->ConvertNurbsSurfaceInPlace(surfaces[i]);
            outOfMemory = converter->RanOutOfMemory();
        }
        converter->Destroy();
        if (outOfMemory) throw std::bad_alloc();
    }
    // Renaming mode 6 is turned into mode 1 on the writer itself, and that change lasts for later
    // writes.
    if (GetRenamingMode() == 6) SetRenamingMode(1);
    KDuzSceneRenamer(scene).RenameFor(GetRenamingMode(), KDuzRenamingStrategy::eUtf8Names);
    return false;
}

bool KDuzWriterDuz::PostprocessScene(KDuzScene* /*scene*/) {
    // The result depends only on the tag; the scene is not touched here.
    return GetFileVersionTag() == KString(kPreparedSceneTag);
}

std::vector<KDuzObject*> KDuzWriterDuz::Collect(const KDuzScene* scene, int classIndex) {
    std::vector<KDuzObject*> out;
    // An invalid class id or a null scene gives an empty list.
    const KClassId classId = KDuzClassIdOf(static_cast<EDuzClass>(classIndex));
    if (scene != nullptr && classId.IsValid()) KDuzCollectSrcObjects(scene, classId, out);
    return out;
}

std::vector<KDuzNode*> KDuzWriterDuz::ChildrenOf(const KDuzNode* node) {
    std::vector<KDuzObject*> sources;
    // Sources that are not nodes are dropped by the cast, so the result holds nodes only.
    if (node != nullptr) KDuzCollectSrcObjects(node, KDuzNode::ClassId(), sources);
    std::vector<KDuzNode*> children;
    children.reserve(sources.size());
    for (KDuzObject* source : sources)
        if (auto* child = dynamic_cast<KDuzNode*>(source)) children.push_back(child);
    return children;
}

namespace {

// Holds a node, its children gathered once when it is pushed, and the index of the next child to
// visit.
struct Pending {
    KDuzNode* node;
    std::vector<KDuzNode*> children;
    size_t next = 0;
};

}  // namespace

// Each node is visited before its children are gathered, so a false return stops the walk before
// ChildrenOf touches that node. Example: root A with children B and C, where B has child D, is
// visited in the order A, B, D, C.
void KDuzWriterDuz::VisitPreOrder(KDuzNode* start, const std::function<bool(KDuzNode*)>& visit) {
    if (start == nullptr || !visit(start)) return;
    std::vector<Pending> stack;
    stack.push_back({start, ChildrenOf(start)});
    while (!stack.empty()) {
        // top is read before the push_back below, which may reallocate the stack and move its
        // elements.
        Pending& top = stack.back();
        if (top.next >= top.children.size()) {
            stack.pop_back();
            continue;
        }
        KDuzNode* child = top.children[top.next++];
        if (!visit(child)) return;
        stack.push_back({child, ChildrenOf(child)});
    }
}

void KDuzWriterDuz::VisitPostOrder(KDuzNode* start, const std::function<void(KDuzNode*)>& visit) {
    if (start == nullptr) return;
    std::vector<Pending> stack;
    stack.push_back({start, ChildrenOf(start)});
    while (!stack.empty()) {
        Pending& top = stack.back();
        if (top.next >= top.children.size()) {
            // The node is copied out before pop_back destroys its entry. For the same tree as
            // above, the post-order walk gives D, B, C, A.
            KDuzNode* done = top.node;
            stack.pop_back();
            visit(done);
            continue;
        }
        KDuzNode* child = top.children[top.next++];
        stack.push_back({child, ChildrenOf(child)});
    }
}

void KDuzWriterDuz::PrepareShapeChannels(KDuzNode* start) { KDuzPrepareShapeChannelsForWrite(start); }

void KDuzWriterDuz::RestoreShapeChannels(KDuzNode* start) { KDuzRestoreShapeChannelsAfterWrite(start); }

// ---- helpers ------------------------------------------------------------------

bool KDuzWriterDuz::Option(const char* name) const {
    // With no options, or with an option that is not set, the answer is false.
    return mOptions != nullptr && mOptions->GetBoolOption(name, false);
}

// Gives null for an object that BuildAnimationTables did not meet, and for every object once the
// tables are cleared.
const KDuzTextureAnimationFlags* KDuzWriterDuz::FindTextureFlags(const KDuzObject* texture) const {
    auto it = mTextureFlags.find(texture);
    return it != mTextureFlags.end() ? it->second.get() : nullptr;
}

const KDuzMaterialAnimationFlags* KDuzWriterDuz::FindMaterialFlags(const KDuzObject* material) const {
    auto it = mMaterialFlags.find(material);
    return it != mMaterialFlags.end() ? it->second.get() : nullptr;
}

void KDuzWriterDuz::BuildAnimationTables(KDuzScene* scene) {
    // Both tables are keyed by object pointer, so a second entry for the same object replaces the
    // first. Translation, rotation, scaling and the colours are tested per component; alpha,
    // opacity, shininess and reflectivity are tested as single channels.
    for (KDuzObject* texture : Collect(scene, eDuzClassTexture)) {
        auto flags = std::make_unique<KDuzTextureAnimationFlags>();
        flags->translation = Animated(texture, "Translation", true);
        flags->rotation = Animated(texture, "Rotation", true);
        flags->scaling = Animated(texture, "Scaling", true);
        flags->alpha = Animated(texture, "Alpha", false);
        mTextureFlags[texture] = std::move(flags);
    }
    for (KDuzObject* material : Collect(scene, eDuzClassSurfaceMaterial)) {
        auto flags = std::make_unique<KDuzMaterialAnimationFlags>();
        flags->ambient = Animated(material, "Ambient", true);
        flags->diffuse = Animated(material, "Diffuse", true);
        flags->specular = Animated(material, "Specular", true);
        flags->emissive = Animated(material, "Emissive", true);
        flags->opacity = Animated(material, "Opacity", false);
        flags->shininess = Animated(material, "Shininess", false);
        flags->reflectivity = Animated(material, "Reflectivity", false);
        mMaterialFlags[material] = std::move(flags);
    }
}

// ---- the write driver ---------------------------------------------------------

bool KDuzWriterDuz::WriteScene(KDuzScene* scene, KDuzStreamOptions* options, IDuzObject* embedding) {
    // Until options are accepted below, Option reads false.
    mOptions = nullptr;
    bool result = true;
    int mediaCount = 0;
    // One step covers the models, plus one for each selected take: three takes with two of them
    // selected give a total of 3.
    int stepTotal = 1;
    // The defaults a motion writer's set stands for, made for this write.
    KDuzOwnedWriteOptions fresh(mManager, mSteps);
    IProgress* progress = KProgressGetGlobal();
    KProgressTaskScope task(progress);
    // Watched once the write begins to gather the scene's objects.
    mSteps.Watch(mManager);

    bool fileInUse = false;
    bool refused = false;
    // The writer's own set is used as given and a motion set is swapped for fresh defaults.
    // Anything else, null included, is refused with eStreamOptionsNotSet.
    if (auto* writerOptions = dynamic_cast<KDuzStreamOptionsDuzWriter*>(options)) {
        mOptions = writerOptions;
    } else if (KDuzStreamOptionsDuzWriter* defaults =
                   dynamic_cast<KDuzStreamOptionsMotionWriter*>(options) != nullptr ? fresh.Make() : nullptr) {
        mOptions = defaults;
    } else {
        mError.SetLastError(eStreamOptionsNotSet);
        result = false;
    }
    if (result && scene == nullptr) {
        mError.SetLastError(eStreamOptionsNotSet);
        result = false;
    }
    if (result) {
        if (embedding != nullptr) {
            mTarget = embedding;
            fileInUse = true;
        } else if (mFile == nullptr || !mFile->IsOpen()) {
            mError.SetLastError(eFileNotCreated);
            result = false;
        } else {
            mTarget = mFile;
            fileInUse = true;
        }
        // refused marks a write that must get no summary, unlike a write that fails partway.
        if (fileInUse && KDuzPasswordNeedsBinary(*mTarget, mOptions)) {
            mError.SetLastErrorWithText(eStreamOptionsNotSet, kDuzPasswordNeedsBinaryText);
            result = false;
            refused = true;
        }
    }
    if (fileInUse) {
        for (int i = 0; i < mOptions->GetTakeDescriptionCount(); ++i) {
            const KDuzTakeDescription* take = mOptions->GetTakeDescription(i);
            if (take != nullptr && take->select) ++stepTotal;
        }
    }
    if (progress != nullptr) progress->SetTotal(stepTotal);
    // The nodes outside the root's tree are written too (as top-level
    // models); their geometries' shape channels are readied as the tree's.
    std::vector<KDuzNode*> detached;
    std::vector<KDuzHeldObject<KDuzNode>> detachedHeld;
    // Shape channels are prepared even for a refused write; the end of this method restores them
    // under the same scene and root test, so the two always pair up.
    if (scene != nullptr && scene->GetRootNode() != nullptr) {
        detached = DetachedNodes(scene);
        PrepareShapeChannels(scene->GetRootNode());
        for (KDuzNode* top : detached) PrepareShapeChannels(top);
        // Given back after the write, which the progress listener may have
        // destroyed some of meanwhile.
        detachedHeld.reserve(detached.size());
        // The held handles let the restore skip detached nodes destroyed meanwhile; the raw
        // pointers are used only during the write.
        for (KDuzNode* top : detached) detachedHeld.emplace_back(top);
    }
    // Objects of one name would read back as one: each is written under a
    // name of its own, and the caller's names come back after the write.
    KDuzWrittenNames writtenNames;
    if (result) {
        writtenNames.ClaimScene(*scene, Collect(scene, eDuzClassObject));
        writtenNames.Resolve();
    }

    // Polls for a stop request, then copies any field-file error to the writer's error and clears
    // result; it returns whether to go on.
    auto check = [&]() {
        StopIfAsked();
        if (!FileInError()) return true;
        SetFieldFileError(GetFieldFile());
        result = false;
        return false;
    };
    if (result) {
        // This lambda runs at once, so a failed check returns out of the rest of the sequence
        // while the cleanup below still runs.
        [&] {
            if (Option("TEXTURE")) {
                WriteMedia(scene, Option("EMBEDDED"), mediaCount);
                if (!check()) return;
            }
            WriteCameraSwitcher(scene);
            if (!check()) return;
            BuildAnimationTables(scene);
            ReportProgress("Storing models", 0.0f);
            mModelsStored = 0;
            // Example: root child count 4 and one detached node whose count is 2 give 4 + 1 + 2 =
            // 7 models.
            mModelsTotal = scene->GetRootNode()->GetChildCount(true);
            for (const KDuzNode* node : detached) mModelsTotal += 1 + node->GetChildCount(true);
            WriteModelTree(scene->GetRootNode());
            if (!check()) return;
            WriteDetachedModels(detached);
            if (!check()) return;
            StepProgress(progress);
            if (!check()) return;
            KDuzWritePasswordOption(*GetFieldFile(), mOptions);
            if (!check()) return;
            if (Option("ANIMATION")) {
                WriteTakes(scene);
                check();
            }
        }();
    }
    // These tables serve only the models and takes; they are cleared whether or not that first
    // batch failed.
    mTextureFlags.clear();
    mMaterialFlags.clear();
    mMaterialsMet.clear();
    mMaterialsMetSet.clear();
    if (result) {
        [&] {
            if (Option("GOBO")) {
                WriteGoboManager(scene);
                if (!check()) return;
            }
            if (Option("CHARACTER")) {
                WriteCharacters(scene);
                if (!check()) return;
            }
            WriteSceneGenericPersistence(scene);
            if (!check()) return;
            if (Option("CHARACTER")) {
                WriteConstraints(scene);
                if (!check()) return;
            }
            if (Option("GLOBAL SETTINGS")) {
                WriteGlobalSettings(scene);
                WriteRendererSettings(scene);
                check();
            }
        }();
    }
    // A stop asked for at the last step before the end stops the write too.
    if (result) check();
    // A refused write (no options, no file, a password the file cannot
    // hold) gets no summary: there is nothing it could describe. A failed section still closes the
    // file with its summary.
    if (embedding == nullptr && fileInUse && !refused) {
        // The summary goes only into the writer's own file, after FinishBeforeClose; a section
        // that failed still gets one.
        mFile->FinishBeforeClose();
        WriteSummary(scene, mediaCount);
    }
    // With mTarget cleared, GetFieldFile returns the writer's own file again.
    mTarget = nullptr;
    mOptions = nullptr;
    // A failed write leaves the media names as the caller had them; a whole
    // one under an exporter keeps them until the export ends.
    if (!result)
        RestoreMediaNames();
    else if (!SideFilesDeferred())
        mKeptMediaNames.clear();
    // Shape channels are restored under the same condition they were prepared, with detached nodes
    // reached through their held handles.
    if (scene != nullptr && scene->GetRootNode() != nullptr) {
        RestoreShapeChannels(scene->GetRootNode());
        for (const KDuzHeldObject<KDuzNode>& top : detachedHeld)
            if (KDuzNode* node = top.Get()) RestoreShapeChannels(node);
    }
    task.End(result);
    return result;
}

}  // namespace duzsdk
