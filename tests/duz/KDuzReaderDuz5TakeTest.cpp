// Version 5 models and their default takes: a take that holds nothing but
// what its node's properties give it waits to be filled, as a version 6
// node's does, and ends as the take filled at once would.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/duz/KDuzReaderDuz.h"
#include "sdk/io/KDuzStreamOptionsDuz.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"
#include "tests/support/DuzAsciiToBinary.h"
#include "tests/support/SceneDump.h"
#include "support/ScratchFolder.h"

namespace duzsdk {
namespace {

// The reader as it was: every model's take filled before its channels are
// read into it. What the waiting takes must end as.
class FillingReader : public KDuzReaderDuz {
public:
    using KDuzReaderDuz::KDuzReaderDuz;
    bool ReadChannelsBesideWaitingTake(KDuzNode&) override { return false; }
};

// One channel group of three axes with their defaults, as the writer
// writes a waiting take's (the layer type after the axes).
std::string Group(const char* name, const char* x, const char* y, const char* z, int layerType) {
    std::string text = std::string("        Channel: \"") + name + "\" {\n";
    const char* axes[3][2] = {{"X", x}, {"Y", y}, {"Z", z}};
    for (const auto& axis : axes)
        text += std::string("            Channel: \"") + axis[0] + "\" {\n                Default: " + axis[1] +
                "\n            }\n";
    return text + "            LayerType: " + std::to_string(layerType) + "\n        }\n";
}

std::string Transform(const char* t, const char* r, const char* s) {
    return "    Channel: \"Transform\" {\n" + Group("T", t, t, t, 1) + Group("R", r, "0", r, 2) + Group("S", s, s, "1", 3) +
           "    }\n";
}

std::string Visibility(const char* value) {
    return std::string("    Channel: \"Visibility\" {\n        Default: ") + value +
           "\n        LayerType: 1\n    }\n";
}

struct ModelCase {
    const char* name;
    bool waits;         // the take still waits after the read
    std::string body;   // the record's fields
    bool asciiOnly = false;   // keys the text-to-binary helper cannot carry
    const char* type = "Null";
};

std::string Channel(const char* name, const char* value) {
    return std::string("    Channel: \"") + name + "\" {\n        Default: " + value + "\n    }\n";
}

// A camera's settings as fields, of a camera version that gives the focal
// length (its field of view only in its channel).
const std::string kCameraFields = "    Version: 220\n    Roll: 12.5\n    FocalLength: 50.123456789\n"
                                  "    FieldOfViewXProperty: 33.3333333\n    BackGroundColor: 0.1,0.2,0.3\n";
const std::string kLightFields = "    LightTypeVersion: 202\n    Color: 0.3,0.6,0.9\n    Intensity: 77.7777\n    ConeAngle: 33.3\n";

// A user property, which the file lists as animated (every one is) and the
// reader makes animatable: a take waiting then leaves it out.
const std::string kUserProperty = "    UserProperty: {\n        Name: \"Weight\"\n        Type: \"Real\"\n"
                                  "        Label: \"w\"\n        Value: 0.123456789012345\n        Min: -2\n    }\n";

const ModelCase kModels[] = {
    {"Bare", true, ""},
    {"Hidden", true, "    Hidden: \"True\"\n"},
    {"Placed", true, Transform("7", "45", "2") + Visibility("1")},
    {"HiddenPlaced", true, "    Hidden: \"True\"\n" + Transform("-1.5", "90", "0.5") + Visibility("0")},
    // A float cannot hold 0.1: the properties keep the channels' values.
    {"Rounded", true, Transform("0.1", "33.3", "1")},
    {"OnlyT", true, "    Channel: \"Transform\" {\n" + Group("T", "1", "2", "3", 1) + "    }\n"},
    // Keys, a channel the node has no property for, and a visibility its
    // property does not hold: the take is filled with them.
    {"Keyed", false,
     "    Channel: \"Transform\" {\n        Channel: \"T\" {\n            Channel: \"X\" {\n"
     "                Default: 0\n                KeyVer: 4005\n                KeyCount: 2\n"
     "                Key: 0,0,U,t,0,0,0,15395386000,2.5,U,t,0,0,0\n            }\n        }\n    }\n",
     true},
    {"Extra", false, "    Channel: \"Extra\" {\n        Default: 3\n    }\n"},
    {"Seen", false, Visibility("0")},
    // A camera's and a light's channels wait with the take too. Their
    // defaults are the attribute's values (a field of view only there):
    // the attribute takes those that differ from its fields.
    {"Eye", true, "", false, "Camera"},
    {"EyeFields", true, kCameraFields, false, "Camera"},
    {"EyeChannels", true,
     kCameraFields + Transform("7", "45", "2") + Channel("FieldOfView", "41.5") + Channel("Roll", "3") +
         Channel("FocalLength", "50.123456789") + Group("BackgroundColor", "0.5", "0.2", "0.3", 0),
     false, "Camera"},
    {"EyeKeyed", false,
     kCameraFields + "    Channel: \"Roll\" {\n        Default: 3\n        KeyVer: 4005\n        KeyCount: 1\n"
                     "        Key: 0,5,U,t,0,0,0\n    }\n",
     true, "Camera"},
    {"Lamp", true, kLightFields, false, "Light"},
    {"LampChannels", true,
     kLightFields + Channel("Intensity", "25") + Channel("Fog", "0") + Group("Color", "0.5", "0.6", "0.9", 0), false,
     "Light"},
    {"LampExtra", false, kLightFields + Channel("Extra", "1"), false, "Light"},
    {"Weighted", true, kUserProperty + Transform("7", "45", "2") + Visibility("1")},
    {"WeightedEye", true, kCameraFields + kUserProperty, false, "Camera"},
    // Its channel is one the waiting take would not hold.
    {"WeightKeyed", false, kUserProperty + Channel("Weight (Real)", "0.5")},
};

class Duz5TakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager = KDuzSdkManager::Create();
        options = KDuzStreamOptionsDuzReader::Create(manager, "");
        options->Reset();
        folder = TestScratchPath("duz5take_");
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        std::filesystem::remove_all(folder);
        manager->Destroy();
    }
    // The dump of the file read by the reader, and the nodes whose take
    // still waits, by name.
    template <class Reader>
    std::string Read(const std::string& file, bool binary, std::string& waiting) {
        Reader reader(manager, nullptr);
        KDuzScene* scene = KDuzScene::Create(manager, "");
        EXPECT_TRUE(reader.FileOpen(file.c_str())) << reader.GetLastErrorString();
        EXPECT_TRUE(reader.Read(scene, options)) << reader.GetLastErrorString();
        waiting.clear();
        for (const ModelCase& model : kModels) {
            if (binary && model.asciiOnly) continue;
            KDuzNode* node = scene->GetRootNode()->FindChild(model.name);
            EXPECT_NE(node, nullptr) << model.name;
            if (node != nullptr && node->IsTakeContentPending()) waiting += std::string(model.name) + " ";
        }
        const std::string dump = duztest::DumpScene(*scene);
        scene->Destroy();
        return dump;
    }

