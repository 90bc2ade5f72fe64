// A scene of made nodes written through the exporter, for benchmarks that
// read DUZ files back.
#pragma once

#include <string>

#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzImporter.h"
#include "sdk/io/KDuzStreamOptionsDuz.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

namespace duzbench {

// Writes count nodes, each made by make(manager, i) under a new scene's
// root, to path in the registry's format with the write options' defaults;
// false when the export failed.
template <typename MakeModel>
bool ExportModels(const std::string& path, int format, int count, MakeModel make) {
    duzsdk::KDuzSdkManager* manager = duzsdk::KDuzSdkManager::Create();
    duzsdk::KDuzScene* scene = duzsdk::KDuzScene::Create(manager, "");
    for (int i = 0; i < count; ++i) scene->GetRootNode()->AddChild(make(manager, i));
    duzsdk::KDuzExporter* exporter = duzsdk::KDuzExporter::Create(manager, "");
    auto* options = duzsdk::KDuzStreamOptionsDuzWriter::Create(manager, "");
    options->Reset();
    exporter->Initialize(path.c_str());
    exporter->SetFileFormat(format);
    const bool exported = exporter->Export(scene, options);
    manager->Destroy();
    return exported;
}

// Reads a DUZ file into the scene with the reader's default options.
inline bool ImportDuzFile(duzsdk::KDuzSdkManager* manager, duzsdk::KDuzScene* scene, const std::string& path) {
    duzsdk::KDuzImporter* importer = duzsdk::KDuzImporter::Create(manager, "");
    auto* options = duzsdk::KDuzStreamOptionsDuzReader::Create(manager, "");
    options->Reset();
    const bool imported = importer->Initialize(path.c_str()) && importer->Import(scene, options);
    importer->Destroy();
    options->Destroy();
    return imported;
}

}  // namespace duzbench
