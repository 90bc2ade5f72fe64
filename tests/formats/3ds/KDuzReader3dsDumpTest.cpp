// Small 3DS files that take every path of the reader's mesh and keyframer
// building (points split by smoothing groups, faces of group 0, a mirroring
// and a singular mesh matrix, material groups with one and two textures,
// texture vertices too few to use, instances, moving and still nodes, lights
// and a camera), read and dumped whole: each dump must match the one stored
// beside the test data, so that work on the reader's speed changes nothing
// a caller can see. DUZ_UPDATE_DUMPS=1 rewrites the stored dumps instead.
#include "formats/3dsftk/FtkTestSupport.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "sdk/formats/3dsftk/FtkCamera.h"
#include "sdk/formats/3dsftk/FtkDatabase.h"
#include "sdk/formats/3dsftk/FtkKfMotion.h"
#include "sdk/formats/3dsftk/FtkLight.h"
#include "sdk/formats/3dsftk/FtkMaterial.h"
#include "sdk/formats/3dsftk/FtkTriMesh.h"
#include "sdk/formats/3ds/KDuzReader3ds.h"
#include "sdk/io/KDuzStreamOptions.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzScene.h"
#include "support/SceneDump.h"
#include "support/TestData.h"

namespace fs = std::filesystem;

namespace {

// A fresh mesh database per test is filled by the Put helpers, and only ReadAndDump saves it to
// disk and reads it back, so every Put call must come before it; the dump is then checked against
// the stored one by ExpectStoredDump.
class Reader3dsDumpTest : public FtkTest {
protected:
    // The database is initialised and created as a mesh database before any Put helper writes into
    // it.
    void SetUp() override {
        FtkTest::SetUp();
        FtkDatabaseInit(&db);
        FtkDatabaseCreate(db, kFtkMeshDatabase);
    }
    void TearDown() override {
        // Released before the base teardown, the reverse of the order in SetUp.
        FtkDatabaseRelease(&db);
        FtkTest::TearDown();
    }

    // Every material gets the same diffuse colour and shininess; a non-null texture fills the
    // first map at full strength with u scale 2, a non-null texture2 fills the second map at half
    // strength turned by 30, and a null name leaves that map as FtkMaterialInit made it.
    void PutMaterial(const char* name, const char* texture, const char* texture2) {
        FtkMaterial* material = nullptr;
        FtkMaterialInit(&material);
        // snprintf cuts a name longer than the field, so a long material name would be stored
        // shortened.
        std::snprintf(material->name, sizeof material->name, "%s", name);
        material->diffuse = FtkColorF{0.25f, 0.5f, 0.75f};
        material->shininess = 0.3f;
        if (texture != nullptr) {
            std::snprintf(material->texture.name, sizeof material->texture.name, "%s", texture);
            material->texture.percent = 1.0f;
            material->texture.uScale = 2.0f;
        }
        if (texture2 != nullptr) {
            std::snprintf(material->texture2.name, sizeof material->texture2.name, "%s", texture2);
            material->texture2.percent = 0.5f;
            material->texture2.rotation = 30.0f;
        }
        FtkMaterialPut(db, material);
        FtkMaterialRelease(&material);
    }

    // The material name need not belong to a stored material, and the faces are indices into the
    // strip's own faces.
    struct Group {
        const char* material;
        std::vector<uint16_t> faces;
    };

