// Shared set-up of the Collada writer tests: a manager with a user
// notification, a scratch folder, a scene to fill and its write.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "formats/collada/ColladaTestSupport.h"
#include "sdk/formats/collada/KDuzReaderCollada.h"
#include "sdk/formats/collada/KDuzWriterCollada.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/io/KDuzStreamOptionsFormats.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/object/KDuzUserNotification.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"
#include "support/ScratchFolder.h"

namespace colladatest {

using namespace duzsdk;

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The node's mesh points placed by global.
inline std::vector<KgeTVector> WorldPoints(KDuzNode* node, const KgeMatrix& global) {
    auto* mesh = static_cast<KDuzMesh*>(node->GetNodeAttribute());
    std::vector<KgeTVector> points;
    for (int i = 0; i < mesh->GetControlPointsCount(); ++i)
        points.push_back(global.TransformPoint(mesh->GetControlPoints()[i]));
    return points;
}

class ColladaWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager = KDuzSdkManager::Create();
        manager->CreateUserNotification("", "")->AddEntry(KDuzWriterCollada::kNotificationEntry);
        scene = KDuzScene::Create(manager, "");
        folder = TestScratchPath("colladaw_");
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        std::filesystem::remove_all(folder);
        manager->Destroy();
    }

    // Writes the scene; the path of the document, empty when the write failed.
    std::string Write(bool singleMatrix = false, bool triangulate = false) {
        const std::string path = (folder / "scene.dae").string();
        KDuzWriterCollada writer(manager);
        if (!writer.FileCreate(path.c_str())) return "";
        KDuzStreamOptions* options = writer.GetWriteOptions();
        options->SetBoolOption("SINGLE MATRIX", singleMatrix);
        options->SetBoolOption("TRIANGULATE", triangulate);
        const bool ok = writer.Write(scene, options);
        options->Destroy();
        writer.FileClose();
        return ok ? path : "";
    }

    std::string Messages() {
        std::string text;
        KDuzNotificationEntry* entry = manager->GetUserNotification()->GetEntry(KDuzWriterCollada::kNotificationEntry);
        for (KString* detail : KDuzUserNotification::GetEntryDetails(*entry)) text += std::string(detail->Buffer()) + "\n";
        return text;
    }

    // The scene written in the mode, checked against the schema and both
    // validators, and what pycollada read of it; an empty path when the
    // write failed.
    std::pair<std::string, std::string> WriteForPeers(bool singleMatrix) {
        const std::string path = Write(singleMatrix);
        if (path.empty()) return {};
        ExpectValidDocument(path);
        return {path, LoadWithPeer(path)};
    }

    // The document as our reader reads it, in a new scene of the manager.
    KDuzScene* ReadBack(const std::string& path) {
        KDuzScene* read = KDuzScene::Create(manager, "");
        KDuzReaderCollada reader(manager);
        EXPECT_TRUE(reader.FileOpen(path.c_str()));
        KDuzStreamOptions* options = reader.GetReadOptions(false);
        EXPECT_TRUE(reader.Read(read, options));
        options->Destroy();
        reader.FileClose();
        return read;
    }

    KDuzNode* AddNode(const char* name, KDuzObject* attribute, KDuzNode* parent = nullptr) {
        KDuzNode* node = KDuzNode::Create(manager, name);
        if (attribute != nullptr) node->SetNodeAttribute(attribute);
        (parent != nullptr ? parent : scene->GetRootNode())->AddChild(node);
        return node;
    }

    // A square pyramid: four triangles and a quad base, normals by control
    // point, UVs by polygon vertex through an index.
    KDuzMesh* Pyramid() {
        KDuzMesh* mesh = KDuzMesh::Create(manager, "");
        const double points[5][3] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {0.5, 1, 0.5}};
        mesh->InitControlPoints(5);
        for (int i = 0; i < 5; ++i) mesh->GetControlPoints()[i] = KgeTVector(points[i][0], points[i][1], points[i][2], 0);
        const int faces[5][4] = {{0, 1, 4, -1}, {1, 2, 4, -1}, {2, 3, 4, -1}, {3, 0, 4, -1}, {0, 3, 2, 1}};
        for (const auto& face : faces) {
            mesh->BeginPolygon();
            for (int k : face)
                if (k >= 0) mesh->AddPolygon(k);
        }
        mesh->ComputeVertexNormals();
        KDuzLayer* layer = mesh->GetLayer(0);
        KDuzLayerElementUV* uvs = KDuzCreateLayerElementUV(manager, "");
        uvs->SetMappingMode(KDuzLayerElement::eByPolygonVertex);
        uvs->SetReferenceMode(KDuzLayerElement::eIndexToDirect);
        uvs->GetDirectArray().Add(KgeUVVector(0, 0));
        uvs->GetDirectArray().Add(KgeUVVector(1, 0.5));
        for (int c = 0; c < mesh->GetPolygonVertexCount(); ++c) uvs->GetIndexArray().Add(c % 2);
        layer->SetUVsOfType(uvs, eLayerElementDiffuseTextures);
        return mesh;
    }

    // The whole mesh takes one material.
    void SetOneMaterial(KDuzMesh* mesh, KDuzSurfaceMaterial* material) {
        KDuzLayerElementMaterial* materials = KDuzCreateLayerElementMaterial(manager, "");
        materials->SetMappingMode(KDuzLayerElement::eAllSame);
        materials->SetReferenceMode(KDuzLayerElement::eIndexToDirect);
        materials->GetDirectArray().Add(material);
        materials->GetIndexArray().Add(0);
        mesh->GetLayer(0)->SetMaterials(materials);
    }

    KDuzSdkManager* manager = nullptr;
    KDuzScene* scene = nullptr;
    std::filesystem::path folder;
};

inline bool Has(const std::string& text, const std::string& line) { return text.find(line) != std::string::npos; }

}  // namespace colladatest
