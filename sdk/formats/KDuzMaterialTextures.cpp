#include "sdk/formats/KDuzMaterialTextures.h"

#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/scene/KDuzScene.h"

namespace duzsdk {

std::vector<KDuzMaterialTexture> KDuzMaterialTexturesOf(const KDuzSurfaceMaterial* material) {
    std::vector<KDuzMaterialTexture> found;
    if (material == nullptr) return found;
    std::vector<KDuzObject*> sources;
    for (int p = 0; p < material->GetPropertyCount(); ++p) {
        if (!material->IsPropertyHandleMade(p)) continue;
        const KDuzProperty property = material->GetPropertyAt(p);
        if (!property.IsValid() || property.GetSrcObjectCount() == 0) continue;
        KDuzCollectSrcObjects(&property, KDuzTexture::ClassId(), sources);
        for (KDuzObject* source : sources)
            if (auto* texture = dynamic_cast<KDuzTexture*>(source)) found.push_back({property.GetName(), texture});
    }
    return found;
}

std::string KDuzMaterialTextureNotWritten(const KDuzSurfaceMaterial* material, const KDuzMaterialTexture& entry,
                                          const char* why) {
    const char* texture = entry.texture != nullptr ? entry.texture->GetName() : "";
    const char* name = material != nullptr ? material->GetName() : "";
    return std::string("texture \"") + (texture != nullptr ? texture : "") + "\" on property \"" + entry.property +
           "\" of material \"" + (name != nullptr ? name : "") + "\" is not written: " + why;
}

}  // namespace duzsdk
