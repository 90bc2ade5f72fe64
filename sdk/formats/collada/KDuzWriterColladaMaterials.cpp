// Materials as "material" and "effect" elements, textures as "image"
// elements and "texture" references inside the effect parameters.
#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <string>
#include <unordered_set>

#include "sdk/formats/KDuzMaterialTextures.h"
#include "sdk/formats/collada/ColladaUri.h"
#include "sdk/formats/collada/ColladaXmlWrite.h"
#include "sdk/formats/collada/KDuzWriterCollada.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

namespace duzsdk {

namespace {

struct ChannelRow {
    const char* name;
    int layerType;
};
// The exported texture channels, in export order.
constexpr ChannelRow kChannels[] = {
    {"ambient", eLayerElementAmbientTextures},         {"diffuse", eLayerElementDiffuseTextures},
    {"emission", eLayerElementEmissiveTextures},       {"reflective", eLayerElementReflectionTextures},
    {"specular", eLayerElementSpecularTextures},       {"transparent", eLayerElementTransparentTextures},
};
constexpr int kChannelCount = 6;
// The channel of each material property a texture may be connected to. A
// common effect has no texture for the factors, the shininess or a bump.
constexpr KDuzMaterialTextureSlot kPropertyChannels[] = {
    {"AmbientColor", 0},    {"DiffuseColor", 1},  {"EmissiveColor", 2},
    {"ReflectionColor", 3}, {"SpecularColor", 4}, {"TransparentColor", 5},
};

// The order of the parameters of a common shader; the schema fixes it.
constexpr const char* kParameterOrder[] = {"emission",   "ambient",      "diffuse",     "specular",
                                           "shininess",  "reflective",   "reflectivity", "transparent",
                                           "transparency", "index_of_refraction"};

int ParameterRank(const xmlChar* name) {
    for (int i = 0; i < 10; ++i)
        if (xmlStrEqual(name, reinterpret_cast<const xmlChar*>(kParameterOrder[i]))) return i;
    return 100;
}

xmlNode* FirstChildNamed(xmlNode* parent, const char* name) {
    for (xmlNode* child = parent != nullptr ? parent->children : nullptr; child != nullptr; child = child->next)
        if (child->type == XML_ELEMENT_NODE && xmlStrEqual(child->name, reinterpret_cast<const xmlChar*>(name)))
            return child;
    return nullptr;
}

struct Rgb {
    double r = 0.0, g = 0.0, b = 0.0;
};

void AddColor(xmlNode* shader, const char* name, Rgb c) { ColladaAddColorParam(shader, name, c.r, c.g, c.b); }

// Colour and factor properties found by name on materials of other classes.
bool FindColor(KDuzSurfaceMaterial* material, const char* name, Rgb& out) {
    const KDuzProperty property = material->FindProperty(name);
    if (!property.IsValid() || property.GetValueKind() != eValueKindDouble3) return false;
    const auto v = property.GetDouble3();
    out = {v[0], v[1], v[2]};
    return true;
}

bool FindDouble(KDuzSurfaceMaterial* material, const char* name, double& out) {
    const KDuzProperty property = material->FindProperty(name);
    if (!property.IsValid() || property.GetValueKind() != eValueKindDouble) return false;
    out = property.GetDouble();
    return true;
}

// Built-in values are read in place: a written material makes no handles.
Rgb Scaled(const KDuzSurfaceMaterial* material, EDuzMaterialProperty color, EDuzMaterialProperty factor) {
    const auto v = material->GetBuiltInDouble3(color);
    const double f = material->GetBuiltInDouble(factor);
    return {v[0] * f, v[1] * f, v[2] * f};
}

Rgb Plain(const KDuzSurfaceMaterial* material, EDuzMaterialProperty color) {
    const auto v = material->GetBuiltInDouble3(color);
    return {v[0], v[1], v[2]};
}

}  // namespace

void ColladaTextureChannelName(int channel, KString& name) {
    name = channel >= 0 && channel < kChannelCount ? kChannels[channel].name : "INVALID";
}

int ColladaTextureLayerType(int channel) {
    return channel >= 0 && channel < kChannelCount ? kChannels[channel].layerType : -1;
}

xmlNode* KDuzWriterCollada::WriteMaterial(KDuzSurfaceMaterial* material) {
    const KString m = material->GetNameString();
    const std::string key(m.Buffer());
    const auto found = mMaterials.find(key);
    if (found != mMaterials.end()) return found->second;
    xmlNode* element = ColladaNewChild(Library(mMaterialsPart, "library_materials"), "material");
    if (element == nullptr) return nullptr;
    ColladaSetAttribute(element, "id", m);
    ColladaSetAttribute(element, "name", m);
    xmlNode* instance = ColladaNewChild(element, "instance_effect");
    ColladaSetAttribute(instance, "url", KString("#") + m + "-fx");
    mMaterials.emplace(key, element);
    WriteEffect(material, m + "-fx");
    if (!WriteMaterialTextures(material)) return nullptr;
    return element;
}

bool KDuzWriterCollada::WriteMaterialTextures(KDuzSurfaceMaterial* material) {
    // Coordinates of layer 0, as a texture of the first layer has them; a
    // texture a layer holds too names the same sampler and is written once.
    for (const KDuzMaterialTexture& entry : KDuzMaterialTexturesOf(material)) {
        const char* file = entry.texture != nullptr ? entry.texture->GetFileName() : nullptr;
        if (file == nullptr || file[0] == '\0') continue;
        const int channel = KDuzMaterialTextureSlotOf(kPropertyChannels, entry.property);
        if (channel < 0) {
            const std::string why = "a common effect has no texture for the property";
            NotifyWarning(KString(KDuzMaterialTextureNotWritten(material, entry, why.c_str()).c_str()));
            continue;
        }
        if (!AddTextureToEffect(material->GetNameString(), entry.texture, WriteImage(entry.texture), 0, channel))
            return false;
    }
    return true;
}

KString KDuzWriterCollada::WriteImage(KDuzTexture* texture) {
    const KString t = texture->GetNameString();
    const KString imageId = t + "-image";
    if (mImageIds.insert(std::string(imageId.Buffer())).second) {
        xmlNode* image = ColladaNewChild(Library(mImagesPart, "library_images"), "image");
        ColladaSetAttribute(image, "id", imageId);
        ColladaSetAttribute(image, "name", t);
        ColladaNewChild(image, "init_from", ColladaImageReference(mFileName, texture->GetFileName()).c_str());
    }
    return imageId;
}

void KDuzWriterCollada::WriteEffect(KDuzSurfaceMaterial* material, const KString& effectId) {
    const std::string key(effectId.Buffer());
    if (mEffectShaders.count(key) != 0) return;
    xmlNode* effect = ColladaNewChild(Library(mEffectsPart, "library_effects"), "effect");
    ColladaSetAttribute(effect, "id", effectId);
    ColladaSetAttribute(effect, "name", material->GetNameString());
    xmlNode* technique = ColladaNewChild(ColladaNewChild(effect, "profile_COMMON"), "technique");
    ColladaSetAttribute(technique, "sid", "standard");

    if (material->Is(KDuzSurfacePhong::ClassId()) || material->Is(KDuzSurfaceLambert::ClassId())) {
        const bool phong = material->Is(KDuzSurfacePhong::ClassId());
        xmlNode* shader = ColladaNewChild(technique, phong ? "phong" : "lambert");
        AddColor(shader, "emission", Scaled(material, eMaterialEmissiveColor, eMaterialEmissiveFactor));
        AddColor(shader, "ambient", Scaled(material, eMaterialAmbientColor, eMaterialAmbientFactor));
        AddColor(shader, "diffuse", Scaled(material, eMaterialDiffuseColor, eMaterialDiffuseFactor));
        if (phong) {
            AddColor(shader, "specular", Scaled(material, eMaterialSpecularColor, eMaterialSpecularFactor));
            ColladaAddFloatParam(shader, "shininess", material->GetBuiltInDouble(eMaterialShininessExponent));
            AddColor(shader, "reflective", Plain(material, eMaterialReflectionColor));
            ColladaAddFloatParam(shader, "reflectivity", material->GetBuiltInDouble(eMaterialReflectionFactor));
        }
        AddColor(shader, "transparent", Plain(material, eMaterialTransparentColor));
        ColladaAddFloatParam(shader, "transparency", material->GetBuiltInDouble(eMaterialTransparencyFactor));
        mEffectShaders.emplace(key, shader);
        return;
    }

    const KString model = material->GetShadingModelText();
    const bool constant = model == "constant";
    xmlNode* shader = ColladaNewChild(technique, constant ? "constant" : model == "blinn" ? "blinn" : "phong");
    // A colour times its factor (1 when absent); a missing colour is black.
    auto scaled = [material](const char* color, const char* factor) {
        Rgb c;
        double f = 1.0;
        FindColor(material, color, c);
        FindDouble(material, factor, f);
        return Rgb{c.r * f, c.g * f, c.b * f};
    };
    Rgb color;
    double value = 0.0;
    AddColor(shader, "emission", scaled("EmissiveColor", "EmissiveFactor"));
    if (!constant) {
        AddColor(shader, "ambient", scaled("AmbientColor", "AmbientFactor"));
        AddColor(shader, "diffuse", scaled("DiffuseColor", "DiffuseFactor"));
        AddColor(shader, "specular", scaled("SpecularColor", "SpecularFactor"));
        if (FindDouble(material, "ShininessExponent", value)) ColladaAddFloatParam(shader, "shininess", value);
        if (FindColor(material, "ReflectionColor", color)) AddColor(shader, "reflective", color);
    }
    if (FindDouble(material, "ReflectionFactor", value)) ColladaAddFloatParam(shader, "reflectivity", value);
    if (FindColor(material, "TransparentColor", color)) AddColor(shader, "transparent", color);
    if (FindDouble(material, "TransparencyFactor", value)) ColladaAddFloatParam(shader, "transparency", value);
    mEffectShaders.emplace(key, constant ? nullptr : shader);
}

KDuzSurfaceMaterial* KDuzWriterCollada::MakeTextureMaterial(const KString& name) {
    KDuzSurfaceMaterial* material = KDuzSurfaceMaterial::Create(mManager, name.Buffer());
    // Made for the document only; destroyed when the write ends.
    if (material != nullptr) mMadeObjects.push_back(material);
    return material;
}

bool KDuzWriterCollada::ExportMeshTextures(KDuzMesh* mesh, KDuzNode* node) {
    const KString nodeName = node != nullptr ? node->GetNameString() : KString();
    mLastMeshTextures.clear();
    for (int l = 0; l < mesh->GetLayerCount(); ++l) {
        KDuzLayer* layer = mesh->GetLayer(l);
        if (layer == nullptr) continue;
        for (int channel = 0; channel < kChannelCount; ++channel) {
            const KDuzLayerElementTexture* element = layer->GetTexturesOfType(kChannels[channel].layerType);
            if (element == nullptr) continue;
            const char* n = kChannels[channel].name;
            KPointerArray<KDuzObject> sceneTextures;
            const bool byScene = element->GetReferenceMode() == KDuzLayerElement::eIndex;
            if (byScene && mScene != nullptr) mScene->FillTextureArray(sceneTextures);
            const int count = byScene ? sceneTextures.Count() : element->GetDirectArray().Count();
            // The materials of the nearest layer at or below this one that
            // has any; without, the texture gets a material of its own, as
            // the mesh's groups name it (an element without entries gives
            // no group).
            const KDuzLayerElementMaterial* materials = nullptr;
            int materialLayer = l;
            for (; materialLayer >= 0 && materials == nullptr; --materialLayer) {
                const KDuzLayer* below = mesh->GetLayer(materialLayer);
                const KDuzLayerElementMaterial* element = below != nullptr ? below->GetMaterials() : nullptr;
                if (element != nullptr && element->GetDirectArray().Count() > 0) materials = element;
            }
            ++materialLayer;
            // What a texture the document cannot hold is, in a warning: the
            // rest of the mesh is written.
            auto named = [&](const KDuzTexture* texture, int position) {
                KString text = KString("The texture ") + texture->GetNameString() + " (" + ColladaIntText(position) +
                               ") of layer " + ColladaIntText(l);
                if (node != nullptr) text += KString(" in mesh ") + nodeName;
                return text;
            };
            // A material that uses a texture and the entry that gives it.
            struct User {
                KDuzSurfaceMaterial* material;
                int entry;
            };
            // By polygon: the materials of the polygons of each texture, in one
            // pass over the polygons, each material once per texture. Polygon p
            // takes the texture its index names (direct: the texture at p).
            std::vector<std::vector<User>> byPolygon;
            std::vector<char> used;
            if (element->GetMappingMode() == KDuzLayerElement::eByPolygon) {
                byPolygon.resize(static_cast<size_t>(count));
                used.assign(static_cast<size_t>(count), 0);
                std::vector<std::unordered_set<KDuzSurfaceMaterial*>> seen(static_cast<size_t>(count));
                const auto& indices = element->GetIndexArray();
                const bool direct = element->GetReferenceMode() == KDuzLayerElement::eDirect;
                for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
                    const int position = direct ? p : (p < indices.Count() ? indices[p] : -1);
                    if (position < 0 || position >= count) continue;
                    used[static_cast<size_t>(position)] = 1;
                    const int entry = materials != nullptr ? ColladaPolygonMaterialEntry(materials, p) : -1;
                    KDuzSurfaceMaterial* material = entry >= 0 ? materials->GetDirectArray()[entry] : nullptr;
                    if (material != nullptr && seen[static_cast<size_t>(position)].insert(material).second)
                        byPolygon[static_cast<size_t>(position)].push_back(User{material, entry});
                }
            }
            // For a texture on every polygon: the polygons' materials, each once.
            std::vector<User> everyMaterial;
            if (materials != nullptr && element->GetMappingMode() == KDuzLayerElement::eAllSame) {
                const bool byPolygonMaterials = materials->GetMappingMode() == KDuzLayerElement::eByPolygon;
                std::unordered_set<KDuzSurfaceMaterial*> seen;
                const int polygons = byPolygonMaterials ? mesh->GetPolygonCount() : 1;
                for (int p = 0; p < polygons; ++p) {
                    const int entry = ColladaPolygonMaterialEntry(materials, p);
                    KDuzSurfaceMaterial* material = entry >= 0 ? materials->GetDirectArray()[entry] : nullptr;
                    if (material != nullptr && seen.insert(material).second) everyMaterial.push_back(User{material, entry});
                }
            }
            for (int position = 0; position < count; ++position) {
                auto* texture = byScene ? dynamic_cast<KDuzTexture*>(sceneTextures[position])
                                        : element->GetDirectArray()[position];
                if (texture == nullptr) {
                    KString text = KString("Could not find texture ") + ColladaIntText(position) + " of layer " +
                                   ColladaIntText(l);
                    if (node != nullptr) text += KString(" in mesh for node ") + nodeName + ".";
                    NotifyWarning(text);
                    continue;
                }
                const KString label = texture->GetNameString() + "-" + n;

                // The materials that use the texture, each once, in order of first use.
                // A texture that stands for its material (material mode 1) gets one
                // made for it only when the mesh has none: the polygons use theirs.
                std::vector<User> users;
                bool placed = true;
                if (materials == nullptr) {
                    const KString made = label + "-Material";
                    if (KDuzSurfaceMaterial* material = MakeTextureMaterial(made)) users.push_back(User{material, -1});
                    // Only a group of the mesh named after it shows it.
                    if (std::find(mLastMeshSymbols.begin(), mLastMeshSymbols.end(), made) == mLastMeshSymbols.end())
                        NotifyWarning(named(texture, position) +
                                      " is on none of its polygons: no material of the mesh carries it. It is "
                                      "written in a material of its own, " + made + ".");
                } else if (element->GetMappingMode() == KDuzLayerElement::eAllSame) {
                    // Every polygon has the texture: so has each of their materials.
                    users = everyMaterial;
                    if (users.empty())
                        NotifyWarning(named(texture, position) + " is not written: no material of the mesh carries it.");
                } else if (element->GetMappingMode() == KDuzLayerElement::eByPolygon) {
                    users = byPolygon[static_cast<size_t>(position)];
                    // A texture no polygon uses is no loss: only one that
                    // polygons without a material use is said.
                    if (users.empty() && used[static_cast<size_t>(position)] != 0)
                        NotifyWarning(named(texture, position) +
                                      " is not written: no material of its polygons carries it.");
                } else {
                    placed = false;
                }
                if (!placed) {
                    // A mapping the effects cannot place: each texture named.
                    NotifyWarning(named(texture, position) + " is not written: its mapping mode (" +
                                  ColladaIntText(element->GetMappingMode()) + ") is not supported for textures.");
                    continue;
                }
                // An image only for a texture some effect names: one that no
                // polygon uses would not come back from a read.
                if (users.empty()) continue;
                const KString imageId = WriteImage(texture);
                for (const User& user : users) {
                    if (WriteMaterial(user.material) == nullptr) return false;
                    // An earlier node's failure stays a failure.
                    if (!AddTextureToEffect(user.material->GetNameString(), texture, imageId, l, channel)) {
                        mSuccess = false;
                        return false;
                    }
                    if (user.entry >= 0)
                        mLastMeshTextures.push_back(
                            LayerTexturePlacement{materialLayer, user.entry, l, channel, byScene ? -1 : position});
                }
            }
        }
    }
    return true;
}

