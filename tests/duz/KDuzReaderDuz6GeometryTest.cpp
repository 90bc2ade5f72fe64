/*
 * Tests for the version-6 geometry readers. Each test hands a Geometry block of text to the
 * fixture's Open, calls a KDuz6Read* function through Context() (or the fixture's field file), and
 * checks what reached the mesh or the element list. ReadMesh runs the whole-mesh path. The
 * element-list tests cast each entry to the concrete element type of the reader that produced it.
 * Tests that make several reads call TearDown and then SetUp between passes, so each pass starts
 * from a new fixture.
 */
#include "KDuzReaderDuz6RecordsTestSupport.h"

#include <string>

#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzMesh.h"

namespace duzsdk {
namespace {

using Duz6Geometry = Duz6RecordTest;

// Wraps the body in a "Geometry::Cube" record of type "Mesh" and places the fixture on it, then
// reads it into a new mesh. A failed read is only recorded by EXPECT_TRUE; the mesh is still
// returned, so the caller's asserts show what was read.
KDuzMesh* ReadMesh(Duz6RecordTest& test, KDuzSdkManager* manager, const std::string& body)
{
    test.Open("Geometry: \"Geometry::Cube\", \"Mesh\" {\n" + body + "\n}", "Geometry");
    KDuzMesh* mesh = KDuzMesh::Create(manager, "mesh");
    EXPECT_TRUE(KDuz6ReadMesh(test.Context(), mesh));
    return mesh;
}

TEST_F(Duz6Geometry, VerticesPolygonsAndEdges)
{
    // Ten values make three points; the odd value is dropped.
    KDuzMesh* mesh = ReadMesh(*this, manager,
                              "Vertices: 0,0,0, 1,0,0, 1,1,0, 9\n"
                              "PolygonVertexIndex: 0,1,-3, 2,1,-1, 0,2\n"
                              "Edges: 0,4,-2,99\n");
    ASSERT_EQ(mesh->GetControlPointsCount(), 3);
    EXPECT_EQ(mesh->GetControlPoints()[1][0], 1.0);
    ASSERT_EQ(mesh->GetPolygonCount(), 3);
    EXPECT_EQ(mesh->GetPolygonSize(0), 3);
    // -3 ends the first polygon and decodes as -(-3)-1 = 2, its third corner.
    EXPECT_EQ(mesh->GetPolygonVertex(0, 2), 2);
    // -1 decodes as -(-1)-1 = 0, which closes the second polygon 2,1,0.
    EXPECT_EQ(mesh->GetPolygonVertex(1, 2), 0);
    // The unterminated tail is a polygon of its own.
    EXPECT_EQ(mesh->GetPolygonSize(2), 2);
    EXPECT_TRUE(mesh->CheckPolygonVertices());
    // Edges name polygon corners (8 here); others are stored as -1.
    ASSERT_EQ(mesh->GetMeshEdgeCount(), 4);
    EXPECT_EQ(mesh->GetMeshEdge(0), 0);
    EXPECT_EQ(mesh->GetMeshEdge(1), 4);
    // In the Edges field a negative number counts as out of range and is not an end marker; -2 is
    // stored as -1 just as 99 is.
    EXPECT_EQ(mesh->GetMeshEdge(2), -1);
    EXPECT_EQ(mesh->GetMeshEdge(3), -1);
}

// Points, normals and UVs come through a window of 512 tuples, and a
// polygon index field of up to 4096 values is read in one pass (a longer
// one in two): every size around those edges reads every value in place.
TEST_F(Duz6Geometry, LongArraysReadWhole)
{
    // The point counts sit one below, at and one above the 512-tuple window, with 1 and 1500 as
    // far cases. The corner counts do the same around 4096. All 25 pairs are tried.
    for (int points : {1, 511, 512, 513, 1500}) {
        for (int corners : {3, 4095, 4096, 4097, 9001}) {
            SCOPED_TRACE(std::to_string(points) + " points, " + std::to_string(corners) + " corners");
            // Resets the fixture so each pair reads a file of its own.
            TearDown();
            SetUp();
            std::string vertices, normals, uvs, indices;
            for (int i = 0; i < points; ++i) {
                // std::to_string of a double prints six decimals, so i + 0.5 is written as, say,
                // "3.500000". That is exact, so the equality checks further down can compare
                // directly.
                vertices += std::to_string(i) + "," + std::to_string(i + 0.5) + "," + std::to_string(-i) + ",";
                normals += "0," + std::to_string(i) + ",1,";
                uvs += std::to_string(i) + ",0.25,";
            }
            // Triangles over the points; a last short one when the count is
            // not a multiple of three.
            for (int c = 0; c < corners; ++c) {
                // Corners wrap around the points: with one point, every corner names point 0.
                const int point = c % points;
                // Each third corner closes a triangle and is written as -point-1; point 4 there
                // becomes -5.
                indices += std::to_string(c % 3 == 2 ? -point - 1 : point) + ",";
            }
            // Each list was built with a trailing comma, which is removed here.
            for (std::string* text : {&vertices, &normals, &uvs, &indices}) text->pop_back();
            // Layer 0 names the normal and UV elements by type only; that is enough for the layer
            // to get both.
            KDuzMesh* mesh = ReadMesh(*this, manager,
                                      "Vertices: " + vertices + "\nPolygonVertexIndex: " + indices +
                                          "\nLayerElementNormal: 0 {\n  Normals: " + normals +
                                          "\n}\nLayerElementUV: 0 {\n  UV: " + uvs +
                                          "\n}\nLayer: 0 {\n  LayerElement:  {\n    Type: \"LayerElementNormal\"\n"
                                          "  }\n  LayerElement:  {\n    Type: \"LayerElementUV\"\n  }\n}");
            ASSERT_EQ(mesh->GetControlPointsCount(), points);
            ASSERT_EQ(mesh->GetPolygonVertexCount(), corners);
            // This is a ceiling division. For 4097 corners it gives (4097+2)/3 = 1366 polygons,
            // the last one with 4097-1365*3 = 2 corners.
            ASSERT_EQ(mesh->GetPolygonCount(), (corners + 2) / 3);
            const KDuzLayer* layer = mesh->GetLayer(0);
            ASSERT_NE(layer, nullptr);
            ASSERT_NE(layer->GetNormals(), nullptr);
            ASSERT_NE(layer->GetUVs(), nullptr);
            ASSERT_EQ(layer->GetNormals()->GetDirectArray().Count(), points);
            ASSERT_EQ(layer->GetUVs()->GetDirectArray().Count(), points);
            for (int i = 0; i < points; ++i) {
                const KgeTVector& point = mesh->GetControlPoints()[i];
                ASSERT_EQ(point[0], i);
                ASSERT_EQ(point[1], i + 0.5);
                ASSERT_EQ(point[2], -i);
                // Every control point read comes back with 1 as its fourth component.
                ASSERT_EQ(point[3], 1.0);
                ASSERT_EQ(layer->GetNormals()->GetDirectArray()[i][1], i);
                ASSERT_EQ(layer->GetUVs()->GetDirectArray()[i], KgeUVVector(i, 0.25));
            }
            // End markers are stored decoded, so corner 2, written as -point-1, reads back as c %
            // points.
            for (int c = 0; c < corners; ++c) ASSERT_EQ(mesh->GetPolygonVertexArray()[c], c % points);
            for (int p = 0; p < mesh->GetPolygonCount(); ++p)
                ASSERT_EQ(mesh->GetPolygonSize(p), p * 3 + 3 <= corners ? 3 : corners - p * 3);
        }
    }
}

TEST_F(Duz6Geometry, PolygonNamingMissingPointIsDropped)
{
    // With three points, the first polygon ends on -4, which decodes to 3, and the second names 7.
    // The third ends on the smallest int. Only 2,1,-1 names points that exist.
    KDuzMesh* mesh = ReadMesh(*this, manager,
                              "Vertices: 0,0,0, 1,0,0, 1,1,0\n"
                              "PolygonVertexIndex: 0,1,-4, 0,7,-3, 0,1,-2147483648, 2,1,-1\n");
    ASSERT_EQ(mesh->GetPolygonCount(), 1);
    // The polygon that is kept is the fourth one written, so its first corner is point 2.
    EXPECT_EQ(mesh->GetPolygonVertex(0, 0), 2);
    EXPECT_EQ(mesh->GetPolygonVertexCount(), 3);
    EXPECT_TRUE(mesh->CheckPolygonVertices());
}

TEST_F(Duz6Geometry, EmptyEdgesLeaveEdgesAlone)
{
    Open("Geometry: \"Geometry::Cube\", \"Mesh\" {\nEdges: \n}", "Geometry");
    KDuzMesh* mesh = KDuzMesh::Create(manager, "mesh");
    // The count is set beforehand, so that the 2 checked afterwards shows the empty field left it
    // alone rather than setting it to 0.
    mesh->SetMeshEdgeCount(2);
    // This reads straight from the fixture's field file, which is already positioned inside the
    // Geometry block by Open.
    KDuz6ReadEdges(file, mesh);
    EXPECT_EQ(mesh->GetMeshEdgeCount(), 2);
}

TEST_F(Duz6Geometry, UVElementReferenceModes)
{
    // reference is the ReferenceInformationType text. indices is the index count the element
    // should keep for it.
    struct Case {
        const char* reference;
        int indices;
    };
    // Both cases carry the same UVIndex field. Only IndexToDirect keeps it; under Direct the six
    // values are not taken.
    for (const Case& c : {Case{"IndexToDirect", 6}, Case{"Direct", 0}}) {
        SCOPED_TRACE(c.reference);
        TearDown();
        SetUp();
        Open(std::string("Geometry: \"Geometry::G\", \"Mesh\" {\n"
                         "LayerElementUV: 0 {\n"
                         "  Version: 101\n  Name: \"UVSet::map1\"\n"
                         "  MappingInformationType: \"ByPolygonVertex\"\n"
                         "  ReferenceInformationType: \"") +
                 c.reference +
                 "\"\n"
                 "  UV: 0,0, 1,0, 1,1, 0,1\n"
                 "  UVIndex: 0,1,2,3,4,-1\n}\n}",
             "Geometry");
        KDuz6ElementList list;
        EXPECT_TRUE(KDuz6ReadLayerElementsUV(Context(), list, "LayerElementUV"));
        ASSERT_EQ(list.size(), 1u);
        auto* uv = static_cast<KDuzLayerElementUV*>(list[0]);
        // The "UVSet::" part before the name is dropped.
        EXPECT_STREQ(uv->GetName(), "map1");
        EXPECT_EQ(uv->GetMappingMode(), KDuzLayerElement::eByPolygonVertex);
        ASSERT_EQ(uv->GetDirectArray().Count(), 4);
        EXPECT_EQ(uv->GetDirectArray()[2], KgeUVVector(1, 1));
        ASSERT_EQ(uv->GetIndexArray().Count(), c.indices);
        if (c.indices > 0) {
            // Indices past the four UVs would be followed out of the array.
            EXPECT_EQ(uv->GetIndexArray()[3], 3);
            // The written 4 has no UV to point at (there are four, 0..3), so it is stored as -1,
            // the same as the -1 that follows.
            EXPECT_EQ(uv->GetIndexArray()[4], -1);
            EXPECT_EQ(uv->GetIndexArray()[5], -1);
        }
    }
}

TEST_F(Duz6Geometry, ElementCommonFieldsAndNormals)
{
    Open("Geometry: \"Geometry::G\", \"Mesh\" {\n"
         "LayerElementNormal: 0 {\n  Version: 100\n  Name: \"kept out\"\n"
         "  MappingInformationType: \"byvertice\"\n  ReferenceInformationType: \"Index\"\n"
         "  Normals: 0,0,1, 0,1,0, 5\n}\n"
         "LayerElementNormal: 1 {\n  MappingInformationType: \"ByVertice\"\n}\n"
         "LayerElementSmoothing: 0 {\n  MappingInformationType: \"ByPolygon\"\n"
         "  ReferenceInformationType: \"IndexToDirect\"\n  Smoothing: 1,0,3\n}\n}",
         "Geometry");
    KDuz6ElementList normals;
    KDuz6ReadLayerElementsNormal(Context(), normals);
    ASSERT_EQ(normals.size(), 2u);
    auto* first = static_cast<KDuzLayerElementNormal*>(normals[0]);
    // The Name of this Version 100 record does not reach the element; the Version 101 UV record in
    // the previous test kept its name.
    EXPECT_STREQ(first->GetName(), "");
    EXPECT_EQ(first->GetMappingMode(), KDuzLayerElement::eNone);  // case counts
    // "Index" maps to eIndex.
    EXPECT_EQ(first->GetReferenceMode(), KDuzLayerElement::eIndex);
    // Seven values give two full normals; the spare 5 is dropped.
    ASSERT_EQ(first->GetDirectArray().Count(), 2);
    EXPECT_EQ(first->GetDirectArray()[1][1], 1.0);
    // A record holding only a mapping still becomes an element, and "ByVertice" maps to
    // eByControlPoint.
    EXPECT_EQ(normals[1]->GetMappingMode(), KDuzLayerElement::eByControlPoint);

    KDuz6ElementList smoothing;
    KDuz6ReadLayerElementsSmoothing(Context(), smoothing);
    ASSERT_EQ(smoothing.size(), 1u);
    auto* s = static_cast<KDuzLayerElementSmoothing*>(smoothing[0]);
    EXPECT_EQ(s->GetMappingMode(), KDuzLayerElement::eByPolygon);
    // The smoothing element ends up eDirect even though the file says IndexToDirect.
    EXPECT_EQ(s->GetReferenceMode(), KDuzLayerElement::eDirect);
    ASSERT_EQ(s->GetDirectArray().Count(), 3);
    // Smoothing values are stored as booleans: 0 is false and any other value, 3 here, is true.
    EXPECT_FALSE(s->GetDirectArray()[1]);
    EXPECT_TRUE(s->GetDirectArray()[2]);
}

// A direct record is left out; one without indices (a channel whose
// textures were destroyed) keeps its place, empty, so that the records
// after it keep the numbers the layers name them by.
TEST_F(Duz6Geometry, DirectTextureElementsAreLeftOutAndEmptyOnesKept)
{
    Open("Geometry: \"Geometry::G\", \"Mesh\" {\n"
         "LayerElementTexture: 0 {\n  ReferenceInformationType: \"Direct\"\n  TextureId: 0\n}\n"
         "LayerElementTexture: 1 {\n  ReferenceInformationType: \"IndexToDirect\"\n"
         "  BlendMode: \"Modulate2\"\n  TextureAlpha: 1.5\n  TextureId: 0,1\n}\n"
         "LayerElementTexture: 2 {\n  ReferenceInformationType: \"IndexToDirect\"\n"
         "  TextureAlpha: -0.5\n  TextureId: 4\n}\n"
         "LayerElementTexture: 3 {\n  ReferenceInformationType: \"Index\"\n}\n}",
         "Geometry");
    KDuz6ElementList list;
    KDuz6ReadLayerElementsTexture(Context(), "LayerElementTexture", list);
    // There are four records; the Direct one is left out, which leaves three.
    ASSERT_EQ(list.size(), 3u);
    auto* first = static_cast<KDuzLayerElementTexture*>(list[0]);
    // "Modulate2" is read as blend mode 3.
    EXPECT_EQ(first->GetBlendMode(), 3);
    // Alpha is clamped to the 0..1 range: 1.5 gives 1.0 here, and -0.5 gives 0.0 next.
    EXPECT_EQ(first->GetAlpha(), 1.0);
    EXPECT_EQ(first->GetIndexArray().Count(), 2);
    EXPECT_EQ(static_cast<KDuzLayerElementTexture*>(list[1])->GetAlpha(), 0.0);
    EXPECT_EQ(list[2]->GetReferenceMode(), KDuzLayerElement::eIndex);
    // The "Index" record has no TextureId field, so both of its arrays stay empty, yet it keeps
    // the third place in the list.
    EXPECT_EQ(list[2]->GetIndexArray().Count(), 0);
    EXPECT_EQ(static_cast<KDuzLayerElementTexture*>(list[2])->GetDirectArray().Count(), 0);
}

TEST_F(Duz6Geometry, ColorsMaterialsAndGroups)
{
    Open("Geometry: \"Geometry::G\", \"Mesh\" {\n"
         "LayerElementColor: 0 {\n  ReferenceInformationType: \"IndexToDirect\"\n"
         "  Colors: 1,0,0,1, 0,1,0,0.5, 9\n  ColorIndex: 1,0,2\n}\n"
         "LayerElementMaterial: 0 {\n  MappingInformationType: \"AllSame\"\n  Materials: 3\n}\n"
         "LayerElementPolygonGroup: 0 {\n  PolygonGroup: 0,0,1\n}\n}",
         "Geometry");
    KDuz6ElementList colors, materials, groups;
    KDuz6ReadLayerElementsColor(Context(), colors);
    KDuz6ReadLayerElementsMaterial(Context(), materials);
    KDuz6ReadLayerElementsPolygonGroup(Context(), groups);
    ASSERT_EQ(colors.size(), 1u);
    auto* color = static_cast<KDuzLayerElementVertexColor*>(colors[0]);
    // Nine values make two RGBA colours; the spare 9 is dropped.
    ASSERT_EQ(color->GetDirectArray().Count(), 2);
    EXPECT_EQ(color->GetDirectArray()[1].mAlpha, 0.5);
    ASSERT_EQ(color->GetIndexArray().Count(), 3);
    // Index 2 has no colour to point at, since only 0 and 1 exist, so it is stored as -1.
    EXPECT_EQ(color->GetIndexArray()[2], -1);
    ASSERT_EQ(materials.size(), 1u);
    EXPECT_EQ(materials[0]->GetMappingMode(), KDuzLayerElement::eAllSame);
    // The single Materials value is kept as index 3; it is not checked against any material list.
    EXPECT_EQ(materials[0]->GetIndexArray()[0], 3);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0]->GetIndexArray().Count(), 3);
}

