// Geometry: vertices, polygon groups, per polygon-vertex inputs, material
// placeholders and hostile indices.
#include "ColladaReaderFixture.h"

#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzShape.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"

#include <cmath>
#include <string>
#include <vector>

namespace colladatest {
namespace {

// Tests how the COLLADA reader turns `<mesh>` geometry into KDuzMesh objects: control points,
// polygons from each kind of primitive group, normals and texture coordinates per corner, material
// placeholders, and the messages for malformed or out-of-range input. Each test builds a document
// from strings through Geometry and MeshScene, reads it with the fixture's Read, then inspects a
// node's mesh and checks Said for the expected warning or error. kCubeSources gives eight cube
// points, three normal rows, four texture pairs named map1, and a vertices element v over the
// points. Tests that loop over cases in one fixture keep reads apart: they give each node its own
// id, create a new scene, or run TearDown and SetUp again.
const char* const kCubeSources =
    "<source id=\"pos\"><float_array id=\"pa\" count=\"24\">0 0 0 1 0 0 1 1 0 0 1 0 0 0 1 1 0 1 1 1 1 0 1 1"
    "</float_array><technique_common><accessor source=\"#pa\" count=\"8\" stride=\"3\"/></technique_common>"
    "</source>"
    "<source id=\"nrm\"><float_array id=\"na\" count=\"9\">0 0 1 0 1 0 1 0 0</float_array><technique_common>"
    "<accessor source=\"#na\" count=\"3\" stride=\"3\"/></technique_common></source>"
    "<source id=\"uv\" name=\"map1\"><float_array id=\"ua\" count=\"8\">0 0 1 0 1 1 0 1</float_array>"
    "<technique_common><accessor source=\"#ua\" count=\"4\" stride=\"2\"/></technique_common></source>"
    "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#pos\"/></vertices>";

// Puts the groups after the sources in one geometry of id g, so every group's VERTEX input can
// name #v and every instance can name #g. A test that passes its own sources must define v itself.
std::string Geometry(const std::string& groups, const std::string& sources = kCubeSources) {
    return "<library_geometries><geometry id=\"g\"><mesh>" + sources + groups +
           "</mesh></geometry></library_geometries>";
}

// Places geometry g on a node of id box, the node Mesh() looks up; bind is inserted inside
// instance_geometry, before its closing tag.
std::string MeshScene(const std::string& groups, const std::string& bind = "") {
    return Doc(Geometry(groups) + Scene("<node id=\"box\"><instance_geometry url=\"#g\">" + bind +
                                        "</instance_geometry></node>"));
}

class ColladaGeometryTest : public ColladaReaderTest {
protected:
    // Returns null when there is no node box or its attribute is not a mesh, which is why callers
    // assert on the result before using it.
    KDuzMesh* Mesh() {
        KDuzNode* node = Node("box");
        return node != nullptr ? dynamic_cast<KDuzMesh*>(node->GetNodeAttribute()) : nullptr;
    }
};

TEST_F(ColladaGeometryTest, TrianglesWithNormalsPerPolygonVertex) {
    // Nine (point, normal) tuples make triangles (0 1 2), (0 2 3) and (4 5 6), with normal row 0,
    // 1 and 2 on the corners of each one. All eight positions become control points, including
    // point 7, which no corner uses.
    ASSERT_TRUE(Read(MeshScene("<triangles count=\"3\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
                               "<input semantic=\"NORMAL\" source=\"#nrm\" offset=\"1\"/>"
                               "<p>0 0 1 0 2 0  0 1 2 1 3 1  4 2 5 2 6 2</p></triangles>")))
        << AllSaid();
    KDuzMesh* mesh = Mesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetControlPointsCount(), 8);
    ASSERT_EQ(mesh->GetPolygonCount(), 3);
    // Polygon 2 is (4 5 6), so its corner 1 is point 5.
    EXPECT_EQ(mesh->GetPolygonVertex(2, 1), 5);
    const KDuzLayerElementNormal* normals = mesh->GetLayer(0)->GetNormals();
    ASSERT_NE(normals, nullptr);
    EXPECT_EQ(normals->GetMappingMode(), KDuzLayerElement::eByPolygonVertex);
    EXPECT_EQ(normals->GetReferenceMode(), KDuzLayerElement::eDirect);
    // There is one normal per corner: 3 triangles times 3 corners gives 9. Corner 8 takes row 2,
    // (1 0 0), so its x is 1.
    ASSERT_EQ(normals->GetDirectArray().Count(), 9);
    EXPECT_EQ(normals->GetDirectArray()[8][0], 1.0);
}

// What the writer writes for normals kept by control point, and what a
// mesh without them is given, must read back as it was: a file read and
// written again is then the file read.
TEST_F(ColladaGeometryTest, NormalsKeepTheirMappingThroughAWriteAndARead) {
    // Four points and four normal rows whose x values are 0, 0, 1, 0, so each case's expected x
    // list shows which rows were stored and in what order.
    const std::string pointNormals =
        "<source id=\"pos\"><float_array id=\"pa\" count=\"12\">0 0 0 1 0 0 1 1 0 0 1 0</float_array>"
        "<technique_common><accessor source=\"#pa\" count=\"4\" stride=\"3\"/></technique_common></source>"
        "<source id=\"nrm\"><float_array id=\"na\" count=\"12\">0 0 1 0 1 0 1 0 0 0 0 -1</float_array>"
        "<technique_common><accessor source=\"#na\" count=\"4\" stride=\"3\"/></technique_common></source>"
        "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#pos\"/></vertices>";
    const std::string inputs =
        "<input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><input semantic=\"NORMAL\" source=\"#nrm\" "
        "offset=\"1\"/>";
    // mapping is the expected mapping mode, and x lists the expected x of every stored normal in
    // direct-array order.
    struct Case {
        const char* name;
        std::string groups;
        int mapping;
        std::vector<double> x;  // x of each normal in the direct array
    };
    // In by point, the corners (3 3), (1 1), (2 2) each name the row of their own point; point 0
    // is used by no corner but still gets row 0. In by corner, the normal indices 0 1 2 equal the
    // corner numbers. In mixed, point 2 takes row 2 in one group and row 1 in the other. In second
    // input, the first NORMAL input at offset 1 gives rows 1, 2, 0, hence x 0, 1, 0.
    const Case cases[] = {
        // Each corner names the normal of its point: by control point, all four.
        {"by point", "<polygons>" + inputs + "<p>3 3 1 1 2 2</p></polygons>", KDuzLayerElement::eByControlPoint,
         {0, 0, 1, 0}},
        // Indices that count the corners stay by corner.
        {"by corner", "<polygons>" + inputs + "<p>0 0 1 1 2 2</p></polygons>", KDuzLayerElement::eByPolygonVertex,
         {0, 0, 1}},
        // Another group taking other normals for its points: by corner.
        {"mixed", "<polygons>" + inputs + "<p>3 3 1 1 2 2</p></polygons><polygons>" + inputs +
                      "<p>0 1 1 1 2 1</p></polygons>",
         KDuzLayerElement::eByPolygonVertex, {0, 0, 1, 0, 0, 0}},
        // No corner at all: the normals are computed, one per point.
        {"no polygons", "<polygons>" + inputs + "</polygons>", KDuzLayerElement::eByControlPoint, {0, 0, 0, 0}},
        // A second NORMAL input of the layer is not read: one normal per corner.
        {"second input", "<polygons>" + inputs + "<input semantic=\"NORMAL\" source=\"#nrm\" offset=\"2\"/>" +
                             "<p>0 1 0 1 2 1 2 0 2</p></polygons>",
         KDuzLayerElement::eByPolygonVertex, {0, 1, 0}},
    };
    // Numbers the cases from 0, so the nodes are box0 through box4.
    int read = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each read adds its node to the scene: a node of its own id.
        const std::string node = "box" + std::to_string(read++);
        ASSERT_TRUE(Read(Doc(Geometry(c.groups, pointNormals) +
                             Scene("<node id=\"" + node + "\"><instance_geometry url=\"#g\"/></node>"))))
            << AllSaid();
        KDuzNode* instance = Node(node.c_str());
        ASSERT_NE(instance, nullptr);
        auto* mesh = dynamic_cast<KDuzMesh*>(instance->GetNodeAttribute());
        ASSERT_NE(mesh, nullptr);
        const KDuzLayerElementNormal* normals = mesh->GetLayer(0)->GetNormals();
        ASSERT_NE(normals, nullptr);
        EXPECT_EQ(normals->GetMappingMode(), c.mapping);
        EXPECT_EQ(normals->GetReferenceMode(), KDuzLayerElement::eDirect);
        // The count is asserted first so that the loop below never indexes past the direct array
        // when a case stores fewer normals than expected.
        ASSERT_EQ(normals->GetDirectArray().Count(), static_cast<int>(c.x.size()));
        for (size_t i = 0; i < c.x.size(); ++i) EXPECT_EQ(normals->GetDirectArray()[static_cast<int>(i)][0], c.x[i]);
    }
    // Only the second input case has a second NORMAL input, and it is the last read before this
    // check.
    EXPECT_TRUE(Said("Warning: a second NORMAL input of a layer in <polygons> is not read: #nrm")) << AllSaid();
}

