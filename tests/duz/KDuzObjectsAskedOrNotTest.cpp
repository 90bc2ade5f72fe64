// Materials, cameras, lights and joints make their properties, and their
// nodes' takes, only when something asks for them. Made in code or read
// from a file, and whatever was asked for first, they show the same
// properties, flags, takes and connections, and write the same file.
#include "KDuzSecondTripSupport.h"
#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzLight.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzSkeleton.h"
#include "support/SceneDump.h"

#include <functional>
#include <string>
#include <vector>

namespace duzsdk {
namespace {

using duztest::DiffDumps;
using duztest::DumpScene;
using duztest::FirstDifference;
using duztest::ReadFileBytes;
using Vector3 = duzVectorTemplate3<double>;

// What is asked for before a scene is written or dumped.
enum class Asked {
    kNothing,
    kEveryHandle,        // every property of every material and attribute, in list order
    kFewLastFirst,       // a few, the last listed first, and then each node's takes
};
constexpr Asked kAskings[] = {Asked::kNothing, Asked::kEveryHandle, Asked::kFewLastFirst};

class ObjectsAskedOrNotTest : public duztest::SecondTripTestBase, public ::testing::WithParamInterface<int> {
protected:
    KDuzNode* AddNode(KDuzScene* target, const char* name, KDuzObject* attribute) {
        KDuzNode* node = KDuzNode::Create(manager, name);
        if (attribute != nullptr) node->SetNodeAttribute(attribute);
        target->GetRootNode()->AddChild(node);
        return node;
    }

    // A camera, two lights, a root joint with a limb node below, and a
    // triangle with a Phong and a Lambert, each with values of its own.
    void Build(KDuzScene* target) {
        KDuzCamera* camera = KDuzCamera::Create(manager, "");
        KDuzNode* eye = AddNode(target, "Eye", camera);
        eye->SetLclTranslation(Vector3(0.0, 1.5, 10.0));
        camera->SetFieldOfView(52.5);
        camera->SetNearPlane(0.25);
        camera->SetApertureFormat(KDuzCamera::e35mmFullAperture);
        camera->SetFormat(KDuzCamera::eHD);
        camera->SetBackgroundColor(KDuzRGBAColor(0.1, 0.2, 0.3, 1.0));
        camera->SetRoll(0.1);

        KDuzLight* spot = KDuzLight::Create(manager, "");
        spot->SetLightType(KDuzLight::eSpot);
        spot->SetColor(KDuzRGBAColor(1.0, 0.5, 0.125, 1.0));
        spot->SetIntensity(80.1);
        spot->SetConeAngle(30.0);
        spot->SetCastLight(false);
        AddNode(target, "Spot", spot);
        AddNode(target, "Omni", KDuzLight::Create(manager, ""));

        KDuzSkeleton* root = KDuzSkeleton::Create(manager, "");
        root->SetSize(12.5);
        KDuzNode* hip = AddNode(target, "Hip", root);
        KDuzSkeleton* limb = KDuzSkeleton::Create(manager, "");
        limb->SetSkeletonType(KDuzSkeleton::eLimbNode);
        limb->SetLimbNodeColor(KDuzRGBAColor(0.2, 0.4, 0.6, 1.0));
        KDuzNode* knee = KDuzNode::Create(manager, "Knee");
        knee->SetNodeAttribute(limb);
        hip->AddChild(knee);

        KDuzNode* shape = AddNode(target, "Shape", duztest::TriangleMesh(manager));
        KDuzSurfacePhong* phong = KDuzSurfacePhong::Create(manager, "Shiny");
        phong->SetBuiltInDouble3(eMaterialDiffuseColor, Vector3(0.5, 0.25, 1.0));
        phong->SetBuiltInDouble(eMaterialShininessExponent, 7.5);
        KDuzSurfaceLambert* lambert = KDuzSurfaceLambert::Create(manager, "Dull");
        lambert->SetBuiltInDouble(eMaterialTransparencyFactor, 0.5);
        shape->ConnectSrcObject(phong);
        shape->ConnectSrcObject(lambert);
    }

