// Nodes and transforms, cameras and lights: rotation order, pivot sids,
// matrices, look-at, instances, joints and default camera names.
#include "ColladaReaderFixture.h"

#include <cmath>
#include <iterator>
#include <map>
#include <sstream>
#include <utility>
#include <vector>

#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KFCurveNode.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzGlobalLightSettings.h"
#include "sdk/scene/KDuzLight.h"
#include "sdk/scene/KDuzNull.h"
#include "sdk/scene/KDuzSkeleton.h"

namespace colladatest {
namespace {

// Tests for the ColladaReaderTest fixture, each of which reads a small COLLADA document built from
// strings and then checks the scene nodes, their transform parts, their camera, light, skeleton or
// mesh attributes, and the warnings and errors that Said and CountSaid find. Cases that loop over
// inputs create a fresh scene before each read, so the node ids from an earlier case are not
// looked up again. ExpectVector compares three components within kTolerance, which is loose enough
// for numbers scanned in single precision. DescribeTree and DescribeCurves turn a subtree into
// text, so a copied subtree and a taken subtree can be compared as two strings.
constexpr double kTolerance = 1e-4;   // single-precision scanning

void ExpectVector(const KgeTVector& v, double x, double y, double z) {
    EXPECT_NEAR(v[0], x, kTolerance);
    EXPECT_NEAR(v[1], y, kTolerance);
    EXPECT_NEAR(v[2], z, kTolerance);
}
// Widens a three-component vector into a KgeTVector with w set to 0, then runs the same three
// checks within tolerance.
void ExpectVector(const duzVectorTemplate3<double>& v, double x, double y, double z) {
    ExpectVector(KgeTVector(v[0], v[1], v[2], 0.0), x, y, z);
}

TEST_F(ColladaReaderTest, RotationOrderFromDocumentOrder) {
    struct Case {
        const char* rotations;
        int order;
    };
    // Only the rotations with a plain positive unit axis decide the expected order. The single Z
    // case and the case led by a (0 0 -1) axis both expect the same value as the Z, Y, X case.
    const Case cases[] = {
        {"<rotate>0 0 1 10</rotate><rotate>0 1 0 20</rotate><rotate>1 0 0 30</rotate>", 0},
        {"<rotate>1 0 0 10</rotate><rotate>0 1 0 20</rotate><rotate>0 0 1 30</rotate>", 5},
        {"<rotate>0 1 0 10</rotate><rotate>0 0 1 20</rotate><rotate>1 0 0 30</rotate>", 1},
        {"<rotate>0 0 1 10</rotate>", 0},
        {"<rotate>0 0 -1 10</rotate><rotate>0 1 0 20</rotate>", 0},   // a free axis does not count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotations);
        // Runs each case on a new scene, so node n from the previous case is not found instead of
        // this one.
        scene = KDuzScene::Create(manager, "");
        ASSERT_TRUE(Read(Doc(Scene(std::string("<node id=\"n\">") + c.rotations + "</node>")))) << AllSaid();
        // Starts at -1, so a call that leaves order unset fails the check instead of matching an
        // expected 0.
        int order = -1;
        Node("n")->GetRotationOrder(0, order);
        EXPECT_EQ(order, c.order);
    }
}

TEST_F(ColladaReaderTest, TransformElementsAndPivotSids) {
    // The stack our writer makes: each element lands in its own piece.
    ASSERT_TRUE(Read(Doc(Scene(
        "<node id=\"n\"><translate sid=\"translate\">4 5 6</translate>"
        "<translate sid=\"rotatePivot\">7 8 9</translate>"
        "<rotate sid=\"jointOrientZ\">0 0 1 15</rotate><rotate sid=\"rz\">0 0 1 150</rotate>"
        "<rotate sid=\"post-rotationX\">1 0 0 -90</rotate>"
        "<translate sid=\"rotatePivotInverse\">-7 -8 -9</translate>"
        "<translate sid=\"scalePivotTranslation\">0.5 0 0</translate>"
        "<rotate sid=\"free\">0 0 2 0</rotate>"   // turns nothing: it may stand anywhere
        "<scale sid=\"s\">1 2 3</scale><skew>45 1 0 0 0 1 0</skew><skew>1 1 0 0 0 1 0</skew><extra/></node>"
        "<node id=\"inv\"><rotate sid=\"postRotationInverseX\">1 0 0 30</rotate></node>"))))
        << AllSaid();
    // The pivot sid and its inverse, the joint orient, post-rotation and scale pivot each land in
    // their own slot, so the stack needs no composing, as the check on the composed warning below
    // confirms.
    KDuzNode* n = Node("n");
    ASSERT_NE(n, nullptr);
    ExpectVector(n->GetLclTranslation(), 4, 5, 6);
    // The rotatePivotInverse translation (-7 -8 -9) is consumed by the pivot and does not change
    // the local translation, which stays (4 5 6).
    ExpectVector(n->GetRotationPivot(0), 7, 8, 9);
    ExpectVector(n->GetScalingOffset(0), 0.5, 0, 0);
    // The jointOrientZ rotation of 15 degrees about Z becomes the pre-rotation (0, 0, 15), kept
    // apart from the rz rotation of 150.
    ExpectVector(n->GetPreRotation(0), 0, 0, 15);
    // The post-rotationX rotation of -90 degrees about X is stored as (-90, 0, 0).
    ExpectVector(n->GetPostRotation(0), -90, 0, 0);
    ExpectVector(n->GetLclRotation(), 0, 0, 150);
    ExpectVector(n->GetLclScaling(), 1, 2, 3);
    EXPECT_TRUE(n->GetRotationActive());
    // The document holds two skew elements, yet the warning must appear exactly once.
    EXPECT_EQ(CountSaid("transform is not supported by DUZ: skew"), 1);
    EXPECT_TRUE(Said("Warning: Extra node is not supported in node"));
    // The rotation with sid free has an angle of 0 and so takes no slot, which is why this stack
    // is not composed.
    EXPECT_FALSE(Said("composed into one transform"));
    // A node with no instance element still gets an attribute, a null.
    EXPECT_TRUE(dynamic_cast<KDuzNull*>(n->GetNodeAttribute()) != nullptr);
    // Our post-rotation applies inverted: the inverse sids carry that inverse.
    ExpectVector(Node("inv")->GetPostRotation(0), -30, 0, 0);
}

TEST_F(ColladaReaderTest, StacksOurTransformCannotHoldAreComposed) {
    struct Case {
        const char* elements;
        // Expected global translation, Euler XYZ rotation in degrees and scaling after composing.
        double translation[3];
        double rotation[3];
        double scaling[3];
    };
    // Worked examples: in the first case, translating by 1 along X, turning 90 degrees about Z,
    // then translating by 1 along the turned X gives (1, 1, 0). Scaling by 2 and then translating
    // by 1 gives (2, 0, 0). A rotatePivot with no inverse translation cannot be held as a pivot,
    // so it ends up as a plain translation of (1, 2, 3). Two jointOrientX rotations of 45 degrees
    // add up to 90.
    const Case cases[] = {
        {"<translate>1 0 0</translate><rotate>0 0 1 90</rotate><translate>1 0 0</translate>",
         {1, 1, 0}, {0, 0, 90}, {1, 1, 1}},
        {"<matrix>1 0 0 1  0 1 0 2  0 0 1 3  0 0 0 1</matrix><translate>1 0 0</translate>",
         {2, 2, 3}, {0, 0, 0}, {1, 1, 1}},
        {"<rotate>0 0 1 30</rotate><rotate>0 0 1 30</rotate>", {0, 0, 0}, {0, 0, 60}, {1, 1, 1}},
        {"<scale>2 2 2</scale><translate>1 0 0</translate>", {2, 0, 0}, {0, 0, 0}, {2, 2, 2}},
        {"<translate sid=\"rotatePivot\">1 2 3</translate><rotate>0 0 1 90</rotate>", {1, 2, 3}, {0, 0, 90},
         {1, 1, 1}},
        {"<rotate sid=\"jointOrientX\">1 0 0 45</rotate><rotate sid=\"jointOrientX\">1 0 0 45</rotate>",
         {0, 0, 0}, {90, 0, 0}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elements);
        scene = KDuzScene::Create(manager, "");
        ASSERT_TRUE(Read(Doc(Scene(std::string("<node id=\"n\">") + c.elements + "</node>")))) << AllSaid();
        KDuzNode* n = Node("n");
        ASSERT_NE(n, nullptr);
        EXPECT_TRUE(Said("Warning: transforms of node n are composed into one transform"));
        // The global transform is checked because composing may spread the result over several
        // parts. Only the whole product is fixed.
        const KgeMatrix& global = n->GetGlobalTransform();
        ExpectVector(global.GetTranslation(), c.translation[0], c.translation[1], c.translation[2]);
        ExpectVector(global.GetEulerXYZ(), c.rotation[0], c.rotation[1], c.rotation[2]);
        ExpectVector(global.GetScaling(), c.scaling[0], c.scaling[1], c.scaling[2]);
        // After composing, the pivot and the pre-rotation stay at zero, so the whole stack is held
        // in translation, rotation and scaling.
        ExpectVector(n->GetRotationPivot(0), 0, 0, 0);
        ExpectVector(n->GetPreRotation(0), 0, 0, 0);
    }
}

TEST_F(ColladaReaderTest, MatrixBecomesTheLocalTransform) {
    // Row by row for column vectors: a 90 degree turn about Z, translation (1, 2, 3).
    ASSERT_TRUE(Read(Doc(Scene("<node id=\"n\"><matrix>0 -1 0 1  1 0 0 2  0 0 1 3  0 0 0 1</matrix></node>"))));
    KDuzNode* n = Node("n");
    ExpectVector(n->GetLclTranslation(), 1, 2, 3);
    // The first column (0, 1, 0) sends X to Y, which reads back as 90 degrees about Z.
    ExpectVector(n->GetLclRotation(), 0, 0, 90);
    // Every column of the upper 3 by 3 block has length 1, so the scaling is 1.
    ExpectVector(n->GetLclScaling(), 1, 1, 1);
}

TEST_F(ColladaReaderTest, NodeErrorsAndSkippedCameras) {
    struct Case {
        std::string nodes;
        const char* said;
    };
    const Case cases[] = {
        {"<node id=\"n\"><instance_geometry url=\"#nope\"/></node>", "ERROR: Library not found: #nope"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nodes);
        // A url that names no library entry makes the whole read fail, not just the node.
        EXPECT_FALSE(Read(Doc(Scene(c.nodes))));
        EXPECT_TRUE(Said(c.said)) << AllSaid();
    }
    // Elements not ours to read are skipped with a warning.
    ASSERT_TRUE(Read(Doc(Scene("<node id=\"n\"><bogus/></node><bogus/>")))) << AllSaid();
    // Both bogus elements are reported, the one inside the node and the one at scene level.
    EXPECT_EQ(CountSaid("Warning: structure bogus is not read"), 2);
    // A node with id persp is dropped along with its child under. Persp differs only in case and
    // is kept. The front node nested inside Persp is still dropped, so the name match is
    // case-sensitive and applies at any depth.
    ASSERT_TRUE(Read(Doc(Scene("<node id=\"persp\"><node id=\"under\"/></node><node id=\"Persp\">"
                               "<node id=\"front\"/></node>"))));
    EXPECT_TRUE(Said("Warning: Camera persp will not be imported."));
    EXPECT_TRUE(Said("Warning: Camera front will not be imported."));
    EXPECT_EQ(Node("persp"), nullptr);
    EXPECT_EQ(Node("under"), nullptr);
    EXPECT_NE(Node("Persp"), nullptr);
}

TEST_F(ColladaReaderTest, CamerasReadTheirOptics) {
    const std::string cameras =
        "<library_cameras>"
        "<camera id=\"y\"><optics><technique_common><perspective><yfov sid=\"fy\">45</yfov><znear>1</znear>"
        "<zfar>500</zfar></perspective></technique_common></optics></camera>"
        "<camera id=\"xy\"><optics><technique_common><perspective><xfov>60</xfov><yfov>45</yfov>"
        "<aspect_ratio>2</aspect_ratio><odd>1</odd></perspective></technique_common>"
        "<technique profile=\"MAYA\"><horizontal_aperture>1.4173</horizontal_aperture></technique>"
        "</optics></camera>"
        "<camera id=\"o\"><optics><technique_common><orthographic><xmag>3</xmag><ymag>4</ymag>"
        "</orthographic></technique_common></optics></camera>"
        "</library_cameras>";
    ASSERT_TRUE(Read(Doc(cameras + Scene("<node id=\"cy\"><instance_camera url=\"#y\"/></node>"
                                         "<node id=\"cxy\"><lookat>0 0 10  0 0 0  0 1 1</lookat>"
                                         "<instance_camera url=\"#xy\"/></node>"
                                         "<node id=\"co\"><instance_camera url=\"#o\"/></node>"))))
        << AllSaid();
    auto* y = dynamic_cast<KDuzCamera*>(Node("cy")->GetNodeAttribute());
    ASSERT_NE(y, nullptr);
    // A yfov alone expects aperture mode 2, while a camera with both xfov and yfov expects mode 0.
    EXPECT_DOUBLE_EQ(y->GetFieldOfView(), 45.0);
    EXPECT_EQ(y->GetApertureMode(), 2);
    EXPECT_DOUBLE_EQ(y->GetNearPlane(), 1.0);
    EXPECT_DOUBLE_EQ(y->GetFarPlane(), 500.0);
    // Each camera node here expects a post-rotation of -90 degrees about Y.
    ExpectVector(Node("cy")->GetPostRotation(0), 0, -90, 0);

    auto* xy = dynamic_cast<KDuzCamera*>(Node("cxy")->GetNodeAttribute());
    ASSERT_NE(xy, nullptr);
    EXPECT_EQ(xy->GetApertureMode(), 0);
    // Worked example: 1.4173 / 2.54 = 0.557992..., kept as 0.55799.
    EXPECT_NEAR(xy->GetFilmWidth(), 0.55799, 1e-9);   // truncated at five decimals
    // An aspect_ratio of 2 makes the aspect height half the aspect width.
    EXPECT_NEAR(xy->GetAspectHeight(), xy->GetAspectWidth() / 2.0, 1e-9);
    EXPECT_TRUE(Said("Warning: Unrecognized camera parameter: odd"));
    // Look-at: from +Z towards the origin; an up not square to the view is made square.
    ExpectVector(Node("cxy")->GetLclTranslation(), 0, 0, 10);
    ExpectVector(Node("cxy")->GetLclRotation(), 0, 0, 0);
    EXPECT_NEAR(xy->GetFocusDistance(), 10.0, kTolerance);

    auto* o = dynamic_cast<KDuzCamera*>(Node("co")->GetNodeAttribute());
    ASSERT_NE(o, nullptr);
    // The orthographic camera expects projection type 1.
    EXPECT_EQ(o->GetProjectionType(), 1);
    // The zoom is the width; the height gives the aspect.
    EXPECT_DOUBLE_EQ(o->GetOrthoZoom(), 3.0);
    // Worked example: xmag 3 over ymag 4 gives 0.75.
    EXPECT_NEAR(o->GetAspectWidth() / o->GetAspectHeight(), 0.75, 1e-12);
}

// A look-at whose up lies along the view (or whose eye is its interest)
// has no frame of its own: the node still turns rather than flattens its
// mesh, and a warning names it.
// The writer truncates a film size in centimetres at five decimals: read to
// the nearest five decimals in inches, it is the size written, and a film
// does not shrink by a step on every read of a file written.
TEST_F(ColladaReaderTest, FilmSizesReadBackAsWritten) {
    const struct {
        const char* text;   // what the writer writes for the film size below
        double inches;
    } cases[] = {{"1.55442", 0.61198}, {"2.07263", 0.816}, {"2.53999", 1.0}, {"1.4173", 0.55799}};
    std::string cameras = "<library_cameras>";
    std::string nodes;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string id = "c" + std::to_string(i);
        // Every camera writes the same text as both its vertical and horizontal aperture, so one
        // expected value checks both the film height and the film width.
        cameras += "<camera id=\"" + id + "\"><optics><technique_common><perspective><yfov>45</yfov></perspective>"
                   "</technique_common><technique profile=\"MAYA\"><vertical_aperture>" + cases[i].text +
                   "</vertical_aperture><horizontal_aperture>" + cases[i].text +
                   "</horizontal_aperture></technique></optics></camera>";
        // Node ids carry an n prefix, so they differ from the camera ids they instance.
        nodes += "<node id=\"n" + id + "\"><instance_camera url=\"#" + id + "\"/></node>";
    }
    ASSERT_TRUE(Read(Doc(cameras + "</library_cameras>" + Scene(nodes)))) << AllSaid();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].text);
        auto* camera = dynamic_cast<KDuzCamera*>(Node(("nc" + std::to_string(i)).c_str())->GetNodeAttribute());
        ASSERT_NE(camera, nullptr);
        // This is an exact double comparison: the film size must equal the rounded five-decimal
        // value, not just come near it.
        EXPECT_DOUBLE_EQ(camera->GetFilmWidth(), cases[i].inches);
        EXPECT_DOUBLE_EQ(camera->GetFilmHeight(), cases[i].inches);
    }
}

