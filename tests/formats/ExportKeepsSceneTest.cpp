// An export never changes the caller's scene: nodes sharing one mesh keep
// it and all are written, whatever a writer triangulates, and names the
// format cuts come back after the write.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "tests/support/RandomScene.h"
#include "tests/support/SceneDump.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzFormatRegistry.h"
#include "sdk/io/KDuzStreamOptions.h"
#include "sdk/io/KDuzStreamOptionsDuz.h"
#include "sdk/io/KDuzStreamOptionsFormats.h"
#include "sdk/io/KDuzWriter.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzLight.h"
#include "sdk/scene/KDuzNull.h"
#include "platform/Clock.h"
#include "sdk/formats/3dsftk/FtkDatabase.h"
#include "sdk/formats/3dsftk/FtkFile.h"
#include "sdk/formats/3dsftk/FtkKfMotion.h"

using namespace duzsdk;
using exporttest::ReadText;
namespace fs = std::filesystem;

namespace {

int CountOf(const std::string& text, const std::string& what) {
    int count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
    return count;
}

class ExportKeepsSceneTest : public exporttest::ExportFolderTest {
protected:
    // Three nodes share one mesh of two quads, as instances do.
    KDuzMesh* AddSharedQuads() {
        KDuzMesh* mesh = KDuzMesh::Create(manager, "");
        mesh->InitControlPoints(6);
        for (int i = 0; i < 6; ++i) mesh->GetControlPoints()[i] = KgeTVector(i / 2, i % 2, 0, 1);
        for (int q = 0; q < 2; ++q) {
            mesh->BeginPolygon();
            for (int corner : {0, 2, 3, 1}) mesh->AddPolygon(corner + 2 * q);
            mesh->EndPolygon();
        }
        mesh->InitMaterialIndices(KDuzLayerElement::eAllSame);
        mesh->AddMaterial(KDuzSurfacePhong::Create(manager, "AVeryLongMaterialName"));
        for (const char* name : {"FirstInstanceNode", "SecondInstanceNode", "ThirdInstanceNode"}) {
            KDuzNode* node = KDuzNode::Create(manager, name);
            scene->GetRootNode()->AddChild(node);
            node->SetNodeAttribute(mesh);
        }
        return mesh;
    }

