// Valid documents that other readers load, in the forms exporters write
// that our reader once refused or read wrongly: each is checked against the
// COLLADA 1.4.1 schema and loaded strictly by pycollada before we read it.
#include "ColladaReaderFixture.h"

#include "formats/collada/ColladaTestSupport.h"
#include "sdk/geometry/KDuzCluster.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSkin.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"

namespace colladatest {
namespace {

// A document of the schema's namespace and version, with an asset.
std::string Valid(const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" "
           "version=\"1.4.1\"><asset><created>2024-01-01T00:00:00Z</created>"
           "<modified>2024-01-01T00:00:00Z</modified><up_axis>Y_UP</up_axis></asset>" +
           body + "</COLLADA>";
}

// A source of `count` elements of `params` (X Y Z, S T, ...) over an array
// of `values`; `extra` adds accessor attributes (offset, stride).
std::string Source(const std::string& id, const std::string& values, int arrayCount, int count,
                   const std::vector<std::string>& params, const std::string& extra = "") {
    std::string text = "<source id=\"" + id + "\"><float_array id=\"" + id + "-a\" count=\"" +
                       std::to_string(arrayCount) + "\">" + values + "</float_array><technique_common><accessor source=\"#" +
                       id + "-a\" count=\"" + std::to_string(count) + "\"" +
                       (extra.empty() ? " stride=\"" + std::to_string(params.size()) + "\"" : extra) + ">";
    for (const std::string& param : params)
        text += param.empty() ? "<param type=\"float\"/>" : "<param name=\"" + param + "\" type=\"float\"/>";
    return text + "</accessor></technique_common></source>";
}

// Geometry "tri": one triangle at (0 0 0) (1 0 0) (0 1 0) named by material
// symbol "mat".
const std::string kTriangle =
    "<library_geometries><geometry id=\"tri\"><mesh>" +
    Source("tri-p", "0 0 0 1 0 0 0 1 0", 9, 3, {"X", "Y", "Z"}) +
    "<vertices id=\"tri-v\"><input semantic=\"POSITION\" source=\"#tri-p\"/></vertices>"
    "<triangles material=\"mat\" count=\"1\"><input semantic=\"VERTEX\" source=\"#tri-v\" offset=\"0\"/>"
    "<p>0 1 2</p></triangles></mesh></geometry></library_geometries>";

std::string VisualScene(const std::string& nodes) {
    return "<library_visual_scenes><visual_scene id=\"vs\">" + nodes +
           "</visual_scene></library_visual_scenes><scene><instance_visual_scene url=\"#vs\"/></scene>";
}

// A node "n" instancing the triangle with material symbol "mat" bound to
// the material of that id.
std::string TriangleNode(const std::string& material) {
    return "<node id=\"n\"><instance_geometry url=\"#tri\"><bind_material><technique_common>"
           "<instance_material symbol=\"mat\" target=\"#" + material +
           "\"/></technique_common></bind_material></instance_geometry></node>";
}

std::string LambertEffect(const std::string& id, const std::string& color) {
    return "<effect id=\"" + id + "\"><profile_COMMON><technique sid=\"t\"><lambert><diffuse><color>" + color +
           "</color></diffuse></lambert></technique></profile_COMMON></effect>";
}

class ColladaValidDocumentTest : public ColladaReaderTest {
protected:
    // Writes the document, has the schema and pycollada check it, reads it.
    bool ReadValid(const std::string& text, bool peer = true) {
        const std::string path = Write("valid.dae", text);
        EXPECT_EQ(ValidateAgainstSchema(path), "");
        if (peer) LoadWithPeer(path);
        return ReadFile(path);
    }
    KDuzMesh* MeshOf(const char* node) {
        KDuzNode* found = Node(node);
        return found != nullptr ? dynamic_cast<KDuzMesh*>(found->GetNodeAttribute()) : nullptr;
    }
    const KDuzSurfaceMaterial* MaterialOf(const char* node) {
        KDuzMesh* mesh = MeshOf(node);
        const KDuzLayerElementMaterial* materials = mesh != nullptr ? mesh->GetLayer(0)->GetMaterials() : nullptr;
        return materials != nullptr && materials->GetDirectArray().Count() > 0 ? materials->GetDirectArray()[0]
                                                                              : nullptr;
    }
};

// Arrays with values past the accessor's elements, and an accessor that
// starts at an offset.
TEST_F(ColladaValidDocumentTest, SourcesGiveTheElementsTheirAccessorsDescribe) {
    const std::string geometry =
        "<library_geometries><geometry id=\"quad\"><mesh>" +
        Source("quad-p", "0 0 0 1 0 0 1 1 0 0 1 0 9 9 9", 15, 4, {"X", "Y", "Z"}) +
        Source("quad-n", "7 7 7 0 0 1 0 0 -1", 9, 2, {"X", "Y", "Z"}, " offset=\"3\" stride=\"3\"") +
        Source("quad-t", "0 0 1 0 1 1 0 1 0.5 0.5", 10, 4, {"S", "T"}) +
        "<vertices id=\"quad-v\"><input semantic=\"POSITION\" source=\"#quad-p\"/></vertices>"
        "<triangles count=\"2\"><input semantic=\"VERTEX\" source=\"#quad-v\" offset=\"0\"/>"
        "<input semantic=\"NORMAL\" source=\"#quad-n\" offset=\"1\"/>"
        "<input semantic=\"TEXCOORD\" source=\"#quad-t\" offset=\"0\" set=\"0\"/>"
        "<p>0 0 1 0 2 0 0 1 2 1 3 1</p></triangles></mesh></geometry></library_geometries>";
    ASSERT_TRUE(ReadValid(Valid(geometry + VisualScene("<node id=\"n\"><instance_geometry url=\"#quad\"/></node>"))))
        << AllSaid();
    KDuzMesh* mesh = MeshOf("n");
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetControlPointsCount(), 4);
    EXPECT_EQ(mesh->GetControlPoints()[3][1], 1.0);
    ASSERT_EQ(mesh->GetPolygonCount(), 2);
    const auto& normals = mesh->GetLayer(0)->GetNormals()->GetDirectArray();
    ASSERT_EQ(normals.Count(), 6);
    EXPECT_EQ(normals[0][2], 1.0);
    EXPECT_EQ(normals[5][2], -1.0);
    const KDuzLayerElementUV* uvs = mesh->GetLayer(0)->GetUVsOfType(3);
    ASSERT_NE(uvs, nullptr);
    EXPECT_EQ(uvs->GetDirectArray().Count(), 4);
}

// Sets are the document's numbers: a set far beyond the first ones is a
// layer of its own, the one after the sets the document names.
TEST_F(ColladaValidDocumentTest, ATexcoordSetOfAnyNumberGetsALayer) {
    const std::string geometry =
        "<library_geometries><geometry id=\"tri\"><mesh>" +
        Source("tri-p", "0 0 0 1 0 0 0 1 0", 9, 3, {"X", "Y", "Z"}) +
        Source("tri-t0", "0 0 1 0 0 1", 6, 3, {"S", "T"}) + Source("tri-t1", "0.5 0 1 0.5 0 0.25", 6, 3, {"S", "T"}) +
        "<vertices id=\"tri-v\"><input semantic=\"POSITION\" source=\"#tri-p\"/></vertices>"
        "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#tri-v\" offset=\"0\"/>"
        "<input semantic=\"TEXCOORD\" source=\"#tri-t0\" offset=\"0\" set=\"0\"/>"
        "<input semantic=\"TEXCOORD\" source=\"#tri-t1\" offset=\"0\" set=\"100\"/>"
        "<p>0 1 2</p></triangles></mesh></geometry></library_geometries>";
    ASSERT_TRUE(ReadValid(Valid(geometry + VisualScene("<node id=\"n\"><instance_geometry url=\"#tri\"/></node>"))))
        << AllSaid();
    KDuzMesh* mesh = MeshOf("n");
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetLayerCount(), 2);
    const KDuzLayerElementUV* second = mesh->GetLayer(1)->GetUVsOfType(3);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->GetDirectArray().Count(), 3);
    EXPECT_EQ(second->GetDirectArray()[2].mV, 0.25);
}

