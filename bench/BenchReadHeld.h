// Heap a reader leaves on a fresh manager's scene, and its peak, for
// benchmarks that weigh what one read object costs; and the clean-up of the
// files they write. Include it after
// bench/BenchHeapPeak.h, in the one source file of a benchmark program.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "bench/BenchExportModels.h"
#include "bench/BenchHeapPeak.h"
#include "sdk/io/KDuzImporter.h"
#include "sdk/io/KDuzStreamOptions.h"
#include "sdk/io/KDuzStreamOptionsDuz.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

namespace duzbench {

struct Held {
    int64_t held = 0;   // heap the scene holds after the step
    int64_t peak = 0;   // the step's peak above its start
};

// Reads the file into a fresh manager's scene (no reference node); what the
// manager holds after, and the peak on the way. `inspect` sees the scene
// read before it goes.
template <typename Reader, typename Inspect>
Held ReadHeld(const std::string& path, Inspect inspect) {
    duzsdk::KDuzSdkManager* manager = duzsdk::KDuzSdkManager::Create();
    duzsdk::KDuzScene* scene = duzsdk::KDuzScene::Create(manager, "");
    MarkHeapBase();
    {
        Reader reader(manager);
        reader.FileOpen(path.c_str());
        duzsdk::KDuzStreamOptions* options = reader.GetReadOptions(false);
        options->SetBoolOption("REFERENCENODE", false);
        reader.Read(scene, options);
        reader.FileClose();
        options->Destroy();
    }
    Held result{HeldSinceBase(), HeapPeakSinceBase()};
    inspect(scene);
    manager->Destroy();
    return result;
}

template <typename Reader>
Held ReadHeld(const std::string& path) {
    return ReadHeld<Reader>(path, [](duzsdk::KDuzScene*) {});
}

// The same for a DUZ file, read through the importer with its own options.
template <typename Inspect>
Held ImportHeld(const std::string& path, Inspect inspect) {
    duzsdk::KDuzSdkManager* manager = duzsdk::KDuzSdkManager::Create();
    duzsdk::KDuzScene* scene = duzsdk::KDuzScene::Create(manager, "");
    MarkHeapBase();
    duzsdk::KDuzImporter* importer = duzsdk::KDuzImporter::Create(manager, "");
    auto* options = duzsdk::KDuzStreamOptionsDuzReader::Create(manager, "");
    options->Reset();
    if (importer->Initialize(path.c_str())) importer->Import(scene, options);
    importer->Destroy();
    options->Destroy();
    Held result{HeldSinceBase(), HeapPeakSinceBase()};
    inspect(scene);
    manager->Destroy();
    return result;
}

// Writes, unless it is there already, a file of count models, each made by
// make(manager, i) and put under a new scene's root; returns the path.
template <typename Writer, typename MakeModel>
std::string WriteModelsOnce(const std::string& path, int count, MakeModel make) {
    if (std::filesystem::exists(path)) return path;
    duzsdk::KDuzSdkManager* manager = duzsdk::KDuzSdkManager::Create();
    duzsdk::KDuzScene* scene = duzsdk::KDuzScene::Create(manager, "");
    for (int i = 0; i < count; ++i) scene->GetRootNode()->AddChild(make(manager, i));
    Writer writer(manager);
    duzsdk::KDuzStreamOptions* options = writer.GetWriteOptions();
    if (writer.FileCreate(path.c_str())) writer.Write(scene, options);
    options->Destroy();
    manager->Destroy();
    return path;
}

// The same through the exporter in the registry's format (the DUZ forms),
// with the write options' defaults.
template <typename MakeModel>
std::string ExportModelsOnce(const std::string& path, int format, int count, MakeModel make) {
    if (!std::filesystem::exists(path)) ExportModels(path, format, count, make);
    return path;
}

// Removes, when the program ends, the temporary files this process named
// with the prefix (followed by its process id and a dash).
struct TempFilesRemovedAtExit {
    std::string prefix;
    ~TempFilesRemovedAtExit() {
        std::error_code ignored;
        const std::string mine = prefix + std::to_string(::getpid()) + "-";
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path(), ignored)) {
            if (entry.path().filename().string().rfind(mine, 0) == 0) std::filesystem::remove(entry.path(), ignored);
        }
    }
};

}  // namespace duzbench
