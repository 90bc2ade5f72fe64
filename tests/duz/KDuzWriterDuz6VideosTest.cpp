// The videos the version 6 writer makes for textures and lights' images stay
// in the scene after the export. A caller who inspects them, animates them,
// adds takes or clones them sees what a video made with every property and
// its take at once shows; the write itself makes neither.
#include "KDuzWriterDuz6TestSupport.h"
#include "platform/PlatformFile.h"
#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/animation/KFCurveNode.h"
#include "sdk/geometry/KDuzImageConverter.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/geometry/KDuzVideo.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/object/KProperty.h"
#include "sdk/object/PropertyDataTypeMap.h"
#include "sdk/scene/KDuzLight.h"
#include "sdk/scene/KDuzMediaContent.h"
#include "sdk/scene/KDuzNode.h"
#include "support/SceneDump.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace duzsdk {
namespace {

// The thirteen properties every video lists, as a dump shows them; the
// path's value follows.
constexpr const char* kVideoProperties =
    "  property \"FrameRate\" type=\"Number\" kind=4 flags=0x0 info=0x21 internalType=4 value=0\n"
    "  property \"LastFrame\" type=\"Integer\" kind=2 flags=0x0 info=0x21 internalType=1 value=0\n"
    "  property \"Width\" type=\"Integer\" kind=2 flags=0x0 info=0x21 internalType=1 value=0\n"
    "  property \"Height\" type=\"Integer\" kind=2 flags=0x0 info=0x21 internalType=1 value=0\n"
    "  property \"Path\" type=\"charptr\" kind=9 flags=0x0 info=0x21 internalType=5 value=";

std::string VideoProperties(const std::string& path, const char* playSpeed) {
    return std::string(kVideoProperties) + "\"" + path + "\"\n" +
           "  property \"StartFrame\" type=\"Integer\" kind=2 flags=0x0 info=0x21 internalType=1 value=0\n"
           "  property \"StopFrame\" type=\"Integer\" kind=2 flags=0x0 info=0x21 internalType=1 value=0\n" +
           playSpeed +
           "  property \"Offset\" type=\"Time\" kind=10 flags=0x0 info=0x21 internalType=7 value=0\n"
           "  property \"InterlaceMode\" type=\"Enum\" kind=8 flags=0x0 info=0x221 internalType=6 value=0 "
           "enum=[\"Disk\",\"Memory\",\"Disk Async\"]\n"
           "  property \"FreeRunning\" type=\"Bool\" kind=1 flags=0x0 info=0x21 internalType=2 value=0\n"
           "  property \"Loop\" type=\"Bool\" kind=1 flags=0x0 info=0x21 internalType=2 value=0\n"
           "  property \"AccessMode\" type=\"Enum\" kind=8 flags=0x0 info=0x221 internalType=6 value=0 "
           "enum=[\"None\",\"Fields\",\"Half Frame Even\",\"Half Frame Odd\",\"Full Frame Even\",\"Full Frame "
           "Odd\",\"Full Frame Even/Odd\",\"Full Frame Odd/Even\"]\n";
}

constexpr const char* kPlainSpeed =
    "  property \"PlaySpeed\" type=\"Number\" kind=4 flags=0x0 info=0x21 internalType=4 value=1\n";

std::string VideoHead(const std::string& name, const std::string& initial) {
    return "object KDuzVideo \"" + name + "\"\n" +
           "  class KDuzVideo runtime=KDuzVideo kind=5 type=\"Clip\" typeFlags=[\"Clip\"]\n" +
           "  name current=\"" + name + "\" initial=\"" + initial + "\" extra=\"\"\n";
}

std::string VideoTail(const std::string& file, const std::string& relative) {
    return "  video file=\"" + file + "\" relative=\"" + relative + "\" original=\"\" mipmap=0 originalFormat=1\n";
}

constexpr const char* kDefaultTakeOnly =
    "  takes count=1 current=0\n"
    "  take 0 \"Default\"\n"
    "    curveNode \"Defaults\" flags=0x60\n";

class Duz6WriterVideosTest : public duztest::WriterTestBase {
protected:
    // Two textures with an image, one without (no video), and a spot light
    // with a gobo image; every path in the test's folder, so that the names
    // the writer resolves do not hang on the working folder.
    void BuildScene() {
        auto* wood = KDuzTexture::Create(manager, "Wood");
        wood->SetFileName(PathOf("maps/wood.bmp").c_str());
        wood->SetMediaName("WoodClip");
        scene->ConnectSrcObject(wood);
        auto* stone = KDuzTexture::Create(manager, "Stone");
        stone->SetFileName(PathOf("stone.png").c_str());
        scene->ConnectSrcObject(stone);
        scene->ConnectSrcObject(KDuzTexture::Create(manager, "Blank"));
        KDuzNode* spot = KDuzNode::Create(manager, "Spot");
        KDuzLight* light = KDuzLight::Create(manager, "");
        light->SetFileName(PathOf("gobos/leaves.bmp").c_str());
        spot->SetNodeAttribute(light);
        scene->GetRootNode()->AddChild(spot);
    }

