// The reader frame: version gate, asset, library order, scene element, the
// take it makes, and hostile documents.
#include "ColladaReaderFixture.h"

#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/io/KDuzFormatRegistry.h"
#include "sdk/scene/KDuzAxisSystem.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzGlobalLightSettings.h"
#include "sdk/scene/KDuzGlobalSettings.h"
#include "sdk/scene/KDuzLight.h"
#include "sdk/scene/KDuzSceneInfo.h"
#include "sdk/scene/KDuzTakeDescription.h"

namespace colladatest {
namespace {

// Each row gives a version string, whether the read must succeed, and a message that must appear.
// 1.4 and 1.4.1 read silently, older or newer versions read with a warning, and a version that
// does not parse fails the read.
TEST_F(ColladaReaderTest, VersionGate) {
    struct Case {
        const char* version;
        bool ok;
        const char* said;   // null: nothing said
    };
    // "2.0" only checks part of the message, because the version it names differs from the 1.5
    // row.
    const Case cases[] = {
        {"1.4.1", true, nullptr},
        {"1.4", true, nullptr},
        {"1.3", true, "Warning: Old Collada format (1.3). This format is weakly supported"},
        {"1.5", true, "Warning: Collada format 1.5 newer than supported format 1.4.*. Might be weakly supported."},
        {"2.0", true, "newer than supported"},
        {"1", false, "ERROR: Bad syntax for version number (1)"},
        {"", false, "Bad syntax for version number ()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // Only the version attribute changes between rows, so any difference in outcome comes from
        // the version check.
        EXPECT_EQ(Read(Doc("", c.version)), c.ok);
        if (c.said != nullptr) {
            EXPECT_TRUE(Said(c.said)) << AllSaid();
        }
        // When no message is expected, the diagnostics must be completely empty, so any stray
        // warning also fails the row.
        if (c.said == nullptr) {
            EXPECT_TRUE(reader->GetDiagnostics().empty()) << AllSaid();
        }
        // A refused version must also end with the general parse error, so it is reported the same
        // way as any other document that does not parse.
        if (!c.ok) {
            EXPECT_TRUE(Said("ERROR: Unable to parse xml/dae file"));
        }
    }
}

TEST_F(ColladaReaderTest, EmptyDocumentReads) {
    // No object carries "Take 001" here, so the scene keeps no description of
    // it (the scene only describes takes that exist); the read still succeeds.
    ASSERT_TRUE(Read("<COLLADA version=\"1.4.1\"/>"));
    // A COLLADA element with no children needs no asset, while one holding a library without an
    // asset fails (see DocumentStructureFailures), so the asset check applies only when there is
    // content.
    EXPECT_TRUE(reader->GetDiagnostics().empty());
}

// The asset's contributors, title, unit and up axis must reach the scene info and the global
// settings.
TEST_F(ColladaReaderTest, AssetFillsSettingsAndSceneInfo) {
    ASSERT_TRUE(Read("<COLLADA version=\"1.4.1\"><asset><contributor><author>Ann</author>"
                     "<comments>c1</comments></contributor><contributor><author>Bob</author></contributor>"
                     "<title>T</title><unit meter=\"0.01\"/><up_axis>Z_UP</up_axis></asset></COLLADA>"));
    KDuzSceneInfo* info = scene->GetSceneInfo();
    ASSERT_NE(info, nullptr);
    // The author comes from the last contributor that has one ("Bob" replaces "Ann"). The comment
    // "c1" survives because the second contributor has none to replace it.
    EXPECT_EQ(info->author, "Bob");
    EXPECT_EQ(info->comment, "c1");
    EXPECT_EQ(info->title, "T");
    // The expected scale factor is meter times 100: 0.01 gives 1.0 here, and the fallback of 1
    // gives 100.0 in the next test.
    EXPECT_DOUBLE_EQ(scene->GetGlobalSettings()->GetSystemUnit().GetScaleFactor(), 1.0);
    // The axis system that Z_UP must produce; it differs from the fallback checked in the next
    // test.
    EXPECT_EQ(scene->GetGlobalSettings()->GetAxisSystem(), KDuzAxisSystem(3, -2, 0));
}

// A unit that is too small and an unknown up axis each produce a warning, but the read still
// succeeds with defaults.
TEST_F(ColladaReaderTest, BadUnitAndUpAxisWarnAndFallBack) {
    ASSERT_TRUE(Read("<COLLADA version=\"1.4.1\"><asset><unit meter=\"0.00001\"/><up_axis>W_UP</up_axis>"
                     "</asset></COLLADA>"));
    EXPECT_TRUE(Said("Warning: Meter conversion factor is too small or invalid: 0.00001. Using 1 instead."));
    EXPECT_TRUE(Said("Warning: Unrecognized up_axis value: W_UP"));
    // The meter value falls back to 1, which by the factor of 100 seen above becomes 100.0.
    EXPECT_DOUBLE_EQ(scene->GetGlobalSettings()->GetSystemUnit().GetScaleFactor(), 100.0);
    // The axis system used when up_axis is not recognized.
    EXPECT_EQ(scene->GetGlobalSettings()->GetAxisSystem(), KDuzAxisSystem(2, 2, 0));
}

// Each row must fail, add the general parse error, and set eFileCorrupted, whatever specific
// message it gives.
TEST_F(ColladaReaderTest, DocumentStructureFailures) {
    struct Case {
        std::string text;
        const char* said;   // null: only the parse error
    };
    // The rows cover: a library before any asset, a root named in lower case, an unterminated
    // document, content after the scene element, a scene naming a missing visual scene, the
    // deprecated generic library, and materials with no effects library.
    const Case cases[] = {
        {"<COLLADA version=\"1.4.1\"><library_geometries/></COLLADA>",
         "ERROR: <asset> node not found, at node: <library_geometries>"},
        {"<collada version=\"1.4.1\"/>", nullptr},
        {"<COLLADA version=\"1.4.1\"><asset/>", nullptr},   // not well-formed
        {Doc("<scene/><library_lights/>"), "ERROR: extra structure at the end of the main structure: <library_lights>"},
        {Doc("<scene><instance_visual_scene url=\"#nowhere\"/></scene>"), "ERROR: Scene not found: #nowhere"},
        {Doc("<library type=\"TEXTURE\"/>"), "ERROR: Unrecognized library element: library"},
        {Doc("<library_images/><library_materials/>"), "ERROR: no <library_effects> for <library_materials> (line 2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Every row is refused; none of these structures is read partly and then accepted.
        EXPECT_FALSE(Read(c.text));
        if (c.said != nullptr) {
            EXPECT_TRUE(Said(c.said)) << AllSaid();
        }
        EXPECT_TRUE(Said("ERROR: Unable to parse xml/dae file"));
        // The error ID is the same for a malformed XML text and for a well-formed document with a
        // wrong structure.
        EXPECT_EQ(reader->GetLastErrorID(), KDuzReader::eFileCorrupted);
    }
}

// References into other documents, which are not read: the read fails
// saying which reference, on which line, names which document.
TEST_F(ColladaReaderTest, ExternalReferencesSayWhatAndWhere) {
    // A one-triangle mesh using material symbol "m", reused by the rows that need a real geometry
    // to refer to.
    const std::string triangle =
        "<library_geometries><geometry id=\"g\"><mesh><source id=\"p\"><float_array id=\"pa\" count=\"9\">"
        "0 0 0 1 0 0 0 1 0</float_array><technique_common><accessor source=\"#pa\" count=\"3\" stride=\"3\"/>"
        "</technique_common></source><vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices>"
        "<triangles material=\"m\"><input semantic=\"VERTEX\" source=\"#v\"/><p>0 1 2</p></triangles></mesh>"
        "</geometry></library_geometries>\n";
    // A minimal lambert effect "fx" for the material row.
    const std::string effect = "<library_effects><effect id=\"fx\"><profile_COMMON><technique sid=\"t\"><lambert/>"
                               "</technique></profile_COMMON></effect></library_effects>\n";
    struct Case {
        std::string body;
        const char* said;
    };
    // Each reference is to a different kind of element (effect, geometry, material target, visual
    // scene), so each lookup path must report the document it names.
    const Case cases[] = {
        // Effects kept in a document of their own.
        {"\n<library_materials>\n<material id=\"m\"><instance_effect url=\"effects.dae#fx\"/></material>"
         "</library_materials>",
         "ERROR: Effect not found: effects.dae#fx (line 4): it names effects.dae, another document, which is not read"},
        {"\n" + triangle + Scene("<node id=\"n\">\n<instance_geometry url=\"shapes.dae#g\"/></node>"),
         "ERROR: Library not found: shapes.dae#g (line 5): it names shapes.dae, another document, which is not read"},
        {"\n" + triangle + effect +
             "<library_materials><material id=\"m\"><instance_effect url=\"#fx\"/></material></library_materials>" +
             Scene("<node id=\"n\"><instance_geometry url=\"#g\"><bind_material><technique_common>\n"
                   "<instance_material symbol=\"m\" target=\"looks.dae#m\"/></technique_common></bind_material>"
                   "</instance_geometry></node>"),
         "ERROR: Library not found: looks.dae#m (line 6): it names looks.dae"},
        {"\n<scene>\n<instance_visual_scene url=\"world.dae#vs\"/></scene>",
         "ERROR: Scene not found: world.dae#vs (line 4): it names world.dae"},
        // Lines past 65535 are counted too.
        {std::string(70000, '\n') + "<scene><instance_visual_scene url=\"#vs\"/></scene>",
         "ERROR: Scene not found: #vs (line 70002)"},
    };
    // Each row gets a fresh read, so Said sees only that row's messages.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_FALSE(Read(Doc(c.body)));
        EXPECT_TRUE(Said(c.said)) << AllSaid();
        // No message ends with a line end (the final parse error has its
        // own form).
        for (const KString& line : reader->GetDiagnostics()) {
            const std::string text = line.Buffer();
            // rfind with position 0 is a prefix test, so only the final parse error is exempt from
            // the line-end check.
            if (text.rfind("ERROR: Unable to parse", 0) != 0) {
                EXPECT_NE(text.back(), '\n') << text;
            }
        }
    }
    // A document that names itself by its file finds its own elements.
    EXPECT_TRUE(Read(Doc(triangle + Scene("<node id=\"n\"><instance_geometry url=\"test.dae#g\"/></node>"))))
        << AllSaid();
}

// Libraries appear in an unusual order, and the geometry, node, visual scene and document all
// carry extras. The read must succeed and resolve every reference.
TEST_F(ColladaReaderTest, ValidDocumentsInAnyOrderAndWithExtensionsAreRead) {
    const std::string geometry =
        "<library_geometries><geometry id=\"g\"><mesh><source id=\"p\"><float_array id=\"pa\" count=\"9\">"
        "0 0 0 1 0 0 0 1 0</float_array><technique_common><accessor source=\"#pa\" count=\"3\" stride=\"3\"/>"
        "</technique_common></source><vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices>"
        "<triangles material=\"m\"><input semantic=\"VERTEX\" source=\"#v\"/><p>0 1 2</p></triangles></mesh>"
        "<extra><technique profile=\"x\"/></extra></geometry></library_geometries>";
    // The materials library comes before the effects it uses, to show that effects are found
    // regardless of their position.
    const std::string material = "<library_materials><material id=\"m\"><instance_effect url=\"#fx\"/></material>"
                                 "</library_materials><library_effects><effect id=\"fx\"><profile_COMMON>"
                                 "<technique sid=\"t\"><lambert/></technique></profile_COMMON></effect>"
                                 "</library_effects>";
    const std::string visual =
        "<library_visual_scenes><visual_scene id=\"vs\"><node id=\"n\"><asset/>"
        "<instance_geometry url=\"#g\"><bind_material><technique_common>"
        "<instance_material symbol=\"m\" target=\"#m\"/></technique_common></bind_material></instance_geometry>"
        "<extra/></node><extra/></visual_scene></library_visual_scenes>";
    const std::string scene = "<scene><instance_visual_scene url=\"#vs\"/><extra/></scene><extra/>";
    // The visual scene and the geometry before the materials they name.
    ASSERT_TRUE(Read(Doc(visual + geometry + material + scene))) << AllSaid();
    // Node "n" is found by its id because it has no name.
    KDuzNode* n = Node("n");
    ASSERT_NE(n, nullptr);
    auto* mesh = dynamic_cast<KDuzMesh*>(n->GetNodeAttribute());
    ASSERT_NE(mesh, nullptr);
    ASSERT_NE(mesh->GetLayer(0)->GetMaterials(), nullptr);
    // The material "m" bound through bind_material reaches the mesh's first layer, even though the
    // geometry was read before the materials library.
    EXPECT_STREQ(mesh->GetLayer(0)->GetMaterials()->GetDirectArray()[0]->GetName(), "m");
    // Unsupported parts such as the document's extra and a node's asset produce warnings only;
    // they do not fail the read.
    EXPECT_TRUE(Said("Warning: <extra> of the document is not read"));
    EXPECT_TRUE(Said("Warning: structure asset is not read"));
    EXPECT_TRUE(Said("Warning: structure extra is not supported."));
}

// Covers naming by the name attribute, a node with two instances, library nodes placed where they
// are instanced, a library node that instances itself, and a missing instance target.
TEST_F(ColladaReaderTest, NodeNamesInstancesAndLibraryNodes) {
    const std::string lights =
        "<library_lights><light id=\"L\"><technique_common><point><color>1 1 1</color></point></technique_common>"
        "</light></library_lights>"
        "<library_cameras><camera id=\"C\"><optics><technique_common><perspective><yfov>40</yfov></perspective>"
        "</technique_common></optics></camera></library_cameras>";
    const std::string library =
        "<library_nodes><node id=\"lamp\"><translate>0 1 0</translate><instance_light url=\"#L\"/>"
        "<node id=\"bulb\"><instance_node url=\"#lamp\"/></node></node></library_nodes>";
    ASSERT_TRUE(Read(Doc(lights + library +
                         Scene("<node name=\"Named\"><instance_light url=\"#L\"/><instance_camera url=\"#C\"/>"
                               "</node><node id=\"holder\"><instance_node url=\"#lamp\"/>"
                               "<instance_node url=\"#nowhere\"/></node>"))))
        << AllSaid();
    // A node with only a name is named by it; its second instance gets a
    // child node of its own.
    KDuzNode* named = Node("Named");
    ASSERT_NE(named, nullptr);
    EXPECT_NE(dynamic_cast<KDuzLight*>(named->GetNodeAttribute()), nullptr);
    // The light stays on "Named" and the camera goes to its only child, since a node holds a
    // single attribute.
    ASSERT_EQ(named->GetChildCount(), 1);
    EXPECT_NE(dynamic_cast<KDuzCamera*>(named->GetChild(0)->GetNodeAttribute()), nullptr);
    // The library node is placed where it is instanced, with its transform;
    // the instance of itself inside it is not followed.
    KDuzNode* holder = Node("holder");
    ASSERT_NE(holder, nullptr);
    // "holder" gets only one child: the instance of #nowhere adds nothing and only produces a
    // warning.
    ASSERT_EQ(holder->GetChildCount(), 1);
    KDuzNode* lamp = holder->GetChild(0);
    EXPECT_NE(dynamic_cast<KDuzLight*>(lamp->GetNodeAttribute()), nullptr);
    // The library node keeps its translate of 0 1 0, so y is exactly 1.
    EXPECT_EQ(lamp->GetLclTranslation()[1], 1.0);
    EXPECT_TRUE(Said("Warning: instance_node instances itself: #lamp"));
    EXPECT_TRUE(Said("Warning: node not found for instance_node: #nowhere"));
}

// A comment after the scene is not counted as content after the main structure, unlike the
// trailing library in DocumentStructureFailures.
TEST_F(ColladaReaderTest, TrailingCommentAfterSceneIsAccepted) {
    EXPECT_TRUE(Read(Doc("<scene/><!-- done -->")));
}

// Repeated and empty libraries, the deprecated generic library, and an unknown element each
// produce at most the warnings checked below.
TEST_F(ColladaReaderTest, LibraryWarningsAreGivenOncePerName) {
    ASSERT_TRUE(Read(Doc("<library_nodes/><library_nodes/><library_images/><library_effects/>"
                         "<library type=\"GEOMETRY\"><geometry id=\"g\"><mesh><vertices/></mesh></geometry></library>"
                         "<weird/>")));
    // Empty library_nodes, even given twice, produce no "not supported" warning.
    EXPECT_FALSE(Said("library type not supported: library_nodes"));
    // Images are read with effects, effects with materials: only the effects warning shows.
    EXPECT_FALSE(Said("library_images exists"));
    EXPECT_TRUE(Said("Warning: library_effects exists but there is no library_materials using it. "
                     "This library will not be read."));
    // The generic library is rejected as deprecated by its name, even though it holds a geometry.
    EXPECT_TRUE(Said("Warning: structure library is deprecated in Collada 1.4."));
    EXPECT_TRUE(Said("Warning: unknown structure in the main structure: <weird>"));
}

// Two materials libraries come before the effect and the image they depend on. Both materials must
// still find the effect's texture image.
TEST_F(ColladaReaderTest, ImagesEffectsAndMaterialsAreReadInThatOrderAndOnce) {
    // Materials first in the document, twice; images last.
    ASSERT_TRUE(Read(Doc(
        "<library_materials><material id=\"m\"><instance_effect url=\"#fx\"/></material></library_materials>"
        "<library_materials><material id=\"m2\"><instance_effect url=\"#fx\"/></material></library_materials>"
        "<library_effects><effect id=\"fx\"><profile_COMMON><technique sid=\"t\"><lambert>"
        "<diffuse><texture texture=\"img\" texcoord=\"uv\"/></diffuse></lambert></technique></profile_COMMON>"
        "</effect></library_effects>"
        "<library_images><image id=\"img\"><init_from>./a.png</init_from></image></library_images>" +
        ShowingMaterials({"m", "m2"}))))
        << AllSaid();
    // The image is found although its library comes last.
    EXPECT_FALSE(Said("Image not found")) << AllSaid();
    // A clone of the effect's material for each material, which the scene
    // holds; the effect's own does not stay.
    EXPECT_EQ(manager->GetObjectCount(KDuzSurfaceLambert::ClassId()), 2);
    // Both materials end up in the scene, one per material id, not one per effect.
    EXPECT_EQ(scene->GetMaterialCount(), 2);
}

// Each document must be refused, and nothing from an external entity may reach the scene info.
TEST_F(ColladaReaderTest, HostileDocumentsAreRefused) {
    // A file whose content must never show up in the scene.
    const std::string secret = Write("secret.txt", "top secret");
    const std::string cases[] = {
        // Internal entities could multiply without bound.
        "<!DOCTYPE COLLADA [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]>"
        "<COLLADA version=\"1.4.1\"><asset><title>&b;</title></asset></COLLADA>",
        // External entities must never be loaded.
        "<!DOCTYPE COLLADA [<!ENTITY x SYSTEM \"file://" + secret + "\">]>"
        "<COLLADA version=\"1.4.1\"><asset><title>&x;</title></asset></COLLADA>",
        // Far deeper than any real document.
        "<COLLADA version=\"1.4.1\"><asset/>" + std::string(100000, '<') + "",
    };
    // Each row reads into the same scene, so the title check also covers what earlier rows may
    // have left.
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 80));
        EXPECT_FALSE(Read(text));
        KDuzSceneInfo* info = scene->GetSceneInfo();
        // The scene info may be absent after a refused read, so the title is checked only when
        // there is one.
        if (info != nullptr) {
            EXPECT_EQ(std::string(info->title.Buffer()).find("secret"), std::string::npos);
        }
    }
}