    KDuzSdkManager* manager = nullptr;
    KDuzStreamOptionsDuzReader* options = nullptr;
    std::filesystem::path folder;
};

// Old layout, ASCII and binary: the models whose channels hold only what
// their properties give (with a camera or a light, what its values and the
// channels it takes over give) keep their takes waiting, and the scene,
// takes asked for, is the one the reader that fills every take reads.
TEST_F(Duz5TakeTest, TakesWaitWhereTheChannelsAddNothing) {
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "ascii");
        std::string expectedWaiting;
        std::string body;
        for (const ModelCase& model : kModels) {
            if (binary && model.asciiOnly) continue;
            body += std::string("Model: \"Model::") + model.name + "\" {\n    Type: \"" + model.type + "\"\n" + model.body +
                    "}\n";
            if (model.waits) expectedWaiting += std::string(model.name) + " ";
        }
        const std::string ascii = (folder / "models.duz").string();
        const std::string file = binary ? (folder / "models-binary.duz").string() : ascii;
        std::ofstream(ascii, std::ios::binary) << "; DUZ 5.0.0 project file\n" << body;
        if (binary) {
            ASSERT_TRUE(duztest::ConvertDuzAsciiToBinary(ascii, file, 5800));
        }
        std::string waiting;
        std::string filledWaiting;
        const std::string dump = Read<KDuzReaderDuz>(file, binary, waiting);
        const std::string filled = Read<FillingReader>(file, binary, filledWaiting);
        EXPECT_EQ(waiting, expectedWaiting);
        EXPECT_EQ(filledWaiting, "");
        EXPECT_EQ(duztest::DiffDumps(filled, dump), "");
    }
}

