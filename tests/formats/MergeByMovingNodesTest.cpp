// A file merged into a scene: read into a scene of its own, its nodes moved
// below the target's root with AddChild. From then on they belong to the
// target, with what they carry (attributes, materials, textures), and every
// writer writes them; the scene they came from can go.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzFormatRegistry.h"
#include "sdk/io/KDuzImporter.h"
#include "sdk/object/KPlugHandle.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNull.h"
#include "sdk/scene/KDuzScene.h"
#include "sdk/scene/KDuzTakeDescription.h"

using namespace duzsdk;
namespace fs = std::filesystem;

namespace {

class MergeByMovingNodes : public exporttest::ExportFolderTest {
protected:
    bool Export(KDuzScene* source, const fs::path& path, int duzForm = -1) {
        KDuzExporter* exporter = KDuzExporter::Create(manager, "");
        exporter->Initialize(path.string().c_str());
        if (duzForm >= 0) exporter->SetFileFormat(KDuzFormatRegistry::Get()->GetFirstDuzWriterIndex() + duzForm);
        const bool done = exporter->Export(source);
        EXPECT_TRUE(done) << exporter->GetLastErrorString();
        exporter->Destroy();
        return done;
    }

    KDuzScene* Read(const fs::path& path, const char* name) {
        KDuzScene* read = KDuzScene::Create(manager, name);
        if (path.extension() == ".duz") {
            KDuzImporter* importer = KDuzImporter::Create(manager, "");
            EXPECT_TRUE(importer->Initialize(path.string().c_str()) && importer->Import(read))
                << importer->GetLastErrorString();
            importer->Destroy();
        } else {
            EXPECT_TRUE(exporttest::ReadWithRegistry(manager, path, read));
        }
        return read;
    }

    // What a read of a written scene shows of it: its nodes, materials,
    // textures and whether "Lid" moves in a take.
    struct Summary {
        std::set<std::string> nodes;
        std::multiset<std::string> materials;
        int textures = 0;
        bool lidMoves = false;
        bool operator==(const Summary&) const = default;
    };
    static Summary SummaryOf(KDuzScene* scene) {
        Summary summary;
        std::vector<KDuzNode*> pending{scene->GetRootNode()};
        while (!pending.empty()) {
            KDuzNode* node = pending.back();
            pending.pop_back();
            for (int i = 0; i < node->GetChildCount(); ++i) {
                pending.push_back(node->GetChild(i));
                summary.nodes.insert(node->GetChild(i)->GetName());
            }
        }
        for (int i = 0; i < scene->GetMaterialCount(); ++i) summary.materials.insert(scene->GetMaterial(i)->GetName());
        summary.textures = scene->GetTextureCount();
        if (KDuzNode* lid = scene->FindNode("Lid"))
            for (int t = 0; t < lid->GetTakeNodeCount(); ++t) {
                KFCurve* curve = lid->GetTakeNodeAt(t)->GetTranslationYCurve();
                summary.lidMoves = summary.lidMoves || (curve != nullptr && curve->KeyGetCount() == 2 && curve->KeyGetValue(1) == 3.0f);
            }
        return summary;
    }
    static std::string Print(const Summary& summary) {
        std::string text = "nodes:";
        for (const std::string& name : summary.nodes) text += " \"" + name + "\"";
        text += "; materials:";
        for (const std::string& name : summary.materials) text += " \"" + name + "\"";
        return text + "; textures " + std::to_string(summary.textures) + (summary.lidMoves ? "; the lid moves" : "");
    }

