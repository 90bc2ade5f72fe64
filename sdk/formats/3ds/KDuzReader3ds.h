// Reads a 3DS chunk file into a scene through the 3DS file toolkit: the
// toolkit loads the chunks into a database and hands out typed records
// (meshes, lights, cameras, materials, keyframer nodes); this reader turns
// them into meshes with materials and textures, lights, cameras with their
// targets, a node tree and the take "default take" with the keyframe tracks.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "sdk/formats/3dsftk/FtkContext.h"
#include "sdk/io/KDuzReader.h"
#include "sdk/io/KDuzWriteProgress.h"

namespace duzsdk {

class KDuzCamera;
class KDuzLight;
class KDuzMarker;
class KDuzMesh;
class KDuzNode;
class KDuzScene;
class KDuzSurfaceMaterial;
class KDuzTakeNodeFiller;
class KDuzTexture;
class KFCurve;
struct FtkBackground;
struct FtkCamera;
struct FtkCameraMotion;
struct FtkDatabase;
struct FtkFile;
struct FtkKeyHeader;
struct FtkLight;
struct FtkMaterial;
struct FtkMeshSettings;
struct FtkObjectMotion;
struct FtkOmniMotion;
struct FtkSpotMotion;
struct FtkTriMesh;
struct FtkVector;
template <typename V>
struct FtkTrack;

class KDuzReader3DS : public KDuzReader {
public:
    explicit KDuzReader3DS(KDuzSdkManager* manager);
    ~KDuzReader3DS() override;

    // True for any name: a file the toolkit cannot open fails the read.
    bool FileOpen(const char* fileName) override;
    bool FileClose() override;
    bool IsFileOpen() override { return true; }
    KDuzStreamOptions* GetReadOptions(bool parseFileAsNeeded) override;
    bool Read(KDuzScene* scene, KDuzStreamOptions* options) override;

    virtual bool BuildScene(KDuzScene* scene);
    virtual bool CreateObjects();

    static constexpr const char* kTakeName = "default take";

protected:
    std::string ReadPlace() const override;
    void AfterGivenBack() override;

private:
    bool ReadScene(KDuzScene* scene, KDuzStreamOptions* options);
    // The scene's ambient light, background colour, take and source file
    // from a file read whole.
    void SettleScene(KDuzScene* scene);
    bool OpenForReading(const char* fileName);
    // Closes the toolkit's file; the path stays until the read has said
    // how it ended.
    void CloseToolkitFile();
    struct TexturePair {
        KDuzTexture* first = nullptr;
        KDuzTexture* second = nullptr;
    };

    // ---- records (KDuzReader3ds.cpp) ----
    // True, with the reader's error naming the file and where in it the
    // damage is, when the toolkit met an error.
    bool ToolkitFailed();
    std::string DamageReason(int code, long offset) const;
    bool LoadRecords();
    void ReleaseRecords();
    // Which mesh each keyframer object node shows, and which meshes no
    // node shows (each then gets a node of its own, placed by its matrix).
    void MatchMeshes();
    bool CreateNodes();
    bool LinkNodes(KDuzScene* scene);
    // Links the node to its parent; false once the caller asked to stop.
    bool Attach(KDuzNode* node, const char* parentName, KDuzNode* parent);
    KDuzNode* NewNode(const std::string& name);
    // The work left once the toolkit read the file's chunks, in items told
    // one by one: the records taken from them, and the objects, nodes,
    // links and tracks the scene is built of.
    int64_t WorkAfterLoad();
    // Items built; false once the caller asked to stop the read.
    bool Built(int64_t items = 1) { return mProgress == nullptr || mProgress->Advance(items); }
    // Tells the read's progress where the toolkit's read of the file got.
    static void WatchLoad(void* reader, long end);
    double PositionScale() const { return mReferenceNodeFlag ? 1.0 : mScale; }

    // ---- materials and meshes (KDuzReader3dsMesh.cpp) ----
    bool ReadMaterials();
    KDuzTexture* ReadTexture(const FtkMaterial& material, int materialIndex, bool second);
    // `ownNode`: no keyframer node shows the mesh; the node made for it
    // stands where the mesh's matrix puts it (see KDuz3dsMeshMatrix.h).
    bool BuildMesh(const FtkTriMesh& record, KDuzMesh* mesh, bool ownNode);

    // ---- tracks (KDuzReader3dsTracks.cpp) ----
    bool ReadTracks();
    bool ObjectTracks(const FtkObjectMotion& motion, KDuzNode* node);
    void OmniTracks(const FtkOmniMotion& motion, KDuzNode* node, const FtkLight* record);
    void SpotTracks(const FtkSpotMotion& motion, KDuzNode* node, KDuzNode* target, const FtkLight* record);
    void CameraTracks(const FtkCameraMotion& motion, KDuzNode* node, KDuzNode* target);
    // A light's or camera's target: its position track.
    void TargetTracks(const FtkTrack<FtkVector>& track, KDuzNode* target);
    // Makes the node's take "default take" current, filled with the keys
    // when it is made: when anything first asks for a take, or now when
    // the take cannot wait.
    void WaitWithKeys(KDuzNode* node, std::unique_ptr<KDuzTakeNodeFiller> keys);
    bool AnimatedTrack(uint32_t keyCount, const FtkKeyHeader* keys) const;
    // Widens the span of the keys written by the frames of a track: its
    // kept keys when animated, else frame 0 when the static value is keyed.
    template <typename Track>
    void WidenSpan(const Track& track, bool staticKey);

