// Names beyond ASCII through every writer: formats that hold them (in
// UTF-8, or in a code page the file names) keep them, 3DS puts one "_" for
// each character; names stay unique and legal for the format either way.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "formats/collada/ColladaTestSupport.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzImporter.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

using namespace duzsdk;
using exporttest::ReadText;
namespace fs = std::filesystem;

namespace {

// Every name of the scene's nodes below the root.
std::multiset<std::string> NodeNames(KDuzScene* scene) {
    std::multiset<std::string> names;
    std::vector<KDuzNode*> pending{scene->GetRootNode()};
    while (!pending.empty()) {
        KDuzNode* node = pending.back();
        pending.pop_back();
        for (int i = 0; i < node->GetChildCount(); ++i) {
            pending.push_back(node->GetChild(i));
            names.insert(node->GetChild(i)->GetName());
        }
    }
    return names;
}

// True when the text is well-formed UTF-8.
bool IsUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

class ExportNamesTest : public exporttest::ExportFolderTest {
protected:
    void AddQuad(const char* nodeName, const char* materialName) {
        KDuzMesh* mesh = KDuzMesh::Create(manager, "");
        mesh->InitControlPoints(4);
        for (int i = 0; i < 4; ++i) mesh->GetControlPoints()[i] = KgeTVector(i % 2, i / 2, 0, 1);
        mesh->BeginPolygon();
        for (int corner : {0, 1, 3, 2}) mesh->AddPolygon(corner);
        mesh->EndPolygon();
        mesh->InitMaterialIndices(KDuzLayerElement::eAllSame);
        mesh->AddMaterial(KDuzSurfacePhong::Create(manager, materialName));
        KDuzNode* node = KDuzNode::Create(manager, nodeName);
        scene->GetRootNode()->AddChild(node);
        node->SetNodeAttribute(mesh);
    }

    // Exports the scene and reads the file back into a new scene.
    KDuzScene* ExportAndRead(const fs::path& path) {
        KDuzExporter* exporter = KDuzExporter::Create(manager, "");
        exporter->Initialize(path.string().c_str());
        const bool exported = exporter->Export(scene);
        EXPECT_TRUE(exported) << exporter->GetLastErrorString();
        exporter->Destroy();
        KDuzScene* read = KDuzScene::Create(manager, "read");
        if (path.extension() == ".duz") {
            KDuzImporter* importer = KDuzImporter::Create(manager, "");
            EXPECT_TRUE(importer->Initialize(path.string().c_str()) && importer->Import(read));
        } else {
            EXPECT_TRUE(exporttest::ReadWithRegistry(manager, path, read));
        }
        return read;
    }
};

TEST_F(ExportNamesTest, UnicodeNamesAreKeptWhereTheFormatHoldsThem) {
    AddQuad("Grüße", "Süß");
    AddQuad("Grüße", "Süß");
    AddQuad("日本", "Farbe");
    AddQuad("W\xfcrfel", "rot");   // a byte that is no UTF-8: one character, one "_"
    struct Case {
        const char* file;
        std::vector<std::string> names;   // those read back that must be there
    };
    const Case cases[] = {
        {"names.obj", {"Grüße", "日本", "W_rfel"}},
        {"names.dae", {"Grüße", "日本", "W_rfel"}},
        {"names.duz", {"Grüße", "日本", "W\xfcrfel"}},   // a name's bytes as they are
        {"names.3ds", {"Gr__e", "__", "W_rfel"}},
        {"names.dxf", {"Grüße", "日本", "W_rfel"}},   // in the file's code page
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        KDuzScene* read = ExportAndRead(folder / c.file);
        const std::multiset<std::string> names = NodeNames(read);
        for (const std::string& name : c.names) EXPECT_EQ(names.count(name), 1u) << name;
        // The second "Grüße" is made unique, never equal to the first.
        EXPECT_EQ(names.size(), std::set<std::string>(names.begin(), names.end()).size());
        if (std::string(c.file) != "names.duz") {
            for (const std::string& name : names) EXPECT_TRUE(IsUtf8(name)) << name;
        }
        read->Destroy();
        // The caller's names are back after the write.
        EXPECT_STREQ(scene->GetRootNode()->GetChild(0)->GetName(), "Grüße");
    }
    EXPECT_NE(ReadText(folder / "names.obj").find("g Grüße\n"), std::string::npos);
    EXPECT_NE(ReadText(folder / "names.mtl").find("newmtl Süß\n"), std::string::npos);
    EXPECT_TRUE(IsUtf8(ReadText(folder / "names.obj")));
}

TEST_F(ExportNamesTest, ColladaIdsStayXmlNames) {
    // Digits, combining marks and extenders cannot start an XML name; a
    // symbol is no name character at all. The ids say so, the names read
    // back are the caller's.
    AddQuad("2é", "m1");
    AddQuad("\xcc\x81x", "m2");   // U+0301 COMBINING ACUTE ACCENT, then x
    AddQuad("€uro", "m3");
    AddQuad("Grüße", "m4");
    const fs::path path = folder / "ids.dae";
    KDuzScene* read = ExportAndRead(path);
    const std::multiset<std::string> names = NodeNames(read);
    for (const char* name : {"2é", "\xcc\x81x", "€uro", "Grüße"}) EXPECT_EQ(names.count(name), 1u) << name;
    const std::string text = ReadText(path);
    for (const char* id : {"_2é", "_\xcc\x81x", "_uro", "Grüße"})
        EXPECT_NE(text.find("<node id=\"" + std::string(id) + "\""), std::string::npos) << id;
    EXPECT_EQ(colladatest::ValidateAgainstSchema(path.string()), "");
    read->Destroy();
}

TEST_F(ExportNamesTest, ACallersNodeOfTheSwitcherNodesNameClashesWithNoneTheFileLeavesOut) {
    // The scene's own camera-switcher node is written by the DUZ writers
    // alone; there a caller's node of its name is marked and given its name
    // back, elsewhere it is named as any other (Collada keeps the name its
    // id cannot hold).
    AddQuad("Camera Switcher", "m1");
    AddQuad("Box", "m2");
    struct Case {
        const char* file;
        const char* name;
    };
    const Case cases[] = {
        {"switcher.obj", "Camera_Switcher"}, {"switcher.dae", "Camera Switcher"}, {"switcher.duz", "Camera Switcher"},
        {"switcher.3ds", "Camera_"},         {"switcher.dxf", "Camera_Switcher"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        KDuzScene* read = ExportAndRead(folder / c.file);
        const std::multiset<std::string> names = NodeNames(read);
        std::string all;
        for (const std::string& name : names) all += " \"" + name + "\"";
        EXPECT_EQ(names.count(c.name), 1u) << all;
        EXPECT_STREQ(read->GetCameraSwitcherNode()->GetName(), "Camera Switcher");
        read->Destroy();
        EXPECT_STREQ(scene->GetRootNode()->GetChild(0)->GetName(), "Camera Switcher");
        EXPECT_STREQ(scene->GetCameraSwitcherNode()->GetName(), "Camera Switcher");
    }
    EXPECT_EQ(colladatest::ValidateAgainstSchema((folder / "switcher.dae").string()), "");
}

}  // namespace