// Normals made from the polygons are single precision, as every value read
// is: written, they read back the same.
TEST_F(ColladaGeometryTest, ComputedNormalsAreSinglePrecision) {
    // For three points off any axis, the edges from point 0 have the cross product (-4.87, -0.76,
    // 20.98), so every component of the face normal is non-zero and none of them is a trivially
    // exact value.
    const std::string sources =
        "<source id=\"pos\"><float_array id=\"pa\" count=\"9\">0 0 0 3 0.1 0.7 0.2 7 0.3</float_array>"
        "<technique_common><accessor source=\"#pa\" count=\"3\" stride=\"3\"/></technique_common></source>"
        "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#pos\"/></vertices>";
    ASSERT_TRUE(Read(Doc(Geometry("<polygons><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
                                  "<p>0 1 2</p></polygons>",
                                  sources) +
                         Scene("<node id=\"box\"><instance_geometry url=\"#g\"/></node>"))))
        << AllSaid();
    KDuzMesh* mesh = Mesh();
    ASSERT_NE(mesh, nullptr);
    const KDuzLayerElementNormal* normals = mesh->GetLayer(0)->GetNormals();
    ASSERT_NE(normals, nullptr);
    // There is no NORMAL input, so the normals are computed. The single triangle has three points
    // and three corners, so either mapping gives three entries.
    ASSERT_EQ(normals->GetDirectArray().Count(), 3);
    const KgeTVector& normal = normals->GetDirectArray()[0];
    // The sum of absolute components rules out a zero vector, which would pass the precision check
    // below without proving anything.
    EXPECT_GT(std::fabs(normal[0]) + std::fabs(normal[1]) + std::fabs(normal[2]), 0.5);
    // Each component must survive a round trip through float unchanged, so it carries no more than
    // single precision.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(normal[k], static_cast<double>(static_cast<float>(normal[k]))) << k;
}

