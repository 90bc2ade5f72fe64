// 3DS files as other programs write them, read and written again: lib3ds,
// an independent 3DS library, finds in our file what it found in theirs.
// Flat meshes (no smoothing words, or words where readers do not take them)
// stay flat; a mirrored copy under a mirrored dummy is not turned inside out;
// a material keeps its name where its own property holds a texture.
#include "Lib3dsPeerSupport.h"
#include "W3dsTestSupport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <lib3ds/camera.h>
#include <lib3ds/file.h>
#include <lib3ds/light.h>
#include <lib3ds/material.h>
#include <lib3ds/matrix.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>
#include <lib3ds/tracks.h>
#include <lib3ds/vector.h>

#include "sdk/base/KgeMath.h"
#include "sdk/base/KgeMatrix.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/object/KDuzProperty.h"

using namespace duzsdk;
using namespace w3dstest;

namespace {

using lib3dspeer::AddPosKey;
using lib3dspeer::PeerNode;

using PeerFile = std::unique_ptr<Lib3dsFile, void (*)(Lib3dsFile*)>;

PeerFile LoadPeer(const std::string& path) { return PeerFile(lib3ds_file_load(path.c_str()), lib3ds_file_free); }

// ---- chunks made byte by byte --------------------------------------------------------

std::string TripU16(unsigned v) { return std::string{char(v & 0xFF), char((v >> 8) & 0xFF)}; }
std::string TripU32(uint32_t v) { return TripU16(v & 0xFFFF) + TripU16(v >> 16); }
std::string TripF32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return TripU32(bits);
}
std::string TripChunk(unsigned tag, const std::string& body) {
    return TripU16(tag) + TripU32(static_cast<uint32_t>(6 + body.size())) + body;
}

