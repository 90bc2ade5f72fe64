// The rules of play at any frame time: frames of a whole second (a loaded
// machine, a sanitizer build) still stop the user in the goal box and let
// the opponent catch the user. Each case is played twice: in steps, as the
// game plays a frame, and with the frame moved in one go, which is how the
// user walked through the goal and the opponent past the user.
#include "game/CGEnemy.h"
#include "game/CGGameState.h"
#include "game/CGMorvoVesk.h"
#include "game/GamePlayStep.h"

#include "GameLevelSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace {

constexpr double kSlowFrame = 1.0;   // seconds

struct StepCase {
    const char* name;
    double maxStepSeconds;
    bool holds;   // whether the rule is met
};
const StepCase kStepCases[] = {
    {"in steps", kGamePlayStepSeconds, true},
    {"in one go", kSlowFrame, false},
};

TEST(GamePlayStep, SlowFramesStopTheUserInTheFirstLevelsGoal) {
    for (const StepCase& c : kStepCases) {
        SCOPED_TRACE(c.name);
        GameDemoLevel level;
        ASSERT_TRUE(level.Load());
        // Walked to the foot of the stairs at the usual frame rate, facing
        // up them (-z, a new camera's look) towards the goal at their top.
        CGGameState state;
        state.config = level.config;
        CGEnemy user;
        user.controller = level.user;
        const CGPlayers players{&user, nullptr, level.user};
        CGJump jump;
        for (int frame = 0; frame < 600; ++frame) {
            const duzplatform::PhysicsVec3 p = level.UserPosition();
            const float dx = -15 - float(p.x), dz = -38 - float(p.z);
            if (std::hypot(dx, dz) < 0.01) break;
            const float step = std::fmin(20.0f / 60.0f, std::hypot(dx, dz));
            level.user->Move({dx / std::hypot(dx, dz) * step, -0.7f, dz / std::hypot(dx, dz) * step}, 6, 0.000001f,
                             -0.7f);
        }
        ASSERT_NEAR(level.UserPosition().z, -38, 0.01);

        state.walkForward = true;
        std::ostringstream path;
        bool ended = false;
        for (int frame = 0; frame < 12 && !ended; ++frame) {
            ended = GamePlayFrame(state, players, jump, kSlowFrame, float(kSlowFrame), c.maxStepSeconds);
            const duzplatform::PhysicsVec3 p = level.UserPosition();
            path << " (" << p.x << ", " << p.y << ", " << p.z << ")";
        }
        EXPECT_EQ(state.nextLevel, c.holds) << "walked through" << path.str();
        EXPECT_EQ(ended, c.holds);
        const float* eye = user.FirstPerson().eye;
        if (c.holds) {
            // Stopped where the rule was met: inside the box.
            EXPECT_TRUE(level.config.goal.Contains(eye[0], eye[1], eye[2])) << path.str();
        } else {
            // Past the box and off the platform's end.
            EXPECT_LT(eye[2], level.config.goal.minZ) << path.str();
        }
    }
}

TEST(GamePlayStep, SlowFramesLetTheOpponentCatchTheUser) {
    for (const StepCase& c : kStepCases) {
        SCOPED_TRACE(c.name);
        // The user stands still; the opponent walks at it along the trail,
        // 7 units a second, from 10 units away.
        CGGameState state;
        CGEnemy user;
        user.cameras[CGEnemy::kFirstPerson].eye[0] = 0;
        user.cameras[CGEnemy::kFirstPerson].eye[1] = 2.5f;
        user.cameras[CGEnemy::kFirstPerson].eye[2] = 0;
        CGMorvoVesk opponent("", nullptr, &user, nullptr);
        opponent.position[0] = 10;
        opponent.position[1] = 1;
        opponent.position[2] = 0;
        opponent.trail.push_back({0, 2.5f, 0});
        const CGPlayers players{&user, &opponent, nullptr};
        CGJump jump;
        std::ostringstream path;
        bool ended = false;
        for (int frame = 0; frame < 4 && !ended; ++frame) {
            ended = GamePlayFrame(state, players, jump, kSlowFrame, float(kSlowFrame), c.maxStepSeconds);
            path << " " << opponent.position[0];
        }
        EXPECT_EQ(state.lost, c.holds) << "opponent at" << path.str();
        EXPECT_FALSE(state.won || state.nextLevel);
    }
}

TEST(GamePlayStep, AFrameAtSixtyASecondIsOneStepAsBefore) {
    // At the usual frame rate a frame is one step, as it was before frames
    // were played in steps; a frame of no time moves nothing.
    CGGameState state;
    CGEnemy user;
    CGMorvoVesk opponent("", nullptr, &user, nullptr);
    opponent.trail.push_back({0, 2.5f, 0});
    const CGPlayers players{&user, &opponent, nullptr};
    CGJump jump;
    const float before = opponent.position[0];
    GamePlayFrame(state, players, jump, 0.0, 0.0f);
    EXPECT_EQ(opponent.position[0], before);
    GamePlayFrame(state, players, jump, 1.0 / 60.0, 0.0f);
    // One step of 7 / 60 towards the trail point, along the heading FollowTrail gave.
    EXPECT_NEAR(opponent.position[0], before + opponent.direction[0] * 7.0f / 60.0f, 1e-5);
    EXPECT_NEAR(state.trailTimer, 1.0 / 60.0, 1e-12);

    // A stall moves as a second does: the opponent walks 7 units, not 7,000.
    opponent.trail.push_back({-5000, 2.5f, 0});
    opponent.waypoint = 1;
    const float from = opponent.position[0];
    GamePlayFrame(state, players, jump, 1000.0, 0.0f);
    EXPECT_NEAR(from - opponent.position[0], 7.0f, 0.01);
}

}  // namespace