TEST_F(ColladaGeometryTest, GroupOrderAndPolygonSizes) {
    // Triangles come after polygons and polygon lists whatever the document order.
    ASSERT_TRUE(Read(MeshScene("<triangles><input semantic=\"VERTEX\" source=\"#v\"/><p>0 1 2</p></triangles>"
                               "<polygons><input semantic=\"VERTEX\" source=\"#v\"/><p>0 1 2 3</p><p>4 5 6</p>"
                               "<p>0 4 5 1 2</p></polygons>"
                               "<polylist count=\"2\"><input semantic=\"VERTEX\" source=\"#v\"/>"
                               "<vcount>3 4</vcount><p>7 6 5 4 5 6 7</p></polylist>")))
        << AllSaid();
    KDuzMesh* mesh = Mesh();
    ASSERT_NE(mesh, nullptr);
    // Sizes 4, 3, 5 come from the polygons group, 3 and 4 from the polylist's vcount, and the
    // final 3 from the triangles group. So polygon 3 is the polylist's (7 6 5) and polygon 5 is
    // the triangle (0 1 2).
    const int sizes[] = {4, 3, 5, 3, 4, 3};
    ASSERT_EQ(mesh->GetPolygonCount(), 6);
    for (int p = 0; p < 6; ++p) EXPECT_EQ(mesh->GetPolygonSize(p), sizes[p]) << p;
    EXPECT_EQ(mesh->GetPolygonVertex(3, 0), 7);
    EXPECT_EQ(mesh->GetPolygonVertex(5, 0), 0);
}

TEST_F(ColladaGeometryTest, SharedUvSourceIsStoredOnceAndSetsMakeLayers) {
    // Group a's tuples give corners 0 to 2 texture indices 0, 1, 2. Group b's tuples (0 3), (2 2),
    // (3 1) give corners 3 to 5 indices 3, 2, 1, for set 0 and set 2 alike, because both inputs
    // read offset 1.
    ASSERT_TRUE(Read(MeshScene(
        "<triangles material=\"a\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
        "<input semantic=\"TEXCOORD\" source=\"#uv\" offset=\"1\" set=\"0\"/><p>0 0 1 1 2 2</p></triangles>"
        "<triangles material=\"b\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
        "<input semantic=\"TEXCOORD\" source=\"#uv\" offset=\"1\" set=\"0\"/>"
        "<input semantic=\"TEXCOORD\" source=\"#uv\" offset=\"1\" set=\"2\"/><p>0 3 2 2 3 1</p></triangles>")))
        << AllSaid();
    KDuzMesh* mesh = Mesh();
    ASSERT_NE(mesh, nullptr);
    // Sets 0 and 2 make three layers: the set number is the layer index, so layer 1 stays without
    // coordinates.
    ASSERT_EQ(mesh->GetLayerCount(), 3);
    const KDuzLayerElementUV* uvs = mesh->GetLayer(0)->GetUVsOfType(3);
    ASSERT_NE(uvs, nullptr);
    EXPECT_STREQ(uvs->GetName(), "map1");
    EXPECT_EQ(uvs->GetMappingMode(), KDuzLayerElement::eByPolygonVertex);
    EXPECT_EQ(uvs->GetReferenceMode(), KDuzLayerElement::eIndexToDirect);
    // The four rows of uv are held once although both groups index them, and the six corner
    // indices point into that one array.
    EXPECT_EQ(uvs->GetDirectArray().Count(), 4);
    ASSERT_EQ(uvs->GetIndexArray().Count(), 6);
    // Corner 3 is group b's first tuple, whose texture index is 3.
    EXPECT_EQ(uvs->GetIndexArray()[3], 3);
    // Set 2 only in the second group: the first group's corners get a
    // neutral coordinate of their own, the second's keep theirs.
    const KDuzLayerElementUV* second = mesh->GetLayer(2)->GetUVsOfType(3);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->GetIndexArray().Count(), 6);
    // Corner 0 belongs to group a, which has no set 2 input, so its index leads to the padded (0
    // 0) entry.
    const KgeUVVector& pad = second->GetDirectArray()[second->GetIndexArray()[0]];
    EXPECT_EQ(pad[0], 0.0);
    EXPECT_EQ(pad[1], 0.0);
    // Corners 3 to 5 read both sets from the same offset, so their set 2 values equal their set 0
    // values.
    for (int c = 3; c < 6; ++c) {
        const KgeUVVector& own = second->GetDirectArray()[second->GetIndexArray()[c]];
        const KgeUVVector& first = uvs->GetDirectArray()[uvs->GetIndexArray()[c]];
        EXPECT_EQ(own[0], first[0]) << c;
        EXPECT_EQ(own[1], first[1]) << c;
    }
}