    // The file's content below the scene's root: a textured triangle with
    // a null below it, which moves in a take of its own.
    void AddCrate(KDuzScene* into, const fs::path& texture) {
        exporttest::AddTexturedTriangle(manager, into, "Crate", "Wood", "Grain", texture);
        exporttest::AddOpeningLid(manager, into, "Crate");
    }
};

TEST_F(MergeByMovingNodes, MovedNodesBelongToTheirNewSceneAndEveryWriterWritesThem) {
    const fs::path textures = folder / "textures";
    fs::create_directories(textures);
    for (const char* file : {"grain.png", "gravel.png"}) {
        std::ofstream out(textures / file, std::ios::binary);
        out << "\x89PNG\r\n\x1a\n" << file;
    }
    AddCrate(scene, textures / "grain.png");
    const fs::path file = folder / "crate.duz";
    ASSERT_TRUE(Export(scene, file));

    KDuzScene* target = KDuzScene::Create(manager, "target");
    exporttest::AddTexturedTriangle(manager, target, "Floor", "Stone", "Gravel", textures / "gravel.png");
    KDuzScene* merged = Read(file, "merged");
    KDuzNode* crate = merged->FindNode("Crate");
    ASSERT_NE(crate, nullptr);
    const HdlKObject crateHandle = HdlKObject::FromPlug(crate->GetInternalPlug());
    KDuzObject* wood = merged->FindMaterial("Wood");
    KDuzObject* grain = merged->FindTexture("Grain");
    while (merged->GetRootNode()->GetChildCount() > 0)
        ASSERT_TRUE(target->GetRootNode()->AddChild(merged->GetRootNode()->GetChild(0)));
    // The nodes and what they carry are the target's, and the scene they
    // left holds none of them.
    auto* mesh = dynamic_cast<KDuzMesh*>(crate->GetNodeAttribute());
    ASSERT_NE(mesh, nullptr);
    for (KDuzObject* object : std::vector<KDuzObject*>{crate, crate->GetChild(0), mesh, wood, grain}) {
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->GetScene(), target) << object->GetName();
    }
    EXPECT_EQ(target->FindMaterial("Wood"), wood);
    EXPECT_EQ(target->FindTexture("Grain"), grain);
    EXPECT_EQ(merged->GetMaterialCount(), 0);
    EXPECT_EQ(merged->GetTextureCount(), 0);
    EXPECT_EQ(merged->GetGeometryCount(), 0);
    // The scene the file was read into goes; the nodes moved out stay.
    merged->Destroy(true);
    ASSERT_TRUE(crateHandle.IsLive());
    EXPECT_EQ(crate->GetNodeAttribute(), mesh);

    // Every writer writes the target as it writes the same content made in
    // one scene.
    KDuzScene* reference = KDuzScene::Create(manager, "reference");
    exporttest::AddTexturedTriangle(manager, reference, "Floor", "Stone", "Gravel", textures / "gravel.png");
    AddCrate(reference, textures / "grain.png");
    // The take the read made current is the one the writers of one take
    // write, in both (the nodes without it keep their default take).
    reference->SetCurrentTake("Open");
    target->SetCurrentTake("Open");
    fs::create_directories(folder / "reference");
    struct Case {
        const char* file;
        int duzForm;
    };
    const Case cases[] = {
        {"merged6.duz", 0}, {"merged6a.duz", 1}, {"merged5.duz", 3}, {"merged5a.duz", 4},
        {"merged.obj", -1}, {"merged.dae", -1},  {"merged.3ds", -1}, {"merged.dxf", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(Export(target, folder / c.file, c.duzForm));
        KDuzScene* read = Read(folder / c.file, "read");
        const Summary merged = SummaryOf(read);
        read->Destroy(true);
        ASSERT_TRUE(Export(reference, folder / "reference" / c.file, c.duzForm));
        read = Read(folder / "reference" / c.file, "read");
        const Summary made = SummaryOf(read);
        read->Destroy(true);
        EXPECT_EQ(merged, made) << Print(merged) << "\nmade in one scene: " << Print(made);
        EXPECT_EQ(merged.nodes.count("Crate"), 1u) << Print(merged);
    }
    reference->Destroy(true);
    target->Destroy(true);
}

}  // namespace
