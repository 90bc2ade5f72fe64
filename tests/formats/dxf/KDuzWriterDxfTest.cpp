// The DXF writer: its exact lines, colour numbers, files that ezdxf reads
// with the same layers and faces, and meshes that keep their geometry
// through DXF and DUZ 6.
#include "DxfTestSupport.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/geometry/KDuzCluster.h"
#include "sdk/geometry/KDuzShape.h"
#include "sdk/geometry/KDuzSkin.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/geometry/KDuzGeometryConverter.h"
#include "sdk/io/KDuzImporter.h"
#include "sdk/scene/KDuzNull.h"
#include "support/SceneDump.h"

#include <functional>
#include <map>

using namespace duzsdk;
using namespace dxftest;

namespace {

KDuzSurfaceLambert* Lambert(KDuzSdkManager* manager, const char* name, double r, double g, double b) {
    KDuzSurfaceLambert* material = KDuzSurfaceLambert::Create(manager, name);
    const duzVectorTemplate3<double> colour(r, g, b);
    material->GetDiffuseColor().SetValue(&colour, eValueKindDouble3);
    return material;
}

// A mesh of the points and polygons; with materials, one per polygon
// (index into the list given, -1 for none is not possible by polygon).
KDuzMesh* MakeMesh(KDuzSdkManager* manager, const std::vector<KgeTVector>& points,
                   const std::vector<std::vector<int>>& polygons, const std::vector<KDuzSurfaceMaterial*>& materials = {},
                   const std::vector<int>& polygonMaterial = {}) {
    KDuzMesh* mesh = KDuzMesh::Create(manager, "");
    mesh->InitControlPoints(static_cast<int>(points.size()));
    std::copy(points.begin(), points.end(), mesh->GetControlPoints());
    if (!materials.empty()) {
        mesh->InitMaterialIndices(polygonMaterial.empty() ? 5 : 3);
        for (KDuzSurfaceMaterial* material : materials) mesh->AddMaterial(material);
    }
    for (size_t p = 0; p < polygons.size(); ++p) {
        mesh->BeginPolygon(polygonMaterial.empty() ? 0 : polygonMaterial[p], -1, -1);
        for (int v : polygons[p]) mesh->AddPolygon(v);
        mesh->EndPolygon();
    }
    return mesh;
}

KDuzNode* AddDxfNode(KDuzSdkManager* manager, KDuzNode* parent, const char* name, KDuzObject* attribute) {
    KDuzNode* node = KDuzNode::Create(manager, name);
    if (attribute != nullptr) node->SetNodeAttribute(attribute);
    parent->AddChild(node);
    return node;
}

const std::vector<KgeTVector> kDxfQuad = {KgeTVector(1, 2, 3, 1), KgeTVector(4, 2, 3, 1), KgeTVector(4, 5, 3, 1),
                                       KgeTVector(1, 5, 3, 1)};

TEST_F(DxfTest, ColourNumbersOfMaterialColours) {
    struct Row {
        double r, g, b;
        int n;
    };
    const Row rows[] = {
        {1, 0, 0, 1},       {1, 1, 0, 2},           {0, 1, 1, 4},      {0.502, 0.502, 0.502, 8}, {0, 0, 0, 250},
        // Near greys by their average.
        {0.5, 0.5, 0.5, 251}, {0.2, 0.2, 0.2, 250}, {0.95, 0.9, 0.99, 255},
        // Hues, and the dimmer and paler steps; each reads back as itself.
        {1, 0.5, 0, 30},    {0, 0.75, 1, 140},      {0.5, 0, 0, 14},   {0.5, 0.25, 0.25, 15},
        // No positive channel: no hue to find, and no division by zero.
        {0, 0, -1, 250},    {-1, -1, -0.5, 250},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(KDuzWriterDxf::RgbToColorIndex(row.r, row.g, row.b), row.n) << row.r << " " << row.g << " " << row.b;
    }
    EXPECT_EQ(KDuzWriterDxf::RgbToColorIndex(std::nan(""), 0.5, 0.5), 250);
    // A material's colour is its diffuse colour times its factor.
    KDuzSurfaceLambert* material = Lambert(manager, "m", 1, 0, 0);
    const double half = 0.5;
    material->GetDiffuseFactor().SetValue(&half, eValueKindDouble);
    EXPECT_EQ(KDuzWriterDxf::MaterialColour(material), 14);
}

TEST_F(DxfTest, WriterLines) {
    KDuzNode* root = scene->GetRootNode();
    KDuzSurfaceLambert* red = Lambert(manager, "Red", 1, 0, 0);
    AddDxfNode(manager, root, "Box", MakeMesh(manager, kDxfQuad, {{0, 1, 2, 3}}, {red}));
    KDuzNode* hidden = AddDxfNode(manager, root, "Hidden", MakeMesh(manager, kDxfQuad, {{0, 1, 2}}, {red}));
    hidden->SetVisibility(false);
    AddDxfNode(manager, hidden, "Empty", nullptr);
    const std::string path = PathOf("lines.dxf");
    ASSERT_TRUE(WriteFile(scene, path, false));
    const std::string text = ReadText(path);

    // The header names the code page of the names (a reader assumes one
    // where it does not).
    EXPECT_EQ(text.rfind("999\nDizidir Dxf writer for DUZ\n  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1008\n"
                         "  9\n$DWGCODEPAGE\n  3\nANSI_1252\n",
                         0),
              0u);
    // The layer table counts every node below the root.
    EXPECT_NE(text.find("  0\nTABLE\n  2\nLAYER\n 70\n   3\n  0\nLAYER\n  2\nBox\n 70\n   0\n 62\n   1\n  6\nCONTINUOUS\n"),
              std::string::npos);
    // A hidden node's layer has its colour negated; its entities are written.
    EXPECT_NE(text.find("  0\nLAYER\n  2\nHidden\n 70\n   0\n 62\n   -1\n  6\nCONTINUOUS\n"), std::string::npos);
    EXPECT_NE(text.find("  0\nPOLYLINE\n  8\nHidden\n 62\n   1\n 66\n   1\n"), std::string::npos);
    EXPECT_NE(text.find("  0\nPOLYLINE\n  8\nBox\n 62\n   1\n 66\n   1\n 10\n0.0\n 20\n0.0\n 30\n0.0\n 70\n   64\n"
                        " 71\n   4\n 72\n   1\n"),
              std::string::npos);
    // The point (1, 2, 3) on the file's axes.
    EXPECT_NE(text.find("  0\nVERTEX\n  8\nBox\n 10\n1.0\n 20\n-3.0\n 30\n2.0\n 70\n   192\n"), std::string::npos);
    // A quad's corners in reverse order, 1-based.
    EXPECT_NE(text.find(" 70\n   128\n 71\n 4\n 72\n 3\n 73\n 2\n 74\n 1\n  0\nSEQEND\n"), std::string::npos);
    EXPECT_NE(text.find("  0\nSECTION\n  2\nBLOCKS\n  0\nENDSEC\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 19), "  0\nENDSEC\n  0\nEOF\n");

    // Read back: the hidden layer is hidden again.
    KDuzScene* read = KDuzScene::Create(manager, "");
    ASSERT_TRUE(ReadFile(path, {}, read));
    ASSERT_EQ(read->GetRootNode()->GetChildCount(), 2);
    EXPECT_TRUE(read->GetRootNode()->GetChild(0)->GetVisibility());
    EXPECT_FALSE(read->GetRootNode()->GetChild(1)->GetVisibility());

    // A scene without nodes: no tables, empty sections, still a file.
    KDuzScene* empty = KDuzScene::Create(manager, "");
    ASSERT_TRUE(WriteFile(empty, PathOf("empty.dxf")));
    const std::string emptyText = ReadText(PathOf("empty.dxf"));
    EXPECT_NE(emptyText.find("  2\nTABLES\n  0\nENDSEC\n"), std::string::npos);
    KDuzScene* emptyRead = KDuzScene::Create(manager, "");
    EXPECT_TRUE(ReadFile(PathOf("empty.dxf"), {}, emptyRead));
    EXPECT_EQ(emptyRead->GetRootNode()->GetChildCount(), 0);
    const std::string dump = RunPeer("dump '" + PathOf("empty.dxf") + "'");
    DXF_REQUIRE_PEER();
    EXPECT_EQ(Lines(dump)[0], "audit 0");
}

TEST_F(DxfTest, WriterErrors) {
    KDuzWriterDxf writer(manager);
    EXPECT_FALSE(writer.FileCreate(folder.string().c_str()));
    EXPECT_EQ(writer.GetLastErrorID(), KDuzWriter::eFileNotOpened);
    ASSERT_TRUE(writer.FileCreate(PathOf("none.dxf").c_str()));
    EXPECT_FALSE(writer.Write(scene, nullptr));
    EXPECT_EQ(writer.GetLastErrorID(), KDuzWriter::eStreamOptionsNotSet);
    EXPECT_TRUE(writer.FileClose());
    EXPECT_TRUE(ReadText(PathOf("none.dxf")).empty());
}

TEST_F(DxfTest, PolygonsOfMoreThanFourCornersBecomeAFan) {
    const std::vector<KgeTVector> pentagon = {KgeTVector(0, 0, 0, 1), KgeTVector(2, 0, 0, 1), KgeTVector(3, 0, 2, 1),
                                              KgeTVector(1, 0, 3, 1), KgeTVector(-1, 0, 2, 1)};
    AddDxfNode(manager, scene->GetRootNode(), "Penta", MakeMesh(manager, pentagon, {{0, 1, 2, 3, 4}}));
    ASSERT_TRUE(WriteFile(scene, PathOf("penta.dxf"), false));
    EXPECT_NE(ReadText(PathOf("penta.dxf")).find(" 71\n   5\n 72\n   3\n"), std::string::npos);
    KDuzScene* read = KDuzScene::Create(manager, "");
    ASSERT_TRUE(ReadFile(PathOf("penta.dxf"), {}, read));
    KDuzMesh* mesh = MeshOf(read->GetRootNode()->GetChild(0));
    ASSERT_EQ(mesh->GetPolygonCount(), 3);
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(mesh->GetPolygonVertex(p, 0), 0);
        EXPECT_EQ(mesh->GetPolygonVertex(p, 1), p + 1);
        EXPECT_EQ(mesh->GetPolygonVertex(p, 2), p + 2);
    }
}

// The face count a polyface mesh states is the count of face records that
// follow it, as quads and triangulated, where polygons name points that are
// not there: the faces that keep only points that are (counted without the
// triangulation where the whole polygon keeps to them) and none other.
TEST_F(DxfTest, StatedFaceCountIsTheFacesWritten) {
    std::vector<KgeTVector> points;
    for (int i = 0; i < 8; ++i) points.push_back(KgeTVector(i % 4, (i * 3) % 5 * 0.5, i / 4, 1));
    // Whole polygons of 3 to 6 corners, a concave one, one of two corners,
    // and polygons of 4 to 6 corners with a corner or two beyond the points.
    const std::vector<std::vector<int>> polygons = {
        {0, 1, 5, 4}, {1, 2, 6}, {0, 1, 2, 3, 7}, {0, 2, 1, 3, 7, 4}, {5, 6},
        {0, 1, 9, 4}, {1, 2, 6, 5, 12}, {2, 3, 20, 7, 6, 11}, {3, 7, 8}};
    AddDxfNode(manager, scene->GetRootNode(), "Shape", MakeMesh(manager, points, polygons));
    for (const bool triangulate : {false, true}) {
        SCOPED_TRACE(triangulate ? "triangulated" : "as polygons");
        const std::string path = PathOf(triangulate ? "count-triangles.dxf" : "count-polygons.dxf");
        ASSERT_TRUE(WriteFile(scene, path, triangulate));
        std::istringstream lines(ReadText(path));
        std::string code, value, entity;
        int stated = -1;
        int faces = 0;
        while (std::getline(lines, code) && std::getline(lines, value)) {
            if (code == "  0") entity = value;
            // 72 is also a face's second corner.
            if (entity == "POLYLINE" && code == " 72") stated = std::stoi(value);
            if (entity == "VERTEX" && code == " 70" && std::stoi(value) == 128) ++faces;
        }
        EXPECT_EQ(stated, faces);
        // Every whole polygon is written, and some faces of the others.
        EXPECT_GE(faces, triangulate ? 2 + 1 + 3 + 4 : 5);
    }
}

TEST_F(DxfTest, EzdxfReadsTheWrittenLayersAndFaces) {
    // A parent with a transform and faces of two colours, a child without
    // materials, a quad and a triangle in each.
    KDuzSurfaceMaterial* red = Lambert(manager, "Red", 1, 0, 0);
    KDuzSurfaceMaterial* sky = Lambert(manager, "Sky", 0, 0.75, 1);
    const std::vector<KgeTVector> points = {KgeTVector(0, 0, 0, 1), KgeTVector(1, 0, 0, 1), KgeTVector(1, 1, 0, 1),
                                            KgeTVector(0, 1, 0, 1), KgeTVector(0.5, 2, 0.25, 1)};
    const std::vector<std::vector<int>> polygons = {{0, 1, 2, 3}, {3, 2, 4}};
    auto build = [&](KDuzScene* into) {
        KDuzNode* base = AddDxfNode(manager, into->GetRootNode(), "Base", MakeMesh(manager, points, polygons, {red, sky}, {0, 1}));
        base->SetLclTranslation(duzVectorTemplate3<double>(1, 2, 3));
        base->SetLclRotation(duzVectorTemplate3<double>(0, 30, 10));
        base->SetLclScaling(duzVectorTemplate3<double>(2, 2, 2));
        KDuzNode* arm = AddDxfNode(manager, base, "Arm", MakeMesh(manager, points, polygons));
        arm->SetLclTranslation(duzVectorTemplate3<double>(0, 0, -4));
        return base;
    };
    KDuzNode* base = build(scene);
    // The same scene triangulated in place: what the file holds with triangles.
    KDuzScene* triangles = KDuzScene::Create(manager, "triangles");
    KDuzNode* triangleBase = build(triangles);
    KDuzGeometryConverter* converter = KDuzGeometryConverter::Create(manager, "");
    converter->TriangulateInPlace(triangleBase);
    converter->TriangulateInPlace(triangleBase->GetChild(0));
    converter->Destroy();

    for (const bool triangulate : {false, true}) {
        SCOPED_TRACE(triangulate ? "triangulated" : "as they are");
        const std::string path = PathOf(triangulate ? "tri.dxf" : "quads.dxf");
        ASSERT_TRUE(WriteFile(scene, path, triangulate));
        const auto dump = Lines(RunPeer("dump '" + path + "'"));
        DXF_REQUIRE_PEER();
        ASSERT_FALSE(dump.empty());
        EXPECT_EQ(dump[0], "audit 0");
        // The node colour is that of its last material.
        EXPECT_NE(std::find(dump.begin(), dump.end(), "layer Base 140"), dump.end());
        EXPECT_NE(std::find(dump.begin(), dump.end(), "layer Arm 0"), dump.end());
        EXPECT_EQ(PeerFaces(dump, true), SceneFaces((triangulate ? triangles : scene)->GetRootNode(), true));
        // Triangles are made for the file only: the scene keeps its polygons.
        EXPECT_EQ(MeshOf(base)->GetPolygonCount(), 2);
    }
}

// Triangles are walked as the triangulation lays them out, without making a
// triangle mesh: the file must be the one a mesh triangulated beforehand
// gives, colours included, for every way a mesh's materials can follow its
// polygons, corners or points.
TEST_F(DxfTest, TriangulatedOnTheWayAsTriangulatedBeforehand) {
    const std::vector<KDuzSurfaceMaterial*> materials = {Lambert(manager, "Red", 1, 0, 0), Lambert(manager, "Sky", 0, 0.75, 1),
                                                         Lambert(manager, "Grey", 0.5, 0.5, 0.5)};
    std::vector<KgeTVector> points;
    for (int i = 0; i < 9; ++i) points.push_back(KgeTVector(i % 3, (i * 7) % 5 * 0.25, i / 3, 1));
    // A quad, a triangle, a pentagon, a hexagon, a polygon naming a point
    // that is not there, and one of two corners.
    const std::vector<std::vector<int>> polygons = {{0, 1, 4, 3}, {1, 2, 5}, {3, 4, 5, 8, 7}, {0, 1, 2, 5, 4, 3},
                                                    {6, 7, 12}, {7, 8}};
    struct Layout {
        const char* what;
        KDuzLayerElement::EMappingMode mapping;
        KDuzLayerElement::EReferenceMode reference;
    };
    const Layout layouts[] = {
        {"indices by polygon", KDuzLayerElement::eByPolygon, KDuzLayerElement::eIndexToDirect},
        {"materials by polygon", KDuzLayerElement::eByPolygon, KDuzLayerElement::eDirect},
        {"materials by corner", KDuzLayerElement::eByPolygonVertex, KDuzLayerElement::eDirect},
        {"indices by corner", KDuzLayerElement::eByPolygonVertex, KDuzLayerElement::eIndexToDirect},
        {"indices by point", KDuzLayerElement::eByControlPoint, KDuzLayerElement::eIndexToDirect},
        {"materials by point", KDuzLayerElement::eByControlPoint, KDuzLayerElement::eDirect},
        {"one for all", KDuzLayerElement::eAllSame, KDuzLayerElement::eIndexToDirect},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.what);
        auto build = [&](KDuzScene* into) {
            KDuzMesh* mesh = MakeMesh(manager, points, polygons);
            KDuzLayer* layer = mesh->GetLayer(0);
            auto* element = KDuzCreateLayerElementMaterial(manager, "");
            element->SetMappingMode(layout.mapping);
            element->SetReferenceMode(layout.reference);
            const int entries = layout.mapping == KDuzLayerElement::eByPolygon          ? mesh->GetPolygonCount()
                                : layout.mapping == KDuzLayerElement::eByPolygonVertex ? mesh->GetPolygonVertexCount()
                                : layout.mapping == KDuzLayerElement::eByControlPoint  ? mesh->GetControlPointsCount()
                                                                                       : 1;
            // One entry short, and the last index out of range: faces without a material.
            for (int i = 0; i + 1 < entries; ++i) {
                if (layout.reference == KDuzLayerElement::eDirect) {
                    element->GetDirectArray().Add(materials[static_cast<size_t>((i * 2 + 1) % 3)]);
                } else {
                    element->GetIndexArray().Add(i + 2 == entries ? 9 : (i * 2 + 1) % 3);
                }
            }
            if (layout.reference != KDuzLayerElement::eDirect) {
                for (KDuzSurfaceMaterial* material : materials) element->GetDirectArray().Add(material);
                if (layout.mapping == KDuzLayerElement::eAllSame) element->GetIndexArray().Add(1);
            }
            layer->SetMaterials(element);
            return AddDxfNode(manager, into->GetRootNode(), "Shape", mesh);
        };
        KDuzScene* source = KDuzScene::Create(manager, "");
        build(source);
        KDuzScene* triangles = KDuzScene::Create(manager, "");
        KDuzGeometryConverter* converter = KDuzGeometryConverter::Create(manager, "");
        ASSERT_TRUE(converter->TriangulateInPlace(build(triangles)));
        converter->Destroy();
        ASSERT_TRUE(WriteFile(source, PathOf("on-the-way.dxf"), true));
        ASSERT_TRUE(WriteFile(triangles, PathOf("beforehand.dxf"), false));
        const std::string written = ReadText(PathOf("on-the-way.dxf"));
        EXPECT_EQ(written, ReadText(PathOf("beforehand.dxf")));
        EXPECT_NE(written.find(" 62\n"), std::string::npos);
    }
}

// A cube of six quads about its centre, each face turning the same way
// seen from outside, with two materials by polygon.
KDuzMesh* Cube(KDuzSdkManager* manager, const std::vector<KDuzSurfaceMaterial*>& materials = {}) {
    std::vector<KgeTVector> points;
    for (int i = 0; i < 8; ++i) points.emplace_back(i & 1 ? 1 : -1, i & 2 ? 1 : -1, i & 4 ? 1 : -1, 1);
    const std::vector<std::vector<int>> faces = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                                 {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    std::vector<int> byPolygon;
    for (size_t f = 0; f < faces.size(); ++f) byPolygon.push_back(materials.empty() ? 0 : static_cast<int>(f % materials.size()));
    return MakeMesh(manager, points, faces, materials, materials.empty() ? std::vector<int>{} : byPolygon);
}

int Count(const std::string& text, const std::string& what) {
    int count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

// The sets the reader and writer make, used as they come (the guide's
// way), do what an export and a read without options do: the writer
// triangulates, the reader welds and hangs the drawing under a node.
TEST_F(DxfTest, SetsAsTheyComeBehaveAsNoOptions) {
    AddDxfNode(manager, scene->GetRootNode(), "Quad", MakeMesh(manager, kDxfQuad, {{0, 1, 2, 3}}));
    const std::string plain = PathOf("plain.dxf");
    const std::string given = PathOf("given.dxf");
    KDuzExporter* exporter = KDuzExporter::Create(manager, "");
    ASSERT_TRUE(exporter->Initialize(plain.c_str()));
    ASSERT_TRUE(exporter->Export(scene)) << exporter->GetLastErrorString();
    ASSERT_TRUE(exporter->Initialize(given.c_str()));
    KDuzWriterDxf writer(manager);
    KDuzStreamOptions* options = writer.GetWriteOptions();
    ASSERT_TRUE(exporter->Export(scene, options)) << exporter->GetLastErrorString();
    options->Destroy();
    exporter->Destroy();
    const std::string written = ReadText(given);
    EXPECT_EQ(written, ReadText(plain));
    // Two triangles of the quad, not the quad.
    EXPECT_NE(written.find(" 71\n   4\n 72\n   2\n"), std::string::npos) << written;

    // Read as it comes and read with the set reset give one scene.
    auto dumpOf = [&](bool reset) {
        KDuzScene* read = KDuzScene::Create(manager, "");
        KDuzReaderDxf reader(manager);
        EXPECT_TRUE(reader.FileOpen(given.c_str()));
        KDuzStreamOptions* set = reader.GetReadOptions(false);
        if (reset) set->Reset();
        EXPECT_TRUE(reader.Read(read, set)) << reader.GetLastErrorString();
        reader.FileClose();
        set->Destroy();
        const std::string dump = duztest::DumpScene(*read);
        read->Destroy();
        return dump;
    };
    const std::string asItComes = dumpOf(false);
    EXPECT_EQ(asItComes, dumpOf(true));
    EXPECT_NE(asItComes.find("Duz_Root"), std::string::npos) << asItComes;
}

// A mesh that several nodes share is written once, as a block, and each
// node as a reference to it that places it as the node's transform does:
// turned about any axis, scaled, mirrored (a block of its own, its faces
// turned round), under a parent. A node whose transform shears the mesh
// has its faces written in place. ezdxf, dime and our reader find the
// faces each node shows, where it shows them.
TEST_F(DxfTest, SharedMeshIsWrittenOnceAndReferencedByEachNode) {
    KDuzMesh* cube = Cube(manager, {Lambert(manager, "Red", 1, 0, 0), Lambert(manager, "Sky", 0, 0.75, 1)});
    KDuzNode* root = scene->GetRootNode();
    using V = duzVectorTemplate3<double>;
    struct Place {
        const char* name;
        V translation, rotation, scaling;
    };
    const Place places[] = {
        {"Plain", V(0, 0, 0), V(0, 0, 0), V(1, 1, 1)},
        {"Turned", V(5, 1, -2), V(0, 30, 0), V(1, 1, 1)},
        {"Tilted", V(-4, 2, 3), V(40, 0, 25), V(2, 2, 2)},
        {"Stretched", V(0, 6, 0), V(0, 45, 0), V(1, 3, 0.5)},
        {"Mirror", V(0, 0, 6), V(0, 0, 0), V(-1, 1, 1)},
        {"Upturned", V(9, 0, 0), V(180, 0, 0), V(1, 1, -2)},
    };
    for (const Place& place : places) {
        KDuzNode* node = AddDxfNode(manager, root, place.name, cube);
        node->SetLclTranslation(place.translation);
        node->SetLclRotation(place.rotation);
        node->SetLclScaling(place.scaling);
    }
    AddDxfNode(manager, root, "Hidden", cube)->SetVisibility(false);
    KDuzNode* arm = AddDxfNode(manager, root, "Arm", nullptr);
    arm->SetLclTranslation(V(3, -5, 2));
    arm->SetLclRotation(V(0, 0, 90));
    AddDxfNode(manager, arm, "Child", cube)->SetLclRotation(V(10, 20, 30));
    // Turned, then scaled along y by its parent: no reference can place that.
    KDuzNode* squash = AddDxfNode(manager, root, "Squash", nullptr);
    squash->SetLclScaling(V(1, 3, 1));
    KDuzNode* sheared = AddDxfNode(manager, squash, "Sheared", cube);
    sheared->SetLclRotation(V(0, 0, 45));
    sheared->SetTransformationInheritType(eInheritRSrs);

    const std::string path = PathOf("shared.dxf");
    ASSERT_TRUE(WriteFile(scene, path, false));
    const std::string text = ReadText(path);
    EXPECT_EQ(Count(text, "  0\nBLOCK\n"), 2);   // as it is, and mirrored
    EXPECT_EQ(Count(text, "  0\nINSERT\n"), 8);
    EXPECT_EQ(Count(text, "  0\nPOLYLINE\n"), 3);
    // Blocks and their entities are on layer 0.
    EXPECT_EQ(Count(text, "\n  8\n0\n"), 2 * 2 + 2 * (1 + 8 + 6));
    // The caller's scene is as it was.
    EXPECT_EQ(root->GetChildCount(true), 11);
    EXPECT_EQ(MeshOf(root->GetChild(0)), cube);

    const std::vector<std::string> expected = SceneFaces(root, false, true, true);
    ASSERT_EQ(expected.size(), 6u * 9);
    // Read back: each reference a node of its block's mesh.
    KDuzScene* read = KDuzScene::Create(manager, "");
    ASSERT_TRUE(ReadFile(path, {}, read));
    EXPECT_EQ(SceneFaces(read->GetRootNode(), false, true, true), expected);
    // A reference on a layer switched off is a hidden node again.
    int hidden = 0;
    for (int i = 0; i < read->GetRootNode()->GetChildCount(); ++i) hidden += !read->GetRootNode()->GetChild(i)->GetVisibility();
    EXPECT_EQ(hidden, 1);
    const auto dump = Lines(RunPeer("dump '" + path + "'"));
    DXF_REQUIRE_PEER();
    ASSERT_FALSE(dump.empty());
    EXPECT_EQ(dump[0], "audit 0");
    EXPECT_EQ(PeerFaces(dump, false), expected);
    // dime draws triangles: it reads those of a file of triangles where
    // ezdxf does.
    const std::string triangles = PathOf("triangles.dxf");
    ASSERT_TRUE(WriteFile(scene, triangles, true));
    const auto ezdxfTriangles = PeerFaces(Lines(RunPeer("dump '" + triangles + "'")), false);
    EXPECT_EQ(ezdxfTriangles.size(), 2 * expected.size());
    const auto dime = Lines(RunPeer("dime '" + triangles + "'"));
    // dime writes its points as floats.
    if (!peerSkipped) {
        EXPECT_EQ(FacesApart(PeerFaces(dime, false), ezdxfTriangles, 1e-3), "");
    }
}

// Nodes that share a mesh are written as references to one block, each on
// its node's layer: read back, each node has its own name again (it had its
// block's, numbered), as ezdxf shows each reference's layer. Read by block,
// the nodes are named after their block, as before.
TEST_F(DxfTest, NodesOfASharedMeshKeepTheirNamesThroughAFile) {
    KDuzMesh* cube = Cube(manager, {Lambert(manager, "Red", 1, 0, 0)});
    using V = duzVectorTemplate3<double>;
    const char* names[] = {"Left", "Right", "UpHigh", "Mirror"};
    for (int i = 0; i < 4; ++i) {
        KDuzNode* node = AddDxfNode(manager, scene->GetRootNode(), names[i], cube);
        node->SetLclTranslation(V(3.0 * i, 0, 0));
    }
    scene->GetRootNode()->GetChild(3)->SetLclScaling(V(-1, 1, 1));
    AddDxfNode(manager, scene->GetRootNode(), "Solo", Cube(manager));
    const std::string path = PathOf("names.dxf");
    ASSERT_TRUE(WriteFile(scene, path, false));
    ASSERT_EQ(Count(ReadText(path), "  0\nINSERT\n"), 4);

    auto childNames = [](KDuzScene* read) {
        std::vector<std::string> out;
        for (int i = 0; i < read->GetRootNode()->GetChildCount(); ++i) out.emplace_back(read->GetRootNode()->GetChild(i)->GetName());
        std::sort(out.begin(), out.end());
        return out;
    };
    KDuzScene* read = KDuzScene::Create(manager, "");
    ASSERT_TRUE(ReadFile(path, {}, read));
    EXPECT_EQ(childNames(read), (std::vector<std::string>{"Left", "Mirror", "Right", "Solo", "UpHigh"}));
    EXPECT_EQ(SceneFaces(read->GetRootNode(), true, true, true), SceneFaces(scene->GetRootNode(), true, true, true));
    KDuzScene* byBlock = KDuzScene::Create(manager, "");
    ASSERT_TRUE(ReadFile(path, {2}, byBlock));
    EXPECT_EQ(childNames(byBlock), (std::vector<std::string>{"ENTITIES", "Left", "Left1", "Left2", "Mirror"}));

    const auto inserts = Lines(RunPeer("inserts '" + path + "'"));
    DXF_REQUIRE_PEER();
    EXPECT_EQ(inserts, (std::vector<std::string>{"audit 0", "insert Left Left", "insert Right Left",
                                                 "insert UpHigh Left", "insert Mirror Mirror"}));
    EXPECT_EQ(PeerFaces(Lines(RunPeer("dump '" + path + "'")), false), SceneFaces(read->GetRootNode(), false, true, true));
}

// A node that mirrors its mesh keeps its faces facing out: every face of
// these cubes turns the same way seen from outside, as ezdxf and dime read
// them, whether written in place or as a reference. Mirrored nodes were
// written inside out.
TEST_F(DxfTest, MirroredNodesFaceOut) {
    KDuzNode* root = scene->GetRootNode();
    using V = duzVectorTemplate3<double>;
    AddDxfNode(manager, root, "Plain", Cube(manager));
    KDuzNode* mirror = AddDxfNode(manager, root, "Mirror", Cube(manager));
    mirror->SetLclTranslation(V(10, 0, 0));
    mirror->SetLclScaling(V(-1, 1, 1));
    KDuzMesh* shared = Cube(manager);
    AddDxfNode(manager, root, "SharedA", shared)->SetLclTranslation(V(20, 0, 0));
    KDuzNode* sharedMirror = AddDxfNode(manager, root, "SharedB", shared);
    sharedMirror->SetLclTranslation(V(30, 0, 0));
    sharedMirror->SetLclScaling(V(1, 1, -1.5));
    for (const bool triangulate : {false, true}) {
        SCOPED_TRACE(triangulate ? "triangles" : "quads");
        const std::string path = PathOf(triangulate ? "tri.dxf" : "quads.dxf");
        ASSERT_TRUE(WriteFile(scene, path, triangulate));
        for (const char* peer : {"dump", "dime"}) {
            SCOPED_TRACE(peer);
            const auto lines = Lines(RunPeer(std::string(peer) + " '" + path + "'"));
            if (peerSkipped) continue;
            // Each face's turn against the way out of its cube (cubes are
            // 10 apart along x).
            std::map<int, std::vector<double>> turns;
            for (const std::string& line : lines) {
                if (line.rfind("face ", 0) != 0) continue;
                std::vector<std::array<double, 3>> c;
                std::istringstream corners(line.substr(line.rfind(' ') + 1));
                for (std::string corner; std::getline(corners, corner, ';');) {
                    std::array<double, 3> p{};
                    std::sscanf(corner.c_str(), "%lf,%lf,%lf", &p[0], &p[1], &p[2]);
                    c.push_back(p);
                }
                double normal[3] = {0, 0, 0}, centre[3] = {0, 0, 0};
                for (size_t k = 0; k < c.size(); ++k) {
                    const auto& a = c[k];
                    const auto& b = c[(k + 1) % c.size()];
                    normal[0] += (a[1] - b[1]) * (a[2] + b[2]);
                    normal[1] += (a[2] - b[2]) * (a[0] + b[0]);
                    normal[2] += (a[0] - b[0]) * (a[1] + b[1]);
                    for (int i = 0; i < 3; ++i) centre[i] += a[i] / static_cast<double>(c.size());
                }
                const int cube = static_cast<int>(std::lround(centre[0] / 10.0));
                centre[0] -= 10.0 * cube;
                turns[cube].push_back(normal[0] * centre[0] + normal[1] * centre[1] + normal[2] * centre[2]);
            }
            ASSERT_EQ(turns.size(), 4u);
            const double plain = turns[0].front();
            ASSERT_NE(plain, 0.0);
            for (const auto& [cube, values] : turns) {
                EXPECT_EQ(values.size(), triangulate ? 12u : 6u) << cube;
                for (const double turn : values) EXPECT_GT(turn * plain, 0.0) << "cube " << cube;
            }
        }
    }
}

// Layer names hold no ":" (ezdxf refuses a file whose layer name has one),
// and names that become equal without it, or without regard to case, stay
// apart. The caller's names are kept.
TEST_F(DxfTest, LayerNamesHoldNoColonAndStayApart) {
    const std::vector<KgeTVector> triangle = {KgeTVector(0, 0, 0, 1), KgeTVector(1, 0, 0, 1), KgeTVector(0, 1, 0, 1)};
    const char* names[] = {"ns:body", "ns_body", "a:b:c", "Mixed:Case", "mixed_case"};
    for (const char* name : names) AddDxfNode(manager, scene->GetRootNode(), name, MakeMesh(manager, triangle, {{0, 1, 2}}));
    const std::string path = PathOf("names.dxf");
    ASSERT_TRUE(WriteFile(scene, path));
    for (int i = 0; i < 5; ++i) EXPECT_STREQ(scene->GetRootNode()->GetChild(i)->GetName(), names[i]);
    const std::string text = ReadText(path);
    // Every layer is named once, without regard to case, and with no ":".
    std::vector<std::string> layers;
    for (size_t at = text.find("  0\nLAYER\n  2\n"); at != std::string::npos; at = text.find("  0\nLAYER\n  2\n", at + 1)) {
        const size_t start = at + 14;
        std::string layer = text.substr(start, text.find('\n', start) - start);
        EXPECT_EQ(layer.find(':'), std::string::npos) << layer;
        for (char& c : layer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        layers.push_back(layer);
    }
    ASSERT_EQ(layers.size(), 5u);
    std::sort(layers.begin(), layers.end());
    EXPECT_EQ(std::unique(layers.begin(), layers.end()), layers.end());
    KDuzScene* read = KDuzScene::Create(manager, "");
    ASSERT_TRUE(ReadFile(path, {}, read));
    EXPECT_EQ(read->GetRootNode()->GetChildCount(), 5);
    const auto dump = Lines(RunPeer("dump '" + path + "'"));
    DXF_REQUIRE_PEER();
    ASSERT_FALSE(dump.empty());
    EXPECT_EQ(dump[0], "audit 0");
    EXPECT_EQ(PeerFaces(dump, false).size(), 5u);
}

// A mesh among null nodes: its layer's name is the one it had when every
// node's name was renamed before the layers were planned, also where the
// nulls' names clash among themselves or take the mesh node's name.
TEST_F(DxfTest, MeshLayerAmongNullsIsNamedAsAmongAllRenamedNames) {
    const std::vector<KgeTVector> triangle = {KgeTVector(0, 0, 0, 1), KgeTVector(1, 0, 0, 1), KgeTVector(0, 1, 0, 1)};
    struct Case {
        std::vector<const char*> nulls;
        const char* mesh;
        const char* layer;
    };
    const Case cases[] = {
        {{"Null0", "Null1"}, "Mesh", "Mesh"},
        {{"Box", "Box"}, "Box_1", "Box_1"},          // the second null is "Box_ncl1_1" when planned
        {{"Box", "Part"}, "Box_1", "Box_1"},
    };
    int file = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mesh);
        KDuzScene* own = KDuzScene::Create(manager, "");
        for (const char* name : c.nulls) AddDxfNode(manager, own->GetRootNode(), name, KDuzNull::Create(manager, ""));
        AddDxfNode(manager, own->GetRootNode(), c.mesh, MakeMesh(manager, triangle, {{0, 1, 2}}));
        const std::string path = PathOf("among" + std::to_string(file++) + ".dxf");
        ASSERT_TRUE(WriteFile(own, path));
        EXPECT_STREQ(own->GetRootNode()->GetChild(static_cast<int>(c.nulls.size()))->GetName(), c.mesh);
        const std::string text = ReadText(path);
        EXPECT_NE(text.find(std::string("  0\nLAYER\n  2\n") + c.layer + "\n"), std::string::npos) << text.substr(0, 2000);
        own->Destroy();
    }
}

// Ten thousand nodes sharing a mesh of ten thousand faces: the file holds
// the mesh once and a reference per node (it held every node's copy, GBs),
// and every reader finds all of them.
TEST_F(DxfTest, TenThousandReferencesToOneLargeMesh) {
    constexpr int kSide = 100;
    constexpr int kNodes = 10000;
    std::vector<KgeTVector> points;
    for (int y = 0; y <= kSide; ++y)
        for (int x = 0; x <= kSide; ++x) points.emplace_back(x * 0.01, (x * y) % 7 * 0.001, y * 0.01, 1);
    std::vector<std::vector<int>> quads;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const int a = y * (kSide + 1) + x;
            quads.push_back({a, a + 1, a + kSide + 2, a + kSide + 1});
        }
    }
    KDuzMesh* grid = MakeMesh(manager, points, quads, {Lambert(manager, "Red", 1, 0, 0)});
    AddDxfNode(manager, scene->GetRootNode(), "Grid", grid);
    ASSERT_TRUE(WriteFile(scene, PathOf("one.dxf"), false));
    const auto oneSize = std::filesystem::file_size(PathOf("one.dxf"));
    for (int i = 1; i < kNodes; ++i) {
        KDuzNode* node = AddDxfNode(manager, scene->GetRootNode(), ("Grid" + std::to_string(i)).c_str(), grid);
        node->SetLclTranslation(duzVectorTemplate3<double>(i % 100, 0, i / 100));
        node->SetLclRotation(duzVectorTemplate3<double>(0, i % 360, 0));
    }
    const std::string path = PathOf("many.dxf");
    ASSERT_TRUE(WriteFile(scene, path, false));
    // The mesh once, and for each node a layer and a reference of well
    // under 200 bytes each.
    const auto size = std::filesystem::file_size(path);
    EXPECT_LT(size, oneSize + 200u * kNodes) << size;

