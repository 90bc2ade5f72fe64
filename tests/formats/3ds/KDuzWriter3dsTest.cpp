// The 3DS writer: legal unique names, the records it builds for meshes,
// materials, lights, cameras and keyframer nodes (read back through the
// 3DS toolkit), its option switches and the writes it must refuse.
#include "W3dsTestSupport.h"
#include "formats/MemoryTestSupport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <memory>
#include <set>

#include "sdk/formats/3dsftk/FtkBackground.h"
#include "sdk/formats/3dsftk/FtkCamera.h"
#include "sdk/formats/3dsftk/FtkDatabase.h"
#include "sdk/formats/3dsftk/FtkError.h"
#include "sdk/formats/3dsftk/FtkKfMotion.h"
#include "sdk/formats/3dsftk/FtkLight.h"
#include "sdk/formats/3dsftk/FtkMaterial.h"
#include "sdk/formats/3dsftk/FtkMeshSettings.h"
#include "sdk/formats/3dsftk/FtkTriMesh.h"
#include "sdk/formats/3ds/KDuzReader3ds.h"
#include "sdk/formats/3ds/KRenamingStrategy3DS.h"
#include "sdk/base/KProgress.h"
#include "sdk/geometry/KDuzPatch.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/scene/KDuzGlobalLightSettings.h"
#include "sdk/scene/KDuzNull.h"

using namespace duzsdk;
using namespace w3dstest;

