// Exporting a scene to a file and importing it back, for the writer tests.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>

#include "platform/Clock.h"
#include "sdk/base/KProgress.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzNurbsCurve.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzImporter.h"
#include "sdk/io/KDuzStreamOptionsDuz.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzScene.h"
#include "support/ScratchFolder.h"

namespace duztest {

// Writer format indices of the DUZ group.
enum WriterFormat { kBinary = 0, kAscii = 1, kEnciphered = 2 };

inline const char* FormatName(int format) {
    return format == kBinary ? "binary" : format == kAscii ? "ascii" : "enciphered";
}

inline std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The first position where two byte strings differ, with some context;
// empty when they are equal.
inline std::string FirstDifference(const std::string& a, const std::string& b) {
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    if (at == a.size() && at == b.size()) return std::string();
    const size_t from = at > 40 ? at - 40 : 0;
    auto show = [&](const std::string& text) {
        std::string out;
        for (size_t i = from; i < text.size() && i < at + 40; ++i)
            out += text[i] >= 32 && text[i] < 127 ? text[i] : '.';
        return out;
    };
    return "at " + std::to_string(at) + ":\n" + show(a) + "\n" + show(b);
}

// The text of the first block of the given head line in an ASCII file, up
// to its closing brace; empty when there is none.
inline std::string TextBlock(const std::string& text, const std::string& head) {
    const size_t start = text.find(head);
    if (start == std::string::npos) return std::string();
    int depth = 0;
    for (size_t i = start; i < text.size(); ++i) {
        if (text[i] == '{') ++depth;
        if (text[i] == '}' && --depth == 0) return text.substr(start, i - start + 1);
    }
    return text.substr(start);
}

// A local time to hold the clock at (duzplatform::ScopedFixedLocalDateTime),
// so that files written at different moments carry the same time stamps and
// file ids.
inline duzplatform::LocalDateTime FixedDate(int year, int month, int day) {
    duzplatform::LocalDateTime when;
    when.year = year;
    when.month = month;
    when.day = day;
    return when;
}

// A mesh of one triangle over the points (0, 0, 0), (1, 0, 0), (2, 0, 0).
inline duzsdk::KDuzMesh* TriangleMesh(duzsdk::KDuzSdkManager* manager) {
    duzsdk::KDuzMesh* mesh = duzsdk::KDuzMesh::Create(manager, "");
    mesh->InitControlPoints(3);
    for (int i = 0; i < 3; ++i) mesh->GetControlPoints()[i] = duzsdk::KgeTVector(i, 0, 0, 1);
    mesh->BeginPolygon();
    for (int i = 0; i < 3; ++i) mesh->AddPolygon(i);
    mesh->EndPolygon();
    return mesh;
}

// An open curve of order 2 over three points of the plane.
inline duzsdk::KDuzNurbsCurve* OpenCurve(duzsdk::KDuzSdkManager* manager) {
    using namespace duzsdk;
    KDuzNurbsCurve* curve = KDuzNurbsCurve::Create(manager, "");
    curve->SetOrder(2);
    curve->SetDimension(2);
    EXPECT_TRUE(curve->InitControlPoints(3, eNurbsCurveOpen));
    for (int i = 0; i < 3; ++i) curve->GetControlPoints()[i] = KgeTVector(i, 0.5 * i, 0, 1);
    for (int i = 0; i < curve->GetKnotArrayCount(); ++i) curve->GetKnotVector()[i] = i;
    return curve;
}

// A material element of the mapping whose indices name the materials.
inline duzsdk::KDuzLayerElementMaterial* IndexedMaterials(
    duzsdk::KDuzSdkManager* manager, duzsdk::KDuzLayerElement::EMappingMode mapping,
    std::initializer_list<duzsdk::KDuzSurfaceMaterial*> materials, std::initializer_list<int> indices) {
    using namespace duzsdk;
    auto* element = KDuzCreateLayerElementMaterial(manager, "");
    element->SetMappingMode(mapping);
    element->SetReferenceMode(KDuzLayerElement::eIndexToDirect);
    for (KDuzSurfaceMaterial* material : materials) element->GetDirectArray().Add(material);
    for (int index : indices) element->GetIndexArray().Add(index);
    return element;
}

// A manager, a scene to write and a folder of its own per test.
class WriterTestBase : public ::testing::Test {
protected:
    void SetUp() override {
        manager = duzsdk::KDuzSdkManager::Create();
        ASSERT_NE(manager, nullptr);
        scene = duzsdk::KDuzScene::Create(manager, "");
        ASSERT_NE(scene, nullptr);
        folder = TestScratchPath("duz6writer_");
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        std::filesystem::remove_all(folder);
        if (manager != nullptr) manager->Destroy();
    }