    // The toolkit's files and errors of this reader or writer alone, made
    // current for each of its calls.
    FtkContext mToolkit;
    FtkFile* mFile = nullptr;
    // The read's progress, while Read runs, and the bytes of the file it
    // was told were read.
    KDuzReadProgress* mProgress = nullptr;
    int64_t mBytesTold = 0;
    // The open file's path: the image files it names are taken from its folder.
    std::string mPath;
    FtkDatabase* mDatabase = nullptr;
    FtkMeshSettings* mMeshSettings = nullptr;
    FtkBackground* mBackground = nullptr;

    bool mTexture = true;
    bool mMaterial = true;
    bool mAnimation = true;
    bool mMesh = true;
    bool mLight = true;
    bool mCamera = true;
    bool mFilter = false;
    bool mAmbientLight = true;
    bool mSmoothGroups = true;
    bool mReferenceNodeFlag = false;
    bool mRescaling = true;
    // While the option set is made: a failure there keeps the file open.
    bool mKeepFileOpen = false;

    double mScale = 1.0;
    float mAmbient[3] = {0.0f, 0.0f, 0.0f};
    float mBackgroundColour[3] = {0.0f, 0.0f, 0.0f};

    std::vector<FtkTriMesh*> mMeshRecords;
    std::vector<KDuzMesh*> mMeshes;
    // A keyframer object node's record as the read keeps it until its
    // tracks are read. Most nodes of a large file do not move: of those
    // only the names, the pivot and the one value of each track are kept
    // (about 100 bytes; the toolkit's record with its fixed name buffers
    // and six track arrays took 640). A record with a moving track, or made
    // for a mesh no keyframer node shows, is kept whole.
    struct ObjectRecord {
        // "name\0parent\0instance": within one short string for most nodes.
        std::string names;
        float pivot[3] = {0.0f, 0.0f, 0.0f};
        float position[3] = {0.0f, 0.0f, 0.0f};
        float scale[3] = {1.0f, 1.0f, 1.0f};
        float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};  // angle, axis
        uint8_t keys = 0;  // kPositionKey, kRotationKey, kScaleKey: the track has its one key
        FtkObjectMotion* whole = nullptr;

        static constexpr uint8_t kPositionKey = 1;
        static constexpr uint8_t kRotationKey = 2;
        static constexpr uint8_t kScaleKey = 4;
        std::string Name() const;
        std::string Parent() const;
        std::string Instance() const;
    };
    // Keeps the record read (taking it, or what a still one needs of it).
    bool KeepObjectRecord(FtkObjectMotion*& motion);
    // The record as the toolkit's, `scratch` holding a still one's.
    struct StillMotion;
    static const FtkObjectMotion& ObjectMotionOf(const ObjectRecord& record, StillMotion& scratch);
    // A deque, so that the records give their memory back in turn as their
    // tracks are read, while the takes grow.
    std::deque<ObjectRecord> mObjectMotions;
    // How many of them the file's keyframer holds; the others are made for
    // meshes no keyframer node shows.
    size_t mFileObjectMotions = 0;
    std::vector<int> mMeshOfMotion;   // mesh of each object node, -1 none
    std::vector<bool> mMeshShown;     // by mesh: a keyframer node of the file shows it
    std::vector<KDuzNode*> mObjectNodes;
    std::vector<FtkLight*> mOmniRecords;
    std::vector<KDuzLight*> mOmniLights;
    std::vector<FtkOmniMotion*> mOmniMotions;
    std::vector<KDuzNode*> mOmniNodes;
    std::vector<int> mOmniMotionLight;   // omni record of each omni motion, -1 none
    std::vector<FtkLight*> mSpotRecords;
    std::vector<KDuzLight*> mSpotLights;
    std::vector<KDuzMarker*> mSpotTargets;
    std::vector<FtkSpotMotion*> mSpotMotions;
    std::vector<KDuzNode*> mSpotNodes;
    std::vector<KDuzNode*> mSpotTargetNodes;
    std::vector<int> mSpotMotionLight;
    std::vector<FtkCamera*> mCameraRecords;
    std::vector<KDuzCamera*> mCameras;
    std::vector<KDuzMarker*> mCameraTargets;
    std::vector<FtkCameraMotion*> mCameraMotions;
    std::vector<KDuzNode*> mCameraNodes;
    std::vector<KDuzNode*> mCameraTargetNodes;
    std::vector<FtkMaterial*> mMaterialRecords;

    std::unordered_map<std::string, TexturePair> mTextureMap;
    std::unordered_map<std::string, KDuzSurfaceMaterial*> mMaterialsByName;
    std::unordered_set<std::string> mTextureNames;
    // The nodes of this import by name (the first one made wins): parents
    // are looked up here, so a lookup costs no walk over the manager.
    std::unordered_map<std::string, KDuzNode*> mNodesByName;
    KDuzNode* mReferenceNode = nullptr;
    // The frames the written keys span; empty (first above last) until a key.
    int64_t mFirstFrame = 0;
    int64_t mLastFrame = -1;
};

}  // namespace duzsdk