// Nodes nest as deep as the parse allows elements to (a chain of 500 was
// refused); deeper element nesting is refused by the parse, and deeper
// nesting through instances by the node bound.
TEST_F(ColladaReaderTest, DeepNodeNestingIsReadUpToTheParseBound) {
    // Builds depth nested nodes n0..n(depth-1), each opened inside the one before and all closed
    // at the end.
    auto chain = [](int depth) {
        std::string nodes;
        for (int i = 0; i < depth; ++i) nodes += "<node id=\"n" + std::to_string(i) + "\">";
        for (int i = 0; i < depth; ++i) nodes += "</node>";
        return nodes;
    };
    const int readable = KDuzReaderCollada::kMaxXmlDepth - 3;   // under the root, its library and visual scene
    // A chain exactly at the element bound reads; the diagnostics are shortened because the chain
    // is long.
    ASSERT_TRUE(Read(Doc(Scene(chain(readable))))) << AllSaid().substr(0, 300);
    int levels = 0;
    // Follows the first child from the root until a leaf, counting one level per node, so a chain
    // of depth d gives d.
    for (KDuzNode* node = scene->GetRootNode(); node->GetChildCount() > 0; node = node->GetChild(0)) ++levels;
    EXPECT_EQ(levels, readable);
    // A fresh scene, so the refused read is judged without the nodes just read.
    scene = KDuzScene::Create(manager, "");
    // One node more puts an element past kMaxXmlDepth, and the parse refuses it.
    EXPECT_FALSE(Read(Doc(Scene(chain(readable + 1)))));
    EXPECT_TRUE(Said("elements nested deeper than " + std::to_string(KDuzReaderCollada::kMaxXmlDepth)))
        << AllSaid().substr(0, 300);

    // Each library node instances the one before: nodes nested one deeper
    // than the bound.
    std::string library = "<library_nodes><node id=\"l0\"/>";
    // Builds l0 and then l1..lN, where N is kMaxNodeDepth and each instances the one before. With
    // a bound of 2, "head" then holds l2, l1 and l0, one level past the bound. This nesting never
    // exceeds the element bound, so only the node bound can stop it.
    for (int level = 1; level <= KDuzReaderCollada::kMaxNodeDepth; ++level)
        library += "<node id=\"l" + std::to_string(level) + "\"><instance_node url=\"#l" +
                   std::to_string(level - 1) + "\"/></node>";
    library += "</library_nodes>";
    scene = KDuzScene::Create(manager, "");
    EXPECT_FALSE(Read(Doc(library + Scene("<node id=\"head\"><instance_node url=\"#l" +
                                          std::to_string(KDuzReaderCollada::kMaxNodeDepth) + "\"/></node>"))));
    // The refusal comes from the node bound, not the parse.
    EXPECT_TRUE(Said("nested too deeply")) << AllSaid().substr(0, 300);
}

