#pragma once

// What the import fuzz targets share: the input written as a file of the
// kind its content shows (KDuzFuzzFormat.h) into a folder of the process's
// own, and read into a scene the way a program reads a file of that kind: a
// DUZ file through the importer (whose registry entry picks the version 5
// or 6 reader from the file's version), any other through the registry's
// reader for its extension, driven as the importer drives a reader.
//
// The folder (KDuzFuzzSpace.h) is emptied after every input, since extracted
// media and written files land in it.
//
// Building a scene costs far more than most imports, so one manager and one
// scene serve many inputs; a reader clears the scene before it reads. A
// clear keeps the root and switcher nodes, and a file's own switcher node
// takes the scene's place, so an input that brought one is followed by a new
// scene. Classes registered for unknown kinds live with the manager, so an
// input that registers any is followed by a new manager; so is every
// kRebuildEvery-th input, and any after objects an import left outside the
// scene pile up. An input run on its own (a reproduction) always meets a
// fresh scene.
//
// What an input builds stays with the manager until the next input, which
// libFuzzer's per-input leak check would take for a leak and re-run every
// input for; the targets' .flags files turn that check off. What an import
// leaks outside the manager is unreachable, so LeakSanitizer's exit check
// still reports it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "KDuzFuzzFormat.h"
#include "KDuzFuzzSpace.h"
#include "sdk/io/KDuzFormatRegistry.h"
#include "sdk/io/KDuzImporter.h"
#include "sdk/io/KDuzReader.h"
#include "sdk/io/KDuzReadBudget.h"
#include "sdk/io/KDuzStreamOptions.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

namespace duzfuzz {

class ImportSpace {
public:
    static constexpr int kRebuildEvery = 1000;
    static constexpr int kMaxStrayObjects = 20000;
    // The memory budget of a read, in MiB: well under the runs' limit
    // (scripts/fuzz.sh: 2 GB), the estimates being of what is made.
    static constexpr int kReadBudgetMiB = 512;

    explicit ImportSpace(const char* target) : folder_(ScratchFolder(target))
    {
        // The manager first: the process-wide registries it sets up must
        // outlive it, so they are built before this object is.
        Rebuild();
    }
    // The manager stays for the process to end (registries first used by
    // some import are gone by then); Close() destroys it for a space that
    // ends before the process does (a test). Nothing is read after it.
    void Close()
    {
        if (manager_ != nullptr)
            manager_->Destroy();
        manager_ = nullptr;
        scene_ = nullptr;
    }
    ImportSpace(const ImportSpace&) = delete;
    ImportSpace& operator=(const ImportSpace&) = delete;

    // Writes the input as "input.<extension of its kind>"; its path, or an
    // empty text when it could not be written.
    std::string WriteInput(const uint8_t* data, size_t size)
    {
        std::error_code code;
        std::filesystem::create_directory(folder_, code);
        const std::string path = InFolder(std::string("input.") + SniffExtension(data, size));
        FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr)
            return std::string();
        const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
        return std::fclose(file) == 0 && written ? path : std::string();
    }

    std::string InFolder(const std::string& name) const { return (folder_ / name).string(); }

    // Called once per input, before its first read.
    void StartInput()
    {
        if (used_ >= kRebuildEvery)
            Rebuild();
        ++used_;
    }

    // Reads the file into the scene (which the reader clears first); true
    // when the read succeeded.
    bool Read(const std::string& path)
    {
        const std::string extension = std::filesystem::path(path).extension().string();
        if (extension != ".duz")
            return ReadByRegistry(path, extension.substr(1));
        duzsdk::KDuzImporter* importer = duzsdk::KDuzImporter::Create(manager_, "");
        if (importer == nullptr)
            return false;
        const bool read = importer->Initialize(path.c_str()) && importer->Import(scene_);
        importer->Destroy();
        return read;
    }

    // Called once per input, after its last read.
    void FinishInput()
    {
        if (manager_->GetObjectCount() > baseline_ + kMaxStrayObjects ||
            manager_->GetRegisteredClassCount() != classes_)
            Rebuild();
        else if (scene_->GetCameraSwitcherNode() != switcher_)
            NewScene();
    }

    // Whatever the input left in the folder goes; the folder stays (it may
    // be the temporary folder too, see KeepTemporaryFilesIn).
    void EmptyFolder() { EmptyScratchFolder(folder_.string()); }

    const std::filesystem::path& Folder() const { return folder_; }

    duzsdk::KDuzSdkManager* Manager() const { return manager_; }
    duzsdk::KDuzScene* Scene() const { return scene_; }

private:
    bool ReadByRegistry(const std::string& path, const std::string& extension)
    {
        duzsdk::KDuzFormatRegistry* registry = duzsdk::KDuzFormatRegistry::Get();
        for (int i = 0; registry != nullptr && i < registry->GetReaderCount(); ++i) {
            if (extension != registry->GetReaderEntry(i)->extension)
                continue;
            duzsdk::KDuzReader* reader = registry->CreateReader(manager_, nullptr, i);
            bool read = false;
            if (reader != nullptr && reader->FileOpen(path.c_str())) {
                duzsdk::KDuzStreamOptions* options = reader->GetReadOptions(false);
                // Readers that spend a memory budget (the many copies and
                // nodes a small file may ask for) keep within the runs' memory
                // limit: a file past it fails as it would past the default.
                if (options != nullptr)
                    options->SetIntOption(duzsdk::KDuzReadBudget::kOptionName, kReadBudgetMiB);
                read = reader->Read(scene_, options);
                if (options != nullptr)
                    options->Destroy();
                reader->FileClose();
            }
            delete reader;
            return read;
        }
        return false;
    }

    void NewScene()
    {
        if (scene_ != nullptr)
            scene_->Destroy(true, true);
        scene_ = duzsdk::KDuzScene::Create(manager_, "");
        if (scene_ == nullptr)
            std::abort();
        switcher_ = scene_->GetCameraSwitcherNode();
    }

    void Rebuild()
    {
        if (manager_ != nullptr)
            manager_->Destroy();
        manager_ = duzsdk::KDuzSdkManager::Create();
        if (manager_ == nullptr)
            std::abort();
        scene_ = nullptr;
        NewScene();
        baseline_ = manager_->GetObjectCount();
        classes_ = manager_->GetRegisteredClassCount();
        used_ = 0;
    }

    std::filesystem::path folder_;
    duzsdk::KDuzSdkManager* manager_ = nullptr;
    duzsdk::KDuzScene* scene_ = nullptr;
    const duzsdk::KDuzNode* switcher_ = nullptr;
    int baseline_ = 0;
    int classes_ = 0;
    int used_ = 0;
};

}  // namespace duzfuzz
