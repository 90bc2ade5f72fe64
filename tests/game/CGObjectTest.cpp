/*
 * Checks how CGObject turns scene meshes into parts made of flat float arrays: three floats of
 * world position and of normal, and two of UV, for each corner of each triangle. The fixture
 * builds meshes under nodes of its scene, AddPartsFromScene reads them, and the tests look at the
 * parts vector. Polygons of more than three corners are fanned into triangles, and a polygon with
 * a missing point or fewer than three corners is dropped. Other tests give material layer elements
 * to ReadNodeProperties and settings files to ReadModelSettings after Bind, and check that a
 * failed import leaves an empty part range.
 */
#include "game/CGObject.h"

#include "GameTestSupport.h"

#include "sdk/base/KgeTVector.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"
#include "support/SceneTestFixture.h"

#include <gtest/gtest.h>

#include <vector>

using namespace duzsdk;

namespace {

class CGObjectSceneTest : public SceneTestFixture {
protected:
    // A node below the parent with a mesh over the points and polygons.
    KDuzMesh* AddMesh(KDuzNode* parent, const char* name, const std::vector<KgeTVector>& points,
                      const std::vector<std::vector<int>>& polygons, KDuzNode** nodeOut = nullptr) {
        KDuzNode* node = KDuzNode::Create(manager, name);
        KDuzMesh* mesh = KDuzMesh::Create(manager, "");
        EXPECT_TRUE(parent->AddChild(node));
        node->SetNodeAttribute(mesh);
        // The control point array is sized before it is written through GetControlPoints, so the
        // loop below stays within its count.
        mesh->InitControlPoints(int(points.size()));
        for (size_t i = 0; i < points.size(); ++i) mesh->GetControlPoints()[i] = points[i];
        // Corner indices are not checked here, so a test can name a point the mesh lacks and see
        // how the reader treats it.
        for (const auto& polygon : polygons) {
            mesh->BeginPolygon();
            for (int k : polygon) mesh->AddPolygon(k);
            mesh->EndPolygon();
        }
        // The node is handed out only on request, so tests can move it or hang further meshes
        // below it.
        if (nodeOut != nullptr) *nodeOut = node;
        return mesh;
    }