// A failure names the file and where in it (the element being read and its
// line), in printable text: a line end taken from the document is escaped.
TEST_F(ColladaReaderTest, FailuresSayWhereInPrintableText) {
    // The accessor declares one position, but the triangle uses index 9, which is out of range.
    const std::string mesh =
        "<mesh><source id=\"p\"><float_array id=\"pa\" count=\"3\">0 0 0</float_array><technique_common>"
        "<accessor source=\"#pa\" count=\"1\" stride=\"3\"/></technique_common></source><vertices id=\"v\">"
        "<input semantic=\"POSITION\" source=\"#p\"/></vertices><triangles count=\"1\"><input semantic=\"VERTEX\" "
        "source=\"#v\" offset=\"0\"/><p>0 0 9</p></triangles></mesh>";
    // The id contains &#10;, so after parsing it holds a real line end that the message must
    // escape.
    const std::string path =
        Write("where.dae", Doc("\n<library_geometries>\n<geometry id=\"a&#10;b\">" + mesh +
                               "</geometry></library_geometries>" +
                               Scene("<node id=\"n\"><instance_geometry url=\"#a&#10;b\"/></node>")));
    EXPECT_FALSE(ReadFile(path));
    const std::string error = reader->GetLastErrorString();
    // The message gives the file path, the error, and the element being read with its id escaped
    // as \x0A.
    EXPECT_EQ(error, "Unable to parse xml/dae file \"" + path +
                         "\": vertex index out of range in mesh: 9 (in <geometry id=\"a\\x0Ab\"> at line 4)");
    // Every byte of every diagnostic must be at least 0x20, so no line end or other control
    // character from the document gets through.
    for (const KString& line : reader->GetDiagnostics())
        for (const char c : std::string(line.Buffer())) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << line.Buffer();
}

