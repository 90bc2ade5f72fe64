// Numbers of a document read and written again: what the read holds in
// single precision is written in the digits it was read from, not in the
// longer digits of the double it widens to, and the next trips settle.
#include "formats/collada/ColladaWriterFixture.h"
#include "platform/Clock.h"

namespace colladatest {

TEST_F(ColladaWriterTest, NumbersReadInSinglePrecisionAreWrittenInTheirShortDigits) {
    // Holds the local date and time fixed for this scope, so that no date the writer puts in a
    // document can differ between the trips compared at the end.
    const duzplatform::ScopedFixedLocalDateTime clock({2024, 5, 6, 7, 8, 9, 0, 1});
    const std::string document =
        "<?xml version=\"1.0\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">"
        "<asset><up_axis>Y_UP</up_axis></asset>"
        "<library_effects><effect id=\"fx\"><profile_COMMON><technique sid=\"t\"><phong><diffuse>"
        "<color>0.8 0.1 0.3 1</color></diffuse><shininess><float>12.7</float></shininess></phong></technique>"
        "</profile_COMMON></effect></library_effects>"
        "<library_materials><material id=\"m\"><instance_effect url=\"#fx\"/></material></library_materials>"
        "<library_geometries><geometry id=\"g\"><mesh><source id=\"p\"><float_array id=\"pa\" count=\"9\">"
        "35.0226 0.1 -0.2 1.7 0 0 0 2.3 1e-07</float_array><technique_common><accessor source=\"#pa\" count=\"3\" "
        "stride=\"3\"><param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" "
        "type=\"float\"/></accessor></technique_common></source><vertices id=\"v\"><input semantic=\"POSITION\" "
        "source=\"#p\"/></vertices><triangles material=\"m\" count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" "
        "offset=\"0\"/><p>0 1 2</p></triangles></mesh></geometry></library_geometries>"
        "<library_visual_scenes><visual_scene id=\"vs\"><node id=\"n\"><translate>1.1 2.2 3.3</translate>"
        "<instance_geometry url=\"#g\"><bind_material><technique_common><instance_material symbol=\"m\" "
        "target=\"#m\"/></technique_common></bind_material></instance_geometry></node></visual_scene>"
        "</library_visual_scenes><scene><instance_visual_scene url=\"#vs\"/></scene></COLLADA>";
    // Each loop pass reads the last file written and writes it again. So written[0] is the first
    // trip from this hand-made document, while written[1] and written[2] are trips over our own
    // output.
    std::string path = (folder / "source.dae").string();
    std::ofstream(path, std::ios::binary) << document;
    std::string written[3];
    for (std::string& text : written) {
        scene = ReadBack(path);
        path = Write();
        ASSERT_FALSE(path.empty()) << Messages();
        text = ReadFile(path);
    }
    // Each run is the hand-made document's own text for the positions, diffuse colour, shininess
    // and translate. 1e-07 must keep its exponent form.
    for (const char* digits : {"35.0226 0.1 -0.2", "1.7 0 0", "0 2.3 1e-07", "0.8 0.1 0.3 1", ">12.7<", "1.1 2.2 3.3"})
        EXPECT_TRUE(Has(written[0], digits)) << digits << "\n" << written[0];
    // 35.0226 is not exact in single precision. Widened to double and printed in full, it would
    // begin 35.0225982, and that longer spelling must not appear.
    EXPECT_FALSE(Has(written[0], "35.0225982")) << written[0];
    // The second and third trips must be byte-identical, so numbers written once no longer drift
    // on further trips.
    EXPECT_EQ(written[1], written[2]);
}

}  // namespace colladatest
