// The material and texture layer elements of a scene's geometries and the
// materials and textures connected to their nodes, kept so that a writer
// that connects the elements' objects to the nodes for the file
// (KDuzScene::ConnectLayerMaterialsToNodes and ...TexturesToNode, which
// bring the elements to index-to-direct form over the nodes' connections)
// can give the caller's scene back as it was.
#pragma once

#include <memory>
#include <vector>

#include "sdk/object/KDuzHeldObject.h"

namespace duzsdk {

class KDuzLayerElementMaterial;
class KDuzLayerElementTexture;
class KDuzNode;
class KDuzObject;
class KDuzScene;

class KDuzLayerObjectsSnapshot {
public:
    // Keeps the state of every material and texture element of the scene's
    // geometries on nodes, and those nodes' material and texture connections.
    // Throws std::bad_alloc when memory cannot hold it all.
    explicit KDuzLayerObjectsSnapshot(KDuzScene* scene);
    ~KDuzLayerObjectsSnapshot();
    KDuzLayerObjectsSnapshot(const KDuzLayerObjectsSnapshot&) = delete;
    KDuzLayerObjectsSnapshot& operator=(const KDuzLayerObjectsSnapshot&) = delete;

    // Gives every element its kept state back, and disconnects from each
    // node, and from the scene, the materials and textures connected to it
    // since. Needs no memory.
    // What was destroyed meanwhile (from a write's progress listener) is
    // left out: a node or geometry that went gets nothing back, and a kept
    // state holds none of the objects that went.
    void Restore();

private:
    // The geometry that owns an element (the element goes with it), and the
    // objects of the kept state's direct array, entry by entry.
    struct KeptOwner {
        KDuzHeldObject<KDuzObject> geometry;
        std::vector<KDuzHeldObject<KDuzObject>> entries;
    };
    struct KeptMaterials {
        KDuzLayerElementMaterial* element;
        std::unique_ptr<KDuzLayerElementMaterial> kept;
        KeptOwner owner;
    };
    struct KeptTextures {
        KDuzLayerElementTexture* element;
        std::unique_ptr<KDuzLayerElementTexture> kept;
        KeptOwner owner;
    };
    struct KeptNode {
        KDuzHeldObject<KDuzNode> node;
        std::vector<KDuzObject*> connected;   // its materials and textures, sorted
    };

    // The owner of an element of the geometry whose kept state is `kept`.
    template <class Element>
    static KeptOwner OwnerOf(KDuzObject* geometry, const Element& kept);
    // False when the geometry went; else drops from the kept state the
    // entries whose objects went.
    template <class Element>
    static bool DropGone(const KeptOwner& owner, Element& kept) noexcept;

    KDuzScene* mScene = nullptr;
    std::vector<KDuzObject*> mSceneObjects;   // the scene's materials and textures, sorted
    std::vector<KeptMaterials> mMaterials;
    std::vector<KeptTextures> mTextures;
    std::vector<KeptNode> mNodes;
};

}  // namespace duzsdk