    // The unit square at z = 0, counterclockwise from the origin; fanning {0, 1, 2, 3} gives the
    // triangles (0, 1, 2) and (0, 2, 3).
    static std::vector<KgeTVector> Square() {
        return {KgeTVector(0, 0, 0, 1), KgeTVector(1, 0, 0, 1), KgeTVector(1, 1, 0, 1), KgeTVector(0, 1, 0, 1)};
    }
};

// The node's translation of (10, 20, 30) moves points 0, 1, 2 to (10, 20, 30), (11, 20, 30) and
// (11, 21, 30), while the normals stay as set. Normal i is (0, 0, i), so the part's z values 0, 1,
// 2 show that each corner takes its own control point's normal. UV i is (i * 0.25, 1 - i * 0.25),
// which gives (0, 1), (0.25, 0.75) and (0.5, 0.5).
TEST_F(CGObjectSceneTest, TrianglesCarryWorldPositionsNormalsAndUVs) {
    KDuzNode* node = nullptr;
    KDuzMesh* mesh = AddMesh(scene->GetRootNode(), "tri", Square(), {{0, 1, 2}}, &node);
    ASSERT_TRUE(node->SetLclTranslation(duzVectorTemplate3<double>(10, 20, 30)));
    ASSERT_TRUE(mesh->InitNormals());
    for (int i = 0; i < 4; ++i) mesh->GetNormals()[i] = KgeTVector(0, 0, i, 0);
    ASSERT_TRUE(mesh->InitTextureUVIndices(1));
    for (int i = 0; i < 4; ++i) mesh->AddTextureUV(KgeUVVector(i * 0.25, 1 - i * 0.25));

    CGObject object;
    object.AddPartsFromScene(scene);
    ASSERT_EQ(object.PartCount(), 1);
    const CGPart& part = object.parts[0];
    EXPECT_EQ(part.polygonCount, 1);
    EXPECT_EQ(part.polygonVertexCount, 3);
    // All four control points are counted, even though the triangle uses only three of them.
    EXPECT_EQ(part.controlPointCount, 4);
    EXPECT_EQ(part.vertices, (std::vector<float>{10, 20, 30, 11, 20, 30, 11, 21, 30}));
    EXPECT_EQ(part.normals, (std::vector<float>{0, 0, 0, 0, 0, 1, 0, 0, 2}));
    EXPECT_EQ(part.uvs, (std::vector<float>{0, 1, 0.25f, 0.75f, 0.5f, 0.5f}));
}

// The quad gives two triangles, six corners: 0, 1, 2 and then 0, 2, 3. {0, 1, 9} names point 9 of
// four, and {0, 1} has two corners, so neither adds anything.
TEST_F(CGObjectSceneTest, QuadsAreFannedAndBadCornersDropTheirPolygon) {
    // A quad, a polygon naming a missing point, and a two-corner polygon.
    AddMesh(scene->GetRootNode(), "quad", Square(), {{0, 1, 2, 3}, {0, 1, 9}, {0, 1}});
    CGObject object;
    object.AddPartsFromScene(scene);
    ASSERT_EQ(object.PartCount(), 1);
    const CGPart& part = object.parts[0];
    EXPECT_EQ(part.polygonCount, 2);
    EXPECT_EQ(part.polygonVertexCount, 6);
    EXPECT_EQ(part.vertices, (std::vector<float>{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0}));
    // No normal or UV elements: zeros, never reads past an array.
    EXPECT_EQ(part.normals, std::vector<float>(18, 0.0f));
    // Six corners at three floats make the 18 normals, and at two floats the 12 UVs.
    EXPECT_EQ(part.uvs, std::vector<float>(12, 0.0f));
}

// With triangles (0, 1, 2) and (0, 2, 3), corners on points 0 and 1 get the two normals, and
// points 2 and 3 have none, so they get zeros. The five UV indices cover six corners: 0 and 0 give
// (0.5, 0.5), 7 is past the one-entry array, 0 gives (0.5, 0.5), -1 is negative, and the sixth
// corner has no index; every corner without a valid entry gets (0, 0).
TEST_F(CGObjectSceneTest, ShortOrIndexedElementsNeverReadPastTheirArrays) {
    KDuzMesh* mesh = AddMesh(scene->GetRootNode(), "tri", Square(), {{0, 1, 2}, {0, 2, 3}});
    // Normals by control point but only two of them.
    KDuzLayerElementNormal* normals = KDuzCreateLayerElementNormal(manager, "");
    normals->SetMappingMode(KDuzLayerElement::eByControlPoint);
    normals->GetDirectArray().Add(KgeTVector(1, 0, 0, 0));
    normals->GetDirectArray().Add(KgeTVector(0, 1, 0, 0));
    mesh->GetLayer(0)->SetNormals(normals);
    // UVs by polygon vertex through indices, one of them out of range.
    KDuzLayerElementUV* uvs = KDuzCreateLayerElementUV(manager, "");
    uvs->SetMappingMode(KDuzLayerElement::eByPolygonVertex);
    uvs->SetReferenceMode(KDuzLayerElement::eIndexToDirect);
    uvs->GetDirectArray().Add(KgeUVVector(0.5, 0.5));
    for (int index : {0, 0, 7, 0, -1}) uvs->GetIndexArray().Add(index);
    mesh->GetLayer(0)->SetUVsOfType(uvs, 3);

    CGObject object;
    object.AddPartsFromScene(scene);
    ASSERT_EQ(object.PartCount(), 1);
    const CGPart& part = object.parts[0];
    EXPECT_EQ(part.normals, (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(part.uvs, (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f, 0, 0, 0.5f, 0.5f, 0, 0, 0, 0}));
}

// Meshes below other nodes become parts too, placed by their world
// transforms, after the root's own children: those keep the part numbers
// their settings files name.
TEST_F(CGObjectSceneTest, MeshesOfEveryLevelBecomePartsTheRootsChildrenFirst) {
    // Expected order: the root's mesh children a and b in child order, skipping "empty", which has
    // no attribute. After them come "below a", "deeper" and "deepest". "below a" inherits a's
    // translation of 10 in x, so its points read (10, 0, 0), (11, 0, 0), (10, 1, 0).
    KDuzNode* first = nullptr;
    AddMesh(scene->GetRootNode(), "a", Square(), {{0, 1, 2}}, &first);
    ASSERT_TRUE(first->SetLclTranslation(duzVectorTemplate3<double>(10, 0, 0)));
    KDuzNode* empty = KDuzNode::Create(manager, "empty");   // no attribute
    scene->GetRootNode()->AddChild(empty);
    KDuzNode* deeper = nullptr;
    AddMesh(empty, "deeper", Square(), {{0, 1, 2}, {0, 2, 3}, {0, 1, 3}}, &deeper);
    AddMesh(deeper, "deepest", Square(), {{0, 1, 2}, {0, 2, 3}, {0, 1, 3}, {1, 2, 3}});
    AddMesh(scene->GetRootNode(), "b", Square(), {{0, 1, 2, 3}});
    AddMesh(first, "below a", {KgeTVector(0, 0, 0, 1), KgeTVector(1, 0, 0, 1), KgeTVector(0, 1, 0, 1)}, {{0, 1, 2}});
    CGObject object;
    object.AddPartsFromScene(scene);
    ASSERT_EQ(object.PartCount(), 5);
    EXPECT_EQ(object.parts[0].polygonCount, 1);   // a
    EXPECT_EQ(object.parts[1].polygonCount, 2);   // b
    EXPECT_EQ(object.parts[2].vertices, (std::vector<float>{10, 0, 0, 11, 0, 0, 10, 1, 0}));   // below a
    EXPECT_EQ(object.parts[3].polygonCount, 3);   // deeper
    EXPECT_EQ(object.parts[4].polygonCount, 4);   // deepest
}

// With eAllSame, the layer's single Phong material fills the record: diffuse red and blue come
// from its diffuse color, specular from its specular color, and shininess from its exponent.
TEST_F(CGObjectSceneTest, MaterialsOfTheLayersFillThePartRecords) {
    KDuzMesh* mesh = AddMesh(scene->GetRootNode(), "m", Square(), {{0, 1, 2}});
    KDuzSurfacePhong* phong = KDuzSurfacePhong::Create(manager, "phong");
    KDuzTypedProperty<duzVectorTemplate3<double>>(phong->GetDiffuseColor()).Set({0.1, 0.2, 0.3});
    KDuzTypedProperty<duzVectorTemplate3<double>>(phong->GetSpecularColor()).Set({0.5, 0.5, 0.5});
    KDuzTypedProperty<double>(phong->GetTransparencyFactor()).Set(1.0);
    KDuzTypedProperty<double>(phong->GetShininessExponent()).Set(12.0);
    KDuzLayerElementMaterial* element = KDuzCreateLayerElementMaterial(manager, "");
    element->SetMappingMode(KDuzLayerElement::eAllSame);
    element->GetDirectArray().Add(phong);
    mesh->GetLayer(0)->SetMaterials(element);

    CGMaterial material;
    CGObject::ReadNodeProperties(mesh, material);
    EXPECT_FLOAT_EQ(material.diffuse[0], 0.1f);
    EXPECT_FLOAT_EQ(material.diffuse[2], 0.3f);
    EXPECT_FLOAT_EQ(material.diffuse[3], 1.0f);
    EXPECT_FLOAT_EQ(material.specular[1], 0.5f);
    EXPECT_FLOAT_EQ(material.shininess, 12.0f);

    // Mapped by control point: the records keep the GL defaults.
    element->SetMappingMode(KDuzLayerElement::eByControlPoint);
    // A fresh record, so any value other than its default would come from this read.
    CGMaterial untouched;
    CGObject::ReadNodeProperties(mesh, untouched);
    EXPECT_FLOAT_EQ(untouched.diffuse[0], 0.8f);
    EXPECT_FLOAT_EQ(untouched.ambient[0], 0.2f);
    EXPECT_FLOAT_EQ(untouched.shininess, 0.0f);
}

// a.ini names textures for parts 0 and 1 and b.ini only for part 0, yet part 0 keeps a.ini's
// "rock" (id 5) and not "snow": entries come from the first file. "nothing" is not in the table,
// so part 1 has id 0 but still counts as textured. Only a.ini has a [shader] entry, for part 1.
// b.ini's transformation replaces a.ini's, so x and the angle fall back to 0. The folder is given
// with backslashes.
TEST(CGObjectSettings, FirstFileGivesThePartEntriesLastFileTheTransformation) {
    GameTempDir dir;
    dir.Write("box/a.ini", "[texture]\n0=rock\n1=nothing\n[shader]\n1=yes\n"
                           "[transformation]\ntranslation_x=1.5\nrotation_y=1\nrotation_angle=90\n");
    dir.Write("box/b.ini", "[texture]\n0=snow\n[transformation]\ntranslation_y=2\n");
    CGTexture textures;
    textures.table = {{"rock", 5}, {"snow", 6}};
    CGObject object;
    object.Bind(dir.Path() + "\\box\\", &textures, nullptr);
    object.parts.resize(2);
    object.ReadModelSettings();
    // With two parts, each of the two files adds two entries.
    ASSERT_EQ(object.textureIds.size(), 4u);   // two entries per file
    EXPECT_EQ(object.PartTexture(0), 5);
    EXPECT_TRUE(object.PartTextured(0));
    EXPECT_EQ(object.PartTexture(1), 0);        // a name without a texture
    EXPECT_TRUE(object.PartTextured(1));
    EXPECT_FALSE(object.PartUsesShader(0));
    EXPECT_TRUE(object.PartUsesShader(1));
    // The second file's transformation replaces the first one's entirely.
    EXPECT_FLOAT_EQ(object.translation[0], 0.0f);
    EXPECT_FLOAT_EQ(object.translation[1], 2.0f);
    EXPECT_FLOAT_EQ(object.rotationAngle, 0.0f);
    // Part 7 lies past both the parts and the entries, so it reads as untextured.
    EXPECT_FALSE(object.PartTextured(7));
}

// No texture table is bound; the import fails on the missing file before one would be needed.
TEST(CGObjectSettings, AFileThatDoesNotImportGivesNoParts) {
    CGObject object;
    object.Bind("/nonexistent/", nullptr, nullptr);
    EXPECT_FALSE(object.ImportModel("/nonexistent/model.duz"));
    EXPECT_EQ(object.PartCount(), 0);
    EXPECT_LT(object.lastPart, object.firstPart);   // an empty range draws nothing
}

}  // namespace
