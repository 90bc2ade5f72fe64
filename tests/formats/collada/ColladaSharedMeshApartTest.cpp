// A mesh several nodes show, each listing objects of its own: what each
// node shows, face by face, comes back from the document. Where binding the
// shared geometry's symbols cannot say it, the node's mesh is written apart.
#include "ColladaWriterFixture.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>

#include "sdk/formats/KDuzNodeLayerObjects.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"

namespace colladatest {
namespace {

using namespace duzsdk;

// The diffuse texture channel, used by `Mesh` and `Shown` when no channel is given.
constexpr int kDiffuse = eLayerElementDiffuseTextures;

// Adds scene builders and a reader that sums up, per mesh node, the material and texture of each
// face, so a case states its result as one short string per node.
class ColladaSharedMeshApartTest : public ColladaWriterTest {
public:
    using ColladaWriterTest::AddNode;

    // Every material built here is a Phong surface under the given name.
    KDuzSurfaceMaterial* Material(const char* name) { return KDuzSurfacePhong::Create(manager, name); }

    // The file name is the name plus ".png" inside the fixture's folder, so an image is found in
    // the document by the texture's name.
    KDuzTexture* Texture(const char* name) {
        KDuzTexture* texture = KDuzTexture::Create(manager, name);
        texture->SetFileName((folder / (std::string(name) + ".png")).string().c_str());
        return texture;
    }

    // Two triangles side by side (face f at x = 3f), by-polygon materials
    // `materials`, and textures of the channel by polygon when given.
    KDuzMesh* Mesh(const std::vector<KDuzSurfaceMaterial*>& materials, const std::vector<int>& faceMaterials,
                   const std::vector<KDuzTexture*>& textures = {}, const std::vector<int>& faceTextures = {},
                   int channel = kDiffuse) {
        // Six points make two triangles: i / 3 picks the face and i % 3 the corner. For i = 4 that
        // gives x = 3 * 1 + 1 = 4 and y = 0, so face 0 covers (0,0), (1,0), (0,1) and face 1
        // covers (3,0), (4,0), (3,1).
        KDuzMesh* mesh = KDuzMesh::Create(manager, "");
        mesh->InitControlPoints(6);
        for (int i = 0; i < 6; ++i)
            mesh->GetControlPoints()[i] = KgeTVector(3.0 * (i / 3) + (i % 3 == 1 ? 1 : 0), i % 3 == 2 ? 1 : 0, 0, 1);
        // Material indices go by polygon, so the first argument of each BeginPolygon below becomes
        // that face's material index.
        mesh->InitMaterialIndices(KDuzLayerElement::eByPolygon);
        // Each control point gets one UV, in the same corner pattern as its position.
        mesh->InitTextureUVIndices(KDuzLayerElement::eByControlPoint);
        for (int i = 0; i < 6; ++i) mesh->AddTextureUV(KgeUVVector(i % 3 == 1 ? 1 : 0, i % 3 == 2 ? 1 : 0));
        for (KDuzSurfaceMaterial* material : materials) mesh->AddMaterial(material);
        for (int f = 0; f < 2; ++f) {
            // `faceMaterials` needs at least two entries, and each one indexes the list added just
            // above; in the first case below, index 1 points to a material that is later
            // destroyed.
            mesh->BeginPolygon(faceMaterials[static_cast<size_t>(f)], -1, -1, false);
            for (int k = 0; k < 3; ++k) mesh->AddPolygon(3 * f + k);
            mesh->EndPolygon();
        }
        // Every texture goes on layer 0 of the given channel; the element is then switched to
        // by-polygon mapping and its index array is replaced by `faceTextures`, one entry per
        // face.
        if (!textures.empty()) {
            for (KDuzTexture* texture : textures) mesh->AddTexture(texture, 0, channel);
            KDuzLayerElementTexture* element = mesh->GetLayer(0)->GetTexturesOfType(channel);
            element->SetMappingMode(KDuzLayerElement::eByPolygon);
            element->GetIndexArray().Clear();
            for (int index : faceTextures) element->GetIndexArray().Add(index);
        }
        return mesh;
    }