// Effects (and images) may be split over several libraries.
TEST_F(ColladaValidDocumentTest, EveryEffectLibraryIsRead) {
    const std::string libraries =
        "<library_effects>" + LambertEffect("red-fx", "1 0 0 1") + "</library_effects><library_effects>" +
        LambertEffect("blue-fx", "0 0 1 1") +
        "</library_effects><library_materials><material id=\"red\"><instance_effect url=\"#red-fx\"/></material>"
        "<material id=\"blue\"><instance_effect url=\"#blue-fx\"/></material></library_materials>";
    ASSERT_TRUE(ReadValid(Valid(libraries + kTriangle + VisualScene(TriangleNode("blue"))))) << AllSaid();
    const auto* blue = dynamic_cast<const KDuzSurfaceLambert*>(MaterialOf("n"));
    ASSERT_NE(blue, nullptr);
    EXPECT_STREQ(blue->GetName(), "blue");
    EXPECT_EQ(blue->GetBuiltInDouble3(eMaterialDiffuseColor)[2], 1.0);
}

// An effect written only for a shading language: its material stands
// without shading, and the rest of the document reads. (pycollada loads
// such documents only when told to ignore the effect.)
TEST_F(ColladaValidDocumentTest, AnEffectWithoutTheCommonProfileLeavesItsMaterialUnshaded) {
    const std::string libraries =
        "<library_effects><effect id=\"cg-fx\"><profile_CG><technique sid=\"t\"><pass><shader stage=\"VERTEX\">"
        "<name>main</name></shader></pass></technique></profile_CG></effect></library_effects>"
        "<library_materials><material id=\"cg\"><instance_effect url=\"#cg-fx\"/></material></library_materials>";
    ASSERT_TRUE(ReadValid(Valid(libraries + kTriangle + VisualScene(TriangleNode("cg"))), false)) << AllSaid();
    EXPECT_TRUE(Said("Warning: no common profile found for library cg-fx (only profile_CG): its materials are "
                     "read without shading"))
        << AllSaid();
    const KDuzSurfaceMaterial* material = MaterialOf("n");
    ASSERT_NE(material, nullptr);
    EXPECT_STREQ(material->GetName(), "cg");
}