TEST_F(ColladaReaderTest, OpenCloseAndOptions) {
    KDuzReaderCollada r(manager);
    // /dev/zero opens but is not a regular file, so FileOpen refuses it with eFileNotOpened.
    EXPECT_FALSE(r.FileOpen("/dev/zero"));   // not a regular file
    EXPECT_EQ(r.GetLastErrorID(), KDuzReader::eFileNotOpened);
    // Nothing is open after the failed open, so closing reports false.
    EXPECT_FALSE(r.FileClose());
    ASSERT_TRUE(r.FileOpen(Write("a.dae", Doc("")).c_str()));
    // Reading with null options fails with eStreamOptionsNotSet instead of using defaults.
    EXPECT_FALSE(r.Read(scene, nullptr));
    EXPECT_EQ(r.GetLastErrorID(), KDuzReader::eStreamOptionsNotSet);
    // GetReadOptions(false) returns Collada reader options that the caller owns and must destroy.
    KDuzStreamOptions* options = r.GetReadOptions(false);
    ASSERT_NE(options, nullptr);
    EXPECT_NE(dynamic_cast<KDuzStreamOptionsColladaReader*>(options), nullptr);
    options->Destroy();
}

// Libraries are read while the document is still being parsed: when the
// parse then fails, the scene keeps its settings and the user hears only
// why the document does not parse.
TEST_F(ColladaReaderTest, ParseFailingAfterLibrariesWereReadLeavesTheSceneAsItWas) {
    // The axis system and ambient color before any read, to compare against after the failed read.
    const KDuzAxisSystem axes = scene->GetGlobalSettings()->GetAxisSystem();
    const KDuzRGBAColor ambient = scene->GetGlobalLightSettings()->GetAmbientColor();
    auto text = [](const std::string& animationEnd) {
        return "<COLLADA version=\"1.4.1\"><asset><unit meter=\"0.01\"/><up_axis>Z_UP</up_axis></asset>\n"
               "<library_geometries><geometry id=\"g\"><extra/></geometry></library_geometries>\n"
               "<library_lights><light id=\"a\"><technique_common><ambient><color>0.3 0.3 0.3</color>"
               "</ambient></technique_common></light></library_lights>\n"
               "<library_animations><animation>\n</" +
               animationEnd + "></library_animations></COLLADA>\n";
    };
    // Whole, the document changes the settings.
    ASSERT_TRUE(Read(text("animation"))) << AllSaid();
    // The ambient light's 0.3 shows the whole document does change the global light settings.
    EXPECT_NEAR(scene->GetGlobalLightSettings()->GetAmbientColor().mRed, 0.3, 1e-6);

    // A fresh scene, so the comparison below sees only the failed read.
    scene = KDuzScene::Create(manager, "");
    EXPECT_FALSE(Read(text("anim")));
    ASSERT_FALSE(reader->GetDiagnostics().empty());
    // Exactly one diagnostic: no warning from the libraries read before the failure, only the
    // parse error.
    EXPECT_EQ(reader->GetDiagnostics().size(), 1u) << AllSaid();
    EXPECT_NE(std::string(reader->GetDiagnostics().back().Buffer())
                  .find(": line 5: Opening and ending tag mismatch: animation line 4 and anim"),
              std::string::npos)
        << AllSaid();
    // The unit, up axis and ambient color from the failed document must not reach the scene.
    EXPECT_EQ(scene->GetGlobalSettings()->GetAxisSystem(), axes);
    const KDuzRGBAColor after = scene->GetGlobalLightSettings()->GetAmbientColor();
    EXPECT_EQ(after.mRed, ambient.mRed);
    EXPECT_EQ(after.mAlpha, ambient.mAlpha);
    // No node from the failed document stays under the root.
    EXPECT_EQ(scene->GetRootNode()->GetChildCount(), 0);
}

