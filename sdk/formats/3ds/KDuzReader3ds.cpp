#include "sdk/formats/3ds/KDuzReader3ds.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>

#include "sdk/base/KPath.h"
#include "sdk/base/KTime.h"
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
#include "sdk/formats/3dsftk/FtkMaterial.h"
#include "sdk/formats/3dsftk/FtkMeshSettings.h"
#include "sdk/formats/3dsftk/FtkPrim.h"
#include "sdk/formats/3dsftk/FtkTriMesh.h"
#include "sdk/formats/3ds/KDuz3dsMeshMatrix.h"
#include "sdk/formats/3ds/KRenamingStrategy3DS.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/io/KDuzStreamOptionsFormats.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzGlobalCameraSettings.h"
#include "sdk/scene/KDuzGlobalLightSettings.h"
#include "sdk/scene/KDuzLight.h"
#include "sdk/scene/KDuzMarker.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"
#include "sdk/scene/KDuzTakeDescription.h"

namespace duzsdk {

namespace {

constexpr int kShadingModeTextured = 4;
constexpr int kDefaultTakeFrames = 150;

// Names of records: the toolkit's fixed buffers are terminated, but a
// hostile record is not trusted to be.
template <size_t N>
std::string Name(const char (&text)[N]) {
    return std::string(text, strnlen(text, N));
}

template <typename Record, typename Objects>
std::unordered_map<std::string, int> IndexByName(const std::vector<Record*>& records, const Objects&) {
    std::unordered_map<std::string, int> index;
    for (size_t i = 0; i < records.size(); ++i) index.try_emplace(Name(records[i]->name), static_cast<int>(i));
    return index;
}

int Find(const std::unordered_map<std::string, int>& index, const std::string& name) {
    const auto found = index.find(name);
    return found == index.end() ? -1 : found->second;
}

KTime FrameTime(int64_t frame) { return KTime(frame * (KTime::kTicksPerSecond / 30)); }

// A file without keyframer nodes places its objects only by their records:
// the node made for them gets that placement as its one key, else meshes
// would sit at the origin (their points are made local) and cameras and
// lights would lose position, target, lens and colour.
void PlaceLikeMatrix(const FtkTriMesh& mesh, FtkObjectMotion& motion) {
    const float* m = mesh.meshMatrix;
    motion.pos.values[0] = FtkVector{m[9], m[10], m[11]};
    double lengths[3], turn[9];
    bool sheared = false;
    // A matrix the reader takes as the identity places by translation only.
    if (!KDuz3dsMeshMatrixTurnAndScale(m, lengths, turn, sheared)) return;
    double rows[16] = {};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) rows[r * 4 + c] = turn[r * 3 + c];
    rows[15] = 1.0;
    motion.scale.values[0] = FtkVector{float(lengths[0]), float(lengths[1]), float(lengths[2])};
    double q[4];
    KgeMatrixToQuaternion(q, rows);
    const double half = std::acos(std::clamp(q[3], -1.0, 1.0));
    const double sine = std::sin(half);
    if (!(std::fabs(sine) > 1e-12)) return;
    // The reader turns a key by the negated angle.
    motion.rot.values[0] = FtkRotKey{float(-2.0 * half), float(q[0] / sine), float(q[1] / sine), float(q[2] / sine)};
}

}  // namespace

// What the toolkit's first error says of the file, in its terms.
std::string KDuzReader3DS::DamageReason(int code, long offset) const {
    struct Row {
        int code;
        const char* reason;
    };
    static constexpr Row kReasons[] = {
        {ERR_INVALID_CHUNK, "A length or count runs past the end of its chunk or of the file"},
        {ERR_INVALID_DATA, "A value is out of range"},
        {ERR_UNFOUND_CHUNK, "A chunk the record needs is missing"},
        {ERR_STRING_TOO_LONG, "A text is too long"},
        {ERR_NO_MEM, "Not enough memory"},
    };
    if (code == ERR_READING_FILE) {
        std::error_code failed;
        const auto size = std::filesystem::file_size(mPath, failed);
        if (!failed && offset >= 0 && static_cast<uintmax_t>(offset) >= size) return "The file ends there";
        return "A text does not end within the " + std::to_string(kFtkTextNameLimit) +
               " bytes a 3DS reader takes, or the file cannot be read there";
    }
    for (const Row& row : kReasons) {
        if (row.code == code) return row.reason;
    }
    // The toolkit's text without its code, to the end of its first sentence.
    std::string reason = FtkErrorText(code);
    const size_t name = reason.find(": ");
    if (name != std::string::npos) reason.erase(0, name + 2);
    const size_t sentence = reason.find('.');
    if (sentence != std::string::npos) reason.erase(sentence);
    return reason;
}

KDuzReader3DS::KDuzReader3DS(KDuzSdkManager* manager) : KDuzReader(manager) {}

KDuzReader3DS::~KDuzReader3DS() {
    FtkContextScope toolkit(mToolkit);
    ReleaseRecords();
    FileClose();
}

bool KDuzReader3DS::FileOpen(const char* fileName) {
    FtkContextScope toolkit(mToolkit);
    // Opening says why it failed: memory may run out even for that.
    bool opened = false;
    GuardOpen(fileName, [&] { return opened = OpenForReading(fileName); });
    return opened && !mGaveBack;
}

bool KDuzReader3DS::OpenForReading(const char* fileName) {
    if (fileName == nullptr) return false;
    FileClose();
    // A failure of an earlier file must not fail this one.
    FtkErrorReset();
    mFile = FtkFileOpen(fileName, "rb");
    if (mFile == nullptr) {
        // Said at once, with the reason, rather than as a failed read later.
        SetFileNotOpened(fileName, errno);
        return false;
    }
    mPath = fileName;
    return true;
}

