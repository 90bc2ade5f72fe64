// Hierarchies deeper than the readers built on libxml2 parse: the export
// fails naming the node, and never writes a document they refuse.
#include "formats/collada/ColladaWriterFixture.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/scene/KDuzNull.h"

namespace colladatest {

namespace {

// Whether pycollada loads the document (quietly; false when it refuses it).
bool PeerLoads(const std::string& path) {
    const std::string command =
        "/usr/bin/python3 -c 'import sys, collada; collada.Collada(sys.argv[1])' '" + path + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

}  // namespace

// libxml2 parses elements nested 257 deep (the document's element at 1)
// and refuses one more; our writer wrote any depth and said "ok".
TEST_F(ColladaWriterTest, NodesNestedDeeperThanLibxml2ParsesFailTheExportNamingTheNode) {
    // A chain of nodes; a textured mesh at its end binds its texture's
    // coordinates five levels below its node.
    const auto chain = [&](int nodes, bool textured) {
        scene->Destroy(true);
        scene = KDuzScene::Create(manager, "");
        KDuzNode* parent = nullptr;
        for (int i = 1; i < nodes; ++i) parent = AddNode(("n" + std::to_string(i)).c_str(), nullptr, parent);
        KDuzMesh* mesh = nullptr;
        if (textured) {
            mesh = Pyramid();
            SetOneMaterial(mesh, KDuzSurfacePhong::Create(manager, "Paint"));
            KDuzTexture* stain = KDuzTexture::Create(manager, "Stain");
            stain->SetFileName((folder / "stain.png").string().c_str());
            KDuzLayerElementTexture* textures = KDuzCreateLayerElementTexture(manager, "");
            textures->SetMappingMode(KDuzLayerElement::eAllSame);
            textures->SetReferenceMode(KDuzLayerElement::eIndexToDirect);
            textures->GetDirectArray().Add(stain);
            textures->GetIndexArray().Add(0);
            mesh->GetLayer(0)->SetTexturesOfType(eLayerElementDiffuseTextures, textures);
        }
        AddNode("Deepest", mesh, parent);
    };
    struct Case {
        int nodes;
        bool textured;
        bool written;
    };
    // The node element of the k-th nested node lies at 3 + k; the
    // textured mesh's bind_vertex_input five below it.
    const Case cases[] = {{249, true, true}, {250, true, false}, {254, false, true}, {255, false, false}};
    for (const Case& entry : cases) {
        SCOPED_TRACE(std::to_string(entry.nodes) + (entry.textured ? " textured" : ""));
        chain(entry.nodes, entry.textured);
        const std::string path = Write();
        if (!entry.written) {
            EXPECT_TRUE(path.empty());
            EXPECT_TRUE(Has(Messages(), "ERROR: Node Deepest is nested too deeply: its elements would lie 258 levels "
                                        "deep"))
                << Messages();
            continue;
        }
        ASSERT_FALSE(path.empty()) << Messages();
        ExpectValidDocument(path);
        EXPECT_FALSE(Has(LoadWithPeer(path), "FAILED"));
        // Our reader reads what our writer writes.
        KDuzScene* back = ReadBack(path);
        int depth = 0;
        for (KDuzNode* node = back->GetRootNode(); node->GetChildCount() > 0; node = node->GetChild(0)) ++depth;
        EXPECT_EQ(depth, entry.nodes);
        // One level more, and the peer refuses it.
        std::string text = ReadFile(path);
        const size_t top = text.find("<node id=\"n1\"");
        const size_t end = text.find("</visual_scene>");
        ASSERT_NE(top, std::string::npos);
        ASSERT_NE(end, std::string::npos);
        text.insert(end, "</node>");
        text.insert(top, "<node id=\"wrap\">");
        const std::string deeper = (folder / "deeper.dae").string();
        std::ofstream(deeper, std::ios::binary) << text;
        EXPECT_TRUE(PeerLoads(path));
        EXPECT_FALSE(PeerLoads(deeper));
        EXPECT_NE(ValidateWithOpenCollada(deeper), "");
    }
}

}  // namespace colladatest