    // A strip of quads along x (two faces a quad), lifted a little at every
    // other point, with the given matrix, smoothing words and groups.
    void PutStrip(const char* name, int quads, const float (&matrix)[12], const std::vector<uint32_t>& smoothing,
                  const std::vector<Group>& groups, bool texVerts, uint16_t texVertCount = 0) {
        FtkTriMesh* mesh = nullptr;
        // For 4 quads: 10 points and 8 faces; the smoothing array is flagged only for a non-empty
        // smoothing list, the texture vertices only when texVerts is set.
        const int points = 2 * (quads + 1);
        FtkTriMeshInit(&mesh, uint16_t(points), uint16_t(2 * quads),
                       (smoothing.empty() ? 0u : uint32_t(kFtkTriSmoothGroups)) | (texVerts ? kFtkTriTexVerts : 0u));
        std::snprintf(mesh->name, sizeof mesh->name, "%s", name);
        for (int i = 0; i <= quads; ++i) {
            // Points 2i lie on y 0, raised to z 0.25 at odd i, and points 2i+1 on y 1; the texture
            // u steps by 0.5 a point.
            mesh->vertices[2 * i] = FtkVector{float(i), 0.0f, 0.25f * float(i % 2)};
            mesh->vertices[2 * i + 1] = FtkVector{float(i), 1.0f, 0.0f};
            if (texVerts) {
                mesh->texVerts[2 * i] = FtkTexVert{0.5f * float(i), 0.0f};
                mesh->texVerts[2 * i + 1] = FtkTexVert{0.5f * float(i), 1.0f};
            }
        }
        // A non-zero texVertCount replaces the count set by init, so the mesh claims fewer texture
        // vertices than points: "flat" has 6 points but 3 texture vertices.
        if (texVerts && texVertCount > 0) mesh->texVertCount = texVertCount;
        for (int q = 0; q < quads; ++q) {
            const auto at = [](int p) { return uint16_t(p); };
            // Quad q becomes faces 2q and 2q+1: for q 1, (2, 4, 5) and (2, 5, 3), both with flag
            // word 7.
            mesh->faces[2 * q] = FtkFace{at(2 * q), at(2 * q + 2), at(2 * q + 3), 7};
            mesh->faces[2 * q + 1] = FtkFace{at(2 * q), at(2 * q + 3), at(2 * q + 1), 7};
        }
        // One smoothing word a face, copied from the start; the callers pass either none or
        // exactly 2 * quads words (8 for "split").
        std::copy(smoothing.begin(), smoothing.end(), mesh->smoothGroups);
        // sizeof of the array reference is all 12 floats, so the whole matrix is copied.
        std::memcpy(mesh->meshMatrix, matrix, sizeof matrix);
        mesh->matGroupCount = uint16_t(groups.size());
        FtkTriMeshAllocArrays(mesh, kFtkTriMatGroups);
        for (size_t g = 0; g < groups.size(); ++g) {
            std::snprintf(mesh->matGroups[g].name, sizeof mesh->matGroups[g].name, "%s", groups[g].material);
            // Each group's face array is sized before its count is set and its faces copied in.
            FtkTriMeshSetGroupFaces(mesh, uint16_t(g), uint16_t(groups[g].faces.size()));
            mesh->matGroups[g].faceCount = uint16_t(groups[g].faces.size());
            std::copy(groups[g].faces.begin(), groups[g].faces.end(), mesh->matGroups[g].faces);
        }
        FtkTriMeshPut(db, mesh);
        FtkTriMeshRelease(&mesh);
    }

    // An object node; `keys` keys on each track (two or more move it).
    void PutNode(const char* name, const char* parent, const char* instance, uint32_t keys, FtkVector pivot) {
        FtkObjectMotion* motion = nullptr;
        // Key k lies at frame 5k on every track with values that grow with k, so one key leaves
        // the node still and two or more move it.
        FtkObjectMotionInit(&motion, keys, keys, keys, 0, 0);
        std::snprintf(motion->name, sizeof motion->name, "%s", name);
        std::snprintf(motion->parent, sizeof motion->parent, "%s", parent);
        std::snprintf(motion->instance, sizeof motion->instance, "%s", instance);
        motion->pivot = pivot;
        for (uint32_t k = 0; k < keys; ++k) {
            motion->pos.keys[k].time = motion->rot.keys[k].time = motion->scale.keys[k].time = 5 * k;
            motion->pos.values[k] = FtkVector{float(k), 0.5f * float(k), 1.0f};
            motion->rot.values[k] = FtkRotKey{0.25f * float(k), 0.0f, 1.0f, 0.0f};
            motion->scale.values[k] = FtkVector{1.0f + 0.5f * float(k), 1.0f, 1.0f};
        }
        FtkObjectMotionPut(db, motion);
        FtkObjectMotionRelease(&motion);
    }

    // The dump's "object" blocks, after its leading part.
    static std::vector<std::string> Blocks(const std::string& dump) {
        // blocks[0] gathers the lines before the first "object " line, and each line beginning
        // with "object " opens a new block; an empty dump gives one empty block.
        std::vector<std::string> blocks(1);
        for (const std::string& line : duztest::SplitLines(dump)) {
            if (line.rfind("object ", 0) == 0) blocks.emplace_back();
            blocks.back() += line + "\n";
        }
        return blocks;
    }

