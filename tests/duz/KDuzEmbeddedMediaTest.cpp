// An embedding write of a texture whose file cannot be embedded (missing,
// or larger than the 2 GiB a file can embed) still succeeds, keeps the
// file's name, and says which file was left out and why.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "KDuzWriterDuz6TestSupport.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/io/KDuzExporter.h"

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
        EXPECT_EQ(message.find(small), std::string::npos) << message;
        const std::string file = ReadFileBytes(PathOf("embedded.duz"));
        EXPECT_NE(file.find("raw bytes"), std::string::npos);
        EXPECT_NE(file.find("huge.raw"), std::string::npos);
        EXPECT_LT(file.size(), 1u << 20);
    }
}
