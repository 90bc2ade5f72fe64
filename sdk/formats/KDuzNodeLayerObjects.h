// The materials and textures a node shows through the layer elements of its
// mesh. A mesh shared by several nodes names them by place among the
// connections of one node, the reference (see KDuzLayerReferenceNodes), and
// its direct arrays hold that node's; every other node that lists objects
// of its own shows its own in the same places, as a DUZ 6 file stores such
// a mesh; the mesh's own where it lists none (past the end of its list, or
// in the place one of its own left when destroyed). The writers of formats
// that give each mesh or instance its own materials take them from here,
// so that nodes sharing one mesh in many colours keep their colours.
#pragma once

#include <unordered_map>
#include <vector>

#include "sdk/geometry/KDuzSceneLayerPasses.h"

namespace duzsdk {

class KDuzLayerContainer;
class KDuzLayerElement;
class KDuzNode;
class KDuzObject;
class KDuzScene;
class KDuzSurfaceMaterial;
class KDuzTexture;

class KDuzNodeLayerObjects {
public:
    // The entries of one material or texture element as one node shows them.
    class Entries {
    public:
        // The mesh's own entries, as a node of its own shows them.
        explicit Entries(const KDuzLayerContainer* mesh = nullptr, int layer = 0, int channel = 3)
            : mMesh(mesh), mLayer(layer), mChannel(channel) {}

        // Entry `index` as the element's indices name it: the node's own
        // there, else what the mesh gives (GetMaterial / GetTexture).
        KDuzSurfaceMaterial* Material(int index) const;
        KDuzTexture* Texture(int index) const;
        // Whether the node shows some entry other than the mesh's; whether
        // it does at `index`.
        bool Own() const { return !mOwn.empty(); }
        bool OwnAt(int index) const { return Entry(index) != nullptr; }

    private:
        friend class KDuzNodeLayerObjects;
        KDuzObject* Entry(int index) const {
            return index >= 0 && static_cast<size_t>(index) < mOwn.size() ? mOwn[static_cast<size_t>(index)] : nullptr;
        }

        const KDuzLayerContainer* mMesh;
        int mLayer;
        int mChannel;   // of textures
        // By index; null where the mesh's entry holds. Empty when it holds
        // everywhere, as for a mesh of one node.
        std::vector<KDuzObject*> mOwn;
    };

    explicit KDuzNodeLayerObjects(KDuzScene* scene);
    ~KDuzNodeLayerObjects();
    KDuzNodeLayerObjects(const KDuzNodeLayerObjects&) = delete;
    KDuzNodeLayerObjects& operator=(const KDuzNodeLayerObjects&) = delete;

    // The material element of layer `layer` of `mesh`, as `node` shows it.
    // `mesh` is the node's geometry or a mesh made from it (which copies its
    // elements); the node's geometry names the reference. Linear in the
    // element's entries and the node's connections, the reference's walked
    // once per element.
    Entries Materials(KDuzNode* node, const KDuzLayerContainer* mesh, int layer = 0);
    // The same for the texture element of a channel.
    Entries Textures(KDuzNode* node, const KDuzLayerContainer* mesh, int layer, int channel);

private:
    template <class Object, class Element>
    void Fill(Entries& entries, KDuzNode* node, const Element* element);
    // Where each direct entry sits among the reference's connections of the
    // class (-1 where it does not), made once per element.
    template <class Object, class Direct>
    const std::vector<int>& Places(const KDuzLayerElement* element, const Direct& direct, const KDuzNode& reference);

    KDuzLayerReferenceNodes mReferences;
    // The reference of each geometry asked about; null for one on a single node.
    std::unordered_map<const KDuzLayerContainer*, const KDuzNode*> mReferenceOf;
    std::unordered_map<const KDuzLayerElement*, std::vector<int>> mPlaces;
    std::vector<KDuzObject*> mListed;   // scratch: the node's connections of one class
};

}  // namespace duzsdk
