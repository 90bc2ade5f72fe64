// Edits of a mesh that several nodes show, some listing materials of their
// own, change only what they touched: in the scene, after a DUZ 6 trip, and
// in the scene a DUZ 6 file gave. The cases a user meets: one quad placed
// twice in two colours (as an instanced Collada export reads), and three
// instances over one mesh of three faces.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "sdk/formats/KDuzNodeLayerObjects.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzImporter.h"

using namespace duzsdk;
namespace fs = std::filesystem;

namespace instanceedits {

// Each node's faces in polygon order, by material name ("-" for none).
using Shown = std::map<std::string, std::vector<std::string>>;

class InstanceEditsTest : public exporttest::ExportFolderTest {
protected:
    KDuzSurfaceMaterial* Named(const std::string& name) {
        if (materials.count(name) == 0) materials[name] = KDuzSurfacePhong::Create(manager, name.c_str());
        return materials[name];
    }

    // A mesh of `faces` triangles, face f naming entry f of `entries`
    // (added in order), shown by the nodes, each listing its list.
    void Build(int faces, const std::vector<std::string>& entries,
               const std::vector<std::pair<std::string, std::vector<std::string>>>& nodes) {
        KDuzMesh* mesh = KDuzMesh::Create(manager, "mesh");
        mesh->InitControlPoints(3 * faces);
        for (int i = 0; i < 3 * faces; ++i) mesh->GetControlPoints()[i] = KgeTVector(3.0 * (i / 3) + i % 3 % 2, i % 3 / 2, 0, 1);
        mesh->InitMaterialIndices(KDuzLayerElement::eByPolygon);
        for (int f = 0; f < faces; ++f) {
            mesh->BeginPolygon(f < static_cast<int>(entries.size()) ? f : -1, -1, -1, false);
            for (int k = 0; k < 3; ++k) mesh->AddPolygon(3 * f + k);
            mesh->EndPolygon();
        }
        for (const auto& [name, list] : nodes) {
            KDuzNode* node = KDuzNode::Create(manager, name.c_str());
            scene->GetRootNode()->AddChild(node);
            node->SetNodeAttribute(mesh);
            for (const std::string& material : list) node->ConnectSrcObject(Named(material));
        }
        for (const std::string& entry : entries) mesh->AddMaterial(Named(entry));
    }

    static Shown ShownBy(KDuzScene* from) {
        Shown shown;
        KDuzNodeLayerObjects objects(from);
        for (int i = 0; i < from->GetRootNode()->GetChildCount(); ++i) {
            KDuzNode* node = from->GetRootNode()->GetChild(i);
            auto* mesh = dynamic_cast<KDuzMesh*>(node->GetNodeAttribute());
            if (mesh == nullptr) continue;
            const KDuzNodeLayerObjects::Entries entries = objects.Materials(node, mesh, 0);
            const KDuzLayerElementMaterial* element = mesh->GetLayer(0)->GetMaterials();
            std::vector<std::string>& faces = shown[node->GetName()];
            for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
                const int index = element != nullptr && element->GetMappingMode() == KDuzLayerElement::eByPolygon
                                      ? element->GetIndexArray().GetAt(p, -1)
                                      : element != nullptr && element->GetMappingMode() == KDuzLayerElement::eAllSame
                                            ? element->GetIndexArray().GetAt(0, -1)
                                            : -1;
                const KDuzSurfaceMaterial* material = entries.Material(index);
                faces.push_back(material != nullptr ? material->GetName() : "-");
            }
        }
        return shown;
    }

    // The scene through a DUZ 6 file (binary, then ASCII), read into a new
    // scene that replaces it: what the scene shows comes back.
    void Trip(const char* name) {
        const Shown before = ShownBy(scene);
        for (int format : {0, 1}) {
            const fs::path file = folder / (std::string(name) + std::to_string(format) + ".duz");
            KDuzExporter* exporter = KDuzExporter::Create(manager, "");
            ASSERT_TRUE(exporter->Initialize(file.string().c_str()));
            exporter->SetFileFormat(format);
            ASSERT_TRUE(exporter->Export(scene)) << exporter->GetLastErrorString();
            exporter->Destroy();
            EXPECT_EQ(ShownBy(scene), before) << "the export changed the scene";
            KDuzScene* read = KDuzScene::Create(manager, "");
            KDuzImporter* importer = KDuzImporter::Create(manager, "");
            ASSERT_TRUE(importer->Initialize(file.string().c_str()) && importer->Import(read));
            importer->Destroy();
            EXPECT_EQ(ShownBy(read), before) << name << " through DUZ 6 " << format;
            scene->Destroy(true);
            scene = read;
            materials.clear();
            for (int i = 0; i < scene->GetMaterialCount(); ++i)
                materials[scene->GetMaterial(i)->GetName()] = dynamic_cast<KDuzSurfaceMaterial*>(scene->GetMaterial(i));
        }
    }

