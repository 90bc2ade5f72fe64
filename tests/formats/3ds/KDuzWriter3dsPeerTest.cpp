// The 3DS writer against an independent 3DS library: a scene exported as
// 3DS is read by lib3ds with the same content, within what 3DS holds.
//
// Losses the format imposes, checked by name below:
// - names: object names are cut to 7 characters before numbering (10 in
//   the file), material names to 12 (15 in the file);
// - values are single precision; material colours are bytes (steps of
//   1/255), light colours floats;
// - only the current take is written, as TCB keys (at 30 fps) at the frames
//   of its keys, and between them where a reader's curves through the keys
//   would stray from the take's;
// - rotations become relative axis-angle keys; directional lights and
//   nodes of other kinds than meshes, lights and cameras become dummies or
//   nothing.
#include "Lib3dsPeerSupport.h"
#include "W3dsTestSupport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <tuple>
#include <cstring>
#include <fstream>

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
#include "sdk/formats/3ds/KDuzReader3ds.h"
#include "sdk/io/KDuzExporter.h"

using namespace duzsdk;
using namespace w3dstest;

namespace {

using lib3dspeer::FindByName;
using lib3dspeer::kByteStep;

int KeyCount(const Lib3dsLin3Key* k) {
    int n = 0;
    for (; k; k = k->next) ++n;
    return n;
}

class W3dsPeerTest : public W3dsTest {
protected:
    void TearDown() override {
        if (peer) lib3ds_file_free(peer);
        W3dsTest::TearDown();
    }
    Lib3dsFile* peer = nullptr;
};

// Y-up scene point to the Z-up axes of 3DS.
std::array<float, 3> ZUp(double x, double y, double z) {
    return {static_cast<float>(x), static_cast<float>(-z), static_cast<float>(y)};
}

TEST_F(W3dsPeerTest, SceneReadByLib3dsWithTheSameContent) {
    std::ofstream(PathOf("paint.png")) << "png";

    // Body (a group) > Chassis (textured mesh, animated) > WheelFrontLeft (mesh).
    KDuzSurfacePhong* paint = KDuzSurfacePhong::Create(manager, "CarPaintMetallic");
    const duzVectorTemplate3<double> red(0.8, 0.1, 0.1);
    paint->GetDiffuseColor().SetValue(&red, eValueKindDouble3);
    const double one = 1.0;
    paint->GetDiffuseFactor().SetValue(&one, eValueKindDouble);
    KDuzSurfaceLambert* rubber = KDuzSurfaceLambert::Create(manager, "rubber");
    const duzVectorTemplate3<double> black(0.05, 0.05, 0.05);
    rubber->GetDiffuseColor().SetValue(&black, eValueKindDouble3);
    KDuzTexture* texture = KDuzTexture::Create(manager, "paint");
    texture->SetFileName(PathOf("paint.png").c_str());

    KDuzNode* body = AddNode(manager, scene->GetRootNode(), "Body", KDuzNull::Create(manager, ""));
    body->SetLclTranslation(duzVectorTemplate3<double>(0, 1, 0));
    const std::vector<KgeTVector> box = {P(-1, 0, -2), P(1, 0, -2), P(1, 0, 2), P(-1, 0, 2), P(0, 1, 0)};
    MeshSpec chassisSpec(box, {{0, 1, 2, 3}, {0, 1, 4}, {2, 3, 4}}, {paint}, {}, {texture},
                         {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {1, 0}, {0.5f, 1}, {0, 0}, {1, 0}, {0.5f, 1}});
    KDuzNode* chassis = AddNode(manager, body, "Chassis", MakeMesh(manager, chassisSpec));
    KDuzTakeNode* take = chassis->GetCurrentTakeNode();
    Animate(take->GetTranslationXCurve(), {{0, 0}, {20, 10}});
    Animate(take->GetRotationYCurve(), {{0, 0}, {20, 90}});
    KDuzNode* wheel = AddNode(manager, chassis, "WheelFrontLeft",
                              MakeMesh(manager, MeshSpec({P(0, 0, 0), P(0.5, 0, 0), P(0, 0.5, 0)}, {{0, 1, 2}}, {rubber})));
    wheel->SetLclTranslation(duzVectorTemplate3<double>(1, 0, 2));

    KDuzCamera* camera = KDuzCamera::Create(manager, "");
    KDuzNode* cameraNode = AddNode(manager, scene->GetRootNode(), "MainCamera", camera);
    cameraNode->SetLclTranslation(duzVectorTemplate3<double>(0, 5, 20));
    KDuzLight* lamp = KDuzLight::Create(manager, "");
    lamp->SetColor(KDuzRGBAColor(1, 0.5, 0.25));
    lamp->SetIntensity(50);
    AddNode(manager, scene->GetRootNode(), "Lamp", lamp)->SetLclTranslation(duzVectorTemplate3<double>(3, 4, 5));
    KDuzLight* spot = KDuzLight::Create(manager, "");
    spot->SetLightType(KDuzLight::eSpot);
    spot->SetConeAngle(30);
    AddNode(manager, scene->GetRootNode(), "Spot", spot);

    const std::string path = PathOf("scene.3ds");
    KDuzExporter* exporter = KDuzExporter::Create(manager, "");
    ASSERT_TRUE(exporter->Initialize(path.c_str()));
    ASSERT_TRUE(exporter->Export(scene)) << exporter->GetLastErrorString();
    exporter->Destroy();

    peer = lib3ds_file_load(path.c_str());
    ASSERT_NE(peer, nullptr);
    EXPECT_NEAR(peer->master_scale, 1 / 2.54, 1e-6);
    EXPECT_EQ(peer->frames, 20);

    // Materials: names cut to 12 before the write.
    const Lib3dsMaterial* m = FindByName(peer->materials, "1.Mat0Tex0");
    ASSERT_NE(m, nullptr);
    EXPECT_NEAR(m->diffuse[0], 0.8f, kByteStep);
    EXPECT_STREQ(m->texture1_map.name, "paint.png");
    EXPECT_TRUE(m->two_sided);
    const Lib3dsMaterial* r = FindByName(peer->materials, "rubber");
    ASSERT_NE(r, nullptr);
    EXPECT_NEAR(r->diffuse[1], 0.05f, kByteStep);

    // Meshes: object names cut to 7; points in Z-up, through the node's own
    // transform at time 0 of the take. The exporter's options split the
    // points by their corners' UVs, so every corner keeps its own UV: points
    // 2 and 3 carry two UVs each, points 0, 1 and 4 one (in entries of
    // their own), so 7 vertices.
    const Lib3dsMesh* mesh = FindByName(peer->meshes, "Chassis");
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->points, 7u);
    ASSERT_EQ(mesh->texels, 7u);
    ASSERT_EQ(mesh->faces, 4u);
    // The polygon corner of each face corner: the quad as (0, 1, 2), (2, 3, 0).
    const int faceCorners[4][3] = {{0, 1, 2}, {2, 3, 0}, {4, 5, 6}, {7, 8, 9}};
    const int cornerPoint[10] = {0, 1, 2, 3, 0, 1, 4, 2, 3, 4};
    for (uint32_t f = 0; f < mesh->faces; ++f) {
        for (int c = 0; c < 3; ++c) {
            const int corner = faceCorners[f][c];
            const Lib3dsWord vertex = mesh->faceL[f].points[c];
            const KgeTVector& at = box[static_cast<size_t>(cornerPoint[corner])];
            const auto expected = ZUp(at[0], at[1], at[2]);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(mesh->pointL[vertex].pos[k], expected[k], 1e-6) << corner;
            EXPECT_FLOAT_EQ(mesh->texelL[vertex][0], static_cast<float>(chassisSpec.cornerUvs[corner].mU)) << corner;
            EXPECT_FLOAT_EQ(mesh->texelL[vertex][1], static_cast<float>(chassisSpec.cornerUvs[corner].mV)) << corner;
        }
    }
    for (uint32_t f = 0; f < mesh->faces; ++f) EXPECT_STREQ(mesh->faceL[f].material, "1.Mat0Tex0");
    const Lib3dsMesh* wheelMesh = FindByName(peer->meshes, "WheelFr");
    ASSERT_NE(wheelMesh, nullptr);
    EXPECT_NEAR(wheelMesh->pointL[1].pos[0], 1.5f, 1e-6);
    EXPECT_NEAR(wheelMesh->pointL[1].pos[1], -2.0f, 1e-6);
    EXPECT_STREQ(wheelMesh->faceL[0].material, "rubber");

