// One model shown many times in its own colours, against pycollada:
// collada_shared_peer.py writes the documents (a mesh under 300 and under 40
// nodes, one material bound with a sid and name per binding, a crowd of
// skinned characters) and what pycollada reads from them. Our import reads
// each whole, with as few meshes as the object model allows and every node
// in its colour. Skipped when Debian's python3-collada is not installed.
#include "ColladaReaderFixture.h"

#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "sdk/geometry/KDuzCluster.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSkin.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "support/PythonPeer.h"
#include "support/ScratchFolder.h"
#include "support/TestData.h"

namespace colladatest {
namespace {

// The colours are written as text of single-precision values.
constexpr double kColourTolerance = 1e-5;

using SharedRecord = std::vector<std::string>;

class ColladaSharedPeerTest : public ColladaReaderTest {
protected:
    // The documents are made once for the suite (a few seconds of numpy).
    static void SetUpTestSuite() {
        // The peer is part of the test: missing, or failing, it fails every
        // case with the reason.
        if (!duztest::PythonHasModule("collada")) {
            sFailure = "python3-collada (pycollada) cannot be imported";
            return;
        }
        sFolder = duztest::ProcessScratchFolder() / "colladashared";
        std::filesystem::create_directories(sFolder);
        const std::filesystem::path script =
            duztest::RepositoryFolder() / "tests" / "formats" / "collada" / "collada_shared_peer.py";
        const duztest::PeerRun run = duztest::RunPythonPeer(script.string(), {sFolder.string(), "--small"});
        if (run.code != 0) {
            sFailure = "collada_shared_peer.py failed with status " + std::to_string(run.code) + ": " + run.All();
            return;
        }
        std::ifstream in(sFolder / "expected.txt");
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            SharedRecord record;
            for (std::string word; words >> word;) record.push_back(word);
            if (!record.empty()) sExpected.push_back(record);
        }
    }
    static void TearDownTestSuite() {
        if (!sFolder.empty()) std::filesystem::remove_all(sFolder);
    }
    void SetUp() override {
        ColladaReaderTest::SetUp();
        ASSERT_EQ(sFailure, "");
        ASSERT_FALSE(sExpected.empty()) << "collada_shared_peer.py made no documents";
    }

    // The records of one kind for one document.
    static std::vector<SharedRecord> Records(const std::string& kind, const std::string& document) {
        std::vector<SharedRecord> out;
        for (const SharedRecord& r : sExpected)
            if (r[0] == kind && r[1] == document) out.push_back(r);
        return out;
    }
    // The first node of that name in pre-order.
    KDuzNode* Find(const std::string& name) const {
        std::vector<KDuzNode*> pending{scene->GetRootNode()};
        while (!pending.empty()) {
            KDuzNode* node = pending.back();
            pending.pop_back();
            if (name == node->GetName()) return node;
            for (int i = node->GetChildCount() - 1; i >= 0; --i) pending.push_back(node->GetChild(i));
        }
        return nullptr;
    }
    // The node's only material has the name and the diffuse colour given
    // from field `at` of the record on.
    static void ExpectColour(const KDuzNode* node, const SharedRecord& r, size_t at) {
        ASSERT_EQ(node->GetSrcObjectCount(KDuzSurfaceMaterial::ClassId()), 1);
        auto* material = dynamic_cast<KDuzSurfaceLambert*>(node->GetSrcObject(KDuzSurfaceMaterial::ClassId(), 0));
        ASSERT_NE(material, nullptr);
        EXPECT_EQ(material->GetName(), r.at(at));
        double rgb[3] = {};
        material->GetDiffuseColor().GetValue(rgb, eValueKindDouble3);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(rgb[k], std::stod(r.at(at + 1 + k)), kColourTolerance);
    }

