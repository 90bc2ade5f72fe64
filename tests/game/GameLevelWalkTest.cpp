// The first demo level walked as the game walks its user: the level's
// models as frozen meshes, the user's capsule pushed down each frame and
// moved at the game's speed, no jump.
#include "GameLevelSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

TEST(GameLevelWalk, TheFirstLevelsStairsLeadToTheGoalWithoutAJump) {
    GameDemoLevel level;
    ASSERT_TRUE(level.Load());
    ASSERT_GT(level.boxes, 1);
    duzplatform::CapsuleController* user = level.user;
    // As the game's idle step at 60 frames a second: pushed down unless
    // standing on the ground, walking 20 units a second.
    const float speed = 20.0f / 60.0f;
    auto walkTowards = [&](float x, float z) {
        const duzplatform::PhysicsVec3 p = level.UserPosition();
        const float dx = x - float(p.x), dz = z - float(p.z);
        const float length = std::sqrt(dx * dx + dz * dz);
        const float v = p.y <= 2.0 ? 0.0f : -0.7f;
        if (length < 1e-3f) return;
        const float step = std::min(speed, length);
        user->Move({dx / length * step, v, dz / length * step}, 6, 0.000001f, v);
    };
    // To the foot of the stairs, then straight up them.
    for (int frames = 0; frames < 600; ++frames) {
        const duzplatform::PhysicsVec3 p = level.UserPosition();
        if (std::fabs(p.x + 15) < 0.01 && std::fabs(p.z + 38) < 0.01) break;
        walkTowards(-15, -38);
    }
    bool reached = false;
    double highest = 0;
    for (int f = 0; f < 1200 && !reached; ++f) {
        walkTowards(-15, -88);
        const duzplatform::PhysicsVec3 p = level.UserPosition();
        highest = std::max(highest, double(p.y));
        reached = level.config.goal.Contains(float(p.x), float(p.y), float(p.z));
    }
    const duzplatform::PhysicsVec3 p = level.UserPosition();
    EXPECT_TRUE(reached) << "stopped at (" << p.x << ", " << p.y << ", " << p.z << "), highest " << highest;
}

}  // namespace