TEST_F(Duz6Geometry, LayersPlaceElements)
{
    // Layer 0 names a material element and a bump-texture element that the block never defines,
    // plus an unknown type. Layer 1 asks for normal 5 of the single normal record. Layers -1,
    // 100000 and 3 test the range of layer numbers.
    KDuzMesh* mesh = ReadMesh(*this, manager,
                              "LayerElementNormal: 0 {\n  Normals: 0,0,1\n}\n"
                              "LayerElementUV: 0 {\n  UV: 0,0\n}\n"
                              "LayerElementUV: 1 {\n  UV: 1,1\n}\n"
                              "Layer: 0 {\n"
                              "  LayerElement:  {\n    Type: \"LayerElementMaterial\"\n    TypedIndex: 0\n  }\n"
                              "  LayerElement:  {\n    Type: \"LayerElementUV\"\n    TypedIndex: 0\n  }\n"
                              "  LayerElement:  {\n    Type: \"LayerElementBumpTextures\"\n    TypedIndex: 0\n  }\n"
                              "  LayerElement:  {\n    Type: \"LayerElementNothing\"\n    TypedIndex: 0\n  }\n"
                              "}\n"
                              "Layer: 1 {\n"
                              "  LayerElement:  {\n    Type: \"LayerElementUV\"\n    TypedIndex: 1\n  }\n"
                              "  LayerElement:  {\n    Type: \"LayerElementNormal\"\n    TypedIndex: 5\n  }\n"
                              "}\n"
                              "Layer: -1 {\n  LayerElement:  {\n    Type: \"LayerElementUV\"\n  }\n}\n"
                              "Layer: 100000 {\n  LayerElement:  {\n    Type: \"LayerElementUV\"\n  }\n}\n"
                              "Layer: 3 {\n  LayerElement:  {\n    Type: \"LayerElementUV\"\n  }\n}\n");
    // Layer 3 brings layer 2 along; the negative and far indices add none.
    ASSERT_EQ(mesh->GetLayerCount(), 4);
    KDuzLayer* layer0 = mesh->GetLayer(0);
    // The block holds no material record, yet layer 0 gets a material element set to AllSame and
    // Direct.
    ASSERT_NE(layer0->GetMaterials(), nullptr);
    EXPECT_EQ(layer0->GetMaterials()->GetMappingMode(), KDuzLayerElement::eAllSame);
    EXPECT_EQ(layer0->GetMaterials()->GetReferenceMode(), KDuzLayerElement::eDirect);
    // The texture entry is likewise placed without any texture record, again with AllSame mapping.
    ASSERT_NE(layer0->GetTexturesOfType(19), nullptr);
    EXPECT_EQ(layer0->GetTexturesOfType(19)->GetMappingMode(), KDuzLayerElement::eAllSame);
    // No normal element is named for layer 0, so it gets none.
    EXPECT_EQ(layer0->GetNormals(), nullptr);
    ASSERT_NE(layer0->GetUVs(), nullptr);
    EXPECT_EQ(layer0->GetUVs()->GetDirectArray()[0], KgeUVVector(0, 0));
    KDuzLayer* layer1 = mesh->GetLayer(1);
    ASSERT_NE(layer1->GetUVs(), nullptr);
    EXPECT_EQ(layer1->GetUVs()->GetDirectArray()[0], KgeUVVector(1, 1));
    // TypedIndex 5 is past the one normal record, so layer 1 is left without normals.
    EXPECT_EQ(layer1->GetNormals(), nullptr);
    EXPECT_EQ(mesh->GetLayer(2)->GetUVs(), nullptr);
    // An entry without a TypedIndex takes element 0. The two layers share the same element object:
    // the pointers are equal.
    EXPECT_EQ(mesh->GetLayer(3)->GetUVs(), layer0->GetUVs());
}

