// Materials as "material" and "effect" elements, textures as "image"
// elements and "texture" references inside the effect parameters.
#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "sdk/base/KPath.h"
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

int ParameterRank(std::string_view name) {
    for (int i = 0; i < 10; ++i)
        if (name == kParameterOrder[i]) return i;
    return 100;
}

struct Rgb {
    double r = 0.0, g = 0.0, b = 0.0;
};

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

bool KDuzWriterCollada::WriteMaterial(KDuzSurfaceMaterial* material) {
    // The name is the material's id, held as the write began (or, for a
    // material made for a texture, taken as it was made).
    const KString m = material->GetNameString();
    // A string that could not be made is memory run out, as for an element.
    if (!m.IsValid()) throw std::bad_alloc();
    if (!mMaterials.insert(std::string(m.Buffer())).second) return true;
    const KString url = KString("#") + WriteEffect(material);
    if (!url.IsValid()) throw std::bad_alloc();
    // Nothing changes a material's element once made: it is written
    // straight into its part, as a mesh may name thousands.
    ColladaXmlStream& part = mMaterialsPart;
    part.Open(Library(part, "library_materials"));
    part.StartElement("material");
    part.Attribute("id", m.Buffer());
    part.Attribute("name", m.Buffer());
    part.StartElement("instance_effect");
    part.Attribute("url", url.Buffer());
    part.EndElement();
    const KString given = GivenName(*material);
    if (!given.IsEmpty()) ColladaWriteObjectName(part, given);
    part.EndElement();
    return WriteMaterialTextures(material);
}

