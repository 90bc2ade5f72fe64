// Reads a Wavefront OBJ text file, with the MTL material libraries it names,
// into a scene: one node per group, holding one mesh in which every distinct
// (position, uv, normal) combination is one control point. Rational
// B-spline surfaces become NURB nodes under the scene's root.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/base/KString.h"
#include "sdk/base/KgeTVector.h"
#include "sdk/base/KBlockArray.h"
#include "sdk/formats/obj/ObjBigArray.h"
#include "sdk/formats/obj/ObjCornerList.h"
#include "sdk/formats/obj/ObjNameIndex.h"
#include "sdk/formats/obj/ObjValueList.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/io/KDuzReader.h"
#include "sdk/io/KDuzWriteProgress.h"
#include "sdk/io/KRenamingStrategy.h"

namespace duzsdk {

class KDuzMesh;
class KDuzNode;
class KDuzSurfaceMaterial;
class KDuzTexture;

// One "f" statement, or a run of them alike: faces of one corner count,
// material and flags whose corners follow each other in the group's corner
// list. A mesh of triangles in one material is then a handful of runs
// instead of a record per face.
struct ObjFace {
    int firstCorner = 0;
    int cornerCount = 0;
    int count = 1;       // faces in the run
    int material = -1;   // index into the reader's used-material list
    bool allNormals = true;
    bool allUvs = true;
};

// A position or normal as read: x, y, z (a normal's w is always 0).
using ObjXyz = std::array<double, 3>;
using ObjNormal = ObjXyz;

// What the options of a texture map statement ("map_Kd -s 2 2 1 file")
// say of the texture's placement; scale and offset as (u, v, w).
struct ObjTextureOptions {
    double scale[3] = {1.0, 1.0, 1.0};
    double offset[3] = {0.0, 0.0, 0.0};
    bool hasScale = false;
    bool hasOffset = false;
    bool clamp = false;
};

// Splits the rest of a texture map statement into its options and the file
// name, which is all that follows them, blanks included. Options are read
// as the common OBJ loaders read them: each known option takes a fixed
// number of words whatever they hold, and the first word that is not an
// option starts the file name.
std::string_view ObjParseTextureMap(std::string_view rest, ObjTextureOptions& options);

// The free-form state set by "cstype" and "deg".
struct ObjFreeForm {
    int type = 0;   // 1 bmatrix, 2 bezier, 3 bspline, 4 cardinal, 5 taylor; 0 none yet
    bool rational = false;
    int degreeU = 0;
    int degreeV = 0;
};

// Case-insensitive ordering of names (C locale).
struct ObjNameLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

// The faces of one group name (the reader's key for it, in the spelling met
// first), by smoothing group (ascending as unsigned).
struct ObjGroup {
    std::map<unsigned, KBlockArray<ObjFace>> faces;
    ObjCornerList corners;
    bool allFacesHaveNormals = true;
    bool allFacesHaveUvs = true;
    bool allFacesHaveTexture = true;
    bool someFaceHasTexture = false;
    int faceCount = 0;
};

class KDuzReaderObj : public KDuzReader {
public:
    explicit KDuzReaderObj(KDuzSdkManager* manager);
    ~KDuzReaderObj() override;

    bool FileOpen(const char* fileName) override;
    bool FileClose() override;
    bool IsFileOpen() override { return mFile != nullptr; }
    KDuzStreamOptions* GetReadOptions(bool parseFileAsNeeded) override;
    bool Read(KDuzScene* scene, KDuzStreamOptions* options) override;

    // 0-based index of a 1-based or negative (relative) OBJ index against the
    // count read so far; -1 for 0 and anything out of range.
    static int ResolveIndex(long long index, int count);

protected:
    std::string ReadPlace() const override;
    void AfterGivenBack() override;

private:
    bool ReadScene(KDuzScene* scene, KDuzStreamOptions* options);
    bool OpenForReading(const char* fileName);
    // The diffuse channel, which takes the texture and uvs of a material.
    static constexpr int kDiffuseChannel = 3;

