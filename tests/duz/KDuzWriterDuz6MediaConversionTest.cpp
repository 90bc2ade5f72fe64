// Embedding media through the manager's image converters: a converted image
// goes into the file as TIFF, from a temporary copy beside the written file;
// the user's files stay as they are.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "duz/KDuzWriterDuz6TestSupport.h"
#include "sdk/geometry/KDuzImageConverter.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/geometry/KDuzVideo.h"
#include "sdk/scene/KDuzMediaContent.h"

using namespace duzsdk;
using namespace duztest;

namespace {

int FillTwoPixels(int, const char*, KDuzMediaContent* media) {
    if (!media->Allocate(2, 1, true, 0, 3)) return 1;
    for (int i = 0; i < 6; ++i) media->content[i] = static_cast<unsigned char>(40 + i);
    return 0;
}

int gConversions = 0;

int CountedTwoPixels(int kind, const char* name, KDuzMediaContent* media) {
    ++gConversions;
    return FillTwoPixels(kind, name, media);
}

// Set in the child process: the conversion of the second image kills it.
bool gKillAtTheSecond = false;

int KilledAtTheSecond(int kind, const char* name, KDuzMediaContent* media) {
    if (gKillAtTheSecond && std::string(name).find("second") != std::string::npos) raise(SIGKILL);
    return FillTwoPixels(kind, name, media);
}

// The names in a folder, sorted, one blank between.
std::string FilesIn(const std::filesystem::path& place) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(place)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string listed;
    for (const std::string& name : names) listed += (listed.empty() ? "" : " ") + name;
    return listed;
}

using Duz6MediaConversion = WriterTestBase;

}  // namespace

TEST_F(Duz6MediaConversion, ConvertedImageIsEmbeddedAsTiffAndTheSourceStays) {
    const std::string image = PathOf("picture.bmp");
    std::ofstream(image, std::ios::binary) << "BM not really an image";
    auto* texture = KDuzTexture::Create(manager, "Picture");
    texture->SetFileName(image.c_str());
    scene->ConnectSrcObject(texture);
    KDuzImageConverter* converter = KDuzImageConverter::Create(manager, "");
    ASSERT_TRUE(converter->RegisterRoutine("bmp", &FillTwoPixels));
    KDuzStreamOptionsDuzWriter* options = WriteOptions();
    options->SetBoolOption("EMBEDDED", true);

    const std::string path = PathOf("converted.duz");
    ASSERT_TRUE(Export(scene, path, kBinary, options)) << lastExportError;
    const std::string bytes = ReadFileBytes(path);
    // A little-endian TIFF went in, not the source's bytes.
    EXPECT_NE(bytes.find(std::string("II*\0", 4)), std::string::npos);
    EXPECT_EQ(bytes.find("BM not really an image"), std::string::npos);
    EXPECT_EQ(ReadFileBytes(image), "BM not really an image");
    // The temporary copy is gone once written.
    EXPECT_FALSE(std::filesystem::exists(PathOf("picture.tif")));
    // The scene names the user's image still, though the file names its TIFF.
    ASSERT_EQ(scene->GetVideoCount(), 1);
    auto* video = static_cast<KDuzVideo*>(scene->GetVideo(0));
    EXPECT_EQ(std::string(video->GetFileName()), image);
    EXPECT_EQ(std::string(video->GetRelativeFileName()), "picture.bmp");
    EXPECT_EQ(std::string(texture->GetFileName()), image);
    EXPECT_NE(bytes.find(PathOf("picture.tif")), std::string::npos);
}