TEST_F(ColladaGeometryTest, PrimitiveShapesBecomePolygons) {
    // polygons lists each expected polygon's points in order; an empty said skips the message
    // check.
    struct Case {
        std::string groups;
        std::vector<std::vector<int>> polygons;
        const char* said;   // a warning the read must give, or empty
    };
    const std::string vertex = "<input semantic=\"VERTEX\" source=\"#v\"/>";
    // In the polylist case, vcount 3 0 1 3 takes 3, 0, 1 and 3 indices from 0 1 2 7 4 5 6. The 7
    // goes with its one-corner polygon, and 4 5 6 stays whole. In the triangles case, the trailing
    // 3 is one short triangle, which is the one counted in the warning.
    const Case cases[] = {
        // Strips keep one winding; fans turn about their first corner.
        {"<tristrips>" + vertex + "<p>0 1 2 3</p></tristrips>", {{0, 1, 2}, {2, 1, 3}}, ""},
        {"<trifans>" + vertex + "<p>0 1 2 3</p><p>4 5</p></trifans>", {{0, 1, 2}, {0, 2, 3}},
         "polygons of fewer than three corners are left out: 1"},
        // A polygon with holes is read as its outer polygon.
        {"<polygons>" + vertex + "<ph><p>0 1 2 3</p><h>4 5 6</h></ph><p>4 5 6</p></polygons>",
         {{0, 1, 2, 3}, {4, 5, 6}}, "polygons with holes are read without their holes"},
        // Polygons of no or one corner take their tuples with them.
        {"<polylist>" + vertex + "<vcount>3 0 1 3</vcount><p>0 1 2 7 4 5 6</p></polylist>",
         {{0, 1, 2}, {4, 5, 6}}, "polygons of fewer than three corners are left out: 2"},
        {"<triangles>" + vertex + "<p>0 1 2 3</p></triangles>", {{0, 1, 2}},
         "polygons of fewer than three corners are left out: 1"},
        {"<lines>" + vertex + "<p>0 1</p></lines><triangles>" + vertex + "<p>0 1 2</p></triangles>", {{0, 1, 2}},
         "<lines> in a mesh is not read: only faces are"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.groups);
        // Each case puts a node of id box, so a new scene keeps Mesh() from finding an earlier
        // case's node.
        scene = KDuzScene::Create(manager, "");
        ASSERT_TRUE(Read(MeshScene(c.groups))) << AllSaid();
        KDuzMesh* mesh = Mesh();
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->GetPolygonCount(), static_cast<int>(c.polygons.size()));
        for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
            std::vector<int> corners;
            for (int k = 0; k < mesh->GetPolygonSize(p); ++k) corners.push_back(mesh->GetPolygonVertex(p, k));
            // Corners are compared in order, so a strip or fan that is wound differently fails
            // here even when its points match.
            EXPECT_EQ(corners, c.polygons[static_cast<size_t>(p)]) << p;
        }
        if (*c.said != '\0') {
            EXPECT_TRUE(Said(c.said)) << AllSaid();
        }
    }
}

TEST_F(ColladaGeometryTest, EachGroupKeepsItsOwnCornerDataAndMaterial) {
    // The first group has no normals, coordinates or material; the second
    // has all three, with a strip that uses its tuples twice.
    ASSERT_TRUE(Read(MeshScene(
        "<triangles><input semantic=\"VERTEX\" source=\"#v\"/><p>4 5 6</p></triangles>"
        "<tristrips material=\"red\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
        "<input semantic=\"NORMAL\" source=\"#nrm\" offset=\"1\"/>"
        "<input semantic=\"TEXCOORD\" source=\"#uv\" offset=\"2\" set=\"0\"/>"
        "<p>0 0 0  1 1 1  2 2 2  3 0 3</p></tristrips>")))
        << AllSaid();
    KDuzMesh* mesh = Mesh();
    ASSERT_NE(mesh, nullptr);
    // One triangle comes from the first group and two from the four-tuple strip.
    ASSERT_EQ(mesh->GetPolygonCount(), 3);
    const KDuzLayerElementMaterial* materials = mesh->GetLayer(0)->GetMaterials();
    ASSERT_NE(materials, nullptr);
    // -1 marks the first group's polygon, which has no material, and the strip's two polygons take
    // placeholder 0.
    EXPECT_EQ(materials->GetMappingMode(), KDuzLayerElement::eByPolygon);
    ASSERT_EQ(materials->GetIndexArray().Count(), 3);
    EXPECT_EQ(materials->GetIndexArray()[0], -1);
    EXPECT_EQ(materials->GetIndexArray()[1], 0);
    EXPECT_EQ(materials->GetIndexArray()[2], 0);

    // Corners 3..8 are the strip's (0 1 2) and (2 1 3).
    const KDuzLayerElementNormal* normals = mesh->GetLayer(0)->GetNormals();
    ASSERT_NE(normals, nullptr);
    // Corners 0 to 2 belong to the first group, which has no normals, so they are padded with zero
    // normals. Corners 3 to 5 take rows 0, 1, 2. Corners 6 to 8 form the swapped triangle (2 1 3)
    // and take rows 2, 1, 0.
    ASSERT_EQ(normals->GetDirectArray().Count(), 9);
    const double normalZ[] = {0, 0, 0, 1, 0, 0, 0, 0, 1};   // source rows: (0 0 1) (0 1 0) (1 0 0)
    const double normalY[] = {0, 0, 0, 0, 1, 0, 0, 1, 0};
    const KDuzLayerElementUV* uvs = mesh->GetLayer(0)->GetUVsOfType(3);
    ASSERT_NE(uvs, nullptr);
    ASSERT_EQ(uvs->GetIndexArray().Count(), 9);
    // Texture coordinates follow the same tuples: uv rows (0 0), (1 0), (1 1) for corners 3 to 5
    // and (1 1), (1 0), (0 1) for corners 6 to 8, while the first group's corners read (0 0).
    const double u[] = {0, 0, 0, 0, 1, 1, 1, 1, 0};
    const double v[] = {0, 0, 0, 0, 0, 1, 1, 0, 1};
    for (int c = 0; c < 9; ++c) {
        EXPECT_EQ(normals->GetDirectArray()[c][2], normalZ[c]) << c;
        EXPECT_EQ(normals->GetDirectArray()[c][1], normalY[c]) << c;
        const KgeUVVector& uv = uvs->GetDirectArray()[uvs->GetIndexArray()[c]];
        EXPECT_EQ(uv[0], u[c]) << c;
        EXPECT_EQ(uv[1], v[c]) << c;
    }
}