// Angles made from a turn about any axis are single precision, as the
// numbers read are: written and read again, they are the same.
TEST_F(ColladaReaderTest, TransformsMadeFromOtherValuesAreSinglePrecision) {
    // A turn about an arbitrary axis followed by two rotations that share the rotateZ sid gives
    // angles derived from other values, not copied from the text.
    ASSERT_TRUE(Read(Doc(Scene("<node id=\"n\"><rotate>-0.1346580535 0.9616637826 0.238893196 60.75299730617286"
                               "</rotate><rotate sid=\"rotateZ\">0 0 1 10.1</rotate>"
                               "<rotate sid=\"rotateZ\">0 0 1 0.3</rotate></node>"))))
        << AllSaid();
    KDuzNode* node = Node("n");
    ASSERT_NE(node, nullptr);
    const auto rotation = node->GetLclRotation();
    // Requires a rotation well away from zero, so an all-zero result cannot pass the float
    // round-trip check trivially.
    EXPECT_GT(std::fabs(rotation[0]) + std::fabs(rotation[1]) + std::fabs(rotation[2]), 1.0);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(rotation[k], static_cast<double>(static_cast<float>(rotation[k]))) << k << " " << rotation[k];
}

TEST_F(ColladaReaderTest, DegenerateLookAtKeepsAValidFrameAndWarns) {
    // A single-triangle mesh, so that a flattened frame would be visible on a real mesh.
    const std::string geometry =
        "<library_geometries><geometry id=\"g\"><mesh><source id=\"p\"><float_array id=\"pa\" count=\"9\">"
        "0 0 0 1 0 0 0 1 0</float_array><technique_common><accessor source=\"#pa\" count=\"3\" stride=\"3\">"
        "<param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" type=\"float\"/>"
        "</accessor></technique_common></source><vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/>"
        "</vertices><triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><p>0 1 2</p>"
        "</triangles></mesh></geometry></library_geometries>";
    const struct {
        const char* lookat;
        bool degenerate;
    } cases[] = {
        {"0 0 10  0 0 0  0 1 0", false},
        {"0 10 0  0 0 0  0 1 0", true},    // up along the view
        {"0 0 10  0 0 10  0 1 0", true},   // the eye at the interest
        {"0 0 10  0 0 0  0 0 0", true},    // no up
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lookat);
        scene = KDuzScene::Create(manager, "");
        ASSERT_TRUE(Read(Doc(geometry + Scene(std::string("<node id=\"n\"><lookat>") + c.lookat +
                                              "</lookat><instance_geometry url=\"#g\"/></node>"))))
            << AllSaid();
        // Copies the global transform by value, because its translation is cleared next.
        const KgeMatrix global = Node("n")->GetGlobalTransform();
        // A rotation: its determinant is 1.
        KgeMatrix rotation = global;
        // With the translation cleared, Data() holds the rotation in elements 0 to 2, 4 to 6 and 8
        // to 10 of the 16.
        rotation.SetTranslationKeepRS(KgeTVector(0, 0, 0, 1));
        const double* m = rotation.Data();
        // Expands the 3 by 3 determinant along its first row. It gives 1 for a rotation, 0 for a
        // frame that flattens the mesh, and -1 for a mirrored frame.
        const double determinant = m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) +
                                   m[2] * (m[4] * m[9] - m[5] * m[8]);
        EXPECT_NEAR(determinant, 1.0, 1e-6);
        // Said is compared with the degenerate flag, so the sound look-at must log no warning and
        // each degenerate one must log it.
        EXPECT_EQ(Said("Warning: <lookat> of node n (line 2) has no view or an up along its view"), c.degenerate)
            << AllSaid();
    }
}

