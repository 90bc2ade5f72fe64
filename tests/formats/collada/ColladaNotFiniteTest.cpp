// INF, -INF and NaN are numbers of a Collada document (xs:double): a
// document holding them in points, transforms, colours, camera and light
// parameters (which the camera and light hold within their ranges) and
// keys reads, writes them back as the schema spells them, and pycollada and
// our reader read what we wrote; the OBJ, DXF and 3DS files, which cannot
// hold them, refuse the export saying so.
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

#include "ColladaReaderFixture.h"
#include "formats/collada/ColladaTestSupport.h"
#include "sdk/formats/collada/KDuzWriterCollada.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/scene/KDuzCamera.h"

namespace colladatest {
namespace notfinite {

// Each kind of element that reads a number holds at least one of the three values, so each read
// path meets one. They sit in the animation keys (NaN, then INF), the phong diffuse and shininess,
// the camera's yfov and zfar, and the light colour. The mesh's fourth corner is INF -INF NaN, and
// the nodes far and spun carry them in their transforms. Node under gives far a child below its
// infinite translation.
const std::string kDocument = Doc(
    "<library_animations><animation id=\"a\"><source id=\"a-in\"><float_array id=\"a-ina\" count=\"2\">0 1"
    "</float_array><technique_common><accessor source=\"#a-ina\" count=\"2\"><param name=\"TIME\" type=\"float\"/>"
    "</accessor></technique_common></source><source id=\"a-out\"><float_array id=\"a-outa\" count=\"2\">NaN INF"
    "</float_array><technique_common><accessor source=\"#a-outa\" count=\"2\"><param name=\"X\" type=\"float\"/>"
    "</accessor></technique_common></source><sampler id=\"a-s\"><input semantic=\"INPUT\" source=\"#a-in\"/><input "
    "semantic=\"OUTPUT\" source=\"#a-out\"/></sampler><channel source=\"#a-s\" target=\"keyed/translate.X\"/>"
    "</animation></library_animations>"
    "<library_effects><effect id=\"fx\"><profile_COMMON><technique sid=\"t\"><phong><diffuse><color>NaN 0.5 INF 1"
    "</color></diffuse><shininess><float>INF</float></shininess></phong></technique></profile_COMMON></effect>"
    "</library_effects><library_materials><material id=\"m\"><instance_effect url=\"#fx\"/></material>"
    "</library_materials>"
    "<library_cameras><camera id=\"c\"><optics><technique_common><perspective><yfov>NaN</yfov><znear>1</znear>"
    "<zfar>INF</zfar></perspective></technique_common></optics></camera></library_cameras>"
    "<library_lights><light id=\"l\"><technique_common><point><color>INF NaN 1</color></point></technique_common>"
    "</light></library_lights>"
    "<library_geometries><geometry id=\"g\"><mesh><source id=\"g-p\"><float_array id=\"g-pa\" count=\"12\">0 0 0 "
    "1 0 0 0 1 0 INF -INF NaN</float_array><technique_common><accessor source=\"#g-pa\" count=\"4\" stride=\"3\">"
    "<param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" type=\"float\"/>"
    "</accessor></technique_common></source><vertices id=\"g-v\"><input semantic=\"POSITION\" source=\"#g-p\"/>"
    "</vertices><triangles count=\"2\" material=\"s\"><input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/>"
    "<p>0 1 2 1 3 2</p></triangles></mesh></geometry></library_geometries>" +
    Scene("<node id=\"far\"><translate>INF 0 -INF</translate><instance_geometry url=\"#g\"><bind_material>"
          "<technique_common><instance_material symbol=\"s\" target=\"#m\"/></technique_common></bind_material>"
          "</instance_geometry><node id=\"under\"><translate>0 1 0</translate></node></node>"
          "<node id=\"spun\"><rotate>0 0 1 NaN</rotate><scale>1 NaN 1</scale><instance_camera url=\"#c\"/></node>"
          "<node id=\"lamp\"><instance_light url=\"#l\"/></node>"
          "<node id=\"keyed\"><translate sid=\"translate\">0 0 0</translate></node>"));

class ColladaNotFiniteTest : public ColladaReaderTest {
protected:
    // Writes `from` to written.dae in the test folder and returns that path, or "" on failure. If
    // the write fails, the writer's last error goes to writeError for the assertion message. The
    // options are destroyed and the file closed whichever way Write went. If FileCreate fails,
    // nothing is kept, and writeError stays as it was.
    std::string WriteScene(KDuzScene* from) {
        const std::string path = (folder / "written.dae").string();
        KDuzWriterCollada writer(manager);
        if (!writer.FileCreate(path.c_str())) return "";
        KDuzStreamOptions* options = writer.GetWriteOptions();
        const bool ok = writer.Write(from, options);
        if (!ok) writeError = writer.GetError().GetLastErrorString();
        options->Destroy();
        writer.FileClose();
        return ok ? path : "";
    }
    // Set only by a failed Write; empty when FileCreate is what failed.
    std::string writeError;
};

// NaN never compares equal to itself, so an expected NaN matches any NaN read. Anything else,
// infinities included, must compare equal: Same(INF, INF) is true and Same(-INF, INF) is false.
bool Same(double read, double expected) { return std::isnan(expected) ? std::isnan(read) : read == expected; }

TEST_F(ColladaNotFiniteTest, InfinitiesAndNaNReadWriteAndReadBack) {
    ASSERT_TRUE(Read(kDocument)) << AllSaid();
    const std::string written = WriteScene(scene);
    ASSERT_FALSE(written.empty()) << writeError;
    std::ifstream in(written, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Where a run makes up a whole element's text, it is bracketed by > and <, so it cannot match
    // inside a longer list. "INF -INF NaN" is the tail of the position array.
    for (const char* spelled : {"INF -INF NaN", ">INF 0 -INF<", ">NaN 0.5 INF 1<", ">INF<", "0 0 1 NaN<", ">1 NaN 1<"})
        EXPECT_NE(text.find(spelled), std::string::npos) << spelled;
    // The schema spells xs:double's specials INF, -INF and NaN. Lower-case inf and nan, the C
    // library's spelling, must not appear anywhere in the document.
    EXPECT_EQ(text.find("inf"), std::string::npos);
    EXPECT_EQ(text.find("nan"), std::string::npos);
    ExpectValidDocument(written);
    const std::string peer = LoadWithPeer(written);
    // Checks that pycollada read the values rather than rejecting them. Its printout spells them
    // in lower case.
    EXPECT_NE(peer.find("diffuse nan 0.5000 inf"), std::string::npos) << peer;
    EXPECT_NE(peer.find("1.0000 0.0000 inf -inf"), std::string::npos) << peer;

    // The files that cannot hold them refuse the export, naming the value.
    for (const char* extension : {"obj", "dxf", "3ds"}) {
        SCOPED_TRACE(extension);
        KDuzExporter* exporter = KDuzExporter::Create(manager, "");
        ASSERT_TRUE(exporter->Initialize((folder / (std::string("other.") + extension)).string().c_str()));
        // The scene still holds every not-finite value read from kDocument. Each of these formats
        // must fail the export, with a message that mentions "finite".
        EXPECT_FALSE(exporter->Export(scene));
        EXPECT_NE(std::string(exporter->GetLastErrorString()).find("finite"), std::string::npos)
            << exporter->GetLastErrorString();
        exporter->Destroy();
    }

    // Our reader gives back what we wrote.
    KDuzScene* back = KDuzScene::Create(manager, "");
    // A separate reader and a new scene, so that the loop below can check the first read (scene)
    // and the round trip (back) with the same expectations.
    KDuzReaderCollada again(manager);
    ASSERT_TRUE(ReadWith(again, back, written));
    for (KDuzScene* s : {scene, back}) {
        SCOPED_TRACE(s == scene ? "read" : "written and read");
        KDuzNode* far = s->FindNode("far");
        ASSERT_NE(far, nullptr);
        const duzVectorTemplate3<double> t = far->GetLclTranslation();
        // Same is needed even here: t[0] and t[2] are infinities, which == compares correctly, but
        // the helper keeps the check uniform with NaN.
        EXPECT_TRUE(Same(t[0], INFINITY) && Same(t[1], 0.0) && Same(t[2], -INFINITY)) << t[0] << " " << t[2];
        auto* mesh = dynamic_cast<KDuzMesh*>(far->GetNodeAttribute());
        ASSERT_NE(mesh, nullptr);
        bool infinite = false;
        bool nan = false;
        // Corners are searched rather than indexed, so the check holds whatever order the writer
        // keeps them in. Some corner must have X = +INF and Y = -INF, and some corner must have a
        // NaN Z.
        for (int i = 0; i < mesh->GetControlPointsCount(); ++i) {
            const KgeTVector p = mesh->GetControlPoints()[i];
            infinite = infinite || (std::isinf(p[0]) && std::isinf(p[1]) && p[0] > 0 && p[1] < 0);
            nan = nan || std::isnan(p[2]);
        }
        EXPECT_TRUE(infinite && nan);
        KDuzNode* spun = s->FindNode("spun");
        ASSERT_NE(spun, nullptr);
        // The NaN of the scale's Y and of the rotate angle about Z (axis 0 0 1) must reach the
        // local scaling Y and rotation Z. The camera must stay attached to the same node.
        EXPECT_TRUE(std::isnan(spun->GetLclScaling()[1]));
        EXPECT_TRUE(std::isnan(spun->GetLclRotation()[2]));
        EXPECT_NE(dynamic_cast<KDuzCamera*>(spun->GetNodeAttribute()), nullptr);
    }
}

}  // namespace notfinite
}  // namespace colladatest
