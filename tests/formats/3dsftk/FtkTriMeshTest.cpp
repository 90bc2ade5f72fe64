/*
 * Exercises the toolkit's triangle mesh record: building one with FtkTriMeshInit and Fill, putting
 * it into a database, saving and reloading, and reading it back with FtkTriMeshGetByIndex. Further
 * tests cover arrays lent through an FtkChunkLender at save time, the chunks written for a mesh
 * with no faces, and replacing a named object of another kind. They also cover save refusals for
 * non-finite floats and for the file size limit, out-of-range indices found on read, and growing
 * and shrinking the arrays. The fixture owns one database and one mesh, released in TearDown
 * before the toolkit is reset.
 */
#include "FtkTestSupport.h"

#include "sdk/formats/3dsftk/FtkChunk.h"
#include "sdk/formats/3dsftk/FtkChunkData.h"
#include "sdk/formats/3dsftk/FtkDatabase.h"
#include "sdk/formats/3dsftk/FtkTriMesh.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

using namespace duzsdk;
using namespace ftkbytes;
namespace {

class FtkTriMeshTest : public FtkTest {
protected:
    void TearDown() override
    {
        FtkTriMeshRelease(&mesh);
        FtkDatabaseRelease(&db);
        FtkTest::TearDown();
    }
    void Create()
    {
        FtkDatabaseInit(&db);
        FtkDatabaseCreate(db, kFtkMeshDatabase);
    }
    // Saves the database and loads what was written into it again.
    void SaveAndLoad()
    {
        const std::string path = Path("mesh.3ds");
        // A toolkit file still open under this path from an earlier save is closed before it is
        // opened again for writing.
        FtkFileClose(FtkFileFindByName(path.c_str()));
        FtkFile* out = FtkFileOpen(path.c_str(), "wb");
        FtkDatabaseSave(out, db);
        FtkFileClose(out);
        ASSERT_FALSE(FtkErrorPending());
        // The database is released and rebuilt only from the bytes on disk, so nothing from the
        // put survives except what the file holds.
        FtkDatabaseRelease(&db);
        FtkDatabaseInit(&db);
        FtkDatabaseLoad(FtkFileOpen(path.c_str(), "rb"), db);
        ASSERT_FALSE(FtkErrorPending());
    }
    void LoadBytes(const Bytes& bytes)
    {
        // Neither the previous database nor a file left open on in.3ds is handled here; callers
        // that load twice release and close them first.
        WriteFile(Path("in.3ds"), bytes);
        FtkDatabaseInit(&db);
        FtkDatabaseLoad(FtkFileOpen(Path("in.3ds").c_str(), "rb"), db);
    }
    static void Fill(FtkTriMesh* m)
    {
        std::strcpy(m->name, "box");
        // Fill writes four vertices, two faces, four texture vertices and two smoothing masks, so
        // the mesh must be made with at least those counts and with both optional arrays
        // allocated.
        for (int i = 0; i < 4; ++i)
            m->vertices[i] = {float(i), float(i * 2), float(-i)};
        m->faces[0] = {0, 1, 2, 7};
        m->faces[1] = {2, 3, 0, 3};
        for (int i = 0; i < 4; ++i)
            m->texVerts[i] = {0.25f * float(i), 1.0f - 0.25f * float(i)};
        m->smoothGroups[0] = 1;
        // The top bit is set so the check shows all 32 bits of a mask surviving the round trip.
        m->smoothGroups[1] = 0x80000002u;
        for (int i = 0; i < 12; ++i)
            m->meshMatrix[i] = float(i + 1);
        m->matGroupCount = 2;
        // Setting the count alone does not allocate; AllocArrays builds the two group records.
        FtkTriMeshAllocArrays(m, kFtkTriMatGroups);
        std::strcpy(m->matGroups[0].name, "red");
        m->matGroups[0].faceCount = 1;
        // Group 0 gets room for one face index, which is set to face 1 just after.
        FtkTriMeshSetGroupFaces(m, 0, 1);
        m->matGroups[0].faces[0] = 1;
        // A 16-character name, kept whole through save and load; group 1 gets no faces.
        std::strcpy(m->matGroups[1].name, "sixteen_chars_ok");
        m->hidden = 1;
        m->meshColor = 5;
        m->useMapping = 1;
        m->tileX = 2;
        m->cylIconHeight = 3;
    }
    FtkDatabase* db = nullptr;
    FtkTriMesh* mesh = nullptr;
};

TEST_F(FtkTriMeshTest, PutSaveLoadGetGivesTheSameMesh)
{
    Create();
    EXPECT_EQ(FtkTriMeshCount(db), 0u);
    FtkTriMeshInit(&mesh, 4, 2, kFtkTriTexVerts | kFtkTriSmoothGroups);
    ASSERT_FALSE(FtkErrorPending());
    Fill(mesh);
    FtkTriMeshPut(db, mesh);
    ASSERT_FALSE(FtkErrorPending());
    SaveAndLoad();
    ASSERT_EQ(FtkTriMeshCount(db), 1u);
    FtkTriMesh* back = nullptr;
    // Getting into a null pointer allocates the record returned.
    FtkTriMeshGetByIndex(db, 0, &back);
    ASSERT_FALSE(FtkErrorPending());
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->name, "box");
    ASSERT_EQ(back->vertexCount, 4);
    ASSERT_EQ(back->faceCount, 2);
    ASSERT_EQ(back->texVertCount, 4);
    EXPECT_EQ(std::memcmp(back->vertices, mesh->vertices, 4 * sizeof(FtkVector)), 0);
    EXPECT_EQ(std::memcmp(back->faces, mesh->faces, 2 * sizeof(FtkFace)), 0);
    EXPECT_EQ(std::memcmp(back->texVerts, mesh->texVerts, 4 * sizeof(FtkTexVert)), 0);
    EXPECT_EQ(back->smoothGroups[1], 0x80000002u);
    EXPECT_EQ(std::memcmp(back->meshMatrix, mesh->meshMatrix, sizeof mesh->meshMatrix), 0);
    ASSERT_EQ(back->matGroupCount, 2);
    EXPECT_STREQ(back->matGroups[1].name, "sixteen_chars_ok");
    ASSERT_EQ(back->matGroups[0].faceCount, 1);
    EXPECT_EQ(back->matGroups[0].faces[0], 1);
    // A group saved without faces comes back with a null face array.
    EXPECT_EQ(back->matGroups[1].faces, nullptr);
    EXPECT_EQ(back->hidden, 1);
    // frozen was never set, so it comes back 0.
    EXPECT_EQ(back->frozen, 0);
    EXPECT_EQ(back->meshColor, 5);
    EXPECT_EQ(back->useMapping, 1);
    EXPECT_FLOAT_EQ(back->tileX, 2);
    EXPECT_FLOAT_EQ(back->cylIconHeight, 3);
    // Reading into a record that already holds a mesh replaces all of it.
    FtkTriMeshGetByIndex(db, 0, &back);
    EXPECT_EQ(back->matGroupCount, 2);
    FtkTriMeshGetByIndex(db, 1, &back); // past the end: untouched
    EXPECT_STREQ(back->name, "box");
    FtkTriMeshRelease(&back);
    EXPECT_EQ(back, nullptr);
}

