// Writes a scene as a Wavefront OBJ text file, with an MTL material file
// beside it when any mesh carries materials or textures. Every mesh is
// written in world space, optionally triangulated and deformed by its blend
// shapes and skin; NURBS and patches always become triangle meshes first.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "sdk/base/KString.h"
#include "sdk/base/KgeMatrix.h"
#include "sdk/base/KgeTVector.h"
#include "sdk/formats/KDuzMaterialTextures.h"
#include "sdk/formats/KDuzTextOut.h"
#include "sdk/formats/KDuzWriteMeshes.h"
#include "sdk/io/KDuzWriter.h"
#include "sdk/io/KRenamingStrategy.h"

namespace duzsdk {

class KDuzExporter;
class KDuzWriteProgress;
class KDuzMesh;
class KDuzNode;
class KDuzNodeLayerObjects;
class KDuzSurfaceMaterial;
class KDuzTexture;

// One MTL entry: a distinct material and texture pair, with the textures
// its faces show in the other channels of the mesh layers, and its entry name.
struct ObjMaterialRecord {
    KDuzSurfaceMaterial* material = nullptr;
    KDuzTexture* texture = nullptr;
    std::vector<KDuzMaterialTexture> layerTextures;
    std::string name;
};

class KDuzWriterObj : public KDuzWriter {
public:
    // The exporter, when given, names the final file: the exporter writes to
    // a temporary name and renames it at the end, while the MTL file and the
    // copied textures belong beside the final name.
    explicit KDuzWriterObj(KDuzSdkManager* manager, KDuzExporter* exporter = nullptr);
    ~KDuzWriterObj() override;

    bool FileCreate(const char* fileName) override;
    bool FileClose() override;
    bool IsFileOpen() override { return mFile != nullptr; }
    bool CreatesMissingFolders() const override { return true; }
    KDuzStreamOptions* GetWriteOptions() override;
    bool Write(KDuzScene* scene, KDuzStreamOptions* options) override;
    bool PreprocessScene(KDuzScene* scene) override;
    bool PostprocessScene(KDuzScene*) override { return false; }

    // The MTL file of an OBJ path: the same folder and name with ".mtl" for
    // ".obj" (any case), blanks in the file name made "_"; empty when the
    // path does not end in ".obj".
    static std::string MaterialPathFor(const std::string& objPath);

protected:
    void AfterFailedWrite() override;

private:
    // Write under its guard (KDuzWriter::GuardWrite).
    bool WriteSceneFile(KDuzScene* scene, KDuzStreamOptions* options);
    struct MeshData;

    void PreprocessNodes(const std::vector<KDuzNode*>& meshNodes);
    void CheckMaterials(KDuzNode* node, const KDuzMesh* mesh);
    bool CreateMaterialFile();
    // Writes the meshes PreprocessNodes found, in its order.
    void WriteNodes();
    void WriteMesh(KDuzNode* node, KDuzMesh* mesh);
    const std::string& UseMaterial(KDuzSurfaceMaterial* material, KDuzTexture* texture,
                                   const std::vector<KDuzMaterialTexture>& layerTextures);
    void WriteMaterial(const ObjMaterialRecord& record);
    // The record's texture maps: the faces' texture, those of the faces'
    // other layer channels, then the material's.
    void WriteMaps(const ObjMaterialRecord& record);
    // The options of a map statement that place the texture as the reader
    // reads them (scale, offset, clamping), each followed by a blank; none
    // where the texture keeps the defaults.
    void WriteMapOptions(const KDuzTexture& texture);
    // Copies the texture beside the OBJ file; the name the MTL file gives it.
    std::string CopyTexture(const char* path);
    void FinishMaterials();
    // Fails the write when `out` wrote a number that is not finite since
    // the last check: what it wrote was `what` of the object named `name`.
    bool RefusedNotFinite(KDuzTextOut& out, const char* what, const char* name);
    void Deform(KDuzNode* node, KDuzMesh* mesh, std::vector<KgeTVector>& points,
                std::vector<KgeTVector>* normals);
    static void ApplyShapes(KDuzMesh* mesh, std::vector<KgeTVector>& points);
    static void ApplySkin(KDuzNode* node, KDuzMesh* mesh, std::vector<KgeTVector>& points);

    KDuzExporter* mExporter;
    KDuzScene* mScene = nullptr;   // the scene being written
    FILE* mFile = nullptr;
    FILE* mMtlFile = nullptr;
    KString mPath;           // the path opened
    std::string mTargetPath; // the final OBJ path
    std::string mMtlName;    // as named by "mtllib"
    std::string mMtlTemporary;
    std::string mMtlPath;    // the final MTL path
    bool mTriangulate = false;
    KDuzWriteMeshes mMeshes;
    // The nodes written and their meshes, in the scene's order (filled by
    // PreprocessNodes).
    std::vector<std::pair<KDuzNode*, KDuzMesh*>> mWritten;
    // The materials and textures each node shows (null outside Write).
    std::unique_ptr<KDuzNodeLayerObjects> mNodeObjects;
    bool mDeform = true;
    bool mHasMaterials = false;
    long long mNextVertex = 1;
    long long mNextUv = 1;
    long long mNextNormal = 1;
    KDuzSurfaceMaterial* mDefaultMaterial = nullptr;
    std::vector<ObjMaterialRecord> mRecords;
    std::map<std::tuple<KDuzSurfaceMaterial*, KDuzTexture*, std::vector<KDuzMaterialTexture>>, size_t> mRecordIndex;
    KNumberRenamingStrategy mRenamer;
    std::set<std::string> mMapWarnings;   // said once per write
    KDuzTextOut mOut;
    KDuzTextOut mMtlOut;
    // The progress of the write under way (null outside Write), and the
    // work it will do.
    KDuzWriteProgress* mProgress = nullptr;
    int64_t mWorkTotal = 0;
};

}  // namespace duzsdk
