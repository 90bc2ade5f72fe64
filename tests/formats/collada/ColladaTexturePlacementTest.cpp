// Layer textures that a Collada effect cannot take (a mapping the effects
// cannot hold, polygons without a material to carry them): the export goes
// on and its messages name each such texture; the document stays valid and
// reads back.
#include "formats/collada/ColladaWriterFixture.h"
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

}  // namespace colladatest
