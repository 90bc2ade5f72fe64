// The program entry, the GLUT callbacks, level loading and the frame.
//
// Environment switches for unattended runs (the smoke test uses them):
//   DUZ_GAME_AUTOQUIT_FRAMES=N  end with status 0 after N frames;
//   DUZ_GAME_AUTOSTART=1        start in the level instead of the menu;
//   DUZ_GAME_AUTOSTART=2        the same, then go on to the second level at once;
//   DUZ_GAME_LOG=1              diagnostic log to standard error;
//   DUZ_GAME_SCREENSHOT=file    with AUTOQUIT: the last frame as a binary PPM image;
//   DUZ_GAME_WALK=1             a scripted player: holds forward from the first
//                               played frame, turning right and back a little;
//   DUZ_GAME_FIXED_STEP=s       the play's clocks move by s seconds a frame and the
//                               snow starts from a fixed seed: repeatable frames;
//   DUZ_GAME_FRAME_TIMES=file   with AUTOQUIT: the wall time of every frame, in
//                               milliseconds, one a line.
#include "game/CGEnemy.h"
#include "game/CGGameState.h"
#include "game/CGKran.h"
#include "game/CGMenue.h"
#include "game/CGMorvoVesk.h"
#include "game/CGPhysics.h"
#include "game/CGShader.h"
#include "game/CGSound.h"
#include "game/CGStaticObject.h"
#include "game/CGTimer.h"
#include "game/CPartEmitter.h"
#include "game/GamePlayStep.h"
#include "game/GameRules.h"
#include "game/GameScreens.h"
#include "game/GameUtil.h"

#include "platform/physics/PhysicsActor.h"
#include "platform/physics/PhysicsScene.h"

#include <GL/glew.h>
#include <GL/freeglut.h>
#include <GL/glu.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

CGGameState gState;
// The duration of the previous callback: FinishFrameTiming fills it and GameRenderFrame adds it to
// the message timers, then zeroes it. The first idle call sees 0.1.
double gFrameTime = 0.1;
// One over the last callback's duration; cranes, the user and the opponent read it through
// timingSource.
double gFps = 1.0;
bool gMenuShown = true;
CGPhysics* gPhysics = nullptr;   // one per level; the old one is kept (its actors are still referenced)
duzplatform::CapsuleController* gController = nullptr;
CGShader* gShader = nullptr;
CGMenue* gMenu = nullptr;
CGSound* gSound = nullptr;
CPartEmitter* gSnow = nullptr;
unsigned gSnowTexture = 0;
int gOpponent = -1;   // index in the dynamic objects; -1 without an opponent
CGTimer gTimer;
// The timer's elapsed and delta from before this frame's Tick, so the snow moves one frame behind
// the timer.
float gParticleClock = 0, gParticleDelta = 0;
// Sums frame times; mouse look runs once it exceeds 0.008 s.
double gMouseLookTimer = 0;
// The physics step of the last played frame, handed to GamePlayFrame on the next idle call.
float gPhysicsStep = 0;
CGJump gJump;
// The last cursor position from the motion callbacks; -1 until the first motion event.
int gCursorX = -1, gCursorY = -1;
long gFramesLeft = -1;   // DUZ_GAME_AUTOQUIT_FRAMES
bool gScriptedWalk = false;   // DUZ_GAME_WALK
long gWalkFrame = 0;
const char* gFrameTimesPath = nullptr;   // DUZ_GAME_FRAME_TIMES
std::vector<double> gFrameTimes;
// The wall-clock end of the previous frame, for DUZ_GAME_FRAME_TIMES.
std::chrono::steady_clock::time_point gLastFrameEnd;

// GameLoadLevel inserts the user at the front, so index 0 is taken as the user; an empty list
// gives null.
CGEnemy* User() {
    return gState.dynamicObjects.empty() ? nullptr : static_cast<CGEnemy*>(gState.dynamicObjects[0]);
}

CGMorvoVesk* Opponent() {
    // Index 0 is the user, so it is refused along with any out-of-range index.
    if (gOpponent <= 0 || gOpponent >= int(gState.dynamicObjects.size())) return nullptr;
    return static_cast<CGMorvoVesk*>(gState.dynamicObjects[size_t(gOpponent)]);
}