    // The dump of the saved database read with the default options, the
    // scratch folder's name taken out and without the objects every new
    // scene holds alike (the producer cameras, ...).
    std::string ReadAndDump() {
        const std::string path = Path("scene.3ds");
        // The reader reads only from disk, so the database is saved to the scratch file first.
        FtkFile* file = FtkFileOpen(path.c_str(), "wb");
        FtkDatabaseSave(file, db);
        FtkFileClose(file);
        EXPECT_FALSE(FtkErrorPending());
        // Everything the read created belongs to this manager, so the dump is taken before
        // manager->Destroy.
        KDuzSdkManager* manager = KDuzSdkManager::Create();
        KDuzScene* scene = KDuzScene::Create(manager, "");
        KDuzReader3DS reader(manager);
        const bool opened = reader.FileOpen(path.c_str());
        KDuzStreamOptions* options = reader.GetReadOptions(false);
        // A failed open or read does not stop the test: read=0 goes into the dump and shows up as
        // a difference.
        const bool read = opened && reader.Read(scene, options);
        options->Destroy();
        const std::vector<std::string> blocks = Blocks(duztest::DumpScene(*scene));
        manager->Destroy();
        // A new empty scene from a fresh manager gives the blocks every new scene holds alike.
        KDuzSdkManager* emptyManager = KDuzSdkManager::Create();
        const std::vector<std::string> empty = Blocks(duztest::DumpScene(*KDuzScene::Create(emptyManager, "")));
        emptyManager->Destroy();
        std::string text = std::string("read=") + (read ? "1" : "0") + "\n";
        for (size_t b = 0; b < blocks.size(); ++b) {
            // Block 0, the leading part, is always kept; any other block is dropped only when it
            // equals a non-leading block of the empty scene.
            if (b == 0 || std::find(empty.begin() + 1, empty.end(), blocks[b]) == empty.end()) text += blocks[b];
        }
        // The scratch folder path is replaced wherever it appears, so the same dump matches on any
        // machine.
        for (size_t at = text.find(dir); at != std::string::npos; at = text.find(dir, at))
            text.replace(at, dir.size(), "<folder>");
        return text;
    }

    // Compares with the stored dump of this test, or rewrites it.
    void ExpectStoredDump(const std::string& dump) {
        // For example LightsAndCameras.dump under dumps/3ds in the test data folder.
        const fs::path stored = duztest::TestDataFolder() / "dumps" / "3ds" /
                                (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".dump");
        const char* update = std::getenv("DUZ_UPDATE_DUMPS");
        // Only the exact value "1" rewrites, and the test then passes without comparing anything.
        if (update != nullptr && std::string(update) == "1") {
            fs::create_directories(stored.parent_path());
            std::ofstream(stored, std::ios::binary) << dump;
            return;
        }
        std::ifstream in(stored, std::ios::binary);
        // A missing stored dump fails the test and returns from this helper.
        ASSERT_TRUE(in.good()) << stored << " is missing; run with DUZ_UPDATE_DUMPS=1";
        const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // DiffDumps gives "" for equal dumps, so any text here is the failure message.
        EXPECT_EQ(duztest::DiffDumps(expected, dump), "");
    }