// A mesh put with its large arrays lent writes the file a copied put writes;
// a lender that has nothing to give fails the save instead of writing an
// empty chunk.
TEST_F(FtkTriMeshTest, LentArraysSaveTheBytesOfCopiedOnes)
{
    // Returns views over the mesh's own arrays for the four large chunks and records each tag
    // asked for. The views are fields of the lender, so the pointers stay valid after Lend
    // returns.
    struct Lender final : FtkChunkLender {
        FtkTriMesh* mesh = nullptr;
        uint32_t refused = 0;
        std::vector<uint32_t> asked;
        FtkPointArrayData points;
        FtkTexVertsData texVerts;
        FtkFaceArrayData faces;
        FtkSmoothGroupData smooth;
        void* Lend(const FtkChunk& chunk) override
        {
            asked.push_back(chunk.tag);
            // A chosen tag is refused by returning null, as a lender with nothing to give would.
            if (chunk.tag == refused)
                return nullptr;
            switch (chunk.tag) {
            case POINT_ARRAY: points = {mesh->vertexCount, mesh->vertices}; return &points;
            case TEX_VERTS: texVerts = {mesh->texVertCount, mesh->texVerts}; return &texVerts;
            case FACE_ARRAY: faces = {mesh->faceCount, mesh->faces}; return &faces;
            case SMOOTH_GROUP: smooth = {mesh->faceCount, mesh->smoothGroups}; return &smooth;
            default: return nullptr;
            }
        }
    };
    FtkTriMeshInit(&mesh, 4, 2, kFtkTriTexVerts | kFtkTriSmoothGroups);
    ASSERT_FALSE(FtkErrorPending());
    Fill(mesh);
    // Each save uses a fresh database and releases it afterwards. The error list is cleared so the
    // next save starts clean, and a failed save yields an empty vector.
    auto save = [&](FtkChunkLender* lender, const char* name) {
        Create();
        FtkTriMeshPutLent(db, mesh, lender);
        const std::string path = Path(name);
        FtkFile* out = FtkFileOpen(path.c_str(), "wb");
        FtkDatabaseSave(out, db);
        FtkFileClose(out);
        const bool failed = FtkErrorPending();
        FtkErrorReset();
        FtkDatabaseRelease(&db);
        return failed ? std::vector<unsigned char>{} : ReadFile(path);
    };
    // A null lender makes the put copy the arrays, giving the reference bytes.
    const std::vector<unsigned char> copied = save(nullptr, "copied.3ds");
    ASSERT_FALSE(copied.empty());
    Lender lender;
    lender.mesh = mesh;
    EXPECT_EQ(save(&lender, "lent.3ds"), copied);
    // The lender is asked once per large array, in the order the save writes them.
    EXPECT_EQ(lender.asked, (std::vector<uint32_t>{POINT_ARRAY, TEX_VERTS, FACE_ARRAY, SMOOTH_GROUP}));
    lender.refused = FACE_ARRAY;
    // Refusing the face array fails the whole save instead of writing the file without that chunk.
    EXPECT_TRUE(save(&lender, "refused.3ds").empty());
}