bool KDuzReader3DS::FileClose() {
    CloseToolkitFile();
    mPath.clear();
    return true;
}

void KDuzReader3DS::CloseToolkitFile() {
    FtkContextScope toolkit(mToolkit);
    if (mFile != nullptr) FtkFileClose(mFile);
    mFile = nullptr;
}

KDuzStreamOptions* KDuzReader3DS::GetReadOptions(bool /*parseFileAsNeeded*/) {
    // A set memory cannot make leaves the open file to the read.
    mKeepFileOpen = true;
    struct Keep {
        bool& flag;
        ~Keep() { flag = false; }
    } keep{mKeepFileOpen};
    return GuardOptions(mPath.c_str(), [&] {
        KDuzStreamOptions* options = Made(KDuzStreamOptions3dsReader::Create(mManager, ""));
        options->Reset();
        return options;
    });
}

bool KDuzReader3DS::ToolkitFailed() {
    if (!FtkErrorPending()) return false;
    // Memory the toolkit could not have: the read's guard says so, and
    // gives back what was made.
    for (int i = 0; i < kFtkErrorSlots && FtkErrorAt(i).code != NO_FTK_ERRORS; ++i)
        if (FtkErrorAt(i).code == ERR_NO_MEM) throw std::bad_alloc();
    // The first error is where the damage was met; the causes stay in the
    // toolkit's error list.
    const FtkErrorPlace place = FtkErrorFirstPlace();
    std::string where;
    if (place.offset >= 0) where = "at offset " + std::to_string(place.offset);
    if (place.inChunk) {
        char chunk[96];
        std::snprintf(chunk, sizeof chunk, "in chunk %s (0x%04X) starting at offset %ld",
                      FtkChunkTagName(place.tag), static_cast<unsigned>(place.tag), place.chunkStart);
        where += where.empty() ? chunk : std::string(", ") + chunk;
    }
    SetFileCorrupted(mPath.c_str(), where, DamageReason(FtkErrorAt(0).code, place.offset));
    return true;
}

bool KDuzReader3DS::Read(KDuzScene* scene, KDuzStreamOptions* options) {
    FtkContextScope toolkit(mToolkit);
    // The path stays while the read runs, until its error has named the file.
    const bool done = GuardRead(options, mPath.c_str(), [&] { return ReadScene(scene, options); });
    // A read stopped part way leaves the toolkit's records and the file.
    if (!done) AfterGivenBack();
    mPath.clear();
    return done;
}

void KDuzReader3DS::AfterGivenBack() {
    FtkContextScope toolkit(mToolkit);
    // The records point at nothing given back, but their memory is wanted
    // to say why the read failed.
    ReleaseRecords();
    FtkErrorReset();
    if (!mKeepFileOpen) CloseToolkitFile();
}

std::string KDuzReader3DS::ReadPlace() const {
    if (mFile == nullptr) return std::string();
    try {
        // The toolkit reads by position and leaves its stream where it was
        // opened: its own position is where the read stands.
        long offset = mFile->position;
        if (offset < 0 && mFile->stream != nullptr) offset = std::ftell(mFile->stream);
        return offset >= 0 ? "at offset " + std::to_string(offset) : std::string();
    } catch (const std::bad_alloc&) {
        return std::string();
    }
}

bool KDuzReader3DS::ReadScene(KDuzScene* scene, KDuzStreamOptions* options) {
    auto* set = dynamic_cast<KDuzStreamOptions3dsReader*>(options);
    if (set == nullptr) {
        SetOptionsNotSet(mPath.c_str(), options == nullptr);
    } else {
        mTexture = set->GetBoolOption("TEXTURE", mTexture);
        mMaterial = set->GetBoolOption("MATERIAL", mMaterial);
        mAnimation = set->GetBoolOption("ANIMATION", mAnimation);
        mMesh = set->GetBoolOption("MESH", mMesh);
        mLight = set->GetBoolOption("LIGHT", mLight);
        mCamera = set->GetBoolOption("CAMERA", mCamera);
        mFilter = set->GetBoolOption("FILTER", mFilter);
        mAmbientLight = set->GetBoolOption("AMBIENT LIGHT", mAmbientLight);
        mSmoothGroups = set->GetBoolOption("SMOOTHGROUP", mSmoothGroups);
        mReferenceNodeFlag = set->GetBoolOption("REFERENCENODE", mReferenceNodeFlag);
        mRescaling = set->GetBoolOption("RESCALING", mRescaling);
        set->SetStringOption("TAKE NAME", kTakeName);
    }
    if (scene == nullptr) return false;
    if (mFile == nullptr) {
        // A failed open has said why already.
        if (GetLastErrorID() != eFileNotOpened) mError.SetLastError(eFileNotOpened);
        return false;
    }
    ReleaseRecords();
    // Only this read's errors count.
    FtkErrorReset();
    mScale = mRescaling ? 2.54 : 1.0;
    // Told in the bytes of the file as the toolkit reads its chunks, the
    // first third, then in the records taken from them and the items the
    // scene is built of.
    KDuzReadProgress progress("Reading 3DS file", &mProgress);
    struct stat info {};
    const bool sized = mFile->stream != nullptr && fstat(fileno(mFile->stream), &info) == 0;
    progress.SetTotal(3 * (sized ? static_cast<int64_t>(info.st_size) : 0));
    mBytesTold = 0;
    mFile->readWatch = &WatchLoad;
    mFile->readWatchData = this;
    const bool loaded = LoadRecords();
    mFile->readWatch = nullptr;
    bool built = loaded && !progress.Canceled() && BuildScene(scene);
    // The records are released whatever the outcome: the toolkit's state
    // must not outlive a failed read either.
    ReleaseRecords();
    const bool clean = !ToolkitFailed();
    // A stop asked for up to here stops the read; the scene's settings are
    // touched only past it.
    if (built && clean && !progress.Succeeded()) built = false;
    if (progress.Canceled()) {
        mError.SetLastErrorWithText(eUnidentifiedError, kDuzWriteCanceledText);
        built = false;
    }
    // The scene's own settings change only once the whole file is read,
    // and memory was refused nowhere the read made do without it (the
    // guard fails such a read, which must then leave the scene as it was).
    if (built && clean) {
        if (!mBudget.Measure()) throw KDuzReadBudgetExceeded();
        if (mBudget.GetFailures() > 0) throw std::bad_alloc();
        SettleScene(scene);
    }
    CloseToolkitFile();
    return built && clean;
}

