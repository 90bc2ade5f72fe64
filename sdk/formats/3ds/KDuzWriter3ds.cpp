#include "sdk/formats/3ds/KDuzWriter3ds.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/animation/KFCurveNode.h"
#include "sdk/base/KPath.h"
#include "sdk/base/KgeMath.h"
#include "sdk/formats/3dsftk/FtkBackground.h"
#include "sdk/formats/3dsftk/FtkCamera.h"
#include "sdk/formats/3dsftk/FtkChunk.h"
#include "sdk/formats/3dsftk/FtkDatabase.h"
#include "sdk/formats/3dsftk/FtkError.h"
#include "sdk/formats/3dsftk/FtkFile.h"
#include "sdk/formats/3dsftk/FtkKfHierarchy.h"
#include "sdk/formats/3dsftk/FtkKfMotion.h"
#include "sdk/formats/3dsftk/FtkLight.h"
#include "sdk/formats/3dsftk/FtkMeshSettings.h"
#include "sdk/formats/3dsftk/FtkTriMesh.h"
#include "sdk/formats/3ds/KRenamingStrategy3DS.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/io/KDuzSavedNames.h"
#include "sdk/io/KDuzSceneRenamer.h"
#include "sdk/io/KDuzStreamOptionsFormats.h"
#include "sdk/io/KDuzWriteProgress.h"
#include "sdk/object/KDuzPlug.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/object/KObjectList.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzGlobalLightSettings.h"
#include "sdk/scene/KDuzLight.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNodeAttribute.h"
#include "sdk/scene/KDuzScene.h"

