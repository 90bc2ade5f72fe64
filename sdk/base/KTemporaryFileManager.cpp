/*
 * Keeps a locked list of temporary file entries, each a path with a flag saying whether releasing
 * it deletes the file, plus a set of paths that rejects duplicates. GetInstance makes the
 * process-wide manager on first use. Each manager calls the notification link when it is made, and
 * calls it again when it goes if that first call registered it. ReleaseAll deletes each flagged
 * file, then removes the file's folder if it is left empty and is not a shared folder. A manager
 * that keeps files clears every flag first, so its release deletes nothing.
 */
#include "sdk/base/KTemporaryFileManager.h"

#include <atomic>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/FileSystem.h"
#include "platform/SystemInfo.h"
#include "sdk/base/KFolderEnumerator.h"
#include "sdk/base/KPath.h"

namespace duzsdk {

namespace {

// Set by every first manager, read by the process-wide file manager when it
// is made, in whichever thread first needs it.
std::atomic<KTemporaryFileManager::NotificationLink> gLink{nullptr};
// Points at the process-wide manager so that Destroy can refuse to delete it; that manager's
// destructor clears it.
std::atomic<KTemporaryFileManager*> gInstance{nullptr};

// Folders that are never removed, even when a released file leaves them empty:
// they belong to the system or the user, not to the SDK.
bool IsSharedFolder(const std::string& folder)
{
    const std::string native = duzplatform::ToNativePath(KPathClean(folder.c_str()).Buffer());
    // A path that cannot be converted counts as shared, so no folder is removed for it.
    if (native.empty())
        return true;
    for (const std::string& shared : {std::string("/"), duzplatform::GetTemporaryFolder(),
                                      duzplatform::GetCurrentFolder()}) {
        std::error_code error;
        // equivalent compares the folders on disk, so two spellings of one folder match; on error
        // it yields false. Empty entries are skipped.
        if (!shared.empty() && std::filesystem::equivalent(native, shared, error))
            return true;
    }
    return false;
}

}  // namespace

void KTemporaryFileManager::SetNotificationLink(NotificationLink link)
{
    gLink.store(link);
}

KTemporaryFileManager* KTemporaryFileManager::GetInstance()
{
    // Whatever the link creates while this is constructed is destroyed after it,
    // so the destructor can still unregister at exit.
    static KTemporaryFileManager instance(true);
    // Stored on every call, so the pointer is set in whichever thread first reaches the manager.
    gInstance.store(&instance);
    return &instance;
}

KTemporaryFileManager::KTemporaryFileManager(bool keepFiles) : keepFiles_(keepFiles)
{
    // The link is read once, when the manager is made; a link set later is not applied to a
    // manager that already exists.
    if (const NotificationLink link = gLink.load())
        linked_ = link(this, true);
}

KTemporaryFileManager::~KTemporaryFileManager()
{
    // The manager unregisters only if registering succeeded, and it does so before its files are
    // released.
    if (const NotificationLink link = gLink.load(); linked_ && link != nullptr)
        link(this, false);
    ReleaseAll();
    KTemporaryFileManager* self = this;
    // Clears the pointer only while it still names this manager, so destroying any other manager
    // leaves it alone.
    gInstance.compare_exchange_strong(self, nullptr);
}

KTemporaryFileManager* KTemporaryFileManager::GetInterface(int interfaceId)
{
    return interfaceId == kInterfaceId ? this : nullptr;
}

void KTemporaryFileManager::Destroy()
{
    // The process-wide manager is a function-local static and is left for exit to destroy.
    if (this != gInstance.load())
        delete this;
}

bool KTemporaryFileManager::AddFile(const char* path, bool deleteOnRelease)
{
    const std::lock_guard<std::mutex> guard(lock_);
    // The duplicate check runs under the lock, so two threads cannot both add the same path.
    if (path == nullptr || paths_.count(path) != 0)
        return false;
    auto* file = new KTemporaryFile{KString(path), deleteOnRelease};
    // On a failed add the entry is freed and its path is not recorded, which keeps paths_ and
    // files_ in step.
    if (files_.Add(file) < 0) {
        delete file;
        return false;
    }
    paths_.insert(path);
    return true;
}

void KTemporaryFileManager::ReleaseAll()
{
    const std::lock_guard<std::mutex> guard(lock_);
    for (KTemporaryFile* file : files_) {
        // keepFiles_ overrides the flag set on each file.
        if (keepFiles_)
            file->deleteOnRelease = false;
        ReleaseEntry(*file);
        delete file;
    }
    files_.Clear();
    paths_.clear();
}

void KTemporaryFileManager::ReleaseEntry(const KTemporaryFile& file)
{
    if (!file.deleteOnRelease)
        return;
    const std::string_view path = file.path.Buffer();
    duzplatform::DeleteFile(path);
    // Either separator is accepted. Example: "/tmp/duz/a.png" gives the folder "/tmp/duz/"; a bare
    // file name only deletes the file.
    const size_t separator = path.find_last_of("/\\");
    if (separator == std::string_view::npos)
        return;
    const std::string folder(path.substr(0, separator + 1));
    // The folder is checked after the file is deleted, so the folder goes only when that file was
    // the last thing in it.
    if (!IsSharedFolder(folder) && KFolderIsEmpty(folder.c_str()))
        KFolderEnumerator::DeleteTree(folder.c_str());
}

int KTemporaryFileManager::GetFileCount() const
{
    const std::lock_guard<std::mutex> guard(lock_);
    return files_.Count();
}

const KTemporaryFile* KTemporaryFileManager::GetFile(int index) const
{
    const std::lock_guard<std::mutex> guard(lock_);
    // The pointer is returned after the lock is released; it stays valid until ReleaseAll deletes
    // the entry.
    return files_.GetAt(index, nullptr);
}

void KTemporaryFileManager::OnNotification(int code)
{
    if (code == kReleaseCode)
        ReleaseAll();
}

bool KTemporaryFileCreate(const char* folder, const char* prefix, KString* outPath)
{
    if (outPath == nullptr)
        return false;
    // A null or empty folder falls back to the system's temporary folder.
    const std::string where = folder != nullptr && folder[0] != '\0'
                                  ? std::string(folder)
                                  : duzplatform::GetTemporaryFolder();
    std::string path;
    if (!duzplatform::CreateUniqueFile(where, prefix != nullptr ? prefix : "", &path))
        return false;
    *outPath = path.c_str();
    return true;
}

}  // namespace duzsdk