bool KDuzReader3DS::LoadRecords() {
    FtkDatabaseInit(&mDatabase);
    if (ToolkitFailed()) return false;
    FtkDatabaseLoad(mFile, mDatabase);
    if (ToolkitFailed()) return false;
    // The toolkit's chunk tree makes no SDK object: it is weighed here, and
    // the records and links below as they are made, each a step of the
    // read's budget (they take as much as the objects that follow).
    if (!mBudget.Measure()) throw KDuzReadBudgetExceeded();
    // Only a mesh or project file holds a scene; anything else is not 3DS.
    const int kind = FtkDatabaseKind(mDatabase);
    if (kind != kFtkMeshDatabase && kind != kFtkProjectDatabase) {
        SetFileCorrupted(mPath.c_str(), "at offset 0", "Not a 3DS scene file");
        return false;
    }
    mFile->readWatch = nullptr;
    if (mProgress != nullptr) mProgress->SetWorkLeft(WorkAfterLoad());
    FtkMeshSettingsInit(&mMeshSettings);
    if (ToolkitFailed()) return false;
    FtkMeshSettingsGet(mDatabase, &mMeshSettings);
    if (ToolkitFailed() || mMeshSettings == nullptr) return false;
    const float master = mMeshSettings->masterScale;
    // In single precision, rounded once from the exact product: the master
    // scale the 3DS writer gives a file (1/2.54 as a float) then reads as 1,
    // and a file written again from what was read has the same points.
    if (master > 0.0f && std::isfinite(master))
        mScale = static_cast<double>(static_cast<float>(static_cast<double>(master) * mScale));
    mAmbient[0] = mMeshSettings->ambientLight.r;
    mAmbient[1] = mMeshSettings->ambientLight.g;
    mAmbient[2] = mMeshSettings->ambientLight.b;

    // Each kind is read once, in order; the toolkit's look-up by ordinal
    // continues where the previous one stopped.
    const auto readAll = [this](uint32_t count, auto& records, auto get) {
        records.assign(count, nullptr);
        for (uint32_t i = 0; i < count; ++i) {
            get(mDatabase, i, &records[i]);
            if (ToolkitFailed() || records[i] == nullptr) return false;
            mBudget.Tick();
            if (!Built()) return false;
        }
        return true;
    };
    if (!readAll(FtkTriMeshCount(mDatabase), mMeshRecords, FtkTriMeshGetByIndex)) return false;
    if (mLight) {
        if (!readAll(FtkOmniLightCount(mDatabase), mOmniRecords, FtkOmniLightGetByIndex)) return false;
        // Spotlights are counted too, so that they are imported.
        if (!readAll(FtkSpotlightCount(mDatabase), mSpotRecords, FtkSpotlightGetByIndex)) return false;
    }
    if (mCamera && !readAll(FtkCameraCount(mDatabase), mCameraRecords, FtkCameraGetByIndex)) return false;
    if (!readAll(FtkMaterialCount(mDatabase), mMaterialRecords, FtkMaterialGetByIndex)) return false;

    // Meshes that no keyframer node shows get nodes of their own when the
    // nodes are made (see CreateNodes).
    // Object nodes are kept as they are read, a still one in a few bytes:
    // a file of a million of them holds the toolkit's tree and the records
    // together until the tree goes.
    const uint32_t objectMotions = FtkObjectMotionCount(mDatabase);
    // The record read goes with the loop's step unless it is kept, also
    // when the toolkit failed part way through it or memory ran out.
    struct HeldMotion {
        FtkObjectMotion* motion = nullptr;
        ~HeldMotion() { FtkObjectMotionRelease(&motion); }
    };
    for (uint32_t i = 0; i < objectMotions; ++i) {
        HeldMotion held;
        FtkObjectMotionGetByIndex(mDatabase, i, &held.motion);
        if (ToolkitFailed() || held.motion == nullptr || !KeepObjectRecord(held.motion)) return false;
        mBudget.Tick();
        if (!Built()) return false;
    }
    mFileObjectMotions = mObjectMotions.size();
    if (mLight) {
        const uint32_t omniMotions = FtkOmniMotionCount(mDatabase);
        if (omniMotions > 0) {
            if (!readAll(omniMotions, mOmniMotions, FtkOmniMotionGetByIndex)) return false;
        } else {
            for (FtkLight* light : mOmniRecords) {
                // In its slot as it is made, so that a failure part way gives it back.
                mOmniMotions.push_back(nullptr);
                FtkOmniMotion*& motion = mOmniMotions.back();
                FtkOmniMotionInit(&motion, 1, 1);
                if (ToolkitFailed() || motion == nullptr) return false;
                std::memcpy(motion->name, light->name, sizeof(motion->name));
                motion->pos.values[0] = light->position;
                motion->color.values[0] = FtkVector{light->color.r, light->color.g, light->color.b};
                mBudget.Tick();
                if (!Built()) return false;
            }
        }
        const uint32_t spotMotions = FtkSpotMotionCount(mDatabase);
        if (spotMotions > 0) {
            if (!readAll(spotMotions, mSpotMotions, FtkSpotMotionGetByIndex)) return false;
        } else {
            for (FtkLight* light : mSpotRecords) {
                mSpotMotions.push_back(nullptr);
                FtkSpotMotion*& motion = mSpotMotions.back();
                FtkSpotMotionInit(&motion, 1, 1, 1, 0, 0, 1);
                if (ToolkitFailed() || motion == nullptr) return false;
                std::memcpy(motion->name, light->name, sizeof(motion->name));
                motion->pos.values[0] = light->position;
                motion->color.values[0] = FtkVector{light->color.r, light->color.g, light->color.b};
                if (light->spot != nullptr) {
                    motion->hotspot.values[0] = light->spot->hotspot;
                    motion->targetPos.values[0] = light->spot->target;
                }
                mBudget.Tick();
                if (!Built()) return false;
            }
        }
    }
    if (mCamera) {
        const uint32_t cameraMotions = FtkCameraMotionCount(mDatabase);
        if (cameraMotions > 0) {
            if (!readAll(cameraMotions, mCameraMotions, FtkCameraMotionGetByIndex)) return false;
        } else {
            for (FtkCamera* camera : mCameraRecords) {
                mCameraMotions.push_back(nullptr);
                FtkCameraMotion*& motion = mCameraMotions.back();
                FtkCameraMotionInit(&motion, 1, 1, 1, 1);
                if (ToolkitFailed() || motion == nullptr) return false;
                std::memcpy(motion->name, camera->name, sizeof(motion->name));
                motion->pos.values[0] = camera->position;
                motion->fov.values[0] = camera->fov;
                motion->roll.values[0] = camera->roll;
                motion->targetPos.values[0] = camera->target;
                mBudget.Tick();
                if (!Built()) return false;
            }
        }
    }
    FtkBackgroundInit(&mBackground);
    if (ToolkitFailed() || mBackground == nullptr) return false;
    FtkBackgroundGet(mDatabase, &mBackground);
    if (ToolkitFailed()) return false;
    // The records are copies: the chunk tree (as large as the file, and
    // more) goes before the scene is made from them.
    FtkDatabaseRelease(&mDatabase);
    return !ToolkitFailed();
}

