// The snow drawn at once against the snow drawn a flake at a time: the same
// picture, and the same state for what the frame draws next.
#include "GlTestSupport.h"

#include "game/CPartEmitter.h"

#include <GL/glew.h>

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

// A quarter-grey background under an orthographic view of the flakes, lit
// and colour-tracked as a played frame is; then the flakes and the state
// they leave.
template <class DrawFlakes>
SnowFrame Draw(DrawFlakes drawFlakes) {
    glClearColor(0.25f, 0.25f, 0.25f, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearColor(0, 0, 0, 0);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-4, 4, -3, 3, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_LIGHTING);
    glColorMaterial(GL_FRONT, GL_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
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
    const std::vector<std::vector<Flake>> cases = {
        // Flakes of the game's colour, overlapping, one of a negative size
        // (wound the other way), one half outside the view.
        {{0, 0, 0, 0.5f, white}, {0.3f, 0.2f, 1, 0.4f, white}, {-2, 1, 0, -0.3f, white}, {3.9f, 0, 0, 0.6f, white}},
        // Colours changing from flake to flake, and back: the last one leads
        // the state.
        {{-1, -1, 0, 0.6f, white}, {-0.8f, -0.9f, 2, 0.6f, pale}, {-0.6f, -0.8f, 0, 0.6f, pale},
         {1, 1, 0, 0.5f, white}, {1.2f, 1.1f, 0, 0.5f, pale}},
        {},
    };
    for (size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(testing::Message() << "case " << c);
        CPartEmitter emitter(100);
        for (const Flake& f : cases[c]) {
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
        batched.image.Save("snow " + std::to_string(c));
        EXPECT_EQ(batched.image.CountDifferences(perFlake.image, 0), 0u);
        EXPECT_EQ(Painted(batched.image) > 0, !cases[c].empty());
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