// Two joint chains whose joints share names: one named by id, the other
// only by name and sid under its root. Joints named by sid (a Name_array)
// are found by sid, under the skeleton root when the instance gives one;
// joints named by id (an IDREF_array) are the nodes of those ids.
TEST_F(ColladaValidDocumentTest, JointsAreFoundAsTheirArrayNamesThem) {
    struct Case {
        const char* name;
        const char* array;
        const char* type;
        const char* skeleton;
        bool underRig;
    };
    const Case cases[] = {
        {"by sid under the skeleton", "Name_array", "name", "<skeleton>#rig</skeleton>", true},
        {"by sid without a skeleton", "Name_array", "name", "", true},
        {"by id", "IDREF_array", "IDREF", "", false},
    };
    const std::string identities = "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene = KDuzScene::Create(manager, "");
        const std::string array = c.array;
        const std::string controllers =
            "<library_controllers><controller id=\"skin\"><skin source=\"#tri\">"
            "<bind_shape_matrix>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</bind_shape_matrix>"
            "<source id=\"skin-j\"><" + array + " id=\"skin-ja\" count=\"2\">a b</" + array +
            "><technique_common><accessor source=\"#skin-ja\" count=\"2\"><param name=\"JOINT\" type=\"" +
            c.type + "\"/></accessor></technique_common></source>"
            "<source id=\"skin-m\"><float_array id=\"skin-ma\" count=\"32\">" + identities +
            "</float_array><technique_common><accessor source=\"#skin-ma\" count=\"2\" stride=\"16\">"
            "<param name=\"TRANSFORM\" type=\"float4x4\"/></accessor></technique_common></source>" +
            Source("skin-w", "1", 1, 1, {"WEIGHT"}) +
            "<joints><input semantic=\"JOINT\" source=\"#skin-j\"/>"
            "<input semantic=\"INV_BIND_MATRIX\" source=\"#skin-m\"/></joints>"
            "<vertex_weights count=\"3\"><input semantic=\"JOINT\" source=\"#skin-j\" offset=\"0\"/>"
            "<input semantic=\"WEIGHT\" source=\"#skin-w\" offset=\"1\"/><vcount>1 1 1</vcount>"
            "<v>0 0 1 0 1 0</v></vertex_weights></skin></controller></library_controllers>";
        // The skinned node first: its joints are met after it.
        const std::string nodes =
            std::string("<node id=\"skinned\"><instance_controller url=\"#skin\">") + c.skeleton +
            "</instance_controller></node>"
            "<node id=\"a\" type=\"JOINT\"><node id=\"b\" type=\"JOINT\"/></node>"
            "<node id=\"rig\"><node name=\"a\" sid=\"a\" type=\"JOINT\"><translate>0 2 0</translate>"
            "<node name=\"b\" sid=\"b\" type=\"JOINT\"/></node></node>";
        ASSERT_TRUE(ReadValid(Valid(kTriangle + controllers + VisualScene(nodes)))) << AllSaid();
        KDuzMesh* mesh = MeshOf("skinned");
        ASSERT_NE(mesh, nullptr);
        auto* skin = dynamic_cast<KDuzSkin*>(mesh->GetDeformer(0));
        ASSERT_NE(skin, nullptr);
        ASSERT_EQ(skin->GetClusterCount(), 2);
        KDuzNode* a = skin->GetCluster(0)->GetLink();
        KDuzNode* b = skin->GetCluster(1)->GetLink();
        ASSERT_TRUE(a != nullptr && b != nullptr);
        EXPECT_EQ(a->GetParent(), c.underRig ? Node("rig") : scene->GetRootNode());
        EXPECT_EQ(b->GetParent(), a);
    }
}