void KDuzReader3DS::WatchLoad(void* reader, long end) {
    auto* self = static_cast<KDuzReader3DS*>(reader);
    if (self->mProgress == nullptr || end <= self->mBytesTold) return;
    self->mProgress->Advance(end - self->mBytesTold);
    self->mBytesTold = end;
}

int64_t KDuzReader3DS::WorkAfterLoad() {
    // The records the read takes from the chunks, each an item: spotlight
    // and camera motions missing from the keyframer are made from their
    // lights and cameras.
    const int64_t meshes = FtkTriMeshCount(mDatabase);
    const int64_t omnis = mLight ? FtkOmniLightCount(mDatabase) : 0;
    const int64_t spots = mLight ? FtkSpotlightCount(mDatabase) : 0;
    const int64_t cameras = mCamera ? FtkCameraCount(mDatabase) : 0;
    const int64_t objectMotions = FtkObjectMotionCount(mDatabase);
    const int64_t omniMotions = mLight ? std::max<int64_t>(FtkOmniMotionCount(mDatabase), omnis) : 0;
    const int64_t spotMotions = mLight ? std::max<int64_t>(FtkSpotMotionCount(mDatabase), spots) : 0;
    const int64_t cameraMotions = mCamera ? std::max<int64_t>(FtkCameraMotionCount(mDatabase), cameras) : 0;
    const int64_t records = meshes + omnis + spots + cameras + FtkMaterialCount(mDatabase) + objectMotions +
                            omniMotions + spotMotions + cameraMotions;
    // The scene made of them: spotlights and cameras come with targets (two
    // objects, two nodes); without keyframer nodes every mesh gets a node
    // of its own. Each node is made and linked to its parent, and each
    // motion gives its node (and target) their tracks.
    const int64_t objects = meshes + omnis + 2 * (spots + cameras);
    const int64_t motions = (objectMotions > 0 ? objectMotions : meshes) + omniMotions + spotMotions + cameraMotions;
    const int64_t nodes = motions + spotMotions + cameraMotions;
    return records + objects + 2 * nodes + motions;
}