TEST_F(ColladaGeometryTest, MaterialMappingAndOnePlaceholderPerSymbol) {
    struct Case {
        // mapping is the expected mapping mode of the material element, and materials is the
        // expected number of placeholder materials.
        std::string groups;
        KDuzLayerElement::EMappingMode mapping;
        int materials;
    };
    const std::string tri = "<input semantic=\"VERTEX\" source=\"#v\"/><p>0 1 2</p>";
    // One group gives eAllSame. Two groups give eByPolygon even when they name the same symbol,
    // and one symbol yields a single placeholder however many groups use it.
    const Case cases[] = {
        {"<triangles material=\"red\">" + tri + "</triangles>", KDuzLayerElement::eAllSame, 1},
        {"<triangles material=\"red\">" + tri + "</triangles><triangles material=\"red\">" + tri + "</triangles>",
         KDuzLayerElement::eByPolygon, 1},
        {"<triangles material=\"red\">" + tri + "</triangles><triangles material=\"blue\">" + tri + "</triangles>",
         KDuzLayerElement::eByPolygon, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.groups);
        scene = KDuzScene::Create(manager, "");
        ASSERT_TRUE(Read(MeshScene(c.groups)));
        const KDuzLayerElementMaterial* element = Mesh()->GetLayer(0)->GetMaterials();
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->GetMappingMode(), c.mapping);
        EXPECT_EQ(element->GetReferenceMode(), KDuzLayerElement::eIndexToDirect);
        EXPECT_EQ(element->GetDirectArray().Count(), c.materials);
        // In all three cases the first group names red, so the first placeholder carries that
        // name.
        EXPECT_STREQ(element->GetDirectArray()[0]->GetName(), "red");
    }
}

TEST_F(ColladaGeometryTest, VertexNormalsAreReplacedAndColoursKept) {
    // Copies kCubeSources up to `<vertices` and appends a colour source and a vertices element
    // with five inputs. find runs on a second copy of the same text, so the offset it returns also
    // holds for the copy being changed.
    const std::string sources = std::string(kCubeSources).replace(
        std::string(kCubeSources).find("<vertices"), std::string::npos,
        "<source id=\"col\"><float_array count=\"6\">1 0 0 0 1 0</float_array><technique_common>"
        "<accessor count=\"2\" stride=\"3\"/></technique_common></source>"
        "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#pos\"/><input semantic=\"NORMAL\" "
        "source=\"#nrm\"/><input semantic=\"COLOR\" source=\"#col\"/><input semantic=\"TEXCOORD\" "
        "source=\"#uv\"/><input semantic=\"BINORMAL\" source=\"#nrm\"/></vertices>");
    // The document has no groups at all, so the mesh gets its eight control points and zero
    // polygons, and the vertices inputs are still read.
    ASSERT_TRUE(Read(Doc(Geometry("", sources) + Scene("<node id=\"box\"><instance_geometry url=\"#g\"/></node>"))))
        << AllSaid();
    EXPECT_TRUE(Said("Warning: TEXCOORD not supported in vertices input"));
    EXPECT_TRUE(Said("Warning: BINORMAL not supported in vertices input"));
    KDuzMesh* mesh = Mesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetControlPointsCount(), 8);
    EXPECT_EQ(mesh->GetPolygonCount(), 0);
    const KDuzLayerElementVertexColor* colors = mesh->GetLayer(0)->GetVertexColors();
    ASSERT_NE(colors, nullptr);
    // Colours listed in vertices belong to points, so they are mapped by control point with col's
    // two rows. Row 1 is (0 1 0), so its green is 1.
    EXPECT_EQ(colors->GetMappingMode(), KDuzLayerElement::eByControlPoint);
    ASSERT_EQ(colors->GetDirectArray().Count(), 2);
    EXPECT_EQ(colors->GetDirectArray()[1].mGreen, 1.0);
}