    bool Export(const fs::path& path, bool triangulate) {
        KDuzExporter* exporter = KDuzExporter::Create(manager, "");
        exporter->Initialize(path.string().c_str());
        bool ok = false;
        if (triangulate) {
            // The writer's own options with triangles asked for.
            ok = exporter->Export(scene);   // makes the writer
            KDuzStreamOptions* options = exporter->GetWriter()->GetWriteOptions();
            options->SetBoolOption("TRIANGULATE", true);
            ok = exporter->Export(scene, options);
            options->Destroy();
        } else {
            ok = exporter->Export(scene);
        }
        exporter->Destroy();
        return ok;
    }
};

TEST_F(ExportKeepsSceneTest, SharedMeshSurvivesEveryWriterAndEveryNodeIsWritten) {
    KDuzMesh* mesh = AddSharedQuads();
    struct Case {
        const char* file;
        bool triangulate;
    };
    const Case cases[] = {{"shared.dxf", false}, {"shared.obj", true}, {"shared.3ds", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(Export(folder / c.file, c.triangulate));
        KDuzNode* root = scene->GetRootNode();
        ASSERT_EQ(root->GetChildCount(), 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(root->GetChild(i)->GetNodeAttribute(), mesh) << i;
        }
        EXPECT_EQ(mesh->GetPolygonCount(), 2);
        EXPECT_EQ(mesh->GetPolygonSize(0), 4);

        // Read back: three meshes of four triangles (or two quads).
        KDuzScene* read = KDuzScene::Create(manager, "read");
        ASSERT_TRUE(exporttest::ReadWithRegistry(manager, folder / c.file, read));
        int meshes = 0;
        int corners = 0;
        std::vector<KDuzNode*> pending{read->GetRootNode()};
        while (!pending.empty()) {
            KDuzNode* node = pending.back();
            pending.pop_back();
            for (int i = 0; i < node->GetChildCount(); ++i) pending.push_back(node->GetChild(i));
            auto* written = dynamic_cast<KDuzMesh*>(node->GetNodeAttribute());
            if (written == nullptr) continue;
            ++meshes;
            for (int p = 0; p < written->GetPolygonCount(); ++p) corners += written->GetPolygonSize(p);
        }
        EXPECT_EQ(meshes, 3);
        // Two quads are 8 corners, four triangles 12; every node counts.
        EXPECT_EQ(corners, 3 * 12);
        read->Destroy();
    }
    // The DXF file without triangles keeps the quads: one polyline in a
    // block, and a reference to it for each node.
    ASSERT_TRUE(Export(folder / "quads.dxf", false));
    EXPECT_EQ(CountOf(ReadText(folder / "quads.dxf"), "POLYLINE"), 1);
    EXPECT_EQ(CountOf(ReadText(folder / "quads.dxf"), "INSERT"), 3);
}

TEST_F(ExportKeepsSceneTest, NamesCutForTheFormatComeBack) {
    KDuzMesh* mesh = AddSharedQuads();
    ASSERT_TRUE(Export(folder / "names.3ds", false));
    EXPECT_STREQ(scene->GetRootNode()->GetChild(0)->GetName(), "FirstInstanceNode");
    EXPECT_STREQ(scene->GetRootNode()->GetChild(2)->GetName(), "ThirdInstanceNode");
    EXPECT_STREQ(mesh->GetMaterial(0)->GetName(), "AVeryLongMaterialName");
    // The next export to another format carries the whole names.
    ASSERT_TRUE(Export(folder / "names.obj", false));
    const std::string text = ReadText(folder / "names.obj");
    EXPECT_NE(text.find("FirstInstanceNode"), std::string::npos);
    EXPECT_NE(ReadText(folder / "names.mtl").find("AVeryLongMaterialName"), std::string::npos);
}

// The layers of every geometry in a scene dump, their elements and what
// they hold, and each object's connections to materials and textures.
std::string LayersAndMaterials(const std::string& dump) {
    std::string kept;
    std::string object;
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("object ", 0) == 0) object = line;
        const bool layer = line.rfind("  layer", 0) == 0 || line.rfind("    ", 0) == 0;
        const bool link = line.rfind("  src KDuzSurface", 0) == 0 || line.rfind("  src KDuzTexture", 0) == 0;
        if (layer || link) kept += object + " | " + line + "\n";
    }
    return kept;
}

// A scene exported twice to each form keeps its error state and every layer
// element: the DUZ writers keep a layer's materials as connections of its
// nodes for the file and make each take current in turn, and give both back.
TEST_F(ExportKeepsSceneTest, ASceneExportedTwiceKeepsItsErrorStateAndLayerElements) {
    const duzplatform::ScopedFixedLocalDateTime clock({2024, 5, 6, 7, 8, 9, 0, 1});
    KDuzMesh* mesh = AddSharedQuads();
    // A second layer of materials of its own, indexed by polygon.
    KDuzLayer* second = mesh->GetLayer(mesh->CreateLayer());
    KDuzLayerElementMaterial* materials = second->SetMaterials(KDuzCreateLayerElementMaterial(manager, ""));
    materials->SetMappingMode(KDuzLayerElement::eByPolygon);
    materials->SetReferenceMode(KDuzLayerElement::eIndexToDirect);
    materials->GetDirectArray().Add(KDuzSurfaceLambert::Create(manager, "SecondLayerPaint"));
    materials->GetIndexArray().Add(0);
    materials->GetIndexArray().Add(0);
    // A take only one node has: making it current tells the scene that not
    // all nodes have it.
    KDuzNode* walker = scene->GetRootNode()->GetChild(0);
    walker->CreateTakeNode("Walk");
    walker->SetCurrentTakeNode(0);
    scene->GetError().ClearError();
    const std::string before = LayersAndMaterials(duztest::DumpScene(*scene));
    ASSERT_NE(before.find("SecondLayerPaint"), std::string::npos);
    for (const char* file : {"twice.duz", "twice.obj", "twice.dxf", "twice.dae", "twice.3ds"}) {
        SCOPED_TRACE(file);
        for (int time = 0; time < 2; ++time) {
            ASSERT_TRUE(Export(folder / file, false));
            EXPECT_EQ(scene->GetError().GetLastErrorIndex(), -1) << scene->GetError().GetLastErrorString();
            EXPECT_EQ(LayersAndMaterials(duztest::DumpScene(*scene)), before);
        }
    }
    // Every DUZ form.
    for (int format = 0; format <= 4; ++format) {
        SCOPED_TRACE(format);
        for (int time = 0; time < 2; ++time) {
            KDuzExporter* exporter = KDuzExporter::Create(manager, "");
            exporter->Initialize((folder / ("form" + std::to_string(format) + ".duz")).string().c_str());
            exporter->SetFileFormat(format);
            EXPECT_TRUE(exporter->Export(scene)) << exporter->GetLastErrorString();
            exporter->Destroy();
            EXPECT_EQ(scene->GetError().GetLastErrorIndex(), -1) << scene->GetError().GetLastErrorString();
            EXPECT_EQ(LayersAndMaterials(duztest::DumpScene(*scene)), before);
        }
    }
}