void KDuzReader3DS::ReleaseRecords() {
    for (FtkTriMesh*& record : mMeshRecords) FtkTriMeshRelease(&record);
    for (FtkLight*& record : mOmniRecords) FtkLightRelease(&record);
    for (FtkLight*& record : mSpotRecords) FtkLightRelease(&record);
    for (FtkCamera*& record : mCameraRecords) FtkCameraRelease(&record);
    for (FtkMaterial*& record : mMaterialRecords) FtkMaterialRelease(&record);
    for (ObjectRecord& record : mObjectMotions)
        if (record.whole != nullptr) FtkObjectMotionRelease(&record.whole);
    for (FtkOmniMotion*& record : mOmniMotions) FtkOmniMotionRelease(&record);
    for (FtkSpotMotion*& record : mSpotMotions) FtkSpotMotionRelease(&record);
    for (FtkCameraMotion*& record : mCameraMotions) FtkCameraMotionRelease(&record);
    mMeshRecords.clear();
    mOmniRecords.clear();
    mSpotRecords.clear();
    mCameraRecords.clear();
    mMaterialRecords.clear();
    mObjectMotions.clear();
    mOmniMotions.clear();
    mSpotMotions.clear();
    mCameraMotions.clear();
    mMeshes.clear();
    mMeshOfMotion.clear();
    mMeshShown.clear();
    mObjectNodes.clear();
    mOmniLights.clear();
    mOmniNodes.clear();
    mOmniMotionLight.clear();
    mSpotLights.clear();
    mSpotTargets.clear();
    mSpotNodes.clear();
    mSpotTargetNodes.clear();
    mSpotMotionLight.clear();
    mCameras.clear();
    mCameraTargets.clear();
    mCameraNodes.clear();
    mCameraTargetNodes.clear();
    mTextureMap.clear();
    mMaterialsByName.clear();
    mTextureNames.clear();
    mNodesByName.clear();
    mReferenceNode = nullptr;
    if (mBackground != nullptr) FtkBackgroundRelease(&mBackground);
    if (mMeshSettings != nullptr) FtkMeshSettingsRelease(&mMeshSettings);
    if (mDatabase != nullptr) FtkDatabaseRelease(&mDatabase);
}

bool KDuzReader3DS::BuildScene(KDuzScene* scene) {
    FtkContextScope toolkit(mToolkit);
    if (scene->GetRootNode() == nullptr) return false;
    if (mBackground == nullptr) return false;
    mBackgroundColour[0] = mBackground->solid.r;
    mBackgroundColour[1] = mBackground->solid.g;
    mBackgroundColour[2] = mBackground->solid.b;
    if (mMaterial && !ReadMaterials()) return false;
    if (!CreateObjects()) return false;
    if (!CreateNodes()) return false;
    if (mReferenceNodeFlag) {
        mReferenceNode = Made(KDuzNode::Create(mManager, "Duz_Root"));
        if (mReferenceNode == nullptr) return false;
        mReferenceNode->SetTransformationInheritType(1);
        scene->GetRootNode()->AddChild(mReferenceNode);
        mReferenceNode->SetLclScaling(duzVectorTemplate3<double>(mScale, mScale, mScale));
    }
    if (!LinkNodes(scene)) return false;
    if (!ReadTracks()) return false;
    // What the last steps made is weighed before the read says it is done.
    if (!mBudget.Measure()) throw KDuzReadBudgetExceeded();
    return true;
}

void KDuzReader3DS::SettleScene(KDuzScene* scene) {
    const KDuzRGBAColor ambient = mAmbientLight ? KDuzRGBAColor(mAmbient[0], mAmbient[1], mAmbient[2])
                                                : KDuzRGBAColor(0.0, 0.0, 0.0);
    const KDuzRGBAColor background(mBackgroundColour[0], mBackgroundColour[1], mBackgroundColour[2]);
    // Without animation (or with static keys at frame 0 alone) the take
    // gets the default span rather than an empty one.
    KTime start;
    KTime stop = FrameTime(kDefaultTakeFrames);
    if (mLastFrame > mFirstFrame) {
        start = FrameTime(mFirstFrame);
        stop = FrameTime(mLastFrame);
    }
    // What the settings were, kept before any changes: memory running out
    // part way puts them back, with no memory needed to do so (a value goes
    // back into the room its change made, the take's record is moved back).
    KDuzGlobalLightSettings* lights = scene->GetGlobalLightSettings();
    const KDuzRGBAColor ambientBefore = lights != nullptr ? lights->GetAmbientColor() : KDuzRGBAColor();
    KDuzCamera* producers[KDuzGlobalCameraSettings::eProducerCount] = {};
    KDuzRGBAColor backgroundsBefore[KDuzGlobalCameraSettings::eProducerCount];
    if (KDuzGlobalCameraSettings* cameras = scene->GetGlobalCameraSettings()) {
        for (int i = 0; i < KDuzGlobalCameraSettings::eProducerCount; ++i) {
            producers[i] = cameras->GetProducerCamera(i);
            if (producers[i] != nullptr) backgroundsBefore[i] = producers[i]->PreciseBackgroundColor();
        }
    }
    const KString takeName(kTakeName);
    std::optional<KDuzTakeDescription> takeBefore;
    if (const KDuzTakeDescription* take = scene->GetTakeDescription(takeName)) takeBefore = *take;
    const size_t sourceFilesBefore = scene->GetSourceFiles().size();
    try {
        if (lights != nullptr) lights->SetAmbientColor(ambient);
        for (KDuzCamera* camera : producers)
            if (camera != nullptr) camera->SetBackgroundColor(background);
        scene->AddSourceFile(mPath.c_str());
        // Last: the current take changes whole or not at all.
        SetReadTake(scene, kTakeName, start, stop);
        // Memory refused where it was done without (an error's text) fails
        // the read all the same: the settings go back too. Measured now:
        // the last measure's figures would miss a refusal here.
        if (!mBudget.Measure()) throw KDuzReadBudgetExceeded();
        if (mBudget.GetFailures() > 0) throw std::bad_alloc();
    } catch (...) {
        if (lights != nullptr) lights->SetAmbientColor(ambientBefore);
        for (int i = 0; i < KDuzGlobalCameraSettings::eProducerCount; ++i)
            if (producers[i] != nullptr) producers[i]->SetBackgroundColor(backgroundsBefore[i]);
        scene->ForgetSourceFilesFrom(sourceFilesBefore);
        if (KDuzTakeDescription* take = scene->GetTakeDescription(takeName)) {
            if (takeBefore.has_value())
                *take = std::move(*takeBefore);
            else
                scene->RemoveTakeDescription(takeName);
        }
        throw;
    }
}

