// What a user keeps of a scene's faces once materials and textures of it are
// destroyed, through every writer and its reader: each face's material and
// the texture each of its layers shows in each channel, by name, as the
// user left them, as far as the format holds them (docs/formats.md); a 3DS
// file's faces are read by lib3ds as well.
//
// The model: a seeded scene of meshes whose faces show several materials,
// each with textures of its own in several channels and layers, written in
// every format and read back (the scenes a user reads), and the scene
// itself. Of each, a few materials and textures are destroyed (drawn); the
// model forgets them face by face, and the scene must agree with it. Then
// every writer writes the scene and its reader reads the file; each face,
// found by where it stands, shows what the model says the format keeps.
// DUZ_RANDOM_SEEDS=N runs seeds 1 .. N (A-B: A .. B); a failure names its
// seed, source, writer and what went.
#include <gtest/gtest.h>
#include <lib3ds/file.h>
#include <lib3ds/material.h>
#include <lib3ds/mesh.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "ExportTestSupport.h"
#include "formats/3ds/Lib3dsPeerSupport.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerContainer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzFormatRegistry.h"
#include "sdk/io/KDuzImporter.h"
#include "sdk/io/KDuzReader.h"
#include "sdk/io/KDuzStreamOptions.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"
#include "tests/support/PolygonEntry.h"
#include "tests/support/RandomScene.h"

using namespace duzsdk;
namespace fs = std::filesystem;

namespace destroyedpeer {

// What the formats make of a face's material and textures.
enum class Kind { eDuz6, eDuz5, eObj, eDxf, e3ds, eCollada };

struct Format {
    const char* name;
    int writer;   // the registry's index; -1: by the extension
    const char* extension;
    Kind kind;
};
// Every writer; the first of each kind also makes a source file.
constexpr Format kFormats[] = {
    {"DUZ 6 binary", 0, "duz", Kind::eDuz6}, {"DUZ 6 ASCII", 1, "duz", Kind::eDuz6},
    {"DUZ 5 binary", 3, "duz", Kind::eDuz5}, {"DUZ 5 ASCII", 4, "duz", Kind::eDuz5},
    {"OBJ", -1, "obj", Kind::eObj},          {"DXF", -1, "dxf", Kind::eDxf},
    {"3DS", -1, "3ds", Kind::e3ds},          {"Collada", -1, "dae", Kind::eCollada},
};

// A layer and a texture channel.
using Slot = std::pair<int, int>;
constexpr int kDiffuse = 3;
// The channels a Collada effect holds (diffuse, emission, ambient,
// specular, transparent, reflective).
constexpr int kColladaChannels[] = {3, 10, 12, 15, 20, 22};

// What a face shows: its material ("" for none) and the texture file each
// slot shows (slots without one left out).
struct View {
    std::string material;
    std::map<Slot, std::string> textures;
};

std::string Text(const View& view) {
    std::string text = "material \"" + view.material + "\"";
    for (const auto& [slot, file] : view.textures)
        text += ", " + std::to_string(slot.first) + "/" + std::to_string(slot.second) + " " + file;
    return text;
}

// The object an element gives polygon p of the mesh; null for none.
template <class Object, class Element>
Object* AtPolygon(const KDuzMesh& mesh, const Element* element, int p) {
    const int entry = duztest::PolygonEntry(mesh, element, p);
    return entry >= 0 ? element->GetDirectArray()[entry] : nullptr;
}

std::string FileOf(const KDuzTexture* texture) {
    return texture != nullptr ? fs::path(texture->GetFileName()).filename().string() : std::string();
}

// A face of a scene: where it stands (its centre in the world, to a
// thousandth), its node and polygon, and what it shows.
struct Face {
    KDuzNode* node;
    KDuzMesh* mesh;
    int polygon;
    KDuzSurfaceMaterial* material;
    std::map<Slot, KDuzTexture*> textures;
};

std::map<std::string, Face> FacesOf(KDuzScene& scene) {
    std::map<std::string, Face> faces;
    std::vector<KDuzNode*> pending{scene.GetRootNode()};
    while (!pending.empty()) {
        KDuzNode* node = pending.back();
        pending.pop_back();
        for (int i = 0; i < node->GetChildCount(); ++i) pending.push_back(node->GetChild(i));
        auto* mesh = dynamic_cast<KDuzMesh*>(node->GetNodeAttribute());
        if (mesh == nullptr) continue;
        const KgeMatrix& world = node->GetGlobalTransform();
        for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
            double centre[3] = {0, 0, 0};
            const int corners = mesh->GetPolygonSize(p);
            for (int k = 0; k < corners; ++k) {
                const KgeTVector at = world.TransformPoint(mesh->GetControlPoints()[mesh->GetPolygonVertex(p, k)]);
                for (int j = 0; j < 3; ++j) centre[j] += at[j] / corners;
            }
            char key[96];
            std::snprintf(key, sizeof key, "(%.3f %.3f %.3f)", std::round(centre[0] * 1000) / 1000 + 0.0,
                          std::round(centre[1] * 1000) / 1000 + 0.0, std::round(centre[2] * 1000) / 1000 + 0.0);
            Face face{node, mesh, p, nullptr, {}};
            for (int l = 0; l < mesh->GetLayerCount(); ++l) {
                const KDuzLayer* layer = mesh->GetLayer(l);
                if (l == 0) face.material = AtPolygon<KDuzSurfaceMaterial>(*mesh, layer->GetMaterials(), p);
                for (int channel : kDuzTextureChannels)
                    if (KDuzTexture* texture = AtPolygon<KDuzTexture>(*mesh, layer->GetTexturesOfType(channel), p))
                        face.textures[{l, channel}] = texture;
            }
            faces.emplace(key, face);
        }
    }
    return faces;
}

