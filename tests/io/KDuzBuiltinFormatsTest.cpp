/*
 * Checks the registry's built-in format tables and how the importer uses them. The tests cover the
 * order and contents of the tables, the reader chosen from a DUZ file's version line, the import
 * of a small version 6 text scene, and the errors for a newer version, a headerless file and a
 * truncated binary file. Each test gets a fresh manager, the shared registry and an importer from
 * the fixture. ReaderFor only records a path before asking the registry for a reader, so the
 * registry's own look at the file decides which reader comes back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "sdk/duz/KDuzReaderDuz.h"
#include "sdk/formats/KDuzBuiltinFormats.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzFormatRegistry.h"
#include "sdk/io/KDuzImporter.h"
#include "sdk/io/KDuzReader.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"
#include "tests/io/DuzTestSupport.h"

using namespace duzsdk;

namespace {

// SetUp makes the manager, registry pointer and importer again for each test, and TearDown
// destroys the manager; the temporary folder lives exactly as long as the fixture.
class BuiltinFormatsTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager = KDuzSdkManager::Create();
        registry = KDuzFormatRegistry::Get();
        ASSERT_NE(registry, nullptr);
        importer = KDuzImporter::Create(manager, "");
        ASSERT_NE(importer, nullptr);
    }
    void TearDown() override { manager->Destroy(); }

    // The reader the registry makes for a file of this name.
    KDuzReader* ReaderFor(const std::string& path) {
        // Calls the base KDuzIO version rather than the importer's own Initialize, which in the
        // tests below reads the file and fails on bad headers; here only the path must be set.
        importer->KDuzIO::Initialize(path.c_str());
        // The registry picks which DUZ reader to build from the file; the index passed is only the
        // first DUZ slot, 0 per the table test.
        return registry->CreateReader(manager, importer, registry->GetFirstDuzReaderIndex());
    }

    duztest::TempFolder folder;
    KDuzSdkManager* manager = nullptr;
    KDuzFormatRegistry* registry = nullptr;
    KDuzImporter* importer = nullptr;
};

TEST_F(BuiltinFormatsTest, TablesInTheirFixedOrder) {
    struct Row {
        const char* extension;
        const char* description;
        unsigned char flag;
    };
    // The flag is 1 only on the DUZ rows, in both tables.
    const Row readers[] = {{"duz", "DUZ (*.duz)", 1},
                           {"dxf", "Autocad DXF (*.dxf)", 0},
                           {"3ds", "3D Studio 3DS (*.3ds)", 0},
                           {"obj", "Wavefront OBJ (*.obj)", 0},
                           {"dae", "Collada DAE (*.dae)", 0}};
    // The five DUZ writer variants come first and share base index 0; every later writer is its
    // own base, e.g. the 3ds writer at index 6 has baseIndex 6.
    const Row writers[] = {{"duz", "DUZ binary (*.duz)", 1},     {"duz", "DUZ ascii (*.duz)", 1},
                           {"duz", "DUZ encrypted (*.duz)", 1},  {"duz", "DUZ 5.0 binary (*.duz)", 1},
                           {"duz", "DUZ 5.0 ascii (*.duz)", 1},  {"dxf", "Autocad DXF (*.dxf)", 0},
                           {"3ds", "3D Studio 3DS (*.3ds)", 0},  {"obj", "Wavefront OBJ (*.obj)", 0},
                           {"dae", "Collada DAE (*.dae)", 0}};
    ASSERT_EQ(registry->GetReaderCount(), 5);
    ASSERT_EQ(registry->GetWriterCount(), 9);
    EXPECT_EQ(registry->GetFirstDuzReaderIndex(), 0);
    EXPECT_EQ(registry->GetFirstDuzWriterIndex(), 0);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const auto* entry = registry->GetReaderEntry(i);
        EXPECT_STREQ(entry->extension, readers[i].extension);
        EXPECT_STREQ(entry->description, readers[i].description);
        EXPECT_EQ(entry->flag, readers[i].flag);
    }
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        const auto* entry = registry->GetWriterEntry(i);
        EXPECT_STREQ(entry->extension, writers[i].extension);
        EXPECT_STREQ(entry->description, writers[i].description);
        EXPECT_EQ(entry->flag, writers[i].flag);
        EXPECT_EQ(entry->baseIndex, i < 5 ? 0 : i);
    }
    // Writer 2's version list holds five names and a null at index 5 that ends it; writer 5, DXF,
    // has no list at all.
    ASSERT_NE(registry->GetWriterEntry(0)->versions, nullptr);
    EXPECT_STREQ(registry->GetWriterEntry(2)->versions[0], "DUZ200611");
    EXPECT_STREQ(registry->GetWriterEntry(2)->versions[4], "DUZ60_MB60");
    EXPECT_EQ(registry->GetWriterEntry(2)->versions[5], nullptr);
    EXPECT_STREQ(registry->GetWriterEntry(3)->versions[0], "DUZ53_MB55");
    EXPECT_EQ(registry->GetWriterEntry(5)->versions, nullptr);

    // Index 5 is one past the last reader and -1 is below the first: both give null, and the flag
    // of a reader that does not exist reads as 0.
    EXPECT_EQ(registry->CreateReader(manager, importer, 5), nullptr);
    EXPECT_EQ(registry->CreateReader(manager, importer, -1), nullptr);
    EXPECT_EQ(registry->GetReaderFlag(5), 0);
}

TEST_F(BuiltinFormatsTest, ReaderChosenByFileVersion) {
    const std::string v6 = folder.File("six.duz");
    const std::string v5 = folder.File("five.duz");
    // The two files differ only in the version on their first line.
    duztest::WriteText(v6, "; DUZ 6.1.0 project file\nA: 1\n");
    duztest::WriteText(v5, "; DUZ 5.8 project file\nA: 1\n");

    KDuzReader* reader = ReaderFor(v6);
    ASSERT_NE(reader, nullptr);
    EXPECT_FALSE(reader->IsFileOpen());   // the probe closed its copy
    delete reader;

    // Files before version 6 get the version 5 reader.
    reader = ReaderFor(v5);
    ASSERT_NE(reader, nullptr);
    // Only the older file's reader is checked to be a KDuzReaderDuz; for the version 6 file the
    // test checks just that a reader is made.
    EXPECT_NE(dynamic_cast<KDuzReaderDuz*>(reader), nullptr);
    EXPECT_FALSE(reader->IsFileOpen());
    delete reader;
    // A file no reader opens still gets the version 6 reader, whose own open
    // then says why.
    reader = ReaderFor(folder.File("missing.duz"));
    ASSERT_NE(reader, nullptr);
    EXPECT_FALSE(reader->FileOpen(folder.File("missing.duz").c_str()));
    EXPECT_EQ(reader->GetLastErrorID(), KDuzReader::eFileNotOpened);
    delete reader;

    // No name: the version 6 reader, without touching any file.
    reader = ReaderFor("");
    ASSERT_NE(reader, nullptr);
    delete reader;
}

TEST_F(BuiltinFormatsTest, ImportsAVersion6File) {
    const std::string path = folder.File("scene.duz");
    // The one connection puts Model::Box under Model::Scene, the root, so the root ends with
    // exactly one child, named without its Model:: prefix.
    duztest::WriteText(path,
                       "; DUZ 6.1.0 project file\n"
                       "Definitions:  {\n"
                       "    ObjectType: \"Model\" {\n"
                       "    }\n"
                       "}\n"
                       "Objects:  {\n"
                       "    Model: \"Model::Box\", \"Null\" {\n"
                       "        Version: 232\n"
                       "    }\n"
                       "}\n"
                       "Connections:  {\n"
                       "    Connect: \"OO\", \"Model::Box\", \"Model::Scene\"\n"
                       "}\n");
    ASSERT_TRUE(importer->Initialize(path.c_str())) << importer->GetLastErrorString();
    int major = 0, minor = 0, revision = 0;
    // The revision is read but not checked.
    importer->GetFileVersion(major, minor, revision);
    EXPECT_EQ(major, 6);
    EXPECT_EQ(minor, 1);
    KDuzScene* scene = KDuzScene::Create(manager, "");
    ASSERT_TRUE(importer->Import(scene)) << importer->GetLastErrorString();
    KDuzNode* root = scene->GetRootNode();
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->GetChildCount(), 1);
    EXPECT_STREQ(root->GetChild(0)->GetName(), "Box");
}

TEST_F(BuiltinFormatsTest, VersionSevenFileIsRefusedWithItsVersion) {
    const std::string path = folder.File("future.duz");
    duztest::WriteText(path, "; DUZ 7.0.0 project file\nA: 1\n");
    EXPECT_FALSE(importer->Initialize(path.c_str()));
    EXPECT_EQ(importer->GetLastErrorID(), KDuzIO::eFileVersionNotSupportedYet);
    // The message gives only the major version, 7, not 7.0.0.
    EXPECT_STREQ(importer->GetLastErrorString(), "DUZ File version 7 is not supported in this product");
    // A refused file leaves no reader attached to the importer.
    EXPECT_EQ(importer->GetReader(), nullptr);
}

TEST_F(BuiltinFormatsTest, CorruptedFileFailsImport) {
    const std::string path = folder.File("junk.duz");
    duztest::WriteText(path, "this is not a field file at all\n");
    EXPECT_FALSE(importer->Initialize(path.c_str()));
    EXPECT_EQ(importer->GetReader(), nullptr);
    EXPECT_EQ(importer->GetLastErrorID(), KDuzIO::eFileCorrupted);
}

TEST_F(BuiltinFormatsTest, CutFileFailsWithTheIndexItsTextSaysAndThePathAsPassed) {
    // A binary scene cut in its middle, opened by a path relative to the
    // working folder.
    KDuzScene* scene = KDuzScene::Create(manager, "");
    // Twenty children make the file long enough that keeping half of it is a real cut rather than
    // an empty file.
    for (int i = 0; i < 20; ++i) scene->GetRootNode()->AddChild(KDuzNode::Create(manager, ("N" + std::to_string(i)).c_str()));
    KDuzExporter* exporter = KDuzExporter::Create(manager, "");
    const std::string whole = folder.File("whole.duz");
    ASSERT_TRUE(exporter->Initialize(whole.c_str()));
    // Format 0 is the first writer, DUZ binary, per the table test.
    exporter->SetFileFormat(0);
    ASSERT_TRUE(exporter->Export(scene)) << exporter->GetLastErrorString();
    std::ifstream in(whole, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Keeps the first half of the bytes, rounding down: 4001 bytes leave 2000.
    std::ofstream(folder.File("cut.duz"), std::ios::binary) << bytes.substr(0, bytes.size() / 2);

    const std::filesystem::path before = std::filesystem::current_path();
    // The working folder changes so that the importer sees only a relative name, and it is
    // restored before any expectation runs.
    std::filesystem::current_path(folder.File(""));
    const bool opened = importer->Initialize("cut.duz");
    // If Initialize already fails, the && skips Import, and the error checked below is the one
    // Initialize set; either way the cut file must not import.
    const bool imported = opened && importer->Import(KDuzScene::Create(manager, ""));
    std::filesystem::current_path(before);
    EXPECT_FALSE(imported);
    EXPECT_EQ(importer->GetLastErrorID(), KDuzIO::eFileCorrupted);
    const std::string text = importer->GetLastErrorString();
    EXPECT_EQ(text.rfind("File is corrupted", 0), 0u) << text;
    EXPECT_NE(text.find("cut.duz"), std::string::npos) << text;
    // The message repeats the path as it was passed, so the folder's absolute path must not appear
    // in it.
    EXPECT_EQ(text.find(folder.File("")), std::string::npos) << text;
}

}  // namespace
