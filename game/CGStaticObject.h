#pragma once

#include "game/CGObject.h"

// Static scenery: drawn rotated by its [transformation] angle and then
// translated; gets one frozen mesh actor per part.
class CGStaticObject : public CGObject {
public:
    explicit CGStaticObject(const std::string& settingsDirectory, const CGTexture* textures = nullptr,
                            const CGShader* shader = nullptr) {
        Bind(settingsDirectory, textures, shader);
    }
    void Draw() override;
};

// A sky box: an unlit static model without physics.
class CGSkyBox : public CGStaticObject {
public:
    using CGStaticObject::CGStaticObject;
    void Draw() override;
};

// Sky boxes nest around the level, each larger one behind the others. Puts
// them smallest first, in the places they took as a group among the objects
// (the others keep theirs): each larger box then lies behind the ones drawn
// before it and fails the depth test, instead of being textured over the
// whole sky and painted over again. Opaque, unlit and unblended, nested sky
// boxes give the same picture in either order. Boxes of one size keep their
// order.
void GameOrderSkyBoxes(std::vector<CGObject*>& objects);

// Objects that move or animate (the user's character, the opponent, cranes).
class CGDynamicObject : public CGObject {
public:
    CGDynamicObject() = default;
    explicit CGDynamicObject(const std::string& settingsDirectory, const CGTexture* textures = nullptr,
                             const CGShader* shader = nullptr) {
        Bind(settingsDirectory, textures, shader);
    }
};