    const Lib3dsCamera* cam = FindByName(peer->cameras, "MainCamera");
    ASSERT_NE(cam, nullptr);
    EXPECT_NEAR(cam->position[1], -20, 1e-5);
    EXPECT_NEAR(cam->position[2], 5, 1e-5);
    const Lib3dsLight* omni = FindByName(peer->lights, "Lamp");
    ASSERT_NE(omni, nullptr);
    EXPECT_FALSE(omni->spot_light);
    EXPECT_NEAR(omni->multiplier, 0.5f, 1e-6);
    EXPECT_NEAR(omni->color[1], 0.5f, 1e-6);
    EXPECT_NEAR(omni->position[1], -5, 1e-6);
    const Lib3dsLight* spotLight = FindByName(peer->lights, "Spot");
    ASSERT_NE(spotLight, nullptr);
    EXPECT_TRUE(spotLight->spot_light);
    EXPECT_NEAR(spotLight->hot_spot, 30, 1e-6);

    // Keyframer: the hierarchy by parent, the take's keys.
    Lib3dsNode* chassisNode = lib3ds_file_node_by_name(peer, "Chassis", LIB3DS_OBJECT_NODE);
    ASSERT_NE(chassisNode, nullptr);
    ASSERT_NE(chassisNode->parent, nullptr);
    EXPECT_STREQ(chassisNode->parent->name, "$$$DUMMY");
    EXPECT_STREQ(chassisNode->parent->data.object.instance, "Body");
    Lib3dsNode* wheelNode = lib3ds_file_node_by_name(peer, "WheelFr", LIB3DS_OBJECT_NODE);
    ASSERT_NE(wheelNode, nullptr);
    EXPECT_EQ(wheelNode->parent, chassisNode);
    // The take's keys at frames 0 and 20, not one a frame: the line between
    // them is the curve 3DS draws through them.
    EXPECT_EQ(KeyCount(chassisNode->data.object.pos_track.keyL), 2);
    ASSERT_NE(lib3ds_file_node_by_name(peer, "MainCamera", LIB3DS_CAMERA_NODE), nullptr);
    ASSERT_NE(lib3ds_file_node_by_name(peer, "Lamp", LIB3DS_LIGHT_NODE), nullptr);

