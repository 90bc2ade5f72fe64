// Null nodes written to OBJ and DXF, alone and as the parents of meshes:
// neither format holds a null node, yet each null still counts. Its
// transform places the meshes below it, its name is taken before a mesh's
// (a mesh of the same name is numbered), a name space it shares with an
// unrelated node is told apart, and its characters choose the DXF code
// page. The files must be those stored beside the tests, byte for byte, and
// the caller's names must come back after each export.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNull.h"
#include "sdk/scene/KDuzScene.h"
#include "support/TestData.h"

namespace {

using namespace duzsdk;
using V = duzVectorTemplate3<double>;
namespace fs = std::filesystem;

class NullNodesExportTest : public exporttest::ExportFolderTest {
protected:
    KDuzNode* Child(KDuzNode* parent, const char* name, KDuzObject* attribute, V t = V(0, 0, 0), V r = V(0, 0, 0),
                    V s = V(1, 1, 1)) {
        KDuzNode* node = KDuzNode::Create(manager, name);
        node->SetNodeAttribute(attribute);
        node->SetLclTranslation(t);
        node->SetLclRotation(r);
        node->SetLclScaling(s);
        parent->AddChild(node);
        return node;
    }
    KDuzNode* Null(KDuzNode* parent, const char* name, V t = V(0, 0, 0), V r = V(0, 0, 0), V s = V(1, 1, 1)) {
        return Child(parent, name, KDuzNull::Create(manager, ""), t, r, s);
    }
    // A quad, with a material when asked.
    KDuzMesh* Quad(const char* material = nullptr) {
        KDuzMesh* mesh = KDuzMesh::Create(manager, "");
        mesh->InitControlPoints(4);
        for (int i = 0; i < 4; ++i) mesh->GetControlPoints()[i] = KgeTVector(i % 2, i / 2, 0.25 * i, 1);
        mesh->BeginPolygon();
        for (int corner : {0, 1, 3, 2}) mesh->AddPolygon(corner);
        mesh->EndPolygon();
        if (material != nullptr) {
            mesh->InitMaterialIndices(KDuzLayerElement::eAllSame);
            mesh->AddMaterial(KDuzSurfacePhong::Create(manager, material));
        }
        return mesh;
    }

    // Nulls as the parents of meshes: a turned and scaled group, a chain
    // that mirrors, a null whose name a mesh repeats, a name space two
    // unrelated nulls share, and a mesh two nodes share (a DXF block).
    void NullsAndMeshes(KDuzScene* into) {
        KDuzNode* root = into->GetRootNode();
        KDuzNode* group = Null(root, "Group", V(1, 2, 3), V(0, 0, 90), V(2, 2, 2));
        Child(group, "Box", Quad(), V(0.5, 0, 0));
        Null(root, "Part");
        KDuzNode* mirror = Null(Null(root, "A", V(0, -1, 0)), "B", V(0, 0, 0), V(30, 0, 0), V(-1, 1, 1));
        KDuzMesh* shared = Quad("Red");
        Child(mirror, "Leaf", shared, V(0, 0, 2));
        Child(root, "Part", Quad());
        Null(root, "ns:First");
        Child(Null(root, "ns:Second", V(4, 0, 0)), "ns:Tile", Quad());
        Child(Null(group, "Holder", V(0, 3, 0), V(45, 0, 0)), "LeafCopy", shared);
    }
    // Nulls only, some nested and placed; `beyondAscii` names two of them
    // in characters a DXF file needs a code page for.
    void NullsOnly(KDuzScene* into, bool beyondAscii) {
        KDuzNode* root = into->GetRootNode();
        KDuzNode* top = Null(root, "Top", V(1, 0, 0), V(0, 90, 0));
        Null(top, beyondAscii ? "東京" : "Tokyo");
        Null(Null(top, "Top"), beyondAscii ? "日本" : "Nihon", V(0, 0, 1));
        Null(root, "ns:Top");
    }

    // Every node's name below the root, depth first.
    static std::vector<std::string> Names(KDuzScene* of) {
        std::vector<std::string> names;
        std::vector<KDuzNode*> pending{of->GetRootNode()};
        while (!pending.empty()) {
            KDuzNode* node = pending.back();
            pending.pop_back();
            names.emplace_back(node->GetName());
            for (int i = node->GetChildCount() - 1; i >= 0; --i) pending.push_back(node->GetChild(i));
        }
        return names;
    }
};

TEST_F(NullNodesExportTest, FilesAreTheStoredOnes) {
    const fs::path stored = duztest::TestDataFolder() / "exports";
    struct Case {
        const char* file;
        std::function<void(KDuzScene*)> build;
        std::vector<const char*> written;   // compared with the stored files
    };
    const Case cases[] = {
        {"nulls-and-meshes.obj", [this](KDuzScene* s) { NullsAndMeshes(s); },
         {"nulls-and-meshes.obj", "nulls-and-meshes.mtl"}},
        {"nulls-and-meshes.dxf", [this](KDuzScene* s) { NullsAndMeshes(s); }, {"nulls-and-meshes.dxf"}},
        {"nulls-only.obj", [this](KDuzScene* s) { NullsOnly(s, false); }, {"nulls-only.obj"}},
        {"nulls-only.dxf", [this](KDuzScene* s) { NullsOnly(s, false); }, {"nulls-only.dxf"}},
        {"nulls-beyond-ascii.dxf", [this](KDuzScene* s) { NullsOnly(s, true); }, {"nulls-beyond-ascii.dxf"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        KDuzScene* built = KDuzScene::Create(manager, "");
        c.build(built);
        const std::vector<std::string> names = Names(built);
        KDuzExporter* exporter = KDuzExporter::Create(manager, "");
        ASSERT_TRUE(exporter->Initialize((folder / c.file).string().c_str()));
        EXPECT_TRUE(exporter->Export(built)) << exporter->GetLastErrorString();
        exporter->Destroy();
        for (const char* file : c.written) {
            ASSERT_TRUE(fs::exists(stored / file)) << file;
            EXPECT_EQ(exporttest::ReadText(folder / file), exporttest::ReadText(stored / file)) << file;
        }
        EXPECT_EQ(Names(built), names);
        built->Destroy();
    }
}

}  // namespace
