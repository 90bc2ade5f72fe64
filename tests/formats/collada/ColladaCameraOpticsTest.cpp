// A camera's optics through our Collada reader and writer, as pycollada
// reads what we write: both fields of view, one of them without an aspect
// the camera does not hold, an orthographic height, the focal length the
// view gives through the film, and a camera several nodes show written once.
#include "ColladaReaderFixture.h"

#include <cmath>
#include <set>
#include <string>

#include "ColladaTestSupport.h"
#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/scene/KDuzCamera.h"

namespace colladatest {
namespace {

constexpr double kDegrees = 3.14159265358979323846 / 180.0;

// The peer's line of the camera element, from its projection on; empty
// when there is none.
std::string PeerCamera(const std::string& peer, const std::string& id) {
    const std::string key = "camera " + id + " ";
    const size_t at = peer.find(key);
    if (at == std::string::npos) return "";
    return peer.substr(at + key.size(), peer.find('\n', at) - at - key.size());
}

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    // A line at the start counts as one after a line end.
    const std::string lines = "\n" + text;
    for (size_t at = lines.find(part); at != std::string::npos; at = lines.find(part, at + 1)) ++count;
    return count;
}

// What a camera read holds of the document's optics.
struct Optics {
    int projection;
    int apertureMode;   // perspective only
    double fieldOfView, fieldOfViewX, fieldOfViewY;
    double zoom;        // orthographic only
    double aspect;      // 0: the camera holds none
};

// The focal length a field of view gives through the film the camera has,
// the film's width for a horizontal view (in inches, 25.4 mm each).
double FocalLength(const KDuzCamera& camera, double fieldOfView, bool horizontal) {
    const double film = horizontal ? camera.GetFilmWidth() * camera.GetFilmSqueezeRatio() : camera.GetFilmHeight();
    return film * 25.4 / (2.0 * std::tan(fieldOfView * kDegrees / 2.0));
}

void ExpectOptics(const KDuzCamera* camera, const Optics& expected) {
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetProjectionType(), expected.projection);
    const bool held = !(camera->GetAspectRatioMode() == KDuzCamera::eWindowSize && camera->GetAspectWidth() == 320.0 &&
                        camera->GetAspectHeight() == 200.0);
    if (expected.aspect > 0.0) {
        EXPECT_TRUE(held);
        const double aspect = camera->GetAspectRatioMode() == KDuzCamera::eFixedRatio
                                  ? camera->GetAspectWidth()
                                  : camera->GetAspectWidth() / camera->GetAspectHeight();
        EXPECT_NEAR(aspect, expected.aspect, 1e-6);
    } else {
        EXPECT_FALSE(held) << camera->GetAspectWidth() << " by " << camera->GetAspectHeight();
    }
    if (expected.projection == KDuzCamera::eOrthogonal) {
        EXPECT_NEAR(camera->GetOrthoZoom(), expected.zoom, 1e-6);
        return;
    }
    EXPECT_EQ(camera->GetApertureMode(), expected.apertureMode);
    const bool both = expected.apertureMode == KDuzCamera::eHorizAndVert;
    if (both) {
        EXPECT_NEAR(camera->GetFieldOfViewX(), expected.fieldOfViewX, 1e-5);
        EXPECT_NEAR(camera->GetFieldOfViewY(), expected.fieldOfViewY, 1e-5);
    } else {
        EXPECT_NEAR(camera->GetFieldOfView(), expected.fieldOfView, 1e-5);
    }
    // The lens, which the document does not hold, as the view gives it.
    const double view = both ? expected.fieldOfViewX : expected.fieldOfView;
    const double focal = FocalLength(*camera, view, expected.apertureMode != KDuzCamera::eVertical);
    EXPECT_GT(camera->GetFocalLength(), 1.0);
    EXPECT_NEAR(camera->GetFocalLength(), focal, 1e-6 * focal);
}

class ColladaCameraOpticsTest : public ColladaReaderTest {
protected:
    KDuzCamera* CameraOf(KDuzScene* in, const char* node) const {
        KDuzNode* found = in->GetRootNode()->FindChild(node, true);
        return found != nullptr ? dynamic_cast<KDuzCamera*>(found->GetNodeAttribute()) : nullptr;
    }
    KDuzNode* AddCamera(const char* name, KDuzCamera* camera) {
        KDuzNode* node = KDuzNode::Create(manager, name);
        node->SetNodeAttribute(camera);
        scene->GetRootNode()->AddChild(node);
        return node;
    }
};