// The user property of a waiting take keeps all the file says of it: a
// user property, animatable, its type in its name, label, value and limit.
TEST_F(Duz5TakeTest, AUserPropertyBesideAWaitingTakeKeepsWhatTheFileSays) {
    const std::string file = (folder / "user.duz").string();
    std::ofstream(file, std::ios::binary) << "; DUZ 5.0.0 project file\nModel: \"Model::Weighted\" {\n"
                                             "    Type: \"Null\"\n" << kUserProperty << "}\n";
    KDuzReaderDuz reader(manager, nullptr);
    KDuzScene* scene = KDuzScene::Create(manager, "");
    ASSERT_TRUE(reader.FileOpen(file.c_str()));
    ASSERT_TRUE(reader.Read(scene, options)) << reader.GetLastErrorString();
    KDuzNode* node = scene->GetRootNode()->FindChild("Weighted");
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->IsTakeContentPending());
    KDuzProperty weight = node->FindProperty("Weight (Real)");
    ASSERT_TRUE(weight.IsValid());
    EXPECT_EQ(weight.GetFlags() & (kDuzPropertyUser | kDuzPropertyAnimatable), kDuzPropertyUser | kDuzPropertyAnimatable);
    EXPECT_STREQ(weight.GetDataType().GetName(), "Real");
    EXPECT_STREQ(weight.GetLabel().Buffer(), "w");
    EXPECT_EQ(weight.GetDouble(), 0.123456789012345);
    EXPECT_EQ(weight.GetMinLimit(), -2.0);
    EXPECT_EQ(KDuzTakeNodeContainer::FindPropertyCurveNode(node->GetDefaultTakeNode(), "Weight (Real)"), nullptr);
}

// The layered layout keeps the values in the properties: a take read
// without channels, or with channels the properties overrule, waits.
TEST_F(Duz5TakeTest, LayeredModelsWaitAsVersion6Models) {
    const std::string file = (folder / "layered.duz").string();
    std::ofstream(file, std::ios::binary) << "; DUZ 5.8.0 project file\n"
                                             "Definitions: {\n    ObjectType: \"Model\" {\n    }\n}\n"
                                             "Objects: {\n"
                                             "    Model: \"Model::Bare\", \"Null\" {\n        Version: 232\n"
                                             "        Properties60: {\n"
                                             "            Property: \"Lcl Translation\", \"Lcl Translation\", \"A+\",1,2,3\n"
                                             "        }\n    }\n"
                                             "    Model: \"Model::Placed\", \"Null\" {\n        Version: 232\n"
                                             "        Properties60: {\n"
                                             "            Property: \"Lcl Translation\", \"Lcl Translation\", \"A+\",4,5,6\n"
                                             "        }\n"
                                          << Transform("9", "0", "1")
                                          << "    }\n}\n"
                                             "Connections: {\n"
                                             "    Connect: \"OO\", \"Model::Bare\", \"Model::Scene\"\n"
                                             "    Connect: \"OO\", \"Model::Placed\", \"Model::Scene\"\n}\n";
    KDuzScene* scenes[2] = {KDuzScene::Create(manager, ""), KDuzScene::Create(manager, "")};
    KDuzReaderDuz reader(manager, nullptr);
    FillingReader filling(manager, nullptr);
    ASSERT_TRUE(reader.FileOpen(file.c_str()));
    ASSERT_TRUE(reader.Read(scenes[0], options)) << reader.GetLastErrorString();
    ASSERT_TRUE(filling.FileOpen(file.c_str()));
    ASSERT_TRUE(filling.Read(scenes[1], options)) << filling.GetLastErrorString();
    for (const char* name : {"Bare", "Placed"}) {
        KDuzNode* node = scenes[0]->GetRootNode()->FindChild(name);
        ASSERT_NE(node, nullptr) << name;
        EXPECT_TRUE(node->IsTakeContentPending()) << name;
    }
    const std::string dump = duztest::DumpScene(*scenes[0]);
    EXPECT_EQ(duztest::DiffDumps(duztest::DumpScene(*scenes[1]), dump), "");
    KDuzNode* placed = scenes[0]->GetRootNode()->FindChild("Placed");
    EXPECT_FLOAT_EQ(placed->GetDefaultTakeNode()->GetTranslationYCurve()->GetDefaultValue(), 5.0f);
}

}  // namespace
}  // namespace duzsdk
