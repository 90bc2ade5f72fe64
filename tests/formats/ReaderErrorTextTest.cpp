// What a reader says when it cannot open or parse a file: the path, and the
// system's or the parser's reason, in one line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "sdk/formats/collada/KDuzReaderCollada.h"
#include "sdk/io/KDuzFormatRegistry.h"
#include "sdk/io/KDuzReader.h"
#include "sdk/io/KDuzStreamOptions.h"

using namespace duzsdk;
namespace fs = std::filesystem;

namespace {

class ReaderErrorTextTest : public exporttest::ExportFolderTest {};

TEST_F(ReaderErrorTextTest, OpenFailuresNameThePathAndTheReason) {
    fs::create_directories(folder / "folder.obj");
    const fs::path fifo = folder / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    struct Case {
        fs::path path;
        std::string reason;
    };
    std::vector<Case> cases = {
        {folder / "missing", std::strerror(ENOENT)},
        {folder / "folder.obj", std::strerror(EISDIR)},
        {fifo, "Not a regular file"},
    };
    const fs::path locked = folder / "locked";
    std::ofstream(locked) << "secret";
    fs::permissions(locked, fs::perms::none);
    if (access(locked.c_str(), R_OK) != 0) cases.push_back({locked, std::strerror(EACCES)});

    const KDuzFormatRegistry* registry = KDuzFormatRegistry::Get();
    for (int i = 0; i < registry->GetReaderCount(); ++i) {
        if (registry->GetReaderFlag(i) != 0) continue;   // the importer's own, checked with it
        SCOPED_TRACE(registry->GetReaderEntry(i)->extension);
        std::unique_ptr<KDuzReader> reader(registry->CreateReader(manager, nullptr, i));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.path.string());
            EXPECT_FALSE(reader->FileOpen(c.path.c_str()));
            EXPECT_EQ(reader->GetLastErrorID(), KDuzReader::eFileNotOpened);
            EXPECT_EQ(std::string(reader->GetLastErrorString()), "File not opened: \"" + c.path.string() + "\": " + c.reason);
        }
    }
}

TEST_F(ReaderErrorTextTest, ColladaSaysWhereTheDocumentFails) {
    std::string deep = "<COLLADA version=\"1.4.1\">\n";
    for (int i = 0; i < KDuzReaderCollada::kMaxXmlDepth; ++i) deep += "<extra>";
    struct Case {
        const char* name;
        std::string text;
        const char* reason;   // after the file name
    };
    const Case cases[] = {
        {"mismatch", "<COLLADA version=\"1.4.1\">\n<asset>\n</COLLADA>\n",
         ": line 3: Opening and ending tag mismatch: asset line 2 and COLLADA"},
        {"empty", "", ": line 1: Document is empty"},
        {"deep", deep, ": line 2: elements nested deeper than 2048"},
        {"entity", "<!DOCTYPE c [\n<!ENTITY a \"b\">\n]>\n<COLLADA version=\"1.4.1\"/>\n",
         ": line 2: entities are not accepted"},
        // The document parses; the reason is the first error of the walk.
        {"version", "<COLLADA version=\"1\"/>\n", ": Bad syntax for version number (1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = folder / (std::string(c.name) + ".dae");
        std::ofstream(path) << c.text;
        KDuzReaderCollada reader(manager);
        ASSERT_TRUE(reader.FileOpen(path.c_str()));
        KDuzStreamOptions* options = reader.GetReadOptions(false);
        KDuzScene* read = KDuzScene::Create(manager, "read");
        EXPECT_FALSE(reader.Read(read, options));
        options->Destroy();
        const std::string expected = "Unable to parse xml/dae file \"" + path.string() + "\"" + c.reason;
        EXPECT_EQ(reader.GetLastErrorID(), KDuzReader::eFileCorrupted);
        EXPECT_EQ(std::string(reader.GetLastErrorString()), expected);
        ASSERT_FALSE(reader.GetDiagnostics().empty());
        EXPECT_EQ(std::string(reader.GetDiagnostics().back().Buffer()), "ERROR: " + expected);
        EXPECT_EQ(std::string(reader.GetMessageText().Buffer()), expected + "\n");
    }
}

}  // namespace
