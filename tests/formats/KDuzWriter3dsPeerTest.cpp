// The 3DS writer against an independent 3DS library: a scene exported as
// 3DS is read by lib3ds with the same content, within what 3DS holds.
//
// Losses the format imposes, checked by name below:
// - names: object names are cut to 7 characters before numbering (10 in
//   the file), material names to 12 (15 in the file);
// - values are single precision; material colours are bytes (steps of
//   1/255), light colours floats;
// - only the current take is written, sampled once per frame (30 fps) into
//   TCB keys with zero tension, continuity and bias;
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
#include "sdk/formats/KDuzReader3ds.h"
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
    // points by polygon corner, so every corner keeps its own UV.
    const Lib3dsMesh* mesh = FindByName(peer->meshes, "Chassis");
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->points, 10u);
    ASSERT_EQ(mesh->texels, 10u);
    ASSERT_EQ(mesh->faces, 4u);
    size_t corner = 0;
    for (const auto& polygon : chassisSpec.polygons) {
        for (int v : polygon) {
            const auto expected = ZUp(box[v][0], box[v][1], box[v][2]);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(mesh->pointL[corner].pos[k], expected[k], 1e-6) << corner;
            EXPECT_FLOAT_EQ(mesh->texelL[corner][0], static_cast<float>(chassisSpec.cornerUvs[corner].mU)) << corner;
            EXPECT_FLOAT_EQ(mesh->texelL[corner][1], static_cast<float>(chassisSpec.cornerUvs[corner].mV)) << corner;
            ++corner;
        }
    }
    for (uint32_t f = 0; f < mesh->faces; ++f) EXPECT_STREQ(mesh->faceL[f].material, "1.Mat0Tex0");
    const Lib3dsMesh* wheelMesh = FindByName(peer->meshes, "WheelFr");
    ASSERT_NE(wheelMesh, nullptr);
    EXPECT_NEAR(wheelMesh->pointL[1].pos[0], 1.5f, 1e-6);
    EXPECT_NEAR(wheelMesh->pointL[1].pos[1], -2.0f, 1e-6);
    EXPECT_STREQ(wheelMesh->faceL[0].material, "rubber");

    const Lib3dsCamera* cam = FindByName(peer->cameras, "MainCam");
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

    // Keyframer: the hierarchy by parent, the take sampled once per frame.
    Lib3dsNode* chassisNode = lib3ds_file_node_by_name(peer, "Chassis", LIB3DS_OBJECT_NODE);
    ASSERT_NE(chassisNode, nullptr);
    ASSERT_NE(chassisNode->parent, nullptr);
    EXPECT_STREQ(chassisNode->parent->name, "$$$DUMMY");
    EXPECT_STREQ(chassisNode->parent->data.object.instance, "Body");
    Lib3dsNode* wheelNode = lib3ds_file_node_by_name(peer, "WheelFr", LIB3DS_OBJECT_NODE);
    ASSERT_NE(wheelNode, nullptr);
    EXPECT_EQ(wheelNode->parent, chassisNode);
    EXPECT_EQ(KeyCount(chassisNode->data.object.pos_track.keyL), 21);
    ASSERT_NE(lib3ds_file_node_by_name(peer, "MainCam", LIB3DS_CAMERA_NODE), nullptr);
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
