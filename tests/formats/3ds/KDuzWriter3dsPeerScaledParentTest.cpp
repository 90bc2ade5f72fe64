// The 3DS writer against lib3ds on nodes under a parent scaled unevenly and
// turned. A scene node may inherit its parent's scaling along its own axes
// (inherit type 0), as a plain product of matrices (1), or without the
// parent's own scaling (2); a 3DS keyframer always composes the plain
// product. Every point of every mesh, as lib3ds evaluates the exported file,
// must stand where the scene's own evaluation puts it; a shear that 3DS keys
// cannot hold is written into the mesh's points, with a warning naming the
// node. Read back by the 3DS reader, the points stand there too.
#include "Lib3dsPeerSupport.h"
#include "W3dsTestSupport.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <lib3ds/file.h>
#include <lib3ds/matrix.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>
#include <lib3ds/vector.h>

#include "sdk/base/KgeMath.h"

using namespace duzsdk;
using namespace w3dstest;

namespace {

const int64_t kScaledTicksPerFrame = KTime::kTicksPerSecond / 30;

struct ScaledWriteCase {
    const char* what;
    bool nullParent;     // the parent a null node (a dummy in the file)
    int armType;         // inherit types of the child and grandchild
    int handType;
    bool moveArm;        // the child moves along x over frames 0 to 10
    bool turnArm;        // the child turns about z over frames 0 to 10
    bool sheared;        // a shear the keys cannot hold: a warning names the child
    bool followsEveryFrame;  // the child's shear stays as it is over the take
    double armTurn = 40;     // degrees about z
};

const ScaledWriteCase kScaledWriteCases[] = {
    {"plain products", false, 1, 1, false, false, false, true},
    {"a child turned only about its parent's axes", false, 0, 2, false, false, false, true, 0},
    {"scaling along each node's axes", false, 0, 0, false, false, true, true},
    {"without the parent's own scaling", false, 2, 0, false, false, true, true},
    {"under a null node", true, 0, 1, false, false, true, true},
    {"a sheared child moving", false, 0, 0, true, false, true, true},
    {"a plain child turning", false, 1, 1, false, true, false, true},
    {"a sheared child turning", false, 0, 1, false, true, true, false},
};

// A tetrahedron off the origin.
KDuzMesh* ScaledWriteMesh(KDuzSdkManager* manager) {
    return MakeMesh(manager, MeshSpec({P(0.2, 0, 0.1), P(1, 0.25, 0), P(0.5, 1, 0.2), P(0.3, 0.4, 1)},
                                      {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}}));
}

// The world points of a node's mesh in the scene, Z-up as the file is.
std::vector<std::array<double, 3>> ScaledWriteOurs(KDuzNode* node, int frame) {
    std::vector<std::array<double, 3>> out;
    auto* mesh = dynamic_cast<KDuzMesh*>(node->GetNodeAttribute());
    if (mesh == nullptr) return out;
    const KgeMatrix global = node->GetGlobalTransformAtTime(KTime(frame * kScaledTicksPerFrame));
    for (int i = 0; i < mesh->GetControlPointsCount(); ++i) {
        const KgeTVector& p = mesh->GetControlPoints()[i];
        double w[3] = {p[0], p[1], p[2]};
        KgeMatrixTransformPoint(w, global.Data(), w);
        out.push_back({w[0], -w[2], w[1]});
    }
    return out;
}

KDuzNode* ScaledWriteFind(KDuzNode* root, const char* name) {
    if (std::string(root->GetName()) == name) return root;
    for (int i = 0; i < root->GetChildCount(); ++i)
        if (KDuzNode* found = ScaledWriteFind(root->GetChild(i), name)) return found;
    return nullptr;
}

class W3dsScaledParentPeerTest : public W3dsTest {};

