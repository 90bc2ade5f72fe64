// The import and write fuzz targets hand an input to the reader a file with
// its content would get: every reader must be reachable from inputs that
// look like real files of its kind.
#include "DuzTestPaths.h"
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "KDuzFuzzFormat.h"
#include "KDuzFuzzImportSpace.h"

namespace {

std::string Sniff(const std::string& bytes)
{
    return duzfuzz::SniffExtension(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(FuzzFormat, InputsGoToTheReaderOfTheirKind)
{
    using namespace std::string_literals;
    struct Case {
        const char* what;
        std::string bytes;
        const char* extension;
    } cases[] = {
        {"binary DUZ", "Dizidir DUZ Binary  \0\x1a\0"s, "duz"},
        {"ASCII DUZ comment", "; DUZ 6.1.0 project file\nDefinitions:  {\n", "duz"},
        {"ASCII DUZ field", "Objects:  {\n    Model: \"Model::a\", \"Mesh\" {\n", "duz"},
        {"DUZ field named like an OBJ keyword", "v: 1,2\n", "duz"},
        {"empty", "", "duz"},
        {"3DS scene", "\x4D\x4D\x10\0\0\0"s, "3ds"},
        {"3DS material library", "\xAA\x3D\x06\0\0\0"s, "3ds"},
        {"3DS project", "\x3D\xC2\x06\0\0\0"s, "3ds"},
        {"Collada", "<?xml version=\"1.0\"?><COLLADA/>", "dae"},
        {"Collada after a byte-order mark and blanks", "\xEF\xBB\xBF\n  \t\r\n<COLLADA/>", "dae"},
        {"Collada in UTF-16", "\xFF\xFE<\0C\0"s, "dae"},
        {"DXF", "0\nSECTION\n2\nENTITIES\n", "dxf"},
        {"DXF with padded group codes", "  0\r\nSECTION\r\n", "dxf"},
        {"DXF comment first", "999\nmade by hand\n  0\nSECTION\n", "dxf"},
        {"OBJ comment", "# a cube\nv 0 0 0\n", "obj"},
        {"OBJ vertex", "v 1 2 3\nf 1 2 3\n", "obj"},
        {"OBJ material library after blank lines", "\n\nmtllib cube.mtl\n", "obj"},
        {"OBJ group with a tab", "g\tcube\n", "obj"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Sniff(c.bytes), c.extension) << c.what;
}

// Every seed of the import target carries the extension of its kind, and
// is taken for that kind: the seeds reach every reader.
TEST(FuzzFormat, EverySeedOfTheImportTargetReachesItsReader)
{
    const std::filesystem::path root = DUZ_SOURCE_ROOT;
    std::vector<std::filesystem::path> folders{root / "fuzz/seeds/KDuzImportFuzz"};
    std::ifstream list(root / "fuzz/KDuzImportFuzz.seeds");
    for (std::string line; std::getline(list, line);)
        if (!line.empty())
            folders.push_back(root / line);
    ASSERT_GT(folders.size(), 1u);
    std::set<std::string> reached;
    for (const auto& folder : folders) {
        ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string bytes = ReadBytes(entry.path());
            const std::string extension = entry.path().extension().string().substr(1);
            EXPECT_EQ(Sniff(bytes), extension) << entry.path();
            reached.insert(extension);
        }
    }
    EXPECT_EQ(reached, (std::set<std::string>{"3ds", "dae", "duz", "dxf", "obj"}));
}

// The harness reads a seed of every kind into a scene with nodes, through
// the importer or the registry's reader, as the targets do.
TEST(FuzzFormat, TheHarnessReadsEveryKind)
{
    const std::filesystem::path seeds = std::filesystem::path(DUZ_SOURCE_ROOT) / "fuzz/seeds";
    duzfuzz::ImportSpace space("format-test");
    for (const char* seed : {"KDuzImportFuzz/box.duz", "KDuzImportFuzz/binary-box.duz", "KDuzImportFuzz/duz5-layered.duz",
                             "KDuzImportFuzz/3ds-scene.3ds", "KDuzImportFuzz/collada-bom-blanks.dae",
                             "KDuzObjFuzz/mixed.obj", "KDuzDxfFuzz/blocks-nested.dxf"}) {
        SCOPED_TRACE(seed);
        const std::string bytes = ReadBytes(seeds / seed);
        ASSERT_FALSE(bytes.empty());
        const std::string input = space.WriteInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        EXPECT_EQ(std::filesystem::path(input).extension(), std::filesystem::path(seed).extension());
        space.StartInput();
        EXPECT_TRUE(space.Read(input));
        EXPECT_GT(space.Scene()->GetRootNode()->GetChildCount(), 0);
        space.FinishInput();
        space.EmptyFolder();
    }
    space.Close();
}

// A hundred bytes may ask a reader for millions of nodes within its default
// read budget: the harness gives readers a budget of about a thousand, so
// that an input stays fast and small enough to fuzz.
TEST(FuzzFormat, TheHarnessHoldsReadsToItsOwnBudget)
{
    const std::string grid = "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nT\n10\n0\n20\n0\n30\n0\n"
                             "0\n3DFACE\n10\n0\n20\n0\n30\n0\n11\n1\n21\n0\n31\n0\n12\n1\n22\n1\n32\n0\n"
                             "0\nENDBLK\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n"
                             "0\nINSERT\n2\nT\n70\n1000\n71\n1000\n44\n1\n45\n1\n0\nENDSEC\n0\nEOF\n";
    duzfuzz::ImportSpace space("budget-test");
    const std::string input = space.WriteInput(reinterpret_cast<const uint8_t*>(grid.data()), grid.size());
    ASSERT_EQ(std::filesystem::path(input).extension(), ".dxf");
    space.StartInput();
    EXPECT_FALSE(space.Read(input));
    EXPECT_EQ(space.Scene()->GetRootNode()->GetChildCount(), 0);
    space.FinishInput();
    space.EmptyFolder();
    space.Close();
}

}  // namespace