    // Poses: at frames 0, 10 and 20 the chassis's matrix, as lib3ds
    // evaluates it, moves a local point where the scene does.
    for (int frame : {0, 10, 20}) {
        SCOPED_TRACE(frame);
        lib3ds_file_eval(peer, static_cast<float>(frame));
        const double t[3] = {frame * 0.5, 1.0, 0.0};   // with Body's (0, 1, 0)
        const double angles[3] = {0.0, frame * 4.5, 0.0};
        const double s[3] = {1, 1, 1};
        double matrix[16];
        KgeMatrixComposeTRS(matrix, t, angles, s);
        const double local[3] = {1.0, 0.0, 0.0};
        double world[3];
        KgeMatrixTransformPoint(world, matrix, local);
        const auto expected = ZUp(world[0], world[1], world[2]);
        const auto localZ = ZUp(local[0], local[1], local[2]);
        Lib3dsVector in = {localZ[0], localZ[1], localZ[2]};
        Lib3dsVector out;
        lib3ds_vector_transform(out, chassisNode->matrix, in);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], expected[k], 1e-4) << k;
    }
}

// Every node of a lib3ds node tree, by kind and name, with its place after
// evaluation at frame 0.
struct PeerNodeRow {
    int type;
    std::string name;
    std::string instance;
    std::array<float, 3> at;
    bool operator<(const PeerNodeRow& o) const { return std::tie(type, name, instance) < std::tie(o.type, o.name, o.instance); }
};

void CollectPeerNodes(Lib3dsNode* node, std::vector<PeerNodeRow>& out) {
    for (; node != nullptr; node = node->next) {
        out.push_back({node->type, node->name, node->type == LIB3DS_OBJECT_NODE ? node->data.object.instance : "",
                       {node->matrix[3][0], node->matrix[3][1], node->matrix[3][2]}});
        CollectPeerNodes(node->childs, out);
    }
}

