// Reads the 3-D faces of a DXF text file into a scene: polyface meshes
// (POLYLINE, VERTEX ... SEQEND), 3DFACE entities and block references
// (INSERT of a BLOCK). Colour numbers become Lambert materials. Every other
// entity is skipped.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sdk/base/KString.h"
#include "sdk/formats/dxf/DxfCodePage.h"
#include "sdk/formats/dxf/DxfFaceAccumulator.h"
#include "sdk/formats/dxf/DxfLineReader.h"
#include "sdk/formats/dxf/DxfPlacement.h"
#include "sdk/io/KDuzReadBudget.h"
#include "sdk/io/KDuzReader.h"
#include "sdk/io/KRenamingStrategy.h"

namespace duzsdk {

class KDuzMesh;
class KDuzNode;
class KDuzSurfaceLambert;

class KDuzReaderDxf : public KDuzReader {
public:
    explicit KDuzReaderDxf(KDuzSdkManager* manager);
    ~KDuzReaderDxf() override;

    bool FileOpen(const char* fileName) override;
    bool FileClose() override;
    bool IsFileOpen() override { return mFile != nullptr; }
    KDuzStreamOptions* GetReadOptions(bool parseFileAsNeeded) override;
    bool Read(KDuzScene* scene, KDuzStreamOptions* options) override;

    // Sets red, green and blue of the colour for a DXF colour number from 1
    // to 255; other numbers leave it unchanged.
    static void ColorIndexToRgb(int n, double rgb[3]);

protected:
    std::string ReadPlace() const override;
    void AfterGivenBack() override;

private:
    bool ReadScene(KDuzScene* scene, KDuzStreamOptions* options);
    bool OpenForReading(const char* fileName);
    // A 3DFACE as read: its corners (DXF axes), layer and colour.
    struct FaceRecord {
        double corner[4][3] = {};
        std::string layer;
        int colour = 0;
    };
    // A reference a block holds: the block's name and its layer as in the
    // file, and where; a grid of columns and rows of references (MINSERT)
    // when its counts and spacings ask for one.
    struct BlockReference {
        std::string name;
        std::string layer;
        // In the file: the end of its "INSERT" line, for messages.
        int64_t position = -1;
        DxfPlacement placement;
        int columns = 1;
        int rows = 1;
        double columnSpacing = 0.0;
        double rowSpacing = 0.0;
        // The grid laid out: a count above one makes a grid only with a
        // spacing (without one, every copy would lie in one place).
        int Columns() const { return columnSpacing != 0.0 && columns > 1 ? columns : 1; }
        int Rows() const { return rowSpacing != 0.0 && rows > 1 ? rows : 1; }
        int64_t Places() const { return int64_t{Columns()} * Rows(); }
    };
    // A block, read once at its first reference: its mesh, shared by the
    // node of every reference to it, and the references it holds.
    struct Block {
        enum class State { eUnread, eReading, eRead };
        State state = State::eUnread;
        int64_t position = 0;   // just after the pair that names it
        bool headerRead = false;   // its base point came before the end of the file
        double base[3] = {0.0, 0.0, 0.0};
        KDuzMesh* mesh = nullptr;
        bool meshUsed = false;
        // The mesh with every face's corners turned round, made for the
        // first reference that mirrors it.
        KDuzMesh* turnedMesh = nullptr;
        // The name its nodes start from, in UTF-8, made when first counted.
        bool nodeNameMade = false;
        std::string nodeName;
        std::vector<BlockReference> references;
        // What one placement of it makes, counted once before any is made:
        // its nodes, their estimated bytes and the blocks nested in it,
        // itself included (0 when it makes nothing).
        enum class Count { eUncounted, eCounting, eCounted };
        Count count = Count::eUncounted;
        int64_t nodes = 0;
        int64_t bytes = 0;
        size_t height = 0;
    };
    enum class Target { eLayer, eEntity, eBlock };