    // One "newmtl" entry of an MTL file, as read. A library may hold
    // 100,000 of them, few with a texture: its map is kept apart.
    struct MtlEntry {
        std::string name;
        double ka[3] = {}, kd[3] = {}, ks[3] = {};
        double ns = 0.0;
        double d = 1.0;    // opacity
        double tr = 0.0;   // transparency
        int illum = 2;
        // The index in mMtlMaps of its "map_Kd", or -1.
        int mapKd = -1;
        // The index in mUsed of the material used by this name, or -1 while
        // none is: a "usemtl" of a library's name is found by one look-up.
        int used = -1;
        bool hasKa = false, hasKd = false, hasKs = false, hasD = false, hasTr = false;
    };
    // An entry's diffuse texture: the file (a path; empty when the
    // statement named none) and its placement.
    struct MtlTextureMap {
        std::string file;
        ObjTextureOptions options;
    };
    // A material named by "usemtl" and what it gave (nulls when unreadable),
    // with its material and texture index in the mesh being built (current
    // when the stamp is that mesh's). A file may switch among 100,000 of
    // them: the name, as first named, is the library entry's while the
    // entries are kept, and is kept apart only for a material not made from
    // an entry, which is then made from its name alone.
    struct UsedMaterial {
        KDuzSurfaceMaterial* material = nullptr;
        KDuzTexture* texture = nullptr;
        // 0 or more: the index in mMtlEntries; else -1 - the index in mUsedNames.
        int nameRef = 0;
        int stamp = 0;
        int meshMaterial = -2;
        int meshTexture = -2;
    };

    // Where the faces read go: the group named last (made once a face names
    // it; the map's entries stay put) and its runs for the smoothing group in
    // force (their last run kept while they are), with the material in use.
    struct FaceTarget {
        std::string groupName = "default";
        ObjGroup* group = nullptr;
        KBlockArray<ObjFace>* runs = nullptr;
        ObjFace* lastRun = nullptr;
        int smoothing = 0;
        int material = -1;
    };

    bool ReadStatements(KDuzScene* scene);
    long long ReadPlainStatements(FaceTarget& target);
    bool ReadPlainLine(const char*& p, FaceTarget& target);
    bool AddPosition(const double* values, int count);
    bool AddUv(const double* values, int count);
    bool AddNormal(const double* values);
    ObjGroup& TargetGroup(FaceTarget& target);
    ObjGroup& NameTargetGroup(FaceTarget& target);
    void AddFace(FaceTarget& target, const ObjFace& face);
    void JoinLastRun(FaceTarget& target, const ObjFace& face);
    void NoteTexture(ObjGroup& group, const ObjFace& face) const;
    size_t FillBuffer(size_t from);
    bool LineEndsInBlock(const char* start) const;
    void ReadOnBehindTheRest();
    bool ReadPhysicalLine(std::string_view& line);
    bool NextStatement(std::string_view& keyword, std::string_view& rest);
    bool ParseFace(std::string_view rest, ObjGroup& group, ObjFace& face);
    // False when a library named cannot be opened; `missing` gets each such
    // name, quoted, after a blank.
    bool OpenMaterialLibraries(std::string_view rest, std::string& missing);
    // `path` is the library's own: the texture files it names are taken
    // from its folder.
    void ParseMaterialFile(FILE* file, const std::string& path);
    // The used-material index of the name, its material read when it has
    // not been yet.
    int UseMaterial(std::string_view name);
    // Whether the meshes take materials: a library was named, and some
    // material named was read, or none was missing.
    bool KeepsMaterials() const;
    // The material of a used name: the one read, or for a name no library
    // defines, a default material of that name, made once when a face
    // first needs it.
    KDuzSurfaceMaterial* MaterialOfUsed(UsedMaterial& used);
    // The index in mMtlEntries of the entry of that name, or -1.
    int FindMtlEntry(std::string_view name) const;
    // The same for a name "usemtl" gives, trying the entries next to the
    // one it found last first.
    int FindUsedEntry(std::string_view name);
    // The name of a used material as first named; an entry's only while
    // the entries are kept.
    std::string_view UsedName(const UsedMaterial& used) const;
    KDuzSurfaceMaterial* MakeMaterial(const std::string& name, const MtlEntry& entry, KDuzTexture*& texture);
    void ReadSurface(std::string_view rest, const ObjFreeForm& form, int material, const std::string& groupName);
    void DestroySurfaceNodes();
    // False when the normals cannot be held.
    bool MakeSmoothNormals(const ObjGroup& group, const KBlockArray<ObjFace>& faces);
    // A position with its w.
    KgeTVector PositionAt(int vertex) const {
        const ObjXyz& xyz = mPositions[static_cast<size_t>(vertex)];
        return KgeTVector(xyz[0], xyz[1], xyz[2], mWeights.empty() ? 1.0 : mWeights[static_cast<size_t>(vertex)]);
    }
    KgeTVector FaceNormal(const ObjGroup& group, const ObjFace& face) const;
    // Positions only, in one smoothing group: a point per position used.
    static bool IsBareSmooth(const ObjGroup& group);
    // -1 when the points cannot be held. A step of `numbering` a corner.
    int NumberPositionPoints(ObjGroup& group, ObjValueList<int>& vertices, KDuzLoopProgress& numbering);
    // A step of `writing` a corner.
    void MakeBareNormals(const ObjGroup& group, const KgeTVector* points, KgeTVector* normals, int pointCount,
                         KDuzLoopProgress& writing) const;
    // The group's mesh, told as `units` of the read's progress; null when
    // it cannot be held, or the read was stopped.
    KDuzMesh* BuildGroupMesh(ObjGroup& group, bool lastGroup, int64_t units);
    // A step of `writing` a corner.
    void FillPolygons(KDuzMesh& mesh, ObjGroup& group, bool withUvs, const std::vector<int>& uvOfPoint,
                      KDuzLoopProgress& writing);
    bool BuildScene(KDuzScene* scene);
    void Reset();
    void FreeStatementTables();
    void FreeLibraryEntries();
    // Appends a message naming the file and the line (the statement's when
    // -1), as printable text.
    void Note(const std::string& text, long long line = -1);
    std::string PrintablePath() const;

