// Materials that instances bind to their geometry: the places of the
// symbols, the meshes that nodes binding alike share, and the textures a
// material bound under another symbol or on other coordinate sets brings.
#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "sdk/formats/collada/KDuzReaderCollada.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/scene/KDuzNode.h"

namespace duzsdk {

bool KDuzReaderCollada::ReadBoundMaterials(xmlNode* instance, const KDuzLayerContainer* library, KDuzNode* node,
                                           std::vector<BoundMaterial>& bound) {
    bound.clear();
    // The library's material places by name (the first of a name): looked
    // along for the first few symbols, listed once for more, as a look for
    // each symbol bound cost the square of a mesh's materials.
    constexpr int kLooksBeforeListing = 8;
    int looks = 0;
    std::unordered_map<std::string, int> placeOf;
    const auto placeOfSymbol = [&](const KString& symbol) {
        if (library == nullptr) return -1;
        if (++looks <= kLooksBeforeListing) return library->GetMaterialIndex(symbol.Buffer());
        if (looks == kLooksBeforeListing + 1) {
            const KDuzLayer* layer = library->GetLayer(0);
            const KDuzLayerElementMaterial* places = layer != nullptr ? layer->GetMaterials() : nullptr;
            const int count = places != nullptr ? places->GetDirectArray().Count() : 0;
            for (int i = 0; i < count; ++i)
                if (const KDuzSurfaceMaterial* material = places->GetDirectArray()[i])
                    placeOf.emplace(material->GetName(), i);
        }
        const auto place = placeOf.find(symbol.Buffer());
        return place != placeOf.end() ? place->second : -1;
    };
    for (xmlNode* bind = instance->children; bind != nullptr; bind = bind->next) {
        if (!ColladaIsElement(bind, "bind_material")) continue;
        xmlNode* common = ColladaFindTechniqueCommon(bind);
        if (common == nullptr) {
            NotifyError(KString("no <technique_common> node found for bind_material node "));
            return false;
        }
        ColladaNodeArray materials;
        ColladaFindChildrenByName(common, "instance_material", materials);
        for (xmlNode* instanceMaterial : materials) {
            BoundMaterial entry;
            entry.symbol = ColladaGetAttribute(instanceMaterial, "symbol");
            entry.element = instanceMaterial;
            entry.index = placeOfSymbol(entry.symbol);
            if (entry.index < 0) {
                NotifyWarning(KString("material of symbol ") + entry.symbol + " not found for node " +
                              node->GetName());
                continue;
            }
            const KString target = ColladaGetAttribute(instanceMaterial, "target");
            entry.targetId = target.MidToEnd(1);
            const auto material = mMaterials.find(entry.targetId.Buffer());
            if (material == mMaterials.end()) {
                NotifyError(KString("Library not found: ") + MissingReference(instanceMaterial, target));
                return false;
            }
            entry.material = material->second;
            bound.push_back(std::move(entry));
        }
    }
    return true;
}

std::vector<KDuzSurfaceMaterial*> KDuzReaderCollada::BoundPlaces(const KDuzLayerContainer* library,
                                                                 const std::vector<BoundMaterial>& bound) {
    const KDuzLayer* layer = library != nullptr ? library->GetLayer(0) : nullptr;
    const KDuzLayerElementMaterial* element = layer != nullptr ? layer->GetMaterials() : nullptr;
    std::vector<KDuzSurfaceMaterial*> places;
    if (element == nullptr) return places;
    const auto& direct = element->GetDirectArray();
    places.assign(direct.Data(), direct.Data() + direct.Count());
    // A later binding of a symbol replaces an earlier one.
    for (const BoundMaterial& entry : bound)
        if (entry.index >= 0 && entry.index < static_cast<int>(places.size())) places[entry.index] = entry.material;
    return places;
}

std::string KDuzReaderCollada::GeometryBindings(const std::vector<BoundMaterial>& bound,
                                                const std::vector<KDuzSurfaceMaterial*>& places) const {
    std::string key;
    // A node lists a material once: one bound in two places is told by the
    // mesh's own places, which only nodes binding the same share.
    std::unordered_set<const KDuzSurfaceMaterial*> seen;
    bool twice = false;
    for (const KDuzSurfaceMaterial* material : places) twice = twice || !seen.insert(material).second;
    if (twice) {
        key += "places";
        for (const KDuzSurfaceMaterial* material : places)
            key += ' ' + std::to_string(reinterpret_cast<std::uintptr_t>(material));
    }
    // A material bound under a symbol other than its id brings its textures
    // to the mesh's texture layers, on the coordinate sets the instance binds.
    for (const BoundMaterial& entry : bound) {
        const bool rebound = !(entry.symbol == entry.targetId) || entry.movesSets;
        if (!rebound || mTextureBindings.count(entry.targetId.Buffer()) == 0) continue;
        key += "\ntexture ";
        key += entry.symbol.Buffer();
        key += ' ';
        key += entry.targetId.Buffer();
        for (const xmlNode* input = entry.element->children; input != nullptr; input = input->next) {
            if (!ColladaIsElement(input, "bind_vertex_input")) continue;
            for (const char* name : {"semantic", "input_semantic", "input_set"}) {
                key += ' ';
                key += ColladaGetAttribute(input, name).Buffer();
            }
        }
    }
    // Such a mesh is the instance's own: it loses the textures the symbols
    // it binds to other materials got from the materials they name.
    if (BindsOtherTextures(bound)) {
        for (const BoundMaterial& entry : bound) {
            if (entry.symbol == entry.targetId || mTextureBindings.count(entry.symbol.Buffer()) == 0) continue;
            key += "\nuntextured ";
            key += entry.symbol.Buffer();
        }
    }
    return key;
}

bool KDuzReaderCollada::BindsOtherTextures(const std::vector<BoundMaterial>& bound) const {
    for (const BoundMaterial& entry : bound) {
        const bool other = !(entry.symbol == entry.targetId);
        if ((other || entry.movesSets) && mTextureBindings.count(entry.targetId.Buffer()) != 0) return true;
        // The polygons got the textures of the material the symbol names:
        // another bound there shows its own, or none.
        if (other && mTextureBindings.count(entry.symbol.Buffer()) != 0) return true;
    }
    return false;
}

void KDuzReaderCollada::GiveNodeMaterials(KDuzNode* node, KDuzMesh* mesh,
                                          const std::vector<KDuzSurfaceMaterial*>& places) {
    const KDuzLayer* layer = mesh->GetLayer(0);
    const KDuzLayerElementMaterial* element = layer != nullptr ? layer->GetMaterials() : nullptr;
    if (element == nullptr || element->GetDirectArray().Count() != static_cast<int>(places.size())) return;
    if (std::equal(places.begin(), places.end(), element->GetDirectArray().Data())) return;
    mNodeMaterialMeshes.insert(mesh);
    for (KDuzSurfaceMaterial* material : places) node->ConnectSrcObject(material);
}

void KDuzReaderCollada::BindMaterials(KDuzLayerContainer* geometry, const std::vector<BoundMaterial>& bound,
                                      bool own) {
    KDuzLayer* layer = geometry != nullptr ? geometry->GetLayer(0) : nullptr;
    KDuzLayerElementMaterial* element = layer != nullptr ? layer->GetMaterials() : nullptr;
    if (element == nullptr) return;
    auto* mesh = dynamic_cast<KDuzMesh*>(geometry);
    // The textures the geometry got from the material a symbol names are
    // that material's: an instance's own mesh shows another there. Taken
    // off in one pass, before the bound materials bring theirs.
    if (own && mesh != nullptr) {
        std::vector<char> places(static_cast<size_t>(element->GetDirectArray().Count()), 0);
        std::set<int> channels;
        for (const BoundMaterial& entry : bound) {
            const auto symbolBindings = mTextureBindings.find(entry.symbol.Buffer());
            if (entry.index < 0 || entry.index >= static_cast<int>(places.size()) ||
                (entry.symbol == entry.targetId && !entry.movesSets) || symbolBindings == mTextureBindings.end())
                continue;
            places[static_cast<size_t>(entry.index)] = 1;
            for (const ColladaTextureBinding& binding : symbolBindings->second) channels.insert(binding.channel);
        }
        if (!channels.empty()) UnbindMaterialTextures(mesh, places, channels);
    }
    // The polygons of each material place, listed the first time a binding
    // needs them: one pass over the polygons, not one for each binding.
    std::vector<std::vector<int>> polygonsOf;
    const auto polygonsOfPlace = [&](int place) -> const std::vector<int>& {
        if (polygonsOf.empty()) {
            polygonsOf.resize(static_cast<size_t>(element->GetDirectArray().Count()));
            const bool allSame = element->GetMappingMode() == KDuzLayerElement::eAllSame;
            const KTypedArray<int>& places = element->GetIndexArray();
            for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
                const int used = places.GetAt(allSame ? 0 : p, -1);
                if (used >= 0 && used < static_cast<int>(polygonsOf.size()))
                    polygonsOf[static_cast<size_t>(used)].push_back(p);
            }
        }
        return polygonsOf[static_cast<size_t>(place)];
    };
    ColladaTexturePlaces texturePlaces;
    for (const BoundMaterial& entry : bound) {
        if (entry.index < 0 || entry.index >= element->GetDirectArray().Count()) continue;
        element->SetReferenceMode(KDuzLayerElement::eIndexToDirect);
        auto& direct = element->GetDirectArray();
        mReplacedMaterials.insert(direct[entry.index]);
        direct[entry.index] = entry.material;
        // Textures are bound to material ids; a symbol named otherwise got
        // none while the geometry was read, and one bound to other sets got
        // them elsewhere, so they are bound here.
        const auto bindings = mTextureBindings.find(entry.targetId.Buffer());
        if ((entry.symbol != entry.targetId || entry.movesSets) && bindings != mTextureBindings.end() &&
            mesh != nullptr)
            BindMaterialTextures(mesh, entry, bindings->second, polygonsOfPlace(entry.index), texturePlaces);
    }
}

