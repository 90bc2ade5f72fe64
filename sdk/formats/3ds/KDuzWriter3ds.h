// Writes a scene as a 3DS chunk file through the 3DS file toolkit: meshes
// with their materials and texture maps, point lights, spotlights, cameras,
// the ambient colour and background, and one keyframer node per object with
// the current take's keys (and more where a reader's curves through them
// would stray from the take's).
#pragma once
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "sdk/base/KString.h"
#include "sdk/base/KTime.h"
#include "sdk/formats/3ds/KDuz3dsMaterialNames.h"
#include "sdk/formats/3ds/KDuz3dsNodePlacement.h"
#include "sdk/formats/3dsftk/FtkContext.h"
#include "sdk/formats/KDuzMaterialTextures.h"
#include "sdk/formats/KDuzNodeLayerObjects.h"
#include "sdk/formats/KDuzWriteMeshes.h"
#include "sdk/io/KDuzWriter.h"

namespace duzsdk {

class KDuzCamera;
class KDuzLight;
class KDuzMesh;
class KDuzNode;
class KFCurve;
class KDuzWriteProgress;
struct FtkCameraMotion;
struct FtkDatabase;
struct FtkFile;
struct FtkKeyHeader;
struct FtkLight;
struct FtkCamera;
struct FtkMaterial;
struct FtkMeshSettings;
struct FtkObjectMotion;
struct FtkOmniMotion;
struct FtkRotKey;
struct FtkSpotMotion;
struct FtkTriMesh;
struct FtkVector;

class KDuzWriter3DS : public KDuzWriter {
public:
    // Counts of a 3DS mesh are 16-bit.
    static constexpr int kMaxMeshCount = 65535;
    // Object names are written with at most 10 characters (and their NUL),
    // however long a record may hold them.
    static constexpr size_t kWrittenNameSize = 11;

    explicit KDuzWriter3DS(KDuzSdkManager* manager);
    ~KDuzWriter3DS() override;

    bool FileCreate(const char* fileName) override;
    bool FileClose() override { return true; }
    bool IsFileOpen() override { return true; }
    KDuzStreamOptions* GetWriteOptions() override;
    bool Write(KDuzScene* scene, KDuzStreamOptions* options) override;
    bool PreprocessScene(KDuzScene* scene) override;
    bool PostprocessScene(KDuzScene*) override { return false; }

    // Y-up scene axes to the Z-up axes of 3DS.
    static void ToZUpPoint(const double in[3], double out[3]);
    static void ToZUpScale(const double in[3], double out[3]);
    static void ToZUpRotation(const double in[3], double out[3]);

    // Record builders; each returns a record the caller owns, or null.
    FtkTriMesh* WriteMesh(KDuzMesh* mesh, const double translation[3], const double rotation[3],
                          const double scaling[3], const char* nodeName);
    // `layerTextures` (may be null): the textures the group's faces show in
    // the other channels of the mesh layers.
    FtkMaterial* WriteMaterial(KDuzMesh* mesh, int material, int texture1, int texture2,
                               const std::vector<KDuzMaterialTexture>* layerTextures = nullptr);
    // Copies the texture beside the 3DS file; the name the file gives it.
    std::string CopyTextureFile(const char* path);
    FtkLight* WriteOmniLight(KDuzLight* light, const double translation[3], const char* nodeName);
    FtkLight* WriteSpotlight(KDuzLight* light, const double translation[3], const char* nodeName);
    FtkCamera* WriteCamera(KDuzCamera* camera, const double translation[3], const char* nodeName);
    FtkObjectMotion* WriteObjectMotion(KDuzNode* node);
    FtkOmniMotion* WriteOmniMotion(KDuzNode* node);
    FtkSpotMotion* WriteSpotMotion(KDuzNode* node);
    FtkCameraMotion* WriteCameraMotion(KDuzNode* node);

