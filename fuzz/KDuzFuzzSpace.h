#pragma once

// What the file-reading fuzz targets share: a scratch folder of the process's
// own, and one manager and scene that serve many inputs.
//
// Building a manager and a scene costs far more than reading most inputs, so
// one of each serves many inputs: the scene is cleared before every read, and
// both are built anew every kRebuildEvery inputs and when objects a read left
// outside the scene pile up. An input run on its own meets a fresh scene.
//
// What an input builds stays with the manager until the next input, which
// libFuzzer's per-input leak check would take for a leak and re-run every
// input for (ten times slower); the targets' .flags files turn that check
// off. What a read leaks outside the manager is unreachable, so
// LeakSanitizer's exit check still reports it.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzScene.h"

namespace duzfuzz {

// The read budget of readers that may multiply what a file holds (read
// option "MEMORY LIMIT"), in MiB: about a thousand DXF reference nodes.
constexpr int kFuzzMemoryLimitMiB = 1;

// On a disk, writing and removing a file costs milliseconds per input: the
// scratch files go to a memory file system when there is one.
inline std::filesystem::path ScratchRoot()
{
    std::error_code code;
    if (std::getenv("TMPDIR") == nullptr && std::filesystem::is_directory("/dev/shm", code) &&
        access("/dev/shm", W_OK) == 0)
        return "/dev/shm";
    return std::filesystem::temp_directory_path(code);
}

// The process id in a scratch folder's name "duz-<target>-<pid>-XXXXXX";
// 0 for any other name.
inline long ScratchFolderOwner(const std::string& name)
{
    if (name.rfind("duz-", 0) != 0)
        return 0;
    const size_t last = name.rfind('-');
    const size_t before = last == std::string::npos || last < 5 ? std::string::npos : name.rfind('-', last - 1);
    if (before == std::string::npos || before + 1 >= last || before < 4)
        return 0;
    long pid = 0;
    for (size_t i = before + 1; i < last; ++i) {
        if (name[i] < '0' || name[i] > '9' || pid > 100000000)
            return 0;
        pid = pid * 10 + (name[i] - '0');
    }
    return pid;
}

// Removes the scratch folders under the root whose process is gone. A
// process that libFuzzer ends for a crash, a timeout or running out of
// memory runs no exit handler and leaves its folder behind (in memory, in
// /dev/shm), with whatever its last input wrote; a long campaign starts
// many. A running target holds a lock on its folder, which the system
// drops when the process ends however it ends; a folder goes only when its
// lock is free and the process its name gives does not run (a process of
// another PID namespace still holds its lock). Links are never followed.
inline int RemoveStaleScratchFolders(const std::filesystem::path& root)
{
    int removed = 0;
    std::error_code code;
    for (std::filesystem::directory_iterator it(root, code), end; !code && it != end; it.increment(code)) {
        const long pid = ScratchFolderOwner(it->path().filename().string());
        if (pid <= 0 || kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;   // not a scratch folder, running, or not ours to judge
        const int fd = open(it->path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            std::error_code removing;
            if (std::filesystem::remove_all(it->path(), removing) > 0)
                ++removed;
        }
        close(fd);
    }
    return removed;
}

// Makes a scratch folder "duz-<target>-<pid>-XXXXXX" under the root and
// locks it for the life of the process. It is made under a hidden name and
// given its own once locked, so no clean-up ever finds it unlocked.
inline std::string MakeScratchFolder(const std::filesystem::path& root, const char* target)
{
    const std::string name = std::string("duz-") + target + "-" + std::to_string(getpid()) + "-";
    std::string made = (root / ("." + name + "XXXXXX")).string();
    if (mkdtemp(made.data()) == nullptr)
        return std::string();
    const int fd = open(made.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    std::string folder = (root / (name + made.substr(made.size() - 6))).string();
    // The descriptor stays open, and the lock held, until the process ends.
    if (fd < 0 || flock(fd, LOCK_EX) != 0 || std::rename(made.c_str(), folder.c_str()) != 0) {
        if (fd >= 0)
            close(fd);
        std::error_code code;
        std::filesystem::remove_all(made, code);
        return std::string();
    }
    return folder;
}

// The folder the inputs' files go in: "files" inside the locked scratch
// folder, since the exporter locks the folder it writes in while it places
// its files, and a second lock on the scratch folder itself would wait for
// the one this process holds for its whole life.
inline std::string MakeWorkFolder(const std::string& scratch)
{
    std::error_code code;
    const std::filesystem::path work = std::filesystem::path(scratch) / "files";
    if (!std::filesystem::create_directory(work, code) || code)
        return std::string();
    return work.string();
}

// A folder of this process's own, inside a scratch folder named after the
// target and the process, removed at a normal exit; a process ended without
// one leaves it to the next target that starts (RemoveStaleScratchFolders).
// The names are never destroyed, so the exit handler can still read them.
inline const std::string& ScratchFolder(const char* target)
{
    static const std::string* scratch = [target] {
        const std::filesystem::path root = ScratchRoot();
        RemoveStaleScratchFolders(root);
        const std::string made = MakeScratchFolder(root, target);
        if (made.empty())
            std::abort();
        return new std::string(made);
    }();
    static const std::string* folder = [] {
        const std::string work = MakeWorkFolder(*scratch);
        if (work.empty())
            std::abort();
        return new std::string(work);
    }();
    static const bool removedAtExit = [] {
        std::atexit([] {
            std::error_code code;
            std::filesystem::remove_all(*scratch, code);
        });
        return true;
    }();
    (void)removedAtExit;
    return *folder;
}

// Removes everything an input left in the folder, keeping the folder.
inline void EmptyScratchFolder(const std::string& folder)
{
    std::error_code code;
    for (std::filesystem::directory_iterator it(folder, code), end; !code && it != end; it.increment(code)) {
        std::error_code removing;
        std::filesystem::remove_all(it->path(), removing);
    }
}

// Empties the folder when it goes out of scope: at the end of an input,
// whichever way the input ends.
class EmptiedAfterInput {
public:
    explicit EmptiedAfterInput(const std::string& folder) : folder_(folder) {}
    ~EmptiedAfterInput() { EmptyScratchFolder(folder_); }
    EmptiedAfterInput(const EmptiedAfterInput&) = delete;
    EmptiedAfterInput& operator=(const EmptiedAfterInput&) = delete;

private:
    std::string folder_;
};

// What the SDK puts in the temporary folder (media it writes out when the
// folder beside a file cannot take them) goes into the scratch folder, and
// with it after each input. For the targets' processes only: a test that
// shares the helpers keeps its own temporary folder.
inline void KeepTemporaryFilesIn(const std::string& folder)
{
    setenv("TMPDIR", folder.c_str(), 1);
}

inline void WriteFile(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        std::abort();
    if (size > 0)
        std::fwrite(data, 1, size, file);
    std::fclose(file);
}

// The manager stays for the process to end: registries first used by some
// read may be gone by then.
class SceneSpace {
public:
    static constexpr int kRebuildEvery = 1000;
    static constexpr int kMaxStrayObjects = 20000;

    // Called once per input, before its first read.
    void StartInput()
    {
        if (manager_ == nullptr || used_ >= kRebuildEvery ||
            manager_->GetObjectCount() > baseline_ + kMaxStrayObjects)
            Rebuild();
        ++used_;
    }

    // The scene, cleared for the next read of the input.
    duzsdk::KDuzScene* ClearedScene()
    {
        scene_->Clear();
        return scene_;
    }

    duzsdk::KDuzSdkManager* Manager() const { return manager_; }

private:
    void Rebuild()
    {
        if (manager_ != nullptr)
            manager_->Destroy();
        manager_ = duzsdk::KDuzSdkManager::Create();
        scene_ = manager_ != nullptr ? duzsdk::KDuzScene::Create(manager_, "") : nullptr;
        if (scene_ == nullptr)
            std::abort();
        baseline_ = manager_->GetObjectCount();
        used_ = 0;
    }

    duzsdk::KDuzSdkManager* manager_ = nullptr;
    duzsdk::KDuzScene* scene_ = nullptr;
    int baseline_ = 0;
    int used_ = 0;
};

}  // namespace duzfuzz