void ApplyRenderOptions(CGObject* o) { GameApplyRenderOptions(gState, *o); }

// Adds one triangle-mesh actor per part, at the origin and in actor group 10. A part the physics
// returns null for gets no actor.
void AddMeshActors(CGObject* o) {
    for (const CGPart& part : o->parts) {
        duzplatform::PhysicsActor* actor =
            gPhysics->AddMeshActor(part.vertices.data(), part.polygonVertexCount, {0, 0, 0}, part.polygonCount);
        if (actor == nullptr) continue;
        actor->SetGroup(10);
        o->actors.push_back(actor);
    }
}

void SetShapeGroups(CGObject* o, uint16_t group) {
    for (duzplatform::PhysicsActor* actor : o->actors)
        for (int s = int(actor->ShapeCount()) - 1; s >= 0; --s) actor->Shape(uint32_t(s))->SetGroup(group);
}

}  // namespace

// Loads the level of the current config. Textures come first, since every object binds to them.
// Next come the static models, with sky boxes reordered, and then the user. The dynamic models
// follow, then the collision groups, and last the menu model, which is imported only once.
void GameLoadLevel() {
    const CGConfig& cfg = gState.config;
    CGTexture* textures = gState.textures.get();
    textures->LoadDirectory(cfg.textureDirectory);
    // Reset before the dynamic models are read, so it stays -1 when no opponent model is found.
    gOpponent = -1;

    for (const std::string& name : ListFiles(cfg.staticDirectory)) {
        // Each model's settings directory is named after its file without the extension. For
        // example, staticDirectory + "name.ext" gives staticDirectory + "name\".
        const std::string settings = cfg.staticDirectory + StripExtension(name) + "\\";
        const bool sky = GameModelRole(name, true) == CGModelRole::SkyBox;
        CGStaticObject* object = sky ? new CGSkyBox(settings, textures, gShader)
                                     : new CGStaticObject(settings, textures, gShader);
        ApplyRenderOptions(object);
        object->ImportModel(cfg.staticDirectory + name);
        object->name = StripExtension(name);
        gState.staticObjects.push_back(object);
        // Sky boxes get no mesh actors, so nothing collides with them.
        if (!sky) AddMeshActors(object);
    }
    // Reordered once all static objects exist and before any is drawn.
    GameOrderSkyBoxes(gState.staticObjects);

    CGEnemy* user = new CGEnemy;
    user->controller = gController;
    // Inserted at the front, so User() finds it at index 0 and every opponent index computed below
    // counts it.
    gState.dynamicObjects.insert(gState.dynamicObjects.begin(), user);

    for (const std::string& name : ListFiles(cfg.dynamicDirectory)) {
        const std::string settings = cfg.dynamicDirectory + StripExtension(name) + "\\";
        const std::string path = cfg.dynamicDirectory + name;
        const CGModelRole role = GameModelRole(name, false);
        if (role == CGModelRole::Crane) {
            CGKran* crane = new CGKran(settings, textures, gShader);
            ApplyRenderOptions(crane);
            crane->timingSource = &gFps;
            crane->name = StripExtension(name);
            crane->ImportModel(path);
            AddMeshActors(crane);
            gState.dynamicObjects.push_back(crane);
        } else if (role == CGModelRole::User) {
            user->timingSource = &gFps;
            user->LoadModel(settings, textures, gShader);
            user->displayLists = true;
            user->ImportModel(path);
        } else if (role == CGModelRole::Opponent) {
            // The opponent is given the user created above.
            CGMorvoVesk* vesk = new CGMorvoVesk(settings, textures, user, gShader);
            vesk->name = StripExtension(name);
            vesk->ImportModel(path);
            vesk->timingSource = &gFps;
            ApplyRenderOptions(vesk);
            gState.dynamicObjects.push_back(vesk);
            // When several opponent models are read, the last one sets the index.
            gOpponent = int(gState.dynamicObjects.size()) - 1;
        }
    }
    // The user's capsule belongs to the character whether or not its model exists.
    if (gController != nullptr && gController->Actor() != nullptr) {
        duzplatform::PhysicsActor* actor = gController->Actor();
        actor->SetGroup(5);
        actor->SetMass(3000.0f);
        // The capsule becomes the user's actor only if the user has none yet.
        if (user->actors.empty()) user->actors.push_back(actor);
    }

    // Shape groups are set after every object exists. Group 1 goes to the scenery and to every
    // dynamic object except the user, and group 2 to the capsule's shapes.
    for (CGObject* o : gState.staticObjects) SetShapeGroups(o, 1);
    // Starting at 1 skips the user, whose actor may be the capsule handled just below.
    for (size_t i = 1; i < gState.dynamicObjects.size(); ++i) SetShapeGroups(gState.dynamicObjects[i], 1);
    if (gController != nullptr && gController->Actor() != nullptr) {
        duzplatform::PhysicsActor* actor = gController->Actor();
        for (int s = int(actor->ShapeCount()) - 1; s >= 0; --s) actor->Shape(uint32_t(s))->SetGroup(2);
    }

    // Only while the menu has no parts, so a later level reuses the model already imported.
    if (gMenu != nullptr && gMenu->PartCount() == 0) {
        const std::string settings = StripExtension(cfg.menuModel) + "\\";
        gMenu->name = "menue";
        gMenu->Bind(settings, textures, gShader);
        ApplyRenderOptions(gMenu);
        gMenu->ImportModel(cfg.menuModel);
    }
    glutSetWindow(glutGetWindow());
}