// A colour as the formats that keep colours and not names give it back:
// ambient and diffuse times their factors, to a hundredth.
std::string ColourOf(const KDuzSurfaceMaterial* material, bool ambient = true) {
    if (material == nullptr) return "";
    const auto part = [material](EDuzMaterialProperty colour, EDuzMaterialProperty factor) {
        const auto value = material->GetBuiltInDouble3(colour);
        const double times = material->GetBuiltInDouble(factor);
        char text[64];
        std::snprintf(text, sizeof text, "%.2f %.2f %.2f", value[0] * times + 0.0, value[1] * times + 0.0,
                      value[2] * times + 0.0);
        return std::string(text);
    };
    const std::string diffuse = part(eMaterialDiffuseColor, eMaterialDiffuseFactor);
    return ambient ? part(eMaterialAmbientColor, eMaterialAmbientFactor) + " / " + diffuse : diffuse;
}

std::string ColourOf(const Lib3dsMaterial* material) {
    if (material == nullptr) return "";
    char text[128];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f / %.2f %.2f %.2f", material->ambient[0] + 0.0,
                  material->ambient[1] + 0.0, material->ambient[2] + 0.0, material->diffuse[0] + 0.0,
                  material->diffuse[1] + 0.0, material->diffuse[2] + 0.0);
    return text;
}

// A diffuse colour every DXF palette holds as it is (channels 0 or 1).
bool PaletteColour(const std::string& colour) {
    for (size_t at = 0; at < colour.size(); at += 5)
        if (colour.compare(at, 4, "0.00") != 0 && colour.compare(at, 4, "1.00") != 0) return false;
    return true;
}

// The material a 3DS file names by its colours: the scene's material of
// those colours ("?" where several have them), "Default" for the writer's
// own, or the colours themselves where no material of the scene has them.
class ColourNames {
public:
    explicit ColourNames(KDuzScene& scene) {
        for (int i = 0; i < scene.GetMaterialCount(); ++i) {
            auto* material = dynamic_cast<KDuzSurfaceMaterial*>(scene.GetMaterial(i));
            if (material == nullptr) continue;
            auto [at, made] = mNames.emplace(ColourOf(material), material->GetName());
            if (!made && at->second != material->GetName()) at->second = "?";
        }
    }
    std::string Name(const std::string& name, const std::string& colour) const {
        if (name.empty()) return "";
        const auto found = mNames.find(colour);
        if (found != mNames.end()) return found->second;
        // The grey (0.588) a textured mesh without a material is written with.
        if (colour == "0.59 0.59 0.59 / 0.59 0.59 0.59" || colour == "0.58 0.58 0.58 / 0.58 0.58 0.58")
            return "Default";
        return "colours " + colour;
    }

private:
    std::map<std::string, std::string> mNames;
};

// A material's name as a format gives it back: a version 5 read keeps one
// of the materials of equal values (the first of their names here); OBJ
// and Collada names are taken as words of letters, digits and "_".
class Names {
public:
    explicit Names(KDuzScene& scene) {
        std::vector<KDuzSurfaceMaterial*> materials;
        for (int i = 0; i < scene.GetMaterialCount(); ++i)
            if (auto* material = dynamic_cast<KDuzSurfaceMaterial*>(scene.GetMaterial(i))) materials.push_back(material);
        for (KDuzSurfaceMaterial* material : materials) {
            std::string& twin = mTwins[material->GetName()];
            twin = material->GetName();
            for (KDuzSurfaceMaterial* other : materials)
                if (material->IsEqual(*other) && other->IsEqual(*material) && std::string(other->GetName()) < twin)
                    twin = other->GetName();
        }
    }
    std::string Of(Kind kind, const std::string& name) const {
        if (kind == Kind::eDuz5) {
            const auto found = mTwins.find(name);
            return found != mTwins.end() ? found->second : name;
        }
        if (kind != Kind::eObj && kind != Kind::eCollada) return name;
        std::string word = name;
        for (char& c : word)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        // A Collada id starts with a letter or "_".
        if (kind == Kind::eCollada) word.erase(0, word.find_first_not_of('_'));
        return word;
    }

private:
    std::map<std::string, std::string> mTwins;
};

