// Instances of one geometry, skin or library node: the meshes nodes share
// whatever materials they bind, the copies made only where a binding changes
// the mesh itself, and what instances make spent from the read's budget.
#include "ColladaReaderFixture.h"

#include <string>
#include <vector>

#include "sdk/geometry/KDuzCluster.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSkin.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzImporter.h"
#include "sdk/scene/KDuzPose.h"

namespace colladatest {
namespace {

// The names of the materials a node lists, in order.
std::vector<std::string> MaterialNames(const KDuzNode* node) {
    std::vector<std::string> names;
    for (int m = 0; m < node->GetSrcObjectCount(KDuzSurfaceMaterial::ClassId()); ++m)
        names.emplace_back(node->GetSrcObject(KDuzSurfaceMaterial::ClassId(), m)->GetName());
    return names;
}

KDuzMesh* NodeMesh(const KDuzNode* node) { return dynamic_cast<KDuzMesh*>(node->GetNodeAttribute()); }

std::string ColourEffect(const std::string& id, const char* color) {
    return "<effect id=\"" + id + "\"><profile_COMMON><technique sid=\"t\"><lambert><diffuse><color>" + color +
           "</color></diffuse></lambert></technique></profile_COMMON></effect>";
}

std::string MaterialOf(const std::string& id, const std::string& effect) {
    return "<material id=\"" + id + "\"><instance_effect url=\"#" + effect + "\"/></material>";
}

// A flat grid of side x side quads as triangles, geometry `id` (its sources
// named after it), its group bound to symbol "sym".
std::string GridMesh(int side, const std::string& id) {
    std::string points;
    for (int y = 0; y <= side; ++y)
        for (int x = 0; x <= side; ++x) points += std::to_string(x) + " " + std::to_string(y) + " 0 ";
    std::string indices;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int a = y * (side + 1) + x, b = a + 1, c = a + side + 1, d = c + 1;
            for (const int i : {a, b, d, a, d, c}) indices += std::to_string(i) + " ";
        }
    const int count = (side + 1) * (side + 1);
    return "<geometry id=\"" + id + "\"><mesh><source id=\"" + id + "-p\"><float_array id=\"" + id +
           "-pa\" count=\"" + std::to_string(3 * count) + "\">" + points + "</float_array><technique_common>"
           "<accessor source=\"#" + id + "-pa\" count=\"" + std::to_string(count) + "\" stride=\"3\"/>"
           "</technique_common></source><vertices id=\"" + id + "-v\"><input semantic=\"POSITION\" source=\"#" +
           id + "-p\"/></vertices><triangles count=\"" + std::to_string(2 * side * side) + "\" material=\"sym\">"
           "<input semantic=\"VERTEX\" source=\"#" + id + "-v\" offset=\"0\"/><p>" + indices +
           "</p></triangles></mesh></geometry>";
}

std::string GridGeometry(int side) { return "<library_geometries>" + GridMesh(side, "g") + "</library_geometries>"; }

// Nodes that instance one mesh share it, however they reach it (directly,
// through library nodes, in a copy or in the last instance of the visual
// scene) and whatever they bind: each lists its own material, and the
// mesh's material is that of the node its indices are resolved against (the
// last in pre-order), as a file stores a shared mesh.
TEST_F(ColladaReaderTest, NodesThatInstanceOneMeshShareItWhateverTheyBind) {
    auto bound = [](const char* material) {
        return std::string("<instance_geometry url=\"#g\"><bind_material><technique_common>"
                           "<instance_material symbol=\"sym\" target=\"#") +
               material + "\"/></technique_common></bind_material></instance_geometry>";
    };
    const std::string libraries =
        "<library_effects>" + ColourEffect("red-fx", "1 0 0 1") + ColourEffect("blue-fx", "0 0 1 1") +
        "</library_effects><library_materials>" + MaterialOf("red", "red-fx") + MaterialOf("blue", "blue-fx") +
        "</library_materials>" + GridGeometry(1) +
        "<library_nodes><node id=\"lib\"><translate>0 1 0</translate>" + bound("red") + "</node></library_nodes>";
    const std::string nodes = "<node id=\"a\">" + bound("red") + "</node><node id=\"b\">" + bound("red") +
                              "</node><node id=\"c\">" + bound("blue") +
                              "</node><node id=\"d\"><instance_node url=\"#lib\"/><instance_node url=\"#lib\"/>"
                              "</node><node id=\"e\"><instance_geometry url=\"#g\"/></node>";
    for (const int instances : {1, 2}) {
        SCOPED_TRACE(instances);
        scene = KDuzScene::Create(manager, "");
        std::string visual = "<library_visual_scenes><visual_scene id=\"vs\">" + nodes +
                             "</visual_scene></library_visual_scenes><scene>";
        for (int i = 0; i < instances; ++i) visual += "<instance_visual_scene url=\"#vs\"/>";
        ASSERT_TRUE(Read(Doc(libraries + visual + "</scene>"))) << AllSaid();
        KDuzNode* root = scene->GetRootNode();
        ASSERT_EQ(root->GetChildCount(), 5 * instances);
        EXPECT_EQ(scene->GetGeometryCount(), instances);
        for (int copy = 0; copy < instances; ++copy) {
            SCOPED_TRACE(copy);
            KDuzNode* d = root->GetChild(5 * copy + 3);
            ASSERT_EQ(d->GetChildCount(), 2);
            const std::vector<KDuzNode*> shown = {root->GetChild(5 * copy), root->GetChild(5 * copy + 1),
                                                  root->GetChild(5 * copy + 2), d->GetChild(0), d->GetChild(1),
                                                  root->GetChild(5 * copy + 4)};
            const char* colours[] = {"red", "red", "blue", "red", "red", "sym"};
            KDuzMesh* mesh = NodeMesh(shown[0]);
            ASSERT_NE(mesh, nullptr);
            for (size_t i = 0; i < shown.size(); ++i) {
                SCOPED_TRACE(shown[i]->GetName());
                EXPECT_EQ(NodeMesh(shown[i]), mesh);
                EXPECT_EQ(MaterialNames(shown[i]), std::vector<std::string>{colours[i]});
            }
            EXPECT_EQ(mesh->GetMaterialCount(), 1);
            EXPECT_EQ(mesh->GetMaterial(0), shown.back()->GetSrcObject(KDuzSurfaceMaterial::ClassId(), 0));
            if (copy == 1) {
                EXPECT_NE(mesh, NodeMesh(root->GetChild(0)));
            }
        }
    }
}

// The nodes of a shared mesh list their materials as a file stores them: a
// DUZ 6 file written from the scene reads back with one mesh and every node
// in its own colour, in the mesh's places.
TEST_F(ColladaReaderTest, NodesKeepTheirOwnMaterialsThroughADuz6File) {
    auto node = [](const char* id, const std::string& materials) {
        return std::string("<node id=\"") + id + "\"><instance_geometry url=\"#g\"><bind_material>"
               "<technique_common>" + materials + "</technique_common></bind_material></instance_geometry></node>";
    };
    const std::string document =
        "<library_effects>" + ColourEffect("red-fx", "1 0 0 1") + ColourEffect("blue-fx", "0 0 1 1") +
        ColourEffect("green-fx", "0 1 0 1") + "</library_effects><library_materials>" +
        MaterialOf("red", "red-fx") + MaterialOf("blue", "blue-fx") + MaterialOf("green", "green-fx") +
        "</library_materials><library_geometries><geometry id=\"g\"><mesh><source id=\"p\"><float_array "
        "count=\"12\">0 0 0 1 0 0 0 1 0 1 1 0</float_array><technique_common><accessor count=\"4\" stride=\"3\"/>"
        "</technique_common></source><vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices>"
        "<triangles count=\"1\" material=\"s1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
        "<p>0 1 2</p></triangles><triangles count=\"1\" material=\"s2\"><input semantic=\"VERTEX\" "
        "source=\"#v\" offset=\"0\"/><p>1 3 2</p></triangles></mesh></geometry></library_geometries>";
    const std::string nodes =
        node("a", "<instance_material symbol=\"s1\" target=\"#red\"/><instance_material symbol=\"s2\" "
                  "target=\"#blue\"/>") +
        node("b", "<instance_material symbol=\"s1\" target=\"#green\"/><instance_material symbol=\"s2\" "
                  "target=\"#red\"/>") +
        node("c", "<instance_material symbol=\"s1\" target=\"#blue\"/><instance_material symbol=\"s2\" "
                  "target=\"#green\"/>");
    ASSERT_TRUE(Read(Doc(document + Scene(nodes)))) << AllSaid();
    ASSERT_EQ(scene->GetGeometryCount(), 1);
    const std::string path = (folder / "shared.duz").string();
    KDuzExporter* exporter = KDuzExporter::Create(manager, "");
    ASSERT_TRUE(exporter->Initialize(path.c_str()));
    ASSERT_TRUE(exporter->Export(scene));
    exporter->Destroy();
    KDuzScene* again = KDuzScene::Create(manager, "again");
    KDuzImporter* importer = KDuzImporter::Create(manager, "");
    ASSERT_TRUE(importer->Initialize(path.c_str()));
    ASSERT_TRUE(importer->Import(again));
    importer->Destroy();
    EXPECT_EQ(again->GetGeometryCount(), 1);
    const std::vector<std::string> expected[] = {{"red", "blue"}, {"green", "red"}, {"blue", "green"}};
    const char* names[] = {"a", "b", "c"};
    for (KDuzScene* read : {scene, again}) {
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(names[i]);
            const KDuzNode* shown = read->GetRootNode()->FindChild(names[i]);
            ASSERT_NE(shown, nullptr);
            const std::vector<std::string> listed = MaterialNames(shown);
            ASSERT_GE(listed.size(), 2u);
            EXPECT_EQ(std::vector<std::string>(listed.begin(), listed.begin() + 2), expected[i]);
        }
    }
}