namespace {

// A written file loaded through the toolkit.
class Loaded {
public:
    explicit Loaded(const std::string& path) {
        FtkReset();
        FtkDatabaseInit(&db);
        FtkDatabaseLoad(FtkFileOpen(path.c_str(), "rb"), db);
        EXPECT_FALSE(FtkErrorPending()) << path;
    }
    ~Loaded() {
        FtkDatabaseRelease(&db);
        FtkReset();
    }
    FtkTriMesh* Mesh(uint32_t i) {
        meshes.emplace_back(nullptr);
        FtkTriMeshGetByIndex(db, i, &meshes.back().p);
        return meshes.back().p;
    }
    FtkObjectMotion* Object(const char* name) {
        for (uint32_t i = 0; i < FtkObjectMotionCount(db); ++i) {
            objects.emplace_back(nullptr);
            FtkObjectMotionGetByIndex(db, i, &objects.back().p);
            FtkObjectMotion* m = objects.back().p;
            if (m != nullptr && (std::strcmp(m->name, name) == 0 || std::strcmp(m->instance, name) == 0)) return m;
        }
        return nullptr;
    }
    FtkDatabase* db = nullptr;

private:
    template <typename T, void (*Release)(T**)>
    struct Owned {
        explicit Owned(T* q) : p(q) {}
        Owned(Owned&& o) noexcept : p(o.p) { o.p = nullptr; }
        ~Owned() {
            if (p != nullptr) Release(&p);
        }
        T* p;
    };
    std::vector<Owned<FtkTriMesh, FtkTriMeshRelease>> meshes;
    std::vector<Owned<FtkObjectMotion, FtkObjectMotionRelease>> objects;
};

const std::vector<KgeTVector> kQuad = {P(0, 0, 0), P(1, 0, 0), P(1, 1, 0), P(0, 1, 0)};

void ExpectVector(const FtkVector& v, float x, float y, float z, float tolerance = 1e-5f) {
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

// ---- names ---------------------------------------------------------------------------

TEST(RenamingStrategy3DS, NamesAreCutAndNumbered) {
    struct Row {
        std::vector<const char*> in;
        unsigned limit;
        std::vector<const char*> out;
    };
    const Row rows[] = {
        {{"Model::Sphere01234"}, 10, {"Sphere0"}},
        {{"RootNodeName"}, 10, {"RootNod"}},
        {{"A::B::X"}, 10, {"B::X"}},
        {{"Box", "Box", "Box", "box"}, 10, {"Box", "Box1", "Box2", "box"}},
        {{"MaterialLongNameA", "MaterialLongNameB"}, 15, {"MaterialLong", "MaterialLong1"}},
        // A name that fits and is free stays whole, so the names of a file
        // written before come back as they are, in any order.
        {{"Model::Sphere01", "RootNode", "MaterialLongA"}, 15, {"Sphere01", "RootNode", "MaterialLongA"}},
        {{"nodeaZ_1", "nodeaZ_"}, 10, {"nodeaZ_1", "nodeaZ_"}},
        {{"Cylinder", "Cylinder", "CylinderLong"}, 10, {"Cylinder", "Cylinde1", "Cylinde2"}},
        // A name equal to one handed out by numbering is numbered in turn:
        // 3DS keeps one object per name.
        {{"Box", "Box", "Box1", "Box1"}, 10, {"Box", "Box1", "Box11", "Box12"}},
    };
    for (const Row& row : rows) {
        KRenamingStrategy3DS strategy;
        for (size_t i = 0; i < row.in.size(); ++i) {
            KString name(row.in[i]);
            strategy.RenameText(name, row.limit);
            EXPECT_STREQ(name.Buffer(), row.out[i]) << row.in[i] << " #" << i;
        }
    }
    // Through the family's interface, with the object limit.
    KRenamingStrategy3DS strategy;
    KDuzObjectName record("Model::LongObjectName");
    strategy.Rename(record);
    EXPECT_STREQ(record.GetCurrentName(), "LongObj");
    std::unique_ptr<KRenamingStrategy> clone(strategy.Clone());
    KDuzObjectName again("LongObjectName");
    EXPECT_FALSE(clone->Rename(again));  // a clone starts empty
}

TEST(RenamingStrategy3DS, ThousandsOfEqualNamesStayUniqueWithinTheField) {
    KRenamingStrategy3DS strategy;
    std::set<std::string> seen;
    for (int i = 0; i < 12000; ++i) {
        KString name("Cylinder");
        strategy.RenameText(name, 10);
        EXPECT_LE(name.GetLength(), 10) << name.Buffer();
        EXPECT_TRUE(seen.insert(name.Buffer()).second) << name.Buffer();
    }
    EXPECT_TRUE(seen.count("Cylinde999"));
    EXPECT_TRUE(seen.count("Cylind1000"));
    EXPECT_TRUE(seen.count("Cylin10000"));
}

// ---- driver and options --------------------------------------------------------------

TEST_F(W3dsTest, QuadWithoutOptionsOrAnimation) {
    KDuzNode* node = AddNode(manager, scene->GetRootNode(), "Quad", MakeMesh(manager, {kQuad, {{0, 1, 2, 3}}}));
    node->SetLclTranslation(duzVectorTemplate3<double>(1, 2, 3));
    scene->GetGlobalLightSettings()->SetAmbientColor(KDuzRGBAColor(0.25, 0.5, 0.75));

    KDuzWriter3DS writer(manager);
    const std::string path = PathOf("quad.3ds");
    ASSERT_TRUE(writer.FileCreate(path.c_str()));
    ASSERT_TRUE(writer.Write(scene, nullptr));
    EXPECT_EQ(writer.GetLastErrorID(), KDuzWriter::eStreamOptionsNotSet);
    EXPECT_STREQ(writer.GetLastErrorString(), "Stream options not set");

    Loaded file(path);
    ASSERT_EQ(FtkTriMeshCount(file.db), 1u);
    FtkTriMesh* mesh = file.Mesh(0);
    ASSERT_NE(mesh, nullptr);
    EXPECT_STREQ(mesh->name, "Quad");
    ASSERT_EQ(mesh->vertexCount, 4);
    // The node's translation is in the vertices, in Z-up axes: (x, -z, y).
    ExpectVector(mesh->vertices[2], 2, -3, 3);
    ASSERT_EQ(mesh->faceCount, 2);
    const FtkFace faces[] = {{0, 1, 2, 7}, {2, 3, 0, 7}};
    for (int f = 0; f < 2; ++f) {
        EXPECT_EQ(mesh->faces[f].v1, faces[f].v1);
        EXPECT_EQ(mesh->faces[f].v2, faces[f].v2);
        EXPECT_EQ(mesh->faces[f].v3, faces[f].v3);
        EXPECT_EQ(mesh->faces[f].flag, 7);
        EXPECT_EQ(mesh->smoothGroups[f], 1u);
    }
    EXPECT_EQ(mesh->matGroupCount, 0);
    EXPECT_EQ(mesh->texVertCount, 0);
    EXPECT_NEAR(mesh->meshMatrix[9], 1, 1e-6);
    EXPECT_NEAR(mesh->meshMatrix[10], -3, 1e-6);
    EXPECT_NEAR(mesh->meshMatrix[11], 2, 1e-6);

    FtkMeshSettings* settings = nullptr;
    FtkMeshSettingsInit(&settings);
    FtkMeshSettingsGet(file.db, &settings);
    EXPECT_FLOAT_EQ(settings->masterScale, 0.39370078f);
    EXPECT_EQ(settings->shadowMapSize, 500);
    EXPECT_FLOAT_EQ(settings->rayBias, 3.0f);
    EXPECT_FLOAT_EQ(settings->ambientLight.g, 0.5f);
    FtkMeshSettingsRelease(&settings);

    FtkKfSettings* kf = nullptr;
    FtkKfSettingsInit(&kf);
    FtkKfSettingsGet(file.db, &kf);
    EXPECT_EQ(kf->animLength, 100);  // no animation
    FtkKfSettingsRelease(&kf);

    FtkObjectMotion* motion = file.Object("Quad");
    ASSERT_NE(motion, nullptr);
    ASSERT_EQ(motion->pos.keyCount, 1u);
    ExpectVector(motion->pos.values[0], 1, -3, 2);
    EXPECT_EQ(motion->pos.keys[0].time, 0);
    // The root is not written: its children name it as a dummy all the same.
    EXPECT_STREQ(motion->parent, "");
    EXPECT_EQ(FtkObjectMotionCount(file.db), 1u);
}

TEST_F(W3dsTest, OptionSwitches) {
    KDuzSurfacePhong* red = KDuzSurfacePhong::Create(manager, "red");
    AddNode(manager, scene->GetRootNode(), "Quad", MakeMesh(manager, {kQuad, {{0, 1, 2, 3}}, {red}}));
    KDuzLight* light = KDuzLight::Create(manager, "");
    AddNode(manager, scene->GetRootNode(), "Lamp", light);
    AddNode(manager, scene->GetRootNode(), "Cam", KDuzCamera::Create(manager, ""));
    scene->GetGlobalLightSettings()->SetAmbientColor(KDuzRGBAColor(1, 1, 1));
    struct Row {
        const char* option;
        uint32_t meshes, materials, lights, cameras;
        float scale, ambient;
    };
    const Row rows[] = {
        {nullptr, 1, 1, 1, 1, 0.39370078f, 1},
        {"MESH", 0, 0, 1, 1, 0.39370078f, 1},
        {"MATERIAL", 1, 0, 1, 1, 0.39370078f, 1},
        {"LIGHT", 1, 1, 0, 1, 0.39370078f, 1},
        {"CAMERA", 1, 1, 1, 0, 0.39370078f, 1},
        {"RESCALING", 1, 1, 1, 1, 1.0f, 1},
        {"AMBIENT LIGHT", 1, 1, 1, 1, 0.39370078f, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.option ? row.option : "defaults");
        const std::string path = PathOf("options.3ds");
        ASSERT_TRUE(Write(path, [&](KDuzStreamOptions* options) {
            if (row.option) SetBool(options, row.option, false);
        }));
        Loaded file(path);
        EXPECT_EQ(FtkTriMeshCount(file.db), row.meshes);
        EXPECT_EQ(FtkMaterialCount(file.db), row.materials);
        EXPECT_EQ(FtkOmniLightCount(file.db), row.lights);
        EXPECT_EQ(FtkCameraCount(file.db), row.cameras);
        // Mesh option off: not even a dummy for the mesh node.
        EXPECT_EQ(FtkObjectMotionCount(file.db), row.meshes);
        FtkMeshSettings* settings = nullptr;
        FtkMeshSettingsInit(&settings);
        FtkMeshSettingsGet(file.db, &settings);
        EXPECT_FLOAT_EQ(settings->masterScale, row.scale);
        EXPECT_FLOAT_EQ(settings->ambientLight.r, row.ambient);
        FtkMeshSettingsRelease(&settings);
    }
}

TEST_F(W3dsTest, FileThatCannotBeCreatedFailsTheWrite) {
    AddNode(manager, scene->GetRootNode(), "Quad", MakeMesh(manager, {kQuad, {{0, 1, 2, 3}}}));
    const std::string path = PathOf("no/such/folder/x.3ds");
    EXPECT_FALSE(Write(path));
    EXPECT_FALSE(std::filesystem::exists(path));

    // Through the exporter: nothing at the target, and the error is reported.
    KDuzExporter* exporter = KDuzExporter::Create(manager, "");
    ASSERT_TRUE(exporter->Initialize(path.c_str()));
    EXPECT_FALSE(exporter->Export(scene));
    EXPECT_FALSE(std::filesystem::exists(path));
    exporter->Destroy();
}

TEST_F(W3dsTest, FullDeviceIsReportedAsOutOfDiskSpace) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // A file smaller than the stream's buffer fails when it is flushed, a
    // larger one while it is written: both are a full disk.
    for (const int quads : {1, 100}) {
        SCOPED_TRACE(quads);
        for (int i = 0; i < quads; ++i) {
            AddNode(manager, scene->GetRootNode(), ("Quad" + std::to_string(i)).c_str(),
                    MakeMesh(manager, {kQuad, {{0, 1, 2, 3}}}));
        }
        KDuzWriter3DS writer(manager);
        EXPECT_FALSE(Write("/dev/full", [](KDuzStreamOptions*) {}, &writer));
        EXPECT_EQ(writer.GetLastErrorID(), KDuzWriter::eOutOfDiskSpace);
        EXPECT_STREQ(writer.GetLastErrorString(), "Out of disk space");
        FtkReset();
    }
}

TEST_F(W3dsTest, MeshesTooLargeForTheFormatAreRefused) {
    // 65536 points in one strip of quads: one over the 16-bit count.
    struct Row {
        int columns;
        bool written;
    };
    for (const Row row : {Row{32767, true}, Row{32768, false}}) {
        SCOPED_TRACE(row.columns);
        KDuzScene* big = KDuzScene::Create(manager, "");
        MeshSpec spec;
        for (int c = 0; c < row.columns; ++c) {
            spec.points.push_back(P(c, 0, 0));
            spec.points.push_back(P(c, 1, 0));
        }
        for (int c = 0; c + 1 < row.columns; ++c) spec.polygons.push_back({2 * c, 2 * c + 2, 2 * c + 3, 2 * c + 1});
        AddNode(manager, big->GetRootNode(), "Strip", MakeMesh(manager, spec));
        const std::string path = PathOf("big.3ds");
        std::filesystem::remove(path);
        KDuzExporter* exporter = KDuzExporter::Create(manager, "");
        ASSERT_TRUE(exporter->Initialize(path.c_str()));
        EXPECT_EQ(exporter->Export(big), row.written);
        EXPECT_EQ(std::filesystem::exists(path), row.written);
        if (!row.written) {
            EXPECT_NE(std::string(exporter->GetLastErrorString()).find("65535"), std::string::npos);
        }
        exporter->Destroy();
        big->Destroy();
    }
}

// ---- meshes and materials ------------------------------------------------------------

TEST_F(W3dsTest, SmoothingGroupsFromNormals) {
    // Triangles in the z = 0 plane, normal (0, 0, 1) at every point: flat.
    MeshSpec spec;
    for (int i = 0; i < 20; ++i) {
        spec.points.push_back(P(i, 0, 0));
        spec.points.push_back(P(i + 1, 0, 0));
        spec.points.push_back(P(i, 1, 0));
        spec.polygons.push_back({3 * i, 3 * i + 1, 3 * i + 2});
    }
    KDuzMesh* flat = MakeMesh(manager, spec);
    flat->InitNormals();
    for (int i = 0; i < 60; ++i) flat->GetNormals()[i] = KgeTVector(0, 0, 1, 0);
    AddNode(manager, scene->GetRootNode(), "Flat", flat);
    KDuzMesh* smooth = MakeMesh(manager, spec);
    smooth->InitNormals();
    for (int i = 0; i < 60; ++i) smooth->GetNormals()[i] = KgeTVector(0, 0.6, 0.8, 0);
    AddNode(manager, scene->GetRootNode(), "Smooth", smooth);

    const std::string path = PathOf("smooth.3ds");
    ASSERT_TRUE(Write(path));
    Loaded file(path);
    FtkTriMesh* a = file.Mesh(0);
    FtkTriMesh* b = file.Mesh(1);
    ASSERT_TRUE(a && b);
    ASSERT_STREQ(a->name, "Flat");
    ASSERT_EQ(a->faceCount, 20);
    for (int f = 0; f < 20; ++f) {
        // Group 0, smooth with no other face, however many flat faces.
        EXPECT_EQ(a->smoothGroups[f], 0u) << f;
        EXPECT_EQ(b->smoothGroups[f], 1u) << f;
    }
}

TEST_F(W3dsTest, FlatFaceBesideOthersIsSmoothWithNone) {
    // Two faces at a right angle over the edge 0-2: the first is flat (its
    // corners' normals are its own), the second is not. The first is of
    // group 0: it shares the vertices of the file with the second, and a
    // reader shading by groups gives its corners points of their own.
    const std::vector<KgeTVector> points = {P(0, 0, 0), P(1, 0, 0), P(0, 1, 0), P(0, 0, 1)};
    KDuzMesh* book = MakeMesh(manager, {points, {{0, 1, 2}, {0, 2, 3}}});
    book->InitNormals();
    for (int i = 0; i < 3; ++i) book->GetNormals()[i] = KgeTVector(0, 0, 1, 0);
    book->GetNormals()[3] = KgeTVector(1, 0, 0, 0);
    AddNode(manager, scene->GetRootNode(), "Book", book);
    const std::string path = PathOf("book.3ds");
    ASSERT_TRUE(Write(path));
    {
        Loaded file(path);
        FtkTriMesh* mesh = file.Mesh(0);
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->vertexCount, 4);
        EXPECT_EQ(mesh->smoothGroups[0], 0u);
        EXPECT_EQ(mesh->smoothGroups[1], 1u);
        EXPECT_EQ(mesh->faces[0].v1, 0);
        EXPECT_EQ(mesh->faces[0].v3, 2);
        EXPECT_EQ(mesh->faces[1].v1, 0);
        EXPECT_EQ(mesh->faces[1].v2, 2);
        EXPECT_EQ(mesh->faces[1].v3, 3);
        ExpectVector(mesh->vertices[2], 0, 0, 1);   // (0, 1, 0) in Z-up
    }
    KDuzScene* back = ReadBack(path);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->GetRootNode()->GetChildCount(), 1);
    auto* read = dynamic_cast<KDuzMesh*>(back->GetRootNode()->GetChild(0)->GetNodeAttribute());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetControlPointsCount(), 6);
}

