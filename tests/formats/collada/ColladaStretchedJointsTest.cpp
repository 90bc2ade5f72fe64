// Skin joints turned and scaled by axis (a mirror among them), bound with
// the true inverse of their world matrix: at the bind pose the skin stays
// where its mesh is, as the Collada skin formula with pycollada's data puts
// it, after our reader, after our writer and in our OBJ export (as
// tinyobjloader reads it).
#include <tiny_obj_loader.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "ColladaReaderFixture.h"
#include "formats/WorldPoints.h"
#include "sdk/base/KgeMath.h"
#include "sdk/formats/collada/ColladaNodeFrame.h"
#include "sdk/formats/collada/ColladaXmlWrite.h"
#include "sdk/formats/collada/KDuzWriterCollada.h"
#include "sdk/geometry/KDuzBakeDeformation.h"
#include "sdk/geometry/KDuzCluster.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSkin.h"
#include "sdk/io/KDuzExporter.h"

namespace colladatest {
namespace stretchedjoints {

// One transform element of a joint, as written and as a matrix.
struct Element {
    const char* name;   // "translate", "rotate" or "scale"
    double v[4];
};

// Builds one element's matrix: "rotate" goes to ColladaAxisRotation with all four values,
// "translate" puts the first three values in the translation part of SetTRS, and any other name
// puts them in the scale part, so a misspelt name silently becomes a scale.
KgeMatrix MatrixOf(const Element& e) {
    if (std::string(e.name) == "rotate") return ColladaAxisRotation(e.v[0], e.v[1], e.v[2], e.v[3]);
    KgeMatrix m;
    const KgeTVector value(e.v[0], e.v[1], e.v[2], 0.0);
    if (std::string(e.name) == "translate") m.SetTRS(value, KgeTVector(), KgeTVector(1, 1, 1, 0));
    else m.SetTRS(KgeTVector(), KgeTVector(), value);
    return m;
}

// Writes the element as Collada text; "%g" keeps six significant digits, so the written numbers
// equal v only for short values like those of the cases, and the matrix built from v is then the
// one a reader builds from this text.
std::string TextOf(const Element& e) {
    char text[160];
    if (std::string(e.name) == "rotate")
        std::snprintf(text, sizeof text, "<rotate>%g %g %g %g</rotate>", e.v[0], e.v[1], e.v[2], e.v[3]);
    else
        std::snprintf(text, sizeof text, "<%s>%g %g %g</%s>", e.name, e.v[0], e.v[1], e.v[2], e.name);
    return text;
}

// One skinned triangle's joint chain: the parent's elements, if any, come first in the world
// matrix, then the joint's.
struct Case {
    const char* name;
    std::vector<Element> parent;   // of the joint's parent joint (none when empty)
    std::vector<Element> joint;
};

// A triangle for each case, bound to the case's joint "j<i>" (below
// "hip<i>" when the case has a parent), whose inverse bind matrix is the
// true inverse of the joint's world matrix; its node is "skinned<i>".
std::string Document(const std::vector<Case>& cases) {
    // Every case adds one controller here and one joint chain plus skinned node to the scene, all
    // numbered by the case's index i.
    std::string controllers;
    std::string nodes;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string n = std::to_string(i);
        // Each element is multiplied on the right in document order, so the first element listed
        // is the outermost: for the first case world = Rz(30) · S(1, 2, 1), and a parent's
        // elements wrap the joint's.
        KgeMatrix world;
        std::string parentText;
        for (const Element& e : c.parent) {
            world = world.MultiplyAffine(MatrixOf(e));
            parentText += TextOf(e);
        }
        std::string jointText;
        for (const Element& e : c.joint) {
            world = world.MultiplyAffine(MatrixOf(e));
            jointText += TextOf(e);
        }
        KgeMatrix inverse;
        // The inverse must exist for the document to be built; every case's scale has no zero
        // component, and the mirror (-1) only flips the determinant's sign, so the inversion
        // succeeds.
        EXPECT_TRUE(KgeMatrixInverseAffine(inverse.Data(), world.Data()));
        const std::string joint = "<node id=\"j" + n + "\" sid=\"j" + n + "\" type=\"JOINT\">" + jointText + "</node>";
        // The skeleton root is the outermost joint: "hip<i>" when the case has a parent, otherwise
        // the joint itself.
        const std::string root = c.parent.empty() ? "j" + n : "hip" + n;
        nodes += (c.parent.empty() ? joint
                                   : "<node id=\"hip" + n + "\" sid=\"hip" + n + "\" type=\"JOINT\">" + parentText +
                                         joint + "</node>") +
                 "<node id=\"skinned" + n + "\"><instance_controller url=\"#skin" + n + "\"><skeleton>#" + root +
                 "</skeleton></instance_controller></node>";
        const std::string id = "skin" + n;
        // One joint and one weight of 1: vcount gives each of the three vertices one influence,
        // and each pair in v is joint index 0 and weight index 0, so every point follows j<i>
        // fully; with an identity bind shape matrix, world times inverse bind is the identity and
        // the points stay at the mesh's positions.
        controllers +=
            "<controller id=\"" + id + "\"><skin source=\"#g\"><bind_shape_matrix>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1"
            "</bind_shape_matrix><source id=\"" + id + "-j\"><Name_array id=\"" + id + "-ja\" count=\"1\">j" + n +
            "</Name_array><technique_common><accessor source=\"#" + id + "-ja\" count=\"1\"><param name=\"JOINT\" "
            "type=\"name\"/></accessor></technique_common></source><source id=\"" + id + "-m\"><float_array id=\"" +
            id + "-ma\" count=\"16\">" + ColladaMatrixToText(inverse).Buffer() +
            "</float_array><technique_common><accessor source=\"#" + id + "-ma\" count=\"1\" stride=\"16\"><param "
            "name=\"TRANSFORM\" type=\"float4x4\"/></accessor></technique_common></source><source id=\"" + id +
            "-w\"><float_array id=\"" + id + "-wa\" count=\"1\">1</float_array><technique_common><accessor "
            "source=\"#" + id + "-wa\" count=\"1\"><param name=\"WEIGHT\" type=\"float\"/></accessor>"
            "</technique_common></source><joints><input semantic=\"JOINT\" source=\"#" + id + "-j\"/><input "
            "semantic=\"INV_BIND_MATRIX\" source=\"#" + id + "-m\"/></joints><vertex_weights count=\"3\"><input "
            "semantic=\"JOINT\" source=\"#" + id + "-j\" offset=\"0\"/><input semantic=\"WEIGHT\" source=\"#" +
            id + "-w\" offset=\"1\"/><vcount>1 1 1</vcount><v>0 0 0 0 0 0</v></vertex_weights></skin></controller>";
    }
    // Every controller skins this one geometry "g", whose three points are the ones the test
    // expects back.
    return Doc(
        "<library_geometries><geometry id=\"g\"><mesh><source id=\"g-p\"><float_array id=\"g-pa\" count=\"9\">"
        "1 0 0 0 1 0 0.5 0.25 1</float_array><technique_common><accessor source=\"#g-pa\" count=\"3\" stride=\"3\">"
        "<param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" type=\"float\"/>"
        "</accessor></technique_common></source><vertices id=\"g-v\"><input semantic=\"POSITION\" source=\"#g-p\"/>"
        "</vertices><triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/><p>0 1 2</p>"
        "</triangles></mesh></geometry></library_geometries><library_controllers>" +
        controllers + "</library_controllers>" + Scene(nodes));
}

// The skinned node's points where our skin puts them in the world.
std::vector<worldpoints::Point> OursSkinned(KDuzScene* scene, const std::string& name) {
    // Empty when the node is missing or holds no mesh, which Apart then reports as a count
    // mismatch rather than a crash.
    KDuzNode* node = scene->FindNode(name.c_str());
    auto* mesh = node != nullptr ? dynamic_cast<KDuzMesh*>(node->GetNodeAttribute()) : nullptr;
    if (mesh == nullptr) return {};
    const KgeMatrix global = KDuzEvaluatedGlobalMatrix(*node);
    // The control points are copied so the bake deforms the copy and leaves the mesh in the scene
    // as it was read.
    std::vector<KgeTVector> points(mesh->GetControlPoints(), mesh->GetControlPoints() + mesh->GetControlPointsCount());
    // KDuzBakeSkin moves the points by the skin, with the node's evaluated global matrix and the
    // same evaluator for the joints' matrices; the result is still in the node's space, hence the
    // transform below.
    KDuzBakeSkin(global, *mesh, points, &KDuzEvaluatedGlobalMatrix);
    std::vector<worldpoints::Point> world;
    for (const KgeTVector& p : points) {
        const KgeTVector q = global.TransformPoint(p);
        world.push_back({q[0], q[1], q[2]});
    }
    return world;
}

class ColladaStretchedJointTest : public ColladaReaderTest {
protected:
    // What the skin formula gives with pycollada's reading of the document.
    worldpoints::Points PeerSkinned(const std::string& path) {
        // The script is given the path quoted for Python and writes what it skinned next to the
        // document with ".skinned" added; any failure text fails the test, and the points are
        // returned keyed by node name.
        bool skipped = false;
        std::string failure;
        const std::string text =
            worldpoints::RunPeerScript("collada/collada_skin_peer.py", "'" + path + "'", path + ".skinned", skipped, &failure);
        EXPECT_EQ(failure, "");
        return worldpoints::FromLines(text);
    }