TEST_F(W3dsScaledParentPeerTest, PointsStandWhereTheSceneHasThemForEveryInheritType) {
    for (size_t c = 0; c < std::size(kScaledWriteCases); ++c) {
        const ScaledWriteCase& row = kScaledWriteCases[c];
        SCOPED_TRACE(row.what);
        scene = KDuzScene::Create(manager, ("case" + std::to_string(c)).c_str());
        KDuzNode* base = AddNode(manager, scene->GetRootNode(), "Base",
                                 row.nullParent ? static_cast<KDuzObject*>(KDuzNull::Create(manager, ""))
                                                : ScaledWriteMesh(manager));
        base->SetLclTranslation(duzVectorTemplate3<double>(1, 2, 3));
        base->SetLclRotation(duzVectorTemplate3<double>(0, 30, 0));
        base->SetLclScaling(duzVectorTemplate3<double>(2, 1, 0.5));
        KDuzNode* arm = AddNode(manager, base, "Arm", ScaledWriteMesh(manager));
        arm->SetTransformationInheritType(row.armType);
        arm->SetLclTranslation(duzVectorTemplate3<double>(1, 0.5, 0));
        arm->SetLclRotation(duzVectorTemplate3<double>(0, 0, row.armTurn));
        arm->SetLclScaling(duzVectorTemplate3<double>(1, 1.5, 1));
        KDuzNode* hand = AddNode(manager, arm, "Hand", ScaledWriteMesh(manager));
        hand->SetTransformationInheritType(row.handType);
        hand->SetLclTranslation(duzVectorTemplate3<double>(0, 1, 0));
        hand->SetLclRotation(duzVectorTemplate3<double>(25, 0, 10));
        if (row.moveArm) Animate(arm->GetCurrentTakeNode()->GetTranslationXCurve(), {{0, 1}, {10, 3}});
        if (row.turnArm) Animate(arm->GetCurrentTakeNode()->GetRotationZCurve(), {{0, 40}, {10, 100}});

        const std::string path = PathOf("scaled" + std::to_string(c) + ".3ds");
        KDuzWriter3DS writer(manager);
        ASSERT_TRUE(Write(path, [](KDuzStreamOptions*) {}, &writer));
        const std::string messages = writer.GetMessageText().Buffer();
        EXPECT_EQ(messages.find("\"Arm\" is sheared") != std::string::npos, row.sheared) << messages;
        // A shear that changes over the take cannot be followed: the node
        // keeps its own keys, and the warning says its shape differs.
        auto differs = [&messages](const KDuzNode* node) {
            const std::string line = std::string("\"") + node->GetName() + "\" is sheared";
            const size_t at = messages.find(line);
            return at != std::string::npos &&
                   messages.find("changes over the take", at) < messages.find('\n', at);
        };
        EXPECT_EQ(differs(arm), !row.followsEveryFrame) << messages;

        Lib3dsFile* file = lib3ds_file_load(path.c_str());
        ASSERT_NE(file, nullptr);
        const bool animated = row.moveArm || row.turnArm;
        for (int frame : animated ? std::vector<int>{0, 4, 10} : std::vector<int>{0}) {
            SCOPED_TRACE(frame);
            lib3ds_file_eval(file, static_cast<float>(frame));
            for (KDuzNode* node : {base, arm, hand}) {
                if ((row.nullParent && node == base) || differs(node)) continue;
                SCOPED_TRACE(node->GetName());
                lib3dspeer::ExpectSamePoints(ScaledWriteOurs(node, frame), lib3dspeer::DrawnPoints(file, node->GetName()), 1e-4);
            }
        }
        lib3ds_file_free(file);

        // Read back, the scene holds the same shapes in the same places.
        KDuzScene* back = ReadBack(path);
        ASSERT_NE(back, nullptr);
        for (KDuzNode* node : {base, arm, hand}) {
            if ((row.nullParent && node == base) || differs(node)) continue;
            SCOPED_TRACE(std::string("read back ") + node->GetName());
            KDuzNode* read = ScaledWriteFind(back->GetRootNode(), node->GetName());
            ASSERT_NE(read, nullptr);
            lib3dspeer::ExpectSamePoints(ScaledWriteOurs(node, 0), ScaledWriteOurs(read, 0), 1e-4);
        }
    }
}

}  // namespace