TEST_F(ColladaReaderTest, LightsAndAmbient) {
    const std::string lights =
        "<library_lights>"
        "<light id=\"a1\"><technique_common><ambient><color>0.1 0.1 0.1</color></ambient></technique_common></light>"
        "<light id=\"a2\"><technique_common><ambient><color>0.2 0.2 0.2</color></ambient></technique_common></light>"
        "<light id=\"s\"><technique_common><spot><color sid=\"c\">1 0.5 0</color><falloff_angle>30</falloff_angle>"
        "<constant_attenuation>1</constant_attenuation></spot></technique_common>"
        "<technique profile=\"MAYA\"><intensity>1</intensity></technique></light>"
        "<light id=\"p\"><technique_common><point><constant_attenuation>1</constant_attenuation>"
        "<glow>1</glow></point></technique_common></light>"
        "<light id=\"bare\"/>"
        "</library_lights>";
    ASSERT_TRUE(Read(Doc(lights + Scene("<node id=\"ns\"><instance_light url=\"#s\"/></node>"
                                        "<node id=\"np\"><instance_light url=\"#p\"/></node>"
                                        "<node id=\"na\"><instance_light url=\"#a1\"/></node>"))))
        << AllSaid();
    // Only a1 is instanced, yet the expected ambient is 0.1 + 0.2 = 0.3, so every ambient light in
    // the library adds to the scene ambient. The library also holds a light with no content, and
    // the read must still succeed.
    const KDuzRGBAColor ambient = scene->GetGlobalLightSettings()->GetAmbientColor();
    EXPECT_NEAR(ambient.mRed, 0.3, 1e-6);
    EXPECT_NEAR(ambient.mBlue, 0.3, 1e-6);
    auto* spot = dynamic_cast<KDuzLight*>(Node("ns")->GetNodeAttribute());
    ASSERT_NE(spot, nullptr);
    EXPECT_EQ(spot->GetLightType(), KDuzLight::eSpot);
    EXPECT_DOUBLE_EQ(spot->GetConeAngle(), 30.0);
    // A MAYA intensity of 1 is expected to read as 100.
    EXPECT_DOUBLE_EQ(spot->GetIntensity(), 100.0);
    // The spot node gets a post-rotation of -90 degrees about X, while the point node below gets
    // none.
    ExpectVector(Node("ns")->GetPostRotation(0), -90, 0, 0);
    auto* point = dynamic_cast<KDuzLight*>(Node("np")->GetNodeAttribute());
    ASSERT_NE(point, nullptr);
    ExpectVector(Node("np")->GetPostRotation(0), 0, 0, 0);
    // Both the spot and the point hold constant_attenuation, but the warning must be counted once.
    EXPECT_EQ(CountSaid("light parameter not supported by DUZ: <constant_attenuation>"), 1);
    EXPECT_TRUE(Said("Warning: Unknown light parameter <glow> on light \"p\""));
    // An ambient light has no object: its node keeps a null.
    EXPECT_NE(dynamic_cast<KDuzNull*>(Node("na")->GetNodeAttribute()), nullptr);
}