// Each document's camera read, written, loaded by pycollada and read again:
// the same optics every time. Before, both fields of view were written as
// 1 by 1 degrees, a single one got an aspect of 1.6 the document never
// gave, a height was read as the width, and the lens was 0.
TEST_F(ColladaCameraOpticsTest, OpticsHoldThroughAReadAWriteAndTheirPeer) {
    const int perspective = KDuzCamera::ePerspective;
    const int orthographic = KDuzCamera::eOrthogonal;
    struct Case {
        const char* name;
        const char* projection;   // the document's technique_common
        Optics optics;
        const char* peer;         // pycollada's camera line of our write
    };
    const Case cases[] = {
        {"Both", "<perspective><xfov>60</xfov><yfov>45</yfov><znear>1</znear><zfar>100</zfar></perspective>",
         {perspective, KDuzCamera::eHorizAndVert, 0, 60, 45, 0, 0}, "perspective xfov 60.0 yfov 45.0 aspect None"},
        {"Width", "<perspective><xfov>50</xfov><znear>1</znear><zfar>100</zfar></perspective>",
         {perspective, KDuzCamera::eHorizontal, 50, 0, 0, 0, 0}, "perspective xfov 50.0 yfov None aspect None"},
        {"Height", "<perspective><yfov>30</yfov><znear>1</znear><zfar>100</zfar></perspective>",
         {perspective, KDuzCamera::eVertical, 30, 0, 0, 0, 0}, "perspective xfov None yfov 30.0 aspect None"},
        // The shape a new camera has, given by the document: held all the same.
        {"HeightAspect",
         "<perspective><yfov>30</yfov><aspect_ratio>1.6</aspect_ratio><znear>1</znear><zfar>100</zfar></perspective>",
         {perspective, KDuzCamera::eVertical, 30, 0, 0, 0, 1.6}, "perspective xfov None yfov 30.0 aspect 1.6"},
        {"WidthAspect",
         "<perspective><xfov>50</xfov><aspect_ratio>2</aspect_ratio><znear>1</znear><zfar>100</zfar></perspective>",
         {perspective, KDuzCamera::eHorizontal, 50, 0, 0, 0, 2}, "perspective xfov 50.0 yfov None aspect 2.0"},
        {"OrthoWidth", "<orthographic><xmag>7</xmag><znear>1</znear><zfar>100</zfar></orthographic>",
         {orthographic, 0, 0, 0, 0, 7, 0}, "orthographic xmag 7.0 ymag None aspect None"},
        // Our zoom is the width: the height times the aspect.
        {"OrthoHeightAspect",
         "<orthographic><ymag>5</ymag><aspect_ratio>2</aspect_ratio><znear>1</znear><zfar>100</zfar></orthographic>",
         {orthographic, 0, 0, 0, 0, 10, 2}, "orthographic xmag 10.0 ymag None aspect 2.0"},
        {"OrthoBoth", "<orthographic><xmag>3</xmag><ymag>4</ymag><znear>1</znear><zfar>100</zfar></orthographic>",
         {orthographic, 0, 0, 0, 0, 3, 0.75}, "orthographic xmag 3.0 ymag None aspect 0.75"},
        // A height alone is widened by the camera's own aspect, which it
        // then holds: the picture keeps its height.
        {"OrthoHeight", "<orthographic><ymag>5</ymag><znear>1</znear><zfar>100</zfar></orthographic>",
         {orthographic, 0, 0, 0, 0, 8, 1.6}, "orthographic xmag 8.0 ymag None aspect 1.6"},
    };
    // One document of them all, a camera and a node each.
    std::string cameras = "<library_cameras>";
    std::string nodes;
    for (const Case& c : cases) {
        cameras += std::string("<camera id=\"") + c.name + "\"><optics><technique_common>" + c.projection +
                   "</technique_common></optics></camera>";
        nodes += std::string("<node id=\"") + c.name + "Eye\"><instance_camera url=\"#" + c.name + "\"/></node>";
    }
    ASSERT_TRUE(Read(Doc(cameras + "</library_cameras>" + Scene(nodes)))) << AllSaid();
    const std::string written = (folder / "written.dae").string();
    ASSERT_TRUE(WriteScene(written));
    ExpectValidDocument(written);
    const std::string peer = LoadWithPeer(written);
    KDuzScene* again = KDuzScene::Create(manager, "");
    KDuzReaderCollada second(manager);
    ASSERT_TRUE(ReadWith(second, again, written));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string eye = std::string(c.name) + "Eye";
        {
            SCOPED_TRACE("read");
            ExpectOptics(CameraOf(scene, eye.c_str()), c.optics);
        }
        const std::string line = PeerCamera(peer, eye + "-lib");
        EXPECT_EQ(line.rfind(c.peer, 0), 0u) << line;
        SCOPED_TRACE("written and read again");
        ExpectOptics(CameraOf(again, eye.c_str()), c.optics);
    }
}

