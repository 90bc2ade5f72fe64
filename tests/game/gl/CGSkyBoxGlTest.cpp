// The demo level's nested sky boxes, drawn smallest first: the frame of the
// files' order, while the larger boxes behind the smallest one write nothing.
#include "GlTestSupport.h"

#include "game/CGEnemy.h"
#include "game/CGStaticObject.h"
#include "game/GameScreens.h"

#include <GL/glew.h>

#include <vector>

#include <gtest/gtest.h>

namespace {

struct SkyFrame {
    GlImage image;
    std::vector<GLuint> skySamples;   // samples that passed the depth test, per sky box in draw order
};

// GlDrawLevelFrame with the static objects in the given order, counting the
// samples each sky box writes.
SkyFrame DrawLevel(GlDemoLevel& level, const std::vector<CGObject*>& statics) {
    CGGameState& state = level.state;
    GameApplyRenderOptions(state);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    GameOnReshape(state, kGlWidth, kGlHeight);
    GameSetFrameLights(state);
    SkyFrame frame;
    GLuint query = 0;
    glGenQueries(1, &query);
    for (CGObject* o : statics) {
        const bool sky = dynamic_cast<CGSkyBox*>(o) != nullptr;
        if (sky) glBeginQuery(GL_SAMPLES_PASSED, query);
        o->Draw();
        if (!sky) continue;
        glEndQuery(GL_SAMPLES_PASSED);
        GLuint samples = 0;
        glGetQueryObjectuiv(query, GL_QUERY_RESULT, &samples);
        frame.skySamples.push_back(samples);
    }
    glDeleteQueries(1, &query);
    for (CGObject* o : state.dynamicObjects) o->Draw();
    frame.image = GlReadFrame();
    return frame;
}

TEST(CGSkyBoxGl, SmallestFirstDrawsTheFrameOfTheFilesOrderAndHidesTheLargerBoxes) {
    GlDemoLevel& level = GlLevel();
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    GlResetRenderSettings(level.state);
    ASSERT_NE(level.state.staticObjects, level.fileOrder) << "the demo's sky boxes are named largest first";
    auto* user = static_cast<CGEnemy*>(level.state.dynamicObjects[0]);
    const CGCamera start = user->cameras[CGEnemy::kFirstPerson];

    struct View {
        const char* name;
        float turn, pitch;
    };
    // The faces of the boxes above the ground: ahead, right, behind, left and up.
    const View views[] = {
        {"ahead", 0, 0}, {"right", 1.57f, 0}, {"behind", 3.14f, 0}, {"left", -1.57f, 0}, {"up", 0, 1.4f}};
    for (const View& view : views) {
        SCOPED_TRACE(view.name);
        CGCamera& camera = user->cameras[CGEnemy::kFirstPerson];
        camera = start;
        camera.Turn(view.turn);
        camera.Pitch(view.pitch);
        glColor4f(1, 1, 1, 1);
        const SkyFrame files = DrawLevel(level, level.fileOrder);
        glColor4f(1, 1, 1, 1);
        const SkyFrame game = DrawLevel(level, level.state.staticObjects);
        game.image.Save(std::string("sky boxes ") + view.name);
        EXPECT_EQ(game.image.CountDifferences(files.image, 0), 0u);

        // Drawn largest first, each box paints over the one before; smallest
        // first, only that one reaches the picture.
        ASSERT_EQ(game.skySamples.size(), 5u);
        size_t paintedInFilesOrder = 0;
        for (GLuint samples : files.skySamples) paintedInFilesOrder += samples > 0 ? 1 : 0;
        EXPECT_EQ(paintedInFilesOrder, 5u);
        EXPECT_GT(game.skySamples[0], 0u);
        for (size_t i = 1; i < game.skySamples.size(); ++i) EXPECT_EQ(game.skySamples[i], 0u) << "sky box " << i;
    }
    user->cameras[CGEnemy::kFirstPerson] = start;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