bool KDuzWriterCollada::AddTextureToEffect(const KString& materialId, KDuzTexture* texture, const KString& imageId,
                                           int layer, int channel) {
    const char* n = kChannels[channel].name;
    const KString tail = KString(" Could not export texture ") + texture->GetNameString() + "-" + n + ".";
    const KString url = KString("#") + materialId + "-fx";
    const auto found = mEffectShaders.find(std::string((materialId + "-fx").Buffer()));
    if (found == mEffectShaders.end()) {
        NotifyError(KString("could not find library effect ") + url + "." + tail);
        return false;
    }
    xmlNode* shader = found->second;
    if (shader == nullptr) {
        NotifyWarning(KString("Could not find phong node in library effect ") + url + "." + tail);
        return true;
    }
    xmlNode* parameter = FirstChildNamed(shader, n);
    if (parameter == nullptr) {
        if (xmlStrEqual(shader->name, reinterpret_cast<const xmlChar*>("lambert")) &&
            std::string_view(n) == "specular") {
            NotifyWarning(KString("A lambert effect has no specular colour: ") + url + "." + tail);
            return true;
        }
        // Placed where the schema expects the parameter.
        parameter = ColladaNewChild(nullptr, n);
        xmlNode* before = shader->children;
        while (before != nullptr && ParameterRank(before->name) < ParameterRank(parameter->name)) before = before->next;
        if (before != nullptr)
            xmlAddPrevSibling(before, parameter);
        else
            xmlAddChild(shader, parameter);
    }
    // The texture names a sampler of the effect, whose surface names the image.
    const KString samplerSid = imageId + "-sampler";
    for (xmlNode* child = parameter->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE || !xmlStrEqual(child->name, reinterpret_cast<const xmlChar*>("texture")))
            continue;
        xmlChar* id = xmlGetProp(child, reinterpret_cast<const xmlChar*>("texture"));
        const bool same = id != nullptr && samplerSid == reinterpret_cast<const char*>(id);
        xmlFree(id);
        if (same) return true;
        // A parameter holds one colour or one texture.
        NotifyWarning(KString("Only one texture per effect parameter is kept: ") + url + "." + tail);
        return true;
    }
    if (mEffectSamplers.insert(std::string(materialId.Buffer()) + "\n" + imageId.Buffer()).second) {
        // Parameters come before the technique in the profile.
        xmlNode* technique = shader->parent;
        const KString surfaceSid = imageId + "-surface";
        // Made apart, then placed: freed when memory runs out before.
        ColladaHeldNode surfaceParam(ColladaNewChild(nullptr, "newparam"));
        ColladaSetAttribute(surfaceParam.get(), "sid", surfaceSid);
        xmlNode* surface = ColladaNewChild(surfaceParam.get(), "surface");
        ColladaSetAttribute(surface, "type", "2D");
        ColladaNewChild(surface, "init_from", imageId.Buffer());
        ColladaHeldNode samplerParam(ColladaNewChild(nullptr, "newparam"));
        ColladaSetAttribute(samplerParam.get(), "sid", samplerSid);
        ColladaNewChild(ColladaNewChild(samplerParam.get(), "sampler2D"), "source", surfaceSid.Buffer());
        xmlAddPrevSibling(technique, surfaceParam.release());
        xmlAddPrevSibling(technique, samplerParam.release());
    }
    mMaterialTextureLayers[std::string(materialId.Buffer())].insert(layer);
    mEffectTextureLayers.emplace(std::string(materialId.Buffer()) + "\n" + std::to_string(channel), layer);
    xmlAddChild(parameter, WriteTexture(texture, samplerSid, layer));
    if (xmlNode* color = FirstChildNamed(parameter, "color")) {
        xmlUnlinkNode(color);
        xmlFreeNode(color);
    }
    return true;
}

xmlNode* KDuzWriterCollada::WriteTexture(KDuzTexture* texture, const KString& samplerSid, int layer) {
    const KString l = ColladaIntText(layer);
    ColladaHeldNode held(ColladaNewChild(nullptr, "texture"));
    xmlNode* element = held.get();
    ColladaSetAttribute(element, "texture", samplerSid);
    ColladaSetAttribute(element, "texcoord", KString("CHANNEL") + l);
    xmlNode* technique = ColladaAddTechnique(ColladaNewChild(element, "extra"), "MAYA");
    xmlNode* wrapU = ColladaNewChild(technique, "wrapU", texture->GetWrapModeU() == 1 ? "FALSE" : "TRUE");
    ColladaSetAttribute(wrapU, "sid", KString("wrapU") + l);
    xmlNode* wrapV = ColladaNewChild(technique, "wrapV", texture->GetWrapModeV() == 1 ? "FALSE" : "TRUE");
    ColladaSetAttribute(wrapV, "sid", KString("wrapV") + l);
    ColladaNewChild(technique, "blend_mode", texture->GetBlendMode() == 0 ? "NONE" : "ADD");
    return held.release();
}

}  // namespace duzsdk