    KDuzVideo* Video(const char* name) { return dynamic_cast<KDuzVideo*>(manager->FindVideo(name)); }

    // The dump's blocks of the scene's videos, the test's folder written "<folder>".
    std::string VideoBlocks() {
        std::string blocks;
        bool inVideo = false;
        for (const std::string& line : duztest::SplitLines(duztest::DumpScene(*scene))) {
            if (line.rfind("object ", 0) == 0 || line == "end") inVideo = line.rfind("object KDuzVideo ", 0) == 0;
            if (inVideo) blocks += line + "\n";
        }
        const std::string root = folder.string();
        for (size_t at = blocks.find(root); at != std::string::npos; at = blocks.find(root, at))
            blocks.replace(at, root.size(), "<folder>");
        return blocks;
    }

    // The video's record in an ASCII file, without the blank lines the
    // writer leaves after a long line (the folder's path makes them).
    static std::string VideoRecord(const std::string& path, const std::string& name) {
        const std::string block =
            duztest::TextBlock(duztest::ReadFileBytes(path), "Video: \"Video::" + name + "\"");
        std::string kept;
        for (const std::string& line : duztest::SplitLines(block))
            if (line.find_first_not_of(' ') != std::string::npos) kept += (kept.empty() ? "" : "\n") + line;
        return kept;
    }
};

TEST_F(Duz6WriterVideosTest, ExportedVideosShowTheirPropertiesTakesAndConnections) {
    BuildScene();
    ASSERT_TRUE(Export(scene, PathOf("scene.duz"), duztest::kBinary)) << lastExportError;
    ASSERT_EQ(scene->GetVideoCount(), 3);
    const std::string expected =
        VideoHead("Stone", "Stone") + VideoProperties("<folder>/stone.png", kPlainSpeed) +
        "  dst KDuzScene \"\" flags=0\n  dst KDuzTexture \"Stone\" flags=0\n" +
        VideoTail("<folder>/stone.png", "stone.png") + kDefaultTakeOnly +
        VideoHead("WoodClip", "WoodClip") + VideoProperties("<folder>/maps/wood.bmp", kPlainSpeed) +
        "  dst KDuzScene \"\" flags=0\n  dst KDuzTexture \"Wood\" flags=0\n" +
        VideoTail("<folder>/maps/wood.bmp", "maps/wood.bmp") + kDefaultTakeOnly +
        VideoHead("leaves.bmp", "leaves.bmp") + VideoProperties("<folder>/gobos/leaves.bmp", kPlainSpeed) +
        "  dst KDuzNode \"Spot\" flags=0\n  dst KDuzScene \"\" flags=0\n" +
        VideoTail("<folder>/gobos/leaves.bmp", "gobos/leaves.bmp") + kDefaultTakeOnly;
    EXPECT_EQ(duztest::DiffDumps(expected, VideoBlocks()), "");

    // Values set through the handles reach the data the video's own calls
    // read, and the other way round.
    KDuzVideo* wood = Video("WoodClip");
    ASSERT_NE(wood, nullptr);
    const int width = 640;
    ASSERT_TRUE(wood->FindProperty("Width").SetValue(&width, eValueKindInt));
    EXPECT_EQ(wood->GetVideoInternal()->Data().width, 640);
    wood->GetVideoInternal()->Data().loop = true;
    EXPECT_EQ(wood->FindProperty("Loop").GetDouble(), 1.0);
    ASSERT_TRUE(wood->SetFileName("elsewhere.bmp"));
    EXPECT_STREQ(wood->FindProperty("Path").GetString().Buffer(), "elsewhere.bmp");
    EXPECT_STREQ(wood->FindProperty("InterlaceMode").GetEnumValue(2), "Disk Async");
}

// What a caller does with the videos afterwards: a property made animatable
// and given a channel of the default take, which then follows its value both
// ways; a take added and made current; a clone.
TEST_F(Duz6WriterVideosTest, AnimatingTakingAndCloningExportedVideosShowWhatTheyDid) {
    BuildScene();
    ASSERT_TRUE(Export(scene, PathOf("scene.duz"), duztest::kBinary)) << lastExportError;
    KDuzVideo* wood = Video("WoodClip");
    KDuzVideo* stone = Video("Stone");
    KDuzVideo* leaves = Video("leaves.bmp");
    ASSERT_NE(wood, nullptr);
    ASSERT_NE(stone, nullptr);
    ASSERT_NE(leaves, nullptr);

    KDuzProperty speed = wood->FindProperty("PlaySpeed");
    speed.ModifyFlag(kDuzPropertyAnimatable, true);
    wood->AddPropertyToTakeNodes(speed, nullptr);
    const double faster = 2.5;
    ASSERT_TRUE(speed.SetValue(&faster, eValueKindDouble));
    KFCurveNode* root = wood->GetDefaultTakeNode()->GetCurveNode();
    KFCurveNode* channel = root->GetChild(root->FindChildIndexByName("PlaySpeed"));
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->GetCurve()->GetDefaultValue(), 2.5f);
    channel->GetCurve()->SetDefaultValue(4.0f);
    EXPECT_EQ(wood->GetVideoInternal()->Data().playSpeed, 4.0);
    // A user property, animatable, which the take does not follow unasked.
    KDuzProperty opacity = KDuzProperty::Create(wood, "Opacity", PropertyDataTypeFromName("Number"), "");
    opacity.ModifyFlag(kDuzPropertyAnimatable, true);
    const double half = 0.5;
    ASSERT_TRUE(opacity.SetValue(&half, eValueKindDouble));