// A unit cube of 8 points and 12 faces wound outwards, as a 3DS file of
// its own: `smoothing` 0 writes no SMOOTH_GROUP, 1 one in the face list
// (group 1 for every face), 2 one beside the face list, where readers do
// not take it.
std::string CubeFile(int smoothing) {
    std::string points = TripU16(8);
    for (int i = 0; i < 8; ++i)
        points += TripF32(float(i & 1)) + TripF32(float((i >> 1) & 1)) + TripF32(float(i >> 2));
    const int faces[12][3] = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                              {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
    std::string faceList = TripU16(12);
    std::string groups;
    for (const auto& f : faces) {
        faceList += TripU16(unsigned(f[0])) + TripU16(unsigned(f[1])) + TripU16(unsigned(f[2])) + TripU16(7);
        groups += TripU32(1);
    }
    if (smoothing == 1) faceList += TripChunk(0x4150, groups);
    // Rows: x, y, z axes, then the translation.
    std::string matrix;
    const float rows[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    for (float v : rows) matrix += TripF32(v);
    std::string mesh = TripChunk(0x4110, points) + TripChunk(0x4120, faceList);
    if (smoothing == 2) mesh += TripChunk(0x4150, groups);
    mesh += TripChunk(0x4160, matrix);
    const std::string object = TripChunk(0x4000, std::string("cube") + '\0' + TripChunk(0x4100, mesh));
    const std::string mdata = TripChunk(0x3D3D, TripChunk(0x3D3E, TripU32(3)) + object);
    return TripChunk(0x4D4D, TripChunk(0x0002, TripU32(3)) + mdata);
}

// Reads a 3DS file into a scene of its own manager and writes it again.
// The manager is kept for a look at the scene read.
struct TripRead {
    KDuzSdkManager* manager = nullptr;
    KDuzScene* scene = nullptr;
    ~TripRead() {
        if (manager != nullptr) manager->Destroy();
    }
};

void TripOnce(const std::string& from, const std::string& to, TripRead& read) {
    read.manager = KDuzSdkManager::Create();
    read.scene = KDuzScene::Create(read.manager, "");
    KDuzReader3DS reader(read.manager);
    ASSERT_TRUE(reader.FileOpen(from.c_str()));
    KDuzStreamOptions* options = reader.GetReadOptions(false);
    ASSERT_TRUE(reader.Read(read.scene, options));
    options->Destroy();
    KDuzWriter3DS writer(read.manager);
    KDuzStreamOptions* writeOptions = writer.GetWriteOptions();
    ASSERT_TRUE(writer.FileCreate(to.c_str()));
    ASSERT_TRUE(writer.Write(read.scene, writeOptions));
    writeOptions->Destroy();
    FtkReset();
}

// The files of `trips` trips from `original`, each read and written again
// under `stem` and its number (from 1).
std::vector<std::string> TripFiles(const std::string& original, const std::string& folder, const std::string& stem,
                                   int trips) {
    std::vector<std::string> files;
    std::string from = original;
    for (int trip = 0; trip < trips; ++trip) {
        const std::string to = folder + "/" + stem + std::to_string(trip + 1) + ".3ds";
        TripRead read;
        TripOnce(from, to, read);
        files.push_back(exporttest::ReadText(to));
        from = to;
    }
    return files;
}

// Every corner's normal is its face's, and along an axis.
void ExpectFlatAlongAxes(KDuzNode* root) {
    ASSERT_EQ(root->GetChildCount(), 1);
    auto* mesh = dynamic_cast<KDuzMesh*>(root->GetChild(0)->GetNodeAttribute());
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetPolygonCount(), 12);
    const KDuzLayerElementNormal* normals = mesh->GetLayer(0)->GetNormals();
    ASSERT_NE(normals, nullptr);
    ASSERT_EQ(normals->GetMappingMode(), KDuzLayerElement::eByControlPoint);
    for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
        const KgeTVector* points = mesh->GetControlPoints();
        const KgeTVector &a = points[mesh->GetPolygonVertex(p, 0)], &b = points[mesh->GetPolygonVertex(p, 1)],
                         &c = points[mesh->GetPolygonVertex(p, 2)];
        const double u[3] = {c[0] - b[0], c[1] - b[1], c[2] - b[2]}, w[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
        const double cross[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
        double face[3];
        KgeVector3Normalize(face, cross);
        EXPECT_NEAR(std::fabs(face[0]) + std::fabs(face[1]) + std::fabs(face[2]), 1.0, 1e-9) << p;
        for (int k = 0; k < 3; ++k) {
            const KgeTVector& n = normals->GetDirectArray()[mesh->GetPolygonVertex(p, k)];
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(n[j], face[j], 1e-6) << "face " << p << " corner " << k;
        }
    }
}

// lib3ds's corner normals of every face of the two files' only meshes alike.
bool SameTripShading(Lib3dsMesh* a, Lib3dsMesh* b) {
    if (a == nullptr || b == nullptr || a->faces != b->faces) return false;
    std::vector<Lib3dsVector> first(3 * static_cast<size_t>(a->faces)), second(first.size());
    lib3ds_mesh_calculate_normals(a, first.data());
    lib3ds_mesh_calculate_normals(b, second.data());
    for (size_t i = 0; i < first.size(); ++i)
        for (int k = 0; k < 3; ++k)
            if (std::fabs(first[i][k] - second[i][k]) > 1e-5f) return false;
    return true;
}

class W3dsTripPeerTest : public W3dsTest {};

TEST_F(W3dsTripPeerTest, MeshesWithoutTakenSmoothingWordsStayFlat) {
    // 3DS programs draw a mesh without smoothing words flat, and lib3ds
    // takes none beside the face list: both cubes are flat. With the words
    // in the face list the cube is smooth, as it always was.
    struct Case {
        const char* what;
        int smoothing;
        bool flat;
    };
    const Case cases[] = {{"no SMOOTH_GROUP", 0, true}, {"SMOOTH_GROUP beside FACE_ARRAY", 2, true},
                          {"SMOOTH_GROUP in FACE_ARRAY", 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string original = PathOf("cube.3ds"), first = PathOf("cube1.3ds"), second = PathOf("cube2.3ds");
        std::ofstream(original, std::ios::binary) << CubeFile(c.smoothing);
        TripRead one, two;
        TripOnce(original, first, one);
        TripOnce(first, second, two);
        if (c.flat) {
            {
                SCOPED_TRACE("read");
                ExpectFlatAlongAxes(one.scene->GetRootNode());
            }
            {
                SCOPED_TRACE("read after a trip");
                ExpectFlatAlongAxes(two.scene->GetRootNode());
            }
        }
        const PeerFile before = LoadPeer(original), after = LoadPeer(first);
        ASSERT_TRUE(before && after);
        ASSERT_TRUE(before->meshes && after->meshes);
        EXPECT_TRUE(SameTripShading(before->meshes, after->meshes));
        // Written as 3DS keeps flat faces: group 0, on the file's 8 vertices.
        if (c.flat) {
            EXPECT_EQ(after->meshes->points, 8u);
            for (Lib3dsDword f = 0; f < after->meshes->faces; ++f) EXPECT_EQ(after->meshes->faceL[f].smoothing, 0u) << f;
        }
        EXPECT_EQ(exporttest::ReadText(first), exporttest::ReadText(second));
    }
}

// ---- mirrored copies -------------------------------------------------------------------

// The volume the faces of a mesh enclose where lib3ds's users draw it (the
// node's evaluated matrix, its pivot, the inverse of the mesh's matrix over
// the points as lib3ds loads them: under a mirroring matrix mirrored along
// the object's x), by their winding: positive outwards.
double DrawnVolume(Lib3dsFile* file, const char* name) {
    lib3ds_file_eval(file, 0);
    Lib3dsNode* node = lib3ds_file_node_by_name(file, name, LIB3DS_OBJECT_NODE);
    Lib3dsMesh* mesh = lib3ds_file_mesh_by_name(file, name);
    EXPECT_TRUE(node != nullptr && mesh != nullptr) << name;
    if (node == nullptr || mesh == nullptr) return 0.0;
    Lib3dsMatrix inverse;
    lib3ds_matrix_copy(inverse, mesh->matrix);
    EXPECT_TRUE(lib3ds_matrix_inv(inverse));
    std::vector<std::array<double, 3>> drawn(mesh->points);
    for (Lib3dsDword i = 0; i < mesh->points; ++i) {
        Lib3dsVector local, world;
        lib3ds_vector_transform(local, inverse, mesh->pointL[i].pos);
        for (int k = 0; k < 3; ++k) local[k] -= node->data.object.pivot[k];
        lib3ds_vector_transform(world, node->matrix, local);
        drawn[i] = {world[0], world[1], world[2]};
    }
    double sum = 0;
    for (Lib3dsDword f = 0; f < mesh->faces; ++f) {
        const auto& a = drawn[mesh->faceL[f].points[0]];
        const auto& b = drawn[mesh->faceL[f].points[1]];
        const auto& c = drawn[mesh->faceL[f].points[2]];
        sum += a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
               a[2] * (b[0] * c[1] - b[1] * c[0]);
    }
    return sum / 6;
}

TEST_F(W3dsTripPeerTest, MirroredCopiesUnderMirroredDummiesKeepTheirWinding) {
    // A wedge wound outwards on a node under a dummy, as 3DS programs write
    // a mirrored copy: the dummy scaled (1, -1, 1), the mesh's matrix (its
    // place in the world) holding the mirror, its points stored through it.
    // Also the wedge mirrored on its own node, under a plain or a mirrored
    // dummy. The volume lib3ds draws from our file is the source's.
    struct Case {
        const char* what;
        float dummy[3];
        float own[3];
    };
    const Case cases[] = {{"mirrored dummy", {1, -1, 1}, {1, 1, 1}},
                          {"mirrored dummy and node", {1, -1, 1}, {-1, 1, 1}},
                          {"mirrored node", {1, 1, 1}, {-1, 1, 1}},
                          {"dummy mirrored along all axes", {-1, -1, -1}, {1, 2, 1}}};
    const float wedge[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const int faces[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PeerFile source(lib3ds_file_new(), lib3ds_file_free);
        Lib3dsMesh* mesh = lib3ds_mesh_new("wedge");
        lib3ds_mesh_new_point_list(mesh, 4);
        lib3ds_mesh_new_face_list(mesh, 4);
        lib3ds_matrix_identity(mesh->matrix);
        lib3ds_matrix_scale_xyz(mesh->matrix, c.dummy[0], c.dummy[1], c.dummy[2]);
        lib3ds_matrix_translate_xyz(mesh->matrix, 2, 0.5f, 0);
        lib3ds_matrix_scale_xyz(mesh->matrix, c.own[0], c.own[1], c.own[2]);
        // lib3ds holds the points of a mirroring matrix mirrored along the
        // object's x (it mirrors them so as it reads and writes a file).
        const bool mirrors = lib3ds_matrix_det(mesh->matrix) < 0;
        for (int i = 0; i < 4; ++i) {
            float point[3] = {mirrors ? -wedge[i][0] : wedge[i][0], wedge[i][1], wedge[i][2]};
            lib3ds_vector_transform(mesh->pointL[i].pos, mesh->matrix, point);
        }
        for (int f = 0; f < 4; ++f)
            for (int k = 0; k < 3; ++k) mesh->faceL[f].points[k] = static_cast<Lib3dsWord>(faces[f][k]);
        lib3ds_file_insert_mesh(source.get(), mesh);
        Lib3dsNode* dummy = PeerNode(lib3ds_node_new_object(), "$$$DUMMY", 0, LIB3DS_NO_PARENT);
        std::strcpy(dummy->data.object.instance, "mirror");
        AddPosKey(&dummy->data.object.pos_track, 0, 0, 0, 0);
        AddPosKey(&dummy->data.object.scl_track, 0, c.dummy[0], c.dummy[1], c.dummy[2]);
        lib3ds_file_insert_node(source.get(), dummy);
        Lib3dsNode* node = PeerNode(lib3ds_node_new_object(), "wedge", 1, 0);
        AddPosKey(&node->data.object.pos_track, 0, 2, 0.5f, 0);
        AddPosKey(&node->data.object.scl_track, 0, c.own[0], c.own[1], c.own[2]);
        lib3ds_file_insert_node(source.get(), node);
        const std::string original = PathOf("wedge.3ds"), first = PathOf("wedge1.3ds");
        ASSERT_TRUE(lib3ds_file_save(source.get(), original.c_str()));

        TripRead read;
        TripOnce(original, first, read);
        const PeerFile before = LoadPeer(original), after = LoadPeer(first);
        ASSERT_TRUE(before && after);
        // In the units of each file's master scale.
        const auto cube = [](float scale) { return double(scale) * scale * scale; };
        const double volume = DrawnVolume(before.get(), "wedge") * cube(before->master_scale);
        EXPECT_GT(volume, 0.0);
        EXPECT_NEAR(DrawnVolume(after.get(), "wedge") * cube(after->master_scale), volume, 1e-5);
    }
}

// ---- material names ----------------------------------------------------------------------

TEST_F(W3dsTripPeerTest, AMaterialWithATextureOfItsOwnKeepsItsName) {
    // A triangle with one material whose diffuse colour holds a texture;
    // the faces themselves hold none.
    KDuzMesh* mesh = MakeMesh(manager, {{P(0, 0, 0), P(1, 0, 0), P(0, 1, 0)}, {{0, 1, 2}}});
    mesh->InitTextureUVIndices(KDuzLayerElement::eByControlPoint);
    for (int k = 0; k < 3; ++k) mesh->AddTextureUV(KgeUVVector(0.5 * k, 0.5));
    mesh->InitMaterialIndices(KDuzLayerElement::eAllSame);
    KDuzSurfacePhong* paint = KDuzSurfacePhong::Create(manager, "Paint");
    mesh->AddMaterial(paint);
    KDuzTexture* wood = KDuzTexture::Create(manager, "wood");
    const std::string image = PathOf("wood.bmp");
    std::ofstream(image) << "image";
    wood->SetFileName(image.c_str());
    ASSERT_TRUE(paint->FindProperty("DiffuseColor").ConnectSrcObject(wood));
    AddNode(manager, scene->GetRootNode(), "Tri", mesh);
    std::filesystem::create_directories(folder / "out");
    const std::string path = (folder / "out" / "tri.3ds").string();
    ASSERT_TRUE(Write(path));
    const PeerFile file = LoadPeer(path);
    ASSERT_TRUE(file && file->materials);
    EXPECT_STREQ(file->materials->name, "Paint");
    EXPECT_STREQ(file->materials->texture1_map.name, "wood.bmp");
    ASSERT_TRUE(file->meshes);
    EXPECT_STREQ(file->meshes->faceL[0].material, "Paint");
}

}  // namespace

// ---- material percentages ---------------------------------------------------------------

namespace {

// One material's percentages as a 3DS file holds them.
struct TripPercentages {
    const char* name;
    int shininess, strength, transparency, selfIllum, map1, map2;
};

const TripPercentages kTripPercentages[] = {
    {"Pct29", 29, 29, 29, 29, 29, 57},
    {"Pct57", 14, 57, 57, 58, 100, 58},
    {"Pct58", 35, 58, 13, 0, 57, 29},
    {"Pct114", 86, 114, 7, 57, 58, 114},
    {"Pct100", 100, 100, 0, 100, 7, 13},
};

std::string TripPercentChunk(unsigned tag, int percent) {
    return TripChunk(tag, TripChunk(0x0030, TripU16(static_cast<unsigned>(percent) & 0xFFFF)));
}

// A file of one textured face per material, each material with the
// percentages above over a diffuse colour that is not white.
std::string SwatchFile() {
    std::string materials;
    const size_t count = std::size(kTripPercentages);
    for (const TripPercentages& p : kTripPercentages) {
        const auto colour = [](unsigned tag, int r, int g, int b) {
            return TripChunk(tag, TripChunk(0x0011, std::string{char(r), char(g), char(b)}));
        };
        const auto map = [](unsigned tag, int percent, const char* file) {
            return TripChunk(tag, TripChunk(0x0030, TripU16(static_cast<unsigned>(percent))) +
                                      TripChunk(0xA300, std::string(file) + '\0'));
        };
        materials += TripChunk(0xAFFF, TripChunk(0xA000, std::string(p.name) + '\0') + colour(0xA010, 25, 25, 25) +
                                           colour(0xA020, 51, 102, 153) + colour(0xA030, 229, 229, 229) +
                                           TripPercentChunk(0xA040, p.shininess) + TripPercentChunk(0xA041, p.strength) +
                                           TripPercentChunk(0xA050, p.transparency) +
                                           TripPercentChunk(0xA084, p.selfIllum) + map(0xA200, p.map1, "one.bmp") +
                                           map(0xA33A, p.map2, "two.bmp"));
    }
    std::string points = TripU16(static_cast<unsigned>(3 * count));
    std::string texels = TripU16(static_cast<unsigned>(3 * count));
    std::string faces = TripU16(static_cast<unsigned>(count));
    std::string groups;
    for (size_t m = 0; m < count; ++m) {
        for (int k = 0; k < 3; ++k) {
            points += TripF32(static_cast<float>(m) + (k == 1 ? 1.0f : 0.0f)) + TripF32(k == 2 ? 1.0f : 0.0f) + TripF32(0);
            texels += TripF32(k == 1 ? 1.0f : 0.0f) + TripF32(k == 2 ? 1.0f : 0.0f);
        }
        const unsigned v = static_cast<unsigned>(3 * m);
        faces += TripU16(v) + TripU16(v + 1) + TripU16(v + 2) + TripU16(7);
        groups += TripChunk(0x4130, std::string(kTripPercentages[m].name) + '\0' + TripU16(1) +
                                        TripU16(static_cast<unsigned>(m)));
    }
    std::string matrix;
    for (float v : {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f}) matrix += TripF32(v);
    const std::string mesh = TripChunk(0x4110, points) + TripChunk(0x4140, texels) +
                             TripChunk(0x4120, faces + groups) + TripChunk(0x4160, matrix);
    const std::string object = TripChunk(0x4000, std::string("swatch") + '\0' + TripChunk(0x4100, mesh));
    const std::string mdata = TripChunk(0x3D3D, TripChunk(0x3D3E, TripU32(3)) + materials + object);
    return TripChunk(0x4D4D, TripChunk(0x0002, TripU32(3)) + mdata);
}

}  // namespace

TEST_F(W3dsTripPeerTest, MaterialPercentagesSurviveTrips) {
    // Percentages such as 29% and 114% read as floats a little below the
    // percentage (1.14 times 100 is 113.99999...), and self-illumination
    // reads as a glow of the diffuse colour. Read and written, each stays
    // as it was, and the second and third files are the same bytes.
    const std::string original = PathOf("swatch.3ds");
    std::ofstream(original, std::ios::binary) << SwatchFile();
    const std::vector<std::string> files = TripFiles(original, folder.string(), "swatch", 3);
    ASSERT_FALSE(files[1].empty());
    EXPECT_TRUE(files[1] == files[2]) << "the third file differs from the second";
    // As the first written file holds them, every percentage the source's
    // (shininess above 50% too), and the first map of a face written whole.
    const PeerFile written = LoadPeer(PathOf("swatch1.3ds"));
    ASSERT_TRUE(written && written->meshes);
    const Lib3dsMesh* swatch = written->meshes;
    ASSERT_EQ(swatch->faces, std::size(kTripPercentages));
    for (Lib3dsDword f = 0; f < swatch->faces; ++f) {
        // The face at x = f, whatever the order of the points.
        float lowest = INFINITY;
        for (int k = 0; k < 3; ++k) lowest = std::min(lowest, swatch->pointL[swatch->faceL[f].points[k]].pos[0]);
        const size_t m = static_cast<size_t>(std::lround(lowest * written->master_scale));
        ASSERT_LT(m, std::size(kTripPercentages));
        const TripPercentages& p = kTripPercentages[m];
        SCOPED_TRACE(p.name);
        const Lib3dsMaterial* found = lib3dspeer::FindByName(written->materials, swatch->faceL[f].material);
        ASSERT_NE(found, nullptr);
        const auto percent = [](float v) { return static_cast<int>(std::lround(v * 100.0f)); };
        EXPECT_EQ(percent(found->shininess), p.shininess);
        EXPECT_EQ(percent(found->shin_strength), p.strength);
        EXPECT_EQ(percent(found->transparency), p.transparency);
        EXPECT_EQ(percent(found->self_ilpct), p.selfIllum);
        EXPECT_EQ(percent(found->texture1_map.percent), 100);
        EXPECT_EQ(percent(found->texture2_map.percent), p.map2);
    }
}

// ---- children of lights and cameras --------------------------------------------------------

namespace {

constexpr int64_t kTripTicksPerFrame = KTime::kTicksPerSecond / 30;

// Where a node's mesh points stand in the scene at a frame, Z-up as the
// file is.
std::vector<std::array<double, 3>> TripOurPoints(KDuzNode* node, int frame) {
    std::vector<std::array<double, 3>> out;
    auto* mesh = dynamic_cast<KDuzMesh*>(node->GetNodeAttribute());
    if (mesh == nullptr) return out;
    const KgeMatrix global = node->GetGlobalTransformAtTime(KTime(frame * kTripTicksPerFrame));
    for (int i = 0; i < mesh->GetControlPointsCount(); ++i) {
        const KgeTVector p = global.TransformPoint(mesh->GetControlPoints()[i]);
        out.push_back({p[0], -p[2], p[1]});
    }
    return out;
}

// Where lib3ds's users draw a mesh's points at a frame (the file's axes).
std::vector<std::array<double, 3>> TripPeerPoints(Lib3dsFile* file, const char* name, int frame) {
    lib3ds_file_eval(file, static_cast<float>(frame));
    return lib3dspeer::DrawnPoints(file, name);
}

KDuzNode* TripFind(KDuzNode* root, const char* name) {
    if (std::strcmp(root->GetName(), name) == 0) return root;
    for (int i = 0; i < root->GetChildCount(); ++i)
        if (KDuzNode* found = TripFind(root->GetChild(i), name)) return found;
    return nullptr;
}

const std::vector<KgeTVector> kTripWedge = {P(0, 0, 0), P(1, 0, 0), P(0, 1, 0), P(0, 0, 1)};
const std::vector<std::vector<int>> kTripWedgeFaces = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};

}  // namespace

TEST_F(W3dsTripPeerTest, ChildrenOfLightsAndCamerasStandWhereTheSceneHasThem) {
    // A 3DS reader places a light's or camera's node by its position alone,
    // and its children under that; in the scene they turn (and scale) with
    // it. A turned, turning omni light, a turned spotlight and a scaled,
    // turned camera, each with a mesh below it: lib3ds draws each mesh
    // where the scene has it, at the keys and between them.
    KDuzLight* omni = KDuzLight::Create(manager, "");
    omni->SetLightType(KDuzLight::ePoint);
    KDuzNode* lamp = AddNode(manager, scene->GetRootNode(), "Lamp", omni);
    lamp->SetLclTranslation(duzVectorTemplate3<double>(1, 2, 3));
    KDuzTakeNode* take = lamp->GetCurrentTakeNode();
    Animate(take->GetRotationYCurve(), {{0, 30}, {10, 90}});
    KDuzNode* shade = AddNode(manager, lamp, "Shade", MakeMesh(manager, {kTripWedge, kTripWedgeFaces}));
    shade->SetLclTranslation(duzVectorTemplate3<double>(0, 1, 0.5));
    shade->SetLclRotation(duzVectorTemplate3<double>(20, 0, 0));

    KDuzLight* spot = KDuzLight::Create(manager, "");
    spot->SetLightType(KDuzLight::eSpot);
    KDuzNode* beam = AddNode(manager, scene->GetRootNode(), "Beam", spot);
    beam->SetLclTranslation(duzVectorTemplate3<double>(-2, 0, 1));
    beam->SetLclRotation(duzVectorTemplate3<double>(0, 0, 45));
    KDuzNode* cone = AddNode(manager, beam, "Cone", MakeMesh(manager, {kTripWedge, kTripWedgeFaces}));
    cone->SetLclTranslation(duzVectorTemplate3<double>(1, 0, 0));

    KDuzNode* cam = AddNode(manager, scene->GetRootNode(), "Cam", KDuzCamera::Create(manager, ""));
    cam->SetLclTranslation(duzVectorTemplate3<double>(0, 5, -4));
    cam->SetLclRotation(duzVectorTemplate3<double>(-30, 10, 0));
    cam->SetLclScaling(duzVectorTemplate3<double>(2, 2, 2));
    KDuzNode* badge = AddNode(manager, cam, "Badge", MakeMesh(manager, {kTripWedge, kTripWedgeFaces}));
    badge->SetLclTranslation(duzVectorTemplate3<double>(0.5, 0, 0));

    const std::string path = PathOf("lights.3ds");
    ASSERT_TRUE(Write(path, [](KDuzStreamOptions* options) { SetBool(options, "RESCALING", false); }));
    const PeerFile file = LoadPeer(path);
    ASSERT_TRUE(file);
    for (const int frame : {0, 5, 10}) {
        SCOPED_TRACE(frame);
        for (KDuzNode* node : {shade, cone, badge}) {
            SCOPED_TRACE(node->GetName());
            lib3dspeer::ExpectSamePoints(TripOurPoints(node, frame), TripPeerPoints(file.get(), node->GetName(), frame), 1e-3);
        }
    }

    // And a file with a light and a child of it, as lib3ds writes one, is
    // read with the child where lib3ds draws it.
    const PeerFile source(lib3ds_file_new(), lib3ds_file_free);
    Lib3dsLight* light = lib3ds_light_new("Bulb");
    light->position[0] = 3;
    lib3ds_file_insert_light(source.get(), light);
    Lib3dsMesh* mesh = lib3ds_mesh_new("Globe");
    lib3ds_mesh_new_point_list(mesh, 4);
    lib3ds_mesh_new_face_list(mesh, 4);
    lib3ds_matrix_identity(mesh->matrix);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k) mesh->pointL[i].pos[k] = static_cast<float>(kTripWedge[static_cast<size_t>(i)][k]);
    for (int f = 0; f < 4; ++f)
        for (int k = 0; k < 3; ++k) mesh->faceL[f].points[k] = static_cast<Lib3dsWord>(kTripWedgeFaces[static_cast<size_t>(f)][static_cast<size_t>(k)]);
    lib3ds_file_insert_mesh(source.get(), mesh);
    Lib3dsNode* bulb = PeerNode(lib3ds_node_new_light(), "Bulb", 0, LIB3DS_NO_PARENT);
    AddPosKey(&bulb->data.light.pos_track, 0, 3, 0, 1);
    lib3ds_file_insert_node(source.get(), bulb);
    Lib3dsNode* globe = PeerNode(lib3ds_node_new_object(), "Globe", 1, 0);
    AddPosKey(&globe->data.object.pos_track, 0, 0, 2, 0);
    lib3ds_file_insert_node(source.get(), globe);
    const std::string lit = PathOf("bulb.3ds");
    ASSERT_TRUE(lib3ds_file_save(source.get(), lit.c_str()));
    const PeerFile loaded = LoadPeer(lit);
    ASSERT_TRUE(loaded);
    KDuzScene* back = ReadBack(lit);
    ASSERT_NE(back, nullptr);
    KDuzNode* globeBack = TripFind(back->GetRootNode(), "Globe");
    ASSERT_NE(globeBack, nullptr);
    // The reader scales the file's units by 2.54 (no master scale): lib3ds's
    // points are taken the same.
    std::vector<std::array<double, 3>> theirs = TripPeerPoints(loaded.get(), "Globe", 0);
    for (auto& p : theirs)
        for (double& c : p) c *= 2.54;
    lib3dspeer::ExpectSamePoints(TripOurPoints(globeBack, 0), theirs, 1e-4);
}

TEST_F(W3dsTripPeerTest, ChildrenOfTurnedFramesStandWhereTheSceneHasThem) {
    // A camera or light read from another format turns to its own axes by a
    // post-rotation, which its children inherit; a node may also turn about
    // a pivot, after a pre-rotation. A 3DS reader knows neither: each rig's
    // mesh stands where the scene has it as lib3ds draws our file, at the
    // keys and between them, and where our reader puts it back.
    struct Rig {
        const char* holder;
        const char* child;
        int kind;   // 0 camera, 1 spotlight, 2 mesh
        double post[3];
        double pre[3];
        double pivot[3];
        bool turning;
    };
    const Rig rigs[] = {
        {"Cam", "Model", 0, {0, -90, 0}, {0, 0, 0}, {0, 0, 0}, false},
        {"CamTurns", "Model2", 0, {0, -90, 0}, {0, 0, 0}, {0, 0, 0}, true},
        {"Spot", "Lamp", 1, {-90, 0, 0}, {0, 0, 0}, {0, 0, 0}, false},
        {"Hinge", "Lid", 2, {0, 0, 0}, {0, 0, 30}, {0.5, 0.25, 0}, true},
    };
    std::vector<KDuzNode*> children;
    for (const Rig& rig : rigs) {
        KDuzObject* attribute = nullptr;
        if (rig.kind == 0) {
            attribute = KDuzCamera::Create(manager, "");
        } else if (rig.kind == 1) {
            KDuzLight* spot = KDuzLight::Create(manager, "");
            spot->SetLightType(KDuzLight::eSpot);
            attribute = spot;
        } else {
            attribute = MakeMesh(manager, {kTripWedge, kTripWedgeFaces});
        }
        KDuzNode* holder = AddNode(manager, scene->GetRootNode(), rig.holder, attribute);
        holder->SetLclTranslation(duzVectorTemplate3<double>(1, 5, -4));
        holder->SetLclRotation(duzVectorTemplate3<double>(-30, 10, 0));
        holder->SetRotationActive(true);
        holder->SetPostRotation(0, KgeTVector(rig.post[0], rig.post[1], rig.post[2], 0));
        holder->SetPreRotation(0, KgeTVector(rig.pre[0], rig.pre[1], rig.pre[2], 0));
        holder->SetRotationPivot(0, KgeTVector(rig.pivot[0], rig.pivot[1], rig.pivot[2], 1));
        if (rig.turning) Animate(holder->GetCurrentTakeNode()->GetRotationYCurve(), {{0, 10}, {10, 80}});
        KDuzNode* child = AddNode(manager, holder, rig.child, MakeMesh(manager, {kTripWedge, kTripWedgeFaces}));
        child->SetLclTranslation(duzVectorTemplate3<double>(0.5, 1, 3));
        child->SetLclRotation(duzVectorTemplate3<double>(20, 0, 0));
        children.push_back(child);
        if (rig.kind == 2) children.push_back(holder);
    }
    const std::string path = PathOf("rigs.3ds");
    ASSERT_TRUE(Write(path, [](KDuzStreamOptions* options) { SetBool(options, "RESCALING", false); }));
    const PeerFile file = LoadPeer(path);
    ASSERT_TRUE(file);
    KDuzScene* back = ReadBack(path);
    ASSERT_NE(back, nullptr);
    for (const int frame : {0, 5, 10}) {
        SCOPED_TRACE(frame);
        for (KDuzNode* node : children) {
            SCOPED_TRACE(node->GetName());
            const std::vector<std::array<double, 3>> ours = TripOurPoints(node, frame);
            lib3dspeer::ExpectSamePoints(ours, TripPeerPoints(file.get(), node->GetName(), frame), 1e-4);
            // Read back in the reader's units (2.54 to the file's unit).
            std::vector<std::array<double, 3>> read = TripOurPoints(TripFind(back->GetRootNode(), node->GetName()), frame);
            for (auto& p : read)
                for (double& c : p) c /= 2.54;
            lib3dspeer::ExpectSamePoints(read, ours, 1e-4);
        }
    }
}

// ---- trips ----------------------------------------------------------------------------------

TEST_F(W3dsTripPeerTest, TripsWriteTheSameBytesFromTheSecondFile) {
    // As files of other programs hold them: meshes stored through turned,
    // scaled and moved matrices, a hierarchy of animated nodes (turns of a
    // few degrees to a half turn a key, tension and bias, scalings), a
    // dummy, a camera with its target and a light. Read and written again,
    // the second file and every later one are the same bytes.
    const PeerFile source(lib3ds_file_new(), lib3ds_file_free);
    const char* names[3] = {"Hull", "Turret", "Barrel"};
    for (int m = 0; m < 3; ++m) {
        Lib3dsMesh* mesh = lib3ds_mesh_new(names[m]);
        lib3ds_mesh_new_point_list(mesh, 4);
        lib3ds_mesh_new_face_list(mesh, 4);
        lib3ds_matrix_identity(mesh->matrix);
        lib3ds_matrix_translate_xyz(mesh->matrix, 1.5f * m + 0.25f, -2.0f + m, 0.75f);
        Lib3dsVector axis = {0.3f, 0.5f + 0.2f * m, 0.8f};
        lib3ds_matrix_rotate_axis(mesh->matrix, axis, 0.4f + 0.3f * m);
        lib3ds_matrix_scale_xyz(mesh->matrix, 1.25f, 1.25f, 1.25f);
        for (int i = 0; i < 4; ++i) {
            float local[3];
            for (int k = 0; k < 3; ++k) local[k] = static_cast<float>(kTripWedge[static_cast<size_t>(i)][k]) * (1 + m);
            lib3ds_vector_transform(mesh->pointL[i].pos, mesh->matrix, local);
        }
        for (int f = 0; f < 4; ++f) {
            for (int k = 0; k < 3; ++k)
                mesh->faceL[f].points[k] = static_cast<Lib3dsWord>(kTripWedgeFaces[static_cast<size_t>(f)][static_cast<size_t>(k)]);
            mesh->faceL[f].smoothing = 1;
        }
        lib3ds_file_insert_mesh(source.get(), mesh);
    }
    Lib3dsNode* rig = PeerNode(lib3ds_node_new_object(), "$$$DUMMY", 0, LIB3DS_NO_PARENT);
    std::strcpy(rig->data.object.instance, "Rig");
    AddPosKey(&rig->data.object.pos_track, 0, 10, -4, 2);
    AddPosKey(&rig->data.object.pos_track, 40, 30, -4, 2);
    lib3dspeer::AddRotKey(&rig->data.object.rot_track, 0, 0.3f, 0, 0, 1);
    lib3dspeer::AddRotKey(&rig->data.object.rot_track, 40, 3.14159265f, 0, 0, 1);
    lib3ds_file_insert_node(source.get(), rig);
    for (int n = 0; n < 3; ++n) {
        Lib3dsNode* node = PeerNode(lib3ds_node_new_object(), names[n], static_cast<std::uint16_t>(n + 1),
                                    static_cast<std::uint16_t>(n));
        Lib3dsObjectData& d = node->data.object;
        AddPosKey(&d.pos_track, 0, 1.0f * n, 0.5f, 0);
        AddPosKey(&d.pos_track, 20, 1.0f * n, 2.5f, 1);
        AddPosKey(&d.pos_track, 35, 2.0f * n, 2.5f, 0.25f);
        d.pos_track.keyL->next->tcb.tens = 0.5f;
        d.pos_track.keyL->next->tcb.bias = -0.25f;
        d.pos_track.keyL->next->tcb.flags = LIB3DS_USE_TENSION | LIB3DS_USE_BIAS;
        lib3dspeer::AddRotKey(&d.rot_track, 0, 0.2f * (n + 1), 0.6f, 0.0f, 0.8f);
        lib3dspeer::AddRotKey(&d.rot_track, 10, 0.05f, 0, 1, 0);
        lib3dspeer::AddRotKey(&d.rot_track, 25, 1.2f, 1, 0, 0);
        lib3dspeer::AddRotKey(&d.rot_track, 30, 3.14159265f, 0, 0.6f, 0.8f);
        AddPosKey(&d.scl_track, 0, 1, 1, 1);
        AddPosKey(&d.scl_track, 30, 1.5f, 1, 0.75f);
        for (int k = 0; k < 3; ++k) d.pivot[k] = 0.1f * static_cast<float>(k + n);
        lib3ds_file_insert_node(source.get(), node);
    }
    Lib3dsCamera* camera = lib3ds_camera_new("Eye");
    camera->position[1] = -20;
    camera->position[2] = 5;
    camera->fov = 50;
    lib3ds_file_insert_camera(source.get(), camera);
    Lib3dsNode* eye = PeerNode(lib3ds_node_new_camera(), "Eye", 4, LIB3DS_NO_PARENT);
    AddPosKey(&eye->data.camera.pos_track, 0, 0, -20, 5);
    AddPosKey(&eye->data.camera.pos_track, 40, 5, -18, 6);
    lib3ds_file_insert_node(source.get(), eye);
    Lib3dsNode* aim = PeerNode(lib3ds_node_new_target(), "Eye", 5, LIB3DS_NO_PARENT);
    AddPosKey(&aim->data.target.pos_track, 0, 0, 0, 1);
    lib3ds_file_insert_node(source.get(), aim);
    Lib3dsLight* light = lib3ds_light_new("Sun");
    light->color[0] = light->color[1] = light->color[2] = 0.9f;
    light->position[2] = 30;
    lib3ds_file_insert_light(source.get(), light);
    const std::string original = PathOf("tank.3ds");
    ASSERT_TRUE(lib3ds_file_save(source.get(), original.c_str()));

    const std::vector<std::string> files = TripFiles(original, folder.string(), "tank", 4);
    ASSERT_FALSE(files[1].empty());
    EXPECT_TRUE(files[1] == files[2]) << "the third file differs from the second";
    EXPECT_TRUE(files[2] == files[3]) << "the fourth file differs from the third";
    // Still the source's content as lib3ds reads it: the keys where the
    // source has them, and between them where the turns (of more than an
    // eighth of a turn from frame 10 on) are followed as lib3ds plays them.
    const PeerFile second = LoadPeer(PathOf("tank2.3ds"));
    ASSERT_TRUE(second);
    Lib3dsNode* turret = lib3ds_file_node_by_name(second.get(), "Turret", LIB3DS_OBJECT_NODE);
    ASSERT_NE(turret, nullptr);
    std::vector<int> frames;
    for (Lib3dsQuatKey* k = turret->data.object.rot_track.keyL; k != nullptr; k = k->next) frames.push_back(k->tcb.frame);
    ASSERT_GE(frames.size(), 4u);
    for (const int frame : {0, 10, 25, 30}) EXPECT_NE(std::find(frames.begin(), frames.end(), frame), frames.end()) << frame;
    EXPECT_EQ(frames.back(), 30);
}
