/*
 * Collects the textures a material shows and builds the warning text for a texture that a writer
 * leaves out. KDuzMaterialTexturesOf finds the textures connected to the material's own
 * properties. KDuzLayerChannelTextures keeps each non-diffuse texture element of a mesh's layers,
 * together with a node's view of its entries. Its Of method then resolves the textures of one
 * polygon through the element's mapping and reference modes. kChannelProperties maps each channel
 * to a property name, so both kinds of result name a property that writers can look up in their
 * slot tables.
 */
#include "sdk/formats/KDuzMaterialTextures.h"

#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/scene/KDuzScene.h"

namespace duzsdk {

namespace {

// One channel and the property it stands for. Lookup is a linear scan, and the first matching row
// wins.
struct ChannelProperty {
    int channel;
    const char* property;
};
// One row per texture channel, in type order.
constexpr ChannelProperty kChannelProperties[] = {
    {eLayerElementDiffuseTextures, "DiffuseColor"},
    {eLayerElementEmissiveTextures, "EmissiveColor"},
    {eLayerElementEmissiveFactorTextures, "EmissiveFactor"},
    {eLayerElementAmbientTextures, "AmbientColor"},
    {eLayerElementAmbientFactorTextures, "AmbientFactor"},
    {eLayerElementDiffuseFactorTextures, "DiffuseFactor"},
    {eLayerElementSpecularTextures, "SpecularColor"},
    {eLayerElementNormalMapTextures, "NormalMap"},
    {eLayerElementSpecularFactorTextures, "SpecularFactor"},
    {eLayerElementShininessTextures, "ShininessExponent"},
    {eLayerElementBumpTextures, "Bump"},
    {eLayerElementTransparentTextures, "TransparentColor"},
    {eLayerElementTransparencyFactorTextures, "TransparencyFactor"},
    {eLayerElementReflectionTextures, "ReflectionColor"},
    {eLayerElementReflectionFactorTextures, "ReflectionFactor"},
};

}  // namespace

// A null material gives an empty result. Each texture found is tagged with its property's name and
// channel 0, which marks it as connected to the property rather than coming from a layer channel.
std::vector<KDuzMaterialTexture> KDuzMaterialTexturesOf(const KDuzSurfaceMaterial* material) {
    std::vector<KDuzMaterialTexture> found;
    if (material == nullptr) return found;
    std::vector<KDuzObject*> sources;
    for (int p = 0; p < material->GetPropertyCount(); ++p) {
        // Tested before GetPropertyAt: a property without a made handle holds no connection, and
        // skipping it keeps this walk from making one.
        if (!material->IsPropertyHandleMade(p)) continue;
        const KDuzProperty property = material->GetPropertyAt(p);
        if (!property.IsValid() || property.GetSrcObjectCount() == 0) continue;
        KDuzCollectSrcObjects(&property, KDuzTexture::ClassId(), sources);
        // The collection is by class id, and the dynamic_cast keeps only the objects that really
        // are textures.
        for (KDuzObject* source : sources)
            if (auto* texture = dynamic_cast<KDuzTexture*>(source)) found.push_back({property.GetName(), texture});
    }
    return found;
}

// Returns null for any type missing from the table, such as an element type that is not a texture
// channel.
const char* KDuzTextureChannelProperty(int channel) {
    for (const ChannelProperty& row : kChannelProperties)
        if (row.channel == channel) return row.property;
    return nullptr;
}

// With objects null, each element's entries are the mesh's own, so no node-specific textures
// appear. A null mesh leaves the object empty. mByPolygon becomes true once any element maps other
// than eAllSame; for example, one eAllSame element and one eByPolygon element give true.
KDuzLayerChannelTextures::KDuzLayerChannelTextures(KDuzNodeLayerObjects* objects, KDuzNode* node,
                                                   const KDuzMesh* mesh)
    : mMesh(mesh) {
    for (int l = 0; mesh != nullptr && l < mesh->GetLayerCount(); ++l) {
        const KDuzLayer* layer = mesh->GetLayer(l);
        for (int channel : kDuzTextureChannels) {
            // The diffuse channel is left to the writers as the faces' own texture, so counting it
            // here would write it twice.
            if (channel == eLayerElementDiffuseTextures) continue;
            // A null layer, or a layer without this channel's element, adds nothing.
            const KDuzLayerElementTexture* element = layer != nullptr ? layer->GetTexturesOfType(channel) : nullptr;
            if (element == nullptr) continue;
            mElements.push_back({element, channel,
                                 objects != nullptr ? objects->Textures(node, mesh, l, channel)
                                                    : KDuzNodeLayerObjects::Entries(mesh, l, channel)});
            mByPolygon = mByPolygon || element->GetMappingMode() != KDuzLayerElement::eAllSame;
        }
    }
}

// Each element gives at most one texture, and the output keeps the order of mElements.
void KDuzLayerChannelTextures::Of(int polygon, std::vector<KDuzMaterialTexture>& out) const {
    out.clear();
    for (const Element& at : mElements) {
        // The entry of the polygon: its own, the one for all, or that of
        // its first corner.
        int position = -1;
        switch (at.element->GetMappingMode()) {
            case KDuzLayerElement::eByPolygon: position = polygon; break;
            case KDuzLayerElement::eAllSame: position = 0; break;
            case KDuzLayerElement::eByControlPoint: position = mMesh->GetPolygonVertex(polygon, 0); break;
            // mStart is the position of the polygon's first corner among all polygon corners. For
            // example, a polygon with mStart 6 and mSize 3 reads entry 6. A polygon that is out of
            // range or has no corners leaves -1.
            case KDuzLayerElement::eByPolygonVertex: {
                const KTypedArray<KDuzMeshPolygon>& polygons = mMesh->GetPolygonArray();
                if (polygon >= 0 && polygon < polygons.Count() && polygons.Data()[polygon].mSize > 0)
                    position = polygons.Data()[polygon].mStart;
                break;
            }
            default: break;
        }
        // Unhandled mapping modes and polygons without a corner contribute nothing for this
        // element.
        if (position < 0) continue;
        const int index = at.element->GetReferenceMode() == KDuzLayerElement::eDirect
                              ? position
                              : at.element->GetIndexArray().GetAt(position, -1);
        // A negative index gives no texture here, even though Entries can answer for kept places.
        KDuzTexture* texture = index >= 0 ? at.entries.Texture(index) : nullptr;
        if (texture != nullptr) out.push_back({KDuzTextureChannelProperty(at.channel), texture, at.channel});
    }
}

// Example: texture "T" on property "Bump" of material "M" with why "no slot" gives: texture "T" on
// property "Bump" of material "M" is not written: no slot.
std::string KDuzMaterialTextureNotWritten(const KDuzSurfaceMaterial* material, const KDuzMaterialTexture& entry,
                                          const char* why) {
    const char* texture = entry.texture != nullptr ? entry.texture->GetName() : "";
    const char* name = material != nullptr ? material->GetName() : "";
    std::string where;
    // A nonzero channel marks a layer-channel texture, which is named by its type row's
    // channelDataType; an unknown row gives an empty channel name.
    if (entry.channel != 0) {
        const KDuzLayerElementTypeRow* row = KDuzLayerElementTypeRowOf(entry.channel);
        where = std::string("in the \"") + (row != nullptr ? row->channelDataType : "") + "\" channel of the faces";
    } else {
        where = "on property \"" + entry.property + "\"";
    }
    return std::string("texture \"") + (texture != nullptr ? texture : "") + "\" " + where + " of material \"" +
           (name != nullptr ? name : "") + "\" is not written: " + why;
}

}  // namespace duzsdk