void KDuzReaderCollada::UnbindMaterialTextures(KDuzMesh* mesh, const std::vector<char>& places,
                                               const std::set<int>& channels) {
    const KDuzLayerElementMaterial* materials = mesh->GetLayer(0)->GetMaterials();
    const bool allSame = materials->GetMappingMode() == KDuzLayerElement::eAllSame;
    const auto stripped = [&](int polygon) {
        const int place = materials->GetIndexArray().GetAt(allSame ? 0 : polygon, -1);
        return place >= 0 && place < static_cast<int>(places.size()) && places[static_cast<size_t>(place)] != 0;
    };
    for (int l = 0; l < mesh->GetLayerCount(); ++l) {
        for (const int channel : channels) {
            KDuzLayerElementTexture* element = mesh->GetLayer(l)->GetTexturesOfType(channel);
            if (element == nullptr || element->GetMappingMode() != KDuzLayerElement::eByPolygon) continue;
            KTypedArray<int>& indices = element->GetIndexArray();
            for (int p = 0; p < indices.Count(); ++p)
                if (stripped(p)) indices[p] = -1;
        }
    }
}

void KDuzReaderCollada::BindMaterialTextures(KDuzMesh* mesh, const BoundMaterial& bound,
                                             const std::vector<ColladaTextureBinding>& bindings,
                                             const std::vector<int>& boundPolygons, ColladaTexturePlaces& places) {
    const int polygons = mesh->GetPolygonCount();
    // A texcoord the instance does not bind takes the mesh's first set.
    int firstSet = 0;
    while (firstSet < mesh->GetLayerCount() && !ColladaLayerHasUVs(mesh->GetLayer(firstSet))) ++firstSet;
    if (firstSet == mesh->GetLayerCount()) firstSet = 0;
    for (const ColladaTextureBinding& binding : bindings) {
        // A set the mesh has no layer for leaves the texture on the first.
        const int set = BoundTexcoordLayer(bound.element, binding.texcoord);
        KDuzLayer* layer = mesh->GetLayer(set >= 0 ? set : firstSet);
        if (layer == nullptr) layer = mesh->GetLayer(0);
        int position = -1;
        KDuzLayerElementTexture* element = ColladaBindTexture(mManager, layer, binding, places, position);
        if (element == nullptr) continue;
        KTypedArray<int>& indices = element->GetIndexArray();
        const int old = indices.Count();
        if (old < polygons && !indices.SetCount(polygons)) continue;
        for (int p = old; p < polygons; ++p) indices[p] = -1;
        for (const int p : boundPolygons) indices[p] = position;
    }
}

}  // namespace duzsdk