// A writer used without the exporter (the only way to a protected DUZ 5
// file) gives the scene its error back too, whatever it was.
TEST_F(ExportKeepsSceneTest, AWriterUsedAloneLeavesTheScenesErrorAsItWas) {
    AddSharedQuads();
    KDuzNode* walker = scene->GetRootNode()->GetChild(0);
    walker->CreateTakeNode("Walk");
    walker->SetCurrentTakeNode(0);
    const KDuzFormatRegistry* registry = KDuzFormatRegistry::Get();
    for (int i = 0; i < registry->GetWriterCount(); ++i) {
        const auto* entry = registry->GetWriterEntry(i);
        SCOPED_TRACE(entry->description);
        for (const char* earlier : {"", "an earlier error"}) {
            scene->GetError().ClearError();
            if (earlier[0] != '\0') scene->GetError().SetLastErrorWithText(0, earlier);
            std::unique_ptr<KDuzWriter> writer(registry->CreateWriter(manager, nullptr, i));
            ASSERT_NE(writer, nullptr);
            const fs::path path = folder / ("alone" + std::to_string(i) + "." + entry->extension);
            ASSERT_TRUE(writer->FileCreate(path.string().c_str())) << writer->GetLastErrorString();
            KDuzStreamOptions* options = writer->GetWriteOptions();
            options->Reset();
            EXPECT_TRUE(writer->Write(scene, options)) << writer->GetLastErrorString();
            EXPECT_TRUE(writer->FileClose());
            options->Destroy();
            EXPECT_EQ(scene->GetError().GetLastErrorIndex(), earlier[0] != '\0' ? 0 : -1);
            EXPECT_STREQ(scene->GetError().GetLastErrorString(), earlier);
        }
    }
}

// A writer renames for its format and gives every name back: a random
// scene, with attributes left unnamed, dumps the same after an export to
// each of these formats as before it. A scene of every class is refused by
// some writers (a node whose geometry they cannot write): then too, and so
// is a point at the float limit that a transform moves past it, which a
// 3DS file cannot hold. (The DUZ writers convert layer materials and
// textures to node connections first, as the format keeps them.) Seed 3
// of the default scene and 11 of every class; DUZ_RANDOM_SEEDS runs both
// kinds of each seed it names.
TEST_F(ExportKeepsSceneTest, EveryWriterLeavesTheSceneAsItWas) {
    struct Case {
        uint32_t seed;
        bool everyClass;
    };
    std::vector<Case> cases{{3, false}, {11, true}};
    if (std::getenv("DUZ_RANDOM_SEEDS") != nullptr) {
        cases.clear();
        for (const uint32_t seed : duztest::RandomSeeds({})) cases.insert(cases.end(), {{seed, false}, {seed, true}});
    }
    for (const Case c : cases) {
        SCOPED_TRACE(testing::Message() << c.seed << (c.everyClass ? " every class" : ""));
        KDuzScene* random = KDuzScene::Create(manager, "");
        duztest::BuildRandomScene(*manager, *random, c.seed,
                                  c.everyClass ? duztest::RandomSceneOptions::EveryClass() : duztest::RandomSceneOptions());
        KDuzNode* unnamed = KDuzNode::Create(manager, "Unnamed");
        unnamed->SetNodeAttribute(KDuzNull::Create(manager, ""));
        random->GetRootNode()->AddChild(unnamed);
        const std::string before = duztest::DumpScene(*random);
        for (const char* file : {"kept.obj", "kept.dxf", "kept.dae", "kept.3ds"}) {
            SCOPED_TRACE(file);
            KDuzExporter* exporter = KDuzExporter::Create(manager, "");
            ASSERT_TRUE(exporter->Initialize((folder / file).string().c_str()));
            const bool exported = exporter->Export(random);
            const std::string error = exporter->GetLastErrorString();
            exporter->Destroy();
            const bool pastFloats = std::string(file) == "kept.3ds" && error.find("cannot hold") != std::string::npos;
            if (!c.everyClass && !pastFloats) {
                EXPECT_TRUE(exported) << error;
            }
            EXPECT_EQ(duztest::DumpScene(*random), before);
        }
        random->Destroy(true);
    }
}

