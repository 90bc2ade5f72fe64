// Cameras through a 3DS write, as lib3ds (an independent 3DS library) reads
// the file: cameras with the usual default names keep them, their targets
// (which the file does not name) taking no other camera's, nor a longer
// name cut and numbered before them; and a camera
// whose field of view is across its picture's height is written with the
// angle across the width its own aspect gives, as is one holding both
// fields of view that was given only the height's.
#include "Lib3dsPeerSupport.h"
#include "W3dsTestSupport.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <lib3ds/camera.h>
#include <lib3ds/file.h>
#include <lib3ds/material.h>
#include <lib3ds/node.h>

#include "sdk/scene/KDuzNull.h"

using namespace duzsdk;
using namespace w3dstest;

namespace {

using CamerasPeerFile = std::unique_ptr<Lib3dsFile, void (*)(Lib3dsFile*)>;

class W3dsCamerasPeerTest : public W3dsTest {
protected:
    CamerasPeerFile WriteAndLoad(const std::string& name) {
        const std::string path = PathOf(name);
        EXPECT_TRUE(Write(path, [](KDuzStreamOptions* options) { SetBool(options, "RESCALING", false); }));
        return CamerasPeerFile(lib3ds_file_load(path.c_str()), lib3ds_file_free);
    }
};

TEST_F(W3dsCamerasPeerTest, TargetedCamerasWithDefaultNamesKeepTheirNamesAndPlaces) {
    // Named as programs name them by default, each with its target node
    // "CameraNN.Target": cut to fit a 3DS name, a target's name was the
    // next camera's, and that camera was numbered past it.
    for (const int count : {4, 6}) {
        SCOPED_TRACE(count);
        manager->Destroy();
        manager = KDuzSdkManager::Create();
        scene = KDuzScene::Create(manager, "");
        for (int i = 1; i <= count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "Camera%02d", i);
            KDuzNode* camera = AddNode(manager, scene->GetRootNode(), name, KDuzCamera::Create(manager, ""));
            camera->SetLclTranslation(duzVectorTemplate3<double>(i, 2.0 * i, -1.0));
            std::snprintf(name, sizeof name, "Camera%02d.Target", i);
            KDuzNode* target = AddNode(manager, scene->GetRootNode(), name, KDuzNull::Create(manager, ""));
            target->SetLclTranslation(duzVectorTemplate3<double>(-i, 0.5, 3.0 * i));
            camera->SetLookAtTarget(target);
        }
        const CamerasPeerFile file = WriteAndLoad("cameras" + std::to_string(count) + ".3ds");
        ASSERT_TRUE(file);
        lib3ds_file_eval(file.get(), 0.0f);
        int cameras = 0;
        for (const Lib3dsCamera* c = file->cameras; c != nullptr; c = c->next) ++cameras;
        EXPECT_EQ(cameras, count);
        for (int i = 1; i <= count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "Camera%02d", i);
            SCOPED_TRACE(name);
            const Lib3dsCamera* camera = lib3dspeer::FindByName(file->cameras, name);
            ASSERT_NE(camera, nullptr);
            // Scene (x, y, z) is (x, -z, y) in the file's axes.
            EXPECT_NEAR(camera->position[0], i, 1e-5);
            EXPECT_NEAR(camera->position[1], 1.0, 1e-5);
            EXPECT_NEAR(camera->position[2], 2.0 * i, 1e-5);
            Lib3dsNode* node = lib3ds_file_node_by_name(file.get(), name, LIB3DS_CAMERA_NODE);
            Lib3dsNode* target = lib3ds_file_node_by_name(file.get(), name, LIB3DS_TARGET_NODE);
            ASSERT_NE(node, nullptr);
            ASSERT_NE(target, nullptr);
            EXPECT_NEAR(node->data.camera.pos[0], i, 1e-5);
            EXPECT_NEAR(node->data.camera.pos[2], 2.0 * i, 1e-5);
            EXPECT_NEAR(target->data.target.pos[0], -i, 1e-5);
            EXPECT_NEAR(target->data.target.pos[1], -3.0 * i, 1e-5);
            EXPECT_NEAR(target->data.target.pos[2], 0.5, 1e-5);
        }
    }
}