// Whether some mesh of the scene has a material or a texture: an OBJ
// export then writes a material file and faces of none "usemtl default".
bool ObjWritesMaterials(KDuzScene& scene) {
    for (const auto& [key, face] : FacesOf(scene)) {
        for (int l = 0; l < face.mesh->GetLayerCount(); ++l)
            for (int channel : kDuzTextureChannels)
                if (face.mesh->GetTextureCount(l, channel) > 0) return true;
        if (face.mesh->GetMaterialCount(0) > 0) return true;
    }
    return false;
}

// What a face of the scene, written in a format of that kind and read
// back, shows: the model's face as the format keeps it.
View Expected(Kind kind, const Face& face, const std::string& material, const std::map<Slot, std::string>& textures,
              const ColourNames& colours, const Names& names, bool objMaterials) {
    View view;
    view.material = names.Of(kind, material);
    const KDuzMesh& mesh = *face.mesh;
    bool texturesKept = true;
    switch (kind) {
        case Kind::eDuz6: view.textures = textures; break;
        case Kind::eDuz5:
            // A version 5 layer holds the diffuse channel alone.
            for (const auto& [slot, file] : textures)
                if (slot.second == kDiffuse) view.textures.emplace(slot, file);
            break;
        case Kind::eObj:
            // A face of no material uses the writer's "default".
            if (material.empty() && objMaterials) view.material = "default";
            if (textures.count({0, kDiffuse}) != 0) view.textures[{0, kDiffuse}] = textures.at({0, kDiffuse});
            break;
        case Kind::eDxf:
            // A colour for a material, the mesh's own (that of its last
            // material) for a face of none.
            if (material.empty() && mesh.GetMaterialCount(0) > 0)
                view.material = ColourOf(mesh.GetMaterial(mesh.GetMaterialCount(0) - 1), false);
            else if (!material.empty())
                view.material = ColourOf(face.material, false);
            if (!PaletteColour(view.material)) view.material = "?";
            break;
        case Kind::e3ds: {
            view.material = colours.Name(material, ColourOf(face.material));
            // A textured mesh without materials shows its textures on a
            // grey "Default"; a face of no material elsewhere shows none.
            bool layerTextures = false;
            for (int l = 0; l < mesh.GetLayerCount(); ++l)
                for (int channel : kDuzTextureChannels)
                    layerTextures = layerTextures ||
                                    (channel != kDiffuse && mesh.GetLayer(l)->GetTexturesOfType(channel) != nullptr);
            if (mesh.GetMaterialCount(0) == 0 && (mesh.GetTextureCount(0, kDiffuse) > 0 || layerTextures))
                view.material = "Default";
            texturesKept = !view.material.empty();
            // The second layer of 3DS textures is left to its own tests.
            bool secondLayer = false;
            for (int l = 1; l < mesh.GetLayerCount(); ++l) secondLayer = secondLayer || mesh.GetTextureCount(l, kDiffuse) > 0;
            if (secondLayer) {
                view.textures[{0, kDiffuse}] = view.textures[{1, kDiffuse}] = "?";
                texturesKept = false;
            }
            if (texturesKept && textures.count({0, kDiffuse}) != 0)
                view.textures[{0, kDiffuse}] = textures.at({0, kDiffuse});
            break;
        }
        case Kind::eCollada: {
            // A mesh without materials shows its textures on materials made
            // for them.
            bool meshTextures = false;
            for (int l = 0; l < mesh.GetLayerCount(); ++l)
                for (const int channel : kColladaChannels) meshTextures = meshTextures || mesh.GetTextureCount(l, channel) > 0;
            if (mesh.GetMaterialCount(0) == 0 && meshTextures) {
                view.material = "?";
                for (const int channel : kColladaChannels) view.textures[{0, channel}] = "?";
                break;
            }
            // The textures of a face go with its material's effect: one a
            // channel the effect has (a Lambert's none for specular). Where
            // later layers show textures too, which one the effect keeps is
            // left to the Collada tests.
            for (const int channel : kColladaChannels) {
                if (material.empty() || (channel == 15 && dynamic_cast<KDuzSurfacePhong*>(face.material) == nullptr))
                    continue;
                bool later = false;
                for (const auto& [slot, file] : textures) later = later || (slot.first > 0 && slot.second == channel);
                if (later)
                    view.textures[{0, channel}] = view.textures[{1, channel}] = "?";
                else if (textures.count({0, channel}) != 0)
                    view.textures[{0, channel}] = textures.at({0, channel});
            }
            break;
        }
    }
    return view;
}