    KDuzScene* read = KDuzScene::Create(manager, "");
    ASSERT_TRUE(ReadFile(path, {}, read));
    ASSERT_EQ(read->GetRootNode()->GetChildCount(), kNodes);
    KDuzMesh* mesh = MeshOf(read->GetRootNode()->GetChild(0));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetPolygonCount(), kSide * kSide);
    for (int i = 0; i < kNodes; ++i) ASSERT_EQ(MeshOf(read->GetRootNode()->GetChild(i)), mesh) << i;
    const auto summary = Lines(RunPeer("summary '" + path + "'"));
    DXF_REQUIRE_PEER();
    EXPECT_EQ(summary, (std::vector<std::string>{"audit 0", "inserts 10000", "faces 0", "block Grid 10000"}));
}

TEST_F(DxfTest, MeshKeepsItsGeometryThroughDxfAndDuz6) {
    // What a DXF file holds of a mesh: world positions, polygons of up to
    // four corners and a palette colour per polygon. Not held: normals,
    // UVs, node transforms (baked into the points), material names and
    // every material value but the diffuse colour. The mesh is built with
    // only what DXF holds, so that nothing else differs.
    auto build = [&](KDuzScene* target) {
        KDuzSurfaceLambert* material = Lambert(manager, "Material0", 1, 0, 0);
        std::vector<KgeTVector> cube;
        for (int i = 0; i < 8; ++i) cube.emplace_back(i & 1 ? 1.5 : -0.5, i & 2 ? 2.25 : 0.0, i & 4 ? 1.0 : -3.0, 1.0);
        const std::vector<std::vector<int>> faces = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                                     {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7}};
        AddDxfNode(manager, target->GetRootNode(), "Cube",
                MakeMesh(manager, cube, faces, {material}, std::vector<int>(faces.size(), 0)));
    };
    build(scene);
    ASSERT_TRUE(WriteFile(scene, PathOf("cube.dxf"), false));
    KDuzScene* fromDxf = KDuzScene::Create(manager, "");
    ASSERT_TRUE(ReadFile(PathOf("cube.dxf"), {}, fromDxf));
    KDuzScene* original = KDuzScene::Create(manager, "");
    build(original);

    auto throughDuz6 = [&](KDuzScene* source, const std::string& name) -> std::string {
        const std::string path = PathOf(name);
        KDuzExporter* exporter = KDuzExporter::Create(manager, "");
        exporter->Initialize(path.c_str());
        exporter->SetFileFormat(0);
        const bool exported = exporter->Export(source, nullptr);
        exporter->Destroy();
        EXPECT_TRUE(exported);
        KDuzScene* target = KDuzScene::Create(manager, "");
        KDuzImporter* importer = KDuzImporter::Create(manager, "");
        const bool imported = importer->Initialize(path.c_str()) && importer->Import(target, nullptr);
        importer->Destroy();
        EXPECT_TRUE(imported);
        return duztest::DumpScene(*target);
    };
    const std::string expected = throughDuz6(original, "original.duz");
    const std::string actual = throughDuz6(fromDxf, "fromdxf.duz");
    EXPECT_NE(expected.find("Cube"), std::string::npos);
    EXPECT_EQ(duztest::DiffDumps(expected, actual), "");
}

