// The first demo level as the game builds its ground: the static models
// (no sky) as meshes in a physics world of their own, and the user's capsule
// in it, at the game's start.
#pragma once

#include "game/CGConfig.h"
#include "game/CGObject.h"
#include "game/CGPhysics.h"
#include "game/GameModelImport.h"
#include "game/GameUtil.h"

#include "GameTestSupport.h"

#include "platform/physics/CapsuleController.h"
#include "platform/physics/PhysicsActor.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzScene.h"
#include "support/TestData.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// The bundled demo data: DUZ_DEMO_DATA, else the repository's assets.
inline std::string GameDemoDataDir() {
    if (const char* dir = std::getenv("DUZ_DEMO_DATA")) return dir;
    return (duztest::RepositoryFolder() / "assets").string();
}

class GameDemoLevel {
public:
    GameDemoLevel() { GameCreateControllerManager(); }
    ~GameDemoLevel() {
        GameControllerManager()->PurgeControllers();
        objects_.clear();
        physics_.reset();
        if (manager_ != nullptr) manager_->Destroy();
        GameReleaseControllerManager();
    }
    GameDemoLevel(const GameDemoLevel&) = delete;
    GameDemoLevel& operator=(const GameDemoLevel&) = delete;

    // Reads level "1" of the demo data and builds its ground; false (with a
    // failure reported) when something is missing.
    bool Load() {
        const std::string demo = GameDemoDataDir();
        config.Read(demo, "1");
        physics_ = std::make_unique<CGPhysics>();
        physics_->cookedMeshFile = dir_.Path() + "/temp.bin";
        manager_ = duzsdk::KDuzSdkManager::Create();
        if (manager_ == nullptr) return false;
        for (const std::string& name : ListFiles(config.staticDirectory)) {
            if (name.rfind("sky", 0) == 0) continue;
            duzsdk::KDuzScene* scene = duzsdk::KDuzScene::Create(manager_, "");
            if (!GameImportScene(manager_, scene, config.staticDirectory + name)) {
                ADD_FAILURE() << name;
                return false;
            }
            auto object = std::make_unique<CGObject>();
            object->AddPartsFromScene(scene);
            for (const CGPart& part : object->parts) {
                duzplatform::PhysicsActor* actor = physics_->AddMeshActor(part.vertices.data(),
                                                                          part.polygonVertexCount, {0, 0, 0},
                                                                          part.polygonCount);
                if (actor == nullptr) {
                    ADD_FAILURE() << name;
                    return false;
                }
                for (uint32_t s = 0; s < actor->ShapeCount(); ++s) actor->Shape(s)->SetGroup(1);
            }
            if (name.rfind("box", 0) == 0) ++boxes;
            objects_.push_back(std::move(object));
        }
        user = GameControllerManager()->CreateController(physics_->scene, GameControllerDesc());
        return user != nullptr;
    }

    duzplatform::PhysicsVec3 UserPosition() const { return user->Actor()->GlobalPosition(); }

    CGConfig config;
    int boxes = 0;
    duzplatform::CapsuleController* user = nullptr;

private:
    GameTempDir dir_;
    std::unique_ptr<CGPhysics> physics_;
    duzsdk::KDuzSdkManager* manager_ = nullptr;
    std::vector<std::unique_ptr<CGObject>> objects_;
};
