// Cameras and lights under their own mirror or shear: they look and shine
// where pycollada sees them (the node's transform applied to the look, up
// and shine of the document), their children land where pycollada puts
// them, and both hold after our writer writes the scene and our reader
// reads it back.
#include <cmath>
#include <string>
#include <vector>

#include "formats/WorldPoints.h"
#include "formats/collada/ColladaTestSupport.h"
#include "formats/collada/ColladaWriterFixture.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzLight.h"

namespace colladatest {
namespace attributeframes {

enum Kind { kCamera, kSpot, kDirectional };
const char* const kKindNames[] = {"camera", "spot", "directional"};

// A node carrying the attribute `id` of the kind under `transforms`, with a
// child holding the tetrahedron (and, below `deeper`, a grandchild).
struct Holder {
    std::string node;
    Kind kind;
    std::string transforms;
    bool deeper = false;
    // The camera or light is the node's second instance, after a geometry's:
    // a node of its own under the node holds it.
    bool second = false;

    std::string Carrier() const { return second ? node + "_instance" : node; }
};

std::string Document(const std::vector<Holder>& holders) {
    std::string cameras;
    std::string lights;
    std::string nodes;
    for (const Holder& h : holders) {
        const std::string id = h.node + "-attr";
        if (h.kind == kCamera)
            cameras += "<camera id=\"" + id + "\"><optics><technique_common><perspective><yfov>40</yfov><znear>1"
                       "</znear><zfar>100</zfar></perspective></technique_common></optics></camera>";
        else
            lights += "<light id=\"" + id + "\"><technique_common><" + kKindNames[h.kind] + "><color>1 1 1</color>" +
                      (h.kind == kSpot ? "<falloff_angle>40</falloff_angle>" : "") + "</" + kKindNames[h.kind] +
                      "></technique_common></light>";
        const std::string instance = h.kind == kCamera ? "instance_camera" : "instance_light";
        nodes += "<node id=\"" + h.node + "\">" + h.transforms +
                 (h.second ? "<instance_geometry url=\"#tet\"/>" : "") + "<" + instance + " url=\"#" + id + "\"/>" +
                 "<node id=\"" + h.node + "Kid\"><translate>0 1 0</translate><rotate>1 0 0 20</rotate>"
                 "<instance_geometry url=\"#tet\"/>" +
                 (h.deeper ? "<node id=\"" + h.node + "Grandkid\"><translate>1 0 0</translate>"
                             "<instance_geometry url=\"#tet\"/></node>"
                           : std::string()) +
                 "</node></node>";
    }
    return "<?xml version=\"1.0\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" "
           "version=\"1.4.1\"><asset><contributor><authoring_tool>another tool</authoring_tool></contributor>"
           "<up_axis>Y_UP</up_axis></asset>" +
           kTetrahedron + "<library_cameras>" + cameras + "</library_cameras><library_lights>" + lights +
           "</library_lights><library_visual_scenes><visual_scene id=\"vs\">" + nodes +
           "</visual_scene></library_visual_scenes><scene><instance_visual_scene url=\"#vs\"/></scene></COLLADA>";
}

KgeTVector Unit(const KgeTVector& v) {
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return length > 0.0 ? KgeTVector(v[0] / length, v[1] / length, v[2] / length, 0.0) : v;
}

KgeTVector Unit(const std::vector<double>& v) {
    return v.size() == 3 ? Unit(KgeTVector(v[0], v[1], v[2], 0.0)) : KgeTVector(9, 9, 9, 0);
}

double Dot(const KgeTVector& a, const KgeTVector& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Where global takes a direction of the node's own frame.
KgeTVector Direction(const KgeMatrix& global, const KgeTVector& local) {
    const KgeTVector tip = global.TransformPoint(local);
    const KgeTVector origin = global.TransformPoint(KgeTVector(0, 0, 0, 0));
    return Unit(KgeTVector(tip[0] - origin[0], tip[1] - origin[1], tip[2] - origin[2], 0));
}

class ColladaAttributeFrameTest : public ColladaWriterTest {
protected:
    // Every holder's camera or light looks (shines) where the peer's does,
    // and every mesh lands where the peer puts it; a camera's up is the
    // peer's made square to its view (a camera's frame has square axes).
    void ExpectAsThePeer(KDuzScene* read, const std::string& path, const std::vector<Holder>& holders) {
        bool skipped = false;
        std::string failure;
        const std::string peer =
            worldpoints::RunPeerScript("collada/collada_frames_peer.py", "'" + path + "'", path + ".peer", skipped, &failure);
        if (skipped) GTEST_SKIP() << "python3-collada is not installed";
        ASSERT_EQ(failure, "");
        for (const Holder& h : holders) {
            SCOPED_TRACE(h.node);
            KDuzNode* node = read->FindNode(h.Carrier().c_str());
            ASSERT_NE(node, nullptr);
            const KgeMatrix global = node->GetGlobalTransform();
            const std::string bound = std::string(h.kind == kCamera ? "bound camera " : "bound light ") +
                                      (path == documentPath ? h.node + "-attr" : h.Carrier() + "-lib");
            const KgeTVector look = Unit(PeerNumbers(peer, bound, "direction"));
            ExpectNear({look[0], look[1], look[2]},
                       {Direction(global, h.kind == kCamera ? KgeTVector(1, 0, 0, 0) : KgeTVector(0, -1, 0, 0))},
                       "look", 1e-4);
            // A directional light has no place.
            if (h.kind != kDirectional)
                ExpectNear(PeerNumbers(peer, bound, "position"), {global.GetTranslation()}, "position", 1e-4);
            if (h.kind != kCamera) continue;
            KgeTVector up = Unit(PeerNumbers(peer, bound, "up"));
            const double along = Dot(up, look);
            up = Unit(KgeTVector(up[0] - along * look[0], up[1] - along * look[1], up[2] - along * look[2], 0));
            ExpectNear({up[0], up[1], up[2]}, {Direction(global, KgeTVector(0, 1, 0, 0))}, "up", 1e-4);
        }
        EXPECT_EQ(worldpoints::Apart(worldpoints::Ours(read->GetRootNode()), worldpoints::FromLines(peer), 1e-4), "");
    }

    // The document read, checked against the peer; then written by our
    // writer and checked again, and read back by our reader and checked
    // against the peer's reading of what we wrote.
    void ExpectFramesHold(const std::vector<Holder>& holders) {
        documentPath = (folder / "frames.dae").string();
        std::ofstream(documentPath, std::ios::binary) << Document(holders);
        scene->Destroy();
        scene = ReadBack(documentPath);
        {
            SCOPED_TRACE("read");
            ExpectAsThePeer(scene, documentPath, holders);
        }
        const std::string written = Write();
        ASSERT_FALSE(written.empty()) << Messages();
        {
            SCOPED_TRACE("written");
            ExpectAsThePeer(scene, written, holders);
        }
        KDuzScene* back = ReadBack(written);
        {
            SCOPED_TRACE("written and read");
            ExpectAsThePeer(back, written, holders);
        }
        back->Destroy();
    }

    std::string documentPath;
};

// A camera, a spot and a directional light under every sign of their own
// scaling, turned about Y first: the mirror does not turn them round.
TEST_F(ColladaAttributeFrameTest, MirroredCamerasAndLightsLookAsThePeerSees) {
    std::vector<Holder> holders;
    for (int kind = kCamera; kind <= kDirectional; ++kind) {
        for (int signs = 0; signs < 8; ++signs) {
            const double scale[3] = {(signs & 1) ? -1.5 : 1.5, (signs & 2) ? -2.0 : 2.0, (signs & 4) ? -0.5 : 0.5};
            char text[160];
            std::snprintf(text, sizeof text,
                          "<translate>1 2 3</translate><rotate>0 1 0 30</rotate><scale>%g %g %g</scale>", scale[0],
                          scale[1], scale[2]);
            holders.push_back({std::string(kKindNames[kind]) + std::to_string(signs), static_cast<Kind>(kind), text});
        }
    }
    ExpectFramesHold(holders);
}

// A camera or light after a geometry in a mirrored node is held by a node
// of its own under it: it still looks and shines where the document's does.
TEST_F(ColladaAttributeFrameTest, SecondInstancesOfMirroredNodesLookAsThePeerSees) {
    std::vector<Holder> holders;
    for (int kind = kCamera; kind <= kDirectional; ++kind) {
        for (const char* scale : {"-1 1 1", "1 -2 -0.5"}) {
            const std::string transforms =
                std::string("<translate>1 2 3</translate><rotate>0 1 0 30</rotate><scale>") + scale + "</scale>";
            holders.push_back({std::string(kKindNames[kind]) + std::to_string(holders.size()), static_cast<Kind>(kind),
                               transforms, false, true});
        }
    }
    ExpectFramesHold(holders);
}

// Transforms that shear the camera's or light's own frame: a scaling
// outside a rotation, a sheared matrix, a mirrored one. The view and the
// shine stay the document's, the children (and theirs) land where the peer
// puts them.
TEST_F(ColladaAttributeFrameTest, ShearedCamerasAndLightsKeepTheirViewAndChildren) {
    const std::string scaleOutside = "<scale>1 2 1</scale><rotate>0 0 1 30</rotate>";
    const std::string tilted = "<translate>0 0 5</translate><scale>1 2 1</scale><rotate>1 0 0 30</rotate>";
    const std::string sheared = "<matrix>1 0.5 0 1 0 1 0.3 2 0.2 0 1 3 0 0 0 1</matrix>";
    const std::string mirrored = "<matrix>-1 0.5 0 0 0 1 0.25 0 0 0 2 0 0 0 0 1</matrix>";
    const std::vector<Holder> holders = {
        {"cameraOutside", kCamera, scaleOutside, true}, {"cameraTilted", kCamera, tilted, false},
        {"cameraSheared", kCamera, sheared, true},      {"cameraMirrored", kCamera, mirrored, false},
        {"spotOutside", kSpot, "<scale>2 1 1</scale><rotate>0 1 0 30</rotate>", true},
        {"spotSheared", kSpot, sheared, false},         {"sunMirrored", kDirectional, mirrored, true},
    };
    ExpectFramesHold(holders);
    // What a camera cannot hold is said, naming it: an up the shear tilts
    // off square to the view. Nothing is read without its part.
    const std::string said = Messages();
    for (const char* camera : {"cameraTilted", "cameraSheared", "cameraMirrored"})
        EXPECT_TRUE(Has(said, std::string("Warning: the transform of node ") + camera +
                                  " shears: its camera's up is made square to its view"))
            << said;
    EXPECT_FALSE(Has(said, "cameraOutside shears")) << said;
    EXPECT_FALSE(Has(said, "without that part")) << said;
}

// Our own cameras and lights, mirrored and stretched by their scaling, with
// a turned child each: written as transform elements or as one matrix, they
// come back looking, shining and placing their children as before.
TEST_F(ColladaAttributeFrameTest, OurMirroredCamerasAndLightsComeBackAsTheyWere) {
    struct Made {
        KDuzNode* node;
        Kind kind;
    };
    std::vector<Made> made;
    for (int kind = kCamera; kind <= kDirectional; ++kind) {
        KDuzObject* attribute = nullptr;
        if (kind == kCamera) {
            attribute = KDuzCamera::Create(manager, "");
        } else {
            KDuzLight* light = KDuzLight::Create(manager, "");
            light->SetLightType(kind == kSpot ? KDuzLight::eSpot : KDuzLight::eDirectional);
            attribute = light;
        }
        KDuzNode* node = AddNode(kKindNames[kind], attribute);
        node->SetLclTranslation({1, 2, 3});
        node->SetLclRotation({10, 20, 30});
        node->SetLclScaling({2, -1, 3});
        node->SetRotationActive(true);
        node->SetPostRotation(0, KgeTVector(0, 15, 0, 0));
        KDuzNode* child = AddNode((std::string(kKindNames[kind]) + "Kid").c_str(), Pyramid(), node);
        child->SetLclTranslation({0, 1, 0});
        child->SetTransformationInheritType(eInheritRSrs);
        made.push_back({node, static_cast<Kind>(kind)});
    }
    const auto looks = [](KDuzNode* node, Kind kind) {
        const KgeMatrix global = node->GetGlobalTransform();
        return std::vector<KgeTVector>{
            Direction(global, kind == kCamera ? KgeTVector(1, 0, 0, 0) : KgeTVector(0, -1, 0, 0)),
            Direction(global, kind == kCamera ? KgeTVector(0, 1, 0, 0) : KgeTVector(1, 0, 0, 0)),
            global.GetTranslation()};
    };
    const worldpoints::Points points = worldpoints::Ours(scene->GetRootNode());
    for (const bool singleMatrix : {false, true}) {
        SCOPED_TRACE(singleMatrix ? "single matrix" : "transform elements");
        const std::string path = Write(singleMatrix);
        ASSERT_FALSE(path.empty()) << Messages();
        KDuzScene* back = ReadBack(path);
        for (const Made& m : made) {
            SCOPED_TRACE(m.node->GetName());
            KDuzNode* read = back->FindNode(m.node->GetName());
            ASSERT_NE(read, nullptr);
            const std::vector<KgeTVector> before = looks(m.node, m.kind);
            const std::vector<KgeTVector> after = looks(read, m.kind);
            for (size_t i = 0; i < before.size(); ++i) ExpectNear({after[i][0], after[i][1], after[i][2]}, {before[i]}, "look", 1e-4);
        }
        EXPECT_EQ(worldpoints::Apart(worldpoints::Ours(back->GetRootNode()), points, 1e-4), "");
        back->Destroy();
    }
}

}  // namespace attributeframes
}  // namespace colladatest
