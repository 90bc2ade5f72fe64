// Every material record of a written 3DS file has a name of its own: a
// reader finds a face's material by its name, so two records of one name
// give the faces of the second the first's colours and maps. A name that no
// other record takes is written as it is; one that another takes gets a
// number, the scene's own material keeping its name before the writer's.
#include "Lib3dsPeerSupport.h"
#include "W3dsTestSupport.h"

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <lib3ds/file.h>
#include <lib3ds/material.h>
#include <lib3ds/mesh.h>

#include "sdk/geometry/KDuzPatch.h"
#include "sdk/scene/KDuzScene.h"

using namespace duzsdk;
using namespace w3dstest;

namespace {

// The grey a textured mesh without a material is written with.
constexpr double kDefaultGrey = 0.588;

struct Shape {
    const char* node;
    const char* material;   // null: the mesh has none
    double red;             // of its diffuse colour
    // A texture without a file: the mesh without a material gets the
    // writer's grey one.
    bool textured;
    const char* kept;       // the record's name, where it must be written as it is
};

struct NameCase {
    const char* what;
    std::vector<Shape> meshes;
};

class W3dsMaterialNamesTest : public W3dsTest {
protected:
    void TearDown() override {
        for (Lib3dsFile* file : peers) lib3ds_file_free(file);
        W3dsTest::TearDown();
    }
    Lib3dsFile* Peer(const std::string& path) {
        Lib3dsFile* file = lib3ds_file_load(path.c_str());
        if (file != nullptr) peers.push_back(file);
        return file;
    }
    std::vector<Lib3dsFile*> peers;
};

// A manager and scene of its own for one case, so that one case's materials
// are not in the next one's writes; the test's own come back at the end.
class OwnManager {
public:
    OwnManager(KDuzSdkManager*& manager, KDuzScene*& scene)
        : mManager(manager), mScene(scene), mOwnManager(manager), mOwnScene(scene) {
        mManager = KDuzSdkManager::Create();
        mScene = KDuzScene::Create(mManager, "");
    }
    ~OwnManager() {
        mManager->Destroy();
        mManager = mOwnManager;
        mScene = mOwnScene;
    }
    OwnManager(const OwnManager&) = delete;
    OwnManager& operator=(const OwnManager&) = delete;

private:
    KDuzSdkManager*& mManager;
    KDuzScene*& mScene;
    KDuzSdkManager* const mOwnManager;
    KDuzScene* const mOwnScene;
};

void SetRed(KDuzSurfaceMaterial* material, double red) {
    const duzVectorTemplate3<double> colour(red, 0.5, 0.5);
    auto* lambert = dynamic_cast<KDuzSurfaceLambert*>(material);
    ASSERT_NE(lambert, nullptr);
    lambert->GetDiffuseColor().SetValue(&colour, eValueKindDouble3);
}

double DiffuseRed(KDuzSurfaceMaterial* material) {
    duzVectorTemplate3<double> colour;
    auto* lambert = dynamic_cast<KDuzSurfaceLambert*>(material);
    if (lambert == nullptr) return -1.0;
    lambert->GetDiffuseColor().GetValue(&colour, eValueKindDouble3);
    return colour[0];
}

// The material record of each mesh's faces, by node name; checks on the way
// that every record has a name of its own.
std::map<std::string, const Lib3dsMaterial*> FaceMaterials(const Lib3dsFile* file) {
    std::set<std::string> names;
    int records = 0;
    for (const Lib3dsMaterial* m = file->materials; m != nullptr; m = m->next, ++records) names.insert(m->name);
    EXPECT_EQ(static_cast<int>(names.size()), records) << "two records of one name";
    std::map<std::string, const Lib3dsMaterial*> found;
    for (const Lib3dsMesh* mesh = file->meshes; mesh != nullptr; mesh = mesh->next) {
        if (mesh->faces == 0) continue;
        found[mesh->name] = lib3dspeer::FindByName(file->materials, mesh->faceL[0].material);
    }
    return found;
}

TEST_F(W3dsMaterialNamesTest, EveryRecordHasANameOfItsOwnAndTripsKeepIt) {
    // Two materials of one name, or of names alike in their first fifteen
    // characters, are told apart before the write (see the 3DS renaming),
    // and the scene's names hold no "." that the writer's own hold; the
    // writer's grey "Default" has none of that.
    const NameCase cases[] = {
        {"the scene's \"Default\" after the writer's grey one",
         {{"A", nullptr, kDefaultGrey, true, nullptr}, {"B", "Default", 0.9, false, "Default"}}},
        {"the scene's \"Default\" before the writer's grey one",
         {{"A", "Default", 0.9, false, "Default"}, {"B", nullptr, kDefaultGrey, true, nullptr}}},
        {"the writer's grey one between two of the scene's \"Default\"",
         {{"A", "Default", 0.9, false, "Default"},
          {"B", nullptr, kDefaultGrey, true, nullptr},
          {"C", "Default", 0.2, false, nullptr}}},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.what);
        const OwnManager own(manager, scene);
        for (const Shape& shape : c.meshes) {
            std::vector<KDuzSurfaceMaterial*> materials;
            if (shape.material != nullptr) {
                materials.push_back(KDuzSurfaceLambert::Create(manager, shape.material));
                SetRed(materials.back(), shape.red);
            }
            std::vector<KDuzTexture*> textures;
            if (shape.textured) textures.push_back(KDuzTexture::Create(manager, "unfiled"));
            AddNode(manager, scene->GetRootNode(), shape.node,
                    MakeMesh(manager, MeshSpec({P(0, 0, 0), P(1, 0, 0), P(0, 1, 0)}, {{0, 1, 2}}, materials, {},
                                               textures, {{0, 0}, {1, 0}, {0, 1}})));
        }
        const std::string first = PathOf("first.3ds");
        const std::string second = PathOf("second.3ds");
        ASSERT_TRUE(Write(first));

        // lib3ds finds each mesh's own colour under a name of its own.
        const Lib3dsFile* peer = Peer(first);
        ASSERT_NE(peer, nullptr);
        const auto records = FaceMaterials(peer);
        for (const Shape& shape : c.meshes) {
            SCOPED_TRACE(shape.node);
            const auto found = records.find(shape.node);
            ASSERT_TRUE(found != records.end() && found->second != nullptr);
            EXPECT_NEAR(found->second->diffuse[0], shape.red, lib3dspeer::kByteStep);
            if (shape.kept != nullptr) {
                EXPECT_STREQ(found->second->name, shape.kept);
            }
        }

        // So does our reader, into a manager of its own: the scene read is
        // written again alone.
        {
            const OwnManager trip(manager, scene);
            scene = ReadBack(first);
            ASSERT_NE(scene, nullptr);
            for (int i = 0; i < scene->GetRootNode()->GetChildCount(); ++i) {
                KDuzNode* node = scene->GetRootNode()->GetChild(i);
                SCOPED_TRACE(node->GetName());
                auto* mesh = dynamic_cast<KDuzMesh*>(node->GetNodeAttribute());
                ASSERT_NE(mesh, nullptr);
                ASSERT_EQ(mesh->GetMaterialCount(0), 1);
                double red = -1.0;
                for (const Shape& shape : c.meshes)
                    if (std::string(shape.node) == node->GetName()) red = shape.red;
                EXPECT_NEAR(DiffuseRed(mesh->GetMaterial(0, 0)), red, 1.0 / 255);
            }
            ASSERT_TRUE(Write(second));
        }

        // The file written again from what was read names every record as
        // the first did.
        const Lib3dsFile* peerAgain = Peer(second);
        ASSERT_NE(peerAgain, nullptr);
        const auto recordsAgain = FaceMaterials(peerAgain);
        for (const auto& [node, record] : records) {
            SCOPED_TRACE(node);
            const auto found = recordsAgain.find(node);
            ASSERT_TRUE(found != recordsAgain.end() && found->second != nullptr && record != nullptr);
            EXPECT_STREQ(found->second->name, record->name);
        }
    }
}