// A DUZ write made a set of default options in the manager every time and
// left it there: a program exporting again and again piled them up, one
// object of two dozen options a write. Every form, with the writer's own
// set, a motion writer's set (whose defaults the write makes) or none,
// leaves the manager with the objects it had.
TEST_F(ExportKeepsSceneTest, DuzWritesLeaveTheManagersObjectsAsTheyWere) {
    AddSharedQuads();
    const KDuzFormatRegistry* registry = KDuzFormatRegistry::Get();
    struct Form {
        const char* name;
        int duzForm;
    };
    KDuzStreamOptions* writerSet = KDuzStreamOptionsDuzWriter::Create(manager, "");
    KDuzStreamOptions* motionSet = KDuzStreamOptionsMotionWriter::Create(manager, "");
    writerSet->Reset();
    for (const Form form : {Form{"DUZ 6 binary", 0}, Form{"DUZ 6 ASCII", 1}, Form{"DUZ 5 binary", 3}, Form{"DUZ 5 ASCII", 4}}) {
        for (KDuzStreamOptions* options : {static_cast<KDuzStreamOptions*>(nullptr), writerSet, motionSet}) {
            SCOPED_TRACE(testing::Message() << form.name << (options == nullptr ? ", no options"
                                                             : options == writerSet ? ", the writer's options"
                                                                                    : ", a motion writer's options"));
            const int objects = manager->GetObjectCount();
            KDuzExporter* exporter = KDuzExporter::Create(manager, "");
            ASSERT_TRUE(exporter->Initialize((folder / "kept.duz").string().c_str()));
            exporter->SetFileFormat(registry->GetFirstDuzWriterIndex() + form.duzForm);
            EXPECT_TRUE(exporter->Export(scene, options)) << exporter->GetLastErrorString();
            exporter->Destroy();
            EXPECT_EQ(manager->GetObjectCount(), objects);
        }
    }
    motionSet->Destroy();
    writerSet->Destroy();
}

// Names that clash or hold characters a format refuses are changed for the
// file only: every writer gives the caller's names back.
TEST_F(ExportKeepsSceneTest, ClashingNamesComeBackAfterEveryWriter) {
    KDuzMesh* mesh = AddSharedQuads();
    KDuzNode* root = scene->GetRootNode();
    root->GetChild(1)->SetName("Twin", false);
    root->GetChild(2)->SetName("Twin", false);
    root->GetChild(0)->SetName("odd name:with\"marks", false);
    mesh->GetMaterial(0)->SetName("Twin", false);
    for (const char* file : {"clash.obj", "clash.dxf", "clash.dae", "clash.3ds"}) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(Export(folder / file, false));
        EXPECT_STREQ(root->GetChild(0)->GetName(), "odd name:with\"marks");
        EXPECT_STREQ(root->GetChild(1)->GetName(), "Twin");
        EXPECT_STREQ(root->GetChild(2)->GetName(), "Twin");
        EXPECT_STREQ(mesh->GetMaterial(0)->GetName(), "Twin");
    }
    // The file tells the twins apart all the same: three nodes, three ids.
    const std::string text = ReadText(folder / "clash.dae");
    std::set<std::string> ids;
    int twins = 0;
    for (size_t at = text.find("<node id=\""); at != std::string::npos; at = text.find("<node id=\"", at + 1)) {
        const size_t start = at + std::strlen("<node id=\"");
        const std::string id = text.substr(start, text.find('"', start) - start);
        ids.insert(id);
        if (id.rfind("Twin", 0) == 0) ++twins;
    }
    EXPECT_EQ(ids.size(), 3u) << text;
    EXPECT_EQ(twins, 2);
}