TEST_F(FtkTriMeshTest, ZeroFacesWriteNoFaceChunksButAlwaysMatrixAndColour)
{
    Create();
    FtkTriMeshInit(&mesh, 3, 0, 0);
    std::strcpy(mesh->name, "pts");
    // useBoxMap is set, yet the expected list has no chunk for it.
    mesh->useBoxMap = 1;
    FtkTriMeshPut(db, mesh);
    ASSERT_FALSE(FtkErrorPending());
    FtkChunk* tri = nullptr;
    FtkChunkFindDescendant(db->root, N_TRI_OBJECT, &tri);
    ASSERT_NE(tri, nullptr);
    std::vector<uint32_t> tags;
    for (FtkChunk* c = tri->children; c; c = c->next)
        tags.push_back(c->tag);
    // With zero faces no FACE_ARRAY is written, while the matrix and colour chunks still are.
    EXPECT_EQ(tags, (std::vector<uint32_t>{POINT_ARRAY, MESH_MATRIX, MESH_COLOR}));
}

TEST_F(FtkTriMeshTest, PutReplacesANamedObjectOfAnyKindAndKeepsItsXdata)
{
    const Bytes xdata = Chunk(XDATA_SECTION, Chunk(XDATA_ENTRY, Chunk(XDATA_APPNAME, Str("app"))));
    // The camera body is 32 zero bytes followed by the XDATA section; "other" is a named object
    // with no object chunk.
    LoadBytes(Chunk(M3DMAGIC, Chunk(MDATA, Cat({Chunk(NAMED_OBJECT, Cat({Str("cam"), Chunk(N_CAMERA, Cat({Bytes(32, 0), xdata}))})),
                                                Chunk(NAMED_OBJECT, Str("other"))}))));
    ASSERT_FALSE(FtkErrorPending());
    FtkTriMeshInit(&mesh, 3, 1, 0);
    std::strcpy(mesh->name, "cam");
    // The put finds "cam" by name although it holds a camera rather than a mesh.
    FtkTriMeshPut(db, mesh);
    ASSERT_FALSE(FtkErrorPending());
    SaveAndLoad();
    FtkChunk* object = nullptr;
    FtkNamedObjectFind(db, "cam", &object);
    ASSERT_NE(object, nullptr);
    // Same place as before (first), now a mesh whose N_TRI_OBJECT holds the kept XDATA.
    FtkChunk* mdata = nullptr;
    FtkChunkFindDescendant(db->root, MDATA, &mdata);
    FtkChunk* first = nullptr;
    FtkChunkFindSibling(mdata->children, NAMED_OBJECT, &first);
    EXPECT_EQ(first, object);
    FtkChunk* found = nullptr;
    FtkChunkFindDescendant(object, N_CAMERA, &found);
    EXPECT_EQ(found, nullptr);
    FtkChunk* tri = nullptr;
    FtkChunkFindSibling(object->children, N_TRI_OBJECT, &tri);
    ASSERT_NE(tri, nullptr);
    FtkChunkFindSibling(tri->children, XDATA_SECTION, &found);
    EXPECT_NE(found, nullptr);
    // Only "cam" is a mesh; "other" has no object chunk and is not counted.
    EXPECT_EQ(FtkTriMeshCount(db), 1u);
}