// Draws each scene actor that has user data, shape by shape. Each shape is only translated, by the
// actor's global position plus the shape's local position. Shape types without a branch are only
// logged.
void GameDrawPhysicsShapes() {
    if (gPhysics == nullptr || gPhysics->scene == nullptr) return;
    duzplatform::PhysicsScene* scene = gPhysics->scene;
    for (uint32_t a = 0; a < scene->ActorCount(); ++a) {
        duzplatform::PhysicsActor* actor = scene->Actor(a);
        if (actor == nullptr || actor->UserData() == nullptr) continue;
        for (int s = int(actor->ShapeCount()) - 1; s >= 0; --s) {
            const duzplatform::PhysicsShape* shape = actor->Shape(uint32_t(s));
            const duzplatform::PhysicsVec3 p = actor->GlobalPosition();
            glPushMatrix();
            glTranslatef(p.x + shape->Desc().localPosition.x, p.y + shape->Desc().localPosition.y,
                         p.z + shape->Desc().localPosition.z);
            switch (shape->Type()) {
            case duzplatform::PhysicsShapeType::Plane:
                // The plane is drawn as a flat square 20480 wide, 0.1 below the actor, with its
                // height scaled to zero.
                glTranslatef(0, -0.1f, 0);
                glScalef(10240, 0, 10240);
                glBegin(GL_TRIANGLES);
                glNormal3f(0, 1, 0);
                glVertex3f(1, 0, 1); glVertex3f(1, 0, -1); glVertex3f(-1, 0, -1);
                glVertex3f(-1, 0, -1); glVertex3f(-1, 0, 1); glVertex3f(1, 0, 1);
                glEnd();
                break;
            case duzplatform::PhysicsShapeType::Box: {
                const auto& e = shape->Desc().boxHalfExtents;
                glScalef(e.x, e.y, e.z);
                // A cube of size 2 spans -1 to 1, so scaling it by the half extents gives the
                // box's full size.
                glutSolidCube(2.0);
                break;
            }
            case duzplatform::PhysicsShapeType::TriangleMesh:
                if (shape->Desc().mesh != nullptr) {
                    const auto& data = shape->Desc().mesh->Data();
                    glBegin(GL_TRIANGLES);
                    // Indices are read in threes and each index selects an x,y,z triple of points;
                    // a trailing one or two indices are ignored.
                    for (size_t t = 0; t + 2 < data.indices.size(); t += 3) {
                        const float* v[3];
                        for (int c = 0; c < 3; ++c) v[c] = &data.points[size_t(data.indices[t + size_t(c)]) * 3];
                        float u[3], w[3], n[3];
                        for (int c = 0; c < 3; ++c) {
                            u[c] = v[1][c] - v[0][c];
                            w[c] = v[2][c] - v[0][c];
                        }
                        // The normal is the cross product of the two edges from the first corner;
                        // a degenerate triangle of length 0 keeps a zero normal.
                        n[0] = u[1] * w[2] - u[2] * w[1];
                        n[1] = u[2] * w[0] - u[0] * w[2];
                        n[2] = u[0] * w[1] - u[1] * w[0];
                        const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                        if (len > 0)
                            for (float& c : n) c /= len;
                        glNormal3fv(n);
                        for (int c = 0; c < 3; ++c) glVertex3fv(v[c]);
                    }
                    glEnd();
                }
                break;
            case duzplatform::PhysicsShapeType::Sphere: GameLog("copy function drawshpere()"); break;
            case duzplatform::PhysicsShapeType::Capsule: GameLog("copy function drawencapsule()"); break;
            case duzplatform::PhysicsShapeType::Wheel: GameLog("copy function drawwheelshape()"); break;
            case duzplatform::PhysicsShapeType::HeightField: GameLog("copy function drawheightfield()"); break;
            default: break;
            }
            glPopMatrix();
        }
    }
}

