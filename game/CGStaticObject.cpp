/*
 * Draws static scenery and sky boxes, and orders the sky boxes by size. A static object draws
 * through CGObject::Draw inside its own matrix push. A sky box turns lighting off around the same
 * base draw. GameOrderSkyBoxes measures each sky box by the squared diagonal of its vertices'
 * bounding box, then rearranges only those entries, smallest first.
 */
#include "game/CGStaticObject.h"

#include <GL/gl.h>

#include <algorithm>
#include <cfloat>
#include <utility>

void CGStaticObject::Draw() {
    glPushMatrix();
    // In GL order each vertex is translated first and the result is rotated about the origin.
    glRotatef(rotationAngle, rotationAxis[0], rotationAxis[1], rotationAxis[2]);
    glTranslatef(translation[0], translation[1], translation[2]);
    CGObject::Draw();
    glPopMatrix();
}

void CGSkyBox::Draw() {
    glDisable(GL_LIGHTING);
    glColor4f(1, 1, 1, 1);   // unlit: the texture shows as it is
    // CGObject::Draw is called directly, so a sky box gets no rotation or translation.
    CGObject::Draw();
    glEnable(GL_LIGHTING);
}

namespace {

// The squared diagonal of the box around the object's corners (-1 without any).
float SquaredExtent(const CGObject& object) {
    float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    bool any = false;
    for (const CGPart& part : object.parts)
        for (size_t i = 0; i + 2 < part.vertices.size(); i += 3) {
            any = true;
            for (size_t c = 0; c < 3; ++c) {
                lo[c] = std::min(lo[c], part.vertices[i + c]);
                hi[c] = std::max(hi[c], part.vertices[i + c]);
            }
        }
    // -1 sorts a box without vertices before every measured one.
    if (!any) return -1;
    float sum = 0;
    for (int c = 0; c < 3; ++c) sum += (hi[c] - lo[c]) * (hi[c] - lo[c]);
    return sum;
}

}  // namespace

void GameOrderSkyBoxes(std::vector<CGObject*>& objects) {
    std::vector<size_t> places;
    std::vector<std::pair<float, CGObject*>> skies;
    for (size_t i = 0; i < objects.size(); ++i)
        if (dynamic_cast<CGSkyBox*>(objects[i]) != nullptr) {
            places.push_back(i);
            skies.emplace_back(SquaredExtent(*objects[i]), objects[i]);
        }
    std::stable_sort(skies.begin(), skies.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Example: sky boxes at indices 2 and 5 with extents 9 and 4. Index 2 gets the extent-4 box
    // and index 5 the extent-9 one; other indices are untouched.
    for (size_t k = 0; k < places.size(); ++k) objects[places[k]] = skies[k].second;
}