namespace duzsdk {

namespace {

constexpr double kInchToCm = 0.3937007874015748;
constexpr int kRenameFor3ds = 3;
constexpr char kRootPrefix[] = "Duz_Roo";
constexpr char kDummyPrefix[] = "$$$DUMMY.";

// The manager's objects of a class in registration order, in one pass (a
// look-up by index would collect them again for every index).
std::vector<KDuzObject*> RegisteredObjects(KDuzSdkManager* manager, const KClassId& classId) {
    std::vector<KDuzObject*> out;
    KObjectList* registry = manager != nullptr ? manager->GetObjectRegistry() : nullptr;
    if (registry == nullptr) return out;
    const int count = registry->KPlug::GetSourceCount();
    for (int i = 0; i < count; ++i) {
        KDuzObject* object = KDuzGetPublicObject(registry->KPlug::GetSource(i));
        if (object != nullptr && object->IsRuntime(classId)) out.push_back(object);
    }
    return out;
}

bool StartsWithRoot(const char* name) { return name != nullptr && std::strncmp(name, kRootPrefix, 7) == 0; }

// A float as it is written: the fewest digits that read back as it.
std::string FloatText(float value) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

}  // namespace

KDuzWriter3DS::KDuzWriter3DS(KDuzSdkManager* manager) : KDuzWriter(manager), mMeshes(manager) {}

KDuzWriter3DS::~KDuzWriter3DS() {
    FtkContextScope toolkit(mToolkit);
    ReleaseToolkit();
}

void KDuzWriter3DS::ReleaseToolkit() {
    if (mMeshSettings != nullptr) FtkMeshSettingsRelease(&mMeshSettings);
    if (mDatabase != nullptr) FtkDatabaseRelease(&mDatabase);
    if (mFile != nullptr) FtkCloseAllFiles();
    mFile = nullptr;
    ReleaseLent();
}

bool KDuzWriter3DS::FileCreate(const char* fileName) {
    if (fileName == nullptr) return false;
    FtkContextScope toolkit(mToolkit);
    ReleaseToolkit();
    // The writer's toolkit errors and files start clean.
    FtkReset();
    mFile = FtkFileOpen(fileName, "wb");
    mFileName = fileName;
    return true;
}

KDuzStreamOptions* KDuzWriter3DS::GetWriteOptions() {
    return GuardOptions([&]() -> KDuzStreamOptions* {
        KDuzStreamOptions3dsWriter* options = KDuzStreamOptions3dsWriter::Create(mManager, "");
        if (options != nullptr) options->Reset();
        return options;
    });
}

bool KDuzWriter3DS::PreprocessScene(KDuzScene* scene) {
    // A dummy read from a 3DS file is named "$$$DUMMY.<instance>": it is
    // written as that dummy again, under its instance name, and not as a
    // dummy named after the whole text (cut and numbered on every trip).
    const int count = scene != nullptr ? scene->GetNodeCount() : 0;
    for (int i = 0; i < count; ++i) {
        KDuzNode* node = scene->GetNode(i);
        const char* name = node != nullptr ? node->GetName() : nullptr;
        if (name == nullptr || std::strncmp(name, kDummyPrefix, sizeof kDummyPrefix - 1) != 0 ||
            name[sizeof kDummyPrefix - 1] == '\0')
            continue;
        KDuzObject* attribute = node->GetNodeAttribute();
        const int type = attribute != nullptr ? KDuzNode::GetAttributeTypeOf(attribute) : 0;
        if (type == KDuzNodeAttribute::eMesh || type == KDuzNodeAttribute::ePatch || type == KDuzNodeAttribute::eNurb ||
            type == KDuzNodeAttribute::eLight || type == KDuzNodeAttribute::eCamera)
            continue;
        node->SetName(name + sizeof kDummyPrefix - 1, false);
    }
    KDuzSceneRenamer renamer(scene);
    // A 3DS file holds the names of nodes and materials alone: the other
    // objects keep theirs, and the names already legal and apart are not
    // copied through the renaming's passes (a million null nodes' were).
    // It holds no camera-switcher node: a caller's node of its name clashes
    // with none.
    if (scene != nullptr) renamer.LeaveOut(scene->GetCameraSwitcherNode());
    renamer.RenameFor(kRenameFor3ds, KDuzRenamingStrategy::eAsciiNames, KDuzSceneRenamer::eNodesAndMaterials);
    return true;
}

bool KDuzWriter3DS::Advance() {
    if (!mCancelled && mProgress != nullptr && !mProgress->Advance(1)) {
        mCancelled = true;
        mError.SetLastErrorWithText(eUnidentifiedError, mProgress->CanceledText());
    }
    return !mCancelled;
}

bool KDuzWriter3DS::Stopped() {
    // The caller's stop is the cause, whatever the toolkit reports after it.
    if (mCancelled || mRefused || mNumberRefused) return true;
    if (!FtkErrorPending()) return false;
    // What the format cannot hold is said as such, not as a failed write.
    const FtkWriteRefusal& refusal = FtkWriteRefusalOf();
    if (refusal.kind != FtkWriteRefusal::kNone) {
        char chunk[64];
        std::snprintf(chunk, sizeof chunk, "chunk %s (0x%04X)", FtkChunkTagName(refusal.tag),
                      static_cast<unsigned>(refusal.tag));
        const std::string where =
            std::string(chunk) + (refusal.owner.empty() ? std::string() : " of \"" + refusal.owner + "\"");
        if (refusal.kind == FtkWriteRefusal::kNotFinite) {
            RefuseNumber("A 3DS file", "a number of " + where,
                         std::isnan(refusal.value)
                             ? std::string("nan is not a finite number")
                             : "the value is not finite, or past the largest 32-bit float the file holds (" +
                                   FloatText(FLT_MAX) + ")");
        } else {
            const std::string text =
                "The 3DS file passes the most bytes it may have, " + std::to_string(refusal.limit) +
                (refusal.limit == kFtkFileLimit ? " (4 GiB: its chunk lengths are 32-bit)" : "") + ", in " + where;
            mError.SetLastErrorWithText(eFileNotCreated, text.c_str());
        }
        return true;
    }
    // Memory the toolkit could not have: the write's guard says so, and
    // destroys what was made.
    for (int i = 0; i < kFtkErrorSlots && FtkErrorAt(i).code != NO_FTK_ERRORS; ++i)
        if (FtkErrorAt(i).code == ERR_NO_MEM) throw std::bad_alloc();
    const FtkErrorEntry first = FtkErrorAt(0);
    // A write or close of the output that fails is a full disk (or a file
    // too large for it), as every writer reports it.
    if (first.code == ERR_WRITING_FILE || first.code == ERR_CLOSING_FILE) {
        mError.SetLastError(eOutOfDiskSpace);
        return true;
    }
    if (first.code == ERR_INVALID_DATA && *FtkKfUnnumberedParentOf() != '\0') {
        const std::string text = std::string("Too many keyframer nodes: the parent of \"") + FtkKfUnnumberedParentOf() +
                                 "\" cannot be numbered in a 3DS file (16 bits), so it would be read as another node";
        mError.SetLastErrorWithText(eFileNotCreated, text.c_str());
        return true;
    }
    mError.SetLastErrorWithText(eFileNotCreated, first.text != nullptr ? first.text : "3DS toolkit error");
    return true;
}

// ---- axes ----------------------------------------------------------------------------

void KDuzWriter3DS::ToZUpPoint(const double in[3], double out[3]) {
    const double x = in[0], y = in[1], z = in[2];
    out[0] = x;
    out[1] = -z;
    out[2] = y;
}

void KDuzWriter3DS::ToZUpScale(const double in[3], double out[3]) {
    const double x = in[0], y = in[1], z = in[2];
    out[0] = x;
    out[1] = z;
    out[2] = y;
}

void KDuzWriter3DS::ToZUpRotation(const double in[3], double out[3]) {
    double q[4];
    KgeQuaternionFromEulerXYZ(q, in[0], in[1], in[2]);
    const double converted[4] = {q[0], -q[2], q[1], q[3]};
    KgeQuaternionToEulerXYZ(out, converted);
}

// ---- write driver --------------------------------------------------------------------

bool KDuzWriter3DS::Write(KDuzScene* scene, KDuzStreamOptions* options) {
    FtkContextScope toolkit(mToolkit);
    const std::string path = mFileName.c_str();
    return GuardWrite(scene, path.c_str(), [&] { return WriteSceneFile(scene, options); });
}

void KDuzWriter3DS::AfterFailedWrite() {
    FtkContextScope toolkit(mToolkit);
    ReleaseToolkit();
    FtkErrorReset();
    mScene = nullptr;
    mNodeObjects.reset();
    mMeshes.Clear();
}

bool KDuzWriter3DS::WriteSceneFile(KDuzScene* scene, KDuzStreamOptions* options) {
    if (scene == nullptr) {
        mError.SetLastError(eUnidentifiedError);
        return false;
    }
    const KDuzSavedNames names(mManager);
    // Progress: a step for each node walked and for each mesh and keyframer
    // object node made at the save; a caller that follows it can stop the
    // write at any step.
    KDuzWriteProgress progress("Writing 3DS file", &mProgress, mManager);
    PreprocessScene(scene);
    mScene = scene;
    mNodeObjects = std::make_unique<KDuzNodeLayerObjects>(scene);
    mRefused = false;
    mNumberRefused = false;
    mMapWarnings.clear();
    // Map names in a 3DS file hold at most twelve characters.
    mTextureCopies.Start(mFileName, 12);
    mCancelled = false;
    const bool initialised = InitWrite(options);
    if (!initialised) {
        ReleaseToolkit();
        return false;
    }
    mPlacement.Start(mAnimationEnabled);
    if (mRootNode != nullptr) WriteNode(mRootNode);
    // The meshes and object nodes are made again at the save, one step each.
    if (!mCancelled) progress.SetTotal(mNodesWalked + static_cast<int64_t>(mLenders.size()) + LentNodeCount());
    if (Stopped() || !SideFilesWhole()) {
        ReleaseToolkit();
        DropSideFiles();
        mPlacement.Clear();
        return false;
    }

    KDuzGlobalLightSettings* lights = scene->GetGlobalLightSettings();
    if (mAmbientLight && lights != nullptr) {
        const KDuzRGBAColor ambient = lights->GetAmbientColor();
        mMeshSettings->ambientLight = {static_cast<float>(ambient.mRed), static_cast<float>(ambient.mGreen),
                                       static_cast<float>(ambient.mBlue)};
    } else {
        mMeshSettings->ambientLight = {0.0f, 0.0f, 0.0f};
    }
    mMeshSettings->masterScale = mRescaling ? static_cast<float>(mRescaleFactor) : 1.0f;
    mMeshSettings->shadowMapSize = 500;
    mMeshSettings->rayBias = 3.0f;
    mMeshSettings->shadowFilter = 3.0f;
    FtkMeshSettingsPut(mDatabase, mMeshSettings);
    if (Stopped()) {
        ReleaseToolkit();
        DropSideFiles();
        return false;
    }

    FtkKfSettings* made = nullptr;
    FtkKfSettingsInit(&made);
    if (const Held<FtkKfSettings, FtkKfSettingsRelease> settings{made}) {
        settings->animLength = static_cast<int32_t>(mAnimStop.GetFrame(true));
        FtkKfSettingsPut(mDatabase, settings.get());
    }
    const bool saved = SaveAndClose();
    // The meshes lent their arrays to the save: they go only now.
    ReleaseLent();
    mPlacement.Clear();
    mMeshes.Clear();
    mNodeObjects.reset();
    // A stop asked for at the save's last step stops the write too.
    const bool whole = saved && progress.Succeeded();
    if (saved && !whole) mError.SetLastErrorWithText(eUnidentifiedError, progress.CanceledText());
    // The texture copies join the file once it is whole (under an export,
    // once it has taken its place).
    if (!CloseSideFiles(whole) || !whole) return false;
    PostprocessScene(scene);
    return true;
}

bool KDuzWriter3DS::InitWrite(KDuzStreamOptions* options) {
    mRootNode = mScene->GetRootNode();
    if (dynamic_cast<KDuzStreamOptions3dsWriter*>(options) != nullptr) {
        struct Row {
            const char* name;
            bool* member;
        };
        const Row rows[] = {{"TEXTURE", &mTexture},          {"MATERIAL", &mMaterial},   {"ANIMATION", &mAnimation},
                            {"MESH", &mMesh},                {"LIGHT", &mLight},         {"CAMERA", &mCamera},
                            {"AMBIENT LIGHT", &mAmbientLight}, {"REFERENCENODE", &mReferenceNode},
                            {"RESCALING", &mRescaling},      {"TEXUVBYPOLY", &mTexUVByPoly}};
        for (const Row& row : rows) *row.member = options->GetBoolOption(row.name, *row.member);
    } else {
        mError.SetLastError(eStreamOptionsNotSet);
    }
    mRescaleFactor = mRescaling ? kInchToCm : 1.0;

    FtkDatabaseInit(&mDatabase);
    if (Stopped()) return false;
    FtkDatabaseCreate(mDatabase, kFtkMeshDatabase);
    if (Stopped()) return false;
    FtkMeshSettingsInit(&mMeshSettings);
    if (Stopped()) return false;

    // A node that a written camera or spotlight looks at is its target
    // track: a target without children of its own is not written again as
    // a dummy, else each round trip adds a node per target.
    mLookAtTargets.clear();
    mNodesWalked = mWalkSteps = 0;
    if (mRootNode != nullptr) mLookAtTargets = LookAtTargets(mRootNode, mNodesWalked, mWalkSteps);

    // Legal names: one numbering for nodes, another for materials. Objects
    // of another scene of the manager are not in the file, nor targets the
    // file does not name: their names must not number the names of this
    // one (a camera's target, cut to the camera's name, took the next
    // camera's). Names that fit are kept first, so that no name cut and
    // numbered before them ("Camera0_rig" as "Camera01") takes theirs.
    {
        // Not in the file either: the scene's camera-switcher node.
        const KDuzNode* switcher = mScene->GetCameraSwitcherNode();
        // `named` is told each object and its name in the file.
        auto legalise = [&](const KClassId& classId, unsigned limit, const auto& named) {
            KRenamingStrategy3DS strategy;
            std::vector<KDuzObject*> numbered;
            for (KDuzObject* object : RegisteredObjects(mManager, classId)) {
                const KDuzObject* home = object->GetScene();
                if ((home != nullptr && home != mScene) || object == switcher) continue;
                if (TargetOnly(dynamic_cast<const KDuzNode*>(object))) continue;
                KString name(object->GetName());
                if (strategy.KeepText(name, limit)) {
                    object->SetName(name.Buffer(), false);
                    named(object);
                } else {
                    numbered.push_back(object);
                }
            }
            for (KDuzObject* object : numbered) {
                KString name(object->GetName());
                strategy.RenameText(name, limit);
                object->SetName(name.Buffer(), false);
                named(object);
            }
        };
        legalise(KDuzNode::ClassId(), 10, [](KDuzObject*) {});
        // A material's name is its records' before any name the writer
        // makes: a caller's "Default" stays, the writer's grey one is numbered.
        mRecordNames.Clear();
        legalise(KDuzSurfaceMaterial::ClassId(), 15,
                 [this](KDuzObject* material) { mRecordNames.Reserve(material, material->GetName()); });
    }

    mAnimationEnabled = mAnimation;
    if (mRootNode != nullptr) mRootNode->GetAnimationInterval(mAnimStart, mAnimStop);
    if (mAnimStart == mAnimStop) {
        mAnimationEnabled = false;
        mAnimStart = KTime(0);
        mAnimStop.SetTime(0, 0, 0, 100);
    }
    return true;
}

bool KDuzWriter3DS::SaveAndClose() {
    FtkDatabaseSave(mFile, mDatabase);
    if (Stopped()) {
        ReleaseToolkit();
        return false;
    }
    FtkMeshSettingsRelease(&mMeshSettings);
    FtkDatabaseRelease(&mDatabase);
    FtkCloseAllFiles();
    mFile = nullptr;
    if (Stopped()) return false;
    return true;
}

// ---- scene walk ----------------------------------------------------------------------

void KDuzWriter3DS::NodeTransform(KDuzNode* node, double t[3], double r[3], double s[3]) const {
    // A take waiting with keys tells where they start without being filled
    // where it can (its motion record fills it: once is costly enough),
    // else is filled for the question only.
    if (node->IsTakeContentPending() && !node->CurrentTakeWaitsWithoutKeys()) {
        double told[3][3];
        bool keyed[3] = {};
        if (!node->WaitingTransformAt(KTime(0), told, keyed)) {
            node->ReadCurrentTake([&](KDuzTakeNode*) { NodeTransformOfTake(node, t, r, s); });
            return;
        }
        // The groups it does not key stand at the node's values, as floats.
        const duzVectorTemplate3<double> local[3] = {node->GetLclTranslation(), node->GetLclRotation(),
                                                     node->GetLclScaling()};
        double* out[3] = {t, r, s};
        for (int g = 0; g < 3; ++g)
            for (int a = 0; a < 3; ++a) out[g][a] = keyed[g] ? told[g][a] : KFCurveRoundValue(local[g][a]);
        return;
    }
    NodeTransformOfTake(node, t, r, s);
}

void KDuzWriter3DS::NodeTransformOfTake(KDuzNode* node, double t[3], double r[3], double s[3]) const {
    KFCurve* curves[3][3] = {};
    // A take waiting to be filled stays so: its curves would hold the
    // values below as floats.
    KDuzTakeNode* take = node->GetFilledCurrentTakeNode();
    const bool waiting = node->IsTakeContentPending();
    KFCurveNode* root = take != nullptr ? take->GetCurveNode() : nullptr;
    if (root != nullptr) root->GetTRSCurves(curves[0], curves[1], curves[2]);
    const duzVectorTemplate3<double> local[3] = {node->GetLclTranslation(), node->GetLclRotation(),
                                                 node->GetLclScaling()};
    double* out[3] = {t, r, s};
    for (int g = 0; g < 3; ++g) {
        const bool all = curves[g][0] != nullptr && curves[g][1] != nullptr && curves[g][2] != nullptr;
        for (int a = 0; a < 3; ++a) {
            if (all)
                out[g][a] = curves[g][a]->Evaluate(KTime(0));
            else
                out[g][a] = waiting ? KFCurveRoundValue(local[g][a]) : local[g][a];
        }
    }
}

void KDuzWriter3DS::WriteNode(KDuzNode* node) {
    // Depth first without recursion: scenes may be chains of any depth. Each
    // node's children are taken once, in one pass, when the node is entered:
    // reading the count and each child by index would cost the number of
    // children each time, and nothing here adds or removes children.
    struct Visit {
        KDuzNode* node;
        std::vector<KDuzObject*> children;
        size_t next = 0;
        bool entered = false;
        // The matrix a 3DS reader composes for the node (through the
        // keyframer nodes above it that it finds) mirrors.
        bool mirrors = false;
    };
    if (mProgress != nullptr) mProgress->SetTotal(mWalkSteps);
    std::vector<Visit> pending;
    pending.push_back(Visit{node, {}});
    while (!pending.empty() && !Stopped()) {
        Visit& top = pending.back();
        KDuzNode* current = top.node;
        if (!top.entered) {
            top.entered = true;
            if (!Advance()) break;
            KDuzCollectSrcObjects(current, KDuzNode::ClassId(), top.children);
            double t[3], r[3], s[3];
            NodeTransform(current, t, r, s);
            KDuzObject* attribute = current->GetNodeAttribute();
            const int type = attribute != nullptr ? KDuzNode::GetAttributeTypeOf(attribute) : 0;
            const bool geometry = type == KDuzNodeAttribute::eMesh || type == KDuzNodeAttribute::ePatch ||
                                  type == KDuzNodeAttribute::eNurb;
            const bool other = !geometry && type != KDuzNodeAttribute::eLight && type != KDuzNodeAttribute::eCamera;
            const bool targetOnly = other && top.children.empty() && mLookAtTargets.count(current) > 0;
            const bool dummy = other && (current->GetParent() != nullptr || mReferenceNode) &&
                               !StartsWithRoot(current->GetName()) && !targetOnly;
            // The root and the unit node are not in the keyframer (the unit
            // node's scaling is the file's): their children are at its top.
            using Kind = KDuz3dsNodePlacement::Kind;
            auto* light = type == KDuzNodeAttribute::eLight ? dynamic_cast<KDuzLight*>(attribute) : nullptr;
            const bool lightCamera =
                (light != nullptr && mLight &&
                 (light->GetLightType() == KDuzLight::ePoint || light->GetLightType() == KDuzLight::eSpot)) ||
                (type == KDuzNodeAttribute::eCamera && mCamera && dynamic_cast<KDuzCamera*>(attribute) != nullptr);
            const Kind kind = geometry && mMesh        ? Kind::eObject
                              : dummy                  ? Kind::eDummy
                              : lightCamera            ? Kind::eLightCamera
                              : other && !targetOnly   ? Kind::eRoot
                                                       : Kind::eOther;
            const KDuz3dsNodePlacement::Placed* placed = mPlacement.Enter(current, kind);
            // A reader composes a keyframer node's matrix with its parent's
            // (a light's or camera's by its position alone); a node it does
            // not find puts its children at the top.
            const bool parentMirrors = pending.size() >= 2 && pending[pending.size() - 2].mirrors;
            if (kind == Kind::eObject || kind == Kind::eDummy) {
                const double* keyed = placed != nullptr && !placed->frames.empty() ? placed->At(0).s : s;
                const bool none = std::fabs(keyed[0]) < 1e-5 && std::fabs(keyed[1]) < 1e-5 && std::fabs(keyed[2]) < 1e-5;
                top.mirrors = parentMirrors != (!none && keyed[0] * keyed[1] * keyed[2] < 0.0);
            } else if (kind == Kind::eLightCamera) {
                top.mirrors = parentMirrors;
            }
            if (geometry) {
                if (mMesh) {
                    const bool texture = mTexture;
                    // Patches and NURBS are written as triangles made beside
                    // the scene: the caller's nodes keep their geometry.
                    if (type != KDuzNodeAttribute::eMesh) mTexture = false;
                    const double* residual = nullptr;
                    if (placed != nullptr && !placed->frames.empty()) {
                        // Written with the keys that place it as the scene
                        // does; a shear they cannot hold is in its points.
                        const KDuz3dsNodePlacement::Frame& first = placed->At(0);
                        std::copy(first.t, first.t + 3, t);
                        std::copy(first.r, first.r + 3, r);
                        std::copy(first.s, first.s + 3, s);
                        if (placed->baked) residual = placed->residual;
                    }
                    if (placed != nullptr && (placed->baked || placed->drifts)) {
                        const std::string warning =
                            std::string("Warning: \"") + current->GetName() +
                            "\" is sheared by the scaling it inherits, which 3DS keys cannot hold: " +
                            (placed->drifts ? "the shear changes over the take, so its own keys are written and its "
                                              "shape in the file differs from the scene's"
                                            : "the shear is written into its points") +
                            ".\n";
                        mMessageText += warning.c_str();
                    }
                    // The mesh matrix mirrors as the matrix a reader composes
                    // for the node does: readers mirror the points of a mesh
                    // under a mirroring matrix, so its faces come out wound
                    // as they are in the scene. Under a mirroring parent the
                    // matrix mirrors along the object's x once more; the
                    // points are written mirrored back, standing where they were.
                    if (parentMirrors) s[0] = -s[0];
                    PutMesh(current, mMeshes.MeshFor(current, false), t, r, s, current->GetName(), residual);
                    mTexture = texture;
                    if (mRefused) break;
                    PutObjectMotion(current, false);
                }
            } else if (type == KDuzNodeAttribute::eLight) {
                if (mLight && light != nullptr) {
                    if (light->GetLightType() == KDuzLight::ePoint) {
                        if (const Held<FtkLight, FtkLightRelease> record{WriteOmniLight(light, t, current->GetName())})
                            FtkLightPut(mDatabase, record.get());
                        if (const Held<FtkOmniMotion, FtkOmniMotionRelease> motion{WriteOmniMotion(current)})
                            FtkOmniMotionPut(mDatabase, motion.get());
                    } else if (light->GetLightType() == KDuzLight::eSpot) {
                        if (const Held<FtkLight, FtkLightRelease> record{WriteSpotlight(light, t, current->GetName())})
                            FtkLightPut(mDatabase, record.get());
                        if (const Held<FtkSpotMotion, FtkSpotMotionRelease> motion{WriteSpotMotion(current)})
                            FtkSpotMotionPut(mDatabase, motion.get());
                    }
                }
            } else if (type == KDuzNodeAttribute::eCamera) {
                auto* camera = dynamic_cast<KDuzCamera*>(attribute);
                if (mCamera && camera != nullptr) {
                    if (const Held<FtkCamera, FtkCameraRelease> record{WriteCamera(camera, t, current->GetName())})
                        FtkCameraPut(mDatabase, record.get());
                    if (const Held<FtkCameraMotion, FtkCameraMotionRelease> motion{WriteCameraMotion(current)})
                        FtkCameraMotionPut(mDatabase, motion.get());
                }
            } else {
                const char* name = current->GetName();
                if (StartsWithRoot(name)) mRescaleFactor = current->GetLclScaling()[0] * kInchToCm;
                if (dummy) PutObjectMotion(current, true);
            }
            continue;
        }
        if (top.next < top.children.size()) {
            auto* child = dynamic_cast<KDuzNode*>(top.children[top.next++]);
            if (child != nullptr) pending.push_back(Visit{child, {}});
        } else {
            pending.pop_back();
            mPlacement.Leave();
        }
    }
}

std::unordered_set<const KDuzNode*> KDuzWriter3DS::LookAtTargets(KDuzNode* node, int& nodeCount, int& steps) const {
    std::unordered_set<const KDuzNode*> targets;
    nodeCount = 0;
    steps = 0;
    std::vector<KDuzObject*> pending{node};
    std::vector<KDuzObject*> children;
    while (!pending.empty()) {
        auto* current = dynamic_cast<KDuzNode*>(pending.back());
        pending.pop_back();
        if (current == nullptr) continue;
        ++nodeCount;
        KDuzObject* attribute = current->GetNodeAttribute();
        const int type = attribute != nullptr ? KDuzNode::GetAttributeTypeOf(attribute) : 0;
        const bool geometry =
            type == KDuzNodeAttribute::eMesh || type == KDuzNodeAttribute::ePatch || type == KDuzNodeAttribute::eNurb;
        // Walked, then a mesh's arrays and its object node, or a dummy's
        // object node, made at the save (the count after the walk is exact).
        steps += geometry ? (mMesh ? 3 : 1) : type == KDuzNodeAttribute::eLight || type == KDuzNodeAttribute::eCamera ? 1 : 2;
        auto* light = type == KDuzNodeAttribute::eLight ? dynamic_cast<KDuzLight*>(attribute) : nullptr;
        const bool written = (type == KDuzNodeAttribute::eCamera && mCamera) ||
                             (light != nullptr && mLight && light->GetLightType() == KDuzLight::eSpot);
        if (written && current->GetLookAtTarget() != nullptr) targets.insert(current->GetLookAtTarget());
        children.clear();
        KDuzCollectSrcObjects(current, KDuzNode::ClassId(), children);
        pending.insert(pending.end(), children.begin(), children.end());
    }
    return targets;
}

bool KDuzWriter3DS::TargetOnly(const KDuzNode* node) const {
    if (node == nullptr || mLookAtTargets.count(node) == 0 || node->GetChildCount() > 0) return false;
    const KDuzObject* attribute = node->GetNodeAttribute();
    const int type = attribute != nullptr ? KDuzNode::GetAttributeTypeOf(attribute) : 0;
    return type != KDuzNodeAttribute::eMesh && type != KDuzNodeAttribute::ePatch && type != KDuzNodeAttribute::eNurb &&
           type != KDuzNodeAttribute::eLight && type != KDuzNodeAttribute::eCamera;
}

// ---- lights, cameras, background -----------------------------------------------------

namespace {

template <typename Record>
void NameAndPosition(Record* record, const double translation[3], const char* nodeName) {
    FtkCopyName(record->name, KDuzWriter3DS::kWrittenNameSize, nodeName != nullptr ? nodeName : "");
    double p[3];
    KDuzWriter3DS::ToZUpPoint(translation, p);
    record->position = {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
}

}  // namespace

FtkLight* KDuzWriter3DS::WriteOmniLight(KDuzLight* light, const double translation[3], const char* nodeName) {
    if (light == nullptr) return nullptr;
    FtkLight* made = nullptr;
    FtkLightInit(&made);
    Held<FtkLight, FtkLightRelease> record(made);
    if (!record) return nullptr;
    NameAndPosition(record.get(), translation, nodeName);
    const KDuzRGBAColor colour = light->GetColor();
    record->color = {static_cast<float>(colour.mRed), static_cast<float>(colour.mGreen),
                     static_cast<float>(colour.mBlue)};
    record->multiplier = static_cast<float>(light->GetIntensity() / 100.0);
    return record.release();
}

FtkLight* KDuzWriter3DS::WriteSpotlight(KDuzLight* light, const double translation[3], const char* nodeName) {
    if (light == nullptr) return nullptr;
    FtkLight* made = nullptr;
    FtkSpotlightInit(&made);
    Held<FtkLight, FtkLightRelease> record(made);
    if (!record) return nullptr;
    NameAndPosition(record.get(), translation, nodeName);
    const KDuzRGBAColor colour = light->GetColor();
    record->color = {static_cast<float>(colour.mRed), static_cast<float>(colour.mGreen),
                     static_cast<float>(colour.mBlue)};
    record->multiplier = static_cast<float>(light->GetIntensity() / 100.0);
    if (record->spot != nullptr) record->spot->hotspot = static_cast<float>(light->GetConeAngle());
    return record.release();
}

FtkCamera* KDuzWriter3DS::WriteCamera(KDuzCamera* camera, const double translation[3], const char* nodeName) {
    if (camera == nullptr) return nullptr;
    FtkCamera* made = nullptr;
    FtkCameraInit(&made);
    Held<FtkCamera, FtkCameraRelease> record(made);
    if (!record) return nullptr;
    NameAndPosition(record.get(), translation, nodeName);
    FtkBackground* madeBackground = nullptr;
    FtkBackgroundInit(&madeBackground);
    if (const Held<FtkBackground, FtkBackgroundRelease> background{madeBackground}) {
        const KDuzRGBAColor colour = camera->GetBackgroundColor();
        background->solid = {static_cast<float>(colour.mRed), static_cast<float>(colour.mGreen),
                             static_cast<float>(colour.mBlue)};
        if (mDatabase != nullptr) FtkBackgroundPut(mDatabase, background.get());
    }
    return record.release();
}

}  // namespace duzsdk
