// The textures connected to a material's properties (a texture on a Phong's
// "DiffuseColor", as a scene built through the API has it), which the OBJ,
// 3DS and Collada writers write beside those of the mesh layers, each in
// the slot its format has for the property. A texture a format has no slot
// for is named in a warning of the export, never dropped silently.
#pragma once

#include <string>
#include <vector>

namespace duzsdk {

class KDuzSurfaceMaterial;
class KDuzTexture;

struct KDuzMaterialTexture {
    std::string property;   // the name of the property it is connected to
    KDuzTexture* texture = nullptr;
};

// The textures connected to the material's properties, the properties in
// the material's order, each one's textures in connection order. Only a
// property with a handle can hold a connection: none is made here.
std::vector<KDuzMaterialTexture> KDuzMaterialTexturesOf(const KDuzSurfaceMaterial* material);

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
// property "P" of material "M" is not written: <why>'.
std::string KDuzMaterialTextureNotWritten(const KDuzSurfaceMaterial* material, const KDuzMaterialTexture& entry,
                                          const char* why);

}  // namespace duzsdk