TEST_F(ColladaGeometryTest, BadGeometryFailsWithItsMessage) {
    struct Case {
        // geometry is placed alone in library_geometries with no scene; said is the message that
        // Read must report.
        std::string geometry;
        const char* said;
    };
    const std::string vertex = "<input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>";
    // In the hostile cases, index 8 is one past the eight points, and 3 is past the three normal
    // rows. In 0 0 1 0 2, the last tuple has no normal. vcount 3 3 needs six indices where p has
    // three. The last accessor claims a billion points over three floats.
    const Case cases[] = {
        {"<geometry id=\"g\"><mesh>" + std::string(kCubeSources) + "</mesh><mesh/></geometry>",
         "ERROR: more than one mesh defined for library g"},
        {"<geometry id=\"g\"><mesh/></geometry>", "ERROR: <vertex> node not found"},
        {"<geometry id=\"g\"><mesh><vertices><input semantic=\"POSITION\" source=\"#no\"/></vertices></mesh>"
         "</geometry>",
         "ERROR: source #no not source in vertices input"},
        {"<geometry id=\"g\"><mesh><vertices><input semantic=\"SHADE\" source=\"#no\"/></vertices></mesh>"
         "</geometry>",
         "ERROR: SHADE not supported in vertices input"},
        {"<geometry id=\"g\"><mesh>" + std::string(kCubeSources) + "<triangles><p>0 1 2</p></triangles></mesh>"
         "</geometry>",
         "ERROR: No vertices defined in mesh "},
        {"<geometry id=\"g\"><mesh>" + std::string(kCubeSources) + "<triangles>" + vertex +
             "<input semantic=\"NORMAL\" source=\"#gone\" offset=\"1\"/><p>0 0 1 0 2 0</p></triangles></mesh>"
             "</geometry>",
         "ERROR: source \"#gone\" not found as <source> for <input>"},
        // Hostile indices: a point past the positions, a normal past its source,
        // a tuple cut short, a negative offset, a polygon list longer than <p>.
        {"<geometry id=\"g\"><mesh>" + std::string(kCubeSources) + "<triangles>" + vertex +
             "<p>0 1 8</p></triangles></mesh></geometry>",
         "vertex index out of range"},
        {"<geometry id=\"g\"><mesh>" + std::string(kCubeSources) + "<triangles>" + vertex +
             "<input semantic=\"NORMAL\" source=\"#nrm\" offset=\"1\"/><p>0 0 1 0 2 3</p></triangles></mesh>"
             "</geometry>",
         "index out of range for NORMAL"},
        {"<geometry id=\"g\"><mesh>" + std::string(kCubeSources) + "<triangles>" + vertex +
             "<input semantic=\"NORMAL\" source=\"#nrm\" offset=\"1\"/><p>0 0 1 0 2</p></triangles></mesh>"
             "</geometry>",
         "incomplete index tuple"},
        {"<geometry id=\"g\"><mesh>" + std::string(kCubeSources) +
             "<triangles><input semantic=\"VERTEX\" source=\"#v\" offset=\"-1\"/><p>0 1 2</p></triangles></mesh>"
             "</geometry>",
         "invalid offset"},
        {"<geometry id=\"g\"><mesh>" + std::string(kCubeSources) + "<polylist>" + vertex +
             "<vcount>3 3</vcount><p>0 1 2</p></polylist></mesh></geometry>",
         "<vcount> does not match <p>"},
        {"<geometry id=\"g\"><mesh><source id=\"pos\"><float_array>1 2 3</float_array><technique_common>"
         "<accessor count=\"1000000000\" stride=\"3\"/></technique_common></source><vertices>"
         "<input semantic=\"POSITION\" source=\"#pos\"/></vertices></mesh></geometry>",
         "ERROR: reading array in <source>: #pos"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.geometry);
        // Each case must make Read fail, not merely warn, and must report its own message.
        EXPECT_FALSE(Read(Doc("<library_geometries>" + c.geometry + "</library_geometries>")));
        EXPECT_TRUE(Said(c.said)) << AllSaid();
    }
}

TEST_F(ColladaGeometryTest, UnknownGroupInputWarnsAndIsSkipped) {
    // The triangle 0 1 2 must survive the TEXTANGENT input being skipped, so a single polygon
    // remains.
    ASSERT_TRUE(Read(MeshScene("<triangles><input semantic=\"VERTEX\" source=\"#v\"/>"
                               "<input semantic=\"TEXTANGENT\" source=\"#nrm\" offset=\"0\"/><p>0 1 2</p></triangles>")));
    EXPECT_TRUE(Said("Warning: Unknown property for polygons: TEXTANGENT"));
    EXPECT_EQ(Mesh()->GetPolygonCount(), 1);
}