// The seeded scene: two or three strips of triangles, each face showing one
// of the mesh's materials (one mesh in four shows one material on every
// face), and each material's own textures in the diffuse channel, in a
// second layer's diffuse channel and in the specular, bump and transparent
// channels, where it has them. Every material has a colour of its own
// that each palette holds.
void BuildScene(KDuzSdkManager& manager, KDuzScene& scene, uint32_t seed, const fs::path& images) {
    std::mt19937 random(seed);
    struct Paint {
        const char* name;
        double r, g, b;
    };
    static constexpr Paint kPaints[] = {{"Red", 1, 0, 0},  {"Yellow", 1, 1, 0}, {"Green", 0, 1, 0},
                                        {"Cyan", 0, 1, 1}, {"Blue", 0, 0, 1},   {"Magenta", 1, 0, 1}};
    // The slots a material may have a texture in, the letter its name takes
    // there, and how often (in a hundred) it has one.
    static constexpr Slot kSlots[] = {{0, 3}, {1, 3}, {0, 15}, {0, 19}, {0, 20}};
    static constexpr const char* kPrefixes[] = {"d", "l", "s", "b", "o"};
    static constexpr unsigned kPercent[] = {80, 40, 50, 30, 30};
    struct Made {
        KDuzSurfaceMaterial* material;
        std::map<Slot, KDuzTexture*> textures;
    };
    std::vector<Made> made;
    const int materials = 3 + static_cast<int>(random() % 4);
    for (int m = 0; m < materials; ++m) {
        const Paint& paint = kPaints[m];
        KDuzSurfaceMaterial* material = nullptr;
        if (random() % 3 == 0)
            material = KDuzSurfaceLambert::Create(&manager, paint.name);
        else
            material = KDuzSurfacePhong::Create(&manager, paint.name);
        material->SetBuiltInDouble3(eMaterialDiffuseColor, duzVectorTemplate3<double>(paint.r, paint.g, paint.b));
        material->SetBuiltInDouble3(eMaterialAmbientColor, duzVectorTemplate3<double>(0.1 * (m + 1), 0.1, 0.1));
        Made entry{material, {}};
        for (size_t s = 0; s < std::size(kSlots); ++s) {
            if (random() % 100 >= kPercent[s]) continue;
            const std::string name = kPrefixes[s] + std::to_string(m);
            const fs::path file = images / (name + ".bmp");
            std::ofstream(file, std::ios::binary) << "BM" << name;
            KDuzTexture* texture = KDuzTexture::Create(&manager, name.c_str());
            texture->SetFileName(file.string().c_str());
            entry.textures[kSlots[s]] = texture;
        }
        made.push_back(entry);
    }
    const int meshes = 2 + static_cast<int>(random() % 2);
    for (int n = 0; n < meshes; ++n) {
        // The materials of the mesh, two at least (one alone where all same).
        const bool allSame = random() % 4 == 0;
        std::vector<int> own;
        for (int m = 0; m < materials; ++m)
            if (random() % 2 == 0) own.push_back(m);
        while (own.size() < (allSame ? 1u : 2u)) {
            const int m = static_cast<int>(random() % materials);
            if (std::find(own.begin(), own.end(), m) == own.end()) own.push_back(m);
        }
        if (allSame) own.resize(1);
        const int faces = 4 + static_cast<int>(random() % 7);
        KDuzMesh* mesh = KDuzMesh::Create(&manager, "");
        mesh->InitControlPoints(3 * faces);
        for (int f = 0; f < faces; ++f)
            for (int k = 0; k < 3; ++k)
                mesh->GetControlPoints()[3 * f + k] = KgeTVector(2.0 * f + k % 2, 3.0 * n + k / 2, 0.5 * n, 1);
        mesh->InitTextureUVIndices(KDuzLayerElement::eByControlPoint);
        for (int k = 0; k < 3 * faces; ++k) mesh->AddTextureUV(KgeUVVector(0.5 * (k % 2), 0.5 * (k % 3 / 2)));
        mesh->InitMaterialIndices(allSame ? KDuzLayerElement::eAllSame : KDuzLayerElement::eByPolygon);
        std::vector<int> of(static_cast<size_t>(faces));
        for (int f = 0; f < faces; ++f) of[static_cast<size_t>(f)] = own[random() % own.size()];
        for (int m : own) mesh->AddMaterial(made[static_cast<size_t>(m)].material);
        for (int f = 0; f < faces; ++f) {
            const auto place = std::find(own.begin(), own.end(), of[static_cast<size_t>(f)]) - own.begin();
            mesh->BeginPolygon(static_cast<int>(place));
            for (int k = 0; k < 3; ++k) mesh->AddPolygon(3 * f + k);
            mesh->EndPolygon();
        }
        // Each slot the faces' materials have a texture for, face by face.
        for (const Slot& slot : kSlots) {
            std::vector<KDuzTexture*> shown(static_cast<size_t>(faces), nullptr);
            bool any = false;
            for (int f = 0; f < faces; ++f) {
                const auto& textures = made[static_cast<size_t>(of[static_cast<size_t>(f)])].textures;
                const auto found = textures.find(slot);
                if (found != textures.end()) shown[static_cast<size_t>(f)] = found->second, any = true;
            }
            if (!any) continue;
            while (mesh->GetLayerCount() <= slot.first) mesh->CreateLayer();
            KDuzLayerElementTexture* textures =
                mesh->GetLayer(slot.first)->SetTexturesOfType(slot.second, KDuzCreateLayerElementTexture(&manager, ""));
            textures->SetMappingMode(allSame ? KDuzLayerElement::eAllSame : KDuzLayerElement::eByPolygon);
            textures->SetReferenceMode(KDuzLayerElement::eIndexToDirect);
            for (int f = 0; f < (allSame ? 1 : faces); ++f) {
                KDuzTexture* texture = shown[static_cast<size_t>(f)];
                int index = -1;
                if (texture != nullptr) {
                    index = textures->GetDirectArray().Find(texture);
                    if (index < 0) index = textures->GetDirectArray().Add(texture);
                }
                textures->GetIndexArray().Add(index);
            }
        }
        KDuzNode* node = KDuzNode::Create(&manager, ("N" + std::to_string(n)).c_str());
        scene.GetRootNode()->AddChild(node);
        node->SetNodeAttribute(mesh);
    }
}