TEST_F(ColladaReaderTest, CameraWithoutOpticsFails) {
    // Each camera is checked even though no node instances it: a camera without optics, or with
    // optics but no technique, fails the whole read.
    EXPECT_FALSE(Read(Doc("<library_cameras><camera id=\"c\"/></library_cameras>")));
    EXPECT_TRUE(Said("ERROR: Camera node c has no <optics> node."));
    EXPECT_FALSE(Read(Doc("<library_cameras><camera id=\"c\"><optics/></camera></library_cameras>")));
    EXPECT_TRUE(Said("ERROR: no <technique> node found for camera node c"));
}

TEST_F(ColladaReaderTest, JointNodesBecomeLimbSkeletons) {
    ASSERT_TRUE(Read(Doc(Scene("<node id=\"j\" type=\"JOINT\"><node id=\"k\" type=\"JOINT\"/></node>"))));
    // Only the child joint's attribute is checked here. It must be a limb node whose parent stays
    // the outer joint.
    auto* skeleton = dynamic_cast<KDuzSkeleton*>(Node("k")->GetNodeAttribute());
    ASSERT_NE(skeleton, nullptr);
    EXPECT_EQ(skeleton->GetSkeletonType(), KDuzSkeleton::eLimbNode);
    EXPECT_EQ(Node("k")->GetParent(), Node("j"));
}