bool KDuzReader3DS::CreateObjects() {
    FtkContextScope toolkit(mToolkit);
    mMeshes.assign(mMeshRecords.size(), nullptr);
    MatchMeshes();
    for (size_t i = 0; i < mMeshRecords.size(); ++i) {
        KDuzMesh* mesh = Made(KDuzMesh::Create(mManager, ""));
        mMeshes[i] = mesh;
        if (!Built()) return false;
        if (mMeshRecords[i]->faceCount > 0 && !BuildMesh(*mMeshRecords[i], mesh, !mMeshShown[i])) return false;
        // Only the record's name and matrix are asked for from here on: its
        // arrays go as soon as the mesh holds them, not at the end of the read.
        FtkTriMeshFreeArrays(mMeshRecords[i], kFtkTriAllArrays);
    }
    for (size_t i = 0; i < mOmniRecords.size(); ++i) {
        KDuzLight* light = Made(KDuzLight::Create(mManager, ""));
        if (!Built()) return false;
        light->SetLightType(KDuzLight::ePoint);
        mOmniLights.push_back(light);
    }
    for (FtkLight* record : mSpotRecords) {
        KDuzLight* light = Made(KDuzLight::Create(mManager, ""));
        KDuzMarker* target = Made(KDuzMarker::Create(mManager, ""));
        if (!Built(2)) return false;
        light->SetLightType(KDuzLight::eSpot);
        if (record->spot != nullptr && record->spot->projector != 0 && record->spot->projectorName != nullptr)
            light->SetFileName(KPathResolveFromFile(mPath, record->spot->projectorName).Buffer());
        mSpotLights.push_back(light);
        mSpotTargets.push_back(target);
    }
    const KDuzRGBAColor background(mBackground->solid.r, mBackground->solid.g, mBackground->solid.b);
    for (FtkCamera* record : mCameraRecords) {
        KDuzCamera* camera = Made(KDuzCamera::Create(mManager, ""));
        KDuzMarker* target = Made(KDuzMarker::Create(mManager, ""));
        if (!Built(2)) return false;
        camera->SetNearPlane(record->nearRange * mScale);
        camera->SetFarPlane(record->farRange * mScale * 10.0);
        // A field of view of 0 (or a broken one) has no lens: the camera
        // keeps its default focal length.
        if (record->fov > 0.0f && std::isfinite(record->fov)) camera->SetFocalLength(2400.0 / record->fov);
        camera->SetApertureMode(1);
        camera->SetBackgroundColor(background);
        mCameras.push_back(camera);
        mCameraTargets.push_back(target);
    }
    return true;
}

std::string KDuzReader3DS::ObjectRecord::Name() const {
    return whole != nullptr ? duzsdk::Name(whole->name) : std::string(names.c_str());
}

std::string KDuzReader3DS::ObjectRecord::Parent() const {
    if (whole != nullptr) return duzsdk::Name(whole->parent);
    const char* name = names.c_str();
    return std::string(name + std::strlen(name) + 1);
}

std::string KDuzReader3DS::ObjectRecord::Instance() const {
    if (whole != nullptr) return duzsdk::Name(whole->instance);
    const char* parent = names.c_str() + std::strlen(names.c_str()) + 1;
    return std::string(parent + std::strlen(parent) + 1);
}

bool KDuzReader3DS::KeepObjectRecord(FtkObjectMotion*& motion) {
    // Its slot first: memory that cannot hold it leaves the record with the caller.
    mObjectMotions.emplace_back();
    ObjectRecord& record = mObjectMotions.back();
    // Only the tracks the read turns into keys count: with animation off a
    // track's first value is all that is read of it.
    const auto still = [this](uint32_t keyCount, const FtkKeyHeader* keys) { return !AnimatedTrack(keyCount, keys); };
    if (!still(motion->pos.keyCount, motion->pos.keys) || !still(motion->rot.keyCount, motion->rot.keys) ||
        !still(motion->scale.keyCount, motion->scale.keys)) {
        record.whole = motion;
        motion = nullptr;
        return true;
    }
    const std::string name = duzsdk::Name(motion->name);
    const std::string parent = duzsdk::Name(motion->parent);
    const std::string instance = duzsdk::Name(motion->instance);
    record.names.reserve(name.size() + parent.size() + instance.size() + 2);
    record.names.append(name).push_back('\0');
    record.names.append(parent).push_back('\0');
    record.names.append(instance);
    record.pivot[0] = motion->pivot.x;
    record.pivot[1] = motion->pivot.y;
    record.pivot[2] = motion->pivot.z;
    // A vector track's one key, where it has one.
    const auto keepVector = [&record](const auto& track, float* into, uint8_t key) {
        if (track.keyCount == 0 || track.values == nullptr) return;
        const FtkVector& v = track.values[0];
        into[0] = v.x;
        into[1] = v.y;
        into[2] = v.z;
        record.keys |= key;
    };
    keepVector(motion->pos, record.position, ObjectRecord::kPositionKey);
    if (motion->rot.keyCount > 0 && motion->rot.values != nullptr) {
        const FtkRotKey& r = motion->rot.values[0];
        record.rotation[0] = r.angle;
        record.rotation[1] = r.x;
        record.rotation[2] = r.y;
        record.rotation[3] = r.z;
        record.keys |= ObjectRecord::kRotationKey;
    }
    keepVector(motion->scale, record.scale, ObjectRecord::kScaleKey);
    FtkObjectMotionRelease(&motion);
    return true;
}