    ASSERT_NE(stone->CreateTakeNode("Walk"), nullptr);
    ASSERT_TRUE(stone->SetCurrentTakeNodeByName("Walk"));
    EXPECT_STREQ(stone->GetTakeNodeName(1), "Walk");

    auto* clone = dynamic_cast<KDuzVideo*>(leaves->Clone(2));
    ASSERT_NE(clone, nullptr);
    scene->ConnectSrcObject(clone);
    clone->SetName("cloned");

    const std::string expected =
        VideoHead("Stone", "Stone") + VideoProperties("<folder>/stone.png", kPlainSpeed) +
        "  dst KDuzScene \"\" flags=0\n  dst KDuzTexture \"Stone\" flags=0\n" +
        VideoTail("<folder>/stone.png", "stone.png") +
        "  takes count=2 current=1\n"
        "  take 0 \"Default\"\n"
        "    curveNode \"Defaults\" flags=0x60\n"
        "  take 1 \"Walk\"\n"
        "    curveNode \"Defaults\" flags=0x60\n" +
        VideoHead("WoodClip", "WoodClip") +
        VideoProperties("<folder>/maps/wood.bmp",
                        "  property \"PlaySpeed\" type=\"Number\" kind=4 flags=0x9 info=0x23 internalType=4 "
                        "pflags=0x8 value=4 anim=[\"Default\":0]\n") +
        "  property \"Opacity\" type=\"Number\" kind=4 flags=0x1 min=-inf max=inf info=0x23 internalType=4 "
        "value=0.5\n"
        "  dst KDuzScene \"\" flags=0\n  dst KDuzTexture \"Wood\" flags=0\n" +
        VideoTail("<folder>/maps/wood.bmp", "maps/wood.bmp") +
        "  takes count=1 current=0\n"
        "  take 0 \"Default\"\n"
        "    curveNode \"Defaults\" flags=0x60\n"
        "      curveNode \"PlaySpeed\" flags=0x60\n"
        "        curve default=4 color=(1 1 1) pre=1/0 post=1/0 keys=0\n" +
        VideoHead("cloned", "leaves.bmp") + VideoProperties("<folder>/gobos/leaves.bmp", kPlainSpeed) +
        "  dst KDuzScene \"\" flags=0\n" + VideoTail("<folder>/gobos/leaves.bmp", "gobos/leaves.bmp") +
        kDefaultTakeOnly + VideoHead("leaves.bmp", "leaves.bmp") +
        VideoProperties("<folder>/gobos/leaves.bmp", kPlainSpeed) +
        "  dst KDuzNode \"Spot\" flags=0\n  dst KDuzScene \"\" flags=0\n" +
        VideoTail("<folder>/gobos/leaves.bmp", "gobos/leaves.bmp") + kDefaultTakeOnly;
    EXPECT_EQ(duztest::DiffDumps(expected, VideoBlocks()), "");
}