// What a node and its subtree hold, as text: the settings, attribute and
// take curves that a copy of a node carries.
void DescribeCurves(const KFCurveNode* curves, std::ostringstream& out) {
    // A missing curve node writes nothing, so a node without curves adds only its take count.
    if (curves == nullptr) return;
    // Writes each curve node's name with its children nested inside one pair of brackets, so both
    // the names and the tree shape are compared.
    out << " [" << curves->GetName();
    for (int i = 0; i < curves->GetChildCount(); ++i) DescribeCurves(curves->GetChild(i), out);
    out << "]";
}

void DescribeTree(KDuzNode* node, std::ostringstream& out) {
    // Prints a labelled vector from its first three components.
    auto vector = [&](const char* label, const KgeTVector& v) {
        out << ' ' << label << '(' << v[0] << ' ' << v[1] << ' ' << v[2] << ')';
    };
    auto vector3 = [&](const char* label, const duzVectorTemplate3<double>& v) {
        vector(label, KgeTVector(v[0], v[1], v[2], 0.0));
    };
    int order = -1;
    // -1 stays in the text if the order is never set.
    node->GetRotationOrder(0, order);
    // Names are left out: the second tree's are made unique.
    out << "children=" << node->GetChildCount() << " shading=" << node->GetShadingMode()
        << " visible=" << node->GetVisibility() << " pivots=" << node->GetPivotState(0) << node->GetPivotState(1)
        << " order=" << order << " active=" << node->GetRotationActive();
    vector3("t", node->GetLclTranslation());
    vector3("r", node->GetLclRotation());
    vector3("s", node->GetLclScaling());
    // Both pivot sets, 0 and 1, are written, so a difference in either set shows up.
    for (int set = 0; set < 2; ++set) {
        vector("roff", node->GetRotationOffset(set));
        vector("rpiv", node->GetRotationPivot(set));
        vector("pre", node->GetPreRotation(set));
        vector("post", node->GetPostRotation(set));
        vector("soff", node->GetScalingOffset(set));
        vector("spiv", node->GetScalingPivot(set));
    }
    KDuzObject* attribute = node->GetNodeAttribute();
    // Both the attribute count and the attribute type are written, so a taken tree cannot lose a
    // second attribute unseen.
    out << " attributes=" << node->GetNodeAttributeCount() << " type=" << KDuzNode::GetAttributeTypeOf(attribute);
    if (auto* mesh = dynamic_cast<KDuzMesh*>(attribute)) {
        out << " points=" << mesh->GetControlPointsCount() << " polygons=" << mesh->GetPolygonCount()
            << " layers=" << mesh->GetLayerCount() << " materials=" << mesh->GetMaterialCount()
            << " textures=" << mesh->GetTextureCount();
        // Writes every control point, so the geometry itself is compared, not just its counts.
        for (int i = 0; i < mesh->GetControlPointsCount(); ++i) vector("p", mesh->GetControlPoints()[i]);
    } else if (auto* camera = dynamic_cast<KDuzCamera*>(attribute)) {
        vector("eye", camera->GetPosition());
        vector("interest", camera->GetInterestPosition());
        vector("up", camera->GetUpVector());
        out << " focus=" << camera->GetFocusDistance() << " fov=" << camera->GetFieldOfView();
    } else if (auto* light = dynamic_cast<KDuzLight*>(attribute)) {
        out << " light=" << light->GetLightType() << " cone=" << light->GetConeAngle();
    }
    out << " takes=" << node->GetTakeNodeCount();
    // Only the current take's curves are described. Other takes show up through the take count
    // alone.
    if (KDuzTakeNode* take = node->GetCurrentTakeNode()) DescribeCurves(take->GetCurveNode(), out);
    out << '\n';
    // Recurses into the children in order, giving a depth-first text where a parent line comes
    // before its children.
    for (int i = 0; i < node->GetChildCount(); ++i) DescribeTree(node->GetChild(i), out);
}