    // Each mesh node: "material+texture" of each face left to right, the
    // texture of the channel.
    static std::map<std::string, std::string> Shown(KDuzScene* in, int channel = kDiffuse) {
        std::map<std::string, std::string> shown;
        // A depth-first walk with an explicit stack; the visit order does not matter because the
        // results go into a map keyed by name.
        std::vector<KDuzNode*> pending{in->GetRootNode()};
        while (!pending.empty()) {
            KDuzNode* node = pending.back();
            pending.pop_back();
            for (int i = 0; i < node->GetChildCount(); ++i) pending.push_back(node->GetChild(i));
            auto* mesh = dynamic_cast<KDuzMesh*>(node->GetNodeAttribute());
            if (mesh == nullptr) continue;
            KDuzNodeLayerObjects objects(in);
            const auto materials = objects.Materials(node, mesh, 0);
            const KDuzLayer* layer = mesh->GetLayer(0);
            std::map<int, std::string> faces;
            for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
                // Gives the face's entry in an element's index array: by-polygon elements are read
                // at slot p, all other mappings at slot 0. A null element or a slot past the
                // array's end gives -1. For example, an eAllSame element with indices [0] gives 0
                // for both faces.
                const auto index = [&](const KDuzLayerElement* element) {
                    if (element == nullptr) return -1;
                    const int slot = element->GetMappingMode() == KDuzLayerElement::eByPolygon ? p : 0;
                    return slot < element->GetIndexArray().Count() ? element->GetIndexArray()[slot] : -1;
                };
                const KDuzSurfaceMaterial* material =
                    layer != nullptr && layer->GetMaterials() != nullptr ? materials.Material(index(layer->GetMaterials()))
                                                                         : nullptr;
                // A read gives the textures on any layer.
                const KDuzTexture* texture = nullptr;
                // Searches the layers in order and stops at the first one whose channel gives a
                // texture for this face.
                for (int l = 0; texture == nullptr && l < mesh->GetLayerCount(); ++l)
                    if (const KDuzLayerElementTexture* element = mesh->GetLayer(l)->GetTexturesOfType(channel))
                        texture = objects.Textures(node, mesh, l, channel).Texture(index(element));
                // Keys a face by its least x divided by 3, rounded. Face 1's least x is 3, so its
                // key is 1, and the map then lists the faces from left to right.
                double least = 1e30;
                for (int k = 0; k < mesh->GetPolygonSize(p); ++k)
                    least = std::min(least, mesh->GetControlPoints()[mesh->GetPolygonVertex(p, k)][0]);
                faces[static_cast<int>(std::lround(least / 3.0))] =
                    std::string(material != nullptr ? material->GetName() : "-") +
                    (texture != nullptr ? std::string("+") + texture->GetName() : "");
            }
            std::string line;
            // Joins the faces in key order, with a space between each two.
            for (const auto& [key, face] : faces) line += (line.empty() ? "" : " ") + face;
            shown[node->GetName()] = line;
        }
        return shown;
    }
};

// Each search resumes one character past the last match, so overlapping matches are counted too.
int Occurrences(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST_F(ColladaSharedMeshApartTest, EveryNodeReadsBackShowingWhatItShowed) {
    // One scenario: how the scene is built, what the read nodes must show, how many geometries the
    // document must hold, and which images the named material's effect must sample.
    struct Case {
        const char* name;
        // Builds the scene (nodes N1, N2, ...).
        std::function<void(ColladaSharedMeshApartTest&)> build;
        std::map<std::string, std::string> read;   // what the read nodes show
        int geometries;                            // written
        // A material whose effect holds the samplers of these images.
        std::string material = "";
        std::vector<std::string> images = {};
    };
    const Case cases[] = {
        {"own material in the place of a destroyed entry, the other node showing none there",
         [](ColladaSharedMeshApartTest& t) {
             // Both nodes share the mesh. N1's own materials take faces 0 and 1, while N2 keeps Ma
             // and loses destroyed Mb, so "Ma -" can only come from a second geometry.
             KDuzSurfaceMaterial* gone = t.Material("Mb");
             KDuzMesh* mesh = t.Mesh({t.Material("Ma"), gone}, {0, 1});
             KDuzNode* first = t.AddNode("N1", mesh);
             t.AddNode("N2", mesh);
             first->ConnectSrcObject(t.Material("Ma2"));
             first->ConnectSrcObject(t.Material("Mr"));
             gone->Destroy();
         },
         {{"N1", "Ma2 Mr"}, {"N2", "Ma -"}},
         2},
        {"an ordinary instance: another material in an entry's place binds the one geometry",
         [](ColladaSharedMeshApartTest& t) {
             // Only face 0 differs, and symbol binding can express it, so a single geometry is
             // expected.
             KDuzMesh* mesh = t.Mesh({t.Material("Ma"), t.Material("Mb")}, {0, 1});
             KDuzNode* first = t.AddNode("N1", mesh);
             t.AddNode("N2", mesh);
             first->ConnectSrcObject(t.Material("Mr"));
         },
         {{"N1", "Mr Mb"}, {"N2", "Ma Mb"}},
         1},
        {"the mesh's textures of each channel go to the node's own material",
         [](ColladaSharedMeshApartTest& t) {
             KDuzMesh* mesh = t.Mesh({t.Material("Ma")}, {0, 0}, {t.Texture("Ta")}, {0, 0});
             // Specular and transparent textures use eAllSame mapping. Only diffuse Ta appears in
             // the read string, but all three images must be sampled by Mr's effect.
             for (int channel : {eLayerElementSpecularTextures, eLayerElementTransparentTextures}) {
                 mesh->AddTexture(t.Texture(channel == eLayerElementSpecularTextures ? "Ts" : "Tt"), 0, channel);
                 mesh->GetLayer(0)->GetTexturesOfType(channel)->SetMappingMode(KDuzLayerElement::eAllSame);
             }
             KDuzNode* first = t.AddNode("N1", mesh);
             t.AddNode("N2", mesh);
             first->ConnectSrcObject(t.Material("Mr"));
         },
         {{"N1", "Mr+Ta Mr+Ta"}, {"N2", "Ma+Ta Ma+Ta"}},
         1,
         "Mr",
         {"Ta", "Ts", "Tt"}},
        {"a node binding an untextured material where the symbol's material has a texture",
         [](ColladaSharedMeshApartTest& t) {
             // N3's mesh shares Ma but carries Ta, so N1 reads back Ma+Ta, while N2, which binds
             // untextured Mr, needs the second geometry.
             KDuzSurfaceMaterial* shared = t.Material("Ma");
             KDuzMesh* plain = t.Mesh({shared}, {0, 0});
             t.AddNode("N1", plain);
             KDuzNode* second = t.AddNode("N2", plain);
             second->ConnectSrcObject(t.Material("Mr"));
             t.AddNode("N3", t.Mesh({shared}, {0, 0}, {t.Texture("Ta")}, {0, 0}));
         },
         {{"N1", "Ma+Ta Ma+Ta"}, {"N2", "Mr Mr"}, {"N3", "Ma+Ta Ma+Ta"}},
         2},
        {"textures without materials, read with material mode 0, get materials of their own",
         [](ColladaSharedMeshApartTest& t) {
             KDuzSurfaceMaterial* gone = t.Material("Ma");
             KDuzTexture* texture = t.Texture("Ta");
             // With material mode 0, the texture indices {0, -1} leave face 1 untextured; the
             // material is destroyed, so the expected names come from the reader.
             texture->SetMaterialMode(0);
             KDuzMesh* mesh = t.Mesh({gone}, {0, 0}, {texture}, {0, -1});
             t.AddNode("N1", mesh);
             gone->Destroy();
         },
         // Our reader names the material "T_diffuse_Material" (its id "T-diffuse-Material").
         {{"N1", "Ta_diffuse_Material+Ta -"}},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // TearDown followed by SetUp gives each case a fresh fixture before its scene is built.
        TearDown();
        SetUp();
        c.build(*this);
        const std::string path = Write();
        ASSERT_FALSE(path.empty());
        ExpectValidDocument(path);
        const std::string text = ReadFile(path);
        // Geometries are counted by their opening tag in the written text.
        EXPECT_EQ(Occurrences(text, "<geometry "), c.geometries) << text;
        KDuzScene* read = ReadBack(path);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(Shown(read), c.read) << text;
        // The effect is looked up by the id "<material>-fx". If it is missing, effectText stays
        // empty and every expected image then fails.
        const size_t effect = text.find("<effect id=\"" + c.material + "-fx\"");
        const std::string effectText =
            effect == std::string::npos ? "" : text.substr(effect, text.find("</effect>", effect) - effect);
        for (const std::string& image : c.images)
            EXPECT_TRUE(effectText.find(image + "-image-sampler") != std::string::npos) << image << "\n" << text;
    }
}

}  // namespace
}  // namespace colladatest