    std::string PathOf(const std::string& name) const { return (folder / name).string(); }

    // Write options with every switch on, as an exporter's defaults are.
    duzsdk::KDuzStreamOptionsDuzWriter* WriteOptions() {
        auto* options = duzsdk::KDuzStreamOptionsDuzWriter::Create(manager, "");
        options->Reset();
        return options;
    }

    // Exports `source` to the file; true on success.
    bool Export(duzsdk::KDuzScene* source, const std::string& path, int format,
                duzsdk::KDuzStreamOptions* options = nullptr) {
        duzsdk::KDuzExporter* exporter = duzsdk::KDuzExporter::Create(manager, "");
        exporter->Initialize(path.c_str());
        exporter->SetFileFormat(format);
        const bool done = exporter->Export(source, options);
        lastExportError = exporter->GetLastErrorString();
        exporter->Destroy();
        return done;
    }

    // Imports the file into a new scene; null on failure.
    duzsdk::KDuzScene* Import(const std::string& path, const char* password = nullptr) {
        duzsdk::KDuzScene* target = duzsdk::KDuzScene::Create(manager, "");
        duzsdk::KDuzImporter* importer = duzsdk::KDuzImporter::Create(manager, "");
        bool done = importer->Initialize(path.c_str());
        duzsdk::KDuzStreamOptions* options = done ? importer->GetImportOptions(false) : nullptr;
        if (options != nullptr && password != nullptr) options->SetStringOption("PASSWORD", password);
        done = done && options != nullptr && importer->Import(target, options);
        lastImportError = importer->GetLastErrorString();
        lastImportErrorId = importer->GetLastErrorID();
        lastImportMessage = importer->GetMessageText().Buffer();
        if (options != nullptr) options->Destroy();
        importer->Destroy();
        if (!done) {
            target->Destroy();
            return nullptr;
        }
        return target;
    }

    // Writes and reads back in one format.
    duzsdk::KDuzScene* RoundTrip(duzsdk::KDuzScene* source, int format, duzsdk::KDuzStreamOptions* options = nullptr,
                                 const char* password = nullptr) {
        const std::string path = PathOf(std::string("scene_") + FormatName(format) + ".duz");
        if (!Export(source, path, format, options)) {
            ADD_FAILURE() << "export failed: " << lastExportError;
            return nullptr;
        }
        duzsdk::KDuzScene* read = Import(path, password);
        if (read == nullptr) ADD_FAILURE() << "import failed: " << lastImportError;
        return read;
    }

    duzsdk::KDuzSdkManager* manager = nullptr;
    duzsdk::KDuzScene* scene = nullptr;
    std::filesystem::path folder;
    std::string lastExportError;
    std::string lastImportError;
    int lastImportErrorId = -1;
    // The import's message (what it read past or could not settle).
    std::string lastImportMessage;
};

// The process-wide progress object every read reports to.
inline duzsdk::KProgress* GlobalProgress() {
    return static_cast<duzsdk::KProgress*>(duzsdk::KProgressGetGlobal()->GetInterface(duzsdk::IProgress::kObjectId));
}

// Imports the file into `into` through the importer with the password
// given (none when null), the listener hearing its progress; `error` takes
// the importer's last error text.
template <class Listener>
bool ImportHeard(duzsdk::KDuzSdkManager* manager, duzsdk::KDuzScene* into, const std::string& path,
                 Listener& listener, const char* password, std::string& error) {
    duzsdk::KDuzImporter* importer = duzsdk::KDuzImporter::Create(manager, "");
    bool done = importer->Initialize(path.c_str());
    duzsdk::KDuzStreamOptions* options = done ? importer->GetImportOptions(false) : nullptr;
    if (options != nullptr && password != nullptr) options->SetStringOption("PASSWORD", password);
    GlobalProgress()->SetCallback(&Listener::Hear, &listener);
    done = done && options != nullptr && importer->Import(into, options);
    GlobalProgress()->SetCallback(nullptr, nullptr);
    error = importer->GetLastErrorString();
    if (options != nullptr) options->Destroy();
    importer->Destroy();
    return done;
}

}  // namespace duztest