// The writers of formats that sample a node's current take ask without
// filling a take that waits to be filled: a node costs after an export what
// it cost before, and the file is the one the filled takes give.
TEST_F(ExportKeepsSceneTest, ExportLeavesWaitingTakesWaitingAndWritesTheSame) {
    const duzplatform::ScopedFixedLocalDateTime clock({2024, 5, 6, 7, 8, 9, 0, 1});
    using Vector3 = duzVectorTemplate3<double>;
    AddSharedQuads();
    KDuzNode* root = scene->GetRootNode();
    // Values a float cannot hold: a sampled curve would show its rounding.
    root->GetChild(0)->SetLclTranslation(Vector3(0.1, -2.3, 1e-7));
    root->GetChild(0)->SetLclRotation(Vector3(10.01, 0.0, 33.3));
    root->GetChild(1)->SetLclScaling(Vector3(1.5, 1.0, 0.3));
    KDuzNode* empty = KDuzNode::Create(manager, "Empty");
    root->AddChild(empty);
    empty->AddChild(KDuzNode::Create(manager, "Below"));
    empty->SetLclTranslation(Vector3(3.3, 0.7, -1.1));
    KDuzNode* target = KDuzNode::Create(manager, "Target");
    root->AddChild(target);
    target->SetLclTranslation(Vector3(5.5, 0.1, 0.2));
    KDuzNode* camera = KDuzNode::Create(manager, "Eye");
    camera->SetNodeAttribute(KDuzCamera::Create(manager, ""));
    camera->SetLclRotation(Vector3(0.0, 12.3, 0.0));
    root->AddChild(camera);
    KDuzNode* spot = KDuzNode::Create(manager, "Spot");
    KDuzLight* light = KDuzLight::Create(manager, "");
    light->SetLightType(KDuzLight::eSpot);
    spot->SetNodeAttribute(light);
    spot->SetLookAtTarget(target);
    root->AddChild(spot);
    KDuzNode* omni = KDuzNode::Create(manager, "Omni");
    omni->SetNodeAttribute(KDuzLight::Create(manager, ""));
    omni->SetLclTranslation(Vector3(-0.3, 4.1, 2.2));
    root->AddChild(omni);

    std::vector<KDuzNode*> nodes;
    for (std::vector<KDuzNode*> pending{root}; !pending.empty();) {
        KDuzNode* node = pending.back();
        pending.pop_back();
        // A camera's or light's channels wait with its node's take.
        if (node->IsTakeContentPending()) nodes.push_back(node);
        for (int i = 0; i < node->GetChildCount(); ++i) pending.push_back(node->GetChild(i));
    }
    ASSERT_EQ(nodes.size(), 10u);

    const char* const sampled[] = {"waiting.3ds", "waiting.dae"};
    for (const char* file : sampled) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(Export(folder / file, false));
        for (KDuzNode* node : nodes) EXPECT_TRUE(node->IsTakeContentPending()) << node->GetName();
    }
    for (const char* file : {"waiting.obj", "waiting.dxf", "waiting.duz"}) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(Export(folder / file, false));
        for (KDuzNode* node : nodes) EXPECT_TRUE(node->IsTakeContentPending()) << node->GetName();
    }
    // The same scene with the takes filled writes the same bytes.
    for (KDuzNode* node : nodes) ASSERT_NE(node->GetDefaultTakeNode(), nullptr);
    for (const char* file : sampled) {
        SCOPED_TRACE(file);
        const std::string filled = std::string("filled") + std::strchr(file, '.');
        ASSERT_TRUE(Export(folder / filled, false));
        EXPECT_TRUE(ReadText(folder / filled) == ReadText(folder / file));
    }
}

