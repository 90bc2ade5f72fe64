// Writes the meshes of a scene as a DXF text file: one layer per mesh node
// and a polyface mesh (POLYLINE, VERTEX ... SEQEND) in world coordinates,
// or, for a mesh that several nodes share, a block written once and a
// reference (INSERT) to it per node. Patches and NURBS are triangulated
// into meshes first; material colours become DXF colour numbers.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sdk/base/KString.h"
#include "sdk/base/KgeMatrix.h"
#include "sdk/base/KgeTVector.h"
#include "sdk/formats/dxf/DxfCodePage.h"
#include "sdk/formats/dxf/DxfPlacement.h"
#include "sdk/formats/KDuzNodeLayerObjects.h"
#include "sdk/formats/KDuzTextOut.h"
#include "sdk/formats/KDuzWriteMeshes.h"
#include "sdk/geometry/KDuzPolygonTriangulator.h"
#include "sdk/io/KDuzWriter.h"

namespace duzsdk {

class DxfFaces;
class KDuzMesh;
class KDuzNode;
class KDuzSurfaceMaterial;

// The comment that opens every file this writer makes: the reader knows
// its own files by it.
inline constexpr char kDxfWriterComment[] = "Dizidir Dxf writer for DUZ";

class KDuzWriterDxf : public KDuzWriter {
public:
    explicit KDuzWriterDxf(KDuzSdkManager* manager);
    ~KDuzWriterDxf() override;

    bool FileCreate(const char* fileName) override;
    bool FileClose() override;
    bool IsFileOpen() override { return mFile != nullptr; }
    KDuzStreamOptions* GetWriteOptions() override;
    bool Write(KDuzScene* scene, KDuzStreamOptions* options) override;
    bool PreprocessScene(KDuzScene* scene) override;
    bool PostprocessScene(KDuzScene* scene) override;

    // The DXF colour number nearest to a colour (channels 0 to 1).
    static int RgbToColorIndex(double r, double g, double b);
    // The colour number of a material's diffuse colour times its factor.
    static int MaterialColour(const KDuzSurfaceMaterial* material);

    // Every element of the matrix times the factor.
    static KgeMatrix ScaleMatrix(const KgeMatrix& matrix, double factor);
    // Points of a mesh with its shapes applied at their channels' values.
    static void ApplyShapes(KDuzMesh& mesh, std::vector<KgeTVector>& points);
    // Points of a mesh moved by its first skin, for a mesh node whose
    // global matrix is given.
    static void ApplySkin(KDuzNode& node, KDuzMesh& mesh, std::vector<KgeTVector>& points);

protected:
    void AfterFailedWrite() override;

private:
    // Write under its guard (KDuzWriter::GuardWrite).
    bool WriteSceneFile(KDuzScene* scene, KDuzStreamOptions* options);
    void Line(const char* text);
    void Pair(const char* code, const char* value);
    void IntPair(const char* code, int value);
    void RealPair(const char* code, double value);
    // A coordinate's value line.
    void RealLine(double value);
    // Fails the write when a number written since the last check was not
    // finite: what it wrote was `what` of the object named `name`.
    bool RefusedNotFinite(const char* what, const std::string& name);
    void WriteLayers(KDuzNode* node);
    void WriteMeshEntities(KDuzNode* node);
    KDuzMesh* MeshToWrite(KDuzNode* node, bool* triangulate);
    // A polyface mesh on a layer: `mesh` gives the points and, through
    // `faces`, the faces. With a node, its own mesh (`pointSource`, when it
    // has the same points) moves the points by its shapes and skin, and the
    // node's global transform places them; without, they are written as
    // they are (a block's). `reversed` turns every face's corners round.
    // The colours are those of the materials `shown`.
    void WriteMesh(const std::string& layer, KDuzMesh& mesh, const DxfFaces& faces, KDuzNode* node,
                   KDuzMesh* pointSource, bool reversed, const KDuzNodeLayerObjects::Entries& shown);
    // The blocks and references for meshes shared by several nodes (of
    // those in mMeshNodes).
    void PlanReferences();
    // False from `advance` stops the blocks (the caller asked to stop).
    void WriteBlocks(const std::function<bool()>& advance);
    void WriteInsert(const std::string& layer, const std::string& block, const DxfPlacement& placement);
    // The layer names, each a name a layer can hold and apart from the
    // others (without regard to case, as readers compare them).
    void PlanLayerNames(KDuzNode* root);
    // True when every node that writes a layer (those of mMeshNodes) would
    // keep its clean name in the plan of all the nodes below the root: no
    // other node's clean name is its, it is not the blocks' layer "0" where
    // there are blocks, and it does not end in "_" and digits as a name the
    // plan numbers may. The layers then take their nodes' clean names.
    bool LayerNamesApart(KDuzNode* root);
    // The node's layer name on one line, in the file's code page.
    std::string NameOf(const KDuzNode* node);
    std::string CleanName(const KDuzNode* node);

    FILE* mFile = nullptr;
    KString mPath;
    bool mTriangulate = true;
    bool mDeformation = true;
    bool mCanceled = false;
    KDuzTextOut mOut;
    KDuzWriteMeshes mMeshes;   // patches and NURBS as triangles, beside the scene
    // The materials each node shows (null outside Write).
    std::unique_ptr<KDuzNodeLayerObjects> mNodeObjects;
    // The code page that holds the names written, chosen for each file.
    DxfCodePage mCodePage;
    KDuzPolygonTriangulator mTriangulator;

    // A block written for a mesh shared by several nodes: one as the mesh
    // is, and one with its faces turned round for the nodes that mirror it,
    // so that every reference shows the faces the way a node's own faces
    // would be written.
    // A node sharing the mesh in colours of its own references a block of
    // its colours.
    struct SharedBlock {
        KDuzMesh* mesh = nullptr;
        bool mirrored = false;
        std::string name;   // in the file's code page
        KDuzNode* shows = nullptr;   // a node whose materials it has
    };
    std::vector<SharedBlock> mBlocks;
    // The block each referencing node references; its placement is found
    // again from its transform when written.
    std::unordered_map<const KDuzNode*, uint32_t> mReferences;
    // The nodes below the root that may give a mesh, with their places in
    // the order of the walk (filled at the start of Write).
    std::vector<std::pair<int64_t, KDuzNode*>> mMeshNodes;
    // Layer names that had to change to stay apart, by node.
    std::unordered_map<const KDuzNode*, std::string> mLayerNames;
};

}  // namespace duzsdk