// The same in a document read as it is parsed (no library nodes, one
// instance of the visual scene), also after a mesh's other instances are all
// read: bare and bound instances share, another geometry has its own mesh.
TEST_F(ColladaReaderTest, NodesOfAStreamedSceneShareMeshesWhateverTheyBind) {
    const std::string libraries =
        "<library_effects>" + ColourEffect("red-fx", "1 0 0 1") + "</library_effects><library_materials>" +
        MaterialOf("red", "red-fx") + "</library_materials><library_geometries>" + GridMesh(1, "g") +
        GridMesh(1, "h") + "</library_geometries>";
    const std::string redG = "<instance_geometry url=\"#g\"><bind_material><technique_common>"
                             "<instance_material symbol=\"sym\" target=\"#red\"/></technique_common>"
                             "</bind_material></instance_geometry>";
    const std::string bareG = "<instance_geometry url=\"#g\"/>";
    // a: bare g, b: red g, c: bare g, d: bare h, e: red g (the last use of g).
    const std::string nodes = "\n<node id=\"a\">" + bareG + "</node>\n<node id=\"b\">" + redG +
                              "</node>\n<node id=\"c\">" + bareG +
                              "</node>\n<node id=\"d\"><instance_geometry url=\"#h\"/></node>\n<node id=\"e\">" +
                              redG + "</node>\n";
    ASSERT_TRUE(Read(Doc(libraries + Scene(nodes)))) << AllSaid();
    KDuzNode* root = scene->GetRootNode();
    ASSERT_EQ(root->GetChildCount(), 5);
    for (int i = 0; i < 5; ++i) ASSERT_NE(NodeMesh(root->GetChild(i)), nullptr) << i;
    for (const int i : {1, 2, 4}) EXPECT_EQ(NodeMesh(root->GetChild(i)), NodeMesh(root->GetChild(0))) << i;
    EXPECT_NE(NodeMesh(root->GetChild(3)), NodeMesh(root->GetChild(0)));
    const char* colours[] = {"sym", "red", "sym", "sym", "red"};
    // h's placeholder takes a name of its own.
    for (int i = 0; i < 5; ++i) {
        const std::vector<std::string> names = MaterialNames(root->GetChild(i));
        ASSERT_EQ(names.size(), 1u) << i;
        EXPECT_EQ(names[0].rfind(colours[i], 0), 0u) << i << " " << names[0];
    }
    EXPECT_EQ(NodeMesh(root->GetChild(0))->GetPolygonCount(), 2);
    EXPECT_EQ(NodeMesh(root->GetChild(3))->GetPolygonCount(), 2);
}