// A camera three nodes show is one element the three instance, which
// pycollada binds to each of them and our reader shares again. A node that
// animates the camera's views has an element of its own, which its channels
// target: both views of a camera that holds both, each on its own curve.
TEST_F(ColladaCameraOpticsTest, ACameraSeveralNodesShowIsWrittenOnce) {
    KDuzCamera* camera = KDuzCamera::Create(manager, "");
    camera->SetApertureMode(KDuzCamera::eHorizAndVert);
    camera->SetFieldOfViewX(70.0);
    camera->SetFieldOfViewY(50.0);
    for (const char* name : {"A", "B", "C"}) AddCamera(name, camera);
    const std::string still = (folder / "still.dae").string();
    ASSERT_TRUE(WriteScene(still));
    ExpectValidDocument(still);
    std::string peer = LoadWithPeer(still);
    EXPECT_EQ(Count(peer, "\ncamera "), 1u) << peer;
    EXPECT_EQ(PeerCamera(peer, "A-lib").rfind("perspective xfov 70.0 yfov 50.0 aspect None", 0), 0u) << peer;
    EXPECT_EQ(Count(peer, "bound camera A-lib "), 3u) << peer;
    KDuzScene* read = KDuzScene::Create(manager, "");
    KDuzReaderCollada reader(manager);
    ASSERT_TRUE(ReadWith(reader, read, still));
    const std::set<KDuzCamera*> shared{CameraOf(read, "A"), CameraOf(read, "B"), CameraOf(read, "C")};
    EXPECT_EQ(shared.size(), 1u);
    ExpectOptics(*shared.begin(), {KDuzCamera::ePerspective, KDuzCamera::eHorizAndVert, 0, 70, 50, 0, 0});

    // C animates both views.
    KDuzNode* animated = scene->GetRootNode()->FindChild("C");
    KDuzTakeNode* take = animated->CreateTakeNode("Take 001");
    ASSERT_NE(take, nullptr);
    KTime start;
    KTime end;
    end.SetSecondDouble(1.0);
    for (const auto& [curve, from, to] : {std::tuple{take->GetFieldOfViewXCurve(), 70.0f, 90.0f},
                                          std::tuple{take->GetFieldOfViewYCurve(), 50.0f, 65.0f}}) {
        ASSERT_NE(curve, nullptr);
        curve->KeySet(0, start, from, kFCurveInterpolationLinear);
        curve->KeySet(1, end, to, kFCurveInterpolationLinear);
    }
    ASSERT_TRUE(animated->SetCurrentTakeNodeByName("Take 001"));
    const std::string moving = (folder / "moving.dae").string();
    ASSERT_TRUE(WriteScene(moving));
    ExpectValidDocument(moving);
    peer = LoadWithPeer(moving);
    EXPECT_EQ(Count(peer, "\ncamera "), 2u) << peer;
    EXPECT_EQ(Count(peer, "bound camera A-lib "), 2u) << peer;
    EXPECT_EQ(Count(peer, "bound camera C-lib "), 1u) << peer;
    KDuzScene* back = KDuzScene::Create(manager, "");
    KDuzReaderCollada again(manager);
    ASSERT_TRUE(ReadWith(again, back, moving));
    KDuzTakeNode* backTake = back->GetRootNode()->FindChild("C")->GetCurrentTakeNode();
    ASSERT_NE(backTake, nullptr);
    for (const auto& [curve, from, to] : {std::tuple{backTake->GetFieldOfViewXCurve(), 70.0f, 90.0f},
                                          std::tuple{backTake->GetFieldOfViewYCurve(), 50.0f, 65.0f}}) {
        ASSERT_NE(curve, nullptr);
        ASSERT_EQ(curve->KeyGetCount(), 2);
        EXPECT_FLOAT_EQ(curve->KeyGetValue(0), from);
        EXPECT_FLOAT_EQ(curve->KeyGetValue(1), to);
    }
    ASSERT_NE(backTake->GetFieldOfViewCurve(), nullptr);
    EXPECT_EQ(backTake->GetFieldOfViewCurve()->KeyGetCount(), 0);
}

}  // namespace
}  // namespace colladatest