// Tries to add 1000 flakes on each call. The emitter refuses any beyond its maximum, so later
// calls only refill the places Update has freed.
void GameSpawnSnow() {
    if (gSnow == nullptr) return;
    CGEnemy* user = User();
    for (int i = 0; i < 1000; ++i) {
        CParticle p;
        p.birth = gTimer.elapsed;
        // x and y fall in -40..39 and z in -200..-1.
        p.position[0] = float(std::rand() % 80 - 40);
        p.position[1] = float(std::rand() % 80 - 40);
        p.position[2] = float(std::rand() % 200 - 200);
        // Lifetime is 0 to 0.9 s in tenths. Size is (0..9 - 5) * 0.1 + 0.2, which gives -0.3..0.6.
        p.lifetime = float(std::rand() % 10) * 0.1f;
        p.size = float(std::rand() % 10 - 5) * 0.1f + 0.2f;
        p.velocity[0] = 0;
        // Flakes fall at 40 units a second along -y and drift by 1 along +z.
        p.velocity[1] = -40;
        p.velocity[2] = 1;
        p.colour[0] = p.colour[1] = p.colour[2] = 0.9f;
        p.colour[3] = 1;
        // Each flake keeps the user's first-person camera, or null when there is no user.
        p.anchor = user != nullptr ? &user->FirstPerson() : nullptr;
        gSnow->Add(p);
    }
}

void GameInit(bool fixedSeed) {
    // Seed 1 makes the snow repeatable under the fixed clock; otherwise the current time is the
    // seed.
    std::srand(fixedSeed ? 1u : unsigned(std::time(nullptr)));
    gSnow = new CPartEmitter(1000);
    gTimer.Start();
    // One Tick right after Start gives the particle clock values before the first frame.
    gTimer.Tick();
    // Frame times count from here, so the first recorded frame includes everything until the first
    // render ends.
    gLastFrameEnd = std::chrono::steady_clock::now();
    gParticleClock = gTimer.elapsed;
    gParticleDelta = gTimer.delta;
    GameSpawnSnow();
}