// A mesh read from 3DS has the normals a reader makes of its faces; written
// again, its points that stand together become one vertex only where the
// groups of their faces tell them apart, so that a reader splits them back.
// A ring whose seam points are two (one smooth region meets itself there)
// keeps both; a fan of 40 faces, each with points of its own, meets more
// regions at its centre than a group word has bits and keeps its centre
// points apart, while its rim points are joined.
TEST_F(W3dsTest, PointsOfAReadMeshJoinOnlyWhereGroupsTellThemApart) {
    struct Case {
        const char* name;
        MeshSpec spec;
        int joinedVertices;   // at most, in the second file
    };
    MeshSpec ring, fan;
    constexpr int kSegments = 8;
    for (int s = 0; s <= kSegments; ++s) {
        const double a = 2 * M_PI * (s % kSegments) / kSegments;
        ring.points.push_back(P(std::cos(a), 0, std::sin(a)));
        ring.points.push_back(P(std::cos(a), 1, std::sin(a)));
    }
    for (int s = 0; s < kSegments; ++s) ring.polygons.push_back({2 * s, 2 * s + 2, 2 * s + 3, 2 * s + 1});
    constexpr int kBlades = 40;
    for (int k = 0; k < kBlades; ++k) {
        const double a = 2 * M_PI * k / kBlades, b = 2 * M_PI * (k + 1) / kBlades;
        fan.points.push_back(P(0, 0, 0));
        fan.points.push_back(P(std::cos(b), 0, std::sin(b)));
        fan.points.push_back(P(std::cos(a), 0, std::sin(a)));
        fan.polygons.push_back({3 * k, 3 * k + 1, 3 * k + 2});
    }
    const Case cases[] = {{"Ring", ring, 2 * (kSegments + 1)}, {"Fan", fan, 3 * kBlades - 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene = KDuzScene::Create(manager, c.name);
        AddNode(manager, scene->GetRootNode(), c.name, MakeMesh(manager, c.spec));
        const std::string name = std::string(c.name) + ".3ds";
        const auto [secondFile, thirdFile] = SecondAndThirdFiles(name);
        ASSERT_FALSE(secondFile.empty());
        EXPECT_TRUE(secondFile == thirdFile);
        // Every file reads as the same points: one per point of the scene.
        for (const char* generation : {"a", "b"}) {
            KDuzScene* back = ReadBack((folder / generation / name).string());
            ASSERT_NE(back, nullptr);
            auto* mesh = dynamic_cast<KDuzMesh*>(back->GetRootNode()->GetChild(0)->GetNodeAttribute());
            ASSERT_NE(mesh, nullptr);
            EXPECT_EQ(mesh->GetControlPointsCount(), static_cast<int>(c.spec.points.size())) << generation;
            back->Destroy(true);
        }
        Loaded file((folder / "b" / name).string());
        FtkTriMesh* mesh = file.Mesh(0);
        ASSERT_NE(mesh, nullptr);
        EXPECT_LE(mesh->vertexCount, c.joinedVertices);
    }
}

// Normals given by corner that are not a reader's: at each point the flat
// faces of each plane share a point of their own and the other faces one
// more, and points that stand together are one vertex where the groups tell
// them apart. A box of eight points shaded flat is eight vertices that read
// as four points a side; shaded smooth (the corner normals pointing out
// from the centre), eight vertices and eight points.
TEST_F(W3dsTest, HardAndSmoothCornerNormalsWriteAVertexAPoint) {
    std::vector<KgeTVector> corners;
    for (int i = 0; i < 8; ++i) corners.push_back(P(i & 1, (i >> 1) & 1, i >> 2));
    const std::vector<std::vector<int>> sides = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                                 {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    struct Case {
        const char* name;
        bool flat;
        int vertices, points;
    };
    const Case cases[] = {{"Flat", true, 8, 24}, {"Round", false, 8, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene = KDuzScene::Create(manager, c.name);
        KDuzMesh* box = MakeMesh(manager, {corners, sides});
        KDuzLayerElementNormal* normals = KDuzCreateLayerElementNormal(manager, "");
        normals->SetMappingMode(KDuzLayerElement::eByPolygonVertex);
        normals->SetReferenceMode(KDuzLayerElement::eDirect);
        for (const std::vector<int>& side : sides) {
            // The side's outward normal: along the axis its corners share.
            const KgeTVector& a = corners[static_cast<size_t>(side[0])];
            const KgeTVector& b = corners[static_cast<size_t>(side[2])];
            for (const int point : side) {
                const KgeTVector& p = corners[static_cast<size_t>(point)];
                KgeTVector n(0, 0, 0, 0);
                for (int k = 0; k < 3; ++k) {
                    if (!c.flat) n[k] = (p[k] - 0.5) / std::sqrt(0.75);
                    else if (a[k] == b[k]) n[k] = a[k] == 0 ? -1 : 1;
                }
                normals->GetDirectArray().Add(n);
            }
        }
        box->GetLayer(0)->SetNormals(normals);
        AddNode(manager, scene->GetRootNode(), c.name, box);
        const std::string name = std::string(c.name) + ".3ds";
        const auto [secondFile, thirdFile] = SecondAndThirdFiles(name);
        ASSERT_FALSE(secondFile.empty());
        EXPECT_TRUE(secondFile == thirdFile);
        {
            Loaded file((folder / "a" / name).string());
            FtkTriMesh* mesh = file.Mesh(0);
            ASSERT_NE(mesh, nullptr);
            EXPECT_EQ(mesh->vertexCount, c.vertices);
        }
        KDuzScene* back = ReadBack((folder / "a" / name).string());
        ASSERT_NE(back, nullptr);
        auto* read = dynamic_cast<KDuzMesh*>(back->GetRootNode()->GetChild(0)->GetNodeAttribute());
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetControlPointsCount(), c.points);
        back->Destroy(true);
    }
}

TEST_F(W3dsTest, MaterialRecords) {
    auto set3 = [](KDuzProperty p, double r, double g, double b) {
        const duzVectorTemplate3<double> v(r, g, b);
        p.SetValue(&v, eValueKindDouble3);
    };
    auto set1 = [](KDuzProperty p, double v) { p.SetValue(&v, eValueKindDouble); };
    struct Row {
        double exponent;
        float shininess;
    };
    std::vector<KDuzSurfaceMaterial*> materials;
    // The reader's exponent is 2^(10 min(2s, 1)): these read back as written.
    const Row rows[] = {{1024, 0.5f}, {1, 0.0f}, {32, 0.25f}};
    for (const Row& row : rows) {
        KDuzSurfacePhong* phong = KDuzSurfacePhong::Create(manager, ("shiny" + std::to_string(int(row.exponent))).c_str());
        set1(phong->GetShininessExponent(), row.exponent);
        set3(phong->GetDiffuseColor(), 1, 0.5, 0);
        set1(phong->GetDiffuseFactor(), 0.5);
        set1(phong->GetSpecularFactor(), 1.0);
        set3(phong->GetTransparentColor(), 0.3, 0.6, 0.9);
        set1(phong->GetTransparencyFactor(), 0.5);
        materials.push_back(phong);
    }
    KDuzSurfaceLambert* lambert = KDuzSurfaceLambert::Create(manager, "AVeryLongMaterialName");
    materials.push_back(lambert);
    MeshSpec spec{kQuad, {{0, 1, 2}, {0, 2, 3}, {0, 1, 3}, {1, 2, 3}, {0, 1, 2}}, materials, {0, 1, 2, 3, 3}};
    AddNode(manager, scene->GetRootNode(), "Mats", MakeMesh(manager, spec));
    const std::string path = PathOf("mats.3ds");
    ASSERT_TRUE(Write(path));

    Loaded file(path);
    ASSERT_EQ(FtkMaterialCount(file.db), 4u);
    FtkMaterial* m = nullptr;
    for (int i = 0; i < 3; ++i) {
        FtkMaterialGetByIndex(file.db, i, &m);
        ASSERT_NE(m, nullptr);
        EXPECT_STREQ(m->name, ("shiny" + std::to_string(int(rows[i].exponent))).c_str());
        EXPECT_NEAR(m->shininess, rows[i].shininess, 0.01f);
        EXPECT_NEAR(m->diffuse.r, 0.5f, 0.01f);
        EXPECT_NEAR(m->shinStrength, 0.75f, 0.01f);
        EXPECT_NEAR(m->transparency, 0.3f, 0.01f);
        EXPECT_EQ(m->twoSided, 1);
        FtkMaterialRelease(&m);
    }
    // Lambert: no specular terms. Material names are cut to 12 before the
    // write, leaving room for numbering within the 15 characters of the field.
    FtkMaterialGetByIndex(file.db, 3, &m);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->name, "AVeryLongMat");
    FtkMaterial* defaults = nullptr;
    FtkMaterialInit(&defaults);
    EXPECT_FLOAT_EQ(m->shininess, defaults->shininess);
    EXPECT_FLOAT_EQ(m->shinStrength, defaults->shinStrength);
    FtkMaterialRelease(&defaults);
    FtkMaterialRelease(&m);

    FtkTriMesh* mesh = file.Mesh(0);
    ASSERT_EQ(mesh->matGroupCount, 4);
    EXPECT_STREQ(mesh->matGroups[3].name, "AVeryLongMat");
    ASSERT_EQ(mesh->matGroups[3].faceCount, 2);
    EXPECT_EQ(mesh->matGroups[3].faces[0], 3);
    EXPECT_EQ(mesh->matGroups[3].faces[1], 4);
}

TEST_F(W3dsTest, TexturesAndTheirFiles) {
    // A texture beside the scene with a short name, one with a long name
    // (written whole, as other 3DS readers take it), and one whose name is
    // too long for any 3DS reader.
    const std::string source = PathOf("src");
    std::filesystem::create_directories(source);
    std::ofstream(source + "/wood.png") << "wood";
    std::ofstream(source + "/a_very_long_texture_name.png") << "long";
    const std::string tooLong = std::string(60, 't') + ".png";
    std::ofstream(source + "/" + tooLong) << "too long";
    const std::string out = PathOf("out");
    std::filesystem::create_directories(out);

    KDuzTexture* wood = KDuzTexture::Create(manager, "wood");
    wood->SetFileName((source + "/wood.png").c_str());
    KDuzTexture* longName = KDuzTexture::Create(manager, "long");
    longName->SetFileName((source + "/a_very_long_texture_name.png").c_str());
    KDuzTexture* tooLongName = KDuzTexture::Create(manager, "tooLong");
    tooLongName->SetFileName((source + "/" + tooLong).c_str());
    KDuzTexture* missing = KDuzTexture::Create(manager, "missing");
    missing->SetFileName("gone.png");

    // Texture but no material: a grey "Default" is written, the scene keeps its materials.
    MeshSpec a{kQuad, {{0, 1, 2, 3}}, {}, {}, {wood}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
    KDuzMesh* textured = MakeMesh(manager, a);
    AddNode(manager, scene->GetRootNode(), "Wood", textured);
    KDuzSurfaceLambert* plain = KDuzSurfaceLambert::Create(manager, "plain");
    AddNode(manager, scene->GetRootNode(), "Long", MakeMesh(manager, {kQuad, {{0, 1, 2, 3}}, {plain}, {}, {longName}}));
    AddNode(manager, scene->GetRootNode(), "Gone", MakeMesh(manager, {kQuad, {{0, 1, 2, 3}}, {plain}, {}, {missing}}));
    AddNode(manager, scene->GetRootNode(), "TooLong",
            MakeMesh(manager, {kQuad, {{0, 1, 2, 3}}, {plain}, {}, {tooLongName}}));

    KDuzWriter3DS writer(manager);
    const std::string path = out + "/tex.3ds";
    ASSERT_TRUE(Write(path, [](KDuzStreamOptions*) {}, &writer));
    EXPECT_EQ(textured->GetMaterialCount(0), 0);
    EXPECT_TRUE(std::filesystem::exists(out + "/wood.png"));
    EXPECT_TRUE(std::filesystem::exists(out + "/a_very_long_texture_name.png"));
    const std::string messages = writer.GetMessageText().Buffer();
    EXPECT_NE(messages.find("Unable to locate texture file \"gone.png\".\n"), std::string::npos) << messages;
    EXPECT_EQ(messages.find("Texture name file: \"a_very_long_texture_name.png\""), std::string::npos) << messages;
    EXPECT_NE(messages.find("Texture name file: \"" + tooLong + "\" is too long.\n"
                            "Change manually texture name: \"Tex0\" in material \"4.Mat0Tex0\""),
              std::string::npos)
        << messages;

    Loaded file(path);
    FtkTriMesh* mesh = file.Mesh(0);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->texVertCount, 4);
    EXPECT_FLOAT_EQ(mesh->texVerts[2].u, 1);
    EXPECT_FLOAT_EQ(mesh->texVerts[2].v, 1);
    ASSERT_EQ(mesh->matGroupCount, 1);
    EXPECT_STREQ(mesh->matGroups[0].name, "1.Mat-1Tex0");
    FtkMaterial* m = nullptr;
    FtkMaterialGetByIndex(file.db, 0, &m);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->texture.name, "wood.png");
    EXPECT_FLOAT_EQ(m->texture.percent, 1.0f);
    EXPECT_NEAR(m->texture.uOffset, 0.0f, 1e-6);
    EXPECT_NEAR(m->texture.vOffset, 0.0f, 1e-6);
    EXPECT_NEAR(m->diffuse.r, 0.588f, 0.005f);
    FtkMaterialRelease(&m);
    FtkMaterialGetByIndex(file.db, 1, &m);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->texture.name, "a_very_long_texture_name.png");
    FtkMaterialRelease(&m);
    FtkMaterialGetByIndex(file.db, 3, &m);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->texture.name, "Tex0");
    FtkMaterialRelease(&m);
}