// The nodes of the visual scene the scene instances are made in place; a
// read that fails before the scene element instanced them leaves the
// target's root without them.
TEST_F(ColladaReaderTest, ReadFailingAfterTheVisualSceneLeavesNoNodes) {
    // A valid one-triangle mesh, so any failure comes from the later part of each row.
    const std::string geometry =
        "<library_geometries><geometry id=\"g\"><mesh><source id=\"p\"><float_array id=\"pa\" count=\"9\">"
        "0 0 0 1 0 0 0 1 0</float_array><technique_common><accessor source=\"#pa\" count=\"3\" stride=\"3\"/>"
        "</technique_common></source><vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices>"
        "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><p>0 1 2</p></triangles>"
        "</mesh></geometry></library_geometries>";
    // Two nested nodes, "a" holding "b", which instances the geometry.
    const std::string nodes = "<node id=\"a\"><node id=\"b\"><instance_geometry url=\"#g\"/></node></node>";
    struct Case {
        std::string body;
        const char* said;
    };
    // The rows fail in three ways: a library after the scene, a tag mismatch after the scene, and
    // a broken reference in a second visual scene that is read after the instanced one.
    const Case cases[] = {
        {geometry + Scene(nodes) + "<library_lights/>", "extra structure at the end of the main structure"},
        // Read as they are parsed, the nodes are in the target when the parse fails.
        {geometry + Scene(nodes) + "<extra></extras>", "Opening and ending tag mismatch"},
        {geometry + "<library_visual_scenes><visual_scene id=\"vs\">" + nodes +
             "</visual_scene><visual_scene id=\"other\"><node id=\"c\"><instance_geometry url=\"#none\"/>"
             "</node></visual_scene></library_visual_scenes><scene><instance_visual_scene url=\"#vs\"/></scene>",
         "Library not found: #none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // Each row reads into a fresh scene, so the counts compare with an untouched scene.
        scene = KDuzScene::Create(manager, "");
        // The node count before the read, so the check does not depend on how many nodes an empty
        // scene already has.
        const int before = scene->GetNodeCount();
        EXPECT_FALSE(Read(Doc(c.body)));
        EXPECT_TRUE(Said(c.said)) << AllSaid();
        // No node, no added node count and no geometry may stay in the target after any of these
        // failures.
        EXPECT_EQ(scene->GetRootNode()->GetChildCount(), 0);
        EXPECT_EQ(scene->GetNodeCount(), before);
        EXPECT_EQ(scene->GetGeometryCount(), 0);
    }
    // Whole, the same document reads the nodes in place.
    scene = KDuzScene::Create(manager, "");
    const int before = scene->GetNodeCount();
    ASSERT_TRUE(Read(Doc(geometry + Scene(nodes)))) << AllSaid();
    ASSERT_EQ(scene->GetRootNode()->GetChildCount(), 1);
    // The successful read adds exactly the two nodes, "a" and "b", and their one geometry.
    EXPECT_EQ(scene->GetNodeCount(), before + 2);
    EXPECT_EQ(scene->GetGeometryCount(), 1);
}

TEST_F(ColladaReaderTest, FailedReadKeepsNoLeakAndNextReadWorks) {
    // A failed read keeps its document; the reader's end frees it (ASan checks).
    auto r = std::make_unique<KDuzReaderCollada>(manager);
    ASSERT_TRUE(r->FileOpen(Write("bad.dae", Doc("<scene><instance_visual_scene url=\"#nowhere\"/></scene>")).c_str()));
    KDuzStreamOptions* options = r->GetReadOptions(false);
    // The read fails because #nowhere is missing, after the document has been loaded.
    EXPECT_FALSE(r->Read(scene, options));
    // The options from GetReadOptions belong to the caller and are destroyed before the reader.
    options->Destroy();
    // Destroying the reader must free the document that the failed read kept.
    r.reset();
    // A following read through the fixture's own reader must succeed.
    EXPECT_TRUE(Read(Doc("")));
}

}  // namespace
}  // namespace colladatest