TEST_F(DxfTest, SkinsMoveTheWrittenPointsNotTheScene) {
    KDuzNode* root = scene->GetRootNode();
    KDuzMesh* mesh = MakeMesh(manager, kDxfQuad, {{0, 1, 2, 3}});
    AddDxfNode(manager, root, "Skinned", mesh);
    KDuzNode* bone = AddDxfNode(manager, root, "Bone", nullptr);
    bone->SetLclTranslation(duzVectorTemplate3<double>(0, 5, 0));
    KDuzCluster* cluster = KDuzCluster::Create(manager, "");
    cluster->SetLink(bone);
    cluster->SetLinkMode(KDuzCluster::eNormalize);
    for (int i = 0; i < 4; ++i) cluster->AddControlPointIndex(i, i == 3 ? 0.5 : 1.0);
    // A weight for a point that does not exist is left alone.
    cluster->AddControlPointIndex(99, 1.0);
    ASSERT_GE(mesh->AddClusterToSkin(cluster), 0);

    for (const bool deformation : {true, false}) {
        SCOPED_TRACE(deformation ? "deformed" : "as modelled");
        const std::string path = PathOf(deformation ? "skin.dxf" : "plain.dxf");
        ASSERT_TRUE(WriteFile(scene, path, false, deformation));
        KDuzScene* read = KDuzScene::Create(manager, "");
        ASSERT_TRUE(ReadFile(path, {}, read));
        KDuzMesh* back = MeshOf(read->GetRootNode()->GetChild(0));
        ASSERT_EQ(back->GetControlPointsCount(), 4);
        for (int i = 0; i < 4; ++i) {
            // Normalised by the weight: a single cluster moves every weighted
            // point all the way.
            EXPECT_NEAR(back->GetControlPoints()[i][1], kDxfQuad[i][1] + (deformation ? 5.0 : 0.0), 1e-9) << i;
            // The scene keeps its own points: writing again deforms no further.
            EXPECT_EQ(mesh->GetControlPoints()[i][1], kDxfQuad[i][1]);
        }
    }
}