TEST_F(W3dsTest, CornerUVsWithAndWithoutSplitting) {
    // Two quads sharing an edge; the shared points carry different UVs in each.
    const std::vector<KgeTVector> points = {P(0, 0, 0), P(1, 0, 0), P(1, 1, 0), P(0, 1, 0), P(2, 0, 0), P(2, 1, 0)};
    for (bool split : {false, true}) {
        SCOPED_TRACE(split);
        KDuzTexture* t = KDuzTexture::Create(manager, "t");
        t->SetFileName("t.png");
        MeshSpec spec{points, {{0, 1, 2, 3}, {1, 4, 5, 2}}, {}, {}, {t},
                      {{0, 0}, {0.5f, 0}, {0.5f, 1}, {0, 1}, {0.6f, 0}, {1, 0}, {1, 1}, {0.6f, 1}}};
        KDuzScene* own = KDuzScene::Create(manager, "");
        KDuzMesh* mesh = MakeMesh(manager, spec);
        AddNode(manager, own->GetRootNode(), "Two", mesh);
        std::swap(own, scene);
        const std::string path = PathOf("uv.3ds");
        ASSERT_TRUE(Write(path, [&](KDuzStreamOptions* o) { SetBool(o, "TEXUVBYPOLY", split); }));
        std::swap(own, scene);
        EXPECT_EQ(mesh->GetControlPointsCount(), 6);  // the scene's mesh is left alone
        Loaded file(path);
        FtkTriMesh* record = file.Mesh(0);
        ASSERT_NE(record, nullptr);
        if (!split) {
            ASSERT_EQ(record->vertexCount, 6);
            // Point 1 keeps the UV of the last polygon that uses it.
            EXPECT_FLOAT_EQ(record->texVerts[1].u, 0.6f);
        } else {
            // The shared points 1 and 2 get a second vertex for the second
            // quad's UVs, after the six points; the other corners keep theirs.
            ASSERT_EQ(record->vertexCount, 8);
            EXPECT_FLOAT_EQ(record->texVerts[1].u, 0.5f);
            EXPECT_FLOAT_EQ(record->texVerts[6].u, 0.6f);
            EXPECT_FLOAT_EQ(record->texVerts[4].u, 1.0f);
            ExpectVector(record->vertices[6], 1, 0, 0);
            EXPECT_EQ(record->faces[2].v1, 6);
            EXPECT_EQ(record->faces[2].v2, 4);
        }
        own->Destroy();
    }
}

// Corners that name entries of their own in the UV element but hold the
// same texture vertex share their point's vertex: a mesh whose corners each
// have an entry is written with a vertex per point and per texture vertex
// that differs, not per corner.
TEST_F(W3dsTest, CornersWithTheSameUVShareAVertex) {
    const std::vector<KgeTVector> points = {P(0, 0, 0), P(1, 0, 0), P(1, 1, 0), P(0, 1, 0), P(2, 0, 0), P(2, 1, 0)};
    KDuzTexture* t = KDuzTexture::Create(manager, "t");
    t->SetFileName("t.png");
    // The second quad's corners at points 1 and 2 repeat the first's values
    // in entries of their own.
    AddNode(manager, scene->GetRootNode(), "Two",
            MakeMesh(manager, {points, {{0, 1, 2, 3}, {1, 4, 5, 2}}, {}, {}, {t},
                               {{0, 0}, {0.5f, 0}, {0.5f, 1}, {0, 1}, {0.5f, 0}, {1, 0}, {1, 1}, {0.5f, 1}}}));
    const std::string path = PathOf("uv.3ds");
    ASSERT_TRUE(Write(path));
    Loaded file(path);
    FtkTriMesh* record = file.Mesh(0);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->vertexCount, 6);
    const float u[6] = {0, 0.5f, 0.5f, 0, 1, 1};
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(record->texVerts[i].u, u[i]) << i;
}

// The writer makes one mesh's arrays at a time in one record it reuses, and
// makes them again when the file is saved: meshes written together must
// each keep the arrays they have when written alone, whatever came before.
TEST_F(W3dsTest, MeshesWrittenTogetherKeepTheirOwnArrays) {
    KDuzTexture* texture = KDuzTexture::Create(manager, "t");
    texture->SetFileName("t.png");
    const std::vector<KgeTVector> square = {P(0, 0, 0), P(1, 0, 0), P(1, 1, 0), P(0, 1, 0), P(2, 0, 0), P(2, 1, 0)};
    std::vector<KgeTVector> strip;
    for (int i = 0; i < 12; ++i) strip.push_back(P(i % 6, i / 6, i % 3 * 0.5));
    auto build = [&](KDuzNode* root, int which) {
        switch (which) {
        case 0: {  // textured, UVs by corner, a pentagon
            MeshSpec spec{square, {{0, 1, 2, 3}, {1, 4, 5, 2, 3}}, {}, {}, {texture},
                          {{0, 0}, {0.5f, 0}, {0.5f, 1}, {0, 1}, {0.6f, 0}, {1, 0}, {1, 1}, {0.6f, 1}, {0.2f, 0.2f}}};
            AddNode(manager, root, "Textured", MakeMesh(manager, spec));
            break;
        }
        case 1: {  // more points, no texture, normals that make flat groups
            MeshSpec spec{strip, {{0, 1, 7, 6}, {1, 2, 8, 7}, {2, 3, 9}, {4, 5, 11, 10}, {3, 4}}};
            KDuzMesh* mesh = MakeMesh(manager, spec);
            mesh->InitNormals();
            for (int i = 0; i < 12; ++i) mesh->GetNormals()[i] = KgeTVector(0, 0, i < 6 ? 1 : -1, 0);
            AddNode(manager, root, "Plain", mesh)->SetLclTranslation(duzVectorTemplate3<double>(1, 2, 3));
            break;
        }
        default: {  // textured again, fewer points
            MeshSpec spec{{P(0, 0, 1), P(1, 0, 1), P(0, 1, 1)}, {{0, 1, 2}}, {}, {}, {texture},
                          {{0.25f, 0.5f}, {0.75f, 0.5f}, {0.5f, 1}}};
            AddNode(manager, root, "Small", MakeMesh(manager, spec));
            break;
        }
        }
    };
    for (const bool split : {true, false}) {
        SCOPED_TRACE(split ? "a vertex per corner" : "corners share their points");
        auto write = [&](const std::vector<int>& which, const std::string& name) {
            KDuzScene* own = KDuzScene::Create(manager, "");
            for (int w : which) build(own->GetRootNode(), w);
            std::swap(own, scene);
            EXPECT_TRUE(Write(PathOf(name), [&](KDuzStreamOptions* o) { SetBool(o, "TEXUVBYPOLY", split); }));
            std::swap(own, scene);
            return PathOf(name);
        };
        // The toolkit keeps one file set at a time: the arrays are taken out.
        auto arrays = [](const std::string& path, uint32_t index) {
            Loaded file(path);
            std::vector<float> out;
            const FtkTriMesh* mesh = file.Mesh(index);
            EXPECT_NE(mesh, nullptr);
            if (mesh == nullptr) return out;
            out = {float(mesh->vertexCount), float(mesh->faceCount), float(mesh->texVertCount)};
            for (int v = 0; v < mesh->vertexCount; ++v)
                out.insert(out.end(), {mesh->vertices[v].x, mesh->vertices[v].y, mesh->vertices[v].z});
            for (int v = 0; v < mesh->texVertCount; ++v) out.insert(out.end(), {mesh->texVerts[v].u, mesh->texVerts[v].v});
            for (int f = 0; f < mesh->faceCount; ++f)
                out.insert(out.end(), {float(mesh->faces[f].v1), float(mesh->faces[f].v2), float(mesh->faces[f].v3),
                                       float(mesh->faces[f].flag), float(mesh->smoothGroups[f])});
            return out;
        };
        const std::string together = write({0, 1, 2}, "together.3ds");
        for (int which = 0; which < 3; ++which) {
            SCOPED_TRACE(which);
            const std::string alone = write({which}, "alone" + std::to_string(which) + ".3ds");
            const std::vector<float> expected = arrays(alone, 0);
            EXPECT_GT(expected.size(), 3u);
            EXPECT_EQ(arrays(together, static_cast<uint32_t>(which)), expected);
        }
    }
}

