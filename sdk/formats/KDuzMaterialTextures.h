// The textures connected to a material's properties (a texture on a Phong's
// "DiffuseColor", as a scene built through the API has it), which the OBJ,
// 3DS and Collada writers write beside those of the mesh layers, each in
// the slot its format has for the property. A texture a format has no slot
// for is named in a warning of the export, never dropped silently.
#pragma once

#include <string>
#include <vector>

#include "sdk/formats/KDuzNodeLayerObjects.h"

namespace duzsdk {

class KDuzLayerElementTexture;
class KDuzMesh;
class KDuzSurfaceMaterial;
class KDuzTexture;

struct KDuzMaterialTexture {
    std::string property;   // the name of the property it is connected to
    KDuzTexture* texture = nullptr;
    // The texture channel of the mesh layers it is on; 0 for a texture
    // connected to the property itself.
    int channel = 0;

    bool operator==(const KDuzMaterialTexture& other) const {
        return texture == other.texture && channel == other.channel && property == other.property;
    }
    bool operator<(const KDuzMaterialTexture& other) const {
        if (channel != other.channel) return channel < other.channel;
        if (texture != other.texture) return texture < other.texture;
        return property < other.property;
    }
};

// The textures connected to the material's properties, the properties in
// the material's order, each one's textures in connection order. Only a
// property with a handle can hold a connection: none is made here.
std::vector<KDuzMaterialTexture> KDuzMaterialTexturesOf(const KDuzSurfaceMaterial* material);

// The material property a texture channel of the mesh layers stands for
// ("EmissiveColor" for the emissive channel, "Bump" for the bump channel);
// null for a type that is no texture channel.
const char* KDuzTextureChannelProperty(int channel);

// The textures a mesh's layers hold in the channels other than the diffuse
// one, which the writers take as the faces' own texture: the Collada reader
// puts a material's emission, ambient, specular, transparent and reflective
// textures there. Each as the property its channel stands for, so that a
// format writes it in the slot it has for that property.
class KDuzLayerChannelTextures {
public:
    // The elements of every layer of the mesh; `node` (may be null) shows
    // its own textures where it lists them on a shared mesh.
    KDuzLayerChannelTextures() = default;
    KDuzLayerChannelTextures(KDuzNodeLayerObjects* objects, KDuzNode* node, const KDuzMesh* mesh);

    bool Empty() const { return mElements.empty(); }
    // Whether two polygons may show different textures.
    bool ByPolygon() const { return mByPolygon; }
    // The textures polygon `p` shows, layer by layer, each layer's channels
    // in type order, into `out` (emptied first).
    void Of(int polygon, std::vector<KDuzMaterialTexture>& out) const;

private:
    struct Element {
        const KDuzLayerElementTexture* element;
        int channel;
        KDuzNodeLayerObjects::Entries entries;
    };
    const KDuzMesh* mMesh = nullptr;
    std::vector<Element> mElements;
    bool mByPolygon = false;
};

// The slot a format has for the textures of one property.
struct KDuzMaterialTextureSlot {
    const char* property;
    int slot;
};

// The slot of the property in a format's table; -1 for none.
template <size_t N>
int KDuzMaterialTextureSlotOf(const KDuzMaterialTextureSlot (&table)[N], const std::string& property) {
    for (const KDuzMaterialTextureSlot& row : table)
        if (property == row.property) return row.slot;
    return -1;
}

// What a warning says of a texture the export leaves out: 'texture "T" on
// property "P" of material "M" is not written: <why>', or for a texture of
// a layer channel 'texture "T" in the "C" channel of the faces of material
// "M" is not written: <why>'.
std::string KDuzMaterialTextureNotWritten(const KDuzSurfaceMaterial* material, const KDuzMaterialTexture& entry,
                                          const char* why);

}  // namespace duzsdk