    std::string WriteScene() {
        // Writes the scene the fixture read, so ReadFile must have run first; an empty result
        // means the file could not be created or the write failed.
        const std::string path = (folder / "written.dae").string();
        KDuzWriterCollada writer(manager);
        if (!writer.FileCreate(path.c_str())) return "";
        KDuzStreamOptions* options = writer.GetWriteOptions();
        const bool ok = writer.Write(scene, options);
        // The options belong to the writer's caller and are destroyed after use; the file is
        // closed whether or not the write succeeded.
        options->Destroy();
        writer.FileClose();
        return ok ? path : "";
    }

    // The OBJ export's points of each group (in the order of its faces'
    // corners), as tinyobjloader reads them.
    std::map<std::string, std::vector<worldpoints::Point>> ExportedObj() {
        // Exports the scene the fixture read; each OBJ group is expected to carry the node's name,
        // which is how the test looks it up.
        const std::string path = (folder / "baked.obj").string();
        KDuzExporter* exporter = KDuzExporter::Create(manager, "");
        const bool ok = exporter->Initialize(path.c_str()) && exporter->Export(scene);
        EXPECT_TRUE(ok) << exporter->GetLastErrorString();
        exporter->Destroy();
        std::map<std::string, std::vector<worldpoints::Point>> groups;
        tinyobj::ObjReader peer;
        // An empty map on a failed export or parse makes every case's lookup miss and report
        // counts 0 and 3.
        if (!ok || !peer.ParseFromFile(path)) return groups;
        const std::vector<tinyobj::real_t>& v = peer.GetAttrib().vertices;
        for (const tinyobj::shape_t& shape : peer.GetShapes())
            for (const tinyobj::index_t& corner : shape.mesh.indices) {
                // Positions are stored flat, three reals per vertex, so vertex k's x is at 3k.
                const size_t at = 3 * static_cast<size_t>(corner.vertex_index);
                groups[shape.name].push_back({v[at], v[at + 1], v[at + 2]});
            }
        return groups;
    }
};

// Empty when both lists have the same length and every axis is within 1e-4, otherwise one line per
// differing axis; the negated comparison also reports a NaN, since any comparison with NaN is
// false.
std::string Apart(const std::vector<worldpoints::Point>& ours, const std::vector<worldpoints::Point>& expected) {
    // A length mismatch is reported alone, since the points could not be paired.
    if (ours.size() != expected.size()) return "counts " + std::to_string(ours.size()) + " and " + std::to_string(expected.size());
    std::string text;
    for (size_t i = 0; i < ours.size(); ++i)
        for (int k = 0; k < 3; ++k)
            if (!(std::fabs(ours[i][k] - expected[i][k]) <= 1e-4))
                text += "point " + std::to_string(i) + " axis " + std::to_string(k) + ": " + std::to_string(ours[i][k]) +
                        " against " + std::to_string(expected[i][k]) + "\n";
    return text;
}

TEST_F(ColladaStretchedJointTest, AJointScaledByAxisKeepsTheSkinAtItsBindPose) {
    // The cases cover a rotation before a non-uniform scale, a translation with a negative scale
    // (a mirror), and a joint under a rotated parent, each giving a world matrix that is not a
    // plain rotation.
    const Case cases[] = {
        {"turned, then scaled by axis", {}, {{"rotate", {0, 0, 1, 30}}, {"scale", {1, 2, 1}}}},
        {"moved, turned and mirrored",
         {},
         {{"translate", {1, 0, 2}}, {"rotate", {0, 1, 0, 45}}, {"scale", {-1, 2, 0.5}}}},
        {"scaled by axis under a turned parent",
         {{"rotate", {1, 0, 0, 60}}},
         {{"translate", {0, 1, 0}}, {"rotate", {0, 0, 1, -20}}, {"scale", {3, 1, 0.5}}}},
    };
    // Where the skin's points are: the bind pose leaves them there.
    const std::vector<worldpoints::Point> mesh = {{1, 0, 0}, {0, 1, 0}, {0.5, 0.25, 1}};
    const std::vector<Case> all(std::begin(cases), std::end(cases));
    // All cases go into one document, so each check below runs once for every case.
    const std::string path = Write("skin.dae", Document(all));
    ASSERT_TRUE(ReadFile(path)) << AllSaid();
    const worldpoints::Points peer = PeerSkinned(path);
    // The writer and OBJ export both work from the scene just read, so these calls must follow
    // ReadFile.
    const std::string written = WriteScene();
    ASSERT_FALSE(written.empty());
    const worldpoints::Points peerOfWritten = PeerSkinned(written);
    const std::map<std::string, std::vector<worldpoints::Point>> obj = ExportedObj();
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(all[i].name);
        const std::string name = "skinned" + std::to_string(i);
        // The skin is bound to the scene's joint, not left on its own.
        KDuzNode* node = scene->FindNode(name.c_str());
        ASSERT_NE(node, nullptr);
        // The node's attribute is taken to be a mesh, whose first deformer must be the skin read
        // from the controller.
        auto* skin = dynamic_cast<KDuzSkin*>(static_cast<KDuzMesh*>(node->GetNodeAttribute())->GetDeformer(0));
        ASSERT_TRUE(skin != nullptr && skin->GetCluster(0) != nullptr);
        EXPECT_EQ(skin->GetCluster(0)->GetLink(), scene->FindNode(("j" + std::to_string(i)).c_str()));
        // A node the peer did not report gives an empty list, which Apart shows as a count
        // mismatch.
        const auto from = [&name](const worldpoints::Points& points) {
            const auto found = points.find(name);
            return found != points.end() ? found->second : std::vector<worldpoints::Point>();
        };
        // The peer's result on our generated document checks the document itself, so a failure
        // here points at Document and not at our reader.
        EXPECT_EQ(Apart(from(peer), mesh), "") << "the peer";
        EXPECT_EQ(Apart(OursSkinned(scene, name), mesh), "") << "read";
        EXPECT_EQ(Apart(from(peerOfWritten), mesh), "") << "the peer, of what we wrote";
        const auto group = obj.find(name);
        EXPECT_EQ(Apart(group != obj.end() ? group->second : std::vector<worldpoints::Point>(), mesh), "") << "OBJ";
    }
}

}  // namespace stretchedjoints
}  // namespace colladatest