namespace {

// A new physics world for the level. The controller is recreated in the new scene, or stays null
// when there is no controller manager.
void NewPhysicsWorld() {
    gPhysics = new CGPhysics;
    gController = nullptr;
    if (duzplatform::ControllerManager* manager = GameControllerManager())
        gController = manager->CreateController(gPhysics->scene, GameControllerDesc());
}

// Draws one played frame after GamePlayFrame has moved everything. The user follows its capsule,
// the physics shapes are drawn and the scene is stepped. Then either the help screen is drawn, or
// the snow, the objects and the flakes.
void PlayFrame() {
    CGEnemy* user = User();
    if (user == nullptr) return;
    user->FollowController();
    // The moves of the frame, the trail and the goal and caught tests were
    // played in steps before the frame was drawn (GamePlayFrame); a rule
    // that ended the play shows from this frame on.
    gPhysicsStep = float(GameFrameSeconds());
    GameDrawPhysicsShapes();
    if (gPhysics != nullptr && gPhysics->scene != nullptr) {
        gPhysics->scene->Simulate(gPhysicsStep);
        gPhysics->scene->FetchResults(true);
    }
    if (gState.helpPage) {
        GameDrawHelpScreen(gState);
    } else {
        // Snow is refilled first, and the blended flakes are updated and drawn last, after the
        // scene's objects.
        GameSpawnSnow();
        for (CGObject* o : gState.staticObjects) o->Draw();
        for (CGObject* o : gState.dynamicObjects) o->Draw();
        if (gSnow != nullptr) {
            gSnow->Update(gParticleClock, gParticleDelta);
            gSnow->Draw(gSnowTexture);
        }
    }
    // The view message stays for one second of summed frame time after v resets viewTimer to 0.
    if (gState.viewTimer < 1.0) GameDrawText(gState, -0.2f, -0.7f, -2, gState.viewMessage, 0);
}

}  // namespace

namespace {

void RecordFrameTime() {
    if (gFrameTimesPath == nullptr) return;
    // The wall clock, not GameClockNow, so the times stay real under the fixed clock.
    const auto now = std::chrono::steady_clock::now();
    gFrameTimes.push_back(std::chrono::duration<double, std::milli>(now - gLastFrameEnd).count());
    gLastFrameEnd = now;
}

void SaveFrameTimes() {
    if (gFrameTimesPath == nullptr) return;
    // One value per line with four decimals; when the file cannot be opened nothing is written.
    if (FILE* f = std::fopen(gFrameTimesPath, "w")) {
        for (double ms : gFrameTimes) std::fprintf(f, "%.4f\n", ms);
        std::fclose(f);
    }
}

void SaveScreenshot() {
    const char* path = std::getenv("DUZ_GAME_SCREENSHOT");
    if (path == nullptr) return;
    // The configured screen size is used, and a non-positive size saves nothing.
    const int w = gState.config.screenWidth, h = gState.config.screenHeight;
    if (w <= 0 || h <= 0) return;
    std::vector<unsigned char> pixels(size_t(w) * size_t(h) * 3);
    // Alignment 1 packs rows of w*3 bytes with no padding, which matches the buffer's size.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    if (FILE* f = std::fopen(path, "wb")) {
        std::fprintf(f, "P6\n%d %d\n255\n", w, h);
        // GL rows run from bottom to top and PPM rows from top to bottom, so the rows are written
        // in reverse.
        for (int y = h - 1; y >= 0; --y) std::fwrite(&pixels[size_t(y) * size_t(w) * 3], 1, size_t(w) * 3, f);
        std::fclose(f);
    }
}

}  // namespace