// Record names are found without regard to case, as the field file finds
// them; a name that only begins like a record's is none.
TEST_F(Duz6Geometry, ElementRecordsAreFoundWhateverTheirCase)
{
    KDuzMesh* mesh = ReadMesh(*this, manager,
                              "LayerElementU: 0 {\n  UV: 9,9\n}\n"
                              "LayerElementUVs: 0 {\n  UV: 8,8\n}\n"
                              "layerelementuv: 0 {\n  UV: 0.5,0.25\n}\n"
                              "LAYERELEMENTSPECULARTEXTURES: 0 {\n"
                              "  ReferenceInformationType: \"IndexToDirect\"\n  TextureId: 0\n}\n"
                              "Layer: 0 {\n"
                              "  LayerElement:  {\n    Type: \"LayerElementUV\"\n    TypedIndex: 0\n  }\n"
                              "  LayerElement:  {\n    Type: \"LayerElementSpecularTextures\"\n    TypedIndex: 0\n  }\n"
                              "}\n");
    // The near-miss names "LayerElementU" and "LayerElementUVs" add nothing, and only Layer 0
    // exists.
    ASSERT_EQ(mesh->GetLayerCount(), 1);
    const KDuzLayer* layer = mesh->GetLayer(0);
    ASSERT_NE(layer->GetUVs(), nullptr);
    // A single UV is present, taken from the lower-case record; the 9,9 and 8,8 records are not
    // read.
    ASSERT_EQ(layer->GetUVs()->GetDirectArray().Count(), 1);
    EXPECT_EQ(layer->GetUVs()->GetDirectArray()[0], KgeUVVector(0.5, 0.25));
    ASSERT_NE(layer->GetTexturesOfType(15), nullptr);
    EXPECT_EQ(layer->GetTexturesOfType(15)->GetIndexArray().Count(), 1);
}

