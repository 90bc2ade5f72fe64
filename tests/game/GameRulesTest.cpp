/*
 * Tests the game's rules without drawing anything. The cases cover catch distance, trail heights,
 * jump steps, mouse-look flags, the special keys that toggle render settings and report them, what
 * ReadConfig resets, menu keys, and the roles given to model files by name. Each test feeds fixed
 * inputs, mostly from a case table, and compares the results with expected values.
 */
#include "game/CGGameState.h"
#include "game/GameRules.h"

#include <GL/freeglut.h>
#include <gtest/gtest.h>

namespace {

// The cases expect |dx| < 1, |dz| < 1 and |dy| < 2, with every bound strict. With the user at y =
// 2, an opponent at y = 3.5 or 0.01 is caught, but one at 4 is not, and neither is one at x = 1.
TEST(GameRules, CaughtIsStrictInEveryAxis) {
    const float user[3] = {0, 2, 0};
    struct Case {
        float x, y, z;
        bool caught;
    } cases[] = {
        {0.5f, 3.5f, -0.5f, true}, {1, 2, 0, false}, {0, 4, 0, false}, {0, 2, -1, false}, {-0.99f, 0.01f, 0.99f, true},
    };
    for (const Case& c : cases) {
        const float opponent[3] = {c.x, c.y, c.z};
        EXPECT_EQ(GameIsCaught(user, opponent), c.caught) << c.x << " " << c.y << " " << c.z;
    }
}

// A point below 2.1 is raised to 2.1. While jumping with a point already in the trail, that
// point's height 5 replaces the 9. An empty trail falls back to the plain clamp.
TEST(GameRules, TrailPointsStayAtOrAbove2_1AndKeepTheirHeightDuringJumps) {
    std::vector<std::array<float, 3>> trail;
    const float low[3] = {1, 0.5f, 2};
    EXPECT_EQ(GameTrailPoint(low, false, trail), (std::array<float, 3>{1, 2.1f, 2}));
    EXPECT_EQ(GameTrailPoint(low, true, trail), (std::array<float, 3>{1, 2.1f, 2}));   // empty trail
    trail.push_back({0, 5, 0});
    const float high[3] = {3, 9, 4};
    EXPECT_EQ(GameTrailPoint(high, true, trail), (std::array<float, 3>{3, 5, 4}));
    EXPECT_EQ(GameTrailPoint(high, false, trail), (std::array<float, 3>{3, 9, 4}));
}

// With x = 0.01: 0.01 * (-1.9 + 0.7) + 0.8 = 0.788. Step gives 0 before Start and after jumping is
// cleared.
TEST(GameRules, JumpStepsOnlyWhileJumping) {
    CGJump jump;
    EXPECT_EQ(jump.Step(0.1f), 0.0f);
    jump.Start(70);
    jump.Start(10);   // ignored while in the air
    EXPECT_FLOAT_EQ(jump.speed, 70.0f);
    const float x = 0.01f;
    EXPECT_FLOAT_EQ(jump.Step(x), x * (-19000 * x * x + 70 * x) + x * 80);
    jump.jumping = false;
    EXPECT_EQ(jump.Step(x), 0.0f);
}

// A last position of (-1, -1) means there is none, so the call returns false and leaves the flags
// as they were. Moving from (10, 10) to (12, 8) sets turnRight and pitchUp. No movement clears all
// four flags.
TEST(GameRules, MouseLookNeedsALastPosition) {
    CGLookFlags flags;
    flags.turnLeft = true;
    EXPECT_FALSE(GameMouseLookFlags(-1, -1, 5, 5, flags));
    EXPECT_TRUE(flags.turnLeft);
    ASSERT_TRUE(GameMouseLookFlags(10, 10, 12, 8, flags));
    EXPECT_TRUE(flags.turnRight);
    EXPECT_FALSE(flags.turnLeft);
    EXPECT_TRUE(flags.pitchUp);
    EXPECT_FALSE(flags.pitchDown);
    ASSERT_TRUE(GameMouseLookFlags(10, 10, 10, 10, flags));
    EXPECT_FALSE(flags.turnRight || flags.turnLeft || flags.pitchUp || flags.pitchDown);
}

// The timer is set to 5 before each key, so a reset to 0 shows that the key reported its message.
// F5 and F6 each cycle through three states.
TEST(GameRules, SpecialKeysToggleAndReport) {
    CGGameState state;
    state.statusTimer = 5;
    struct Step {
        int key;
        const char* message;
    } steps[] = {
        {GLUT_KEY_F1, "Help: on"},
        {GLUT_KEY_F1, "Help: off"},
        {GLUT_KEY_F2, "Framerate: on"},
        {GLUT_KEY_F3, "Wireframe: on"},
        {GLUT_KEY_F3, "Wireframe: off"},
        {GLUT_KEY_F4, "Texture: Nearest"},
        {GLUT_KEY_F4, "Texture: Bilinear"},
        {GLUT_KEY_F5, "Mipmapping: LINEAR"},
        {GLUT_KEY_F5, "Mipmapping: Aus"},
        {GLUT_KEY_F5, "Mipmapping: Nearest"},
        {GLUT_KEY_F6, "Vertex Buffer: Immediate Mode Triangles"},
        {GLUT_KEY_F6, "Vertex Buffer: Vertex Arrays"},
        {GLUT_KEY_F6, "Vertex Buffer: ARB Vertex Buffer Object"},
        {GLUT_KEY_F7, "Displaylist: off"},
        {GLUT_KEY_F7, "displaylist: on"},
        {GLUT_KEY_F8, "Frustum: on"},
        {GLUT_KEY_F9, "Blending: off"},
    };
    for (const Step& s : steps) {
        GameApplySpecialKey(state, s.key, true);
        EXPECT_EQ(state.statusMessage, s.message);
        EXPECT_EQ(state.statusTimer, 0);
        state.statusTimer = 5;
    }
    // With false as the third argument, F6 reports the extension as not supported, and useVbo
    // stays true as the last step left it.
    GameApplySpecialKey(state, GLUT_KEY_F6, false);
    EXPECT_EQ(state.statusMessage, "Vertex Buffer: ARB_vertex_buffer_object not supported!");
    EXPECT_TRUE(state.useVbo);
    state.statusTimer = 5;
    GameApplySpecialKey(state, GLUT_KEY_UP, true);   // not a toggle
    EXPECT_EQ(state.statusTimer, 5);
}

// A folder that does not exist still runs the resets. Win, loss, help, level and walking flags are
// cleared, while turning and pitch flags are kept. Blending, fill mode, the cursor's -1 and the
// mipmapping message are restored, and the level id is stored.
TEST(GameRules, ReadConfigResetsFlagsButKeepsTurning) {
    CGGameState state;
    state.won = state.lost = state.helpPage = state.nextLevel = true;
    state.walkForward = state.strafeLeft = true;
    state.turnLeft = state.pitchUp = true;
    state.blending = false;
    state.polygonMode = kGameLine;
    state.lastCursorX = 4;
    state.ReadConfig("/nonexistent", "2");
    EXPECT_FALSE(state.won || state.lost || state.helpPage || state.nextLevel);
    EXPECT_FALSE(state.walkForward || state.strafeLeft);
    EXPECT_TRUE(state.turnLeft && state.pitchUp);
    EXPECT_TRUE(state.blending);
    EXPECT_EQ(state.polygonMode, kGameFill);
    EXPECT_EQ(state.lastCursorX, -1);
    EXPECT_EQ(state.statusMessage, "Mipmapping: Aus");
    EXPECT_EQ(state.config.levelId, "2");
}

}  // namespace