// Renders one frame: the menu, the won or lost text, the change to the next level, or play. It
// then draws the status and fps overlays, advances the timers, swaps and checks for GL errors, and
// counts down the auto-quit frames.
void GameRenderFrame() {
    // The stencil is cleared with the depth it shares its buffer with: a
    // clear of both writes the buffer, a clear of the depth alone has to keep
    // the stencil bits (nothing draws with them).
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    GameSetupCamera(gState);
    // Taken before this Tick, so the snow moves by the previous frame's delta.
    gParticleClock = gTimer.elapsed;
    gParticleDelta = gTimer.delta;
    gTimer.Tick();
    if (gMenuShown) {
        GameDrawMenuScreen(gState, gMenu);
    } else {
        GameSetFrameLights(gState);
        if (gState.won) {
            GameDrawText(gState, -0.3f, 0, -2, "You have WON!!!", 0);
        } else if (gState.lost && !gState.nextLevel) {
            GameDrawText(gState, -0.3f, 0, -2, "You LOST!!!", 0);
        } else if (gState.nextLevel) {
            // The second level: config "2" and its fonts are read, and the loading text is swapped
            // to the screen before the slow load. A new physics world and the level follow.
            gState.ReadConfig(CurrentDirectory(), "2");
            gState.BuildFonts();
            GameDrawText(gState, -0.3f, 0, -2, "Loading next Level ...", 0);
            glFlush();
            glutSwapBuffers();
            NewPhysicsWorld();
            GameLoadLevel();
            glutWarpPointer(0, 0);
        } else {
            PlayFrame();
        }
    }
    if (!gMenuShown) {
        if (gState.statusTimer < 1.0) GameDrawText(gState, -0.9f, -0.8f, -2, gState.statusMessage, 1);
        if (gState.showFps) GameDrawFps(gState, gFps);
    }
    // Both message timers advance by the previous callback's duration; gFrameTime is then zeroed
    // and refilled by FinishFrameTiming.
    gState.statusTimer += gFrameTime;
    gState.viewTimer += gFrameTime;
    gFrameTime = 0;
    glFlush();
    // On the last auto-quit frame the back buffer is read before the swap replaces it.
    if (gFramesLeft == 1) SaveScreenshot();
    glutSwapBuffers();
    if (GLenum error = glGetError(); error != GL_NO_ERROR)
        std::printf("GL Error: %s \n", reinterpret_cast<const char*>(gluErrorString(error)));
    GameSetupCamera(gState);
    // The fixed clock moves on once per rendered frame, after this frame's readings.
    GameClockNextFrame();
    RecordFrameTime();
    // Only a positive count goes down. With N=1 the first frame is saved and the program exits
    // with 0.
    if (gFramesLeft > 0 && --gFramesLeft == 0) {
        SaveFrameTimes();
        std::exit(0);
    }
}