// A save refuses a float that is not finite (what a double past the float
// range becomes) and a file past the write limit: it pushes the error and
// says which chunk of which object.
TEST_F(FtkTriMeshTest, SaveRefusesNumbersPastFloatsAndFilesPastTheLimit)
{
    struct Limit {
        // Sets the write limit for its scope and puts back kFtkFileLimit when the scope ends, also
        // when an ASSERT leaves the loop early.
        explicit Limit(uint64_t bytes) { FtkSetFileLimit(bytes); }
        ~Limit() { FtkSetFileLimit(kFtkFileLimit); }
    };
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* what;
        std::function<void(FtkTriMesh*)> spoil;
        uint64_t limit;
        int kind;
        uint32_t tag;
        int32_t code;
    } cases[] = {
        {"NaN vertex", [](FtkTriMesh* m) { m->vertices[2].y = std::nanf(""); }, kFtkFileLimit,
         FtkWriteRefusal::kNotFinite, POINT_ARRAY, ERR_INVALID_DATA},
        {"infinite matrix", [inf](FtkTriMesh* m) { m->meshMatrix[9] = -inf; }, kFtkFileLimit,
         FtkWriteRefusal::kNotFinite, MESH_MATRIX, ERR_INVALID_DATA},
        {"infinite texture vertex", [inf](FtkTriMesh* m) { m->texVerts[3].u = inf; }, kFtkFileLimit,
         FtkWriteRefusal::kNotFinite, TEX_VERTS, ERR_INVALID_DATA},
        {"file past the limit", [](FtkTriMesh*) {}, 100, FtkWriteRefusal::kTooLarge, POINT_ARRAY, ERR_WRITING_FILE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FtkReset();
        FtkTriMeshRelease(&mesh);
        FtkDatabaseRelease(&db);
        Create();
        FtkTriMeshInit(&mesh, 4, 2, kFtkTriTexVerts | kFtkTriSmoothGroups);
        Fill(mesh);
        c.spoil(mesh);
        FtkTriMeshPut(db, mesh);
        // The put accepts non-finite values; the check happens only when the database is saved.
        ASSERT_FALSE(FtkErrorPending());
        // The limit is set after the put, so only the save is held to it.
        const Limit limit(c.limit);
        FtkFile* out = FtkFileOpen(Path("refused.3ds").c_str(), "wb");
        FtkDatabaseSave(out, db);
        FtkFileClose(out);
        EXPECT_EQ(FtkErrorAt(0).code, c.code);
        const FtkWriteRefusal& refusal = FtkWriteRefusalOf();
        EXPECT_EQ(refusal.kind, c.kind);
        EXPECT_EQ(refusal.tag, c.tag);
        // owner is the name Fill gave the mesh whose chunk was refused.
        EXPECT_EQ(refusal.owner, "box");
        if (c.kind == FtkWriteRefusal::kTooLarge) {
            EXPECT_EQ(refusal.limit, 100u);
        }
    }
    // Outside every object the chunk alone is named, and the limit set back
    // lets the same database save.
    FtkReset();
    FtkDatabaseRelease(&db);
    Create();
    {
        // An empty database has no object, so the chunk refused at 8 bytes belongs to none and
        // owner is empty.
        const Limit limit(8);
        FtkFile* out = FtkFileOpen(Path("tiny.3ds").c_str(), "wb");
        FtkDatabaseSave(out, db);
        FtkFileClose(out);
        EXPECT_EQ(FtkWriteRefusalOf().kind, FtkWriteRefusal::kTooLarge);
        EXPECT_EQ(FtkWriteRefusalOf().owner, "");
    }
    // The limit was put back when the block ended, so the same database now saves.
    FtkReset();
    FtkFile* out = FtkFileOpen(Path("whole.3ds").c_str(), "wb");
    FtkDatabaseSave(out, db);
    FtkFileClose(out);
    EXPECT_FALSE(FtkErrorPending());
}

