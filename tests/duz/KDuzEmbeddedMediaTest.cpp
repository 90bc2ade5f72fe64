// An embedding write of a texture whose file cannot be embedded (missing,
// or larger than the 2 GiB a file can embed) still succeeds, keeps the
// file's name, and says which file was left out and why. A read of embedded
// media converts and removes only files it has just written out itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "KDuzWriterDuz6TestSupport.h"
#include "sdk/geometry/KDuzImageConverter.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/scene/KDuzMediaContent.h"
#include "tests/support/ScopedEnvironment.h"

using namespace duzsdk;
using namespace duztest;

namespace {

class EmbeddedMediaTest : public WriterTestBase {
protected:
    // Exports with "EMBEDDED" set in a registry format; the exporter's
    // message text, or "(failed: ...)".
    std::string ExportEmbedded(int format) {
        KDuzStreamOptionsDuzWriter* options = WriteOptions();
        options->SetBoolOption("EMBEDDED", true);
        KDuzExporter* exporter = KDuzExporter::Create(manager, "");
        exporter->Initialize(PathOf("embedded.duz").c_str());
        exporter->SetFileFormat(format);
        const bool done = exporter->Export(scene, options);
        std::string message = done ? exporter->GetMessageText().Buffer()
                                   : std::string("(failed: ") + exporter->GetLastErrorString() + ")";
        exporter->Destroy();
        options->Destroy();
        return message;
    }

    void AddTexture(const char* name, const std::string& file) {
        auto* texture = KDuzTexture::Create(manager, name);
        texture->SetFileName(file.c_str());
        scene->ConnectSrcObject(texture);
    }
};

}  // namespace

TEST_F(EmbeddedMediaTest, MediaLeftOutAreNamedWithTheReason) {
    const std::string small = PathOf("small.raw");
    const std::string huge = PathOf("huge.raw");
    const std::string missing = PathOf("missing.raw");
    std::ofstream(small, std::ios::binary) << "raw bytes";
    {
        // Sparse: no block of it is written.
        std::ofstream(huge, std::ios::binary).flush();
        std::filesystem::resize_file(huge, (std::uintmax_t(1) << 31) + 1);
    }
    AddTexture("Small", small);
    AddTexture("Huge", huge);
    AddTexture("Missing", missing);
    // Version 6 binary (videos) and version 5 binary (media records).
    for (const int format : {static_cast<int>(kBinary), 3}) {
        SCOPED_TRACE(format);
        const std::string message = ExportEmbedded(format);
        EXPECT_NE(message.find("\"" + huge + "\" is not embedded: it is larger than 2 GiB"), std::string::npos)
            << message;
        EXPECT_NE(message.find("\"" + missing + "\" is not embedded: it cannot be found"), std::string::npos)
            << message;
        EXPECT_EQ(message.find("\"" + small + "\" is not embedded"), std::string::npos) << message;
        const std::string file = ReadFileBytes(PathOf("embedded.duz"));
        EXPECT_NE(file.find("raw bytes"), std::string::npos);
        EXPECT_NE(file.find("huge.raw"), std::string::npos);
        EXPECT_LT(file.size(), 1u << 20);
    }
}

namespace {

int gConverted = 0;

// A routine for extracted PNG images: one grey pixel.
int OneGreyPixel(int, const char*, KDuzMediaContent* media) {
    ++gConverted;
    if (!media->Allocate(1, 1, true, 0, 3)) return 1;
    for (int i = 0; i < 3; ++i) media->content[i] = 128;
    return 0;
}

// Marks the embedded media of a binary DUZ file as not in their original
// format, which asks a reader to convert them after extracting them.
void ClearOriginalFormat(const std::string& path) {
    std::string bytes = ReadFileBytes(path);
    const std::string field = "OriginalFormat";
    size_t at = bytes.find(field);
    ASSERT_NE(at, std::string::npos);
    for (; at != std::string::npos; at = bytes.find(field, at + 1)) {
        const size_t value = at + field.size();
        ASSERT_LT(value + 4, bytes.size());
        ASSERT_EQ(bytes[value], 'I');   // a 32-bit int follows the name
        bytes[value + 1] = 0;
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST_F(EmbeddedMediaTest, ReadsRemoveOnlyMediaTheyHaveJustWrittenOut) {
    // The record names a user's image elsewhere; its bytes are embedded.
    std::filesystem::create_directories(folder / "V");
    const std::string victim = PathOf("V/victim.png");
    AddTexture("Victim", victim);
    const std::filesystem::path media = folder / "embedded.fbm";
    const std::filesystem::path temporary = folder / "tmp";
    struct Case {
        const char* what;
        std::function<void()> block;   // keeps the media from their usual places
        const char* temporaryFolder;
        int conversions;               // 0: nothing was written out to convert
    } cases[] = {
        {"a folder where the media should go",
         [&] {
             std::filesystem::create_directories(media / "victim.png");
             std::filesystem::create_directories(temporary / "victim.png");
         },
         nullptr, 1},
        {"no folder the media can go to",
         [&] { std::ofstream(media) << "a file where the media folder should be"; }, "/proc", 0},
    };
    // Version 6 binary (videos) and version 5 binary (media records).
    for (const int format : {static_cast<int>(kBinary), 3}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(format) + ": " + c.what);
            std::ofstream(victim, std::ios::binary | std::ios::trunc) << "the user's own image";
            ASSERT_EQ(ExportEmbedded(format).find("(failed"), std::string::npos);
            ClearOriginalFormat(PathOf("embedded.duz"));
            std::filesystem::remove_all(media);
            std::filesystem::remove_all(temporary);
            std::filesystem::create_directories(temporary);
            c.block();
            const duztest::ScopedEnvironment tmpdir(
                "TMPDIR", c.temporaryFolder != nullptr ? c.temporaryFolder : temporary.string().c_str());
            KDuzImageConverter* converter = KDuzImageConverter::Create(manager, "");
            ASSERT_TRUE(converter->RegisterRoutine("png", &OneGreyPixel));
            gConverted = 0;
            KDuzScene* read = Import(PathOf("embedded.duz"));
            converter->Destroy();
            ASSERT_NE(read, nullptr) << lastImportError;
            read->Destroy();
            EXPECT_EQ(ReadFileBytes(victim), "the user's own image");
            EXPECT_EQ(gConverted, c.conversions);
        }
    }
}

}  // namespace