// Quads and triangles take a way of their own up to the first polygon of
// another size; the walk that goes on from there cuts every size, and a
// corner naming no point takes the first, on either way.
TEST_F(W3dsTest, PolygonsOfEverySizeInAnyOrderAreCut) {
    const std::vector<KgeTVector> points = {P(0, 0, 0), P(1, 0, 0), P(1, 1, 0), P(0, 1, 0), P(2, 0, 0), P(2, 1, 0)};
    using Faces = std::vector<std::array<int, 3>>;
    struct Case {
        const char* what;
        std::vector<std::vector<int>> polygons;
        Faces faces;
    };
    const Case cases[] = {
        {"quads and triangles first",
         {{0, 1, 2, 3}, {1, 4, 99}, {0, 1, 4, 5, 2}, {3, 2, 99, 0}, {4, 5}, {2, 3, 4, 5}, {5, 4, 1}},
         {{0, 1, 2}, {2, 3, 0}, {1, 4, 0}, {0, 1, 4}, {4, 5, 0}, {0, 5, 2}, {3, 2, 0}, {0, 0, 3}, {2, 3, 4}, {4, 5, 2},
          {5, 4, 1}}},
        {"a pentagon first", {{0, 1, 4, 5, 2}, {0, 1, 2, 3}, {5, 4, 1}}, {{0, 1, 4}, {4, 5, 0}, {0, 5, 2}, {0, 1, 2}, {2, 3, 0}, {5, 4, 1}}},
        {"a point pair first", {{4, 5}, {2, 3, 4, 5}}, {{2, 3, 4}, {4, 5, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KDuzScene* own = KDuzScene::Create(manager, "");
        AddNode(manager, own->GetRootNode(), "Mixed", MakeMesh(manager, {points, c.polygons}));
        std::swap(own, scene);
        const std::string path = PathOf("mixed.3ds");
        ASSERT_TRUE(Write(path));
        std::swap(own, scene);
        Loaded file(path);
        const FtkTriMesh* mesh = file.Mesh(0);
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->faceCount, c.faces.size());
        for (size_t f = 0; f < c.faces.size(); ++f) {
            SCOPED_TRACE(f);
            EXPECT_EQ(mesh->faces[f].v1, c.faces[f][0]);
            EXPECT_EQ(mesh->faces[f].v2, c.faces[f][1]);
            EXPECT_EQ(mesh->faces[f].v3, c.faces[f][2]);
            EXPECT_EQ(mesh->faces[f].flag, 7);
            EXPECT_EQ(mesh->smoothGroups[f], 1u);
        }
    }
}

// ---- lights, cameras, scene walk, keyframer ------------------------------------------

TEST_F(W3dsTest, LightsCamerasAndBackground) {
    KDuzLight* omni = KDuzLight::Create(manager, "");
    omni->SetColor(KDuzRGBAColor(1, 0.5, 0));
    omni->SetIntensity(100);
    AddNode(manager, scene->GetRootNode(), "Omni", omni);
    KDuzLight* spot = KDuzLight::Create(manager, "");
    spot->SetLightType(KDuzLight::eSpot);
    spot->SetConeAngle(30);
    AddNode(manager, scene->GetRootNode(), "Spot", spot);
    KDuzLight* sun = KDuzLight::Create(manager, "");
    sun->SetLightType(KDuzLight::eDirectional);
    KDuzNode* sunNode = AddNode(manager, scene->GetRootNode(), "Sun", sun);
    AddNode(manager, sunNode, "UnderSu", KDuzNull::Create(manager, ""));
    KDuzNode* cam = AddNode(manager, scene->GetRootNode(), "Cam", KDuzCamera::Create(manager, ""));
    cam->SetLclTranslation(duzVectorTemplate3<double>(1, 2, 3));

    const std::string path = PathOf("lights.3ds");
    ASSERT_TRUE(Write(path));
    Loaded file(path);
    ASSERT_EQ(FtkOmniLightCount(file.db), 1u);
    ASSERT_EQ(FtkSpotlightCount(file.db), 1u);
    FtkLight* light = nullptr;
    FtkOmniLightGetByIndex(file.db, 0, &light);
    EXPECT_STREQ(light->name, "Omni");
    EXPECT_FLOAT_EQ(light->multiplier, 1.0f);
    EXPECT_FLOAT_EQ(light->color.g, 0.5f);
    FtkLightRelease(&light);
    FtkSpotlightGetByIndex(file.db, 0, &light);
    ASSERT_NE(light->spot, nullptr);
    EXPECT_FLOAT_EQ(light->spot->hotspot, 30);
    EXPECT_FLOAT_EQ(light->spot->falloff, 45);
    FtkLightRelease(&light);
    FtkCamera* camera = nullptr;
    FtkCameraGetByIndex(file.db, 0, &camera);
    ASSERT_NE(camera, nullptr);
    ExpectVector(camera->position, 1, -3, 2);
    FtkCameraRelease(&camera);

    // The directional light has no record, its child is still written. The
    // parent it names ("Sun") is no node of the file, so it reads back as none.
    ASSERT_NE(file.Object("UnderSu"), nullptr);
    EXPECT_STREQ(file.Object("UnderSu")->parent, "");
    // Spotlight without a target node: ten units down its -Y axis, in Z-up axes.
    FtkSpotMotion* spotMotion = nullptr;
    FtkSpotMotionGetByIndex(file.db, 0, &spotMotion);
    ASSERT_NE(spotMotion, nullptr);
    ASSERT_EQ(spotMotion->targetPos.keyCount, 1u);
    ExpectVector(spotMotion->targetPos.values[0], 0, 0, -10);
    FtkSpotMotionRelease(&spotMotion);
}

// An animated angle is written as the static one is: as it stands for a
// horizontal aperture (the 3DS reader's cameras), widened through the
// picture's aspect (2:1 here, the film's 4:3) for a vertical one.
TEST_F(W3dsTest, AnimatedFieldOfViewFollowsTheApertureMode) {
    const auto widen = [](double degrees) { return 2 * std::atan(std::tan(degrees / 2 * M_PI / 180) * 2) * 180 / M_PI; };
    for (const int mode : {KDuzCamera::eHorizontal, KDuzCamera::eVertical}) {
        KDuzCamera* camera = KDuzCamera::Create(manager, "");
        camera->SetApertureMode(mode);
        camera->SetAspect(KDuzCamera::eFixedRatio, 2.0, 1.0);
        KDuzNode* node = AddNode(manager, scene->GetRootNode(), mode == KDuzCamera::eHorizontal ? "Horiz" : "Vert", camera);
        Animate(node->GetCurrentTakeNode()->GetFieldOfViewCurve(), {{0, 40}, {10, 60}});
    }
    const std::string path = PathOf("zoom.3ds");
    ASSERT_TRUE(Write(path));
    Loaded file(path);
    ASSERT_EQ(FtkCameraMotionCount(file.db), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        FtkCameraMotion* motion = nullptr;
        FtkCameraMotionGetByIndex(file.db, i, &motion);
        ASSERT_NE(motion, nullptr);
        SCOPED_TRACE(motion->name);
        const bool horizontal = std::strcmp(motion->name, "Horiz") == 0;
        // The curve's keys at frames 0 and 10; widened in between, the
        // vertical aperture's angle bends, and keys are added where a line
        // through the written keys would stray from it.
        ASSERT_GE(motion->fov.keyCount, 2u);
        EXPECT_EQ(motion->fov.keys[0].time, 0);
        EXPECT_EQ(motion->fov.keys[motion->fov.keyCount - 1].time, 10);
        if (horizontal) {
            EXPECT_EQ(motion->fov.keyCount, 2u);
        }
        EXPECT_NEAR(motion->fov.values[0], horizontal ? 40 : widen(40), 1e-4);
        EXPECT_NEAR(motion->fov.values[motion->fov.keyCount - 1], horizontal ? 60 : widen(60), 1e-4);
        FtkCameraMotionRelease(&motion);
    }
}

TEST_F(W3dsTest, CameraFieldOfViewTargetAndRoll) {
    struct Row {
        const char* name;
        int apertureMode;
        double pictureHeight;   // over its width
        float fov;
    };
    const double widened = 2 * std::atan(std::tan(20 * M_PI / 180) * 2) * 180 / M_PI;
    const Row rows[] = {
        {"Horiz", KDuzCamera::eHorizontal, 0.5, 40.0f},
        {"Vert", KDuzCamera::eVertical, 0.5, static_cast<float>(widened)},
    };
    for (const Row& row : rows) {
        KDuzCamera* camera = KDuzCamera::Create(manager, "");
        camera->SetApertureMode(row.apertureMode);
        camera->SetFieldOfView(40);
        camera->SetAspect(KDuzCamera::eFixedRatio, 1.0 / row.pictureHeight, 1.0);
        camera->SetBackgroundColor(KDuzRGBAColor(0.25, 0.5, 0.75));
        AddNode(manager, scene->GetRootNode(), row.name, camera);
    }
    KDuzNode* aim = AddNode(manager, scene->GetRootNode(), "Aim", KDuzNull::Create(manager, ""));
    aim->SetLclTranslation(duzVectorTemplate3<double>(0, 0, -10));
    KDuzNode* aimed = AddNode(manager, scene->GetRootNode(), "Aimed", KDuzCamera::Create(manager, ""));
    aimed->SetLookAtTarget(aim);
    // The last camera walked gives the file its background.
    static_cast<KDuzCamera*>(aimed->GetNodeAttribute())->SetBackgroundColor(KDuzRGBAColor(0.1, 0.2, 0.3));

    const std::string path = PathOf("cameras.3ds");
    ASSERT_TRUE(Write(path));
    Loaded file(path);
    ASSERT_EQ(FtkCameraMotionCount(file.db), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        FtkCameraMotion* motion = nullptr;
        FtkCameraMotionGetByIndex(file.db, i, &motion);
        ASSERT_NE(motion, nullptr);
        SCOPED_TRACE(motion->name);
        ASSERT_EQ(motion->fov.keyCount, 1u);
        ASSERT_EQ(motion->targetPos.keyCount, 1u);
        ASSERT_EQ(motion->roll.keyCount, 1u);
        if (i < 2) {
            EXPECT_NEAR(motion->fov.values[0], rows[i].fov, 1e-4);
            // No target node: ten units along the camera's X axis, no roll.
            ExpectVector(motion->targetPos.values[0], 10, 0, 0);
            EXPECT_NEAR(motion->roll.values[0], 0, 1e-3);
        } else {
            // The target hangs where the node it looks at hangs (the top
            // level), its track that node's translation.
            ExpectVector(motion->targetPos.values[0], 0, 10, 0);
            EXPECT_STREQ(motion->targetParent, "");
        }
        FtkCameraMotionRelease(&motion);
    }
    // The node looked at is the target track, not a dummy besides.
    EXPECT_EQ(file.Object("Aim"), nullptr);
    FtkBackground* background = nullptr;
    FtkBackgroundInit(&background);
    FtkBackgroundGet(file.db, &background);
    EXPECT_FLOAT_EQ(background->solid.b, 0.3f);
    FtkBackgroundRelease(&background);
}

TEST_F(W3dsTest, CameraAndSpotTargetsFollowTheWholeOrientation) {
    // A camera looks along its X axis and a spotlight down its -Y axis as
    // the node's whole transform turns them: post-rotation (as cameras and
    // lights read from Collada carry) and pre-rotation count, and a turned
    // parent does not, the target being placed under the same parent.
    KDuzNode* turnedParent = AddNode(manager, scene->GetRootNode(), "Parent", KDuzNull::Create(manager, ""));
    turnedParent->SetLclRotation(duzVectorTemplate3<double>(0, 90, 0));
    struct Row {
        const char* name;
        KgeTVector pre, post;
        bool underParent;
    };
    const Row rows[] = {
        {"Post", KgeTVector(0, 0, 0, 0), KgeTVector(0, -90, 0, 0), false},
        {"Pre", KgeTVector(90, 0, 30, 0), KgeTVector(0, 0, 0, 0), false},
        {"Child", KgeTVector(0, 0, 0, 0), KgeTVector(0, 0, 90, 0), true},
    };
    std::vector<KDuzNode*> cameras, spots;
    for (const Row& row : rows) {
        for (const bool spot : {false, true}) {
            KDuzNodeAttribute* attribute = nullptr;
            if (spot) {
                KDuzLight* light = KDuzLight::Create(manager, "");
                light->SetLightType(KDuzLight::eSpot);
                attribute = light;
            } else {
                attribute = KDuzCamera::Create(manager, "");
            }
            KDuzNode* node = AddNode(manager, row.underParent ? turnedParent : scene->GetRootNode(),
                                     (std::string(spot ? "S" : "C") + row.name).c_str(), attribute);
            node->SetLclTranslation(duzVectorTemplate3<double>(1, 2, 3));
            node->SetRotationActive(true);
            node->SetPreRotation(0, row.pre);
            node->SetPostRotation(0, row.post);
            (spot ? spots : cameras).push_back(node);
        }
    }
    // Where the node's axis points in its parent's space, in 3DS axes.
    auto expected = [](KDuzNode* node, int axis, double length) {
        KgeMatrix local = node->GetGlobalTransform();
        local = node->GetParent()->GetGlobalTransform().InverseOrthogonal().MultiplyAffine(local);
        const double* e = local.Data();
        const double norm = std::sqrt(e[4 * axis] * e[4 * axis] + e[4 * axis + 1] * e[4 * axis + 1] +
                                      e[4 * axis + 2] * e[4 * axis + 2]);
        double d[3];
        for (int c = 0; c < 3; ++c) d[c] = e[4 * axis + c] / norm * length;
        const auto t = node->GetLclTranslation();
        return std::array<double, 3>{t[0] + d[0], -(t[2] + d[2]), t[1] + d[1]};
    };
    const std::string path = PathOf("turned.3ds");
    ASSERT_TRUE(Write(path));
    Loaded file(path);
    ASSERT_EQ(FtkCameraMotionCount(file.db), 3u);
    ASSERT_EQ(FtkSpotMotionCount(file.db), 3u);
    auto nodeNamed = [](const std::vector<KDuzNode*>& nodes, const char* name) -> KDuzNode* {
        for (KDuzNode* node : nodes) {
            if (std::strcmp(node->GetName(), name) == 0) return node;
        }
        return nullptr;
    };
    for (uint32_t i = 0; i < 3; ++i) {
        FtkCameraMotion* camera = nullptr;
        FtkCameraMotionGetByIndex(file.db, i, &camera);
        ASSERT_NE(camera, nullptr);
        SCOPED_TRACE(camera->name);
        KDuzNode* cameraNode = nodeNamed(cameras, camera->name);
        ASSERT_NE(cameraNode, nullptr);
        const auto want = expected(cameraNode, 0, 10.0);
        ExpectVector(camera->targetPos.values[0], want[0], want[1], want[2], 1e-4f);
        // Not where an unturned camera would look.
        EXPECT_GT(std::fabs(camera->targetPos.values[0].x - 11.0f) + std::fabs(camera->targetPos.values[0].z - 2.0f), 1.0f);
        FtkCameraMotionRelease(&camera);

        FtkSpotMotion* spot = nullptr;
        FtkSpotMotionGetByIndex(file.db, i, &spot);
        ASSERT_NE(spot, nullptr);
        SCOPED_TRACE(spot->name);
        KDuzNode* spotNode = nodeNamed(spots, spot->name);
        ASSERT_NE(spotNode, nullptr);
        const auto down = expected(spotNode, 1, -10.0);
        ExpectVector(spot->targetPos.values[0], down[0], down[1], down[2], 1e-4f);
        FtkSpotMotionRelease(&spot);
    }
}

TEST_F(W3dsTest, KeyframerNodesAndTracks) {
    KDuzNode* group = AddNode(manager, scene->GetRootNode(), "Group", KDuzNull::Create(manager, ""));
    KDuzNode* turned = AddNode(manager, group, "Turned", MakeMesh(manager, {kQuad, {{0, 1, 2, 3}}}));
    turned->SetLclRotation(duzVectorTemplate3<double>(0, 90, 0));
    turned->SetLclScaling(duzVectorTemplate3<double>(0, 0, 0));
    KDuzNode* moving = AddNode(manager, scene->GetRootNode(), "Moving", MakeMesh(manager, {kQuad, {{0, 1, 2, 3}}}));
    KDuzTakeNode* take = moving->GetCurrentTakeNode();
    Animate(take->GetTranslationXCurve(), {{0, 0}, {10, 10}});
    Animate(take->GetTranslationZCurve(), {{0, 0}, {10, 5}});

    const std::string path = PathOf("kf.3ds");
    ASSERT_TRUE(Write(path));
    Loaded file(path);
    FtkKfSettings* kf = nullptr;
    FtkKfSettingsInit(&kf);
    FtkKfSettingsGet(file.db, &kf);
    EXPECT_EQ(kf->animLength, 10);
    FtkKfSettingsRelease(&kf);

    FtkObjectMotion* dummy = file.Object("Group");
    ASSERT_NE(dummy, nullptr);
    EXPECT_STREQ(dummy->name, "$$$DUMMY");
    EXPECT_STREQ(dummy->instance, "Group");
    ExpectVector(dummy->bboxMax, 0.5f, 0.5f, 0.5f);

    FtkObjectMotion* t = file.Object("Turned");
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->parent, "$$$DUMMY.Group");
    // Not animated itself: one key, the turn.
    ASSERT_EQ(t->rot.keyCount, 1u);
    EXPECT_NEAR(std::fabs(t->rot.values[0].angle), M_PI / 2, 1e-5);
    EXPECT_NEAR(std::fabs(t->rot.values[0].z), 1, 1e-5);
    ExpectVector(t->scale.values[0], 1, 1, 1);

    FtkObjectMotion* m = file.Object("Moving");
    ASSERT_NE(m, nullptr);
    // The take's keys, at frames 0 and 10, not a key a frame.
    ASSERT_EQ(m->pos.keyCount, 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(m->pos.keys[i].time, 10 * i);
        ExpectVector(m->pos.values[i], float(10 * i), -5.0f * i, 0, 1e-4f);
    }
    // No turn: one key, angle 0 about (-1, 0, 0).
    ASSERT_EQ(m->rot.keyCount, 1u);
    EXPECT_FLOAT_EQ(m->rot.values[0].angle, 0);
    EXPECT_FLOAT_EQ(m->rot.values[0].x, -1);
}

TEST_F(W3dsTest, PatchesAreTriangulatedWithoutTextures) {
    KDuzPatch* patch = KDuzPatch::Create(manager, "");
    ASSERT_TRUE(patch->InitControlPoints(4, ePatchLinear, 4, ePatchLinear));
    patch->SetStep(1, 1);
    for (int v = 0; v < 4; ++v)
        for (int u = 0; u < 4; ++u) patch->GetControlPoints()[v * 4 + u] = KgeTVector(u, v, 0, 1);
    KDuzTexture* texture = KDuzTexture::Create(manager, "t");
    texture->SetFileName("t.png");
    patch->AddTexture(texture);
    KDuzNode* node = AddNode(manager, scene->GetRootNode(), "Patch", patch);

    const std::string path = PathOf("patch.3ds");
    ASSERT_TRUE(Write(path));
    // Triangles are made for the file only: the node keeps its patch.
    EXPECT_EQ(node->GetNodeAttribute(), patch);
    Loaded file(path);
    ASSERT_EQ(FtkTriMeshCount(file.db), 1u);
    FtkTriMesh* mesh = file.Mesh(0);
    EXPECT_GT(mesh->faceCount, 0);
    EXPECT_EQ(mesh->texVertCount, 0);
    EXPECT_EQ(mesh->matGroupCount, 0);
    EXPECT_EQ(FtkMaterialCount(file.db), 0u);
}

TEST_F(W3dsTest, ShininessSurvivesRepeatedRoundTrips) {
    // Exponents on the format's whole-percent steps come back as they were,
    // and a second trip writes the same shininess as the first.
    const double exponents[] = {1.0, 4.0, 32.0, 64.0, 1024.0};
    std::vector<KDuzSurfaceMaterial*> materials;
    MeshSpec spec{{P(0, 0, 0), P(1, 0, 0), P(1, 1, 0)}, {}, {}, {}};
    for (const double exponent : exponents) {
        KDuzSurfacePhong* phong = KDuzSurfacePhong::Create(manager, ("s" + std::to_string(int(exponent))).c_str());
        phong->GetShininessExponent().SetValue(&exponent, eValueKindDouble);
        spec.materials.push_back(phong);
        spec.polygons.push_back({0, 1, 2});
        spec.polygonMaterial.push_back(static_cast<int>(spec.materials.size()) - 1);
    }
    AddNode(manager, scene->GetRootNode(), "Shiny", MakeMesh(manager, spec));
    std::vector<float> written[2];
    for (int trip = 0; trip < 2; ++trip) {
        SCOPED_TRACE(trip);
        const std::string path = PathOf("shiny" + std::to_string(trip) + ".3ds");
        ASSERT_TRUE(Write(path));
        {
            Loaded file(path);
            for (size_t i = 0; i < std::size(exponents); ++i) {
                FtkMaterial* m = nullptr;
                FtkMaterialGetByIndex(file.db, static_cast<int>(i), &m);
                ASSERT_NE(m, nullptr);
                written[trip].push_back(m->shininess);
                FtkMaterialRelease(&m);
            }
        }
        KDuzScene* back = ReadBack(path);
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(back->GetRootNode()->GetChildCount(), 1);
        auto* mesh = dynamic_cast<KDuzMesh*>(back->GetRootNode()->GetChild(0)->GetNodeAttribute());
        ASSERT_NE(mesh, nullptr);
        for (size_t i = 0; trip == 0 && i < std::size(exponents); ++i) {
            const std::string name = "s" + std::to_string(int(exponents[i]));
            bool found = false;
            for (int m = 0; m < mesh->GetMaterialCount(); ++m) {
                auto* phong = dynamic_cast<KDuzSurfacePhong*>(mesh->GetMaterial(m));
                if (phong == nullptr || name != phong->GetName()) continue;
                found = true;
                double exponent = 0.0;
                phong->GetShininessExponent().GetValue(&exponent, eValueKindDouble);
                EXPECT_NEAR(exponent, exponents[i], exponents[i] * 1e-5) << name;
            }
            EXPECT_TRUE(found) << name;
        }
        // The next trip writes what was read.
        scene = back;
    }
    EXPECT_EQ(written[0], written[1]);
}

TEST_F(W3dsTest, AnimationOptionOffWritesOneKeyPerTrack) {
    KDuzNode* moving = AddNode(manager, scene->GetRootNode(), "Moving", MakeMesh(manager, {kQuad, {{0, 1, 2, 3}}}));
    moving->SetLclTranslation(duzVectorTemplate3<double>(7, 0, 0));
    Animate(moving->GetCurrentTakeNode()->GetTranslationXCurve(), {{0, 0}, {10, 10}});
    const std::string path = PathOf("still.3ds");
    ASSERT_TRUE(Write(path, [](KDuzStreamOptions* o) { SetBool(o, "ANIMATION", false); }));
    Loaded file(path);
    FtkObjectMotion* m = file.Object("Moving");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->pos.keyCount, 1u);
    EXPECT_EQ(m->rot.keyCount, 1u);
    EXPECT_EQ(m->scale.keyCount, 1u);
    // The node's current value, not the curve's.
    ExpectVector(m->pos.values[0], 7, 0, 0);
}

