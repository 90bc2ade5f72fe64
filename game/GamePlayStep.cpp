/*
 * Plays one frame of the game in equal sub-steps so that fast movement cannot skip past the goal
 * or the opponent. GamePlayFrame clamps the frame time and splits it into steps. For each step,
 * MoveUserStep moves the user's capsule for that share of the frame, and the user then follows its
 * controller. GameApplyRules then tests the goal and the catch, the opponent's trail gets a point
 * every fifth of a second, and the opponent walks. The state's won, lost and nextLevel flags are
 * shared by all three functions: once any is set, only the user's movement goes on.
 */
#include "game/GamePlayStep.h"

#include "game/CGEnemy.h"
#include "game/CGGameState.h"
#include "game/CGMorvoVesk.h"

#include "platform/physics/CapsuleController.h"
#include "platform/physics/PhysicsActor.h"

#include <cmath>

namespace {

// Any one of the three end flags ends the play.
bool Ended(const CGGameState& state) { return state.won || state.lost || state.nextLevel; }

uint32_t MoveUser(duzplatform::CapsuleController* controller, float dx, float dy, float dz, float sharpness) {
    if (controller == nullptr) return 0;
    // Gives the controller's collision flags, or 0 without a controller, so no flag, Down
    // included, is ever reported then.
    return controller->Move({dx, dy, dz}, 6, 0.000001f, sharpness);
}

// The user's moves for `share` of a frame of `frameSeconds`: what a frame
// moves, in proportion (a whole frame when share is 1).
void MoveUserStep(const CGGameState& state, const CGPlayers& players, CGJump& jump, double frameSeconds,
                  float share, float physicsStep) {
    duzplatform::CapsuleController* controller = players.controller;
    // A steady fall of 0.7 a frame, scaled by the share; it stops once the capsule's actor is at
    // height 2.0 or below.
    float v = -0.7f * share;
    if (controller != nullptr && controller->Actor() != nullptr && controller->Actor()->GlobalPosition().y <= 2.0f)
        v = 0;
    // The jump's clock runs at a third of the physics step, scaled by the share.
    const float s = jump.Step(physicsStep / 3 * share);
    // A jump in progress replaces the fall or the standstill.
    if (s != 0) v = s * 0.7f;
    uint32_t collision = 0;
    // The vertical move is made on its own even when no walking flag is set.
    if (v != 0) collision = MoveUser(controller, 0, v, 0, 1);
    CGEnemy& user = *players.user;
    const float ft = float(frameSeconds) * share;
    if (state.turnLeft) user.Turn(ft * -3);
    if (state.turnRight) user.Turn(ft * 3);
    if (state.pitchUp) user.Pitch(ft * 2.4f);
    if (state.pitchDown) user.Pitch(ft * -2.4f);
    const CGCamera& cam = user.FirstPerson();
    const float speed = 20 * ft;   // 20 units a second
    if (state.walkForward) collision = MoveUser(controller, cam.look[0] * speed, v, cam.look[2] * speed, v);
    if (state.walkBackward) collision = MoveUser(controller, -cam.look[0] * speed, v, -cam.look[2] * speed, v);
    if (state.strafeLeft) collision = MoveUser(controller, -cam.side[0] * speed, v, -cam.side[2] * speed, v);
    if (state.strafeRight) collision = MoveUser(controller, cam.side[0] * speed, v, cam.side[2] * speed, v);
    // Each walk overwrites the flags, so only the last move made decides whether the capsule
    // landed and the jump ends.
    if (collision & duzplatform::PhysicsControllerFlag::Down) jump.jumping = false;
}

}  // namespace

bool GameApplyRules(CGGameState& state, const float u[3], const CGMorvoVesk* opponent) {
    if (state.config.goal.Contains(u[0], u[1], u[2])) {
        // Level "1" leads on to the next level; every other level is won at its goal.
        if (state.config.levelId == "1")
            state.nextLevel = true;
        else
            state.won = true;
        return true;
    }
    // The goal is tested first, so standing in the goal while caught counts as reaching the goal.
    if (opponent != nullptr && GameIsCaught(u, opponent->position)) {
        state.lost = true;
        return true;
    }
    return false;
}

bool GamePlayFrame(CGGameState& state, const CGPlayers& players, CGJump& jump, double frameSeconds,
                   float physicsStep, double maxStepSeconds) {
    if (players.user == nullptr) return false;
    // The negated test also turns NaN into 0, along with negative times.
    if (!(frameSeconds > 0)) frameSeconds = 0;
    frameSeconds = std::fmin(frameSeconds, kGameLongestFrameSeconds);
    // For example, a 0.05 s frame with 1/60 s steps gives ceil(3) = 3 steps, each with a share of
    // 1/3. A zero frame still gives one step, and a non-positive maxStepSeconds gives one step.
    const int steps = maxStepSeconds > 0 ? int(std::fmax(1.0, std::ceil(frameSeconds / maxStepSeconds))) : 1;
    const float share = 1.0f / float(steps);
    const double stepSeconds = frameSeconds / steps;
    CGEnemy& user = *players.user;
    CGMorvoVesk* opponent = players.opponent;
    for (int i = 0; i < steps; ++i) {
        // In the frame's order: the user moves, the rules look at where it
        // stands, the trail records it, then the opponent walks.
        MoveUserStep(state, players, jump, frameSeconds, share, physicsStep);
        user.FollowController();
        // The continue also skips the trail timer, so after the end only the user moves.
        if (Ended(state)) continue;
        const float* u = user.FirstPerson().eye;
        // The first step that ends the play returns at once, and the remaining steps are dropped.
        if (GameApplyRules(state, u, opponent)) return true;
        // The timer counts step time, so a point is added only after more than 0.2 s has built up
        // across steps and frames.
        if (state.trailTimer > 0.2) {
            if (opponent != nullptr) opponent->trail.push_back(GameTrailPoint(u, jump.jumping, opponent->trail));
            state.trailTimer = 0;
        }
        // The opponent walks while it is drawn: not behind the help page.
        if (opponent != nullptr && opponent->following && !state.helpPage && stepSeconds > 0) {
            opponent->FollowTrail();
            // The step rate is passed, for example 60 for a 1/60 s step.
            opponent->Advance(1.0 / stepSeconds);
        }
        state.trailTimer += stepSeconds;
    }
    return false;
}