namespace colladatest {
namespace {

// A single float_array text longer than libxml2's default text limit must still read.
TEST_F(ColladaReaderTest, ArraysLongerThanTenMegabytesAreRead) {
    // libxml2 refuses texts over 10 MB unless told otherwise; real meshes
    // have arrays that long.
    const int points = 400000;
    // The reserve covers 10 bytes per value, the length of each "0.1234567 " added below.
    std::string values;
    values.reserve(static_cast<size_t>(points) * 3 * 10);
    for (int i = 0; i < points * 3; ++i) values += "0.1234567 ";
    // 400000 points times 3 values times 10 bytes is 12,000,000 bytes, which is over 10 MB.
    ASSERT_GT(values.size(), 10u * 1000 * 1000);
    ASSERT_TRUE(Read(Doc("<library_geometries><geometry id=\"g\"><mesh><source id=\"p\"><float_array>" + values +
                         "</float_array><technique_common><accessor count=\"" + std::to_string(points) +
                         "\" stride=\"3\"/></technique_common></source><vertices id=\"v\"><input "
                         "semantic=\"POSITION\" source=\"#p\"/></vertices></mesh></geometry></library_geometries>")))
        << AllSaid();
}

// 5000 nested extras are well-formed XML, but the read must return false.
TEST_F(ColladaReaderTest, WellFormedButAbsurdlyDeepDocumentsFailCleanly) {
    std::string deep;
    for (int i = 0; i < 5000; ++i) deep += "<extra>";
    for (int i = 0; i < 5000; ++i) deep += "</extra>";
    EXPECT_FALSE(Read(Doc(Scene("<node id=\"n\">" + deep + "</node>"))));
}

}  // namespace
}  // namespace colladatest