TEST_F(W3dsTest, RootRescalingAndReferenceNode) {
    KDuzNode* root = AddNode(manager, scene->GetRootNode(), "Duz_Root", KDuzNull::Create(manager, ""));
    root->SetLclScaling(duzVectorTemplate3<double>(2.54, 2.54, 2.54));
    AddNode(manager, root, "Child", MakeMesh(manager, {kQuad, {{0, 1, 2, 3}}}));
    for (bool reference : {false, true}) {
        SCOPED_TRACE(reference);
        const std::string path = PathOf("root.3ds");
        ASSERT_TRUE(Write(path, [&](KDuzStreamOptions* o) { SetBool(o, "REFERENCENODE", reference); }));
        Loaded file(path);
        FtkMeshSettings* settings = nullptr;
        FtkMeshSettingsInit(&settings);
        FtkMeshSettingsGet(file.db, &settings);
        EXPECT_NEAR(settings->masterScale, 1.0f, 1e-6);
        FtkMeshSettingsRelease(&settings);
        // "Duz_Root" gets no dummy; with the reference node the scene's root does.
        EXPECT_EQ(FtkObjectMotionCount(file.db), reference ? 2u : 1u);
        EXPECT_STREQ(file.Object("Child")->parent, reference ? "$$$DUMMY.RootNode" : "");
    }
}