TEST_F(Duz6Geometry, UVTypedIndexPastListChangesNothing)
{
    KDuzMesh* mesh = ReadMesh(*this, manager,
                              "LayerElementUV: 0 {\n  UV: 0,0\n}\n"
                              "Layer: 0 {\n"
                              "  LayerElement:  {\n    Type: \"LayerElementUV\"\n    TypedIndex: 1\n  }\n}\n");
    // An out-of-range TypedIndex still creates the layer; it just leaves the layer without UVs.
    ASSERT_EQ(mesh->GetLayerCount(), 1);
    EXPECT_EQ(mesh->GetLayer(0)->GetUVs(), nullptr);
}

TEST_F(Duz6Geometry, UserDataAndVisibility)
{
    Open("Geometry: \"Geometry::G\", \"Mesh\" {\n"
         "LayerElementUserData: 0 {\n  UserDataId: 7\n"
         "  UserDataArray:  {\n    UserDataName: \"label\"\n    UserDataType: \"KString\"\n"
         "    UserData: \"a\"\n  }\n}\n"
         "LayerElementUserData: 1 {\n  UserDataId: 8\n"
         "  MappingInformationType: \"ByVertice\"\n  ReferenceInformationType: \"IndexToDirect\"\n"
         "  UserDataArray:  {\n    UserDataName: \"weight\"\n    UserDataType: \"double\"\n"
         "    UserData: 0.5,1.5,2.5\n  }\n"
         "  UserDataArray:  {\n    UserDataName: \"flag\"\n    UserDataType: \"bool\"\n"
         "    UserData: 1,0\n  }\n"
         "  UserDataIndex: 0,2,1\n}\n"
         "LayerElementVisibility: 0 {\n  MappingInformationType: \"ByEdge\"\n  Visibility: 1,0,1\n}\n}",
         "Geometry");
    KDuz6ElementList userData;
    KDuz6ReadLayerElementUserData(Context(), userData);
    // The text column has no numbers, so that record takes no position.
    ASSERT_EQ(userData.size(), 1u);
    auto* element = static_cast<KDuzLayerElementUserData*>(userData[0]);
    // Id 8 is the second record's, which confirms the first record was skipped.
    EXPECT_EQ(element->GetId(), 8);
    ASSERT_EQ(element->GetAttributeCount(), 2);
    EXPECT_STREQ(element->GetDataName(1), "flag");
    // "ByVertice" maps to eByControlPoint here as it does for normals.
    EXPECT_EQ(element->GetMappingMode(), KDuzLayerElement::eByControlPoint);
    // Each column keeps its own length.
    const KDynamicArray* weights = element->GetDirectArrayOf(0);
    const KDynamicArray* flags = element->GetDirectArrayOf(1);
    ASSERT_NE(weights, nullptr);
    ASSERT_NE(flags, nullptr);
    ASSERT_EQ(weights->Count(), 3);
    EXPECT_EQ(static_cast<const double*>(weights->Data())[2], 2.5);
    ASSERT_EQ(flags->Count(), 2);
    EXPECT_TRUE(static_cast<const bool*>(flags->Data())[0]);
    EXPECT_FALSE(static_cast<const bool*>(flags->Data())[1]);
    // UserDataIndex is kept as written, three values.
    EXPECT_EQ(element->GetIndexArray().Count(), 3);

    KDuz6ElementList visibility;
    KDuz6ReadLayerElementVisibility(Context(), visibility);
    ASSERT_EQ(visibility.size(), 1u);
    auto* v = static_cast<KDuzLayerElementVisibility*>(visibility[0]);
    // "ByEdge" maps to eByEdge, and the Visibility values are stored as booleans.
    EXPECT_EQ(v->GetMappingMode(), KDuzLayerElement::eByEdge);
    ASSERT_EQ(v->GetDirectArray().Count(), 3);
    EXPECT_FALSE(v->GetDirectArray()[1]);
}

}  // namespace
}  // namespace duzsdk
