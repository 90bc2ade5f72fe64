#pragma once

#include "game/GameRules.h"

class CGEnemy;
class CGGameState;
class CGMorvoVesk;

namespace duzplatform {
class CapsuleController;
}

// What one frame of play moves: the user's character through its capsule,
// and the opponent along the user's trail.
struct CGPlayers {
    CGEnemy* user = nullptr;
    CGMorvoVesk* opponent = nullptr;                      // null in a level without one
    duzplatform::CapsuleController* controller = nullptr;   // null: the character stands still
};

// The longest stretch of a frame that is moved at once: a frame at 60 per
// second. The user walks 20 units a second and the goal box is 2 deep, the
// opponent walks 7 and catches within a unit: a slow frame (a loaded
// machine, a sanitizer build) moved in one go would carry either past.
constexpr double kGamePlayStepSeconds = 1.0 / 60.0;
// A frame longer than this (a stall, a debugger's pause) moves as this long:
// the play slows down rather than leap.
constexpr double kGameLongestFrameSeconds = 1.0;

// The goal and the caught test on the positions as they are; true when one
// ended the play (the next-level request, won or lost is set).
bool GameApplyRules(CGGameState& state, const float user[3], const CGMorvoVesk* opponent);

// Plays a frame of `frameSeconds`: the user's moves from the input flags
// (fall or jump, turns, walking), the opponent's walk along the trail, the
// trail itself, and the rules. A frame longer than `maxStepSeconds` is
// played as that many equal steps, each moving its share of the frame and
// followed by the rules, so that reaching the goal and being caught hold at
// any frame time (one longer than kGameLongestFrameSeconds moves as that
// long). `physicsStep` is the last physics step (the jump's clock
// runs at a third of it). Once the play has ended the user still moves, the
// opponent, the trail and the rules no longer. True when the rules ended the
// play during this frame.
bool GamePlayFrame(CGGameState& state, const CGPlayers& players, CGJump& jump, double frameSeconds,
                   float physicsStep, double maxStepSeconds = kGamePlayStepSeconds);