TEST_F(W3dsTest, ExporterWritesThreeDsThroughTheRegistry) {
    AddNode(manager, scene->GetRootNode(), "Quad", MakeMesh(manager, {kQuad, {{0, 1, 2, 3}}}));
    const std::string path = PathOf("export.3ds");
    KDuzExporter* exporter = KDuzExporter::Create(manager, "");
    ASSERT_TRUE(exporter->Initialize(path.c_str()));
    ASSERT_TRUE(exporter->Export(scene));
    exporter->Destroy();
    Loaded file(path);
    EXPECT_EQ(FtkTriMeshCount(file.db), 1u);
}

}  // namespace

// Exports through the exporter while listening to the global progress,
// which asks to stop once it reaches stopAt (past 100: never). A whole
// export ends at 100% and holds `expected` of what count counts; a stopped
// one stops soon after it was asked and leaves nothing behind.
template <typename Count>
void ExpectExportStopsAt(KDuzSdkManager* manager, KDuzScene* scene, const std::filesystem::path& folder,
                         float stopAt, const std::string& path, Count count, int expected) {
    SCOPED_TRACE(stopAt);
    struct Listener {
        std::vector<float> percentages;
        bool finished = false;
        float stopAt = 1000.0f;
        static bool Record(const KProgressReport& report, void* data) {
            auto* self = static_cast<Listener*>(data);
            self->percentages.push_back(report.percentage);
            self->finished = self->finished || report.finished;
            return report.percentage < self->stopAt;
        }
    };
    auto* progress = static_cast<KProgress*>(KProgressGetGlobal()->GetInterface(IProgress::kObjectId));
    ASSERT_NE(progress, nullptr);
    Listener listener;
    listener.stopAt = stopAt;
    progress->SetCallback(&Listener::Record, &listener);
    KDuzExporter* exporter = KDuzExporter::Create(manager, "");
    ASSERT_TRUE(exporter->Initialize(path.c_str()));
    const bool exported = exporter->Export(scene);
    const std::string error = exporter->GetLastErrorString();
    exporter->Destroy();
    progress->SetCallback(nullptr, nullptr);
    ASSERT_GE(listener.percentages.size(), 10u);
    EXPECT_TRUE(std::is_sorted(listener.percentages.begin(), listener.percentages.end()));
    EXPECT_TRUE(listener.finished);
    if (stopAt > 100.0f) {
        ASSERT_TRUE(exported) << error;
        EXPECT_FLOAT_EQ(listener.percentages.back(), 100.0f);
        Loaded file(path);
        EXPECT_EQ(count(file), static_cast<uint32_t>(expected));
        std::filesystem::remove(path);
    } else {
        EXPECT_FALSE(exported);
        EXPECT_NE(error.find("Operation canceled"), std::string::npos) << error;
        EXPECT_LT(listener.percentages[listener.percentages.size() - 2], stopAt + 5.0f);
        EXPECT_TRUE(std::filesystem::is_empty(folder));
    }
}

