// Layer textures that a Collada effect cannot take (a mapping the effects
// cannot hold, polygons without a material to carry them): the export goes
// on and its messages name each such texture; the document stays valid and
// reads back.
#include "formats/collada/ColladaWriterFixture.h"
#include "platform/Clock.h"
#include "sdk/geometry/KDuzTexture.h"

namespace colladatest {

namespace {

struct PlacementCase {
    const char* name;
    // The material element of layer 0: none, one without entries, or the
    // mesh's "Paint" on every polygon but the first, which has none.
    enum { kNoEntries, kFirstPolygonBare } materials;
    int textureLayer;
    KDuzLayerElement::EMappingMode textureMapping;
    const char* said;   // what the warning says of the texture
};

const PlacementCase kCases[] = {
    // A material element without entries gives the mesh no group to bind:
    // the texture of another layer, by control point, had no material and
    // failed the whole export.
    {"no material, by control point", PlacementCase::kNoEntries, 1, KDuzLayerElement::eByControlPoint,
     "The texture Stain (0) of layer 1 in mesh Box is on none of its polygons: no material of the mesh carries it."},
    {"by control point", PlacementCase::kFirstPolygonBare, 0, KDuzLayerElement::eByControlPoint,
     "The texture Stain (0) of layer 0 in mesh Box is not written: its mapping mode (1) is not supported for "
     "textures."},
    {"by polygon, on a polygon without material", PlacementCase::kFirstPolygonBare, 0, KDuzLayerElement::eByPolygon,
     "The texture Stain (0) of layer 0 in mesh Box is not written: no material of its polygons carries it."},
};

}  // namespace

TEST_F(ColladaWriterTest, TexturesAnEffectCannotTakeAreNamedAndTheExportGoesOn) {
    for (const PlacementCase& entry : kCases) {
        SCOPED_TRACE(entry.name);
        scene->Destroy(true);
        scene = KDuzScene::Create(manager, "");
        KDuzMesh* mesh = Pyramid();
        KDuzLayerElementMaterial* materials = KDuzCreateLayerElementMaterial(manager, "");
        materials->SetMappingMode(KDuzLayerElement::eByPolygon);
        materials->SetReferenceMode(KDuzLayerElement::eIndexToDirect);
        if (entry.materials == PlacementCase::kFirstPolygonBare) {
            materials->GetDirectArray().Add(KDuzSurfacePhong::Create(manager, "Paint"));
            for (int p = 0; p < mesh->GetPolygonCount(); ++p) materials->GetIndexArray().Add(p == 0 ? -1 : 0);
        }
        mesh->GetLayer(0)->SetMaterials(materials);
        while (mesh->GetLayerCount() <= entry.textureLayer) mesh->CreateLayer();
        KDuzTexture* stain = KDuzTexture::Create(manager, "Stain");
        stain->SetFileName((folder / "stain.png").string().c_str());
        KDuzLayerElementTexture* textures = KDuzCreateLayerElementTexture(manager, "");
        textures->SetMappingMode(entry.textureMapping);
        textures->GetDirectArray().Add(stain);
        const int entries = entry.textureMapping == KDuzLayerElement::eByControlPoint ? mesh->GetControlPointsCount()
                                                                                      : mesh->GetPolygonCount();
        // Only the first polygon (or every point) names the texture.
        for (int i = 0; i < entries; ++i)
            textures->GetIndexArray().Add(entry.textureMapping == KDuzLayerElement::eByPolygon && i > 0 ? -1 : 0);
        mesh->GetLayer(entry.textureLayer)->SetTexturesOfType(eLayerElementDiffuseTextures, textures);
        AddNode("Box", mesh);

        const std::string path = Write();
        ASSERT_FALSE(path.empty()) << Messages();
        // Messages gather over the cases: each one's is its own.
        EXPECT_TRUE(Has(Messages(), entry.said)) << Messages();
        ExpectValidDocument(path);
        EXPECT_FALSE(Has(LoadWithPeer(path), "FAILED"));
        KDuzScene* back = ReadBack(path);
        EXPECT_EQ(back->GetGeometryCount(), 1);
    }
}

// A mesh without materials whose textures stand for them: each polygon
// was written once per texture (every group held every polygon), and a
// read, which gives the polygons back group by group, made another mesh of
// it, so the document written after was another again.
TEST_F(ColladaWriterTest, TexturesStandingForMaterialsGroupEachPolygonOnce) {
    const duzplatform::ScopedFixedLocalDateTime clock({2024, 5, 6, 7, 8, 9, 0, 1});
    KDuzMesh* mesh = Pyramid();
    KDuzLayerElementTexture* textures = KDuzCreateLayerElementTexture(manager, "");
    textures->SetMappingMode(KDuzLayerElement::eByPolygon);
    textures->SetReferenceMode(KDuzLayerElement::eIndexToDirect);
    auto made = [&](const char* name) {
        KDuzTexture* texture = KDuzTexture::Create(manager, name);
        texture->SetFileName((folder / (std::string(name) + ".png")).string().c_str());
        texture->SetMaterialMode(1);
        return texture;
    };
    KDuzTexture* stain = made("Stain");
    // Stain twice: one group.
    for (KDuzTexture* texture : {stain, stain, made("Rust")}) textures->GetDirectArray().Add(texture);
    for (const int index : {2, 0, 1, 2, -1}) textures->GetIndexArray().Add(index);
    mesh->GetLayer(0)->SetTexturesOfType(eLayerElementDiffuseTextures, textures);
    AddNode("Box", mesh);

    std::string path = Write();
    ASSERT_FALSE(path.empty()) << Messages();
    const std::string first = ReadFile(path);
    EXPECT_TRUE(Has(first, "<polygons material=\"Stain-diffuse-Material\" count=\"2\">")) << first;
    EXPECT_TRUE(Has(first, "<polygons material=\"Rust-diffuse-Material\" count=\"2\">"));
    EXPECT_TRUE(Has(first, "<polygons count=\"1\">"));
    ExpectValidDocument(path);
    EXPECT_FALSE(Has(LoadWithPeer(path), "FAILED"));
    // Read and written twice, the documents are the same.
    std::string written[2];
    for (std::string& text : written) {
        scene = ReadBack(path);
        path = Write();
        ASSERT_FALSE(path.empty()) << Messages();
        text = ReadFile(path);
    }
    EXPECT_EQ(written[0], written[1]);
}

}  // namespace colladatest