class DestroyedObjectsPeerTest : public exporttest::ExportFolderTest {
protected:
    bool Export(KDuzScene* from, const Format& format, const fs::path& path, std::string& error) {
        KDuzExporter* exporter = KDuzExporter::Create(manager, "");
        const bool initialized = exporter->Initialize(path.string().c_str());
        if (format.writer >= 0) exporter->SetFileFormat(format.writer);
        const bool exported = initialized && exporter->Export(from);
        error = exporter->GetLastErrorString();
        exporter->Destroy();
        return exported;
    }

    // A DXF file is read without the node that stands it up: its points
    // stay where the scene had them.
    bool Read(const fs::path& path, KDuzScene* into, std::string& error) {
        if (path.extension() == ".duz") {
            KDuzImporter* importer = KDuzImporter::Create(manager, "");
            const bool read = importer->Initialize(path.string().c_str()) && importer->Import(into);
            error = importer->GetLastErrorString();
            importer->Destroy();
            return read;
        }
        error = "read failed";
        const KDuzFormatRegistry* registry = KDuzFormatRegistry::Get();
        for (int i = 0; i < registry->GetReaderCount(); ++i) {
            const auto* entry = registry->GetReaderEntry(i);
            if (entry == nullptr || entry->extension == nullptr || path.extension() != std::string(".") + entry->extension)
                continue;
            std::unique_ptr<KDuzReader> reader(registry->CreateReader(manager, nullptr, i));
            if (reader == nullptr || !reader->FileOpen(path.string().c_str())) return false;
            KDuzStreamOptions* options = reader->GetReadOptions(false);
            if (options != nullptr && path.extension() == ".dxf") options->SetBoolOption("REFERENCENODE", false);
            const bool read = reader->Read(into, options);
            if (options != nullptr) options->Destroy();
            reader->FileClose();
            return read;
        }
        return false;
    }

    // What the read-back scene shows face by face, named as the model
    // names it in that format.
    static std::map<std::string, View> Shown(Kind kind, KDuzScene& back, const ColourNames& colours,
                                             const Names& names, const std::set<std::string>& modelNames) {
        std::map<std::string, View> shown;
        for (const auto& [key, face] : FacesOf(back)) {
            View& view = shown[key];
            const std::string name = face.material != nullptr ? face.material->GetName() : "";
            view.material = names.Of(kind, name);
            if (kind == Kind::e3ds) view.material = colours.Name(name, ColourOf(face.material));
            if (kind == Kind::eDxf) view.material = face.material != nullptr ? ColourOf(face.material, false) : "";
            // An OBJ material written again with other textures is numbered.
            if (kind == Kind::eObj && modelNames.count(view.material) == 0) {
                const std::string unnumbered = view.material.substr(0, view.material.find_last_not_of("0123456789") + 1);
                if (modelNames.count(unnumbered) != 0 || unnumbered == "default") view.material = unnumbered;
            }
            // A texture without a file (an OBJ read gives one to the faces
            // of no texture) shows nothing.
            for (const auto& [slot, texture] : face.textures)
                if (!FileOf(texture).empty()) view.textures[slot] = FileOf(texture);
        }
        return shown;
    }
};

