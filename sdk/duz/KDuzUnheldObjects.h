// Objects that a scene's objects link to but the scene itself does not
// hold: a texture on a material's colour, a material or an attribute on a
// node (a geometry the node shares with nodes of another scene, which holds
// it). The DUZ
// writers write the scene's objects, and would write the links to these
// without the objects they name, which a read then drops. For the write the
// scene holds them as well; it lets them go again afterwards.
#pragma once

#include <vector>

#include "sdk/object/KPlugHandle.h"

namespace duzsdk {

class KDuzObject;
class KDuzScene;
class KPlug;

class KDuzUnheldObjects {
public:
    // Finds them (materials, textures, videos and node attributes, at any
    // depth of links from the scene's objects) and connects them to the scene.
    explicit KDuzUnheldObjects(KDuzScene* scene);
    // Disconnects what it connected; objects gone since are passed over.
    ~KDuzUnheldObjects();
    KDuzUnheldObjects(const KDuzUnheldObjects&) = delete;
    KDuzUnheldObjects& operator=(const KDuzUnheldObjects&) = delete;

    int Count() const { return static_cast<int>(mHeld.size()); }

private:
    // Whether the scene held the video before the write: a video the write
    // made for a texture the scene does not hold goes with the texture.
    bool WasHeld(const KDuzObject* video) const;

    KDuzScene* mScene;
    std::vector<HdlKObject> mHeld;
    std::vector<const KPlug*> mVideosHeldBefore;
};

}  // namespace duzsdk