KDuzNode* KDuzReader3DS::NewNode(const std::string& name) {
    // A stop asked for ends the read as a node that cannot be made does.
    if (!Built()) return nullptr;
    KDuzNode* node = Made(KDuzNode::Create(mManager, name.c_str()));
    mNodesByName.try_emplace(name, node);
    // A keyframer node's matrix is its own times its parent's, a plain
    // product: under a parent scaled unevenly a turned child is sheared, as
    // every 3DS program shows it.
    node->SetTransformationInheritType(1);
    return node;
}

void KDuzReader3DS::MatchMeshes() {
    // The mesh each keyframer object node shows. Exporters cut object names
    // to 10 characters, so several meshes may share a name: the k-th node
    // naming it takes the k-th mesh of that name in the file, as the file
    // lists both; nodes past the last mesh of the name show its first, as
    // instances of it.
    mMeshOfMotion.assign(mObjectMotions.size(), -1);
    mMeshShown.assign(mMeshRecords.size(), false);
    std::unordered_map<std::string, std::vector<int>> meshesByName;
    for (size_t m = 0; m < mMeshRecords.size(); ++m)
        meshesByName[Name(mMeshRecords[m]->name)].push_back(static_cast<int>(m));
    std::unordered_map<std::string, size_t> named;
    for (size_t i = 0; i < mObjectMotions.size(); ++i) {
        const std::string name = mObjectMotions[i].Name();
        const auto found = meshesByName.find(name);
        if (found == meshesByName.end()) continue;
        const size_t k = named[name]++;
        const int m = found->second[k < found->second.size() ? k : 0];
        mMeshOfMotion[i] = m;
        mMeshShown[static_cast<size_t>(m)] = true;
    }
}

bool KDuzReader3DS::CreateNodes() {
    std::vector<int>& meshOf = mMeshOfMotion;
    const std::vector<bool>& shown = mMeshShown;
    // Every mesh no keyframer node shows (every mesh of a file without
    // them) is an object of its own, placed by its matrix, with a node
    // named after it; names that clash are made apart as a 3DS write makes
    // them, so no mesh stands in for another of its name.
    if (mFileObjectMotions == 0 || mMesh) {
        // A name longer than a write keeps stays whole while it is free.
        KRenamingStrategy3DS names;
        std::unordered_set<std::string> longNames;
        const auto apart = [&names, &longNames](const std::string& name) {
            if (name.size() > kFtkObjectNameWriteLimit && longNames.insert(name).second) return name;
            KString text(name.c_str());
            names.RenameText(text, kFtkObjectNameWriteLimit);
            return std::string(text.Buffer());
        };
        for (size_t i = 0; i < mObjectMotions.size(); ++i) apart(mObjectMotions[i].Name());
        for (size_t m = 0; m < mMeshRecords.size(); ++m) {
            if (shown[m]) continue;
            // In its slot as it is made, so that a failure part way gives it back.
            mObjectMotions.emplace_back();
            FtkObjectMotion*& motion = mObjectMotions.back().whole;
            FtkObjectMotionInit(&motion, 1, 1, 1, 0, 0);
            if (ToolkitFailed() || motion == nullptr) return false;
            meshOf.push_back(static_cast<int>(m));
            FtkCopyName(motion->name, sizeof motion->name, apart(Name(mMeshRecords[m]->name)).c_str());
            PlaceLikeMatrix(*mMeshRecords[m], *motion);
        }
    }
    const double scale = PositionScale();
    const auto movePoints = [](KDuzMesh* mesh, const KgeTVector& by) {
        KgeTVector* points = mesh->GetControlPoints();
        for (int i = 0; i < mesh->GetControlPointsCount(); ++i) {
            for (int k = 0; k < 3; ++k) points[i][k] += by[k];
        }
    };
    // The pivot each mesh's points were moved by (the first node's to show
    // it), and the copies made for instances of other pivots, one a pivot.
    std::vector<std::optional<std::array<float, 3>>> pivotApplied(mMeshes.size());
    std::map<std::pair<int, std::array<float, 3>>, KDuzMesh*> pivotCopies;
    for (size_t i = 0; i < mObjectMotions.size(); ++i) {
        const ObjectRecord& record = mObjectMotions[i];
        const std::string name = record.Name();
        const std::string instance = record.Instance();
        KDuzNode* node = NewNode(instance.empty() ? name : name + "." + instance);
        if (node == nullptr) return false;
        mObjectNodes.push_back(node);
        const int m = mMesh ? meshOf[i] : -1;
        if (m < 0) continue;
        KDuzMesh* mesh = mMeshes[static_cast<size_t>(m)];
        const float* at = record.whole != nullptr ? &record.whole->pivot.x : record.pivot;
        // A component that is no number (a damaged file) counts as 0: it
        // would move every point out of reach, and it keys no copy (a NaN
        // equals nothing, itself included, and orders nothing).
        const auto finite = [](float v) { return std::isfinite(v) ? v : 0.0f; };
        const std::array<float, 3> pivot = {finite(at[0]), finite(at[1]), finite(at[2])};
        const auto mapped = [scale](const std::array<float, 3>& p) {
            return KgeTVector(p[0] * scale, p[2] * scale, -p[1] * scale, 0.0);
        };
        std::optional<std::array<float, 3>>& applied = pivotApplied[static_cast<size_t>(m)];
        if (!applied) {
            // The first node to show the mesh moves its points by its pivot.
            applied = pivot;
            movePoints(mesh, -mapped(pivot));
        } else if (*applied != pivot) {
            // An instance of a pivot of its own draws the points moved by
            // that one: it shows a copy so moved (instances of one pivot
            // share it), as 3DS keeps the pivot with the node.
            KDuzMesh*& copy = pivotCopies[{m, pivot}];
            if (copy == nullptr) {
                copy = Made(KDuzMesh::Create(mManager, ""));
                if (!copy->CopyFrom(*mesh)) throw std::bad_alloc();
                movePoints(copy, mapped(*applied) - mapped(pivot));
                mBudget.Tick();
            }
            mesh = copy;
        }
        node->SetNodeAttribute(mesh);
        if (mesh->GetTextureCount(0, 3) > 0) node->SetShadingMode(kShadingModeTextured);
    }
    const auto omniByName = IndexByName(mOmniRecords, mOmniLights);
    for (FtkOmniMotion* motion : mOmniMotions) {
        const std::string name = Name(motion->name);
        KDuzNode* node = NewNode(name);
        if (node == nullptr) return false;
        mOmniNodes.push_back(node);
        const int l = mLight ? Find(omniByName, name) : -1;
        mOmniMotionLight.push_back(l);
        if (l >= 0) node->SetNodeAttribute(mOmniLights[static_cast<size_t>(l)]);
    }
    const auto spotByName = IndexByName(mSpotRecords, mSpotLights);
    for (FtkSpotMotion* motion : mSpotMotions) {
        const std::string name = Name(motion->name);
        KDuzNode* node = NewNode(name);
        KDuzNode* target = NewNode(name + ".Target");
        if (node == nullptr || target == nullptr) return false;
        mSpotNodes.push_back(node);
        mSpotTargetNodes.push_back(target);
        const int l = mLight ? Find(spotByName, name) : -1;
        mSpotMotionLight.push_back(l);
        if (l < 0) continue;
        node->SetNodeAttribute(mSpotLights[static_cast<size_t>(l)]);
        target->SetNodeAttribute(mSpotTargets[static_cast<size_t>(l)]);
    }
    const auto cameraByName = IndexByName(mCameraRecords, mCameras);
    for (FtkCameraMotion* motion : mCameraMotions) {
        const std::string name = Name(motion->name);
        KDuzNode* node = NewNode(name);
        KDuzNode* target = NewNode(name + ".Target");
        if (node == nullptr || target == nullptr) return false;
        mCameraNodes.push_back(node);
        mCameraTargetNodes.push_back(target);
        const int c = mCamera ? Find(cameraByName, name) : -1;
        if (c < 0) continue;
        node->SetNodeAttribute(mCameras[static_cast<size_t>(c)]);
        target->SetNodeAttribute(mCameraTargets[static_cast<size_t>(c)]);
    }
    return true;
}