// The last instance of a visual scene takes its nodes rather than copying
// them; the first instance is a copy. Both must hold the same: cameras with a
// look-at, lights, nodes under turned frames, joints, textured meshes, a
// second instance on one node and nodes of library_nodes.
TEST_F(ColladaReaderTest, NodesTakenFromTheVisualSceneHoldWhatCopiesHold) {
    const std::string libraries =
        "<library_images><image id=\"img\"><init_from>./checker.png</init_from></image></library_images>"
        "<library_effects><effect id=\"fx\"><profile_COMMON><technique sid=\"t\"><lambert><diffuse>"
        "<texture texture=\"img\" texcoord=\"UV0\"/></diffuse></lambert></technique></profile_COMMON>"
        "</effect></library_effects>"
        "<library_materials><material id=\"mat\"><instance_effect url=\"#fx\"/></material></library_materials>"
        "<library_geometries><geometry id=\"g\"><mesh>"
        "<source id=\"p\"><float_array count=\"9\">0 0 0 1 0 0 0 1 0</float_array><technique_common>"
        "<accessor count=\"3\" stride=\"3\"/></technique_common></source>"
        "<source id=\"t\"><float_array count=\"6\">0 0 1 0 0 1</float_array><technique_common>"
        "<accessor count=\"3\" stride=\"2\"/></technique_common></source>"
        "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices>"
        "<triangles count=\"1\" material=\"sym\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
        "<input semantic=\"TEXCOORD\" source=\"#t\" offset=\"0\" set=\"0\"/><p>0 1 2</p></triangles>"
        "</mesh></geometry></library_geometries>"
        "<library_cameras><camera id=\"C\"><optics><technique_common><perspective><yfov>40</yfov>"
        "<znear>1</znear><zfar>100</zfar></perspective></technique_common></optics></camera></library_cameras>"
        "<library_lights><light id=\"L\"><technique_common><spot><color>1 1 1</color></spot>"
        "</technique_common></light></library_lights>"
        "<library_nodes><node id=\"lib\"><translate>0 1 0</translate><instance_geometry url=\"#g\"/></node>"
        "</library_nodes>";
    // Binds the material symbol sym to mat and maps the effect's UV0 texcoord to TEXCOORD set 0,
    // so the mesh gets a texture.
    const std::string bound =
        "<instance_geometry url=\"#g\"><bind_material><technique_common>"
        "<instance_material symbol=\"sym\" target=\"#mat\"><bind_vertex_input semantic=\"UV0\" "
        "input_semantic=\"TEXCOORD\" input_set=\"0\"/></instance_material></technique_common></bind_material>"
        "</instance_geometry>";
    // Five top-level nodes: body, eye, lamp, j and again, which is what tops counts.
    const std::string nodes =
        "<node id=\"body\"><node id=\"inner\"><translate>1 2 3</translate>" + bound + "</node>" + bound +
        "<instance_light url=\"#L\"/></node>"
        "<node id=\"eye\"><lookat>0 0 10 0 0 0 0 1 0</lookat><instance_camera url=\"#C\"/>"
        "<node id=\"under-eye\"><translate>1 0 0</translate></node></node>"
        "<node id=\"lamp\"><rotate>1 0 0 45</rotate><instance_light url=\"#L\"/><node id=\"under-lamp\"/></node>"
        "<node id=\"j\" type=\"JOINT\"><node id=\"k\" type=\"JOINT\"/></node>"
        "<node id=\"again\">" + bound + "</node>";
    const int tops = 5;
    const std::string instanced = "<node id=\"ref\"><instance_node url=\"#lib\"/></node>";
    // Runs once without and once with a node that instances a library node, which adds one
    // top-level node.
    for (const std::string& extra : {std::string(), instanced}) {
        SCOPED_TRACE(extra);
        scene = KDuzScene::Create(manager, "");
        // The visual scene is instanced twice, so the root gets both trees: first the copy, then
        // the taken nodes.
        ASSERT_TRUE(Read(Doc(libraries + "<library_visual_scenes><visual_scene id=\"vs\">" + nodes + extra +
                             "</visual_scene></library_visual_scenes><scene><instance_visual_scene url=\"#vs\"/>"
                             "<instance_visual_scene url=\"#vs\"/></scene>")))
            << AllSaid();
        KDuzNode* root = scene->GetRootNode();
        const int count = tops + (extra.empty() ? 0 : 1);
        // The root must hold one copy and one take of every top-level node, for example 2 * 5 = 10
        // without the extra node.
        ASSERT_EQ(root->GetChildCount(), 2 * count);
        // Pairs each copied top-level node with the taken node at the same position and compares
        // their full descriptions.
        for (int i = 0; i < count; ++i) {
            std::ostringstream copied;
            std::ostringstream taken;
            DescribeTree(root->GetChild(i), copied);
            DescribeTree(root->GetChild(count + i), taken);
            EXPECT_EQ(taken.str(), copied.str());
        }
        // The scene lists both trees' nodes and meshes in the same order.
        std::map<const KDuzObject*, std::pair<int, int>> places;   // tree, place in it
        for (int tree = 0; tree < 2; ++tree) {
            std::vector<KDuzNode*> pending;
            // Pushes the top-level nodes in reverse, so popping from the back visits them first to
            // last.
            for (int i = count - 1; i >= 0; --i) pending.push_back(root->GetChild(tree * count + i));
            int place = 0;
            while (!pending.empty()) {
                KDuzNode* node = pending.back();
                pending.pop_back();
                places[node] = {tree, place};
                // An attribute gets the place of its node, so meshes are ordered by the nodes that
                // own them.
                if (node->GetNodeAttribute() != nullptr) places[node->GetNodeAttribute()] = {tree, place};
                ++place;
                // Children are pushed in reverse for the same reason, which makes place a
                // pre-order index within each tree.
                for (int i = node->GetChildCount() - 1; i >= 0; --i) pending.push_back(node->GetChild(i));
            }
        }
        std::vector<int> order[2][2];   // [nodes or meshes][tree]
        // Walks the scene's node list and keeps, per tree, the places in the order listed. Objects
        // in neither tree, such as the root, are not in the map and are skipped.
        for (int i = 0; i < scene->GetNodeCount(); ++i) {
            const auto found = places.find(scene->GetNode(i));
            if (found != places.end()) order[0][found->second.first].push_back(found->second.second);
        }
        for (int i = 0; i < scene->GetGeometryCount(); ++i) {
            const auto found = places.find(scene->GetGeometry(i));
            if (found != places.end()) order[1][found->second.first].push_back(found->second.second);
        }
        // The two trees' nodes, and then their meshes, must appear in the scene lists in the same
        // relative order.
        EXPECT_EQ(order[0][1], order[0][0]);
        EXPECT_EQ(order[1][1], order[1][0]);
        // Makes sure some meshes were found, so the geometry comparison above is not passed by two
        // empty lists.
        EXPECT_FALSE(order[1][0].empty());
        // count + tops - 1 picks the taken copy of again, the fifth top-level node, whether or not
        // the extra node is present.
        auto* mesh = dynamic_cast<KDuzMesh*>(root->GetChild(count + tops - 1)->GetNodeAttribute());
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->GetTextureCount(), 1);
    }
}

}  // namespace
}  // namespace colladatest

