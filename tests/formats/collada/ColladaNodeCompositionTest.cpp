// Node transforms of a document compose as a product of matrices, down the
// whole tree: children of stretched, mirrored and sheared nodes read where
// pycollada puts them, corner by corner.
#include "ColladaReaderFixture.h"

#include "formats/WorldPoints.h"
#include "formats/collada/ColladaTestSupport.h"

namespace colladatest {
namespace {

const std::string kInstance = "<instance_geometry url=\"#tet\"/>";

struct Row {
    const char* name;
    std::string nodes;
};

class ColladaCompositionTest : public ColladaReaderTest {
protected:
    // Each row's nodes read as a document with the tetrahedron: every corner
    // of every node's mesh where pycollada puts it.
    void ExpectPlacedAsByPycollada(const Row* rows, size_t count);
};

TEST_F(ColladaCompositionTest, ChildrenOfStretchedNodesLandWherePycolladaPutsThem) {
    const Row rows[] = {
        // The middle node neither moves nor turns: it passes on the whole
        // stretch above it, across its axes.
        {"matrices three deep",
         "<node id=\"P\"><matrix>0 -3 0 1 1 0 0 2 0 0 0.5 3 0 0 0 1</matrix><node id=\"M\"><rotate>0.6 0.8 0 40</rotate>"
         "<node id=\"C\">" + kInstance + "</node><node id=\"D\"><matrix>0.8 0 0.6 0 0 1 0 1 -0.6 0 0.8 0 0 0 0 1"
         "</matrix>" + kInstance + "</node></node></node>"},
        {"turned inside a mirror",
         "<node id=\"P\"><scale>-1 1 1</scale><node id=\"C\"><rotate>0 1 0 45</rotate><scale>1 2 3</scale>" +
             kInstance + "</node></node>"},
        {"stretched, turned and stretched again",
         "<node id=\"P\"><rotate>0 0 1 20</rotate><scale>1 3 1</scale><node id=\"M\"><rotate>0 1 0 60</rotate>"
         "<scale>2 1 1</scale>" + kInstance + "<node id=\"C\"><rotate>1 0 0 70</rotate>" + kInstance +
             "</node></node></node>"},
    };
    ExpectPlacedAsByPycollada(rows, std::size(rows));
}

// A matrix that shears: the node holds a scaling and a rotation, its mesh
// points and its children take the turn before them, so that every corner
// lands where pycollada puts it, and nothing is said to be lost.
TEST_F(ColladaCompositionTest, ShearedNodesPlaceTheirPointsAndChildrenAsPycolladaDoes) {
    const std::string shear = "<matrix>1 0.5 0 0 0 1 0 0 0 0 1 0 0 0 0 1</matrix>";
    const Row rows[] = {
        {"sheared under a stretch, a turned child below",
         "<node id=\"P\"><scale>1 2 1</scale><node id=\"C\">" + shear + kInstance +
             "<node id=\"G\"><rotate>0 0 1 30</rotate>" + kInstance + "</node></node></node>"},
        {"sheared, turned and moved, two instances and a plain child",
         "<node id=\"C\"><matrix>1 0.3 0.2 1 0.1 1 0 2 0 0.4 2 3 0 0 0 1</matrix>" + kInstance + kInstance +
             "<node id=\"G\"><translate>1 1 0</translate>" + kInstance + "</node></node>"},
        {"mirrored shear, sheared child",
         "<node id=\"C\"><matrix>-1 0.5 0 0 0 1 0.25 0 0 0 1 0 0 0 0 1</matrix>" + kInstance + "<node id=\"G\">" +
             shear + kInstance + "</node></node>"},
    };
    ExpectPlacedAsByPycollada(rows, std::size(rows));
}

void ColladaCompositionTest::ExpectPlacedAsByPycollada(const Row* rows, size_t count) {
    for (const Row& row : std::vector<Row>(rows, rows + count)) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        const std::string path = Write("stretched.dae", Doc(kTetrahedron + Scene(row.nodes)));
        ASSERT_TRUE(ReadFile(path)) << AllSaid();
        bool skipped = false;
        std::string failure;
        const std::string peer =
            worldpoints::RunPeerScript("collada/collada_world_peer.py", "'" + path + "'", path + ".points", skipped, &failure);
        if (skipped) GTEST_SKIP() << "python3-collada is not installed";
        EXPECT_EQ(failure, "");
        // A further instance of a node is a child node of ours, named after it.
        worldpoints::Points ours;
        for (auto& [name, points] : worldpoints::Ours(scene->GetRootNode())) {
            size_t cut = name.rfind("-instance");
            if (cut == std::string::npos) cut = name.rfind("_instance");
            std::vector<worldpoints::Point>& to = ours[cut != std::string::npos ? name.substr(0, cut) : name];
            to.insert(to.end(), points.begin(), points.end());
        }
        // Single-precision numbers composed: 1e-4.
        EXPECT_EQ(worldpoints::Apart(ours, worldpoints::FromLines(peer), 1e-4), "");
        EXPECT_FALSE(Said(" shears")) << AllSaid();
    }
}

}  // namespace
}  // namespace colladatest