// The copy is the export's own temporary beside the written file: a TIFF of
// its name beside the image (a paint program's second save) is neither
// written over nor in the way, and the file names the image's TIFF as it
// always did. An image two textures name is converted once.
TEST_F(Duz6MediaConversion, ATiffOfTheCopysNameBesideTheImageIsLeftAlone) {
    std::filesystem::create_directories(folder / "images");
    std::filesystem::create_directories(folder / "out");
    const std::string image = PathOf("images/photo.bmp");
    const std::string tiff = PathOf("images/photo.tif");
    std::ofstream(image, std::ios::binary) << "BM source";
    std::ofstream(tiff, std::ios::binary) << "someone else's tiff";
    for (const char* name : {"Photo", "Again"}) {
        auto* texture = KDuzTexture::Create(manager, name);
        texture->SetFileName(image.c_str());
        scene->ConnectSrcObject(texture);
    }
    KDuzImageConverter* converter = KDuzImageConverter::Create(manager, "");
    ASSERT_TRUE(converter->RegisterRoutine("bmp", &CountedTwoPixels));
    KDuzStreamOptionsDuzWriter* options = WriteOptions();
    options->SetBoolOption("EMBEDDED", true);
    const struct {
        int format;
        const char* name;
    } forms[] = {{kBinary, "DUZ 6 binary"}, {kEnciphered, "DUZ 6 enciphered"}, {3, "DUZ 5 binary"}};
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        const std::string path = PathOf("out/scene.duz");
        gConversions = 0;
        ASSERT_TRUE(Export(scene, path, form.format, options)) << lastExportError;
        EXPECT_EQ(gConversions, 1);
        EXPECT_EQ(ReadFileBytes(image), "BM source");
        EXPECT_EQ(ReadFileBytes(tiff), "someone else's tiff");
        EXPECT_EQ(FilesIn(folder / "images"), "photo.bmp photo.tif");
        EXPECT_EQ(FilesIn(folder / "out"), "scene.duz");
        if (form.format == kEnciphered) continue;
        const std::string bytes = ReadFileBytes(path);
        // The copy's TIFF went in, under the names the file always gave it.
        EXPECT_NE(bytes.find(std::string("II*\0", 4)), std::string::npos);
        EXPECT_EQ(bytes.find("someone else's tiff"), std::string::npos);
        EXPECT_EQ(bytes.find("BM source"), std::string::npos);
        EXPECT_NE(bytes.find(form.format == kBinary ? tiff : image), std::string::npos);
        EXPECT_EQ(bytes.find(".duzsdk-"), std::string::npos);
    }
    options->Destroy();
}

// An export killed while it converts (here as it converts its second image,
// the first one's copy written) leaves nothing beside the user's images,
// and its temporaries beside the written file go with the next export.
TEST_F(Duz6MediaConversion, AnExportKilledWhileItConvertsLeavesNothingInTheWayOfTheNext) {
    std::filesystem::create_directories(folder / "images");
    std::filesystem::create_directories(folder / "out");
    for (const char* name : {"first", "second"}) {
        const std::string image = PathOf(std::string("images/") + name + ".bmp");
        std::ofstream(image, std::ios::binary) << "BM " << name;
        auto* texture = KDuzTexture::Create(manager, name);
        texture->SetFileName(image.c_str());
        scene->ConnectSrcObject(texture);
    }
    KDuzImageConverter* converter = KDuzImageConverter::Create(manager, "");
    ASSERT_TRUE(converter->RegisterRoutine("bmp", &KilledAtTheSecond));
    KDuzStreamOptionsDuzWriter* options = WriteOptions();
    options->SetBoolOption("EMBEDDED", true);
    const std::string path = PathOf("out/scene.duz");
    std::ofstream(path) << "the earlier file";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        gKillAtTheSecond = true;
        Export(scene, path, kBinary, options);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(FilesIn(folder / "images"), "first.bmp second.bmp");
    EXPECT_EQ(ReadFileBytes(path), "the earlier file");
    // Beside the earlier file: the killed export's file, the holder of its
    // copies and the first copy.
    const std::string left = FilesIn(folder / "out");
    EXPECT_EQ(std::count(left.begin(), left.end(), ' '), 3) << left;

    ASSERT_TRUE(Export(scene, path, kBinary, options)) << lastExportError;
    EXPECT_EQ(FilesIn(folder / "images"), "first.bmp second.bmp");
    EXPECT_EQ(FilesIn(folder / "out"), "scene.duz");
    EXPECT_NE(ReadFileBytes(path).find(std::string("II*\0", 4)), std::string::npos);
    options->Destroy();
}