// The write makes no property, handle or take of a video it makes or
// writes; what it writes of each is what the properties hold, the second
// time as the first.
TEST_F(Duz6WriterVideosTest, WritingMakesNothingOnTheVideosAndWritesTheirValues) {
    BuildScene();
    const std::string first = PathOf("first.duz");
    ASSERT_TRUE(Export(scene, first, duztest::kAscii)) << lastExportError;
    auto madeOnVideos = [this] {
        std::vector<std::string> made;
        for (int v = 0; v < scene->GetVideoCount(); ++v) {
            auto* video = dynamic_cast<KDuzVideo*>(scene->GetVideo(v));
            const KObject* internal = video->GetInternalObject();
            if (!video->IsTakeContentPending()) made.push_back(std::string(video->GetName()) + " take");
            for (int i = 0; i < video->GetPropertyCount(); ++i)
                if (video->IsPropertyHandleMade(i) || internal->PeekProperty(i) != nullptr)
                    made.push_back(std::string(video->GetName()) + " " + video->GetPropertyNameAt(i));
        }
        return made;
    };
    ASSERT_EQ(scene->GetVideoCount(), 3);
    EXPECT_EQ(madeOnVideos(), std::vector<std::string>());
    const std::string block = VideoRecord(first, "WoodClip");
    const std::string path = PathOf("maps/wood.bmp");
    EXPECT_EQ(block,
              "Video: \"Video::WoodClip\", \"Clip\" {\n"
              "        Type: \"Clip\"\n"
              "        Properties60:  {\n"
              "            Property: \"FrameRate\", \"double\", \"\",0\n"
              "            Property: \"LastFrame\", \"int\", \"\",0\n"
              "            Property: \"Width\", \"int\", \"\",0\n"
              "            Property: \"Height\", \"int\", \"\",0\n"
              "            Property: \"Path\", \"charptr\", \"\", \"" + path + "\"\n"
              "            Property: \"StartFrame\", \"int\", \"\",0\n"
              "            Property: \"StopFrame\", \"int\", \"\",0\n"
              "            Property: \"PlaySpeed\", \"double\", \"\",1\n"
              "            Property: \"Offset\", \"KTime\", \"\",0\n"
              "            Property: \"InterlaceMode\", \"enum\", \"\",0\n"
              "            Property: \"FreeRunning\", \"bool\", \"\",0\n"
              "            Property: \"Loop\", \"bool\", \"\",0\n"
              "            Property: \"AccessMode\", \"enum\", \"\",0\n"
              "        }\n"
              "        UseMipMap: 0\n"
              "        Filename: \"" + path + "\"\n"
              "        RelativeFilename: \"maps/wood.bmp\"\n"
              "    }");

    // Values changed without a handle are written as the handles would show them.
    KDuzVideoData& data = Video("Stone")->GetVideoInternal()->Data();
    data.frameRate = 25.0;
    data.width = 320;
    data.interlaceMode = 2;
    data.loop = true;
    data.offset = KTime(7);
    const std::string second = PathOf("second.duz");
    ASSERT_TRUE(Export(scene, second, duztest::kAscii)) << lastExportError;
    EXPECT_EQ(madeOnVideos(), std::vector<std::string>());
    const std::string stone = VideoRecord(second, "Stone");
    for (const char* row : {"Property: \"FrameRate\", \"double\", \"\",25\n", "Property: \"Width\", \"int\", \"\",320\n",
                            "Property: \"InterlaceMode\", \"enum\", \"\",2\n", "Property: \"Loop\", \"bool\", \"\",1\n",
                            "Property: \"Offset\", \"KTime\", \"\",7\n"})
        EXPECT_NE(stone.find(row), std::string::npos) << row << stone;
    // The same videos, written again, give the same records.
    EXPECT_EQ(VideoRecord(second, "WoodClip"), block);
}

