// The scene's passes that work on geometry layers, meshes, textures and
// videos, and the layer walk of the duplicate-name finder. The scene sits
// below the geometry, so these live here and are installed into it.
#pragma once

#include <cstddef>
#include <unordered_map>

namespace duzsdk {

class KDuzLayerContainer;
class KDuzNode;
class KDuzScene;

// The node against which a geometry's layer elements name materials and
// textures by position. A geometry on one node uses that node; one shared
// by several uses the last of them in the order a file lists the scene's
// nodes: pre-order from the root, then the nodes not under the root in the
// scene's order. Readers resolve against the last node a file links the
// geometry to, so writing and reading agree on it.
class KDuzLayerReferenceNodes {
public:
    explicit KDuzLayerReferenceNodes(KDuzScene* scene);
    ~KDuzLayerReferenceNodes();
    KDuzLayerReferenceNodes(const KDuzLayerReferenceNodes&) = delete;
    KDuzLayerReferenceNodes& operator=(const KDuzLayerReferenceNodes&) = delete;

    // Null for a geometry on no node.
    KDuzNode* Of(const KDuzLayerContainer& geometry);

private:
    void Build();

    KDuzScene* mScene;
    std::unordered_map<const KDuzNode*, size_t> mOrder;
    bool mBuilt = false;
};

// Installs the scene's layer passes and the finder's layer walk; the SDK
// does it once with its class creators.
void KDuzInstallSceneLayerPasses();

}  // namespace duzsdk