    static std::filesystem::path sFolder;
    static std::vector<SharedRecord> sExpected;
    // Why the peer gave no documents; empty when it did.
    static std::string sFailure;
};

std::filesystem::path ColladaSharedPeerTest::sFolder;
std::string ColladaSharedPeerTest::sFailure;
std::vector<SharedRecord> ColladaSharedPeerTest::sExpected;

// 300 nodes over a mesh of 5,000 triangles and 40 over one of 50,000, each
// node binding its own colour, and 20 nodes binding one material with a sid
// and a name per binding: one mesh each, every node in pycollada's colour.
TEST_F(ColladaSharedPeerTest, OneMeshInManyColoursIsOneMesh) {
    for (const char* document : {"colours", "colours_big", "same_material"}) {
        SCOPED_TRACE(document);
        scene = KDuzScene::Create(manager, "");
        ASSERT_TRUE(ReadFile((sFolder / (std::string(document) + ".dae")).string())) << AllSaid().substr(0, 300);
        const std::vector<SharedRecord> nodes = Records("node", document);
        ASSERT_FALSE(nodes.empty());
        EXPECT_EQ(scene->GetGeometryCount(), 1);
        EXPECT_EQ(scene->GetRootNode()->GetChildCount(), static_cast<int>(nodes.size()));
        const KDuzMesh* shared = nullptr;
        for (const SharedRecord& r : nodes) {
            SCOPED_TRACE(r[2]);
            const KDuzNode* node = Find(r[2]);
            ASSERT_NE(node, nullptr);
            const auto* mesh = dynamic_cast<const KDuzMesh*>(node->GetNodeAttribute());
            ASSERT_NE(mesh, nullptr);
            if (shared == nullptr) shared = mesh;
            EXPECT_EQ(mesh, shared);
            EXPECT_EQ(mesh->GetPolygonCount(), std::stoi(r[4]));
            ExpectColour(node, r, 5);
        }
    }
}

// 12 characters, each with its own skeleton, instance one skin over a body
// of 800 triangles (the benchmark reads 60 over 20,000). A skin binds one
// mesh to the joints its clusters link (each character's own), so each
// character has a mesh and a skin of its own: 12 meshes, each with
// pycollada's polygons, joints, influences and colour, its clusters linked
// to its own character's joints.
TEST_F(ColladaSharedPeerTest, ACrowdOfOneSkinnedBody) {
    constexpr int kCharacters = 12;
    ASSERT_TRUE(ReadFile((sFolder / "crowd.dae").string())) << AllSaid().substr(0, 300);
    const std::vector<SharedRecord> skins = Records("skin", "crowd");
    ASSERT_EQ(skins.size(), static_cast<size_t>(kCharacters));
    EXPECT_EQ(scene->GetGeometryCount(), kCharacters);
    std::set<const KDuzMesh*> meshes;
    for (const SharedRecord& r : skins) {
        SCOPED_TRACE(r[2]);
        const KDuzNode* node = Find(r[2]);
        ASSERT_NE(node, nullptr);
        auto* mesh = dynamic_cast<KDuzMesh*>(node->GetNodeAttribute());
        ASSERT_NE(mesh, nullptr);
        meshes.insert(mesh);
        EXPECT_EQ(mesh->GetPolygonCount(), std::stoi(r[5]));
        ASSERT_EQ(mesh->GetDeformerCount(), 1);
        auto* skin = dynamic_cast<KDuzSkin*>(mesh->GetDeformer(0));
        ASSERT_NE(skin, nullptr);
        ASSERT_EQ(skin->GetClusterCount(), std::stoi(r[6]));
        int influences = 0;
        // The character's joints are named after it ("c7_j3" for joint 3 of c7).
        const std::string character = r[2].substr(0, r[2].find('_'));
        for (int c = 0; c < skin->GetClusterCount(); ++c) {
            const KDuzCluster* cluster = skin->GetCluster(c);
            influences += cluster->GetControlPointIndicesCount();
            ASSERT_NE(cluster->GetLink(), nullptr);
            EXPECT_EQ(std::string(cluster->GetLink()->GetName()).rfind(character + "_j", 0), 0u)
                << cluster->GetLink()->GetName();
        }
        EXPECT_EQ(influences, std::stoi(r[7]));
        ExpectColour(node, r, 8);
    }
    EXPECT_EQ(meshes.size(), static_cast<size_t>(kCharacters));
}

}  // namespace
}  // namespace colladatest