    bool ReadGroupPair(int& code, std::string_view& value);
    void ReadHeader();
    bool ReadLayerTable();
    bool ReadEntities(Target target, KDuzNode* parent, DxfFaceAccumulator* faces, Block* block);
    bool ReadEntitiesByLayer(KDuzNode* parent);
    bool ReadPolylineHeader(std::string& layer, int& colour, bool& any);
    bool ReadPolylineVertices(DxfFaceAccumulator& faces, int colour, const std::string& layer);
    bool ReadVertex(DxfFaceAccumulator& faces, int base, int colour, int layerColour, bool& more);
    bool Read3DFace(FaceRecord& face);
    // The face's distinct corners on the SDK's axes, in reverse order; fewer
    // than 3 make no face (0).
    int FaceCorners(const FaceRecord& face, DxfFaceAccumulator::Point points[4]) const;
    bool AddFace(DxfFaceAccumulator& faces, const FaceRecord& face, bool weld);
    bool ReadInsert(KDuzNode* parent, Block* into);
    bool ReadInsertPairs(BlockReference& reference);
    Block* FindBlock(const std::string& name);
    void IndexBlocks();
    bool ReadBlockBasePoint(double base[3]);
    bool ReadBlockDefinition(Block& block);
    // Counts what one placement of the block makes (reading the blocks it
    // holds). False, the read failed, for a block placed inside itself and
    // for blocks nested deeper than the limit; `where` is the reference that
    // leads to it and `depth` the blocks placed around it, itself included.
    bool CountPlacement(Block& block, const std::string& name, int64_t where, size_t depth);
    // A reference of the file's entities: what it makes is counted and
    // charged to the read budget before any of it is made.
    bool PlaceReference(KDuzNode* parent, const BlockReference& reference);
    // The places of a reference, one node each, under the parent.
    bool PlaceGrid(KDuzNode* parent, Block& block, const BlockReference& reference);
    // One reference's node under the parent, of the name given (hidden on
    // a layer switched off), with the nodes of the references its block
    // holds.
    bool PlaceInstance(KDuzNode* parent, Block& block, const std::string& name, const DxfPlacement& placement,
                       bool hidden);
    // Whether the reference's nodes are named after its layer, not its block.
    bool NamesByLayer(const BlockReference& reference) const;
    // What naming its nodes after its layer adds to each (at most, as UTF-8).
    int64_t NameBytes(const BlockReference& reference) const;
    KDuzMesh* TurnedMesh(Block& block);
    bool ReadEntitiesBlock(KDuzNode* parent);
    static void SetPlacement(KDuzNode* node, const DxfPlacement& placement);
    void DestroyUnusedBlockMeshes();
    KDuzMesh* BuildMesh(DxfFaceAccumulator& faces);
    KDuzSurfaceLambert* MaterialOfColour(int n);
    int LayerColour(const std::string& layer) const;
    int ResolveColour(int colour, const std::string& layer) const;
    KDuzNode* CreateNamedNode(const char* name);
    // Sets "File is corrupted" naming the path, the line at `position` (the
    // reading's position when -1) and the reason; false.
    bool Fail(const char* text, int64_t position = -1);
    // A warning into the message text, naming the path and the line.
    void Warn(const char* text);

    FILE* mFile = nullptr;
    KString mPath;
    KNumberRenamingStrategy mRenamer;
    int mMaterialCounter = 0;
    int mDerivation = 0;
    bool mWeld = false;
    bool mReferenceNode = false;
    std::array<KDuzSurfaceLambert*, 256> mMaterials{};
    std::map<std::string, int> mLayers;
    // How the file's names are encoded, from its header.
    DxfCodePage mCodePage;

    DxfLineReader mText;
    // The read's progress while it runs, told in bytes of the file read and
    // in the nodes references make, and the size of the file.
    KDuzReadProgress* mProgress = nullptr;
    int64_t mFileBytes = 0;
    bool mCorrupt = false;
    // The file opens with our writer's comment.
    bool mOwnFile = false;
    // The pair read last, to be given again when the reading goes back to
    // it: where it starts and ends, and the window it was read from.
    struct LastPair {
        int64_t start = -1;
        int64_t end = -1;
        uint64_t generation = 0;
        int code = 0;
        std::string_view value;
    };
    LastPair mLastPair;

    // Blocks: the section's position, each block by name (a name met again
    // keeps its first block) and how many are placed inside one another at
    // the moment.
    int64_t mBlocksPosition = 0;
    bool mBlocksIndexed = false;
    std::unordered_map<std::string, std::unique_ptr<Block>> mBlocks;
    size_t mPlacingDepth = 0;
    // Whether the references being placed are mirrored by those around them.
    bool mInMirror = false;
    // Whether a reference being placed is inside one that stretches, and
    // whether the one around it composes as a product of matrices.
    bool mInStretch = false;
    bool mInComposed = false;
    // Where the nodes of references go while their parent waits (null: under it).
    std::vector<KDuzNode*>* mTopLevel = nullptr;
    size_t mDefinitionDepth = 0;
    // The nodes references have asked for so far (their memory is spent
    // from the read's budget).
    int64_t mReferencedNodes = 0;

    // What the read did and knows it has left, for its progress: where its
    // entities start in the file (-1 before), the nodes placed, the faces of
    // the entities read, the faces read into meshes not made yet, and the
    // pairs read since the work left was last said (see PlanWorkLeft).
    int64_t mEntitiesStart = -1;
    int64_t mPlacedNodes = 0;
    int64_t mEntityFaces = 0;
    int64_t mPendingFaces = 0;
    // The nodes of references waiting to join the scene, and whether they
    // wait (read by layer).
    int64_t mNodesWaiting = 0;
    bool mJoinsWait = false;
    // The bytes the blocks section passed over will be read again, for the
    // blocks' places and for each block (-1 within the section, 0 before).
    int64_t mBlockBytes = 0;
    uint32_t mPairsSincePlan = 0;
    // Shares what is left of the bar over the work left: the bytes of the
    // file not read yet, each taken to make nodes and faces as the entities
    // read so far did a byte, the faces waiting to be made into meshes, and
    // `nodes` a reference is about to place.
    void PlanWorkLeft(int64_t nodes);
    // A face read, for the work left.
    void CountFace() {
        ++mPendingFaces;
        if (mDefinitionDepth == 0) ++mEntityFaces;
    }
};

}  // namespace duzsdk