// A box of three "Red" sides and three "Blue" ones, "Red" destroyed: its
// sides come back without a material from every format that can say so,
// with the writer's "default" from OBJ, and in the mesh's colour (Blue's)
// from DXF; lib3ds reads them in no material group.
TEST_F(DestroyedObjectsPeerTest, SidesOfADestroyedMaterialComeBackWithoutOne) {
    KDuzMesh* mesh = KDuzMesh::Create(manager, "");
    mesh->InitControlPoints(8);
    for (int i = 0; i < 8; ++i) mesh->GetControlPoints()[i] = KgeTVector(i & 1 ? 1 : -1, i & 2 ? 1 : -1, i & 4 ? 1 : -1, 1);
    mesh->InitMaterialIndices(KDuzLayerElement::eByPolygon);
    KDuzSurfacePhong* red = KDuzSurfacePhong::Create(manager, "Red");
    KDuzSurfacePhong* blue = KDuzSurfacePhong::Create(manager, "Blue");
    red->SetBuiltInDouble3(eMaterialDiffuseColor, duzVectorTemplate3<double>(1, 0, 0));
    blue->SetBuiltInDouble3(eMaterialDiffuseColor, duzVectorTemplate3<double>(0, 0, 1));
    mesh->AddMaterial(red);
    mesh->AddMaterial(blue);
    // The sides at x, y and z = -1 are Red's, those at 1 Blue's.
    constexpr int kSides[6][4] = {{0, 4, 6, 2}, {0, 1, 5, 4}, {0, 2, 3, 1}, {1, 3, 7, 5}, {2, 6, 7, 3}, {4, 5, 7, 6}};
    for (int side = 0; side < 6; ++side) {
        mesh->BeginPolygon(side < 3 ? 0 : 1);
        for (const int corner : kSides[side]) mesh->AddPolygon(corner);
        mesh->EndPolygon();
    }
    KDuzNode* node = KDuzNode::Create(manager, "Box");
    scene->GetRootNode()->AddChild(node);
    node->SetNodeAttribute(mesh);
    red->Destroy();

    struct Case {
        const char* writer;
        const char* redSides;   // what Red's sides come back with
    };
    const Case cases[] = {{"DUZ 6 binary", ""},  {"DUZ 6 ASCII", ""},          {"DUZ 5 binary", ""},
                          {"DUZ 5 ASCII", ""},   {"OBJ", "default"},          {"DXF", "colour 0.00 0.00 1.00"},
                          {"3DS", ""},           {"Collada", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writer);
        const Format& format = *std::find_if(std::begin(kFormats), std::end(kFormats),
                                             [&c](const Format& f) { return std::string(f.name) == c.writer; });
        const fs::path file = folder / c.writer / (std::string("box.") + format.extension);
        fs::create_directories(file.parent_path());
        std::string error;
        ASSERT_TRUE(Export(scene, format, file, error)) << error;
        KDuzScene* back = KDuzScene::Create(manager, "");
        ASSERT_TRUE(Read(file, back, error)) << error;
        // Each polygon read (3DS: triangles) by the side it lies on.
        std::map<std::string, std::set<std::string>> sides;
        for (const auto& [key, face] : FacesOf(*back)) {
            double centre[3];
            std::sscanf(key.c_str(), "(%lf %lf %lf)", &centre[0], &centre[1], &centre[2]);
            std::string side;
            for (int axis = 0; axis < 3; ++axis)
                if (std::fabs(std::fabs(centre[axis]) - 1.0) < 1e-6) side = centre[axis] < 0 ? "low" : "high";
            std::string shown = face.material != nullptr ? face.material->GetName() : "";
            if (format.kind == Kind::eDxf) shown = "colour " + ColourOf(face.material, false);
            sides[side].insert(shown);
        }
        back->Destroy(true);
        const std::string blue = format.kind == Kind::eDxf ? "colour 0.00 0.00 1.00" : "Blue";
        EXPECT_EQ(sides, (std::map<std::string, std::set<std::string>>{{"low", {c.redSides}}, {"high", {blue}}}));
        if (format.kind != Kind::e3ds) continue;
        Lib3dsFile* peer = lib3ds_file_load(file.string().c_str());
        ASSERT_NE(peer, nullptr);
        ASSERT_NE(peer->meshes, nullptr);
        std::vector<std::string> groups;
        for (unsigned f = 0; f < peer->meshes->faces; ++f) groups.push_back(peer->meshes->faceL[f].material);
        EXPECT_EQ(groups, (std::vector<std::string>{"", "", "", "", "", "", "Blue", "Blue", "Blue", "Blue", "Blue", "Blue"}));
        lib3ds_file_free(peer);
    }
}