// A look-at turns any node, as a transform of its stack; a matrix that
// shears keeps its shear: the children of its node take it, and nothing is
// said to be lost (it was lost, with a warning). (pycollada loads these, but
// its look-at matrix is transposed: the places are checked by hand.)
TEST_F(ColladaValidDocumentTest, LookAtTurnsAnyNodeAndAShearIsKept) {
    const std::string nodes =
        "<node id=\"alone\"><lookat>10 0 0 0 0 0 0 1 0</lookat>"
        "<node id=\"ahead\"><translate>0 0 -1</translate></node></node>"
        "<node id=\"moved\"><translate>0 5 0</translate><lookat>0 0 0 0 -1 0 0 0 1</lookat>"
        "<node id=\"below\"><translate>0 0 -2</translate></node></node>"
        "<node id=\"sheared\"><matrix>1 1 0 0 0 1 0 0 0 0 1 0 0 0 0 1</matrix>"
        "<node id=\"past\"><translate>0 1 0</translate></node></node>";
    ASSERT_TRUE(ReadValid(Valid(VisualScene(nodes)))) << AllSaid();
    struct Case {
        const char* node;
        KgeTVector place;
        KgeTVector looks;   // where the node's -Z points
    };
    const Case cases[] = {
        {"alone", {10, 0, 0, 0}, {-1, 0, 0, 0}},
        {"ahead", {9, 0, 0, 0}, {-1, 0, 0, 0}},
        {"moved", {0, 5, 0, 0}, {0, -1, 0, 0}},
        {"below", {0, 3, 0, 0}, {0, -1, 0, 0}},
        // (0, 1, 0) sheared along x.
        {"past", {1, 1, 0, 0}, {0, 0, -1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        KDuzNode* node = scene->GetRootNode()->FindChild(c.node);
        ASSERT_NE(node, nullptr);
        const KgeMatrix global = node->GetGlobalTransform();
        const KgeTVector place = global.GetTranslation();
        const KgeTVector tip = global.TransformPoint(KgeTVector(0, 0, -1, 0));
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(place[k], c.place[k], 1e-6) << k;
            EXPECT_NEAR(tip[k] - place[k], c.looks[k], 1e-6) << k;
        }
    }
    EXPECT_FALSE(Said(" shears")) << AllSaid();
}

}  // namespace
}  // namespace colladatest