// Stops the write at report `at` (never when negative) and counts the reports.
struct StopAt {
    int at = -1;
    int reports = 0;
    static bool Hear(const KProgressReport&, void* data) {
        auto* self = static_cast<StopAt*>(data);
        return self->reports++ != self->at;
    }
};

int GreyPixel(int, const char*, KDuzMediaContent* media) {
    if (!media->Allocate(1, 1, true, 0, 3)) return 1;
    for (int i = 0; i < 3; ++i) media->content[i] = 128;
    return 0;
}

// An export stopped at any report, the one after the writer is done
// included, or whose file cannot take its place, gives the scene back as it
// found it: no video it made, no name it gave the scene's own videos and
// textures (an embedded image's TIFF), no node value it synced, no media
// name (version 5).
TEST_F(Duz6WriterVideosTest, AnExportStoppedAnywhereGivesTheSceneBackAsItFoundIt) {
    KDuzImageConverter* converter = KDuzImageConverter::Create(manager, "");
    ASSERT_TRUE(converter->RegisterRoutine("bmp", &GreyPixel));
    for (const char* image : {"maps/wood.bmp", "gobos/leaves.bmp"}) {
        std::filesystem::create_directories((folder / image).parent_path());
        std::ofstream(PathOf(image), std::ios::binary) << "BM";
    }
    std::ofstream(PathOf("own.bmp"), std::ios::binary) << "BM own";
    const auto build = [&] {
        scene = KDuzScene::Create(manager, "");
        BuildScene();
        // A texture with a video of its own.
        auto* texture = KDuzTexture::Create(manager, "Own");
        scene->ConnectSrcObject(texture);
        auto* video = KDuzVideo::Create(manager, "OwnClip");
        video->SetFileName(PathOf("own.bmp").c_str());
        scene->ConnectSrcObject(video);
        texture->ConnectSrcObject(video);
    };
    KDuzStreamOptionsDuzWriter* options = WriteOptions();
    options->SetBoolOption("EMBEDDED", true);
    const auto exportHeard = [&](int format, StopAt& listener) {
        duztest::GlobalProgress()->SetCallback(&StopAt::Hear, &listener);
        const bool done = Export(scene, PathOf("scene.duz"), format, options);
        duztest::GlobalProgress()->SetCallback(nullptr, nullptr);
        return done;
    };
    for (const int format : {static_cast<int>(duztest::kBinary), 3}) {
        SCOPED_TRACE(format == 3 ? "DUZ 5" : "DUZ 6");
        scene->Destroy(true);
        build();
        StopAt whole;
        ASSERT_TRUE(exportHeard(format, whole)) << lastExportError;
        ASSERT_GT(whole.reports, 1);
        for (int at = 0; at + 1 < whole.reports; ++at) {
            SCOPED_TRACE("stopped at report " + std::to_string(at) + " of " + std::to_string(whole.reports));
            scene->Destroy(true);
            build();
            const std::string before = duztest::DumpScene(*scene);
            StopAt stop{at};
            EXPECT_FALSE(exportHeard(format, stop));
            EXPECT_NE(lastExportError.find("canceled"), std::string::npos) << lastExportError;
            EXPECT_EQ(duztest::DiffDumps(before, duztest::DumpScene(*scene)), "");
        }
        // The same when the file written cannot take its place: another
        // holds the folder's lock.
        scene->Destroy(true);
        build();
        const std::string before = duztest::DumpScene(*scene);
        {
            const duzplatform::FolderLock held(folder.string());
            KDuzExporter* exporter = KDuzExporter::Create(manager, "");
            exporter->Initialize(PathOf("scene.duz").c_str());
            exporter->SetFileFormat(format);
            exporter->SetFolderLockWait(std::chrono::milliseconds(0));
            EXPECT_FALSE(exporter->Export(scene, options));
            EXPECT_NE(std::string(exporter->GetLastErrorString()).find("stayed locked"), std::string::npos)
                << exporter->GetLastErrorString();
            exporter->Destroy();
        }
        EXPECT_EQ(duztest::DiffDumps(before, duztest::DumpScene(*scene)), "");
    }
    options->Destroy();
}

}  // namespace
}  // namespace duzsdk