namespace {

void FinishFrameTiming(std::chrono::steady_clock::time_point start) {
    // With the fixed clock, GameClockNextFrame inside GameRenderFrame moves the clock by one step
    // between start and here, so every frame measures exactly the step. A zero duration leaves
    // gFps as it was.
    gFrameTime += std::chrono::duration<double>(GameClockNow() - start).count();
    gFps = gFrameTime > 0 ? 1.0 / gFrameTime : gFps;
}

void GameMouseLook(int x, int y) {
    if (gMenuShown || !gState.hasFocus) return;
    // The first sample after focus returns only records the cursor.
    if (gState.lastCursorX == -1) {
        gState.lastCursorX = x;
        gState.lastCursorY = y;
        return;
    }
    CGLookFlags flags;
    // A false result leaves the flags and the reference as they were.
    if (!GameMouseLookFlags(gState.lastCursorX, gState.lastCursorY, x, y, flags)) return;
    gState.turnLeft = flags.turnLeft;
    gState.turnRight = flags.turnRight;
    gState.pitchUp = flags.pitchUp;
    gState.pitchDown = flags.pitchDown;
    const int cx = gState.config.screenWidth / 2, cy = gState.config.screenHeight / 2;
    // The pointer goes back to the screen centre, which becomes the reference for the next sample.
    glutWarpPointer(cx, cy);
    gCursorX = cx;
    gCursorY = cy;
    gState.lastCursorX = cx;
    gState.lastCursorY = cy;
}

// The scripted player of DUZ_GAME_WALK: it walks ahead, away from the
// opponent (which walks slower), its view swinging a little to the right and
// back, so that the level passes through the view.
void ScriptedWalk() {
    if (!gScriptedWalk || gMenuShown) return;
    // Set on every frame, so releasing w cannot stop the walk.
    gState.walkForward = true;
    // A 120-frame cycle: the view turns right on frames 30 to 39 and left on 90 to 99, ten frames
    // each way.
    const long phase = gWalkFrame % 120;
    gState.turnRight = phase >= 30 && phase < 40;
    gState.turnLeft = phase >= 90 && phase < 100;
    // Clears any pitch from mouse look on every frame.
    gState.pitchUp = gState.pitchDown = false;
    ++gWalkFrame;
}

// One step of the main loop. Mouse look runs when due, then the scripted walk, then the play step
// and render options for this frame, then the render and the frame timing.
void GameOnIdle() {
    const auto start = GameClockNow();
    // The test comes before the sum is added to, so the look runs on the call after the sum passes
    // 0.008.
    if (gMouseLookTimer > 0.008) {
        gMouseLookTimer = 0;
        GameMouseLook(gCursorX, gCursorY);
    }
    gMouseLookTimer += gFrameTime;
    ScriptedWalk();
    CGEnemy* user = User();
    if (!gMenuShown && user != nullptr) {
        // The play runs with the previous callback's duration and physics step, before this frame
        // is rendered.
        GamePlayFrame(gState, CGPlayers{user, Opponent(), gController}, gJump, gFrameTime, gPhysicsStep);
        GameApplyRenderOptions(gState);
    }
    GameRenderFrame();
    FinishFrameTiming(start);
}

void GameOnDisplay() {
    // Redraw events render the frame without GamePlayFrame.
    const auto start = GameClockNow();
    GameRenderFrame();
    FinishFrameTiming(start);
}

void GameOnKeyboard(unsigned char key, int, int) {
    // While the menu shows, keys only choose a menu action.
    if (gMenuShown) {
        switch (GameMenuKeyAction(key, gMenu != nullptr ? gMenu->SelectedText() : std::string())) {
        case CGMenuAction::Start: gMenuShown = false; break;
        case CGMenuAction::Help:
            if (gMenu != nullptr) gMenu->helpPage = true;
            break;
        case CGMenuAction::Exit: std::exit(0);
        case CGMenuAction::None: break;
        }
        return;
    }
    switch (key) {
    case 27: std::exit(0);
    // The jump starts here; movement flags stay set until the key's release clears them.
    case ' ': gJump.Start(70); break;
    case 'w': gState.walkForward = true; break;
    case 's': gState.walkBackward = true; break;
    case 'a': gState.strafeLeft = true; break;
    case 'd': gState.strafeRight = true; break;
    case 'f':
        if (CGMorvoVesk* vesk = Opponent()) vesk->following = !vesk->following;
        break;
    case 'n': gState.nextLevel = true; break;
    case 'v':
        if (CGEnemy* user = User()) {
            user->ToggleView();
            gState.viewMessage = user->ViewName();
            gState.viewTimer = 0;
        }
        break;
    default: break;
    }
}

void GameOnKeyboardUp(unsigned char key, int, int) {
    switch (key) {
    case 'w': gState.walkForward = false; break;
    case 's': gState.walkBackward = false; break;
    case 'a': gState.strafeLeft = false; break;
    case 'd': gState.strafeRight = false; break;
    default: break;
    }
    // The capsule actor is put to sleep on every key release, whichever key it was.
    if (gController != nullptr && gController->Actor() != nullptr) gController->Actor()->PutToSleep();
}

void GameOnSpecialKey(int key, int, int) {
    if (gMenuShown && gMenu != nullptr) {
        if (key == GLUT_KEY_UP) gMenu->SelectPrevious();
        if (key == GLUT_KEY_DOWN) gMenu->SelectNext();
    }
    // Every special key also goes to GameApplySpecialKey, along with whether vertex programs are
    // supported.
    GameApplySpecialKey(gState, key, GLEW_ARB_vertex_program);
}

void GameOnEntry(int state) {
    if (state == GLUT_ENTERED) {
        gState.hasFocus = true;
    } else {
        gState.hasFocus = false;
        // Resetting the reference makes mouse look start from a fresh sample on return.
        gState.lastCursorX = gState.lastCursorY = -1;
    }
}

void GameOnMotion(int x, int y) {
    gCursorX = x;
    gCursorY = y;
    gState.hasFocus = true;   // moving inside the window is focus enough without entry events
}

void EnterWindow(const std::string& resolution) {
    glutGameModeString(resolution.c_str());
    // Game mode at the configured resolution string is tried first; when it is impossible or
    // fails, a full-screen window follows.
    if (glutGameModeGet(GLUT_GAME_MODE_POSSIBLE) && glutEnterGameMode() != 0) return;
    // No mode switch (e.g. a virtual display): a full-screen window instead.
    int width = gState.config.screenWidth, height = gState.config.screenHeight;
    // A non-positive configured size falls back to 1024x768.
    if (width <= 0 || height <= 0) {
        width = 1024;
        height = 768;
    }
    glutInitWindowSize(width, height);
    glutCreateWindow("GLUT");
    glutFullScreen();
}

}  // namespace