// Indices that point past the arrays they index are refused on read.
TEST_F(FtkTriMeshTest, IndicesOutOfRangeAreRefused)
{
    // Three vertices of 12 zero bytes each follow the 16-bit count, so valid vertex indices are 0
    // to 2.
    const Bytes points = Chunk(POINT_ARRAY, Cat({Le16(3), Bytes(36, 0)}));
    // The first case has one face using vertex 3. The second has one valid face (0, 1, 2) and a
    // material group naming face 1, where only face 0 exists.
    const struct {
        const char* what;
        Bytes faces;
    } cases[] = {
        {"face vertex past the vertices", Chunk(FACE_ARRAY, Cat({Le16(1), Le16(0), Le16(1), Le16(3), Le16(0)}))},
        {"group face past the faces", Chunk(FACE_ARRAY, Cat({Le16(1), Le16(0), Le16(1), Le16(2), Le16(0),
                                                             Chunk(MSH_MAT_GROUP, Cat({Str("m"), Le16(1), Le16(1)}))}))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FtkReset();
        FtkDatabaseRelease(&db);
        FtkFileClose(FtkFileFindByName(Path("in.3ds").c_str()));
        LoadBytes(Chunk(M3DMAGIC, Chunk(MDATA, Chunk(NAMED_OBJECT, Cat({Str("m"), Chunk(N_TRI_OBJECT, Cat({points, c.faces}))})))));
        // Loading accepts the bad index; the error appears only when the mesh is read.
        ASSERT_FALSE(FtkErrorPending());
        FtkTriMeshGetByIndex(db, 0, &mesh);
        EXPECT_EQ(FtkErrorAt(0).code, ERR_INVALID_DATA);
    }
    // Fewer smoothing masks than faces: the missing ones are 0.
    FtkReset();
    FtkDatabaseRelease(&db);
    FtkFileClose(FtkFileFindByName(Path("in.3ds").c_str()));
    // Two faces, with a SMOOTH_GROUP that holds a single mask, 9.
    LoadBytes(Chunk(M3DMAGIC, Chunk(MDATA, Chunk(NAMED_OBJECT, Cat({Str("m"), Chunk(N_TRI_OBJECT, Cat({points,
        Chunk(FACE_ARRAY, Cat({Le16(2), Le16(0), Le16(1), Le16(2), Le16(0), Le16(0), Le16(1), Le16(2), Le16(0), Chunk(SMOOTH_GROUP, Le32(9))}))}))})))));
    FtkTriMeshGetByIndex(db, 0, &mesh);
    ASSERT_FALSE(FtkErrorPending());
    EXPECT_EQ(mesh->smoothGroups[0], 9u);
    // The second face has no mask in the file and gets 0.
    EXPECT_EQ(mesh->smoothGroups[1], 0u);
}

TEST_F(FtkTriMeshTest, ArraysGrowWithFreshEntries)
{
    FtkTriMeshInit(&mesh, 0, 1, 0);
    mesh->faces[0] = {5, 6, 7, 1};
    mesh->faceCount = 3;
    mesh->matGroupCount = 2;
    // The counts are raised first, and AllocArrays resizes the arrays to match while keeping
    // existing entries.
    FtkTriMeshAllocArrays(mesh, kFtkTriFaces | kFtkTriMatGroups);
    ASSERT_FALSE(FtkErrorPending());
    EXPECT_EQ(mesh->faces[0].v1, 5);
    // Face 2 is a new entry; the checks expect its v2 to be 1 and its flag 0.
    EXPECT_EQ(mesh->faces[2].v2, 1);
    EXPECT_EQ(mesh->faces[2].flag, 0);
    mesh->matGroups[1].faceCount = 1;
    // Group 1 gets room for 4 face indices.
    FtkTriMeshSetGroupFaces(mesh, 1, 4);
    // Shrinking the groups gives back the dropped group's faces (no leak).
    mesh->matGroupCount = 1;
    FtkTriMeshAllocArrays(mesh, kFtkTriMatGroups);
    // Group 0 never had faces, so its array stays null after the shrink.
    EXPECT_EQ(mesh->matGroups[0].faces, nullptr);
    // Only one group is left, so group index 1 is out of range.
    FtkTriMeshSetGroupFaces(mesh, 1, 1);
    EXPECT_EQ(FtkErrorAt(0).code, ERR_INVALID_DATA);
}

} // namespace
