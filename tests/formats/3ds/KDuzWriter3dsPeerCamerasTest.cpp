// Cameras through a 3DS write, as lib3ds (an independent 3DS library) reads
// the file: cameras with the usual default names keep them, their targets
// (which the file does not name) taking no other camera's; and a camera
// whose field of view is across its picture's height is written with the
// angle across the width its own aspect gives.
#include "Lib3dsPeerSupport.h"
#include "W3dsTestSupport.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include <lib3ds/camera.h>
#include <lib3ds/file.h>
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

}  // namespace