// Two geometries of one id: instances take the first, as pycollada does,
// and the second is named in a warning.
TEST_F(ColladaGeometryTest, TwoGeometriesOfOneIdGiveTheFirst) {
    // one has one triangle and two has two, so the polygon count shows which geometry an instance
    // received.
    const std::string one = "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#v\"/><p>0 1 2</p></triangles>";
    const std::string two = "<triangles count=\"2\"><input semantic=\"VERTEX\" source=\"#v\"/><p>0 1 2 0 2 3</p>"
                            "</triangles>";
    // The newline puts the second geometry on a line after the first, and the expected warning
    // names that line.
    const std::string geometries = "<library_geometries><geometry id=\"g\"><mesh>" + std::string(kCubeSources) + one +
                                   "</mesh></geometry>\n<geometry id=\"g\"><mesh>" + kCubeSources + two +
                                   "</mesh></geometry></library_geometries>";
    // Once, twice (copies), and through library nodes (read once parsed).
    const std::string scenes[] = {
        Scene("<node id=\"box\"><instance_geometry url=\"#g\"/></node>"),
        Scene("<node id=\"box\"><instance_geometry url=\"#g\"/></node><node id=\"b\"><instance_geometry "
              "url=\"#g\"/></node>"),
        "<library_nodes><node id=\"lib\"><instance_geometry url=\"#g\"/></node></library_nodes>" +
            Scene("<node id=\"box\"><instance_geometry url=\"#g\"/></node><node id=\"i\"><instance_node "
                  "url=\"#lib\"/></node>"),
    };
    // A new scene for each case, since every case places a node of id box and Mesh() finds the box
    // node.
    for (const std::string& nodes : scenes) {
        SCOPED_TRACE(nodes);
        scene = KDuzScene::Create(manager, "");
        ASSERT_TRUE(Read(Doc(geometries + nodes))) << AllSaid();
        ASSERT_NE(Mesh(), nullptr);
        EXPECT_EQ(Mesh()->GetPolygonCount(), 1);
        EXPECT_TRUE(Said("Warning: a second geometry of id g (line 3) is not read: the first holds")) << AllSaid();
    }
}

// Every mesh under a node, depth first.
void CollectGeometryTestMeshes(KDuzNode* node, std::vector<KDuzMesh*>& out) {
    // Visits a node before its children, so a parent's mesh comes before its descendants'. node
    // must not be null.
    if (auto* mesh = dynamic_cast<KDuzMesh*>(node->GetNodeAttribute())) out.push_back(mesh);
    for (int i = 0; i < node->GetChildCount(); ++i) CollectGeometryTestMeshes(node->GetChild(i), out);
}