// Two nodes instance a mesh of two groups (symbols s1 and s2): they share
// it unless what the second binds changes the mesh itself. A binding's sid
// and name change nothing; a material bound in two places cannot be listed
// by the node in the mesh's order, and a textured material bound under
// another symbol brings its textures to the mesh's layers.
TEST_F(ColladaReaderTest, OnlyBindingsThatChangeTheMeshMakeACopy) {
    const std::string libraries =
        "<library_images><image id=\"img\"><init_from>./a.png</init_from></image></library_images>"
        "<library_effects>" + ColourEffect("red-fx", "1 0 0 1") + ColourEffect("blue-fx", "0 0 1 1") +
        "<effect id=\"tex-fx\"><profile_COMMON><newparam sid=\"surf\"><surface type=\"2D\"><init_from>img"
        "</init_from></surface></newparam><newparam sid=\"samp\"><sampler2D><source>surf</source></sampler2D>"
        "</newparam><technique sid=\"t\"><phong><diffuse><texture texture=\"samp\" texcoord=\"UV\"/></diffuse>"
        "</phong></technique></profile_COMMON></effect></library_effects><library_materials>" +
        MaterialOf("red", "red-fx") + MaterialOf("blue", "blue-fx") + MaterialOf("tex", "tex-fx") +
        "</library_materials><library_geometries><geometry id=\"g\"><mesh><source id=\"p\"><float_array "
        "count=\"12\">0 0 0 1 0 0 0 1 0 1 1 0</float_array><technique_common><accessor count=\"4\" stride=\"3\"/>"
        "</technique_common></source><source id=\"uv\"><float_array count=\"8\">0 0 1 0 0 1 1 1</float_array>"
        "<technique_common><accessor count=\"4\" stride=\"2\"/></technique_common></source><vertices id=\"v\">"
        "<input semantic=\"POSITION\" source=\"#p\"/></vertices><triangles count=\"1\" material=\"s1\"><input "
        "semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><input semantic=\"TEXCOORD\" source=\"#uv\" offset=\"0\" "
        "set=\"0\"/><p>0 1 2</p></triangles><triangles count=\"1\" material=\"s2\"><input semantic=\"VERTEX\" "
        "source=\"#v\" offset=\"0\"/><input semantic=\"TEXCOORD\" source=\"#uv\" offset=\"0\" set=\"1\"/>"
        "<p>1 3 2</p></triangles></mesh></geometry></library_geometries>";
    auto node = [](const char* id, const std::string& materials) {
        return std::string("<node id=\"") + id + "\"><instance_geometry url=\"#g\"><bind_material>"
               "<technique_common>" + materials + "</technique_common></bind_material></instance_geometry></node>";
    };
    auto bind = [](const char* symbol, const char* target, const std::string& rest = "") {
        return std::string("<instance_material symbol=\"") + symbol + "\" target=\"#" + target + "\"" + rest;
    };
    const std::string uv0 = "><bind_vertex_input semantic=\"UV\" input_semantic=\"TEXCOORD\" input_set=\"0\"/>"
                            "</instance_material>";
    const std::string uv1 = "><bind_vertex_input semantic=\"UV\" input_semantic=\"TEXCOORD\" input_set=\"1\"/>"
                            "</instance_material>";
    struct Case {
        const char* what;
        std::string first;
        std::string second;
        bool shared;
        std::vector<std::string> secondMaterials;
    };
    const Case cases[] = {
        {"sid and name", bind("s1", "red", " sid=\"one\" name=\"One\"/>") + bind("s2", "blue", "/>"),
         bind("s1", "red", " sid=\"two\" name=\"Two\"/>") + bind("s2", "blue", " sid=\"three\"/>"), true,
         {"red", "blue"}},
        {"other colours", bind("s1", "red", "/>") + bind("s2", "blue", "/>"),
         bind("s1", "blue", "/>") + bind("s2", "red", "/>"), true, {"blue", "red"}},
        {"one symbol bound", bind("s1", "red", "/>") + bind("s2", "blue", "/>"), bind("s2", "red", "/>"), true,
         {"s1", "red"}},
        {"one material in two places", bind("s1", "red", "/>") + bind("s2", "blue", "/>"),
         bind("s1", "red", "/>") + bind("s2", "red", "/>"), false, {"red"}},
        {"a texture under another symbol", bind("s1", "red", "/>"), bind("s1", "tex", uv0), false, {"tex", "s2"}},
        {"the same texture", bind("s1", "tex", uv0), bind("s1", "tex", " sid=\"x\"" + uv0), true, {"tex", "s2"}},
        {"the texture on another set", bind("s1", "tex", uv0), bind("s1", "tex", uv1), false, {"tex", "s2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scene = KDuzScene::Create(manager, "");
        ASSERT_TRUE(Read(Doc(libraries + Scene(node("first", c.first) + node("second", c.second))))) << AllSaid();
        KDuzMesh* first = NodeMesh(Node("first"));
        KDuzMesh* second = NodeMesh(Node("second"));
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(first == second, c.shared);
        EXPECT_EQ(scene->GetGeometryCount(), c.shared ? 1 : 2);
        EXPECT_EQ(MaterialNames(Node("second")), c.secondMaterials);
        // Either way the second node shows its own materials in the mesh's
        // places.
        for (int place = 0; place < second->GetMaterialCount() && !c.shared; ++place)
            EXPECT_EQ(second->GetMaterial(place)->GetName(), c.secondMaterials.at(
                std::min<size_t>(place, c.secondMaterials.size() - 1)));
    }
}

// Nodes that bind their own colours to one mesh share it however many they
// are; copies the bindings force (a material bound in two places) are spent
// from the read's budget, whose limit the read option sets: past it the read
// fails, naming the place and the limit, and leaves no node in the scene.
TEST_F(ColladaReaderTest, NodesInTheirOwnColoursShareOneMeshAndCopiesAreSpent) {
    constexpr int kSide = 40;   // 3,200 triangles
    auto document = [&](int nodes, bool twice) {
        std::string geometry = GridGeometry(kSide);
        if (twice) {
            // A second group, bound to s2, over the same points.
            const size_t end = geometry.find("</mesh>");
            geometry.insert(end, "<triangles count=\"1\" material=\"s2\"><input semantic=\"VERTEX\" "
                                 "source=\"#g-v\" offset=\"0\"/><p>0 1 2</p></triangles>");
        }
        std::string effects = "<library_effects>" + ColourEffect("fx", "0.5 0.5 0.5 1") +
                              "</library_effects><library_materials>";
        for (int m = 0; m < nodes; ++m) effects += MaterialOf("m" + std::to_string(m), "fx");
        effects += "</library_materials>";
        std::string list;
        for (int n = 0; n < nodes; ++n) {
            const std::string target = "#m" + std::to_string(n);
            list += "<node id=\"n" + std::to_string(n) + "\"><instance_geometry url=\"#g\"><bind_material>"
                    "<technique_common><instance_material symbol=\"sym\" target=\"" + target + "\"/>" +
                    (twice ? "<instance_material symbol=\"s2\" target=\"" + target + "\"/>" : "") +
                    "</technique_common></bind_material></instance_geometry></node>\n";
        }
        return Doc(effects + geometry + Scene(list));
    };
    constexpr int kNodes = 300;
    ASSERT_TRUE(Read(document(kNodes, false))) << AllSaid().substr(0, 300);
    ASSERT_EQ(scene->GetRootNode()->GetChildCount(), kNodes);
    EXPECT_EQ(scene->GetGeometryCount(), 1);
    for (const int n : {0, 1, 150, kNodes - 1})
        EXPECT_EQ(MaterialNames(scene->GetRootNode()->GetChild(n)), std::vector<std::string>{"m" + std::to_string(n)});

    // Each node binds its material in two places: 40 copies read within
    // the default budget, and are refused within 1 MiB (a copy takes about
    // 300 KB) before the last node is made.
    scene = KDuzScene::Create(manager, "");
    ASSERT_TRUE(Read(document(40, true))) << AllSaid().substr(0, 300);
    EXPECT_EQ(scene->GetGeometryCount(), 40);
    scene = KDuzScene::Create(manager, "");
    memoryLimitMiB = 1;
    const int meshes = manager->GetObjectCount(KDuzMesh::ClassId());
    EXPECT_FALSE(Read(document(40, true)));
    EXPECT_TRUE(Said("ERROR: the copies and nodes that instances make pass the memory limit of 1 MiB (read option "
                     "\"MEMORY LIMIT\"), at line "))
        << AllSaid().substr(0, 300);
    EXPECT_LT(manager->GetObjectCount(KDuzMesh::ClassId()) - meshes, 10);
    EXPECT_EQ(scene->GetRootNode()->GetChildCount(), 0);
}

// A skin instanced many times: each instance has a mesh of its own (a skin
// binds one mesh to its joints), with a cluster per joint; instances over one
// skeleton share a bind pose, which lists each of their nodes. What they make
// is spent from the budget too.
TEST_F(ColladaReaderTest, SkinInstancesAreSpentFromTheBudget) {
    constexpr int kJoints = 200;
    constexpr int kPoints = 20;
    std::string points;
    for (int i = 0; i < kPoints; ++i) points += std::to_string(i / 2) + " " + std::to_string(i % 2) + " 0 ";
    std::string triangles;
    for (int i = 0; i + 3 < kPoints; i += 2)
        triangles += std::to_string(i) + " " + std::to_string(i + 1) + " " + std::to_string(i + 3) + " ";
    std::string names;
    std::string matrices;
    std::string joints;
    for (int j = 0; j < kJoints; ++j) {
        names += "j" + std::to_string(j) + " ";
        matrices += "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 ";
        joints += "<node id=\"j" + std::to_string(j) + "\" sid=\"j" + std::to_string(j) + "\" type=\"JOINT\">";
    }
    for (int j = 0; j < kJoints; ++j) joints += "</node>";
    std::string counts;
    std::string influences;
    for (int i = 0; i < kPoints; ++i) {
        counts += "1 ";
        influences += std::to_string(i % kJoints) + " 0 ";
    }
    const std::string libraries =
        "<library_geometries><geometry id=\"g\"><mesh><source id=\"p\"><float_array id=\"pa\" count=\"" +
        std::to_string(3 * kPoints) + "\">" + points + "</float_array><technique_common><accessor source=\"#pa\" "
        "count=\"" + std::to_string(kPoints) + "\" stride=\"3\"/></technique_common></source><vertices id=\"v\">"
        "<input semantic=\"POSITION\" source=\"#p\"/></vertices><triangles count=\"" +
        std::to_string(kPoints / 2 - 1) + "\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><p>" +
        triangles + "</p></triangles></mesh></geometry></library_geometries>"
        "<library_controllers><controller id=\"c\"><skin source=\"#g\"><source id=\"jn\"><Name_array id=\"jna\" "
        "count=\"" + std::to_string(kJoints) + "\">" + names + "</Name_array><technique_common><accessor "
        "source=\"#jna\" count=\"" + std::to_string(kJoints) + "\" stride=\"1\"/></technique_common></source>"
        "<source id=\"m\"><float_array id=\"ma\" count=\"" + std::to_string(16 * kJoints) + "\">" + matrices +
        "</float_array><technique_common><accessor source=\"#ma\" count=\"" + std::to_string(kJoints) +
        "\" stride=\"16\"/></technique_common></source><source id=\"w\"><float_array id=\"wa\" count=\"1\">1"
        "</float_array><technique_common><accessor source=\"#wa\" count=\"1\" stride=\"1\"/></technique_common>"
        "</source><joints><input semantic=\"JOINT\" source=\"#jn\"/><input semantic=\"INV_BIND_MATRIX\" "
        "source=\"#m\"/></joints><vertex_weights count=\"" + std::to_string(kPoints) + "\"><input "
        "semantic=\"JOINT\" source=\"#jn\" offset=\"0\"/><input semantic=\"WEIGHT\" source=\"#w\" "
        "offset=\"1\"/><vcount>" + counts + "</vcount><v>" + influences +
        "</v></vertex_weights></skin></controller></library_controllers>";
    auto document = [&](int instances) {
        std::string nodes = joints;
        for (int n = 0; n < instances; ++n)
            nodes += "<node id=\"s" + std::to_string(n) + "\"><instance_controller url=\"#c\"><skeleton>#j0"
                     "</skeleton></instance_controller></node>\n";
        return Doc(libraries + Scene(nodes));
    };
    ASSERT_TRUE(Read(document(3))) << AllSaid().substr(0, 300);
    for (const char* name : {"s0", "s1", "s2"}) {
        KDuzMesh* mesh = NodeMesh(Node(name));
        ASSERT_NE(mesh, nullptr);
        auto* skin = dynamic_cast<KDuzSkin*>(mesh->GetDeformer(0));
        ASSERT_NE(skin, nullptr);
        EXPECT_EQ(skin->GetClusterCount(), kJoints);
    }
    ASSERT_EQ(scene->GetPoseCount(), 1);
    const KDuzPose* pose = scene->GetPose(0);
    EXPECT_TRUE(pose->IsBindPose());
    EXPECT_EQ(pose->GetCount(), kJoints + 3);
    for (const char* name : {"s0", "s1", "s2", "j0", "j199"}) {
        ASSERT_NE(Node(name), nullptr) << name;
        EXPECT_GE(pose->Find(Node(name)), 0) << name;
    }
    scene = KDuzScene::Create(manager, "");
    memoryLimitMiB = 4;
    EXPECT_FALSE(Read(document(100)));
    EXPECT_TRUE(Said("ERROR: the copies and nodes that instances make pass the memory limit of 4 MiB"))
        << AllSaid().substr(0, 300);
}

// Library nodes that instance each other make nodes by the million from a
// few lines: a document whose instances would pass the budget is refused
// before a node is made, with the count and the limit; within the limit the
// same document reads whole.
TEST_F(ColladaReaderTest, InstancedNodesPastTheBudgetAreRefusedBeforeTheWork) {
    // Each level instances the one below twice: 2^11 nodes if followed.
    std::string library = "<library_nodes><node id=\"l0\"/>";
    for (int level = 1; level <= 10; ++level)
        library += "<node id=\"l" + std::to_string(level) + "\"><instance_node url=\"#l" + std::to_string(level - 1) +
                   "\"/><instance_node url=\"#l" + std::to_string(level - 1) + "\"/></node>";
    library += "</library_nodes>";
    const std::string document = Doc(library + Scene("<node id=\"n\"><instance_node url=\"#l10\"/></node>"));
    memoryLimitMiB = 2;
    const int before = manager->GetObjectCount(KDuzNode::ClassId());
    EXPECT_FALSE(Read(document));
    EXPECT_TRUE(Said("ERROR: instance_node elements would make 2047 nodes, which pass the memory limit of 2 MiB "
                     "(read option \"MEMORY LIMIT\"), at line "))
        << AllSaid();
    EXPECT_EQ(manager->GetObjectCount(KDuzNode::ClassId()), before);

    memoryLimitMiB = 0;
    scene = KDuzScene::Create(manager, "");
    ASSERT_TRUE(Read(document)) << AllSaid().substr(0, 300);
    const KDuzNode* n = Node("n");
    ASSERT_NE(n, nullptr);
    int made = 0;
    for (std::vector<const KDuzNode*> pending{n}; !pending.empty();) {
        const KDuzNode* node = pending.back();
        pending.pop_back();
        ++made;
        for (int i = 0; i < node->GetChildCount(); ++i) pending.push_back(node->GetChild(i));
    }
    EXPECT_EQ(made, 2048);   // n and what it instances
}

// Ten levels of ten: 10^10 nodes from a document of a few hundred bytes.
TEST_F(ColladaReaderTest, ANestedInstanceBombFailsWithTheLimit) {
    std::string library = "<library_nodes><node id=\"l0\"/>";
    for (int level = 1; level <= 10; ++level) {
        library += "<node id=\"l" + std::to_string(level) + "\">";
        for (int i = 0; i < 10; ++i) library += "<instance_node url=\"#l" + std::to_string(level - 1) + "\"/>";
        library += "</node>";
    }
    library += "</library_nodes>";
    EXPECT_FALSE(Read(Doc(library + Scene("<node id=\"n\"><instance_node url=\"#l10\"/></node>"))));
    EXPECT_TRUE(Said("ERROR: instance_node elements would make 11111111111 nodes, which pass the memory limit of "
                     "4096 MiB"))
        << AllSaid();
}

}  // namespace
}  // namespace colladatest