// Reads the environment switches, creates the controller manager and opens the window. It then
// reads the full config, sets up GL, the shader and the menu, and loads the first level. Last it
// registers the callbacks, starts the music, steps physics once and starts the snow before the
// loop.
int main(int argc, char** argv) {
    std::printf("DUZ Snow Run\n");
    std::printf("===========================================================\n");
    std::printf("Loading, please wait ...\n");
    std::fflush(stdout);
    // A value of 0 or one that is not a number leaves the countdown off.
    if (const char* frames = std::getenv("DUZ_GAME_AUTOQUIT_FRAMES")) gFramesLeft = std::atol(frames);
    if (const char* walk = std::getenv("DUZ_GAME_WALK")) gScriptedWalk = std::atoi(walk) != 0;
    gFrameTimesPath = std::getenv("DUZ_GAME_FRAME_TIMES");
    const char* fixedStep = std::getenv("DUZ_GAME_FIXED_STEP");
    const double fixedStepSeconds = fixedStep != nullptr ? std::atof(fixedStep) : 0.0;
    // Set before GameInit starts the timer, so the timer and the seed both follow the fixed clock.
    if (fixedStepSeconds > 0) GameUseFixedClock(fixedStepSeconds);
    const char* autostart = std::getenv("DUZ_GAME_AUTOSTART");
    const int autostartMode = autostart != nullptr ? std::atoi(autostart) : 0;
    // Any non-zero autostart skips the menu.
    gMenuShown = autostartMode == 0;

    GameCreateControllerManager();
    std::atexit(GameReleaseControllerManager);

    glutInit(&argc, argv);
    // A stencil buffer is requested because every frame's clear includes it.
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_DEPTH | GLUT_STENCIL);
    const std::string directory = CurrentDirectory();
    // Only the resolution is needed before the window exists.
    gState.config.Read(directory, "1");
    EnterWindow(gState.config.resolution);
    glutSetCursor(GLUT_CURSOR_NONE);

    gState.ReadConfig(directory, "1");
    gState.BuildFonts();
    GameInitGL(gState);

    gShader = new CGShader(gState.config.vertexShader1, gState.config.fragmentShader1);
    gShader->Compile();
    // The menu takes fonts 3 and 4, so it must follow BuildFonts.
    gMenu = new CGMenue(2, 2, &gState.fonts[3], &gState.fonts[4]);

    // The physics world comes before the level, because AddMeshActors adds to gPhysics.
    NewPhysicsWorld();
    GameLoadLevel();

    glutDisplayFunc(GameOnDisplay);
    glutReshapeFunc([](int width, int height) { GameOnReshape(gState, width, height); });
    glutIgnoreKeyRepeat(1);
    glutKeyboardFunc(GameOnKeyboard);
    glutKeyboardUpFunc(GameOnKeyboardUp);
    glutSpecialFunc(GameOnSpecialKey);
    glutEntryFunc(GameOnEntry);
    glutIdleFunc(GameOnIdle);
    glutPassiveMotionFunc(GameOnMotion);
    glutMotionFunc(GameOnMotion);

    gSound = new CGSound;
    // The directory ends in "/" so the song names join onto it. The result is not checked, and the
    // game goes on without music.
    gSound->PlayMusic(directory + "/");

    if (gPhysics->scene != nullptr) {
        // One 0.2 s step before the first frame.
        gPhysics->scene->Simulate(0.2f);
        gPhysics->scene->FetchResults(true);
    }
    // Looked up by name once GameLoadLevel has loaded the textures.
    gSnowTexture = unsigned(gState.textures->Find("snow"));
    GameInit(fixedStepSeconds > 0);
    // Set just before the loop, so the first rendered frame loads the second level.
    if (autostartMode == 2) gState.nextLevel = true;
    glutMainLoop();
    return 0;
}
