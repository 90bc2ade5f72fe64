// The material and texture layer elements of a scene's geometries and the
// materials and textures connected to their nodes, kept so that a writer
// that connects the elements' objects to the nodes for the file
// (KDuzScene::ConnectLayerMaterialsToNodes and ...TexturesToNode, which
// bring the elements to index-to-direct form over the nodes' connections)
// can give the caller's scene back as it was.
#pragma once

#include <memory>
#include <vector>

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
    void Restore();

private:
    struct KeptMaterials {
        KDuzLayerElementMaterial* element;
        std::unique_ptr<KDuzLayerElementMaterial> kept;
    };
    struct KeptTextures {
        KDuzLayerElementTexture* element;
        std::unique_ptr<KDuzLayerElementTexture> kept;
    };
    struct KeptNode {
        KDuzNode* node;
        std::vector<KDuzObject*> connected;   // its materials and textures, sorted
    };

    KDuzScene* mScene = nullptr;
    std::vector<KDuzObject*> mSceneObjects;   // the scene's materials and textures, sorted
    std::vector<KeptMaterials> mMaterials;
    std::vector<KeptTextures> mTextures;
    std::vector<KeptNode> mNodes;
};

}  // namespace duzsdk
