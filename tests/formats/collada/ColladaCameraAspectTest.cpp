// A camera's aspect_ratio is the aspect of the picture it renders: viewers
// build its frustum from it and its one field of view. What a document says
// stays so through our reader and writer, and a camera made here writes the
// render aspect its caller set, whatever its film.
#include "ColladaReaderFixture.h"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "ColladaTestSupport.h"
#include "sdk/scene/KDuzCamera.h"

namespace colladatest {
namespace {

const std::string kWideCamera =
    "<library_cameras><camera id=\"wide\"><optics><technique_common><perspective><xfov>60</xfov>"
    "<aspect_ratio>1.7777778</aspect_ratio><znear>0.1</znear><zfar>1000</zfar></perspective>"
    "</technique_common></optics></camera></library_cameras>";

// The peer's xfov, yfov and aspect_ratio of the camera (-1 for None); empty
// when it has no such camera.
std::vector<double> PeerOptics(const std::string& peer, const std::string& id) {
    const std::string key = "camera " + id + " perspective ";
    const size_t at = peer.find(key);
    if (at == std::string::npos) return {};
    std::istringstream line(peer.substr(at + key.size(), peer.find('\n', at) - at - key.size()));
    std::vector<double> values;
    std::string name;
    std::string value;
    while (values.size() < 3 && line >> name >> value) values.push_back(value == "None" ? -1.0 : std::stod(value));
    return values;
}

void ExpectOptics(const std::vector<double>& peer, const std::vector<double>& expected) {
    ASSERT_EQ(peer.size(), expected.size());
    for (size_t i = 0; i < peer.size(); ++i) EXPECT_NEAR(peer[i], expected[i], 1e-6) << "value " << i;
}

class ColladaCameraAspectTest : public ColladaReaderTest {};

TEST_F(ColladaCameraAspectTest, AWideCameraKeepsItsAspectAndFieldsOfViewThroughTrips) {
    std::string path = Write("wide.dae", Doc(kWideCamera + Scene("<node id=\"eye\"><instance_camera url=\"#wide\"/></node>")));
    ExpectOptics(PeerOptics(LoadWithPeer(path), "wide"), {60.0, -1.0, 1.7777778});
    for (int trip = 1; trip <= 2; ++trip) {
        SCOPED_TRACE(trip);
        ASSERT_TRUE(ReadFile(path)) << AllSaid();
        path = (folder / ("trip" + std::to_string(trip) + ".dae")).string();
        ASSERT_TRUE(WriteScene(path));
        scene->Destroy();
        scene = KDuzScene::Create(manager, "");
        ExpectOptics(PeerOptics(LoadWithPeer(path), "eye-lib"), {60.0, -1.0, 1.7777778});
    }
}

// Each way of holding the render aspect, and a film of another shape.
TEST_F(ColladaCameraAspectTest, CamerasWriteTheRenderAspectTheirCallersSet) {
    struct Case {
        const char* name;
        KDuzCamera::ECameraAspectRatioMode mode;
        double width, height, pixelRatio;
        double aspect;
    };
    const Case cases[] = {
        {"resolution", KDuzCamera::eFixedResolution, 1920, 1080, 1.0, 16.0 / 9.0},
        {"window", KDuzCamera::eWindowSize, 640, 480, 2.0, 640.0 / 480.0 * 2.0},
        {"ratio", KDuzCamera::eFixedRatio, 2.35, 1, 1.0, 2.35},
        {"width", KDuzCamera::eFixedWidth, 1000, 0.5, 1.0, 2.0},
        {"height", KDuzCamera::eFixedHeight, 1.25, 800, 1.0, 1.25},
    };
    for (const Case& c : cases) {
        KDuzCamera* camera = KDuzCamera::Create(manager, "");
        camera->SetFilmWidth(0.816);
        camera->SetFilmHeight(0.612);
        camera->SetApertureMode(KDuzCamera::eHorizontal);
        camera->SetFieldOfView(50.0);
        camera->SetAspect(c.mode, c.width, c.height);
        camera->SetPixelRatio(c.pixelRatio);
        KDuzNode* node = KDuzNode::Create(manager, c.name);
        node->SetNodeAttribute(camera);
        scene->GetRootNode()->AddChild(node);
    }
    const std::string path = (folder / "made.dae").string();
    ASSERT_TRUE(WriteScene(path));
    const std::string peer = LoadWithPeer(path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectOptics(PeerOptics(peer, std::string(c.name) + "-lib"), {50.0, -1.0, c.aspect});
    }
}

// A camera that holds both fields of view writes both: those it was given,
// and for one it was not, what the other (or its own field of view, across
// the width) gives through its aspect, never the 1 degree it holds until
// set. The document says no aspect of its own then.
TEST_F(ColladaCameraAspectTest, ACameraOfBothFieldsWritesWhatItsFieldsOrViewAndAspectGive) {
    const auto turn = [](double degrees, double ratio) {
        return 2.0 * std::atan(std::tan(degrees * M_PI / 360.0) * ratio) * 180.0 / M_PI;
    };
    struct Case {
        const char* name;
        double x, y;           // the fields set; 0 for none
        double fieldOfView;    // set when not 0
        double ratio;          // a fixed picture ratio set when not 0
        double expectedX, expectedY;
    };
    const Case cases[] = {
        {"new", 0, 0, 0, 0, 40.0, turn(40.0, 1.0 / 1.6)},
        {"view", 0, 0, 50, 2.0, 50.0, turn(50.0, 0.5)},
        {"wide", 60, 0, 0, 2.0, 60.0, turn(60.0, 0.5)},
        {"tall", 0, 30, 0, 2.0, turn(30.0, 2.0), 30.0},
        {"both", 70, 50, 0, 2.0, 70.0, 50.0},
    };
    for (const Case& c : cases) {
        KDuzCamera* camera = KDuzCamera::Create(manager, "");
        camera->SetFilmWidth(0.816);
        camera->SetFilmHeight(0.612);
        camera->SetApertureMode(KDuzCamera::eHorizAndVert);
        if (c.x != 0) camera->SetFieldOfViewX(c.x);
        if (c.y != 0) camera->SetFieldOfViewY(c.y);
        if (c.fieldOfView != 0) camera->SetFieldOfView(c.fieldOfView);
        if (c.ratio != 0) camera->SetAspect(KDuzCamera::eFixedRatio, c.ratio, 1.0);
        KDuzNode* node = KDuzNode::Create(manager, c.name);
        node->SetNodeAttribute(camera);
        scene->GetRootNode()->AddChild(node);
    }
    const std::string path = (folder / "both.dae").string();
    ASSERT_TRUE(WriteScene(path));
    const std::string peer = LoadWithPeer(path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectOptics(PeerOptics(peer, std::string(c.name) + "-lib"), {c.expectedX, c.expectedY, -1.0});
    }
}

}  // namespace
}  // namespace colladatest