    // Samplers: keys 0 to n - 1 at frames 0 to n - 1 (the records are made
    // with the keys their tracks need, not through these).
    static bool SamplePositionKeys(FtkKeyHeader* keys, FtkVector* values, KFCurve* const curves[3], int n);
    static bool SampleRotationKeys(FtkKeyHeader* keys, FtkRotKey* values, KFCurve* const curves[3], int n);
    static bool SampleScaleKeys(FtkKeyHeader* keys, FtkVector* values, KFCurve* const curves[3], int n);
    static bool SampleColorKeys(FtkKeyHeader* keys, FtkVector* values, KFCurve* const curves[3], int n);
    static bool SampleFloatKeys(FtkKeyHeader* keys, float* values, KFCurve* curve, int n);

    // Parent name of a node in the keyframer.
    std::string ParentName(const KDuzNode* node, bool objectMotion) const;

    double GetRescaleFactor() const { return mRescaleFactor; }
    int GetMeshCounter() const { return mMeshCounter; }
    FtkDatabase* GetDatabase() const { return mDatabase; }

protected:
    void AfterFailedWrite() override;

private:
    // A toolkit record made here, released however the code holding it is
    // left (memory running out on the way included) until it is handed on.
    template <typename Record, void (*Release)(Record**)>
    struct RecordRelease {
        void operator()(Record* record) const { Release(&record); }
    };
    template <typename Record, void (*Release)(Record**)>
    using Held = std::unique_ptr<Record, RecordRelease<Record, Release>>;

    // Write under its guard (KDuzWriter::GuardWrite).
    bool WriteSceneFile(KDuzScene* scene, KDuzStreamOptions* options);
    class MeshLender;
    class NodeLender;
    // The lenders of the keyframer object nodes, one a node.
    struct NodeLenders;
    struct NodeLendersDelete {
        void operator()(NodeLenders* lenders) const;
    };
    // The keyframer object node of a mesh or of a dummy (named "$$$DUMMY"
    // with the node's name as its instance); without `tracks`, its names
    // and flags alone.
    FtkObjectMotion* ObjectMotion(KDuzNode* node, bool dummy, bool tracks);
    // The same from the node's current take as it stands.
    FtkObjectMotion* ObjectMotionOfTake(KDuzNode* node, bool dummy, bool tracks);
    // Puts the node's keyframer object node with its chunks lent: they are
    // made from the scene again at the save.
    void PutObjectMotion(KDuzNode* node, bool dummy);
    int64_t LentNodeCount() const;
    // Deletes a lender where its class is known.
    struct LenderDelete {
        void operator()(MeshLender* lender) const;
    };

    // Fills the record (made or reused) with the mesh's counts, name and
    // matrix; with `arrays` its arrays; with `put` its material groups,
    // putting their materials. False without a record.
    // `residual`: a 3x3 part the points pass through first (a shear the
    // node's keys cannot hold), or null.
    bool FillMesh(FtkTriMesh*& record, KDuzMesh* mesh, const double translation[3], const double rotation[3],
                  const double scaling[3], const char* nodeName, bool texture, bool put, bool arrays,
                  const double* residual = nullptr);
    struct MeshLayout;
    // The triangles, vertices and smoothing groups the mesh is written as;
    // false when they do not fit the 16-bit counts of 3DS.
    bool BuildLayout(const KDuzMesh& mesh, bool splitCorners, bool mirrored, MeshLayout& layout);
    struct LayoutDelete {
        void operator()(MeshLayout* layout) const;
    };
    // matrix: the mesh matrix as written (Z-up, each element a float).
    // Returns how many polygons were cut in the order of their corners, no
    // triangles of their own turn covering them.
    long long FillArrays(FtkTriMesh& record, const KDuzMesh& mesh, const MeshLayout& layout, const double matrix[16],
                         int uvMode, const double* residual) const;
    static void PrepareRecord(FtkTriMesh*& record, int vertexCount, int faceCount, bool textured);
    // Puts the mesh with its large arrays lent: made again at the save.
    // `node` shows the mesh: its own materials and textures are written.
    void PutMesh(KDuzNode* node, KDuzMesh* mesh, const double translation[3], const double rotation[3],
                 const double scaling[3], const char* nodeName, const double* residual = nullptr);
    void ReleaseLent();
    bool InitWrite(KDuzStreamOptions* options);
    bool SaveAndClose();
    void ReleaseToolkit();
    void WriteNode(KDuzNode* node);
    // The nodes below `node` that cameras or spotlights written look at.
    // Also counts the nodes below `node`, itself included, and the steps of
    // the write: one a node, and one more for a mesh's arrays and for an
    // object node (made again at the save).
    std::unordered_set<const KDuzNode*> LookAtTargets(KDuzNode* node, int& nodeCount, int& steps) const;
    // A node the file holds as its camera's or spotlight's target track
    // alone: no keyframer node of its own, and so no name in the file.
    bool TargetOnly(const KDuzNode* node) const;
    bool Stopped();
    // One step of the write's progress (a node walked, a mesh made at the
    // save); false once the caller asked to stop, with the error set.
    bool Advance();
    void NodeTransform(KDuzNode* node, double t[3], double r[3], double s[3]) const;
    // The same from the node's current take as it stands.
    void NodeTransformOfTake(KDuzNode* node, double t[3], double r[3], double s[3]) const;

