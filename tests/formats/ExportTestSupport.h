// Shared by the export tests: a manager, a scene and a fresh folder per
// test, and whole files read back as text.
#pragma once

#include <gtest/gtest.h>
#include <strings.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/io/KDuzFormatRegistry.h"
#include "sdk/io/KDuzReader.h"
#include "sdk/io/KDuzStreamOptions.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNull.h"
#include "sdk/scene/KDuzScene.h"
#include "sdk/scene/KDuzTakeDescription.h"
#include "support/ScratchFolder.h"

namespace exporttest {

inline std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Name to content of every regular file under a folder, "<fifo>",
// "<folder>" or what a link holds for the rest: compared before and after
// an export.
inline std::map<std::string, std::string> Snapshot(const std::filesystem::path& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().lexically_relative(folder).string();
        if (entry.is_symlink())
            entries[name] = "<link to " + std::filesystem::read_symlink(entry.path()).string() + ">";
        else if (entry.is_fifo())
            entries[name] = "<fifo>";
        else if (entry.is_directory())
            entries[name] = "<folder>";
        else
            entries[name] = ReadText(entry.path());
    }
    return entries;
}

// Works in another folder for the life of the object.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::filesystem::path& folder) : mPrevious(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~WorkingFolder() { std::filesystem::current_path(mPrevious); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    std::filesystem::path mPrevious;
};

// Reads the file with the registry's reader for its extension; `error` and
// `errorId`, when given, take the reader's last error text and number.
inline bool ReadWithRegistry(duzsdk::KDuzSdkManager* manager, const std::filesystem::path& path,
                             duzsdk::KDuzScene* into, std::string* error = nullptr, int* errorId = nullptr) {
    const duzsdk::KDuzFormatRegistry* registry = duzsdk::KDuzFormatRegistry::Get();
    const std::string extension = path.extension().string().substr(1);
    for (int i = 0; i < registry->GetReaderCount(); ++i) {
        const auto* entry = registry->GetReaderEntry(i);
        if (entry == nullptr || entry->extension == nullptr || strcasecmp(entry->extension, extension.c_str()) != 0)
            continue;
        std::unique_ptr<duzsdk::KDuzReader> reader(registry->CreateReader(manager, nullptr, i));
        if (reader == nullptr || !reader->FileOpen(path.string().c_str())) return false;
        duzsdk::KDuzStreamOptions* options = reader->GetReadOptions(false);
        const bool ok = reader->Read(into, options);
        if (error != nullptr) *error = reader->GetLastErrorString();
        if (errorId != nullptr) *errorId = reader->GetLastErrorID();
        if (options != nullptr) options->Destroy();
        reader->FileClose();
        return ok;
    }
    return false;
}

// A mesh of one triangle.
inline duzsdk::KDuzMesh* MakeTriangle(duzsdk::KDuzSdkManager* manager) {
    using namespace duzsdk;
    KDuzMesh* mesh = KDuzMesh::Create(manager, "");
    mesh->InitControlPoints(3);
    for (int i = 0; i < 3; ++i) mesh->GetControlPoints()[i] = KgeTVector(i % 2, i / 2, 0, 1);
    mesh->BeginPolygon();
    for (int corner : {0, 1, 2}) mesh->AddPolygon(corner);
    mesh->EndPolygon();
    return mesh;
}

// A triangle node below the root whose Phong material carries a texture of
// the file.
inline void AddTexturedTriangle(duzsdk::KDuzSdkManager* manager, duzsdk::KDuzScene* scene, const char* nodeName,
                                const char* materialName, const char* textureName,
                                const std::filesystem::path& file) {
    using namespace duzsdk;
    KDuzMesh* mesh = MakeTriangle(manager);
    mesh->InitTextureUVIndices(KDuzLayerElement::eByControlPoint);
    for (int k = 0; k < 3; ++k) mesh->AddTextureUV(KgeUVVector(0.5, 0.5));
    mesh->InitTextureIndices(KDuzLayerElement::eAllSame);
    KDuzTexture* texture = KDuzTexture::Create(manager, textureName);
    texture->SetFileName(file.string().c_str());
    mesh->AddTexture(texture);
    mesh->InitMaterialIndices(KDuzLayerElement::eAllSame);
    mesh->AddMaterial(KDuzSurfacePhong::Create(manager, materialName));
    KDuzNode* node = KDuzNode::Create(manager, nodeName);
    scene->GetRootNode()->AddChild(node);
    node->SetNodeAttribute(mesh);
}

// A null "Lid" below the node `parent` that rises from y 0 to 3 in a take
// "Open" of one second.
inline void AddOpeningLid(duzsdk::KDuzSdkManager* manager, duzsdk::KDuzScene* scene, const char* parent) {
    using namespace duzsdk;
    KDuzNode* lid = KDuzNode::Create(manager, "Lid");
    lid->SetNodeAttribute(KDuzNull::Create(manager, ""));
    scene->FindNode(parent)->AddChild(lid);
    KDuzTakeNode* open = lid->CreateTakeNode("Open");
    open->GetTranslationYCurve()->KeySet(0, KTime(0), 0.0f, kFCurveInterpolationLinear);
    open->GetTranslationYCurve()->KeySet(1, KTime(KTime::kTicksPerSecond), 3.0f, kFCurveInterpolationLinear);
    KDuzTakeDescription take;
    take.name = "Open";
    take.localStop = take.referenceStop = KTime(KTime::kTicksPerSecond);
    scene->SetTakeDescription(take);
}

class ExportFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager = duzsdk::KDuzSdkManager::Create();
        scene = duzsdk::KDuzScene::Create(manager, "");
        folder = TestScratchPath("export_", "", true);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        // A test may leave the folder read-only.
        std::error_code code;
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, code);
        std::filesystem::remove_all(folder, code);
        manager->Destroy();
    }

    duzsdk::KDuzSdkManager* manager = nullptr;
    duzsdk::KDuzScene* scene = nullptr;
    std::filesystem::path folder;
};

}  // namespace exporttest