namespace colladatest {

// A texture standing for its material on a mesh whose first layer has a
// material element without entries: the groups take the texture's name as
// their symbol, and every symbol an instance binds names a material of the
// document, however the texture is mapped and named. Indices into the
// scene's textures named the texture of the layer's own list in the group,
// and the effects the scene's: a symbol bound to no material.
TEST_F(ColladaWriterTest, TexturesStandingForMaterialsOfAnEmptyElementBindMaterialsThatExist) {
    struct Case {
        const char* name;
        KDuzLayerElement::EMappingMode mapping;
        KDuzLayerElement::EReferenceMode reference;
        const char* texture = "Stain";
        // By scene texture: whether the scene's list holds another texture,
        // then this one (else it holds none).
        bool inSceneList = false;
        const char* group = nullptr;   // the group the polygons are written in
    };
    const Case cases[] = {
        {"by polygon", KDuzLayerElement::eByPolygon, KDuzLayerElement::eIndexToDirect, "Stain", false,
         "<polygons material=\"Stain-diffuse-Material\" count=\"5\">"},
        {"by polygon, direct", KDuzLayerElement::eByPolygon, KDuzLayerElement::eDirect},
        {"on every polygon", KDuzLayerElement::eAllSame, KDuzLayerElement::eIndexToDirect},
        {"by control point", KDuzLayerElement::eByControlPoint, KDuzLayerElement::eIndexToDirect},
        {"by polygon vertex", KDuzLayerElement::eByPolygonVertex, KDuzLayerElement::eIndexToDirect},
        {"by scene texture, none in the scene", KDuzLayerElement::eByPolygon, KDuzLayerElement::eIndex, "Stain",
         false, "<polygons count=\"5\">"},
        {"by scene texture", KDuzLayerElement::eByPolygon, KDuzLayerElement::eIndex, "Stain", true,
         "<polygons material=\"Stain-diffuse-Material\" count=\"5\">"},
        {"blank in name", KDuzLayerElement::eByPolygon, KDuzLayerElement::eIndexToDirect, "My Stain"},
        {"digit first", KDuzLayerElement::eByPolygon, KDuzLayerElement::eIndexToDirect, "1Stain"},
        {"markup in name", KDuzLayerElement::eByPolygon, KDuzLayerElement::eIndexToDirect, "a&b<c"},
        {"no name", KDuzLayerElement::eByPolygon, KDuzLayerElement::eIndexToDirect, ""},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        scene->Destroy(true);
        scene = KDuzScene::Create(manager, "");
        KDuzMesh* mesh = Pyramid();
        KDuzLayerElementMaterial* materials = KDuzCreateLayerElementMaterial(manager, "");
        materials->SetMappingMode(KDuzLayerElement::eByPolygon);
        materials->SetReferenceMode(KDuzLayerElement::eIndexToDirect);
        mesh->GetLayer(0)->SetMaterials(materials);
        KDuzTexture* stain = KDuzTexture::Create(manager, entry.texture);
        stain->SetFileName((folder / "stain.png").string().c_str());
        stain->SetMaterialMode(1);
        int index = 0;
        if (entry.inSceneList) {
            KDuzTexture* other = KDuzTexture::Create(manager, "Other");
            other->SetFileName((folder / "other.png").string().c_str());
            scene->ConnectSrcObject(other);
            scene->ConnectSrcObject(stain);
            index = 1;
        }
        KDuzLayerElementTexture* textures = KDuzCreateLayerElementTexture(manager, "");
        textures->SetMappingMode(entry.mapping);
        textures->SetReferenceMode(entry.reference);
        textures->GetDirectArray().Add(stain);
        const int entries = entry.mapping == KDuzLayerElement::eByControlPoint    ? mesh->GetControlPointsCount()
                            : entry.mapping == KDuzLayerElement::eByPolygonVertex ? mesh->GetPolygonVertexCount()
                            : entry.mapping == KDuzLayerElement::eAllSame         ? 1
                                                                                  : mesh->GetPolygonCount();
        for (int i = 0; i < entries; ++i) textures->GetIndexArray().Add(index);
        mesh->GetLayer(0)->SetTexturesOfType(eLayerElementDiffuseTextures, textures);
        AddNode("Box", mesh);
        const std::string path = Write();
        ASSERT_FALSE(path.empty()) << Messages();
        ExpectValidDocument(path);
        EXPECT_FALSE(Has(LoadWithPeer(path), "FAILED"));
        if (entry.group != nullptr) {
            EXPECT_TRUE(Has(ReadFile(path), entry.group)) << ReadFile(path);
        }
    }
}

}  // namespace colladatest
