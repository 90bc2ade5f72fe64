// The snow drawn at once against the snow drawn a flake at a time: the same
// picture, and the same state for what the frame draws next.
#include "GlTestSupport.h"

#include "game/CPartEmitter.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include <array>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct SnowFrame {
    GlImage image;
    std::array<float, 4> colour{}, diffuse{}, ambient{};
    GLint texture = 0, blendSource = 0, blendDestination = 0;
    GLboolean lighting = GL_FALSE, blend = GL_FALSE, textured = GL_FALSE;
};

// A quarter-grey background under the game's perspective, turned so that
// no flake faces the view squarely, lit and colour-tracked as a played frame
// is; then the flakes and the state they leave.
template <class DrawFlakes>
SnowFrame Draw(DrawFlakes drawFlakes) {
    glClearColor(0.25f, 0.25f, 0.25f, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearColor(0, 0, 0, 0);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45.0, double(kGlWidth) / kGlHeight, 1.0, 1000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(17, 0.3f, 1, 0.1f);
    glEnable(GL_LIGHTING);
    glColorMaterial(GL_FRONT, GL_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glBindTexture(GL_TEXTURE_2D, 0);
    glColor4f(1, 1, 1, 1);
    drawFlakes();
    SnowFrame frame;
    glGetFloatv(GL_CURRENT_COLOR, frame.colour.data());
    glGetMaterialfv(GL_FRONT, GL_DIFFUSE, frame.diffuse.data());
    glGetMaterialfv(GL_FRONT, GL_AMBIENT, frame.ambient.data());
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &frame.texture);
    glGetIntegerv(GL_BLEND_SRC, &frame.blendSource);
    glGetIntegerv(GL_BLEND_DST, &frame.blendDestination);
    frame.lighting = glIsEnabled(GL_LIGHTING);
    frame.blend = glIsEnabled(GL_BLEND);
    frame.textured = glIsEnabled(GL_TEXTURE_2D);
    frame.image = GlReadFrame();
    return frame;
}

// Pixels other than the background.
size_t Painted(const GlImage& image) {
    size_t count = 0;
    for (size_t i = 0; i + 2 < image.rgb.size(); i += 3)
        if (image.rgb[i] != 64 || image.rgb[i + 1] != 64 || image.rgb[i + 2] != 64) ++count;
    return count;
}

TEST(CPartEmitterGl, OneDrawPerColourGivesTheFrameAndStateOfADrawPerFlake) {
    GlDemoLevel& level = GlLevel();
    const unsigned snow = unsigned(level.state.textures->Find("snow"));
    ASSERT_NE(snow, 0u);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // The materials and switches the flakes change go back for the next tests.
    glPushAttrib(GL_ALL_ATTRIB_BITS);

    struct Flake {
        float x, y, z, size;
        std::array<float, 4> colour;
    };
    const std::array<float, 4> white{0.9f, 0.9f, 0.9f, 1}, pale{0.5f, 0.7f, 1.0f, 0.6f};
    struct Case {
        const char* what;
        std::vector<Flake> flakes;
        // A square the clipper cuts (at the near plane or the edge of the
        // view) comes out a shade apart at a few pixels whether it is drawn
        // alone as a square or as two triangles among others.
        int tolerance;
    };
    const Case cases[] = {
        {"the game's colour, near and far, overlapping, one of a negative size (wound the other way)",
         {{2, 0, -8, 0.5f, white}, {2.3f, 0.2f, -7, 0.4f, white}, {0, 1, -5, -0.3f, white},
          {-1, -0.5f, -40, 0.6f, white}, {-2, -1, -12, 0.6f, white}},
         0},
        {"colours changing from flake to flake and back: the last one leads the state",
         {{1, -1, -6, 0.6f, white}, {1.2f, -0.9f, -4, 0.6f, pale}, {1.4f, -0.8f, -6, 0.6f, pale},
          {3, 1, -6, 0.5f, white}, {3.2f, 1.1f, -6, 0.5f, pale}},
         0},
        {"none", {}, 0},
        {"one cut by the near plane, one by the edge of the view",
         {{0.3f, 0, -1.2f, 0.6f, white}, {5.5f, 0, -6, 0.6f, white}},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPartEmitter emitter(100);
        for (const Flake& f : c.flakes) {
            CParticle p;
            p.position[0] = f.x;
            p.position[1] = f.y;
            p.position[2] = f.z;
            p.size = f.size;
            for (size_t i = 0; i < 4; ++i) p.colour[i] = f.colour[i];
            ASSERT_TRUE(emitter.Add(p));
        }
        const SnowFrame perFlake = Draw([&] {
            glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
            glDisable(GL_LIGHTING);
            for (const CParticle& p : emitter.particles) p.Draw(snow);
            glPopAttrib();
        });
        const SnowFrame batched = Draw([&] { emitter.Draw(snow); });
        batched.image.Save(std::string("snow ") + c.what);
        EXPECT_EQ(batched.image.CountDifferences(perFlake.image, c.tolerance), 0u);
        EXPECT_EQ(Painted(batched.image) > 0, !c.flakes.empty());
        EXPECT_EQ(batched.colour, perFlake.colour);
        EXPECT_EQ(batched.diffuse, perFlake.diffuse);
        EXPECT_EQ(batched.ambient, perFlake.ambient);
        EXPECT_EQ(batched.texture, perFlake.texture);
        EXPECT_EQ(batched.blendSource, perFlake.blendSource);
        EXPECT_EQ(batched.blendDestination, perFlake.blendDestination);
        EXPECT_EQ(batched.lighting, perFlake.lighting);
        EXPECT_EQ(batched.blend, perFlake.blend);
        EXPECT_EQ(batched.textured, perFlake.textured);
    }
    glPopAttrib();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