    FILE* mFile = nullptr;
    // The read's progress, told in the OBJ file's bytes read and then, as
    // kBuildShare times as many, in the groups' corners made into meshes;
    // only while Read runs.
    static constexpr int64_t kBuildShare = 3;
    KDuzReadProgress* mProgress = nullptr;
    FILE* mProgressFile = nullptr;
    int64_t mProgressBytes = 0;
    KString mPath;
    KNumberRenamingStrategy mRenamer;
    bool mReferenceNode = true;
    bool mUseMaterials = false;
    bool mTextureSeen = false;

    // Buffered input of the OBJ stream: a block of kReadBlock bytes and
    // eight zero bytes after the bytes held, left unfilled (a small file
    // touches a page of it).
    std::unique_ptr<char[]> mBuffer;
    size_t mBufferPos = 0;
    // The most one read of the OBJ file takes into the block.
    size_t mReadPiece = SIZE_MAX;
    size_t mBufferEnd = 0;
    // The bytes of the block up to its last line end (CR or LF) included;
    // 0 when it has none.
    size_t mLinesEnd = 0;
    bool mEof = false;
    // Nothing of the stream read yet: a byte-order mark may come first.
    bool mAtFileStart = true;
    // A line that crosses a block's end, or continued lines joined.
    std::string mLine;
    // The physical lines read of the stream, and the first line of the
    // statement read last (a message says where it stands).
    long long mLineNumber = 0;
    long long mStatementLine = 0;
    long long mMessageCount = 0;
    long long mMessagesLeftOut = 0;

    std::map<std::string, std::unique_ptr<ObjGroup>, ObjNameLess> mGroups;
    // Into mUsed, names compared with case: MTL names are case-sensitive,
    // and "red" and "Red" may be two materials of a library. Only the names
    // no library entry defined when first used: the others are found
    // through their entry.
    ObjNameIndex mUsedByName{false};
    ObjBigArray<UsedMaterial> mUsed;
    // The names of the used materials that no library entry made.
    KBlockArray<std::string> mUsedNames;
    int mMeshStamp = 0;
    // The entries of the libraries read, the first definition of a name
    // only, found by name (with case).
    ObjBigArray<MtlEntry> mMtlEntries;
    ObjNameIndex mMtlByName{false};
    // The entry "usemtl" found last, or -1.
    int mLastUsedEntry = -1;
    KBlockArray<MtlTextureMap> mMtlMaps;
    std::set<std::string> mParsedLibraries;
    ObjValueList<ObjXyz> mPositions;
    // Each position's w; empty while every one is 1.
    KBlockArray<double> mWeights;
    ObjValueList<KgeUVVector> mUvs;
    ObjValueList<ObjNormal> mNormals;
    // Per position, the normal made for it in a smoothing group: an index
    // into mNormals, current only at or above the group's first made normal.
    ObjValueList<int> mSumOfVertex;
    // Per position, the number of its first control point (counted over the
    // meshes built so far, from mPointBase in the current one).
    ObjValueList<int> mFirstPointOfVertex;
    // What the lists above leave while the last mesh is built, for its arrays.
    ObjSpareStorage mSpares;
    int mPointBase = 0;
    int mParameterVertexCount = 0;
    // Surface nodes made while reading, added to the scene once the read succeeds.
    std::vector<KDuzNode*> mSurfaceNodes;
};

}  // namespace duzsdk