    std::map<std::string, KDuzSurfaceMaterial*> materials;
};

// One quad placed twice: Left bound to Red, Right to Blue, the mesh's own.
// Blue destroyed, Left still shows Red and Right nothing; Green added to
// the mesh (the docs' replace), Right shows Green and Left still Red.
TEST_F(InstanceEditsTest, ReplacingTheMeshsMaterialKeepsAnInstancesOwn) {
    for (bool read : {false, true}) {
        SCOPED_TRACE(read ? "read from a DUZ 6 file first" : "as built");
        TearDown();
        SetUp();
        materials.clear();
        Build(2, {"Blue"}, {{"Left", {"Red"}}, {"Right", {"Blue"}}});
        // The whole quad in one material, as AddMaterial maps a mesh.
        auto* mesh = dynamic_cast<KDuzMesh*>(scene->GetRootNode()->GetChild(0)->GetNodeAttribute());
        KDuzLayerElementMaterial* element = mesh->GetLayer(0)->GetMaterials();
        element->SetMappingMode(KDuzLayerElement::eAllSame);
        element->GetIndexArray().Clear();
        element->GetIndexArray().Add(0);
        ASSERT_EQ(ShownBy(scene), (Shown{{"Left", {"Red", "Red"}}, {"Right", {"Blue", "Blue"}}}));
        if (read) Trip("first");
        Named("Blue")->Destroy();
        materials.erase("Blue");
        EXPECT_EQ(ShownBy(scene), (Shown{{"Left", {"Red", "Red"}}, {"Right", {"-", "-"}}}));
        Trip("destroyed");
        mesh = dynamic_cast<KDuzMesh*>(scene->GetRootNode()->GetChild(1)->GetNodeAttribute());
        ASSERT_GE(mesh->AddMaterial(Named("Green")), 0);
        EXPECT_EQ(ShownBy(scene), (Shown{{"Left", {"Red", "Red"}}, {"Right", {"Green", "Green"}}}));
        Trip("replaced");
    }
}

// Nodes A, B and R show one mesh of three faces (m0 m1 m2, R's list); A
// lists a0 to a3 of its own, B lists b0. Whatever is destroyed, every other
// face keeps what it showed, in the scene and through DUZ 6, and whether
// the scene was read from a DUZ 6 file first.
TEST_F(InstanceEditsTest, DestroysLeaveEveryOtherFaceAsItWas) {
    struct Case {
        const char* name;
        std::vector<std::string> destroyed;
        Shown shown;
    };
    const Case cases[] = {
        {"nothing", {}, {{"A", {"a0", "a1", "a2"}}, {"B", {"b0", "m1", "m2"}}, {"R", {"m0", "m1", "m2"}}}},
        {"the mesh's middle", {"m1"}, {{"A", {"a0", "a1", "a2"}}, {"B", {"b0", "-", "m2"}}, {"R", {"m0", "-", "m2"}}}},
        {"the mesh's first", {"m0"}, {{"A", {"a0", "a1", "a2"}}, {"B", {"b0", "m1", "m2"}}, {"R", {"-", "m1", "m2"}}}},
        {"A's first", {"a0"}, {{"A", {"m0", "a1", "a2"}}, {"B", {"b0", "m1", "m2"}}, {"R", {"m0", "m1", "m2"}}}},
        {"B's only", {"b0"}, {{"A", {"a0", "a1", "a2"}}, {"B", {"m0", "m1", "m2"}}, {"R", {"m0", "m1", "m2"}}}},
        {"two adjacent of A's", {"a0", "a1"}, {{"A", {"m0", "m1", "a2"}}, {"B", {"b0", "m1", "m2"}}, {"R", {"m0", "m1", "m2"}}}},
        {"the mesh's and A's there", {"m1", "a1"}, {{"A", {"a0", "-", "a2"}}, {"B", {"b0", "-", "m2"}}, {"R", {"m0", "-", "m2"}}}},
        {"all the mesh's", {"m0", "m1", "m2"}, {{"A", {"a0", "a1", "a2"}}, {"B", {"b0", "-", "-"}}, {"R", {"-", "-", "-"}}}},
    };
    for (const Case& c : cases) {
        for (bool read : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (read ? ", read from a DUZ 6 file first" : ""));
            TearDown();
            SetUp();
            materials.clear();
            Build(3, {"m0", "m1", "m2"}, {{"A", {"a0", "a1", "a2", "a3"}}, {"B", {"b0"}}, {"R", {"m0", "m1", "m2"}}});
            if (read) Trip("first");
            for (const std::string& name : c.destroyed) {
                // Through the mesh where it names it, as the natural loop does.
                auto* mesh = dynamic_cast<KDuzMesh*>(scene->GetRootNode()->GetChild(0)->GetNodeAttribute());
                const int at = mesh->GetMaterialIndex(name.c_str());
                KDuzSurfaceMaterial* material = at >= 0 ? mesh->GetMaterial(at) : Named(name);
                material->Destroy();
                materials.erase(name);
            }
            EXPECT_EQ(ShownBy(scene), c.shown);
            Trip("after");
        }
    }
}


