// Image, effect and material libraries: one material per effect, a clone of
// it per material, a texture per image and per texture reference.
#include <strings.h>

#include <cstring>
#include <new>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "sdk/base/KPath.h"
#include "sdk/formats/collada/ColladaUri.h"
#include "sdk/formats/collada/ColladaXmlRead.h"
#include "sdk/formats/collada/KDuzReaderCollada.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerContainer.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/object/PropertyDataType.h"

namespace duzsdk {

namespace {

enum class ShaderKind { ePhong, eLambert, eOther };

void SetColor(KDuzProperty property, const KDuzRGBAColor& color) {
    const double rgb[3] = {color.mRed, color.mGreen, color.mBlue};
    property.SetValue(rgb, eValueKindDouble3);
}

// Built-in values are set in place: a read material makes no handles.
void SetColor(KDuzSurfaceMaterial* material, EDuzMaterialProperty id, const KDuzRGBAColor& color) {
    material->SetBuiltInDouble3(id, KDuzSurfaceMaterial::Vector3(color.mRed, color.mGreen, color.mBlue));
}

void SetDouble(KDuzProperty property, double value) { property.SetValue(&value, eValueKindDouble); }

void SetOtherColor(KDuzSurfaceMaterial* material, const char* name, const KDuzRGBAColor& raw) {
    // Through a colour record, so each component is clamped to [0, 1].
    const KDuzRGBAColor color(raw.mRed, raw.mGreen, raw.mBlue, raw.mAlpha);
    KDuzProperty property = KDuzProperty::Create(material, name, PropertyDataTypeTableGet(eValueKindDouble3), "");
    if (property.IsValid()) SetColor(property, color);
}

void SetOtherDouble(KDuzSurfaceMaterial* material, const char* name, double value) {
    KDuzProperty property = KDuzProperty::Create(material, name, PropertyDataTypeTableGet(eValueKindDouble), "");
    if (property.IsValid()) SetDouble(property, value);
}

bool StartsWith(const KString& text, const char* prefix) {
    return std::strncmp(text.Buffer(), prefix, std::strlen(prefix)) == 0;
}

// A texture that names a sampler of the effect instead of an image: the
// sampler's surface names the image (sampler2D/source -> surface/init_from).
KString ImageOfSampler(const xmlNode* profile, const KString& sid) {
    auto param = [&](const KString& wanted) -> xmlNode* {
        if (profile == nullptr || wanted.IsEmpty()) return nullptr;
        for (xmlNode* child = profile->children; child != nullptr; child = child->next)
            if (ColladaIsElement(child, "newparam") && ColladaGetAttribute(child, "sid") == wanted) return child;
        return nullptr;
    };
    xmlNode* sampler = ColladaFindChildByName(param(sid), "sampler2D");
    const KString surfaceSid = ColladaGetContent(ColladaFindChildByName(sampler, "source")).Trim();
    xmlNode* surface = ColladaFindChildByName(param(surfaceSid), "surface");
    return ColladaGetContent(ColladaFindChildByName(surface, "init_from")).Trim();
}

KString RelativeFileName(const KString& path) {
    if (path.IsEmpty() || path[0] != '/') return path;
    KString base = KPathGetCurrentDirectory();
    if (base.IsEmpty()) return path;
    base += "/";
    const KString relative = KPathGetRelativePath(base, path);
    return relative.IsEmpty() ? path : relative;
}

}  // namespace

bool KDuzReaderCollada::ReadImage(xmlNode* image) {
    const KString id = ColladaGetAttribute(image, "id");
    xmlNode* initFrom = ColladaFindChildByName(image, "init_from");
    if (initFrom == nullptr) {
        NotifyError(KString("Image ") + id + " has no input file.");
        return false;
    }
    const KString reference = ColladaGetContent(initFrom).Trim();
    // A reference is a URI: bytes a path cannot hold as they are stand as
    // percent-escapes.
    const ColladaImageFile file = ColladaImageFileOf(reference.Buffer());
    // A reference that climbs from the document's folder is as sure as one
    // that starts in it.
    if (!file.known)
        NotifyWarning(KString("Image file path ") + reference +
                      " does not begin with \"./\", \"file://\" or \"file:///\". Some textures might not be loaded.");
    // Named as the document names the image; by its id when it has no name.
    const KString name = ColladaGetAttribute(image, "name");
    KDuzTexture* texture = Made(KDuzTexture::Create(mManager, (name.IsEmpty() ? id : name).Buffer()));
    NoteGivenName(mGivenTextureNames, name.IsEmpty() ? id : name, ColladaObjectName(image));
    const KString path(file.path.c_str());
    if (file.kind == ColladaImageFile::eRelative) {
        // A relative reference is the document's: taken from its folder,
        // not from wherever the caller is. Named from "./", a name such as
        // "a:b.png" is no drive.
        const KString named = path.IsEmpty() ? path : KString("./") + path;
        const KString resolved = KPathResolveFromFile(mFileName, named);
        const KString relative = KPathClean(named);
        // A path memory could not hold would name another file.
        if (!named.IsValid() || !resolved.IsValid() || !relative.IsValid()) throw std::bad_alloc();
        KeepNames(texture, resolved, relative);
    } else if (file.kind == ColladaImageFile::eNetwork) {
        // Another machine's file: the same from any folder.
        KeepNames(texture, path, path);
    } else {
        KeepNames(texture, path, RelativeFileName(path));
    }
    mImages.emplace(id.Buffer(), texture);
    return true;
}

void KDuzReaderCollada::KeepNames(KDuzTexture* texture, const KString& file, const KString& relative) {
    // A name that could not be made or kept is memory run out: the read
    // fails rather than keep a texture that names no file.
    if (!file.IsValid() || !relative.IsValid()) throw std::bad_alloc();
    if (!file.IsEmpty() && !texture->SetFileName(file.Buffer())) throw std::bad_alloc();
    if (!relative.IsEmpty() && !texture->SetRelativeFileName(relative.Buffer())) throw std::bad_alloc();
}

bool KDuzReaderCollada::ReadEffect(xmlNode* effect) {
    const KString id = ColladaGetAttribute(effect, "id");
    xmlNode* profile = ColladaFindChildByName(effect, "profile_COMMON");
    if (profile == nullptr) {
        // Shaders of other profiles (CG, GLSL, GLES) are programs we cannot
        // take: their materials stand without shading.
        KString others;
        for (xmlNode* child = effect->children; child != nullptr; child = child->next) {
            const KString name(ColladaElementName(child));
            if (child->type != XML_ELEMENT_NODE || !StartsWith(name, "profile_")) continue;
            if (!others.IsEmpty()) others += ", ";
            others += name;
        }
        if (others.IsEmpty()) {
            NotifyError(KString("no common profile found for library ") + id);
            return false;
        }
        NotifyWarning(KString("no common profile found for library ") + id + " (only " + others +
                      "): its materials are read without shading");
        KDuzSurfaceMaterial* material = Made(KDuzSurfaceMaterial::Create(mManager, id.Buffer()));
        mEffects.emplace(id.Buffer(), material);
        return true;
    }
    mEffectProfile = profile;
    // Images may be declared inside the effect and its profile too.
    for (xmlNode* scope : {effect, profile})
        for (xmlNode* child = scope->children; child != nullptr; child = child->next)
            if (ColladaIsElement(child, "image") && !ReadImage(child)) return false;
    xmlNode* technique = ColladaFindChildByName(profile, "technique");
    xmlNode* shader = ColladaFirstChildElement(technique);
    if (shader == nullptr) return false;
    const char* shaderName = ColladaElementName(shader);
    ShaderKind kind = ShaderKind::eOther;
    KDuzSurfaceMaterial* material = nullptr;
    KDuzSurfaceLambert* lambert = nullptr;
    KDuzSurfacePhong* phong = nullptr;
    if (strcasecmp(shaderName, "phong") == 0) {
        kind = ShaderKind::ePhong;
        phong = Made(KDuzSurfacePhong::Create(mManager, id.Buffer()));
        lambert = phong;
        material = phong;
        phong->SetBuiltInDouble(eMaterialReflectionFactor, 0.0);
    } else if (strcasecmp(shaderName, "lambert") == 0) {
        kind = ShaderKind::eLambert;
        lambert = Made(KDuzSurfaceLambert::Create(mManager, id.Buffer()));
        material = lambert;
    } else {
        material = Made(KDuzSurfaceMaterial::Create(mManager, id.Buffer()));
        material->SetShadingModelText(KString(shaderName));
    }
    // The values the document does not give (a colour under a texture, say)
    // keep their defaults as a read gives every number, in single
    // precision: a document written from the material then reads back the
    // same, where a default of 0.8 would come back as 0.800000011920929.
    for (int id = 0; lambert != nullptr && id < lambert->GetBuiltInCount(); ++id) {
        const auto property = static_cast<EDuzMaterialProperty>(id);
        if (KDuzSurfaceMaterial::GetBuiltInValueKind(id) == eValueKindDouble3) {
            const auto value = lambert->GetBuiltInDouble3(property);
            const duzVectorTemplate3<double> single(ColladaToSingle(value[0]), ColladaToSingle(value[1]),
                                                    ColladaToSingle(value[2]));
            if (!(single == value)) lambert->SetBuiltInDouble3(property, single);
        } else if (KDuzSurfaceMaterial::GetBuiltInValueKind(id) == eValueKindDouble) {
            const double value = lambert->GetBuiltInDouble(property);
            if (ColladaToSingle(value) != value) lambert->SetBuiltInDouble(property, ColladaToSingle(value));
        }
    }

    auto reported = [&](const KString& name) {
        if (WarnOnce(name)) NotifyWarning(KString("Material parameter not supported: ") + name);
    };
    for (xmlNode* parameter = shader->children; parameter != nullptr; parameter = parameter->next) {
        if (parameter->type != XML_ELEMENT_NODE) continue;
        const KString name(ColladaElementName(parameter));
        xmlNode* colorElement = ColladaFindChildByName(parameter, "color");
        xmlNode* floatElement = ColladaFindChildByName(parameter, "float");
        KDuzRGBAColor color;
        if (colorElement != nullptr) {
            const KString text = ColladaGetContent(colorElement);
            const char* cursor = text.Buffer();
            ColladaScanColor(cursor, color);
        }
        double number = 0.0;
        if (floatElement != nullptr) {
            const KString text = ColladaGetContent(floatElement);
            const char* cursor = text.Buffer();
            number = ColladaScanNumber(cursor);
        }
        const bool hasColor = colorElement != nullptr;
        const bool hasNumber = floatElement != nullptr;
        int channel = -1;
        if (name == "emission" || name == "ambient" || name == "diffuse") {
            channel = name == "emission" ? 10 : name == "ambient" ? 12 : 3;
            if (hasColor) {
                if (lambert != nullptr) {
                    const bool emission = name == "emission", ambient = name == "ambient";
                    SetColor(lambert, emission ? eMaterialEmissiveColor
                                      : ambient ? eMaterialAmbientColor
                                                : eMaterialDiffuseColor,
                             color);
                    lambert->SetBuiltInDouble(emission ? eMaterialEmissiveFactor
                                              : ambient ? eMaterialAmbientFactor
                                                        : eMaterialDiffuseFactor,
                                              1.0);
                } else {
                    SetOtherColor(material, name == "emission" ? "EmissiveColor"
                                            : name == "ambient" ? "AmbientColor"
                                                                : "DiffuseColor",
                                  color);
                }
            }
        } else if (name == "specular") {
            if (kind == ShaderKind::eLambert) continue;
            channel = 15;
            if (hasColor) {
                if (phong != nullptr) {
                    SetColor(phong, eMaterialSpecularColor, color);
                    phong->SetBuiltInDouble(eMaterialSpecularFactor, 1.0);
                } else {
                    SetOtherColor(material, "SpecularColor", color);
                }
            }
        } else if (name == "shininess") {
            if (kind == ShaderKind::eLambert) continue;
            if (hasNumber) {
                if (phong != nullptr) phong->SetBuiltInDouble(eMaterialShininessExponent, number);
                else SetOtherDouble(material, "ShininessExponent", number);
            }
        } else if (name == "reflective") {
            if (phong == nullptr) {
                reported(name);
                continue;
            }
            channel = 22;
            if (hasColor) SetColor(phong, eMaterialReflectionColor, color);
        } else if (name == "reflectivity") {
            if (phong == nullptr) {
                reported(name);
                continue;
            }
            if (hasNumber) phong->SetBuiltInDouble(eMaterialReflectionFactor, number);
        } else if (name == "transparent") {
            if (lambert == nullptr) {
                reported(name);
                continue;
            }
            channel = 20;
            if (hasColor) SetColor(lambert, eMaterialTransparentColor, color);
        } else if (name == "transparency") {
            if (hasNumber) {
                if (lambert != nullptr) lambert->SetBuiltInDouble(eMaterialTransparencyFactor, number);
                else SetOtherDouble(material, "TransparencyFactor", number);
            }
        } else if (name == "index_of_refraction") {
            reported(name);
        }
        if (channel >= 0) {
            ColladaNodeArray textures;
            ColladaFindChildrenByName(parameter, "texture", textures);
            for (xmlNode* texture : textures) ReadTexture(texture, id, channel);
        }
    }
    mEffects.emplace(id.Buffer(), material);
    return true;
}

bool KDuzReaderCollada::ReadTexture(xmlNode* textureElement, const KString& effectId, int channel) {
    KString imageId = ColladaGetAttribute(textureElement, "texture");
    auto image = mImages.find(imageId.Buffer());
    if (image == mImages.end()) {
        const KString viaSampler = ImageOfSampler(mEffectProfile, imageId);
        const auto found = mImages.find(viaSampler.Buffer());
        if (found != mImages.end()) {
            image = found;
            imageId = viaSampler;
        }
    }
    if (image == mImages.end()) {
        // The rest of the effect reads; the warning says what is lost.
        NotifyWarning(KString("Image not found: ") + imageId + ". The texture is not read.");
        return false;
    }
    xmlNode* maya = ColladaFindTechniqueByProfile(ColladaFindChildByName(textureElement, "extra"), "MAYA");
    int wrapU = 0;
    int wrapV = 0;
    int blend = 0;
    if (maya != nullptr) {
        for (xmlNode* child = maya->children; child != nullptr; child = child->next) {
            if (child->type != XML_ELEMENT_NODE) continue;
            const KString name(ColladaElementName(child));
            const KString text = ColladaGetContent(child).Upper();
            if (name == "wrapU") {
                wrapU = text == "FALSE" ? 1 : 0;
            } else if (name == "wrapV") {
                wrapV = text == "FALSE" ? 1 : 0;
            } else if (name == "blend_mode") {
                if (text == "NONE") {
                    blend = 0;
                } else {
                    blend = 1;
                    if (text != "ADD" && WarnOnce(name))
                        NotifyWarning(KString("texture blend mode not recognized: ") + ColladaGetContent(child));
                }
            } else if (WarnOnce(name)) {
                NotifyWarning(KString("this texture parameter not supported: ") + name);
            }
        }
    }
    // References to one image that set it alike are one texture: objects of
    // one name would each be written as an image of its own, renamed apart.
    std::string key = image->first;
    if (maya != nullptr) key += '\n' + std::to_string(wrapU) + ' ' + std::to_string(wrapV) + ' ' + std::to_string(blend);
    KDuzTexture*& texture = mTextures[key];
    if (texture == nullptr) {
        texture = Made(KDuzTexture::Create(mManager, image->second->GetName()));
        if (maya != nullptr) {
            texture->SetWrapMode(wrapU, wrapV);
            texture->SetBlendMode(blend);
            texture->SetMaterialMode(0);
        }
        KeepNames(texture, image->second->GetFileName(), image->second->GetRelativeFileName());
    }
    mTextureBindings[effectId.Buffer()].push_back(
        ColladaTextureBinding{texture, ColladaGetAttribute(textureElement, "texcoord"), channel});
    return true;
}

namespace {

// A texture's key among the same ones: its name and file. No name holds a
// zero byte.
std::string SameTextureKey(const KDuzTexture& texture) {
    std::string key = texture.GetName();
    key += '\0';
    key += texture.GetFileName();
    return key;
}

}  // namespace

ColladaTexturePlaces::Places& ColladaTexturePlaces::Of(const KDuzLayerElementTexture* element) {
    const auto [at, added] = mPlaces.try_emplace(element);
    if (added) {
        const auto& direct = element->GetDirectArray();
        for (int i = 0; i < direct.Count(); ++i)
            if (direct[i] != nullptr) at->second.insert_or_assign(SameTextureKey(*direct[i]), i);
    }
    return at->second;
}

int ColladaTexturePlaces::Find(const KDuzLayerElementTexture* element, const KDuzTexture* texture) {
    const Places& places = Of(element);
    const auto found = places.find(SameTextureKey(*texture));
    return found != places.end() ? found->second : -1;
}

void ColladaTexturePlaces::Add(const KDuzLayerElementTexture* element, const KDuzTexture* texture, int place) {
    Of(element).insert_or_assign(SameTextureKey(*texture), place);
}

KDuzLayerElementTexture* ColladaBindTexture(KDuzSdkManager* manager, KDuzLayer* layer,
                                            const ColladaTextureBinding& binding, ColladaTexturePlaces& places,
                                            int& position) {
    position = -1;
    if (layer == nullptr || binding.texture == nullptr) return nullptr;
    KDuzLayerElementTexture* element = layer->GetTexturesOfType(binding.channel);
    if (element == nullptr)
        element = layer->SetTexturesOfType(binding.channel, KDuzCreateLayerElementTexture(manager, ""));
    // Memory ran out: the read fails rather than lose the texture.
    if (element == nullptr) throw std::bad_alloc();
    element->SetReferenceMode(KDuzLayerElement::eIndexToDirect);
    element->SetMappingMode(KDuzLayerElement::eByPolygon);
    element->SetBlendMode(binding.texture->GetBlendMode() != 0 ? 1 : 0);
    position = places.Find(element, binding.texture);
    if (position >= 0) return element;
    position = element->GetDirectArray().Add(binding.texture);
    if (position < 0) throw std::bad_alloc();
    places.Add(element, binding.texture, position);
    return element;
}

namespace {

// The key of a texcoord binding: the geometry an instance shows, the
// material symbol and the texcoord. No id or name holds a zero byte.
std::string TexcoordKey(const std::string& instanced, const KString& symbol, const KString& texcoord) {
    std::string key = instanced;
    key += '\0';
    key += symbol.Buffer();
    key += '\0';
    key += texcoord.Buffer();
    return key;
}

}  // namespace

bool ColladaLayerHasUVs(const KDuzLayer* layer) {
    const KDuzLayerElementUV* uvs = layer != nullptr ? layer->GetUVsOfType(eLayerElementDiffuseTextures) : nullptr;
    return uvs != nullptr && uvs->GetDirectArray().Count() > 0;
}

int KDuzReaderCollada::TexcoordLayer(const KString& geometryId, const KString& symbol, const KString& texcoord) {
    // While the parse runs, the tree holds only what is parsed so far: a
    // document the scan saw bind nothing has no set to tell, and one that
    // binds sets has what needs them wait for the parse's end.
    if (mParsing && mPlanned && !ScanSaw("bind_vertex_input")) return -1;
    if (!mTexcoordSetsRead) {
        // Once for the whole document: a material's textures are bound when
        // its geometry is read, before the node that instances it. Each
        // geometry takes the sets its own instances bind, the first that
        // binds a texcoord holding: instances of other geometries may bind
        // the symbol to sets of theirs.
        mTexcoordSetsRead = !mParsing;
        mTexcoordSets.clear();
        // What each controller deforms, and the bindings of controller
        // instances, told once every controller is known.
        std::unordered_map<std::string, std::string> sources;
        for (const auto& [id, controller] : mControllers)
            if (controller != nullptr) sources.emplace(id, controller->source.MidToEnd(1).Buffer());
        // The first binding of each controller, symbol and texcoord: a crowd
        // of instances of one controller keeps one.
        struct ControllerBinding {
            std::string controller;
            KString symbol, texcoord;
            int layer;
        };
        std::vector<ControllerBinding> viaControllers;
        std::unordered_set<std::string> controllerKeys;
        std::set<std::string> invalid;
        ColladaVisitElements(DocumentRoot(), [&](const xmlNode* element) {
            if (ColladaIsElement(element, "controller")) {
                const KString id = ColladaGetAttribute(element, "id");
                for (const xmlNode* child = element->children; child != nullptr; child = child->next)
                    if (ColladaIsElement(child, "skin") || ColladaIsElement(child, "morph"))
                        sources.emplace(id.Buffer(), ColladaGetAttribute(child, "source").MidToEnd(1).Buffer());
                return;
            }
            if (!ColladaIsElement(element, "instance_material")) return;
            const xmlNode* instance = element->parent;
            while (instance != nullptr && !ColladaIsElement(instance, "instance_geometry") &&
                   !ColladaIsElement(instance, "instance_controller") && !ColladaIsElement(instance, "node"))
                instance = instance->parent;
            const bool controller = ColladaIsElement(instance, "instance_controller");
            const bool geometry = ColladaIsElement(instance, "instance_geometry");
            const ColladaUrl url = controller || geometry ? ColladaGetUrl(instance) : ColladaUrl();
            const bool own = (controller || geometry) && !url.id.IsEmpty() && !NamesOtherDocument(url.url);
            const KString symbol = ColladaGetAttribute(element, "symbol");
            for (const xmlNode* bind = element->children; bind != nullptr; bind = bind->next) {
                if (!ColladaIsElement(bind, "bind_vertex_input") ||
                    !(ColladaGetAttribute(bind, "input_semantic") == "TEXCOORD"))
                    continue;
                const KString setText = ColladaGetAttribute(bind, "input_set");
                const char* cursor = setText.Buffer();
                const int set = setText.IsEmpty() ? 0 : ColladaScanInt(cursor);
                const int layer = LayerOfSet(set);
                if (layer < 0) {
                    if (invalid.insert(setText.Buffer()).second)
                        NotifyWarning(KString("invalid input_set in <bind_vertex_input>: ") + setText);
                    continue;
                }
                const KString texcoord = ColladaGetAttribute(bind, "semantic");
                if (geometry && own)
                    mTexcoordSets.try_emplace(TexcoordKey(url.id.Buffer(), symbol, texcoord), layer);
                else if (own && controllerKeys.insert(TexcoordKey(url.id.Buffer(), symbol, texcoord)).second)
                    viaControllers.push_back(ControllerBinding{url.id.Buffer(), symbol, texcoord, layer});
            }
        });
        for (const ControllerBinding& binding : viaControllers) {
            // A skin may deform a morph: followed to the geometry, a few
            // steps at most (a document may name controllers in a circle).
            std::string deformed = binding.controller;
            for (int step = 0; step < 8; ++step) {
                const auto next = sources.find(deformed);
                if (next == sources.end()) break;
                deformed = next->second;
            }
            mTexcoordSets.try_emplace(TexcoordKey(deformed, binding.symbol, binding.texcoord), binding.layer);
        }
    }
    const auto found = mTexcoordSets.find(TexcoordKey(geometryId.Buffer(), symbol, texcoord));
    return found != mTexcoordSets.end() ? found->second : -1;
}

void KDuzReaderCollada::NoteGeometryTextureLayer(const KString& geometryId, const KString& symbol,
                                                 const KString& texcoord, int layer) {
    if (!geometryId.IsEmpty())
        mGeometryTextureLayers.try_emplace(TexcoordKey(geometryId.Buffer(), symbol, texcoord), layer);
}

void KDuzReaderCollada::MarkMovedSets(const KString& geometryId, const KDuzLayerContainer* library,
                                      std::vector<BoundMaterial>& bound) {
    if (mGeometryTextureLayers.empty() || library == nullptr) return;
    for (BoundMaterial& entry : bound) {
        // A material bound under another symbol is bound anew anyway.
        if (!(entry.symbol == entry.targetId)) continue;
        const auto bindings = mTextureBindings.find(entry.targetId.Buffer());
        if (bindings == mTextureBindings.end()) continue;
        for (const ColladaTextureBinding& binding : bindings->second) {
            const auto took =
                mGeometryTextureLayers.find(TexcoordKey(geometryId.Buffer(), entry.symbol, binding.texcoord));
            int layer = BoundTexcoordLayer(entry.element, binding.texcoord);
            if (took == mGeometryTextureLayers.end() || layer < 0) continue;
            // A set the mesh has no layer for puts the texture on the first.
            if (library->GetLayer(layer) == nullptr) layer = 0;
            if (layer != took->second) entry.movesSets = true;
        }
    }
}

int KDuzReaderCollada::BoundTexcoordLayer(const xmlNode* instanceMaterial, const KString& texcoord) {
    for (const xmlNode* bind = instanceMaterial != nullptr ? instanceMaterial->children : nullptr; bind != nullptr;
         bind = bind->next) {
        if (!ColladaIsElement(bind, "bind_vertex_input") ||
            !(ColladaGetAttribute(bind, "input_semantic") == "TEXCOORD") ||
            !(ColladaGetAttribute(bind, "semantic") == texcoord))
            continue;
        const KString setText = ColladaGetAttribute(bind, "input_set");
        const char* cursor = setText.Buffer();
        const int layer = LayerOfSet(setText.IsEmpty() ? 0 : ColladaScanInt(cursor));
        if (layer >= 0) return layer;
    }
    return -1;
}

bool ColladaNamedInputSet(const xmlNode* element, int& set) {
    const char* attribute = ColladaIsElement(element, "input")               ? "set"
                            : ColladaIsElement(element, "bind_vertex_input") ? "input_set"
                                                                             : nullptr;
    if (attribute == nullptr) return false;
    const KString text = ColladaGetAttribute(element, attribute);
    if (text.IsEmpty()) return false;
    const char* cursor = text.Buffer();
    set = ColladaScanInt(cursor);
    return true;
}

int KDuzReaderCollada::LayerOfSet(int set) {
    if (set < 0) return -1;
    if (set <= kMaxTexcoordSet) return set;
    if (!mSetLayersRead) {
        // Sets are numbers of the document's choosing: the ones beyond our
        // layers take, in order, the first layers no set of the document
        // names (the geometry being read, and those after it, are still
        // in the tree). Geometries naming such sets wait for the parse's
        // end: only then is the answer kept.
        mSetLayersRead = !mParsing;
        mSetLayers.clear();
        std::set<int> named;
        std::set<int> beyond;
        ColladaForEachElement(DocumentRoot(), [&](xmlNode* element) {
            int value = -1;
            if (ColladaNamedInputSet(element, value) && value >= 0)
                (value <= kMaxTexcoordSet ? named : beyond).insert(value);
        });
        for (const int value : mFreedSets)
            if (value >= 0) (value <= kMaxTexcoordSet ? named : beyond).insert(value);
        int layer = 0;
        for (const int value : beyond) {
            while (layer <= kMaxTexcoordSet && named.count(layer) != 0) ++layer;
            if (layer > kMaxTexcoordSet) break;
            mSetLayers.emplace(value, layer++);
        }
    }
    const auto found = mSetLayers.find(set);
    return found != mSetLayers.end() ? found->second : -1;
}

bool KDuzReaderCollada::ReadMaterial(xmlNode* materialElement) {
    const KString id = ColladaGetAttribute(materialElement, "id");
    xmlNode* instance = ColladaFindChildByName(materialElement, "instance_effect");
    if (instance == nullptr) {
        NotifyError(KString("no instance effect found for library ") + id);
        return false;
    }
    const KString url = ColladaGetAttribute(instance, "url");
    const KString effectId = url.MidToEnd(1);
    const auto effect = mEffects.find(effectId.Buffer());
    if (effect == mEffects.end()) {
        NotifyError(KString("Effect not found: ") + MissingReference(instance, url));
        return false;
    }
    auto* clone = dynamic_cast<KDuzSurfaceMaterial*>(effect->second->Clone(2));
    if (clone == nullptr) return false;
    clone->SetName(id.Buffer(), false);
    NoteGivenName(mGivenMaterialNames, id, ColladaObjectName(materialElement));
    mMaterials.emplace(id.Buffer(), clone);
    const auto bindings = mTextureBindings.find(effectId.Buffer());
    if (bindings != mTextureBindings.end()) {
        std::vector<ColladaTextureBinding> moved = std::move(bindings->second);
        mTextureBindings.erase(bindings);
        auto& target = mTextureBindings[id.Buffer()];
        target.insert(target.end(), moved.begin(), moved.end());
    }
    return true;
}

}  // namespace duzsdk
