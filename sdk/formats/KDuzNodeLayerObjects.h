// The materials and textures a node shows through the layer elements of its
// mesh. The entries of a mesh shown by several nodes keep places (see
// KDuzLayerContainer::GivePlaces): a node that lists an object of its own in
// an entry's place shows it instead of the entry, and the mesh's entry
// where it lists none (past the end of its list, or in the place one of its
// own left when destroyed). A polygon whose entry went keeps its place
// (KDuzPlaceIndex): it shows what a node lists there, else none. The
// writers of formats that give each mesh or instance its own materials take
// them from here, so that nodes sharing one mesh in many colours keep their
// colours.
#pragma once

#include <unordered_map>
#include <vector>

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
        // The mesh's own entries, as a node of its own shows them: its
        // materials, or with a channel its textures of that channel.
        explicit Entries(const KDuzLayerContainer* mesh = nullptr, int layer = 0, int channel = -1)
            : mMesh(mesh), mLayer(layer), mChannel(channel) {}

        // What a polygon whose element's index is `index` shows: the node's
        // own there, else what the mesh gives (GetMaterial / GetTexture).
        KDuzSurfaceMaterial* Material(int index) const;
        KDuzTexture* Texture(int index) const;
        // Whether the node shows some object other than the mesh's; whether
        // it does for `index`.
        bool Own() const { return mDiffers; }
        bool OwnAt(int index) const { return Entry(index) != nullptr; }

        // What the node shows as one list a file can hold: the element's
        // entries as the node shows them, then what it lists in the places
        // whose entries went (where polygons keep them). The count, an
        // object of the list, and the position in it of what a polygon of
        // index `index` shows (-1 for none).
        int ListCount() const;
        KDuzObject* Listed(int position) const;
        int ListPosition(int index) const;
        // The place a polygon keeps for the object at `position` past the
        // entries; -1 for an entry.
        int ListedPlace(int position) const;
        // The element's entries, the first part of the list.
        int EntryCount() const;

    private:
        friend class KDuzNodeLayerObjects;
        KDuzObject* Entry(int index) const;
        KDuzObject* Object(int index) const;

        const KDuzLayerContainer* mMesh;
        int mLayer;
        int mChannel;   // of textures; -1 for materials
        // By entry; null where the mesh's entry holds. Empty when it holds
        // everywhere, as for a mesh of one node.
        std::vector<KDuzObject*> mOwn;
        // The node's list by place, for polygons whose entry went.
        std::vector<KDuzObject*> mByPlace;
        // The places kept by polygons where the node lists an object, in
        // the list's order past the entries; each one's position there.
        std::vector<int> mShownPlaces;
        std::vector<int> mPositionOfPlace;
        bool mDiffers = false;
    };

    explicit KDuzNodeLayerObjects(KDuzScene* scene = nullptr);
    ~KDuzNodeLayerObjects();
    KDuzNodeLayerObjects(const KDuzNodeLayerObjects&) = delete;
    KDuzNodeLayerObjects& operator=(const KDuzNodeLayerObjects&) = delete;

    // The material element of layer `layer` of `mesh`, as `node` shows it.
    // `mesh` is the node's geometry or a mesh made from it (which copies its
    // elements with their places). Linear in the element's entries and the
    // node's connections; the element's polygons are walked once per
    // element, not per node.
    Entries Materials(KDuzNode* node, const KDuzLayerContainer* mesh, int layer = 0);
    // The same for the texture element of a channel.
    Entries Textures(KDuzNode* node, const KDuzLayerContainer* mesh, int layer, int channel);

private:
    template <class Object, class Element>
    void Fill(Entries& entries, KDuzNode* node, const Element* element);
    // The places the element's indices keep for entries that went, each
    // once, found once per element.
    const std::vector<int>& KeptPlaces(const KDuzLayerElement* element);

    std::unordered_map<const KDuzLayerElement*, std::vector<int>> mKept;
    std::vector<KDuzObject*> mListed;   // scratch: the node's connections of one class
};

}  // namespace duzsdk