// 3DS keeps a texture in a material's map: the faces whose material went
// lose theirs, and the export says so; the faces that keep theirs show it.
TEST_F(DestroyedObjectsPeerTest, TexturesOfFacesWithoutAMaterialAreSaidNotWrittenTo3ds) {
    const fs::path image = folder / "wood.bmp";
    std::ofstream(image, std::ios::binary) << "BM";
    KDuzMesh* mesh = KDuzMesh::Create(manager, "");
    mesh->InitControlPoints(4);
    for (int i = 0; i < 4; ++i) mesh->GetControlPoints()[i] = KgeTVector(i % 2, i / 2, 0, 1);
    mesh->InitMaterialIndices(KDuzLayerElement::eByPolygon);
    mesh->InitTextureIndices(KDuzLayerElement::eAllSame);
    mesh->InitTextureUVIndices(KDuzLayerElement::eByControlPoint);
    for (int i = 0; i < 4; ++i) mesh->AddTextureUV(KgeUVVector(i % 2, i / 2));
    KDuzSurfacePhong* gone = KDuzSurfacePhong::Create(manager, "Gone");
    mesh->AddMaterial(gone);
    mesh->AddMaterial(KDuzSurfacePhong::Create(manager, "Kept"));
    KDuzTexture* wood = KDuzTexture::Create(manager, "Wood");
    wood->SetFileName(image.string().c_str());
    mesh->AddTexture(wood);
    for (int polygon = 0; polygon < 2; ++polygon) {
        mesh->BeginPolygon(polygon, 0);
        for (const int corner : {polygon, 1 + polygon, 2 + polygon}) mesh->AddPolygon(corner);
        mesh->EndPolygon();
    }
    KDuzNode* node = KDuzNode::Create(manager, "Pair");
    scene->GetRootNode()->AddChild(node);
    node->SetNodeAttribute(mesh);
    gone->Destroy();

    const fs::path file = folder / "pair.3ds";
    KDuzExporter* exporter = KDuzExporter::Create(manager, "");
    ASSERT_TRUE(exporter->Initialize(file.string().c_str()) && exporter->Export(scene)) << exporter->GetLastErrorString();
    EXPECT_NE(std::string(exporter->GetMessageText().Buffer())
                  .find("Warning: texture \"Wood\" of node \"Pair\" is not written on its faces without a material"),
              std::string::npos)
        << exporter->GetMessageText().Buffer();
    exporter->Destroy();
    Lib3dsFile* peer = lib3ds_file_load(file.string().c_str());
    ASSERT_NE(peer, nullptr);
    ASSERT_NE(peer->meshes, nullptr);
    ASSERT_EQ(peer->meshes->faces, 2u);
    EXPECT_STREQ(peer->meshes->faceL[0].material, "");
    const Lib3dsMaterial* kept = lib3dspeer::FindByName(peer->materials, peer->meshes->faceL[1].material);
    ASSERT_NE(kept, nullptr);
    EXPECT_STREQ(kept->texture1_map.name, "wood.bmp");
    lib3ds_file_free(peer);
}

