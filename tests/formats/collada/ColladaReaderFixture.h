// Shared set-up of the Collada reader tests: a manager with a user
// notification, a scratch folder, and a read of a document text.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "sdk/formats/collada/KDuzReaderCollada.h"
#include "sdk/formats/collada/KDuzWriterCollada.h"
#include "sdk/io/KDuzReadBudget.h"
#include "sdk/io/KDuzStreamOptionsFormats.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/object/KDuzUserNotification.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"
#include "support/SceneDump.h"
#include "support/ScratchFolder.h"

namespace colladatest {

using namespace duzsdk;

// A document: the root with version 1.4.1 and an asset, then `body`.
inline std::string Doc(const std::string& body, const std::string& version = "1.4.1") {
    return "<?xml version=\"1.0\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"" +
           version + "\"><asset><up_axis>Y_UP</up_axis></asset>" + body + "</COLLADA>";
}

// A scene instancing visual scene "vs" made of `nodes`.
inline std::string Scene(const std::string& nodes) {
    return "<library_visual_scenes><visual_scene id=\"vs\">" + nodes +
           "</visual_scene></library_visual_scenes><scene><instance_visual_scene url=\"#vs\"/></scene>";
}

// A geometry with a triangle (and texture coordinates) for each material,
// and a node of visual scene "vs" that binds each by its id: a read keeps
// the materials and textures its scene holds, and no others.
inline std::string ShowingMaterials(const std::vector<std::string>& materials) {
    std::string triangles;
    std::string bindings;
    for (const std::string& material : materials) {
        triangles += "<triangles material=\"" + material + "\"><input semantic=\"VERTEX\" source=\"#shown-v\"/>"
                     "<input semantic=\"TEXCOORD\" source=\"#shown-uv\" offset=\"0\" set=\"0\"/><p>0 1 2</p>"
                     "</triangles>";
        bindings += "<instance_material symbol=\"" + material + "\" target=\"#" + material + "\"/>";
    }
    return "<library_geometries><geometry id=\"shown\"><mesh><source id=\"shown-p\"><float_array>0 0 0 1 0 0 0 1 0"
           "</float_array><technique_common><accessor count=\"3\" stride=\"3\"/></technique_common></source>"
           "<source id=\"shown-uv\"><float_array>0 0 1 0 0 1</float_array><technique_common><accessor count=\"3\" "
           "stride=\"2\"/></technique_common></source><vertices id=\"shown-v\"><input semantic=\"POSITION\" "
           "source=\"#shown-p\"/></vertices>" +
           triangles + "</mesh></geometry></library_geometries>" +
           Scene("<node id=\"shown\"><instance_geometry url=\"#shown\"><bind_material><technique_common>" + bindings +
                 "</technique_common></bind_material></instance_geometry></node>");
}

class ColladaReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager = KDuzSdkManager::Create();
        KDuzUserNotification* notification = manager->CreateUserNotification(KString("a"), KString("b"));
        if (notification != nullptr) notification->AddEntry(6);
        scene = KDuzScene::Create(manager, "");
        folder = TestScratchPath("colladareader_");
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        reader.reset();
        std::filesystem::remove_all(folder);
        manager->Destroy();
    }

    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = (folder / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Writes the scene with the Collada writer and its default options.
    bool WriteScene(const std::string& path) {
        KDuzWriterCollada writer(manager);
        if (!writer.FileCreate(path.c_str())) return false;
        KDuzStreamOptions* options = writer.GetWriteOptions();
        const bool written = writer.Write(scene, options);
        options->Destroy();
        return writer.FileClose() && written;
    }

    // Reads the file as it is parsed into the scene. Every read into an
    // empty scene is checked against the same document parsed whole before
    // it is read (a manager of its own): the same result, the same scene
    // and the same diagnostics.
    bool ReadFile(const std::string& path) {
        const bool compare = scene->GetRootNode()->GetChildCount() == 0 && scene->GetGeometryCount() == 0;
        reader = std::make_unique<KDuzReaderCollada>(manager);
        const bool ok = ReadWith(*reader, scene, path, memoryLimitMiB);
        if (compare) ExpectSameReadWhole(path, ok);
        return ok;
    }

    // memoryLimit: the read option "MEMORY LIMIT" in MiB (0: the default).
    static bool ReadWith(KDuzReaderCollada& with, KDuzScene* into, const std::string& path, int memoryLimit = 0) {
        if (!with.FileOpen(path.c_str())) return false;
        KDuzStreamOptions* options = with.GetReadOptions(false);
        if (options != nullptr && memoryLimit > 0) options->SetIntOption(KDuzReadBudget::kOptionName, memoryLimit);
        const bool ok = with.Read(into, options);
        if (options != nullptr) options->Destroy();
        with.FileClose();
        return ok;
    }

    void ExpectSameReadWhole(const std::string& path, bool streamedOk) {
        SCOPED_TRACE("the document read whole");
        KDuzSdkManager* other = KDuzSdkManager::Create();
        KDuzScene* whole = KDuzScene::Create(other, "");
        KDuzReaderCollada wholeReader(other);
        wholeReader.SetReadWhole(true);
        EXPECT_EQ(ReadWith(wholeReader, whole, path, memoryLimitMiB), streamedOk);
        if (streamedOk) {
            EXPECT_EQ(duztest::DiffDumps(duztest::DumpScene(*scene), duztest::DumpScene(*whole)), "");
        }
        std::multiset<std::string> said;
        std::multiset<std::string> saidWhole;
        // The budget weighs the memory a read really holds, which differs
        // between the two ways of reading: both refuse, maybe at other lines.
        const auto withoutBudgetLine = [](std::string line) {
            const std::size_t limit = line.find("the memory limit of");
            const std::size_t at = line.rfind(", at line ");
            if (limit != std::string::npos && at != std::string::npos && at > limit) line.erase(at);
            return line;
        };
        for (const KString& line : reader->GetDiagnostics()) said.insert(withoutBudgetLine(line.Buffer()));
        for (const KString& line : wholeReader.GetDiagnostics()) saidWhole.insert(withoutBudgetLine(line.Buffer()));
        EXPECT_EQ(said, saidWhole);
        other->Destroy();
    }

    bool Read(const std::string& text) { return ReadFile(Write("test.dae", text)); }

    // True when some diagnostic holds the text.
    bool Said(const std::string& text) const {
        for (const KString& line : reader->GetDiagnostics())
            if (std::string(line.Buffer()).find(text) != std::string::npos) return true;
        return false;
    }
    int CountSaid(const std::string& text) const {
        int count = 0;
        for (const KString& line : reader->GetDiagnostics())
            if (std::string(line.Buffer()).find(text) != std::string::npos) ++count;
        return count;
    }
    std::string AllSaid() const {
        std::string all;
        for (const KString& line : reader->GetDiagnostics()) all += std::string(line.Buffer()) + "\n";
        return all;
    }

    KDuzNode* Node(const char* name) const { return scene->GetRootNode()->FindChild(name); }

    // The read option "MEMORY LIMIT" of the reads, in MiB (0: the default).
    int memoryLimitMiB = 0;
    KDuzSdkManager* manager = nullptr;
    KDuzScene* scene = nullptr;
    std::unique_ptr<KDuzReaderCollada> reader;
    std::filesystem::path folder;
};

}  // namespace colladatest