// A triangle whose faces show two textures of many, in two layers: the
// writer names its record by the mesh and the textures' numbers.
KDuzMesh* TwoLayerTriangle(KDuzSdkManager* manager, const std::vector<KDuzTexture*>& textures, int first,
                           int second) {
    KDuzMesh* mesh = MakeMesh(manager, MeshSpec({P(0, 0, 0), P(1, 0, 0), P(0, 1, 0)}, {{0, 1, 2}}, {}, {}, textures,
                                                {{0, 0}, {1, 0}, {0, 1}}));
    mesh->GetLayer(0)->GetTexturesOfType(3)->GetIndexArray()[0] = first;
    KDuzLayer* layer = mesh->GetLayer(mesh->CreateLayer());
    KDuzLayerElementTexture* element = KDuzCreateLayerElementTexture(manager, "");
    element->SetMappingMode(KDuzLayerElement::eAllSame);
    element->SetReferenceMode(KDuzLayerElement::eIndexToDirect);
    element->GetIndexArray().Add(second);
    layer->SetTexturesOfType(3, element);
    return mesh;
}

TEST_F(W3dsMaterialNamesTest, NamesOfTheWritersOwnTooLongForTheFieldStayApart) {
    // "1.Mat-1T100T101" fills the fifteen characters of the field: such a
    // name was written empty, and the second mesh's record replaced the first's.
    std::vector<KDuzTexture*> textures;
    for (int i = 0; i < 102; ++i) {
        textures.push_back(KDuzTexture::Create(manager, ("t" + std::to_string(i)).c_str()));
        textures.back()->SetFileName(("t" + std::to_string(i) + ".png").c_str());
    }
    AddNode(manager, scene->GetRootNode(), "A", TwoLayerTriangle(manager, textures, 100, 101));
    AddNode(manager, scene->GetRootNode(), "B", TwoLayerTriangle(manager, textures, 101, 100));
    const std::string path = PathOf("many.3ds");
    ASSERT_TRUE(Write(path));

    const Lib3dsFile* peer = Peer(path);
    ASSERT_NE(peer, nullptr);
    const auto records = FaceMaterials(peer);
    for (const auto& [node, first, second] : {std::tuple{"A", "t100.png", "t101.png"},
                                              std::tuple{"B", "t101.png", "t100.png"}}) {
        SCOPED_TRACE(node);
        const auto found = records.find(node);
        ASSERT_TRUE(found != records.end() && found->second != nullptr);
        EXPECT_NE(found->second->name[0], '\0');
        EXPECT_LE(std::strlen(found->second->name), 15u);
        EXPECT_STREQ(found->second->texture1_map.name, first);
        EXPECT_STREQ(found->second->texture2_map.name, second);
    }
}