    bool mTexture = true;
    bool mMaterial = true;
    bool mAnimation = true;
    bool mMesh = true;
    bool mLight = true;
    bool mCamera = true;
    bool mAmbientLight = true;
    bool mTexUVByPoly = false;
    bool mReferenceNode = false;
    bool mRescaling = true;

    // The toolkit's files and errors of this reader or writer alone, made
    // current for each of its calls.
    FtkContext mToolkit;
    FtkFile* mFile = nullptr;
    FtkDatabase* mDatabase = nullptr;
    FtkMeshSettings* mMeshSettings = nullptr;
    std::string mFileName;
    double mRescaleFactor = 1.0;
    KDuzScene* mScene = nullptr;
    KDuzNode* mRootNode = nullptr;
    int mMeshCounter = 0;
    // Materials named for the textures their faces show in other channels.
    int mChannelMaterialCount = 0;
    // The names of the material records written, each its own.
    KDuz3dsMaterialNames mRecordNames{15};
    KTime mAnimStart;
    KTime mAnimStop;
    bool mAnimationEnabled = true;
    // A mesh too large for the format: the write is refused.
    bool mRefused = false;
    // The warnings about material textures left out, said once per write.
    std::set<std::string> mMapWarnings;
    // The caller asked, through the progress, to stop the write.
    bool mCancelled = false;
    // The progress of the write under way; none outside a write.
    KDuzWriteProgress* mProgress = nullptr;
    int mNodesWalked = 0;
    // The nodes written cameras and spotlights look at, and the steps of
    // the walk (see LookAtTargets), found before the names are made legal.
    std::unordered_set<const KDuzNode*> mLookAtTargets;
    int mWalkSteps = 0;
    KDuzWriteMeshes mMeshes;   // patches and NURBS as triangles, beside the scene
    // The materials and textures each node shows (null outside Write), and
    // those of the mesh whose material groups are being made.
    std::unique_ptr<KDuzNodeLayerObjects> mNodeObjects;
    // The lists the node shows (its own over a mesh it shares), which
    // FillMesh writes the mesh's groups with.
    void ShowListsOf(KDuzNode* node, KDuzMesh* mesh);
    KDuzNodeLayerObjects::Entries mShownMaterials;
    KDuzNodeLayerObjects::Entries mShownTextures;
    KDuzLayerChannelTextures mShownLayerTextures;
    // The record meshes are made in, and the mesh it holds now.
    FtkTriMesh* mRecord = nullptr;
    const MeshLender* mRecordHolds = nullptr;
    std::vector<std::unique_ptr<MeshLender, LenderDelete>> mLenders;
    std::unique_ptr<NodeLenders, NodeLendersDelete> mNodeLenders;
    // Keyframer nodes that a plain product of keys would place otherwise
    // than the scene does, with the keys that place them.
    KDuz3dsNodePlacement mPlacement;
    // The layout of the mesh being written, its memory kept between meshes.
    std::unique_ptr<MeshLayout, LayoutDelete> mLayout;
};

}  // namespace duzsdk