TEST_F(DestroyedObjectsPeerTest, FacesShowWhatTheUserKeptThroughEveryWriter) {
    const bool byHand = std::getenv("DUZ_RANDOM_SEEDS") != nullptr;
    for (const uint32_t seed : duztest::RandomSeeds({1u})) {
        const fs::path at = folder / ("s" + std::to_string(seed));
        fs::create_directories(at / "images");
        // The sources: the scene itself, and the scene written in each kind of
        // format (the first writer of each).
        std::vector<std::pair<std::string, fs::path>> sources{{"built", {}}};
        {
            KDuzScene* built = KDuzScene::Create(manager, "");
            BuildScene(*manager, *built, seed, at / "images");
            std::set<Kind> kinds;
            for (const Format& format : kFormats) {
                if (!kinds.insert(format.kind).second) continue;
                const fs::path file = at / format.name / (std::string("source.") + format.extension);
                fs::create_directories(file.parent_path());
                std::string error;
                ASSERT_TRUE(Export(built, format, file, error)) << format.name << ": " << error;
                sources.emplace_back(std::string(format.name) + " file", file);
            }
            built->Destroy(true);
        }
        std::mt19937 draws(seed);
        for (const auto& [source, file] : sources) {
            KDuzScene* scene = KDuzScene::Create(manager, "");
            std::string error;
            if (file.empty())
                BuildScene(*manager, *scene, seed, at / "images");
            else
                ASSERT_TRUE(Read(file, scene, error)) << source << ": " << error;

            // The model: what each face shows, by name.
            std::map<std::string, Face> faces = FacesOf(*scene);
            ASSERT_FALSE(faces.empty()) << source;
            struct Kept {
                KDuzSurfaceMaterial* material;
                std::string materialName;
                std::map<Slot, std::pair<KDuzTexture*, std::string>> textures;
            };
            std::map<std::string, Kept> model;
            for (const auto& [key, face] : faces) {
                Kept& kept = model[key];
                kept.material = face.material;
                kept.materialName = face.material != nullptr ? face.material->GetName() : "";
                for (const auto& [slot, texture] : face.textures)
                    if (!FileOf(texture).empty()) kept.textures[slot] = {texture, FileOf(texture)};
            }

            // A few of the scene's materials and textures go.
            std::vector<KDuzObject*> objects;
            for (int i = 0; i < scene->GetMaterialCount(); ++i) objects.push_back(scene->GetMaterial(i));
            for (int i = 0; i < scene->GetTextureCount(); ++i) objects.push_back(scene->GetTexture(i));
            std::string what;
            for (unsigned n = 1 + draws() % 3; n > 0 && !objects.empty(); --n) {
                const size_t drawn = draws() % objects.size();
                KDuzObject* object = objects[drawn];
                objects.erase(objects.begin() + static_cast<long>(drawn));
                what += std::string(what.empty() ? "" : ", ") + object->GetRuntimeClassId().GetName() + " \"" +
                        object->GetName() + "\"";
                for (auto& [key, kept] : model) {
                    if (kept.material == object) kept.material = nullptr, kept.materialName.clear();
                    for (auto texture = kept.textures.begin(); texture != kept.textures.end();)
                        texture = texture->second.first == object ? kept.textures.erase(texture) : std::next(texture);
                }
                object->Destroy();
            }
            if (byHand) std::fprintf(stderr, "seed %u, %s, destroyed %s\n", seed, source.c_str(), what.c_str());
            SCOPED_TRACE(testing::Message() << "seed " << seed << ", " << source << ", destroyed " << what);

            // The scene agrees with the model.
            faces = FacesOf(*scene);
            const Names names(*scene);
            std::set<std::string> modelNames;
            std::string inScene, inModel;
            for (const auto& [key, face] : faces) {
                const Kept& kept = model.at(key);
                View expected{kept.materialName, {}};
                for (const auto& [slot, texture] : kept.textures) expected.textures[slot] = texture.second;
                View seen{face.material != nullptr ? face.material->GetName() : "", {}};
                for (const auto& [slot, texture] : face.textures)
                    if (!FileOf(texture).empty()) seen.textures[slot] = FileOf(texture);
                inScene += key + " " + Text(seen) + "\n";
                inModel += key + " " + Text(expected) + "\n";
                modelNames.insert(names.Of(Kind::eObj, kept.materialName));
            }
            EXPECT_EQ(inScene, inModel) << "the scene's faces";

            // Every writer, and its reader.
            const ColourNames colours(*scene);
            const bool objMaterials = ObjWritesMaterials(*scene);
            for (const Format& format : kFormats) {
                SCOPED_TRACE(format.name);
                const fs::path written = at / (source + " " + format.name) / (std::string("f.") + format.extension);
                fs::create_directories(written.parent_path());
                ASSERT_TRUE(Export(scene, format, written, error)) << error;
                KDuzScene* back = KDuzScene::Create(manager, "");
                ASSERT_TRUE(Read(written, back, error)) << error;
                const std::map<std::string, View> shown = Shown(format.kind, *back, colours, names, modelNames);
                std::string seenText, expectedText;
                for (const auto& [key, face] : faces) {
                    const Kept& kept = model.at(key);
                    std::map<Slot, std::string> textures;
                    for (const auto& [slot, texture] : kept.textures) textures[slot] = texture.second;
                    const View expected = Expected(format.kind, face, kept.materialName, textures, colours, names, objMaterials);
                    const auto found = shown.find(key);
                    View seen = found != shown.end() ? found->second : View{"(no face)", {}};
                    // What the model cannot tell is not compared.
                    if (expected.material == "?") seen.material = "?";
                    for (const auto& [slot, file] : expected.textures)
                        if (file == "?") seen.textures[slot] = "?";
                    const std::string where = key + " " + face.node->GetName() + " " + std::to_string(face.polygon) + ": ";
                    seenText += where + Text(seen) + "\n";
                    expectedText += where + Text(expected) + "\n";
                }
                EXPECT_EQ(seenText, expectedText);
                EXPECT_EQ(shown.size(), faces.size());
                back->Destroy(true);

                // lib3ds reads each face's material group as our reader does.
                if (format.kind != Kind::e3ds) continue;
                Lib3dsFile* peer = lib3ds_file_load(written.string().c_str());
                ASSERT_NE(peer, nullptr);
                std::string peerText, peerExpected;
                for (const auto& [key, face] : faces) {
                    const Lib3dsMesh* mesh = lib3dspeer::FindByName(peer->meshes, face.node->GetName());
                    const char* group = mesh != nullptr && static_cast<unsigned>(face.polygon) < mesh->faces
                                            ? mesh->faceL[face.polygon].material
                                            : "(no face)";
                    const std::string where = std::string(face.node->GetName()) + " " + std::to_string(face.polygon) + ": ";
                    peerText += where + colours.Name(group, ColourOf(lib3dspeer::FindByName(peer->materials, group))) + "\n";
                    peerExpected +=
                        where + Expected(format.kind, face, model.at(key).materialName, {}, colours, names, false).material + "\n";
                }
                EXPECT_EQ(peerText, peerExpected) << "as lib3ds reads the file";
                lib3ds_file_free(peer);
            }
            scene->Destroy(true);
        }
    }
}

}  // namespace destroyedpeer