// Nodes built as the README builds them, some moved to another scene of the
// manager: N1 alone over its mesh, N2 sharing its mesh with N3, which stays.
// Emptying or destroying either scene (or reading a file into the old one)
// leaves every node of the other showing what it showed, and the scene that
// stays saves it.
TEST_F(InstanceEditsTest, MovedNodesAndThoseLeftBehindKeepWhatTheyShow) {
    enum Edit { kClearOld, kDestroyOld, kImportIntoOld, kClearNew, kDestroyNew };
    const std::pair<Edit, const char*> edits[] = {{kClearOld, "Clear of the old scene"},
                                                  {kDestroyOld, "destroy of the old scene"},
                                                  {kImportIntoOld, "a DUZ 6 read into the old scene"},
                                                  {kClearNew, "Clear of the new scene"},
                                                  {kDestroyNew, "destroy of the new scene"}};
    for (const auto& [edit, name] : edits) {
        SCOPED_TRACE(name);
        TearDown();
        SetUp();
        materials.clear();
        const fs::path other = folder / "other.duz";
        {
            // A file to read over the old scene: one node of its own.
            KDuzScene* source = KDuzScene::Create(manager, "");
            KDuzNode* lone = KDuzNode::Create(manager, "Lone");
            source->GetRootNode()->AddChild(lone);
            KDuzExporter* exporter = KDuzExporter::Create(manager, "");
            ASSERT_TRUE(exporter->Initialize(other.string().c_str()) && exporter->Export(source));
            exporter->Destroy();
            source->Destroy(true);
        }
        auto meshNode = [&](const char* node, KDuzMesh* mesh, const char* material) {
            KDuzNode* made = KDuzNode::Create(manager, node);
            made->SetNodeAttribute(mesh);
            scene->GetRootNode()->AddChild(made);
            if (material != nullptr) mesh->AddMaterial(Named(material));
            return made;
        };
        auto quad = [&](const char* name) {
            KDuzMesh* mesh = KDuzMesh::Create(manager, name);
            mesh->InitControlPoints(3);
            for (int i = 0; i < 3; ++i) mesh->GetControlPoints()[i] = KgeTVector(i % 2, i / 2, 0, 1);
            mesh->BeginPolygon();
            for (int i = 0; i < 3; ++i) mesh->AddPolygon(i);
            mesh->EndPolygon();
            return mesh;
        };
        KDuzNode* n1 = meshNode("N1", quad("M1"), "Red");
        KDuzMesh* shared = quad("M2");
        KDuzNode* n2 = meshNode("N2", shared, "Blue");
        meshNode("N3", shared, nullptr);
        KDuzScene* old = scene;
        KDuzScene* moved = KDuzScene::Create(manager, "");
        ASSERT_TRUE(moved->GetRootNode()->AddChild(n1));
        ASSERT_TRUE(moved->GetRootNode()->AddChild(n2));
        EXPECT_EQ(ShownBy(old), (Shown{{"N3", {"Blue"}}}));
        EXPECT_EQ(ShownBy(moved), (Shown{{"N1", {"Red"}}, {"N2", {"Blue"}}}));
        const bool oldGoes = edit == kClearOld || edit == kDestroyOld || edit == kImportIntoOld;
        switch (edit) {
            case kClearOld: old->Clear(); break;
            case kDestroyOld: old->Destroy(true); break;
            case kImportIntoOld: {
                KDuzImporter* importer = KDuzImporter::Create(manager, "");
                ASSERT_TRUE(importer->Initialize(other.string().c_str()) && importer->Import(old));
                importer->Destroy();
                break;
            }
            case kClearNew: moved->Clear(); break;
            case kDestroyNew: moved->Destroy(true); break;
        }
        scene = oldGoes ? moved : old;
        KDuzScene* gone = oldGoes ? old : moved;
        if (edit == kDestroyOld || edit == kDestroyNew) gone = nullptr;
        const Shown kept = oldGoes ? Shown{{"N1", {"Red"}}, {"N2", {"Blue"}}} : Shown{{"N3", {"Blue"}}};
        EXPECT_EQ(ShownBy(scene), kept);
        Trip("kept");
        if (gone != nullptr) gone->Destroy(true);
    }
}

}  // namespace instanceedits