TEST_F(W3dsCamerasPeerTest, NamesThatFitAreKeptBeforeCutNamesAreNumbered) {
    // Longer names made before the cameras, cut to "Camera0" and numbered,
    // took "Camera01" and "Camera02", and the cameras were numbered past
    // them; so did a material's cut name take the one a later material holds.
    for (const char* name : {"Camera0_left_rig", "Camera0_right_rig", "Camera0_top_rig"})
        AddNode(manager, scene->GetRootNode(), name, KDuzNull::Create(manager, ""));
    for (int i = 1; i <= 3; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Camera%02d", i);
        AddNode(manager, scene->GetRootNode(), name, KDuzCamera::Create(manager, ""))
            ->SetLclTranslation(duzVectorTemplate3<double>(i, 0.0, 0.0));
    }
    // Told apart by their red.
    std::vector<KDuzSurfaceMaterial*> materials;
    for (const char* name : {"PaintedMetal_dark", "PaintedMetal_light", "PaintedMetal1"}) {
        KDuzSurfacePhong* material = KDuzSurfacePhong::Create(manager, name);
        const duzVectorTemplate3<double> colour(0.2 * static_cast<double>(materials.size() + 1), 0.0, 0.0);
        material->GetDiffuseColor().SetValue(&colour, eValueKindDouble3);
        materials.push_back(material);
    }
    AddNode(manager, scene->GetRootNode(), "Panel",
            MakeMesh(manager, MeshSpec({P(0, 0, 0), P(1, 0, 0), P(0, 1, 0), P(1, 1, 0), P(2, 0, 0), P(2, 1, 0)},
                                       {{0, 1, 2}, {1, 3, 2}, {1, 4, 5}}, materials, {0, 1, 2})));
    const CamerasPeerFile file = WriteAndLoad("kept.3ds");
    ASSERT_TRUE(file);
    lib3ds_file_eval(file.get(), 0.0f);
    for (int i = 1; i <= 3; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Camera%02d", i);
        SCOPED_TRACE(name);
        const Lib3dsNode* node = lib3ds_file_node_by_name(file.get(), name, LIB3DS_CAMERA_NODE);
        ASSERT_NE(node, nullptr);
        EXPECT_NEAR(node->data.camera.pos[0], i, 1e-5);
    }
    const Lib3dsMaterial* kept = lib3dspeer::FindByName(file->materials, "PaintedMetal1");
    ASSERT_NE(kept, nullptr);
    EXPECT_NEAR(kept->diffuse[0], 0.6, lib3dspeer::kByteStep);
    int materialCount = 0;
    for (const Lib3dsMaterial* m = file->materials; m != nullptr; m = m->next) ++materialCount;
    EXPECT_EQ(materialCount, 3);
}

TEST_F(W3dsCamerasPeerTest, AngleAcrossThePictureHeightTurnsThroughTheCamerasOwnAspect) {
    // As a camera with only a yfov is read from another format: its film
    // stays the default 4:3, its picture is 16:9 or 1:2.
    struct Row {
        const char* name;
        double aspect;
    };
    const Row rows[] = {{"Wide", 16.0 / 9.0}, {"Tall", 0.5}};
    for (const Row& row : rows) {
        auto* camera = KDuzCamera::Create(manager, "");
        camera->SetApertureMode(KDuzCamera::eVertical);
        camera->SetFieldOfView(30.0);
        camera->SetAspect(KDuzCamera::eWindowSize, 180.0 * row.aspect, 180.0);
        AddNode(manager, scene->GetRootNode(), row.name, camera);
    }
    const CamerasPeerFile file = WriteAndLoad("lens.3ds");
    ASSERT_TRUE(file);
    lib3ds_file_eval(file.get(), 0.0f);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const double across = 2.0 * std::atan(std::tan(15.0 * M_PI / 180.0) * row.aspect) * 180.0 / M_PI;
        Lib3dsNode* node = lib3ds_file_node_by_name(file.get(), row.name, LIB3DS_CAMERA_NODE);
        ASSERT_NE(node, nullptr);
        EXPECT_NEAR(node->data.camera.fov, across, 1e-4);
    }
}

// A camera that holds both fields of view writes its horizontal one: the
// one given, else what its vertical one gives through its aspect, else its
// own field of view; never the 1 degree a field holds until set.
TEST_F(W3dsCamerasPeerTest, ACameraOfBothFieldsWritesTheAngleAcrossItsWidth) {
    const auto widen = [](double degrees, double aspect) {
        return 2.0 * std::atan(std::tan(degrees / 2.0 * M_PI / 180.0) * aspect) * 180.0 / M_PI;
    };
    struct Row {
        const char* name;
        double x, y;   // the fields set; 0 for none
        double expected;
    };
    const Row rows[] = {{"Both", 50, 20, 50}, {"Neither", 0, 0, 45}, {"Height", 0, 30, widen(30, 16.0 / 9.0)}};
    for (const Row& row : rows) {
        auto* camera = KDuzCamera::Create(manager, "");
        camera->SetApertureMode(KDuzCamera::eHorizAndVert);
        camera->SetFieldOfView(45.0);
        if (row.x != 0) camera->SetFieldOfViewX(row.x);
        if (row.y != 0) camera->SetFieldOfViewY(row.y);
        camera->SetAspect(KDuzCamera::eWindowSize, 320.0, 180.0);
        AddNode(manager, scene->GetRootNode(), row.name, camera);
    }
    const CamerasPeerFile file = WriteAndLoad("both.3ds");
    ASSERT_TRUE(file);
    lib3ds_file_eval(file.get(), 0.0f);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Lib3dsNode* node = lib3ds_file_node_by_name(file.get(), row.name, LIB3DS_CAMERA_NODE);
        ASSERT_NE(node, nullptr);
        EXPECT_NEAR(node->data.camera.fov, row.expected, 1e-4);
    }
}

}  // namespace
