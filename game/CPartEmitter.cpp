#include "game/CPartEmitter.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstddef>

void CParticle::Draw(unsigned texture) const {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glColor4fv(colour);
    const float x = position[0], y = position[1], z = position[2], s = size;
    glBegin(GL_QUADS);
    glTexCoord2f(1, 1); glVertex3f(x + s, y + s, z);
    glTexCoord2f(0, 1); glVertex3f(x - s, y + s, z);
    glTexCoord2f(0, 0); glVertex3f(x - s, y - s, z);
    glTexCoord2f(1, 0); glVertex3f(x + s, y - s, z);
    // The same square wound the other way, so it shows from both sides.
    glTexCoord2f(0, 1); glVertex3f(x - s, y + s, z);
    glTexCoord2f(1, 1); glVertex3f(x + s, y + s, z);
    glTexCoord2f(1, 0); glVertex3f(x + s, y - s, z);
    glTexCoord2f(0, 0); glVertex3f(x - s, y - s, z);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
}

bool CPartEmitter::Add(const CParticle& particle) {
    if (count >= maximum) return false;
    particles.push_back(particle);
    ++count;
    return true;
}

void CPartEmitter::Update(float clock, float delta) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < particles.size(); ++i) {
        CParticle& p = particles[i];
        if (p.lifetime < clock - p.birth) {
            p.alive = false;
            continue;
        }
        for (int c = 0; c < 3; ++c) p.position[c] += p.velocity[c] * delta;
        if (kept != i) particles[kept] = p;
        ++kept;
    }
    particles.resize(kept);
    count = static_cast<int>(kept);
}

void CPartEmitter::Draw(unsigned texture) const {
    // The flakes in as few draws as they have colours in a row: the squares
    // CParticle::Draw gives, in its order, under the state it sets for every
    // flake, each run in its colour as the current one (a colour per corner
    // would be interpolated, a shade off). A draw per flake costs the driver
    // as much as the pixels.
    corners.clear();
    runs.clear();
    for (const CParticle& p : particles) {
        if (!p.alive) continue;
        if (runs.empty() || !std::equal(p.colour, p.colour + 4, runs.back().colour)) {
            Run run;
            std::copy(p.colour, p.colour + 4, run.colour);
            run.first = corners.size();
            runs.push_back(run);
        }
        const float x = p.position[0], y = p.position[1], z = p.position[2], s = p.size;
        const float square[8][5] = {
            {1, 1, x + s, y + s, z}, {0, 1, x - s, y + s, z}, {0, 0, x - s, y - s, z}, {1, 0, x + s, y - s, z},
            // The same square wound the other way, so it shows from both sides.
            {0, 1, x - s, y + s, z}, {1, 1, x + s, y + s, z}, {1, 0, x + s, y - s, z}, {0, 0, x - s, y - s, z}};
        // Each square as two triangles fanned from its first corner, the way
        // a square given corner by corner reaches the rasteriser; squares in
        // an array may be split along the other diagonal, which samples the
        // texture a shade differently at the flakes' edges.
        for (int half : {0, 4})
            for (int k : {0, 1, 2, 0, 2, 3}) {
                const float* c = square[half + k];
                corners.push_back({{c[0], c[1]}, {c[2], c[3], c[4]}});
            }
    }
    if (corners.empty()) return;
    // Flakes keep their own colour whatever the scene's lights and materials.
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    if (GLEW_ARB_vertex_buffer_object) glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, sizeof(Corner), corners.data()->xyz);
    glTexCoordPointer(2, GL_FLOAT, sizeof(Corner), corners.data()->uv);
    for (size_t r = 0; r < runs.size(); ++r) {
        const size_t end = r + 1 < runs.size() ? runs[r + 1].first : corners.size();
        // With colour tracking on, the last one is also the material the
        // next frame's lit objects start from, as after a draw per flake.
        glColor4fv(runs[r].colour);
        glDrawArrays(GL_TRIANGLES, GLint(runs[r].first), GLsizei(end - runs[r].first));
    }
    glPopClientAttrib();
    glPopAttrib();
}