bool KDuzWriterCollada::WriteMaterialTextures(KDuzSurfaceMaterial* material) {
    // Coordinates of layer 0, as a texture of the first layer has them; a
    // texture a layer holds too names the same sampler and is written once.
    for (const KDuzMaterialTexture& entry : KDuzMaterialTexturesOf(material)) {
        if (entry.texture == nullptr || !HasImageFile(*entry.texture)) continue;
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

bool KDuzWriterCollada::HasImageFile(const KDuzTexture& texture) {
    // An image without a file names nothing a reader could open (and some
    // refuse the document for it): its texture is not written.
    const char* file = texture.GetFileName();
    return file != nullptr && file[0] != '\0';
}

KString KDuzWriterCollada::WriteImage(KDuzTexture* texture) {
    const KString t = texture->GetNameString();
    // A string that could not be made is memory run out, as for an element.
    if (!t.IsValid()) throw std::bad_alloc();
    const auto [image, added] = mImageIds.try_emplace(std::string(t.Buffer()));
    if (added) image->second = mIds.Take(t + "-image");
    const KString& imageId = image->second;
    if (added) {
        if (!mCurrentFolderKnown) {
            mCurrentFolder = KPathGetCurrentDirectory();
            mCurrentFolderKnown = true;
        }
        const std::string reference = ColladaImageReference(mFileName, texture->GetFileName(), mCurrentFolder);
        // Nothing changes an image's element once made: it is written
        // straight into its part, as a scene may hold thousands.
        ColladaXmlStream& part = mImagesPart;
        part.Open(Library(part, "library_images"));
        part.StartElement("image");
        part.Attribute("id", imageId.Buffer());
        part.Attribute("name", t.Buffer());
        part.TextElement("init_from", reference);
        const KString given = GivenName(*texture);
        if (!given.IsEmpty()) ColladaWriteObjectName(part, given);
        part.EndElement();
    }
    return imageId;
}

const KString& KDuzWriterCollada::WriteEffect(KDuzSurfaceMaterial* material) {
    const KString m = material->GetNameString();
    const std::string key(m.Buffer());
    if (const auto found = mEffectIndex.find(key); found != mEffectIndex.end()) return mEffects[found->second].id;
    // The library is there from the first effect: nothing may be written
    // in place of what comes before the geometries.
    Library(mEffectsPart, "library_effects");
    Effect& effect = mEffects.emplace_back();
    effect.id = mIds.Take(m + "-fx");
    effect.name = material->GetNameString();
    effect.shader = "phong";
    effect.takesTextures = true;
    effect.parameterCount = 0;
    auto add = [&effect](const char* name, int kind, double a, double b, double c) {
        effect.parameters[static_cast<size_t>(effect.parameterCount++)] =
            EffectParameter{name, kind, {a, b, c}, nullptr, -1, 0};
    };
    auto color = [&add](const char* name, Rgb c) { add(name, 1, c.r, c.g, c.b); };
    auto number = [&add](const char* name, double value) { add(name, 2, value, 0.0, 0.0); };

    if (material->Is(KDuzSurfacePhong::ClassId()) || material->Is(KDuzSurfaceLambert::ClassId())) {
        const bool phong = material->Is(KDuzSurfacePhong::ClassId());
        effect.shader = phong ? "phong" : "lambert";
        color("emission", Scaled(material, eMaterialEmissiveColor, eMaterialEmissiveFactor));
        color("ambient", Scaled(material, eMaterialAmbientColor, eMaterialAmbientFactor));
        color("diffuse", Scaled(material, eMaterialDiffuseColor, eMaterialDiffuseFactor));
        if (phong) {
            color("specular", Scaled(material, eMaterialSpecularColor, eMaterialSpecularFactor));
            number("shininess", material->GetBuiltInDouble(eMaterialShininessExponent));
            color("reflective", Plain(material, eMaterialReflectionColor));
            number("reflectivity", material->GetBuiltInDouble(eMaterialReflectionFactor));
        }
        color("transparent", Plain(material, eMaterialTransparentColor));
        number("transparency", material->GetBuiltInDouble(eMaterialTransparencyFactor));
    } else {
        const KString model = material->GetShadingModelText();
        const bool constant = model == "constant";
        effect.shader = constant ? "constant" : model == "blinn" ? "blinn" : "phong";
        effect.takesTextures = !constant;
        // A colour times its factor (1 when absent); a missing colour is black.
        auto scaled = [material](const char* name, const char* factor) {
            Rgb c;
            double f = 1.0;
            FindColor(material, name, c);
            FindDouble(material, factor, f);
            return Rgb{c.r * f, c.g * f, c.b * f};
        };
        Rgb found;
        double value = 0.0;
        color("emission", scaled("EmissiveColor", "EmissiveFactor"));
        if (!constant) {
            color("ambient", scaled("AmbientColor", "AmbientFactor"));
            color("diffuse", scaled("DiffuseColor", "DiffuseFactor"));
            color("specular", scaled("SpecularColor", "SpecularFactor"));
            if (FindDouble(material, "ShininessExponent", value)) number("shininess", value);
            if (FindColor(material, "ReflectionColor", found)) color("reflective", found);
        }
        if (FindDouble(material, "ReflectionFactor", value)) number("reflectivity", value);
        if (FindColor(material, "TransparentColor", found)) color("transparent", found);
        if (FindDouble(material, "TransparencyFactor", value)) number("transparency", value);
    }
    mEffectIndex.emplace(key, mEffects.size() - 1);
    return effect.id;
}

void KDuzWriterCollada::WriteEffects() {
    if (mEffects.empty()) return;
    ColladaXmlStream& part = mEffectsPart;
    part.Open(Library(part, "library_effects"));
    std::string text;
    for (const Effect& effect : mEffects) {
        part.StartElement("effect");
        part.Attribute("id", effect.id.Buffer());
        part.Attribute("name", effect.name.Buffer());
        part.StartElement("profile_COMMON");
        // Parameters come before the technique in the profile: the texture
        // names a sampler of the effect, whose surface names the image.
        for (const KString& image : effect.images) {
            const KString surfaceSid = image + "-surface";
            part.StartElement("newparam");
            part.Attribute("sid", surfaceSid.Buffer());
            part.StartElement("surface");
            part.Attribute("type", "2D");
            part.TextElement("init_from", image.Buffer());
            part.EndElement();
            part.EndElement();
            part.StartElement("newparam");
            part.Attribute("sid", (image + "-sampler").Buffer());
            part.StartElement("sampler2D");
            part.TextElement("source", surfaceSid.Buffer());
            part.EndElement();
            part.EndElement();
        }
        part.StartElement("technique");
        part.Attribute("sid", "standard");
        part.StartElement(effect.shader);
        for (int i = 0; i < effect.parameterCount; ++i) {
            const EffectParameter& parameter = effect.parameters[static_cast<size_t>(i)];
            part.StartElement(parameter.name);
            if (parameter.texture != nullptr) {
                WriteTexture(parameter, effect.images[static_cast<size_t>(parameter.image)] + "-sampler");
            } else if (parameter.kind != 0) {
                text = parameter.kind == 1
                           ? ColladaTripleText(parameter.value[0], parameter.value[1], parameter.value[2]) + " "
                           : std::string();
                ColladaAppendDouble(text, parameter.kind == 1 ? 1.0 : parameter.value[0]);
                part.StartElement(parameter.kind == 1 ? "color" : "float");
                part.Attribute("sid", parameter.name);
                part.PlainText(text);
                part.EndElement();
            }
            part.EndElement();
        }
        for (int level = 0; level < 4; ++level) part.EndElement();
    }
}

const std::vector<KDuzObject*>& KDuzWriterCollada::SceneTextures() {
    // The scene's textures stay as they are while it is written: listed
    // once, not once for every element that names them by index.
    if (!mSceneTexturesListed && mScene != nullptr) {
        KPointerArray<KDuzObject> textures;
        mScene->FillTextureArray(textures);
        mSceneTextures.assign(textures.begin(), textures.end());
        mSceneTexturesListed = true;
    }
    return mSceneTextures;
}

const KString& KDuzWriterCollada::TextureMaterialId(const KString& wanted) {
    const auto [found, added] = mTextureMaterialIds.try_emplace(std::string(wanted.Buffer()));
    if (added) found->second = mIds.Take(wanted);
    return found->second;
}

KDuzSurfaceMaterial* KDuzWriterCollada::MakeTextureMaterial(const KString& name) {
    KDuzSurfaceMaterial* material = KDuzSurfaceMaterial::Create(mManager, name.Buffer());
    // Made for the document only; destroyed when the write ends.
    if (material != nullptr) mMadeObjects.emplace_back(material);
    return material;
}

bool KDuzWriterCollada::ExportMeshTextures(KDuzMesh* mesh, KDuzNode* node) {
    const KString nodeName = node != nullptr ? node->GetNameString() : KString();
    mLastMeshTextures.clear();
    // The symbols of the mesh's groups, looked up by name when first needed.
    std::unordered_set<std::string> groupSymbols;
    // The layers whose materials some polygon shows: one pass over the
    // polygons a layer, not one a channel.
    std::vector<char> shownMaterials(static_cast<size_t>(std::max(mesh->GetLayerCount(), 0)), 0);
    for (int l = 0; l < mesh->GetLayerCount(); ++l) {
        const KDuzLayer* layer = mesh->GetLayer(l);
        shownMaterials[static_cast<size_t>(l)] =
            ColladaMaterialsShown(layer != nullptr ? layer->GetMaterials() : nullptr, mesh->GetPolygonCount());
    }
    for (int l = 0; l < mesh->GetLayerCount(); ++l) {
        KDuzLayer* layer = mesh->GetLayer(l);
        if (layer == nullptr) continue;
        for (int channel = 0; channel < kChannelCount; ++channel) {
            const KDuzLayerElementTexture* element = layer->GetTexturesOfType(kChannels[channel].layerType);
            if (element == nullptr) continue;
            const char* n = kChannels[channel].name;
            const bool byScene = element->GetReferenceMode() == KDuzLayerElement::eIndex;
            const std::vector<KDuzObject*>& sceneTextures = SceneTextures();
            const int count = byScene ? static_cast<int>(sceneTextures.size()) : element->GetDirectArray().Count();
            // The materials of the nearest layer at or below this one that
            // has any; without, the texture gets a material of its own, as
            // the mesh's groups name it (an element without entries gives
            // no group).
            const KDuzLayerElementMaterial* materials = nullptr;
            int materialLayer = l;
            for (; materialLayer >= 0 && materials == nullptr; --materialLayer) {
                const KDuzLayer* below = mesh->GetLayer(materialLayer);
                const KDuzLayerElementMaterial* element = below != nullptr ? below->GetMaterials() : nullptr;
                if (shownMaterials[static_cast<size_t>(materialLayer)] != 0) materials = element;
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
            // A texture for every polygon is the one the element's index
            // names: another it lists, which no polygon shows (as one left
            // when the shown one was destroyed), is not written. An element
            // without an index gives all it lists.
            const KTypedArray<int>& wholeIndex = element->GetIndexArray();
            const bool wholeNamed = element->GetMappingMode() == KDuzLayerElement::eAllSame &&
                                    element->GetReferenceMode() == KDuzLayerElement::eIndexToDirect &&
                                    wholeIndex.Count() > 0;
            for (int position = 0; position < count; ++position) {
                if (wholeNamed && position != wholeIndex[0]) continue;
                auto* texture = byScene ? dynamic_cast<KDuzTexture*>(sceneTextures[static_cast<size_t>(position)])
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
                    const KString made = TextureMaterialId(label + "-Material");
                    if (KDuzSurfaceMaterial* material = MakeTextureMaterial(made)) users.push_back(User{material, -1});
                    // Only a group of the mesh named after it shows it.
                    if (groupSymbols.empty())
                        for (const KString& symbol : mLastMeshSymbols) groupSymbols.insert(symbol.Buffer());
                    if (groupSymbols.count(made.Buffer()) == 0)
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
                if (users.empty() || !HasImageFile(*texture)) continue;
                KString imageId;
                for (const User& user : users) {
                    // A material of the mesh's entries gets the texture from
                    // the instances: the material each node shows there.
                    if (user.entry >= 0) {
                        mLastMeshTextures.push_back(
                            LayerTexturePlacement{materialLayer, user.entry, l, channel, position, byScene});
                        continue;
                    }
                    if (!WriteMaterial(user.material)) return false;
                    if (imageId.IsEmpty()) imageId = WriteImage(texture);
                    // An earlier node's failure stays a failure.
                    if (!AddTextureToEffect(user.material->GetNameString(), texture, imageId, l, channel)) {
                        mSuccess = false;
                        return false;
                    }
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
    const auto found = mEffectIndex.find(std::string(materialId.Buffer()));
    if (found == mEffectIndex.end()) {
        NotifyError(KString("could not find library effect #") + materialId + "-fx." + tail);
        return false;
    }
    Effect& effect = mEffects[found->second];
    const KString url = KString("#") + effect.id;
    if (!effect.takesTextures) {
        NotifyWarning(KString("Could not find phong node in library effect ") + url + "." + tail);
        return true;
    }
    const auto begin = effect.parameters.begin();
    auto end = begin + effect.parameterCount;
    auto parameter = std::find_if(begin, end, [n](const EffectParameter& p) { return std::string_view(p.name) == n; });
    if (parameter == end) {
        if (std::string_view(effect.shader) == "lambert" && std::string_view(n) == "specular") {
            NotifyWarning(KString("A lambert effect has no specular colour: ") + url + "." + tail);
            return true;
        }
        // Placed where the schema expects the parameter (each channel's
        // parameter is one of the ten, which the effect lacks).
        parameter = std::find_if(begin, end, [n](const EffectParameter& p) { return ParameterRank(p.name) >= ParameterRank(n); });
        std::move_backward(parameter, end, end + 1);
        *parameter = EffectParameter{n, 0, {0.0, 0.0, 0.0}, nullptr, -1, 0};
        ++effect.parameterCount;
    }
    if (parameter->texture != nullptr) {
        if (effect.images[static_cast<size_t>(parameter->image)] == imageId) return true;
        // A parameter holds one colour or one texture.
        NotifyWarning(KString("Only one texture per effect parameter is kept: ") + url + "." + tail);
        return true;
    }
    // The image's surface and sampler, once an effect.
    auto image = std::find(effect.images.begin(), effect.images.end(), imageId);
    if (image == effect.images.end()) image = effect.images.insert(image, imageId);
    mMaterialTextureLayers[std::string(materialId.Buffer())].insert(layer);
    mEffectTextureLayers.emplace(std::string(materialId.Buffer()) + "\n" + std::to_string(channel), layer);
    // The texture takes the colour's place.
    parameter->texture = texture;
    parameter->image = static_cast<int>(image - effect.images.begin());
    parameter->layer = layer;
    return true;
}

void KDuzWriterCollada::WriteTexture(const EffectParameter& parameter, const KString& sampler) {
    ColladaXmlStream& part = mEffectsPart;
    const KDuzTexture* texture = parameter.texture;
    const KString l = ColladaIntText(parameter.layer);
    part.StartElement("texture");
    part.Attribute("texture", sampler.Buffer());
    part.Attribute("texcoord", (KString("CHANNEL") + l).Buffer());
    part.StartElement("extra");
    part.StartElement("technique");
    part.Attribute("profile", "MAYA");
    part.StartElement("wrapU");
    part.Attribute("sid", (KString("wrapU") + l).Buffer());
    part.PlainText(texture->GetWrapModeU() == 1 ? "FALSE" : "TRUE");
    part.EndElement();
    part.StartElement("wrapV");
    part.Attribute("sid", (KString("wrapV") + l).Buffer());
    part.PlainText(texture->GetWrapModeV() == 1 ? "FALSE" : "TRUE");
    part.EndElement();
    part.TextElement("blend_mode", texture->GetBlendMode() == 0 ? "NONE" : "ADD");
    for (int level = 0; level < 3; ++level) part.EndElement();
}

}  // namespace duzsdk