bool KDuzReader3DS::Attach(KDuzNode* node, const char* parentName, KDuzNode* parent) {
    // Links make no object, but a camera's or a spotlight's link to its
    // target makes the node's property for it: each is a step of the budget.
    mBudget.Tick();
    if (parentName != nullptr && parentName[0] != '\0') {
        const auto found = mNodesByName.find(parentName);
        // A parent that is the node itself or below it (a loop in the file)
        // is refused by AddChild; the node then goes under the parent.
        if (found != mNodesByName.end() && found->second->AddChild(node)) return Built();
    }
    parent->AddChild(node);
    return Built();
}

bool KDuzReader3DS::LinkNodes(KDuzScene* scene) {
    KDuzNode* parent = mReferenceNode != nullptr ? mReferenceNode : scene->GetRootNode();
    for (size_t i = 0; i < mObjectNodes.size(); ++i)
        if (!Attach(mObjectNodes[i], mObjectMotions[i].Parent().c_str(), parent)) return false;
    for (size_t i = 0; i < mOmniNodes.size(); ++i)
        if (!Attach(mOmniNodes[i], Name(mOmniMotions[i]->parent).c_str(), parent)) return false;
    const auto linkTargeted = [&](KDuzNode* node, KDuzNode* target, const std::string& parentName,
                                  const std::string& targetParent) {
        // A target names its own parent, none for the top level, as other
        // readers take it: its position is relative to that parent.
        if (!Attach(node, parentName.c_str(), parent) || !Attach(target, targetParent.c_str(), parent)) return false;
        node->SetLookAtTarget(target);
        return true;
    };
    for (size_t i = 0; i < mSpotNodes.size(); ++i) {
        if (!linkTargeted(mSpotNodes[i], mSpotTargetNodes[i], Name(mSpotMotions[i]->parent),
                          Name(mSpotMotions[i]->targetParent)))
            return false;
        mSpotNodes[i]->SetPostTargetRotation(KgeTVector(0.0, 0.0, 90.0, 0.0));
    }
    for (size_t i = 0; i < mCameraNodes.size(); ++i)
        if (!linkTargeted(mCameraNodes[i], mCameraTargetNodes[i], Name(mCameraMotions[i]->parent),
                          Name(mCameraMotions[i]->targetParent)))
            return false;
    return true;
}

}  // namespace duzsdk