TEST_F(W3dsMaterialNamesTest, MaterialWrittenWithAndWithoutItsMapsHasTwoRecords) {
    // A patch is written without textures: its record of the material has
    // none of its maps, and under the material's name it took them from the
    // mesh's faces written before.
    std::ofstream(PathOf("paint.png")) << "png";
    KDuzSurfaceLambert* paint = KDuzSurfaceLambert::Create(manager, "paint");
    SetRed(paint, 0.9);
    KDuzTexture* texture = KDuzTexture::Create(manager, "paint");
    texture->SetFileName(PathOf("paint.png").c_str());
    ASSERT_TRUE(paint->FindProperty("DiffuseColor").ConnectSrcObject(texture));
    AddNode(manager, scene->GetRootNode(), "Mesh",
            MakeMesh(manager, MeshSpec({P(0, 0, 0), P(1, 0, 0), P(0, 1, 0)}, {{0, 1, 2}}, {paint})));
    KDuzPatch* patch = KDuzPatch::Create(manager, "");
    ASSERT_TRUE(patch->InitControlPoints(2, ePatchLinear, 2, ePatchLinear));
    for (int v = 0; v < 2; ++v)
        for (int u = 0; u < 2; ++u) patch->GetControlPoints()[v * 2 + u] = KgeTVector(u, v, 0, 1);
    patch->AddMaterial(paint);
    AddNode(manager, scene->GetRootNode(), "Patch", patch);
    const std::string path = PathOf("patch.3ds");
    ASSERT_TRUE(Write(path));

    const Lib3dsFile* peer = Peer(path);
    ASSERT_NE(peer, nullptr);
    const auto records = FaceMaterials(peer);
    for (const auto& [node, map] : {std::pair{"Mesh", "paint.png"}, std::pair{"Patch", ""}}) {
        SCOPED_TRACE(node);
        const auto found = records.find(node);
        ASSERT_TRUE(found != records.end() && found->second != nullptr);
        EXPECT_NEAR(found->second->diffuse[0], 0.9, lib3dspeer::kByteStep);
        EXPECT_STREQ(found->second->texture1_map.name, map);
    }
    EXPECT_STREQ(records.at("Mesh")->name, "paint");
}

}  // namespace