// Nodes read with tracks (a 3DS keyframer) wait with their takes, the keys
// waiting too. The writers that write or sample a node's take fill it for
// that node's write only: every node still waits after the export, so a scene of many
// moving nodes costs no more to export than to read, and the file is the
// one the filled takes give.
TEST_F(ExportKeepsSceneTest, ExportLeavesWaitingKeysWaitingAndWritesTheSame) {
    const duzplatform::ScopedFixedLocalDateTime clock({2024, 5, 6, 7, 8, 9, 0, 1});
    const fs::path tracks = folder / "tracks.3ds";
    {
        FtkReset();
        FtkDatabase* db = nullptr;
        FtkDatabaseInit(&db);
        FtkDatabaseCreate(db, kFtkMeshDatabase);
        // Moving (two position or rotation keys) and still (one key) nodes,
        // the second child of the first.
        struct Track {
            const char* name;
            const char* parent;
            uint32_t positionKeys;
            uint32_t rotationKeys;
        };
        const Track nodes[] = {{"mover", "", 2, 1}, {"child", "mover", 3, 1}, {"turner", "", 1, 2}, {"still", "", 1, 1}};
        for (const Track& track : nodes) {
            FtkObjectMotion* motion = nullptr;
            FtkObjectMotionInit(&motion, track.positionKeys, track.rotationKeys, 1, 0, 0);
            std::strcpy(motion->name, track.name);
            std::strcpy(motion->parent, track.parent);
            for (uint32_t k = 0; k < track.positionKeys; ++k) {
                motion->pos.keys[k].time = 10 * k;
                motion->pos.values[k] = {0.1f * float(k + 1), -2.3f, float(k * k)};
            }
            for (uint32_t k = 0; k < track.rotationKeys; ++k) {
                motion->rot.keys[k].time = 5 * k;
                motion->rot.values[k] = {0.3f * float(k), 0.0f, 1.0f, 0.0f};
            }
            FtkObjectMotionPut(db, motion);
            FtkObjectMotionRelease(&motion);
        }
        FtkFile* out = FtkFileOpen(tracks.string().c_str(), "wb");
        FtkDatabaseSave(out, db);
        FtkFileClose(out);
        FtkDatabaseRelease(&db);
        FtkReset();
    }
    ASSERT_TRUE(exporttest::ReadWithRegistry(manager, tracks, scene));
    std::vector<KDuzNode*> nodes;
    for (std::vector<KDuzNode*> pending{scene->GetRootNode()}; !pending.empty();) {
        KDuzNode* node = pending.back();
        pending.pop_back();
        if (node->IsTakeContentPending() && node->GetTakeNodeCount() == 2) nodes.push_back(node);
        for (int i = 0; i < node->GetChildCount(); ++i) pending.push_back(node->GetChild(i));
    }
    ASSERT_EQ(nodes.size(), 4u);

    const char* const written[] = {"waiting.duz", "waiting.dae", "waiting.3ds"};
    for (const char* file : written) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(Export(folder / file, false));
        for (KDuzNode* node : nodes) EXPECT_TRUE(node->IsTakeContentPending()) << node->GetName();
    }
    // The same scene with the takes filled writes the same bytes.
    for (KDuzNode* node : nodes) ASSERT_NE(node->GetCurrentTakeNode(), nullptr);
    for (const char* file : written) {
        SCOPED_TRACE(file);
        const std::string filled = std::string("filled") + std::strchr(file, '.');
        ASSERT_TRUE(Export(folder / filled, false));
        const std::string text = ReadText(folder / file);
        EXPECT_TRUE(ReadText(folder / filled) == text);
        // The keys are in the file (a 3DS file samples them: its bytes
        // compared above).
        if (std::strcmp(file, "waiting.3ds") != 0) {
            EXPECT_NE(text.find(std::strcmp(file, "waiting.dae") == 0 ? "mover-translate-animation" : "KeyCount"),
                      std::string::npos);
        }
    }
}

}  // namespace
