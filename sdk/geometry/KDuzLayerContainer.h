// The node attribute that owns a geometry's numbered layers. Every geometry
// derives from it; readers fill the layers through it and the game reads
// the normals, UVs and materials of layer 0 through it.
#pragma once

#include "sdk/base/KDynamicArray.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/scene/KDuzNodeAttribute.h"

namespace duzsdk {

class KDuzSurfaceMaterial;
class KDuzTexture;

class KDuzLayerContainer : public KDuzNodeAttribute {
public:
    // How far past the last layer AddMaterial and AddTexture may reach: an
    // index read from a file must not make the container allocate layers
    // without bound.
    static constexpr int kMaxLayersAddedAtOnce = 64;

    KDuzLayerContainer(KDuzSdkManager* manager, const char* name);
    ~KDuzLayerContainer() override;

    static KDuzLayerContainer* Create(KDuzSdkManager* manager, const char* name);
    static KDuzPlug* ClassCreator(KDuzSdkManager* manager, const char* name);
    static KClassId ClassId();

    // ---- KDuzPlug / KDuzObject ----
    KClassId GetClassId() const override;
    // Hands a new scene to the materials and textures the layers list
    // directly (reference modes 0 and 2), then joins it. Nothing when the
    // scene is unchanged or when the container is in another scene already.
    void ConnectToScene(KDuzObject* scene) override;

    // ---- layers (indices are 0-based) ----
    // Appends an empty layer; its index, or -1 when it cannot be made.
    int CreateLayer();
    int GetLayerCount() const { return mMoreLayers != nullptr ? 1 + mMoreLayers->Count() : 0; }
    // Null for an index outside 0 .. count - 1.
    KDuzLayer* GetLayer(int index) const;
    // Layers that have the element of that type: with uv the channel's UV
    // element is tested (KDuzLayer::GetUVsOfType), else the element itself.
    int GetLayerCountOfType(int type, bool uv = false) const;
    // The index of the n-th layer (0-based) whose element of that type is
    // present (KDuzLayer::GetLayerElementOfType (type, uv)); -1 when fewer.
    int GetLayerIndexOfType(int n, int type, bool uv = false) const;
    KDuzLayer* GetLayerOfType(int n, int type, bool uv = false) const;
    // Deletes every layer, last first. The elements stay with the manager.
    void ClearLayers();
    // Replaces the layers by copies of the other's, with new elements of
    // equal contents made through this container's manager.
    bool CopyLayers(const KDuzLayerContainer& other);

    // ---- materials and textures of a layer ----
    // Creates the layers up to layerIndex (at most kMaxLayersAddedAtOnce
    // past the last), the element when missing, and appends the object to
    // its direct array. The new index; -1 for a null object, a bad layer
    // index, a failed creation, or a material that is there already.
    // An element without a mapping (a new one) is given one: all same,
    // index to direct, index 0, so that the first object added is the
    // whole geometry's in every writer. A mapping set before (by polygon,
    // InitMaterialIndices, InitTextureIndices) is kept.
    int AddMaterial(KDuzSurfaceMaterial* material, int layerIndex = 0);
    // The same for a texture channel (3, 10 to 23); a texture that is there
    // already gives its index.
    int AddTexture(KDuzTexture* texture, int layerIndex = 0, int channel = 3);

    // Direct and index-to-direct elements count their direct entries; index
    // elements count the distinct indices, capped by the objects of that
    // class connected to the attribute's node (0 without a node).
    int GetMaterialCount(int layerIndex = 0) const;
    // The direct entry, or for index elements the node's index-th
    // connected material; null when out of range or missing.
    KDuzSurfaceMaterial* GetMaterial(int index, int layerIndex = 0) const;
    // The first direct entry whose name equals the text byte for byte; -1
    // for a null name or when none does.
    int GetMaterialIndex(const char* name, int layerIndex = 0) const;
    int GetTextureCount(int layerIndex = 0, int channel = 3) const;
    KDuzTexture* GetTexture(int index, int layerIndex = 0, int channel = 3) const;
    int GetTextureIndex(const char* name, int layerIndex = 0, int channel = 3) const;

    // ---- places ----
    // Whether a material or texture element keeps its entries' places (the
    // geometry is shown by several nodes, or was).
    bool KeepsPlaces() const;
    // Gives every material and texture entry without a place one, the
    // elements keeping places from then on: the place its object has in
    // another element, else in the reference's own list (then in another
    // node's), else one past every place the entries and the nodes' lists
    // reach. False when memory runs out (entries then lack places).
    bool GivePlaces(const KDuzNode* reference) noexcept;
    // The same for a geometry that keeps places or is shown by several nodes.
    void GivePlacesIfShared() noexcept;
    void NodeAttached(KDuzNode& node) override;
    // The materials and textures of every layer's elements.
    void CollectListedObjects(std::vector<KDuzObject*>& out) const override;

protected:
    // Gives an element that maps nothing the whole-geometry mapping of
    // AddMaterial and AddTexture; false when memory runs out.
    static bool MapWholeGeometry(KDuzLayerElement& element);
    // The material and texture part of ConnectToScene, without the guards.
    void ConnectLayerObjectsToScene(KDuzObject* scene);
    // The layer at index, creating layers up to it when allowed; null when
    // the index is negative or too far past the last layer.
    KDuzLayer* GetOrCreateLayer(int index);

private:
    // AddMaterial and AddTexture on an element whose entries all went but
    // whose polygons keep their places: the object takes every place. True
    // when it did; throws std::bad_alloc, leaving the element as it was.
    template <class Object, class Element>
    bool FillKeptPlaces(Element& element, Object* object);
    // The rest of AddMaterial and AddTexture, once the object is known to
    // be new to the element.
    template <class Object, class Element>
    int AddObject(Element& element, Object* object);
    // Joins the object to each scene that holds the geometry.
    void JoinScenesOf(KDuzObject& object) const;

    // The list of a container with its first layer alone: empty, shared and
    // never changed.
    static KPointerArray<KDuzLayer>* FirstLayerOnly();

    // Most geometries have one layer: the first lives in place (nothing is
    // allocated for it), the others one at a time in a list made for the
    // second, so that a geometry of one layer carries one pointer for them
    // and for whether it has the first: null without layers, FirstLayerOnly
    // with the first alone, else the list of the others (owned).
    KDuzLayer mFirstLayer;
    KPointerArray<KDuzLayer>* mMoreLayers = nullptr;
};

}  // namespace duzsdk