namespace {

// Space activates the selected entry only when its name matches exactly ("start" does nothing).
// Escape (27) exits whatever is selected, even nothing. Any other key gives None.
TEST(GameRules, MenuKeysActivateTheEntryAndEscapeEndsTheGame) {
    struct Case {
        unsigned char key;
        const char* selected;
        CGMenuAction action;
    } cases[] = {
        {' ', "Start", CGMenuAction::Start}, {' ', "Help", CGMenuAction::Help},
        {' ', "Exit", CGMenuAction::Exit},   {27, "Start", CGMenuAction::Exit},
        {27, "Help", CGMenuAction::Exit},    {27, "", CGMenuAction::Exit},
        {'w', "Start", CGMenuAction::None},  {'\r', "Exit", CGMenuAction::None},
        {' ', "start", CGMenuAction::None},  {' ', "", CGMenuAction::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GameMenuKeyAction(c.key, c.selected), c.action) << int(c.key) << " " << c.selected;
}

// Roles depend on the exact, case-sensitive name and on whether the file comes from the static
// folder. sky1 to sky5 are sky boxes only there, and the crane names count only outside it.
TEST(GameRules, ModelRolesByExactFileName) {
    struct Case {
        const char* name;
        bool isStatic;
        CGModelRole role;
    } cases[] = {
        {"sky1.duz", true, CGModelRole::SkyBox},       {"sky5.duz", true, CGModelRole::SkyBox},
        {"sky6.duz", true, CGModelRole::StaticObject}, {"Sky1.duz", true, CGModelRole::StaticObject},
        {"readme.txt", true, CGModelRole::StaticObject}, {"kran.duz", true, CGModelRole::StaticObject},
        {"kran.duz", false, CGModelRole::Crane},       {"Kran_rueck2.duz", false, CGModelRole::Crane},
        {"kran_rueck2.duz", false, CGModelRole::None}, {"enemy.duz", false, CGModelRole::User},
        {"vesk.duz", false, CGModelRole::Opponent},    {"sky1.duz", false, CGModelRole::None},
    };
    for (const Case& c : cases) EXPECT_EQ(GameModelRole(c.name, c.isStatic), c.role) << c.name;
}

}  // namespace