// Places are in the file's master scale: ours is 1/2.54 with positions that
// much larger.
std::vector<PeerNodeRow> PeerNodes(Lib3dsFile* file) {
    lib3ds_file_eval(file, 0);
    std::vector<PeerNodeRow> rows;
    CollectPeerNodes(file->nodes, rows);
    for (PeerNodeRow& row : rows) {
        for (float& v : row.at) v *= file->master_scale;
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

int CountBelow(KDuzNode* node) {
    int count = 0;
    for (int i = 0; i < node->GetChildCount(); ++i) count += 1 + CountBelow(node->GetChild(i));
    return count;
}

// Where each camera's and spotlight's target is, by the looking node's name.
std::map<std::string, std::array<double, 3>> TargetPlaces(KDuzNode* node) {
    std::map<std::string, std::array<double, 3>> places;
    std::vector<KDuzNode*> pending{node};
    while (!pending.empty()) {
        KDuzNode* current = pending.back();
        pending.pop_back();
        for (int i = 0; i < current->GetChildCount(); ++i) pending.push_back(current->GetChild(i));
        if (KDuzNode* target = current->GetLookAtTarget()) {
            const double* g = target->GetGlobalTransform().Data();
            places[current->GetName()] = {g[12], g[13], g[14]};
        }
    }
    return places;
}

TEST_F(W3dsPeerTest, CameraAndSpotlightTargetsComeBackAsTheOneNodeTheyWere) {
    // A lib3ds scene: a mesh, a camera and a spotlight at the top level, and
    // a camera and a spotlight linked to the mesh, each with its target
    // (the second spotlight's target linked to the mesh too).
    peer = lib3ds_file_new();
    lib3ds_file_insert_mesh(peer, lib3dspeer::AxisTriangle("box"));
    for (const char* name : {"cam1", "cam2"}) {
        Lib3dsCamera* camera = lib3ds_camera_new(name);
        camera->fov = 45;
        lib3ds_file_insert_camera(peer, camera);
    }
    for (const char* name : {"spot1", "spot2"}) {
        Lib3dsLight* light = lib3ds_light_new(name);
        light->spot_light = 1;
        light->hot_spot = 20;
        light->fall_off = 30;
        lib3ds_file_insert_light(peer, light);
    }
    using lib3dspeer::AddPosKey;
    using lib3dspeer::PeerNode;
    Lib3dsNode* boxNode = PeerNode(lib3ds_node_new_object(), "box", 0, LIB3DS_NO_PARENT);
    AddPosKey(&boxNode->data.object.pos_track, 0, 5, 0, 0);
    lib3ds_file_insert_node(peer, boxNode);
    struct Looking {
        const char* name;
        bool camera;
        std::uint16_t parent, targetParent;
        float at[3], target[3];
    };
    const Looking looking[] = {
        {"cam1", true, LIB3DS_NO_PARENT, LIB3DS_NO_PARENT, {0, -10, 2}, {0, 0, 1}},
        {"cam2", true, 0, LIB3DS_NO_PARENT, {0, -4, 1}, {3, 3, 0}},
        {"spot1", false, LIB3DS_NO_PARENT, LIB3DS_NO_PARENT, {2, 2, 8}, {2, 2, 0}},
        {"spot2", false, 0, 0, {0, 0, 3}, {1, 0, 0}},
    };
    std::uint16_t id = 1;
    for (const Looking& l : looking) {
        Lib3dsNode* node = PeerNode(l.camera ? lib3ds_node_new_camera() : lib3ds_node_new_light(), l.name, id++, l.parent);
        AddPosKey(l.camera ? &node->data.camera.pos_track : &node->data.light.pos_track, 0, l.at[0], l.at[1], l.at[2]);
        lib3ds_file_insert_node(peer, node);
        Lib3dsNode* target = PeerNode(l.camera ? lib3ds_node_new_target() : lib3ds_node_new_spot(), l.name, id++, l.targetParent);
        AddPosKey(l.camera ? &target->data.target.pos_track : &target->data.spot.pos_track, 0, l.target[0], l.target[1],
                  l.target[2]);
        lib3ds_file_insert_node(peer, target);
    }
    const std::string original = PathOf("original.3ds");
    ASSERT_TRUE(lib3ds_file_save(peer, original.c_str()));
    const std::vector<PeerNodeRow> originalNodes = PeerNodes(peer);

    // Each file is read by a manager of its own, as a program reading it
    // would: names in one manager are made unique across all its scenes.
    struct Read {
        KDuzSdkManager* manager = KDuzSdkManager::Create();
        KDuzScene* scene = KDuzScene::Create(manager, "");
        ~Read() { manager->Destroy(); }
    };
    auto read = [](const std::string& path, Read& into) {
        KDuzReader3DS reader(into.manager);
        EXPECT_TRUE(reader.FileOpen(path.c_str()));
        KDuzStreamOptions* options = reader.GetReadOptions(false);
        EXPECT_TRUE(reader.Read(into.scene, options));
        options->Destroy();
        FtkReset();
    };
    auto first = std::make_unique<Read>();
    read(original, *first);
    // A node per lib3ds node: the mesh, each camera and spotlight, each target.
    const int nodes = CountBelow(first->scene->GetRootNode());
    EXPECT_EQ(nodes, 9);
    const auto places = TargetPlaces(first->scene->GetRootNode());
    ASSERT_EQ(places.size(), 4u);
    // Each target where lib3ds places it (under its own parent, none at the
    // top level whatever the camera's), on the scene's axes and in inches.
    for (const PeerNodeRow& row : originalNodes) {
        if (row.type != LIB3DS_TARGET_NODE && row.type != LIB3DS_SPOT_NODE) continue;
        SCOPED_TRACE(row.name);
        ASSERT_EQ(places.count(row.name), 1u);
        const double scale = static_cast<double>(2.54f);
        const double expected[3] = {row.at[0] * scale, row.at[2] * scale, -row.at[1] * scale};
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(places.at(row.name)[k], expected[k], 1e-4) << k;
    }

    std::unique_ptr<Read> current = std::move(first);
    for (int trip = 1; trip <= 3; ++trip) {
        SCOPED_TRACE(trip);
        const std::string path = PathOf("trip" + std::to_string(trip) + ".3ds");
        {
            KDuzWriter3DS writer(current->manager);
            KDuzStreamOptions* options = writer.GetWriteOptions();
            ASSERT_TRUE(writer.FileCreate(path.c_str()));
            ASSERT_TRUE(writer.Write(current->scene, options)) << writer.GetLastErrorString();
            options->Destroy();
            FtkReset();
        }
        if (trip == 1) {
            // lib3ds finds the nodes of the original file, where they were:
            // each target is its track, no dummy node besides.
            const std::unique_ptr<Lib3dsFile, void (*)(Lib3dsFile*)> ours(lib3ds_file_load(path.c_str()), lib3ds_file_free);
            ASSERT_NE(ours, nullptr);
            const std::vector<PeerNodeRow> ourNodes = PeerNodes(ours.get());
            ASSERT_EQ(ourNodes.size(), originalNodes.size());
            for (size_t i = 0; i < ourNodes.size(); ++i) {
                SCOPED_TRACE(originalNodes[i].name);
                EXPECT_EQ(ourNodes[i].type, originalNodes[i].type);
                EXPECT_EQ(ourNodes[i].name, originalNodes[i].name);
                for (int k = 0; k < 3; ++k) EXPECT_NEAR(ourNodes[i].at[k], originalNodes[i].at[k], 1e-4) << k;
            }
        }
        auto next = std::make_unique<Read>();
        read(path, *next);
        current = std::move(next);
        EXPECT_EQ(CountBelow(current->scene->GetRootNode()), nodes);
        const auto back = TargetPlaces(current->scene->GetRootNode());
        ASSERT_EQ(back.size(), places.size());
        for (const auto& [name, place] : places) {
            SCOPED_TRACE(name);
            ASSERT_EQ(back.count(name), 1u);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(back.at(name)[k], place[k], 1e-4) << k;
        }
    }
}

}  // namespace

namespace {

// A file read by a manager of its own and written again by the 3DS writer.
std::string Trip(const std::string& from, const std::string& to) {
    KDuzSdkManager* manager = KDuzSdkManager::Create();
    KDuzScene* scene = KDuzScene::Create(manager, "");
    {
        KDuzReader3DS reader(manager);
        EXPECT_TRUE(reader.FileOpen(from.c_str()));
        KDuzStreamOptions* options = reader.GetReadOptions(false);
        EXPECT_TRUE(reader.Read(scene, options));
        options->Destroy();
        KDuzWriter3DS writer(manager);
        KDuzStreamOptions* writeOptions = writer.GetWriteOptions();
        EXPECT_TRUE(writer.FileCreate(to.c_str()));
        EXPECT_TRUE(writer.Write(scene, writeOptions));
        writeOptions->Destroy();
    }
    manager->Destroy();
    FtkReset();
    std::ifstream in(to, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Whether lib3ds shades every face of a mesh it loaded flat (each corner's
// normal its face's), none of them, or some.
enum class Shading { kFlat, kSmooth, kMixed };
Shading PeerShading(Lib3dsMesh* mesh) {
    std::vector<Lib3dsVector> normals(3 * static_cast<size_t>(mesh->faces));
    lib3ds_mesh_calculate_normals(mesh, normals.data());
    int flat = 0;
    for (uint32_t f = 0; f < mesh->faces; ++f) {
        bool same = true;
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k)
                same = same && std::fabs(normals[3 * f + static_cast<size_t>(c)][k] - mesh->faceL[f].normal[k]) < 1e-4f;
        flat += same ? 1 : 0;
    }
    return flat == static_cast<int>(mesh->faces) ? Shading::kFlat : flat == 0 ? Shading::kSmooth : Shading::kMixed;
}

// lib3ds's texture vertex at the point at the position (in units of `scale`).
const Lib3dsTexel* TexelAt(const Lib3dsMesh* mesh, const float at[3], float scale) {
    for (uint32_t i = 0; i < mesh->texels && i < mesh->points; ++i) {
        const float* p = mesh->pointL[i].pos;
        if (std::fabs(p[0] - at[0] * scale) < 1e-4f && std::fabs(p[1] - at[1] * scale) < 1e-4f &&
            std::fabs(p[2] - at[2] * scale) < 1e-4f)
            return &mesh->texelL[i];
    }
    return nullptr;
}

}  // namespace

TEST_F(W3dsPeerTest, ThreeDsTripsKeepUVsAndSettle) {
    // A ball of smooth faces with texture vertices and a material without a
    // map, a box of six flat sides (one smoothing group each) over shared
    // corners, turned by its matrix, and a plane whose faces have group 0.
    peer = lib3ds_file_new();
    Lib3dsMaterial* plain = lib3ds_material_new();
    std::strcpy(plain->name, "plain");
    plain->diffuse[1] = 1;
    lib3ds_file_insert_material(peer, plain);
    constexpr int kRings = 5, kSegments = 8;
    Lib3dsMesh* ball = lib3ds_mesh_new("ball");
    const int ballPoints = 2 + (kRings - 1) * kSegments;
    lib3ds_mesh_new_point_list(ball, ballPoints);
    lib3ds_mesh_new_texel_list(ball, ballPoints);
    lib3ds_mesh_new_face_list(ball, 2 * kSegments * (kRings - 1));
    auto setPoint = [&](int i, double ring, double segment) {
        const double theta = M_PI * ring / kRings, phi = 2 * M_PI * segment / kSegments;
        ball->pointL[i].pos[0] = static_cast<float>(std::sin(theta) * std::cos(phi));
        ball->pointL[i].pos[1] = static_cast<float>(std::sin(theta) * std::sin(phi));
        ball->pointL[i].pos[2] = static_cast<float>(std::cos(theta));
        ball->texelL[i][0] = static_cast<float>(segment / kSegments);
        ball->texelL[i][1] = static_cast<float>(ring / kRings);
    };
    setPoint(0, 0, 0);
    setPoint(ballPoints - 1, kRings, 0);
    for (int r = 1; r < kRings; ++r)
        for (int s = 0; s < kSegments; ++s) setPoint(1 + (r - 1) * kSegments + s, r, s);
    auto ring = [](int r, int s) { return 1 + (r - 1) * kSegments + (s % kSegments); };
    int face = 0;
    auto addFace = [&](Lib3dsMesh* mesh, int a, int b, int c, Lib3dsDword group, const char* material) {
        Lib3dsFace& f = mesh->faceL[face++];
        f.points[0] = static_cast<Lib3dsWord>(a);
        f.points[1] = static_cast<Lib3dsWord>(b);
        f.points[2] = static_cast<Lib3dsWord>(c);
        f.smoothing = group;
        if (material != nullptr) std::strcpy(f.material, material);
    };
    for (int s = 0; s < kSegments; ++s) {
        addFace(ball, 0, ring(1, s), ring(1, s + 1), 1, "plain");
        addFace(ball, ballPoints - 1, ring(kRings - 1, s + 1), ring(kRings - 1, s), 1, "plain");
        for (int r = 1; r + 1 < kRings; ++r) {
            addFace(ball, ring(r, s), ring(r + 1, s), ring(r + 1, s + 1), 1, "plain");
            addFace(ball, ring(r, s), ring(r + 1, s + 1), ring(r, s + 1), 1, "plain");
        }
    }
    ball->faces = static_cast<Lib3dsDword>(face);
    for (int i = 0; i < 4; ++i) ball->matrix[i][i] = 1;
    lib3ds_file_insert_mesh(peer, ball);

    Lib3dsMesh* box = lib3ds_mesh_new("box");
    lib3ds_mesh_new_point_list(box, 8);
    lib3ds_mesh_new_face_list(box, 12);
    for (int i = 0; i < 8; ++i) {
        // Turned a quarter about z by the matrix, as the points stand in it.
        const float x = static_cast<float>(i & 1), y = static_cast<float>((i >> 1) & 1);
        box->pointL[i].pos[0] = -y + 3;
        box->pointL[i].pos[1] = x;
        box->pointL[i].pos[2] = static_cast<float>(i >> 2);
    }
    const int sides[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    face = 0;
    for (int side = 0; side < 6; ++side) {
        const int* q = sides[side];
        addFace(box, q[0], q[1], q[2], 1u << side, nullptr);
        addFace(box, q[0], q[2], q[3], 1u << side, nullptr);
    }
    box->matrix[0][1] = 1;
    box->matrix[1][0] = -1;
    box->matrix[2][2] = 1;
    box->matrix[3][0] = 3;
    box->matrix[3][3] = 1;
    lib3ds_file_insert_mesh(peer, box);

    Lib3dsMesh* plane = lib3ds_mesh_new("plane");
    lib3ds_mesh_new_point_list(plane, 4);
    lib3ds_mesh_new_face_list(plane, 2);
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
        plane->pointL[i].pos[0] = corners[i][0];
        plane->pointL[i].pos[1] = corners[i][1] + 5;
    }
    face = 0;
    addFace(plane, 0, 1, 2, 0, nullptr);
    addFace(plane, 0, 2, 3, 0, nullptr);
    for (int i = 0; i < 4; ++i) plane->matrix[i][i] = 1;
    lib3ds_file_insert_mesh(peer, plane);
    const std::string original = PathOf("original.3ds");
    ASSERT_TRUE(lib3ds_file_save(peer, original.c_str()));

    const std::string first = Trip(original, PathOf("first.3ds"));
    const std::string second = Trip(PathOf("first.3ds"), PathOf("second.3ds"));
    EXPECT_EQ(first.size(), second.size());
    EXPECT_TRUE(first == second) << "a second trip writes another file";

    // lib3ds reads the first trip with the ball's texture vertices and each
    // mesh shaded as the original is.
    const std::unique_ptr<Lib3dsFile, void (*)(Lib3dsFile*)> ours(lib3ds_file_load(PathOf("first.3ds").c_str()),
                                                                  lib3ds_file_free);
    ASSERT_NE(ours, nullptr);
    lib3ds_file_free(peer);
    peer = lib3ds_file_load(original.c_str());
    ASSERT_NE(peer, nullptr);
    for (const char* name : {"ball", "box", "plane"}) {
        SCOPED_TRACE(name);
        Lib3dsMesh* before = lib3ds_file_mesh_by_name(peer, name);
        Lib3dsMesh* after = lib3ds_file_mesh_by_name(ours.get(), name);
        ASSERT_TRUE(before != nullptr && after != nullptr);
        EXPECT_EQ(after->faces, before->faces);
        EXPECT_EQ(PeerShading(after), PeerShading(before));
    }
    EXPECT_EQ(PeerShading(lib3ds_file_mesh_by_name(peer, "ball")), Shading::kSmooth);
    EXPECT_EQ(PeerShading(lib3ds_file_mesh_by_name(peer, "box")), Shading::kFlat);
    ball = lib3ds_file_mesh_by_name(peer, "ball");
    Lib3dsMesh* ballBack = lib3ds_file_mesh_by_name(ours.get(), "ball");
    ASSERT_EQ(ballBack->texels, ballBack->points);
    // The ball keeps its points: they are all of one group.
    EXPECT_EQ(ballBack->points, static_cast<Lib3dsDword>(ballPoints));
    for (int i = 0; i < ballPoints; ++i) {
        SCOPED_TRACE(i);
        // Points in the units of each file's master scale.
        const Lib3dsTexel* texel = TexelAt(ballBack, ball->pointL[i].pos, peer->master_scale / ours->master_scale);
        // The poles' points carry several UVs in a sphere; here one each.
        ASSERT_NE(texel, nullptr);
        EXPECT_NEAR((*texel)[0], ball->texelL[i][0], 1e-6);
        EXPECT_NEAR((*texel)[1], ball->texelL[i][1], 1e-6);
    }
}

TEST_F(W3dsPeerTest, MirroredNodesAreNotTurnedInsideOut) {
    // A tetrahedron wound outwards, on a node as it is and on a node that
    // mirrors it (a negative scale).
    const std::vector<KgeTVector> points = {P(0, 0, 0), P(1, 0, 0), P(0, 1, 0), P(0, 0, 1)};
    const std::vector<std::vector<int>> faces = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    struct Case {
        const char* name;
        double scale[3];
    };
    const Case cases[] = {{"Plain", {1, 1, 1}}, {"MirrorX", {-1, 1, 1}}, {"Mirror3", {-2, -1, -1}}};
    for (const Case& c : cases) {
        KDuzNode* node = AddNode(manager, scene->GetRootNode(), c.name, MakeMesh(manager, {points, faces}));
        node->SetLclScaling(duzVectorTemplate3<double>(c.scale[0], c.scale[1], c.scale[2]));
    }
    const std::string path = PathOf("mirror.3ds");
    ASSERT_TRUE(Write(path));
    peer = lib3ds_file_load(path.c_str());
    ASSERT_NE(peer, nullptr);
    // The volume the faces enclose, by their winding: positive outwards.
    auto volume = [](const Lib3dsMesh* mesh) {
        double sum = 0;
        for (uint32_t f = 0; f < mesh->faces; ++f) {
            const float* a = mesh->pointL[mesh->faceL[f].points[0]].pos;
            const float* b = mesh->pointL[mesh->faceL[f].points[1]].pos;
            const float* c = mesh->pointL[mesh->faceL[f].points[2]].pos;
            sum += a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                   a[2] * (b[0] * c[1] - b[1] * c[0]);
        }
        return sum / 6;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Lib3dsMesh* mesh = lib3ds_file_mesh_by_name(peer, c.name);
        ASSERT_NE(mesh, nullptr);
        EXPECT_NEAR(volume(mesh), std::fabs(c.scale[0] * c.scale[1] * c.scale[2]) / 6, 1e-5);
        // And mirrored: each point where the node's scale puts it.
        for (int i = 0; i < 4; ++i) {
            const std::array<float, 3> at = ZUp(points[i][0] * c.scale[0], points[i][1] * c.scale[1], points[i][2] * c.scale[2]);
            bool found = false;
            for (uint32_t k = 0; k < mesh->points; ++k)
                found = found || (std::fabs(mesh->pointL[k].pos[0] - at[0]) < 1e-5f &&
                                  std::fabs(mesh->pointL[k].pos[1] - at[1]) < 1e-5f &&
                                  std::fabs(mesh->pointL[k].pos[2] - at[2]) < 1e-5f);
            EXPECT_TRUE(found) << i;
        }
    }

    // Read back, each mesh is wound outwards in its own space again, and the
    // node mirrors it.
    KDuzSdkManager* other = KDuzSdkManager::Create();
    KDuzScene* back = KDuzScene::Create(other, "");
    KDuzReader3DS reader(other);
    ASSERT_TRUE(reader.FileOpen(path.c_str()));
    KDuzStreamOptions* options = reader.GetReadOptions(false);
    ASSERT_TRUE(reader.Read(back, options));
    options->Destroy();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KDuzNode* node = nullptr;
        for (int i = 0; i < back->GetRootNode()->GetChildCount(); ++i)
            if (std::strcmp(back->GetRootNode()->GetChild(i)->GetName(), c.name) == 0) node = back->GetRootNode()->GetChild(i);
        ASSERT_NE(node, nullptr);
        auto* mesh = dynamic_cast<KDuzMesh*>(node->GetNodeAttribute());
        ASSERT_NE(mesh, nullptr);
        double sum = 0;
        for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
            const KgeTVector& a = mesh->GetControlPoints()[mesh->GetPolygonVertex(p, 0)];
            const KgeTVector& b = mesh->GetControlPoints()[mesh->GetPolygonVertex(p, 1)];
            const KgeTVector& d = mesh->GetControlPoints()[mesh->GetPolygonVertex(p, 2)];
            sum += a[0] * (b[1] * d[2] - b[2] * d[1]) - a[1] * (b[0] * d[2] - b[2] * d[0]) +
                   a[2] * (b[0] * d[1] - b[1] * d[0]);
        }
        EXPECT_GT(sum, 0.0);
        EXPECT_EQ(KgeMatrixHasNonNegativeDeterminant(node->GetGlobalTransform().Data()),
                  c.scale[0] * c.scale[1] * c.scale[2] > 0);
    }
    other->Destroy();
}

namespace {

// A grid of quads as two triangles each, over a plane or round a ring, as
// other programs write meshes: points in the file's space under a turned and
// moved matrix, texture vertices running along the grid, and the smoothing
// group of each quad chosen by the case.
struct GridCase {
    const char* name;
    int rows, cols;
    bool ring;
    Lib3dsDword (*group)(int row, int col);
    double width = 200, depth = 200;   // of a plane
};

Lib3dsMesh* GridMesh(const GridCase& c) {
    Lib3dsMesh* mesh = lib3ds_mesh_new("grid");
    const int points = (c.rows + 1) * (c.cols + 1);
    lib3ds_mesh_new_point_list(mesh, static_cast<Lib3dsDword>(points));
    lib3ds_mesh_new_texel_list(mesh, static_cast<Lib3dsDword>(points));
    lib3ds_mesh_new_face_list(mesh, static_cast<Lib3dsDword>(2 * c.rows * c.cols));
    Lib3dsMatrix turn;
    lib3ds_matrix_identity(turn);
    Lib3dsVector axis = {0.577350f, 0.577350f, 0.577350f};
    lib3ds_matrix_rotate_axis(turn, axis, 0.3f);
    Lib3dsVector move = {120, -40, 15};
    lib3ds_matrix_identity(mesh->matrix);
    lib3ds_matrix_translate(mesh->matrix, move);
    lib3ds_matrix_mult(mesh->matrix, turn);
    for (int r = 0; r <= c.rows; ++r) {
        for (int k = 0; k <= c.cols; ++k) {
            const double u = double(k) / c.cols, v = double(r) / c.rows;
            const double a = 2 * M_PI * u, b = 2 * M_PI * v;
            Lib3dsVector local;
            if (c.ring) {
                local[0] = static_cast<float>((10 + 3 * std::cos(b)) * std::cos(a));
                local[1] = static_cast<float>((10 + 3 * std::cos(b)) * std::sin(a));
                local[2] = static_cast<float>(3 * std::sin(b));
            } else {
                local[0] = static_cast<float>(c.width * u);
                local[1] = static_cast<float>(c.depth * v);
                local[2] = 0;
            }
            const int i = r * (c.cols + 1) + k;
            lib3ds_vector_transform(mesh->pointL[i].pos, mesh->matrix, local);
            mesh->texelL[i][0] = static_cast<float>(u);
            mesh->texelL[i][1] = static_cast<float>(v);
        }
    }
    int f = 0;
    for (int r = 0; r < c.rows; ++r) {
        for (int k = 0; k < c.cols; ++k) {
            const int a = r * (c.cols + 1) + k, b = a + 1, d = a + c.cols + 1, e = d + 1;
            const int corners[2][3] = {{a, b, e}, {a, e, d}};
            for (const auto& corner : corners) {
                Lib3dsFace& face = mesh->faceL[f++];
                for (int j = 0; j < 3; ++j) face.points[j] = static_cast<Lib3dsWord>(corner[j]);
                face.smoothing = c.group(r, k);
            }
        }
    }
    return mesh;
}

// Whether lib3ds shades every corner of the two meshes alike (faces in the
// same order).
bool SameShading(Lib3dsMesh* a, Lib3dsMesh* b) {
    if (a->faces != b->faces) return false;
    std::vector<Lib3dsVector> first(3 * static_cast<size_t>(a->faces)), second(first.size());
    lib3ds_mesh_calculate_normals(a, first.data());
    lib3ds_mesh_calculate_normals(b, second.data());
    for (size_t i = 0; i < first.size(); ++i)
        for (int k = 0; k < 3; ++k)
            if (std::fabs(first[i][k] - second[i][k]) > 1e-4f) return false;
    return true;
}

}  // namespace

TEST_F(W3dsPeerTest, ThreeDsTripsKeepTheFilesVerticesAndSettle) {
    // Points the faces of several groups share are split by the reader; its
    // points are joined again where the faces' groups tell them apart. Planes
    // (every normal alike within the rounding of their turned points: small
    // cells far from the origin round the most), faces of group 0 (a point
    // each corner), groups of several patterns, and 28,561 points of group-0
    // faces, which only fit the file's counts as its own vertices.
    const GridCase cases[] = {
        {"small turned plane, one group", 4, 4, false, [](int, int) -> Lib3dsDword { return 1; }, 2, 1.3},
        {"turned plane, one group", 20, 20, false, [](int, int) -> Lib3dsDword { return 1; }},
        {"plane of group-0 faces", 4, 4, false, [](int, int) -> Lib3dsDword { return 0; }},
        {"plane in a checker of groups", 6, 6, false, [](int r, int k) -> Lib3dsDword { return 1u << ((r + k) % 4); }},
        {"ring in bands of groups", 12, 12, true, [](int r, int) -> Lib3dsDword { return 1u << (r / 3 % 8); }},
        {"ring of group-0 faces", 6, 6, true, [](int, int) -> Lib3dsDword { return 0; }},
        {"smooth ring", 12, 12, true, [](int, int) -> Lib3dsDword { return 1; }},
        {"28,561 points", 168, 168, false, [](int, int) -> Lib3dsDword { return 0; }},
    };
    for (const GridCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (peer) lib3ds_file_free(peer);
        peer = lib3ds_file_new();
        lib3ds_file_insert_mesh(peer, GridMesh(c));
        const std::string original = PathOf("grid.3ds");
        ASSERT_TRUE(lib3ds_file_save(peer, original.c_str()));
        const std::string first = Trip(original, PathOf("grid1.3ds"));
        const std::string second = Trip(PathOf("grid1.3ds"), PathOf("grid2.3ds"));
        const std::string third = Trip(PathOf("grid2.3ds"), PathOf("grid3.3ds"));
        ASSERT_FALSE(second.empty());
        EXPECT_TRUE(second == third) << "a third trip writes another file";

        // Both as lib3ds loads them (it makes the face normals then).
        const std::unique_ptr<Lib3dsFile, void (*)(Lib3dsFile*)> ours(lib3ds_file_load(PathOf("grid1.3ds").c_str()),
                                                                      lib3ds_file_free);
        ASSERT_NE(ours, nullptr);
        lib3ds_file_free(peer);
        peer = lib3ds_file_load(original.c_str());
        ASSERT_NE(peer, nullptr);
        Lib3dsMesh* before = lib3ds_file_mesh_by_name(peer, "grid");
        Lib3dsMesh* after = lib3ds_file_mesh_by_name(ours.get(), "grid");
        ASSERT_TRUE(before != nullptr && after != nullptr);
        EXPECT_LE(after->points, before->points);
        EXPECT_EQ(after->texels, after->points);
        EXPECT_TRUE(SameShading(before, after));
    }
}