namespace colladatest {
namespace {

// What a read of small nodes leaves beyond the nodes themselves: a visual
// scene read straight into the target makes no scene object of its own
// (each holds its settings and their cameras, more than a thousand small
// nodes), and a small mesh's arrays hold no room beyond their entries. Read
// as it is parsed, and as a whole tree (library nodes).
TEST_F(ColladaReaderTest, SmallNodesLeaveNoSpareSceneOrArrayRoom) {
    // Four points, one normal and four UVs. The two triangles list six corners, each with a
    // position or UV index at offset 0 and a normal index at offset 1.
    const std::string geometry =
        "<library_geometries><geometry id=\"g\"><mesh>"
        "<source id=\"p\"><float_array count=\"12\">0 0 0 1 0 0 1 1 0 0 1 0</float_array><technique_common>"
        "<accessor count=\"4\" stride=\"3\"/></technique_common></source>"
        "<source id=\"n\"><float_array count=\"3\">0 0 1</float_array><technique_common>"
        "<accessor count=\"1\" stride=\"3\"/></technique_common></source>"
        "<source id=\"t\"><float_array count=\"8\">0 0 1 0 1 1 0 1</float_array><technique_common>"
        "<accessor count=\"4\" stride=\"2\"/></technique_common></source>"
        "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices>"
        "<triangles count=\"2\" material=\"sym\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
        "<input semantic=\"NORMAL\" source=\"#n\" offset=\"1\"/><input semantic=\"TEXCOORD\" source=\"#t\" "
        "offset=\"0\" set=\"0\"/><p>0 0 1 0 2 0 0 0 2 0 3 0</p></triangles></mesh></geometry></library_geometries>";
    const std::string library = "<library_nodes><node id=\"lib\"/></library_nodes>";
    // First reads the nodes as parsed, then reads with a node that instances a library node, as a
    // whole tree.
    for (const bool whole : {false, true}) {
        SCOPED_TRACE(whole ? "whole tree" : "as parsed");
        scene = KDuzScene::Create(manager, "");
        // Counts the scene objects before the read, so the check after it sees whether the read
        // leaves an extra one.
        const int scenes = manager->GetObjectCount(KDuzScene::ClassId());
        const std::string nodes = "<node id=\"a\"><translate>1 0 0</translate><instance_geometry url=\"#g\"/></node>" +
                                  std::string(whole ? "<node id=\"b\"><instance_node url=\"#lib\"/></node>" : "");
        ASSERT_TRUE(Read(Doc(geometry + (whole ? library : "") + Scene(nodes)))) << AllSaid();
        EXPECT_EQ(manager->GetObjectCount(KDuzScene::ClassId()), scenes);
        ASSERT_EQ(scene->GetRootNode()->GetChildCount(), whole ? 2 : 1);
        // Child 0 is node a, which carries the mesh.
        auto* mesh = dynamic_cast<KDuzMesh*>(scene->GetRootNode()->GetChild(0)->GetNodeAttribute());
        ASSERT_NE(mesh, nullptr);
        const KDuzLayer* layer = mesh->GetLayer(0);
        ASSERT_NE(layer, nullptr);
        ASSERT_NE(layer->GetNormals(), nullptr);
        ASSERT_NE(layer->GetUVs(), nullptr);
        ASSERT_NE(layer->GetMaterials(), nullptr);
        const KDynamicArray* arrays[] = {&mesh->GetControlPointArray().Untyped(),
                                         &mesh->GetPolygonArray().Untyped(),
                                         &mesh->GetPolygonVertexArray().Untyped(),
                                         &layer->GetNormals()->GetDirectArray().Untyped(),
                                         &layer->GetUVs()->GetDirectArray().Untyped(),
                                         &layer->GetUVs()->GetIndexArray().Untyped(),
                                         &layer->GetMaterials()->GetDirectArray().Untyped(),
                                         &layer->GetMaterials()->GetIndexArray().Untyped()};
        // Worked counts: 4 points, 2 triangles, 6 polygon corners, the one normal spread over all
        // 6 corners, 4 UVs indexed by the 6 corners, and 1 material with 1 index.
        const int counts[] = {4, 2, 6, 6, 4, 6, 1, 1};
        for (size_t i = 0; i < std::size(arrays); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(arrays[i]->Count(), counts[i]);
            // Capacity must equal count, so no array holds room beyond its entries.
            EXPECT_EQ(arrays[i]->Capacity(), counts[i]);
        }
    }
}

}  // namespace
}  // namespace colladatest
