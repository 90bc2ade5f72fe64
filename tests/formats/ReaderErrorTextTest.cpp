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
#include "formats/3dsftk/FtkTestSupport.h"
#include "sdk/formats/3dsftk/FtkTags.h"
#include "sdk/formats/3ds/KDuzReader3ds.h"
#include "sdk/formats/collada/KDuzReaderCollada.h"
#include "sdk/io/KDuzFormatRegistry.h"
#include "sdk/io/KDuzReader.h"
#include "sdk/io/KDuzStreamOptions.h"

using namespace duzsdk;
namespace fs = std::filesystem;

namespace {

class ReaderErrorTextTest : public exporttest::ExportFolderTest {};

TEST_F(ReaderErrorTextTest, OpenFailuresNameThePathAndTheReason) {
    // A directory named like an OBJ file, so readers that go by the extension still reach the open
    // and must report that the path is a directory.
    fs::create_directories(folder / "folder.obj");
    const fs::path fifo = folder / "pipe";
    // The pipe exists but is not a regular file, so its expected reason is the reader's own text
    // rather than a system error string.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    struct Case {
        fs::path path;
        std::string reason;
    };
    // Each path is paired with the reason that must follow it after the quoted path in the error
    // text.
    std::vector<Case> cases = {
        {folder / "missing", std::strerror(ENOENT)},
        {folder / "folder.obj", std::strerror(EISDIR)},
        {fifo, "Not a regular file"},
    };
    const fs::path locked = folder / "locked";
    std::ofstream(locked) << "secret";
    fs::permissions(locked, fs::perms::none);
    // A process that can still read a file with no permission bits (running as root, for instance)
    // never sees EACCES, so this case is only added when access() really refuses reading.
    if (access(locked.c_str(), R_OK) != 0) cases.push_back({locked, std::strerror(EACCES)});

    const KDuzFormatRegistry* registry = KDuzFormatRegistry::Get();
    for (int i = 0; i < registry->GetReaderCount(); ++i) {
        if (registry->GetReaderFlag(i) != 0) continue;   // the importer's own, checked with it
        SCOPED_TRACE(registry->GetReaderEntry(i)->extension);
        // Each reader is built fresh and owned here, so no reader carries an error left over from
        // another registered format.
        std::unique_ptr<KDuzReader> reader(registry->CreateReader(manager, nullptr, i));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.path.string());
            EXPECT_FALSE(reader->FileOpen(c.path.c_str()));
            EXPECT_EQ(reader->GetLastErrorID(), KDuzReader::eFileNotOpened);
            // For the missing file, the expected text is: File not opened, then the quoted path, a
            // colon and strerror(ENOENT), all on one line.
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
        // Every case must open, so the error comes from Read and is a parse error, not an open
        // failure.
        ASSERT_TRUE(reader.FileOpen(path.c_str()));
        KDuzStreamOptions* options = reader.GetReadOptions(false);
        KDuzScene* read = KDuzScene::Create(manager, "read");
        EXPECT_FALSE(reader.Read(read, options));
        // The options come from GetReadOptions, and the test destroys them once Read is done.
        options->Destroy();
        // Each reason starts with its own colon, so it is appended straight after the closing
        // quote.
        const std::string expected = "Unable to parse xml/dae file \"" + path.string() + "\"" + c.reason;
        EXPECT_EQ(reader.GetLastErrorID(), KDuzReader::eFileCorrupted);
        EXPECT_EQ(std::string(reader.GetLastErrorString()), expected);
        // The same text must appear three ways: as the error string, as the last diagnostic with
        // an ERROR prefix, and as the message text ending in one newline.
        ASSERT_FALSE(reader.GetDiagnostics().empty());
        EXPECT_EQ(std::string(reader.GetDiagnostics().back().Buffer()), "ERROR: " + expected);
        EXPECT_EQ(std::string(reader.GetMessageText().Buffer()), expected + "\n");
    }
}

TEST_F(ReaderErrorTextTest, ThreeDsSaysWhereTheFileIsDamaged) {
    using namespace ftkbytes;
    const Bytes version = Chunk(M3D_VERSION, Le32(3));
    const Bytes meshVersion = Chunk(MESH_VERSION, Le32(3));
    // Chunk headers take 6 bytes. MDATA at 16 puts its first child at 22, and the 64 name letters
    // from 44 fill bytes up to 107, so the read stops at 108.
    struct Case {
        const char* name;
        std::string file;
        Bytes bytes;
        const char* where;   // and why
    };
    // Offsets: M3D_VERSION at 6, MDATA at 16, MESH_VERSION at 22, MAT_ENTRY
    // at 32 and its MAT_NAME at 38, whose text starts at 44.
    const Case cases[] = {
        {"material name of 64 bytes", "name.3ds",
         Chunk(M3DMAGIC, Cat({version, Chunk(MDATA, Cat({meshVersion, Chunk(MAT_ENTRY, Chunk(MAT_NAME, Str(std::string(64, 'm').c_str())))}))})),
         "at offset 108, in chunk MAT_NAME (0xA000) starting at offset 38: A text does not end within the 63 "
         "bytes a 3DS reader takes, or the file cannot be read there"},
        {"child past its parent", "child.3ds", Chunk(M3DMAGIC, Cat({version, Chunk(MDATA, meshVersion, 100)})),
         "at offset 22, in chunk MDATA (0x3D3D) starting at offset 16: A length or count runs past the end of "
         "its chunk or of the file"},
        {"cut short", "cut.3ds", Chunk(M3DMAGIC, version, 1000),
         "at offset 6, in chunk M3DMAGIC (0x4D4D) starting at offset 0: A length or count runs past the end of "
         "its chunk or of the file"},
        {"empty", "empty.3ds", Bytes{}, "at offset 0: The file ends there"},
        // The path is written so that it prints: a control byte (a C1 one,
        // a line end, included) and a byte that is not UTF-8 as \xNN; other
        // UTF-8 stays.
        {"not a 3DS file", "dam\x01ged\xff\xc3\xa9\xc2\x85.3ds", Bytes(200, 'x'), "at offset 0: Not a 3DS scene file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = folder / c.file;
        // The write is binary so the bytes land unchanged; the empty case writes none, and
        // FileOpen must still succeed.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(c.bytes.data()),
                                                    static_cast<std::streamsize>(c.bytes.size()));
        KDuzReader3DS reader(manager);
        ASSERT_TRUE(reader.FileOpen(path.c_str()));
        KDuzStreamOptions* options = reader.GetReadOptions(false);
        KDuzScene* read = KDuzScene::Create(manager, "read");
        EXPECT_FALSE(reader.Read(read, options));
        options->Destroy();
        std::string printed = path.string();
        // Only the first occurrence of each sequence is replaced, which is enough because only the
        // last case's path holds them. The lone 0xFF byte never matches inside the two bytes of é,
        // so é stays as it is.
        for (const auto& [raw, shown] : {std::pair<std::string, std::string>{"\x01", "\\x01"},
                                         {"\xff", "\\xFF"},
                                         {"\xc2\x85", "\\xC2\\x85"}}) {
            const size_t at = printed.find(raw);
            if (at != std::string::npos) printed.replace(at, raw.size(), shown);
        }
        EXPECT_EQ(reader.GetLastErrorID(), KDuzReader::eFileCorrupted);
        // Damage is reported under eFileCorrupted, with the escaped path in quotes followed by the
        // offset, the chunk and the reason.
        EXPECT_EQ(std::string(reader.GetLastErrorString()), "File is corrupted: \"" + printed + "\": " + c.where);
    }
}

}  // namespace
