// A Collada STEP key holds its value until the next key, as pycollada's
// users and OpenSceneGraph play it: in the scene read, and in a 3DS file
// written from that scene as lib3ds, an independent 3DS library, evaluates it.
#include <memory>
#include <string>

#include <lib3ds/file.h>

#include "formats/3ds/Lib3dsPeerSupport.h"
#include "formats/3ds/W3dsTestSupport.h"
#include "formats/collada/ColladaTestSupport.h"
#include "sdk/formats/collada/KDuzReaderCollada.h"

namespace {

using namespace duzsdk;

constexpr int64_t kStepTicksPerFrame = KTime::kTicksPerSecond / 30;

// Node "n" holding the tetrahedron, its X keyed 1 at 0 s, 3 at 1 s and 2 at
// 2 s, the first two keys STEP.
std::string StepDocument() {
    const auto source = [](const std::string& id, const std::string& array, const std::string& values,
                           const std::string& param) {
        return "<source id=\"" + id + "\"><" + array + " id=\"" + id + "-a\" count=\"3\">" + values + "</" + array +
               "><technique_common><accessor source=\"#" + id + "-a\" count=\"3\"><param name=\"" + param +
               "\" type=\"" + (array == "Name_array" ? "name" : "float") + "\"/></accessor></technique_common></source>";
    };
    return "<?xml version=\"1.0\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" "
           "version=\"1.4.1\"><asset><up_axis>Y_UP</up_axis></asset>" +
           colladatest::kTetrahedron + "<library_animations><animation id=\"a\">" +
           source("time", "float_array", "0 1 2", "TIME") + source("x", "float_array", "1 3 2", "X") +
           source("how", "Name_array", "STEP STEP BEZIER", "INTERPOLATION") +
           "<sampler id=\"s\"><input semantic=\"INPUT\" source=\"#time\"/><input semantic=\"OUTPUT\" "
           "source=\"#x\"/><input semantic=\"INTERPOLATION\" source=\"#how\"/></sampler><channel source=\"#s\" "
           "target=\"n/t.X\"/></animation></library_animations><library_visual_scenes><visual_scene id=\"vs\">"
           "<node id=\"n\"><translate sid=\"t\">0 0 0</translate><instance_geometry url=\"#tet\"/></node>"
           "</visual_scene></library_visual_scenes><scene><instance_visual_scene url=\"#vs\"/></scene></COLLADA>";
}

class ColladaStepKeysTest : public w3dstest::W3dsTest {};

TEST_F(ColladaStepKeysTest, StepKeysHoldTheirValueUntilTheNextKey) {
    const std::string document = PathOf("step.dae");
    std::ofstream(document, std::ios::binary) << StepDocument();
    KDuzReaderCollada reader(manager);
    ASSERT_TRUE(reader.FileOpen(document.c_str()));
    KDuzStreamOptions* options = reader.GetReadOptions(false);
    ASSERT_TRUE(reader.Read(scene, options));
    options->Destroy();
    reader.FileClose();
    KDuzNode* node = scene->FindNode("n");
    ASSERT_NE(node, nullptr);

    const std::string written = PathOf("step.3ds");
    ASSERT_TRUE(Write(written));
    const std::unique_ptr<Lib3dsFile, void (*)(Lib3dsFile*)> file(lib3ds_file_load(written.c_str()), lib3ds_file_free);
    ASSERT_NE(file, nullptr);

    struct At {
        double frame;
        double x;
    };
    // At, between and after the keys (30 frames a second); the 3DS file
    // holds whole frames only, and its step is from one frame to the next.
    const At table[] = {{0, 1}, {10.5, 1}, {15, 1}, {29, 1}, {30, 3}, {44.5, 3}, {59, 3}, {60, 2}, {75, 2}};
    for (const At& at : table) {
        SCOPED_TRACE(at.frame);
        const KTime time(static_cast<int64_t>(at.frame * kStepTicksPerFrame));
        EXPECT_NEAR(node->GetGlobalTransformAtTime(time).GetTranslation()[0], at.x, 1e-6) << "the scene";
        lib3ds_file_eval(file.get(), static_cast<float>(at.frame));
        const std::vector<lib3dspeer::Point> points = lib3dspeer::DrawnPoints(file.get(), "n");
        ASSERT_FALSE(points.empty());
        // The tetrahedron's first corner is the node's origin.
        EXPECT_NEAR(points[0][0], at.x, 1e-4) << "lib3ds";
    }
}

}  // namespace