    // Null until SetUp and released in TearDown.
    FtkDatabase* db = nullptr;
};

// Twelve floats: the 3x3 part row by row, then the translation, which is zero here.
constexpr float kIdentity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
// A turn about z with a translation; and a mirror of x with a translation.
constexpr float kTurned[12] = {0, 1, 0, -1, 0, 0, 0, 0, 1, 3, 2, 1};
constexpr float kMirrored[12] = {-1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 2};
// The first two rows are both (1, 0, 0), so the 3x3 part has determinant zero.
constexpr float kSingular[12] = {1, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0};

TEST_F(Reader3dsDumpTest, MeshesSplitMirroredAndGrouped) {
    PutMaterial("plain", nullptr, nullptr);
    PutMaterial("wood", "wood.tga", nullptr);
    PutMaterial("two", "base.tga", "detail.tga");
    // Groups that split and share points, faces of group 0, faces in no
    // material group, a group naming no material.
    PutStrip("split", 4, kTurned, {1, 1, 2, 3, 0, 0, 4, 6}, {{"wood", {0, 1, 2}}, {"plain", {5, 6}}, {"none", {7}}},
             true);
    PutStrip("mirror", 3, kMirrored, {1, 1, 1, 2, 2, 2}, {{"two", {0, 1, 2, 3}}, {"wood", {4, 5}}}, true);
    // "flat" has no smoothing words and only 3 texture vertices for 6 points; "bare" has 1 quad,
    // no groups and no texture vertices.
    PutStrip("flat", 2, kSingular, {}, {{"plain", {0, 1, 2, 3}}}, true, 3);
    PutStrip("bare", 1, kIdentity, {}, {}, false);
    PutNode("split", "", "", 3, FtkVector{0.5f, 0.25f, 0.0f});
    // "mirror" gets two nodes: a still child of "split" and a moving root instance named "again".
    PutNode("mirror", "split", "", 1, FtkVector{});
    PutNode("mirror", "", "again", 2, FtkVector{1.0f, 0.0f, 0.0f});
    PutNode("flat", "mirror", "", 1, FtkVector{});
    PutNode("bare", "", "", 1, FtkVector{});
    ExpectStoredDump(ReadAndDump());
}

// No nodes are put, so the reader can place these meshes only by their mesh matrices.
TEST_F(Reader3dsDumpTest, MeshesPlacedByTheirRecordsWithoutNodes) {
    PutMaterial("wood", "wood.tga", nullptr);
    PutStrip("turned", 2, kTurned, {1, 2, 1, 2}, {{"wood", {0, 3}}}, true);
    // The mirrored strip has no material groups, and its first two faces are in smoothing group 0.
    PutStrip("mirror", 2, kMirrored, {0, 0, 1, 1}, {}, true);
    ExpectStoredDump(ReadAndDump());
}

TEST_F(Reader3dsDumpTest, LightsAndCameras) {
    FtkLight* omni = nullptr;
    FtkLightInit(&omni);
    std::snprintf(omni->name, sizeof omni->name, "%s", "lamp");
    // An omni light at (1, 2, 3) and a spotlight at (0, 0, 5) aimed at (1, 1, 0), hotspot 20 and
    // falloff 40.
    omni->position = FtkVector{1, 2, 3};
    omni->color = FtkColorF{1.0f, 0.5f, 0.25f};
    FtkLightPut(db, omni);
    FtkLightRelease(&omni);
    FtkLight* spot = nullptr;
    FtkSpotlightInit(&spot);
    std::snprintf(spot->name, sizeof spot->name, "%s", "spot");
    spot->position = FtkVector{0, 0, 5};
    spot->spot->target = FtkVector{1, 1, 0};
    spot->spot->hotspot = 20;
    spot->spot->falloff = 40;
    FtkLightPut(db, spot);
    FtkLightRelease(&spot);
    FtkCamera* camera = nullptr;
    FtkCameraInit(&camera);
    std::snprintf(camera->name, sizeof camera->name, "%s", "eye");
    camera->position = FtkVector{5, 5, 5};
    camera->target = FtkVector{0, 0, 0};
    camera->fov = 45;
    camera->nearRange = 1;
    camera->farRange = 100;
    FtkCameraPut(db, camera);
    FtkCameraRelease(&camera);
    FtkCameraMotion* motion = nullptr;
    FtkCameraMotionInit(&motion, 2, 1, 1, 2);
    std::snprintf(motion->name, sizeof motion->name, "%s", "eye");
    // Keys at frames 0 and 10: the camera moves from x 5 to 6 and its target from y 0 to 1.
    for (uint32_t k = 0; k < 2; ++k) {
        motion->pos.keys[k].time = motion->targetPos.keys[k].time = 10 * k;
        motion->pos.values[k] = FtkVector{5.0f + float(k), 5, 5};
        motion->targetPos.values[k] = FtkVector{0, float(k), 0};
    }
    // The field of view holds 45 at its first key, the same as the camera record.
    motion->fov.values[0] = 45;
    FtkCameraMotionPut(db, motion);
    FtkCameraMotionRelease(&motion);
    ExpectStoredDump(ReadAndDump());
}

}  // namespace