// 3DS has no instances: nodes that share a mesh each carry a copy of it. An
// export of many tells its progress, a step a node and a step a mesh, and
// stops when the caller asks, leaving no file.
TEST_F(W3dsTest, ExportOfSharedMeshesReportsProgressAndStopsWhenAsked) {
    constexpr int kSide = 30;   // 1,800 triangles
    constexpr int kNodes = 60;
    std::vector<KgeTVector> points;
    std::vector<std::vector<int>> quads;
    for (int y = 0; y <= kSide; ++y)
        for (int x = 0; x <= kSide; ++x) points.push_back(P(x, 0, y));
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const int a = y * (kSide + 1) + x;
            quads.push_back({a, a + 1, a + kSide + 2, a + kSide + 1});
        }
    KDuzMesh* shared = MakeMesh(manager, {points, quads});
    for (int i = 0; i < kNodes; ++i)
        AddNode(manager, scene->GetRootNode(), ("n" + std::to_string(i)).c_str(), shared)
            ->SetLclTranslation(duzVectorTemplate3<double>(40.0 * i, 0, 0));

    const std::string path = PathOf("shared.3ds");
    // Stopped while the nodes are walked (the first half) and while the
    // meshes are made at the save.
    for (const float stopAt : {1000.0f, 30.0f, 75.0f})
        ExpectExportStopsAt(manager, scene, folder, stopAt, path, [](const Loaded& file) { return FtkTriMeshCount(file.db); }, kNodes);
}

// The keyframer nodes of nodes without geometry are made at the save, a
// step each: the progress goes on through them, and a stop there fails the
// write with nothing left behind.
TEST_F(W3dsTest, ExportOfNullNodesStopsWhileTheirNodesAreMadeAtTheSave) {
    constexpr int kNodes = 400;
    for (int i = 0; i < kNodes; ++i)
        AddNode(manager, scene->GetRootNode(), ("n" + std::to_string(i)).c_str(), KDuzNull::Create(manager, ""));
    const std::string path = PathOf("nulls.3ds");
    // Half the steps are the walk, half the nodes made at the save.
    for (const float stopAt : {1000.0f, 75.0f})
        ExpectExportStopsAt(manager, scene, folder, stopAt, path, [](const Loaded& file) { return FtkObjectMotionCount(file.db); }, kNodes);
}

// The keyframer's nodes as the file lays them out: each node's number (from
// NODE_ID), its name, instance name and parent's number (from NODE_HDR and
// INSTANCE_NAME; 0xFFFF for no parent).
struct FileNode {
    int id = -1;
    std::string name;
    std::string instance;
    unsigned parent = 0xFFFF;
};

std::vector<FileNode> KeyframerNodes(const std::string& bytes) {
    const auto u16 = [&bytes](size_t at) { return unsigned(uint8_t(bytes[at])) | unsigned(uint8_t(bytes[at + 1])) << 8; };
    const auto u32 = [&](size_t at) { return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16; };
    // The children of the chunk at `at`, as (tag, offset, end) from its
    // body at `body`.
    const auto children = [&](size_t at, size_t body) {
        std::vector<std::array<size_t, 3>> out;
        const size_t end = std::min<size_t>(at + u32(at + 2), bytes.size());
        for (size_t c = body; c + 6 <= end && u32(c + 2) >= 6; c += u32(c + 2)) out.push_back({u16(c), c, c + u32(c + 2)});
        return out;
    };
    std::vector<FileNode> nodes;
    if (bytes.size() < 6) return nodes;
    for (const auto& [tag, at, end] : children(0, 6)) {
        if (tag != 0xB000) continue;
        for (const auto& [nodeTag, node, nodeEnd] : children(at, at + 6)) {
            if (nodeTag < 0xB002 || nodeTag > 0xB007) continue;
            FileNode& read = nodes.emplace_back();
            for (const auto& [part, offset, partEnd] : children(node, node + 6)) {
                if (part == 0xB030) read.id = static_cast<int>(u16(offset + 6));
                if (part == 0xB011) read.instance = bytes.c_str() + offset + 6;
                if (part == 0xB010) {
                    read.name = bytes.c_str() + offset + 6;
                    read.parent = u16(offset + 6 + read.name.size() + 1 + 4);
                }
            }
        }
    }
    return nodes;
}

// A file numbers keyframer nodes in 16 bits: 65,536 nodes keep every
// number their own, a 65,537th wraps round to the first node's number, so
// a child of that node would be read as a child of either.
TEST_F(W3dsTest, ParentWhoseNodeNumberWrapsFailsTheExport) {
    KDuzNode* root = scene->GetRootNode();
    KDuzNode* parent = AddNode(manager, root, "parent", KDuzNull::Create(manager, ""));
    AddNode(manager, parent, "child", KDuzNull::Create(manager, ""));
    for (int i = 0; i < 65534; ++i) AddNode(manager, root, ("n" + std::to_string(i)).c_str(), KDuzNull::Create(manager, ""));
    const std::string path = PathOf("many.3ds");
    ASSERT_TRUE(Write(path));
    if (memorytest::UnderAddressSanitizer()) {
        // Under the sanitizers the numbers are checked in the file itself:
        // reading 65,536 nodes back is most of the time there, and the
        // Release build does it.
        const std::vector<FileNode> nodes = KeyframerNodes(exporttest::ReadText(path));
        ASSERT_EQ(nodes.size(), 65536u);
        for (size_t i = 0; i < nodes.size(); ++i) {
            ASSERT_EQ(nodes[i].id, static_cast<int>(i));
            const unsigned parent = nodes[i].instance.find("child") != std::string::npos ? 0u : 0xFFFFu;
            ASSERT_EQ(nodes[i].parent, parent) << nodes[i].instance;
        }
        EXPECT_NE(nodes[0].instance.find("parent"), std::string::npos) << nodes[0].instance;
    } else {
        KDuzScene* back = ReadBack(path);
        ASSERT_NE(back, nullptr);
        // Nulls come back as dummies named "$$$DUMMY.<name>".
        KDuzNode* first = back->GetRootNode()->GetChild(0);
        ASSERT_EQ(back->GetRootNode()->GetChildCount(), 65535);
        EXPECT_NE(std::string(first->GetName()).find("parent"), std::string::npos) << first->GetName();
        ASSERT_EQ(first->GetChildCount(), 1);
        EXPECT_NE(std::string(first->GetChild(0)->GetName()).find("child"), std::string::npos);
        back->Destroy(true);
    }
    const auto before = exporttest::Snapshot(folder);
    AddNode(manager, root, "last", KDuzNull::Create(manager, ""));
    KDuzExporter* exporter = KDuzExporter::Create(manager, "");
    ASSERT_TRUE(exporter->Initialize(path.c_str()));
    EXPECT_FALSE(exporter->Export(scene));
    const std::string error = exporter->GetLastErrorString();
    exporter->Destroy();
    EXPECT_NE(error.find("the parent of \"$$$DUMMY.child\" cannot be numbered"), std::string::npos) << error;
    EXPECT_EQ(exporttest::Snapshot(folder), before);
}

// Readers that link a keyframer node to a parent they have read already
// (OpenSceneGraph's crashes otherwise) find every parent before its
// children in the file: a mesh below a point light, a camera and a
// spotlight, and a light below a mesh.
TEST_F(W3dsTest, KeyframerNodesComeAfterTheirParentsInTheFile) {
    KDuzNode* root = scene->GetRootNode();
    KDuzLight* omni = KDuzLight::Create(manager, "");
    omni->SetLightType(KDuzLight::ePoint);
    KDuzNode* lamp = AddNode(manager, root, "Lamp", omni);
    AddNode(manager, lamp, "Shade", MakeMesh(manager, {kQuad, {{0, 1, 2, 3}}}));
    KDuzNode* eye = AddNode(manager, root, "Eye", KDuzCamera::Create(manager, ""));
    AddNode(manager, eye, "Lens", MakeMesh(manager, {kQuad, {{0, 1, 2, 3}}}));
    KDuzLight* spot = KDuzLight::Create(manager, "");
    spot->SetLightType(KDuzLight::eSpot);
    KDuzNode* beam = AddNode(manager, root, "Beam", spot);
    KDuzNode* cone = AddNode(manager, beam, "Cone", MakeMesh(manager, {kQuad, {{0, 1, 2, 3}}}));
    KDuzLight* bulb = KDuzLight::Create(manager, "");
    bulb->SetLightType(KDuzLight::ePoint);
    AddNode(manager, cone, "Bulb", bulb);
    const std::string path = PathOf("order.3ds");
    ASSERT_TRUE(Write(path));

    std::vector<std::string> seen;   // names of nodes read so far, by number
    for (const FileNode& node : KeyframerNodes(exporttest::ReadText(path))) {
        SCOPED_TRACE(node.name);
        ASSERT_EQ(node.id, static_cast<int>(seen.size()));
        seen.push_back(node.name);
        if (node.parent != 0xFFFF) {
            EXPECT_LT(node.parent, seen.size() - 1) << "its parent comes after it";
        }
    }
    // Lamp, Shade, Eye and its target, Lens, Beam and its target, Cone, Bulb.
    EXPECT_EQ(seen.size(), 9u);
}
