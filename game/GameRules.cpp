/*
 * Holds the small rules that need no window: the box test for being caught, the height kept for
 * trail points, the jump's vertical step, mouse-look flags from cursor motion, menu keys, and a
 * model's role from its exact file name. Each function is pure except the CGJump methods, which
 * advance the jump's own state.
 */
#include "game/GameRules.h"

#include <cmath>

bool GameIsCaught(const float u[3], const float o[3]) {
    // For example, offsets of 0.9, 1.9 and 0.9 are caught, while 1.0 in x is not.
    return std::fabs(u[0] - o[0]) < 1.0f && std::fabs(u[1] - o[1]) < 2.0f && std::fabs(u[2] - o[2]) < 1.0f;
}

std::array<float, 3> GameTrailPoint(const float u[3], bool jumping, const std::vector<std::array<float, 3>>& trail) {
    // During a jump the trail keeps the last point's height, so the opponent does not climb; an
    // empty trail takes the user's height.
    float y = jumping && !trail.empty() ? trail.back()[1] : u[1];
    if (y < 2.1f) y = 2.1f;
    return {u[0], y, u[2]};
}

void CGJump::Start(float initialSpeed) {
    // A second Start while in the air is ignored, so the clock is not restarted.
    if (jumping) return;
    jumping = true;
    time = 0.0f;
    speed = initialSpeed;
}

float CGJump::Step(float x) {
    if (!jumping) return 0.0f;
    time += x;
    const float gravity = -80.0f;
    // For example, with speed 1000, x = 0.01 and time = 0.01 the result is 0.01 × (−1.9 + 10) +
    // 0.8 = 0.881.
    return x * (-19000.0f * time * time + speed * time) - x * gravity;
}

bool GameMouseLookFlags(int lastX, int lastY, int x, int y, CGLookFlags& f) {
    // −1 in either coordinate marks that there is no earlier position.
    if (lastX == -1 || lastY == -1) return false;
    f.turnRight = x > lastX;
    f.turnLeft = x < lastX;
    f.pitchDown = y > lastY;
    f.pitchUp = y < lastY;
    return true;
}

CGMenuAction GameMenuKeyAction(unsigned char key, const std::string& selectedEntry) {
    // 27 is Escape, which exits on any entry.
    if (key == 27) return CGMenuAction::Exit;
    if (key != ' ') return CGMenuAction::None;
    if (selectedEntry == "Start") return CGMenuAction::Start;
    if (selectedEntry == "Help") return CGMenuAction::Help;
    if (selectedEntry == "Exit") return CGMenuAction::Exit;
    return CGMenuAction::None;
}

CGModelRole GameModelRole(const std::string& n, bool staticDirectory) {
    if (staticDirectory) {
        // Names are matched exactly and with case.
        const bool sky = n == "sky1.duz" || n == "sky2.duz" || n == "sky3.duz" || n == "sky4.duz" || n == "sky5.duz";
        return sky ? CGModelRole::SkyBox : CGModelRole::StaticObject;
    }
    if (n == "kran.duz" || n == "kran_hoch.duz" || n == "Kran_rueck1.duz" || n == "Kran_rueck2.duz")
        return CGModelRole::Crane;
    if (n == "enemy.duz") return CGModelRole::User;
    if (n == "vesk.duz") return CGModelRole::Opponent;
    return CGModelRole::None;
}