TEST_F(DxfTest, ShapesMoveTheWrittenPointsByTheirChannelValue) {
    KDuzMesh* mesh = MakeMesh(manager, kDxfQuad, {{0, 1, 2, 3}});
    KDuzNode* node = AddDxfNode(manager, scene->GetRootNode(), "Shaped", mesh);
    KDuzShape* shape = KDuzShape::Create(manager, "");
    shape->CopyFrom(static_cast<const KDuzGeometryBase&>(*mesh));
    shape->GetControlPoints()[2] = KgeTVector(4, 9, 3, 1);
    ASSERT_EQ(mesh->AddShape(shape, "lift"), 0);
    KFCurve* channel = mesh->GetShapeChannel(node->GetDefaultTakeNode(), 0);
    ASSERT_NE(channel, nullptr);
    channel->SetDefaultValue(0.5f);

    ASSERT_TRUE(WriteFile(scene, PathOf("shape.dxf"), false));
    KDuzScene* read = KDuzScene::Create(manager, "");
    ASSERT_TRUE(ReadFile(PathOf("shape.dxf"), {}, read));
    KDuzMesh* back = MeshOf(read->GetRootNode()->GetChild(0));
    ASSERT_EQ(back->GetControlPointsCount(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(back->GetControlPoints()[i][1], i == 2 ? 7.0 : kDxfQuad[i][1], 1e-9) << i;
    }
    EXPECT_EQ(mesh->GetControlPoints()[2][1], 5.0);
}

// A drawing read and written again is what it was: from the second file
// on, the bytes stay the same. Each case once moved at every read and
// write, or once more after the first read: a mirrored block's name grew a
// mark and its faces turned round at each pass; references read before the
// layers went elsewhere once their blocks were used once; layers were
// ordered by their bytes, which hang on the code page the file was written
// in; a tilted reference's placement moved in its last digits.
TEST_F(DxfTest, ADrawingReadIsWrittenAgainAsItWas) {
    using V = duzVectorTemplate3<double>;
    struct Place {
        const char* name;
        V translation, rotation, scaling;
    };
    // Nodes of one shared cube, and one of a cube of its own.
    auto shared = [this](KDuzScene* into, const std::vector<Place>& places) {
        KDuzMesh* cube = Cube(manager, {Lambert(manager, "Red", 1, 0, 0)});
        for (const Place& place : places) {
            KDuzNode* node = AddDxfNode(manager, into->GetRootNode(), place.name, cube);
            node->SetLclTranslation(place.translation);
            node->SetLclRotation(place.rotation);
            node->SetLclScaling(place.scaling);
        }
        AddDxfNode(manager, into->GetRootNode(), "A", Cube(manager))->SetLclTranslation(V(0, -5, 0));
    };
    struct Case {
        const char* name;
        std::function<void(KDuzScene*)> build;
    };
    const Case cases[] = {
        {"mirrored references",
         [&](KDuzScene* into) {
             shared(into, {{"B", V(4, 0, 0), V(0, 0, 0), V(1, 1, 1)},
                           {"C", V(8, 0, 0), V(0, 0, 0), V(-1, 1, 1)},
                           {"D", V(12, 0, 0), V(0, 30, 0), V(1, 1, -2)}});
         }},
        {"tilted references",
         [&](KDuzScene* into) {
             shared(into, {{"B", V(1, 0, 2), V(30, 0, 45), V(1, 1, 1)},
                           {"C", V(0, 0, 5), V(0, 60, 20), V(2, 1, 1)},
                           {"D", V(3, -2, 0), V(90, 45, 0), V(1, 1, 1)},
                           {"E", V(1, 1, 1), V(-40, 10, 170), V(1, 3, 1)}});
         }},
        // The first file holds Cyrillic and Thai names, which no code page
        // holds together (they go out escaped); the second only the Cyrillic.
        {"names no code page holds together",
         [&](KDuzScene* into) {
             AddDxfNode(manager, into->GetRootNode(), "a", Cube(manager));
             AddDxfNode(manager, into->GetRootNode(), "\xD0\xB6", Cube(manager));
             AddDxfNode(manager, into->GetRootNode(), "\xE0\xB8\x81", nullptr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KDuzScene* current = KDuzScene::Create(manager, "");
        c.build(current);
        std::vector<std::string> files;
        for (int generation = 1; generation <= 5; ++generation) {
            const std::string path = PathOf(std::string(c.name) + std::to_string(generation) + ".dxf");
            ASSERT_TRUE(WriteFile(current, path, false));
            files.push_back(ReadText(path));
            current->Destroy(true);
            current = KDuzScene::Create(manager, "");
            ASSERT_TRUE(ReadFile(path, {}, current));
        }
        current->Destroy(true);
        for (size_t generation = 2; generation < files.size(); ++generation)
            EXPECT_EQ(Lines(files[1]), Lines(files[generation])) << "file " << generation + 1;
    }
}

}  // namespace