namespace colladatest {
namespace {

TEST_F(ColladaReaderTest, RegistryMakesTheReaderForDaeFiles) {
    KDuzFormatRegistry* registry = KDuzFormatRegistry::Get();
    ASSERT_NE(registry, nullptr);
    // The loop does not stop at the first match, so if several entries had the "dae" extension the
    // last one would be used.
    int index = -1;
    for (int i = 0; i < registry->GetReaderCount(); ++i) {
        if (std::string(registry->GetReaderEntry(i)->extension) == "dae") index = i;
    }
    // No reader is registered for "dae" if index stays -1.
    ASSERT_GE(index, 0);
    EXPECT_STREQ(registry->GetReaderEntry(index)->description, "Collada DAE (*.dae)");
    const std::string path = Write("scene.dae", Doc(Scene("<node id=\"only\"/>")));
    // The created reader is owned by unique_ptr and is destroyed at the end of the test.
    std::unique_ptr<KDuzReader> made(registry->CreateReader(manager, nullptr, index));
    ASSERT_NE(dynamic_cast<KDuzReaderCollada*>(made.get()), nullptr);
    ASSERT_TRUE(made->FileOpen(path.c_str()));
    KDuzStreamOptions* options = made->GetReadOptions(false);
    // The registry's reader reads the file through its own options, which are then destroyed by
    // the caller.
    EXPECT_TRUE(made->Read(scene, options));
    options->Destroy();
    // Node "only" appears, so the read really filled the fixture's scene.
    EXPECT_NE(Node("only"), nullptr);
}

}  // namespace
}  // namespace colladatest