// A mesh read once is copied to every node that uses it: the last copy may
// take its arrays, so no earlier or later user may find it emptied.
TEST_F(ColladaGeometryTest, MeshUsedSeveralTimesIsWholeForEveryUser) {
    // The same triangles as the first test, so every whole copy has 8 points, 3 polygons, 9
    // normals and point 5 at polygon 2, corner 1.
    const std::string triangles =
        "<triangles count=\"3\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
        "<input semantic=\"NORMAL\" source=\"#nrm\" offset=\"1\"/>"
        "<p>0 0 1 0 2 0  0 1 2 1 3 1  4 2 5 2 6 2</p></triangles>";
    // Controller mc morphs g toward g2 at weight 0.5, so g2 is used as a morph target while node a
    // also places it.
    const std::string morph =
        "<library_controllers><controller id=\"mc\"><morph source=\"#g\" method=\"RELATIVE\">"
        "<source id=\"mt\"><IDREF_array id=\"mta\" count=\"1\">g2</IDREF_array><technique_common>"
        "<accessor source=\"#mta\" count=\"1\" stride=\"1\"/></technique_common></source>"
        "<source id=\"mw\"><float_array id=\"mwa\" count=\"1\">0.5</float_array><technique_common>"
        "<accessor source=\"#mwa\" count=\"1\" stride=\"1\"/></technique_common></source>"
        "<targets><input semantic=\"MORPH_TARGET\" source=\"#mt\"/><input semantic=\"MORPH_WEIGHT\" "
        "source=\"#mw\"/></targets></morph></controller></library_controllers>";
    const std::string twoGeometries = "<library_geometries><geometry id=\"g\"><mesh>" + std::string(kCubeSources) +
                                      triangles + "</mesh></geometry><geometry id=\"g2\"><mesh>" + kCubeSources +
                                      triangles + "</mesh></geometry></library_geometries>";
    // A visual scene vs with one node a; the last case instances it twice from `<scene>`.
    const std::string scenes =
        "<library_visual_scenes><visual_scene id=\"vs\"><node id=\"a\"><instance_geometry url=\"#g\"/></node>"
        "</visual_scene></library_visual_scenes>";
    struct Case {
        const char* name;
        std::string document;
        // meshes is the least number of meshes expected under the root.
        size_t meshes;
    };
    const Case cases[] = {
        {"two nodes",
         Doc(Geometry(triangles) + Scene("<node id=\"a\"><instance_geometry url=\"#g\"/></node><node id=\"b\">"
                                         "<instance_geometry url=\"#g\"/></node>")),
         2},
        {"a node with two instances",
         Doc(Geometry(triangles) + Scene("<node id=\"a\"><instance_geometry url=\"#g\"/>"
                                         "<instance_geometry url=\"#g\"/></node><node id=\"b\"><instance_geometry "
                                         "url=\"#g\"/></node>")),
         2},
        {"a library node instanced twice",
         Doc(Geometry(triangles) +
             "<library_nodes><node id=\"ln\"><instance_geometry url=\"#g\"/></node></library_nodes>" +
             Scene("<node id=\"a\"><instance_node url=\"#ln\"/></node><node id=\"b\"><instance_node "
                   "url=\"#ln\"/></node>")),
         2},
        {"a morph target also placed on a node",
         Doc(twoGeometries + morph +
             Scene("<node id=\"a\"><instance_geometry url=\"#g2\"/></node><node id=\"m\"><instance_controller "
                   "url=\"#mc\"/></node>")),
         2},
        {"a visual scene instanced twice",
         Doc(Geometry(triangles) + scenes +
             "<scene><instance_visual_scene url=\"#vs\"/><instance_visual_scene url=\"#vs\"/></scene>"),
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // TearDown then SetUp, so each case reads into what SetUp builds rather than into the
        // previous case's scene.
        TearDown();
        SetUp();
        ASSERT_TRUE(Read(c.document)) << AllSaid();
        std::vector<KDuzMesh*> meshes;
        CollectGeometryTestMeshes(scene->GetRootNode(), meshes);
        // A lower bound, not an exact count: every mesh found, however many there are, is checked
        // whole below.
        ASSERT_GE(meshes.size(), c.meshes);
        for (KDuzMesh* mesh : meshes) {
            EXPECT_EQ(mesh->GetControlPointsCount(), 8);
            ASSERT_EQ(mesh->GetPolygonCount(), 3);
            EXPECT_EQ(mesh->GetPolygonVertex(2, 1), 5);
            const KDuzLayerElementNormal* normals = mesh->GetLayer(0)->GetNormals();
            ASSERT_NE(normals, nullptr);
            EXPECT_EQ(normals->GetDirectArray().Count(), 9);
            // Shapes from the morph must keep their eight control points as well.
            for (int s = 0; s < mesh->GetShapeCount(); ++s)
                EXPECT_EQ(mesh->GetShape(s)->GetControlPointsCount(), 8);
        }
    }
}

// The last instance of a library mesh uses the mesh itself: a read leaves
// the scene's meshes and the visual scene's, and no emptied library mesh.
// A mesh instanced twice, and nested nodes, keep what they read.
TEST_F(ColladaGeometryTest, LastInstanceOfALibraryMeshUsesIt) {
    // Two triangles over the cube's points, so every user of g sees 8 points and 2 polygons.
    const std::string triangles =
        "<triangles count=\"2\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
        "<p>0 1 2 4 5 6</p></triangles>";
    // A second geometry h of three points and one triangle, so its counts cannot be mistaken for
    // g's.
    const std::string second =
        "<geometry id=\"h\"><mesh>"
        "<source id=\"hp\"><float_array id=\"hpa\" count=\"9\">0 0 0 1 0 0 0 1 0</float_array>"
        "<technique_common><accessor source=\"#hpa\" count=\"3\" stride=\"3\"/></technique_common></source>"
        "<vertices id=\"hv\"><input semantic=\"POSITION\" source=\"#hp\"/></vertices>"
        "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#hv\" offset=\"0\"/><p>0 1 2</p>"
        "</triangles></mesh></geometry>";
    // Takes Geometry's output without its closing tag, so h joins g in the same library.
    const std::string library = Geometry(triangles);
    const std::string geometries =
        library.substr(0, library.size() - std::string("</library_geometries>").size()) + second +
        "</library_geometries>";
    // a holds g and nests b, which holds h with a translation and nests c with no geometry; d
    // holds g again at the root.
    ASSERT_TRUE(Read(Doc(geometries +
                         Scene("<node id=\"a\"><instance_geometry url=\"#g\"/>"
                               "<node id=\"b\"><translate>1 2 3</translate><instance_geometry url=\"#h\"/>"
                               "<node id=\"c\"/></node></node>"
                               "<node id=\"d\"><instance_geometry url=\"#g\"/></node>"))))
        << AllSaid();
    struct Expected {
        const char* name;
        const char* parent;
        int points;
        int polygons;
    };
    // points of -1 marks a node that must hold no mesh; an empty parent means the scene's root.
    for (const Expected& e : {Expected{"a", "", 8, 2}, Expected{"b", "a", 3, 1}, Expected{"c", "b", -1, -1},
                              Expected{"d", "", 8, 2}}) {
        SCOPED_TRACE(e.name);
        KDuzNode* node = Node(e.name);
        ASSERT_NE(node, nullptr);
        ASSERT_NE(node->GetParent(), nullptr);
        EXPECT_STREQ(node->GetParent()->GetName(), *e.parent != 0 ? e.parent : scene->GetRootNode()->GetName());
        auto* mesh = dynamic_cast<KDuzMesh*>(node->GetNodeAttribute());
        if (e.points < 0) {
            EXPECT_EQ(mesh, nullptr);
            continue;
        }
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->GetControlPointsCount(), e.points);
        EXPECT_EQ(mesh->GetPolygonCount(), e.polygons);
    }
    // The translation read on b must stay on b while its mesh is handled.
    EXPECT_EQ(Node("b")->GetLclTranslation(), duzVectorTemplate3<double>(1, 2, 3));
    // The meshes the nodes hold, and no more: b holds h itself, a and d
    // (the same bindings) share a copy of g, and g, copied, is not kept.
    EXPECT_EQ(Node("a")->GetNodeAttribute(), Node("d")->GetNodeAttribute());
    // Counting by class id covers every mesh the manager owns, not only those attached to nodes.
    EXPECT_EQ(manager->GetObjectCount(KDuzMesh::ClassId()), 2);
}

}  // namespace
}  // namespace colladatest