    // Every object whose properties wait: materials and the attributes
    // above, with the nodes that hold them.
    static void ForEachLazyObject(KDuzScene* target, const std::function<void(KDuzObject*)>& visit) {
        std::vector<KDuzNode*> nodes{target->GetRootNode()};
        while (!nodes.empty()) {
            KDuzNode* node = nodes.back();
            nodes.pop_back();
            for (int i = 0; i < node->GetChildCount(); ++i) nodes.push_back(node->GetChild(i));
            if (node == target->GetRootNode()) continue;
            visit(node);
            if (KDuzObject* attribute = node->GetNodeAttribute()) visit(attribute);
            const KClassId material = KDuzSurfaceMaterial::ClassId();
            for (int m = 0; m < node->GetSrcObjectCount(material); ++m) visit(node->GetSrcObject(material, m));
        }
    }

    static void Ask(KDuzScene* target, Asked asked) {
        if (asked == Asked::kNothing) return;
        ForEachLazyObject(target, [asked](KDuzObject* object) {
            auto* node = dynamic_cast<KDuzNode*>(object);
            if (asked == Asked::kEveryHandle) {
                if (node != nullptr) return;   // a node's own work is not in question here
                for (int i = 0; i < object->GetPropertyCount(); ++i) ASSERT_TRUE(object->GetPropertyAt(i).IsValid());
                return;
            }
            if (node != nullptr) {
                ASSERT_NE(node->GetDefaultTakeNode(), nullptr);
                return;
            }
            const int count = object->GetPropertyCount();
            for (int i : {count - 1, 2, 1}) {
                if (i >= 0 && i < count) {
                    EXPECT_TRUE(object->FindProperty(object->GetPropertyNameAt(i)).IsValid());
                }
            }
        });
    }

    // The bytes of the scene's file in the test's format.
    std::string Written(KDuzScene* target, const char* name) {
        const duzplatform::ScopedFixedLocalDateTime still(duztest::FixedDate(2007, 3, 5));
        const std::string path = PathOf(name);
        EXPECT_TRUE(Export(target, path, GetParam())) << lastExportError;
        return ReadFileBytes(path);
    }

    // How many handles the lazy objects hold.
    static int HandlesMade(KDuzScene* target) {
        int made = 0;
        ForEachLazyObject(target, [&made](KDuzObject* object) {
            if (dynamic_cast<KDuzNode*>(object) != nullptr) return;
            for (int i = 0; i < object->GetPropertyCount(); ++i) made += object->IsPropertyHandleMade(i) ? 1 : 0;
        });
        return made;
    }
};

TEST_P(ObjectsAskedOrNotTest, MadeInCodeTheyWriteTheSameWhateverWasAskedFor) {
    Build(scene);
    EXPECT_EQ(HandlesMade(scene), 0);
    const std::string lean = Written(scene, "lean.duz");
    // Writing asked for nothing either.
    EXPECT_EQ(HandlesMade(scene), 0);
    for (Asked asked : kAskings) {
        SCOPED_TRACE(static_cast<int>(asked));
        KDuzScene* other = KDuzScene::Create(manager, "");
        Build(other);
        Ask(other, asked);
        EXPECT_EQ(FirstDifference(lean, Written(other, "asked.duz")), "");
        other->Destroy(true);
    }
}

TEST_P(ObjectsAskedOrNotTest, ReadFromAFileTheyShowAndWriteWhatTheMadeOnesDo) {
    Build(scene);
    const std::string made = Written(scene, "made.duz");
    std::string firstDump;
    for (Asked asked : kAskings) {
        SCOPED_TRACE(static_cast<int>(asked));
        KDuzScene* read = Import(PathOf("made.duz"));
        ASSERT_NE(read, nullptr) << lastImportError;
        if (asked == Asked::kNothing) {
            EXPECT_EQ(HandlesMade(read), 0);
        }
        Ask(read, asked);
        // Written again, a read scene gives the file it was read from.
        EXPECT_EQ(FirstDifference(made, Written(read, "read.duz")), "");
        const std::string dump = DumpScene(*read);
        if (firstDump.empty()) firstDump = dump;
        else EXPECT_EQ(DiffDumps(firstDump, dump), "");
        read->Destroy(true);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ObjectsAskedOrNotTest, ::testing::Values(duztest::kBinary, duztest::kAscii),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(duztest::FormatName(info.param));
                         });

}  // namespace
}  // namespace duzsdk
