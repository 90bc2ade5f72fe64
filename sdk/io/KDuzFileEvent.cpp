#include "sdk/io/KDuzFileEvent.h"

#include <mutex>

namespace duzsdk {

namespace {

struct FileEventHook {
    KDuzFileEventHook hook = nullptr;
    void* userData = nullptr;
};

// The hook and its data are taken together: reads in other threads tell
// their events while a caller installs another hook.
std::mutex gHookLock;

FileEventHook& Installed() {
    static FileEventHook installed;
    return installed;
}

}  // namespace

void KDuzSetFileEventHook(KDuzFileEventHook hook, void* userData) {
    const std::lock_guard<std::mutex> guard(gHookLock);
    Installed() = FileEventHook{hook, userData};
}

void KDuzFileEventNotify(IDuzObject* file, int event) {
    FileEventHook installed;
    {
        const std::lock_guard<std::mutex> guard(gHookLock);
        installed = Installed();
    }
    if (installed.hook != nullptr) installed.hook(file, event, installed.userData);
}

}  // namespace duzsdk
