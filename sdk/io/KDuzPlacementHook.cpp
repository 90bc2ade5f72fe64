/*
 * Keeps one process-wide hook and its data in atomics, so a test can set it while exports on other
 * threads call it.
 */
#include "sdk/io/KDuzPlacementHook.h"

#include <atomic>

namespace duzsdk {

namespace {

std::atomic<KDuzPlacementHook> gHook{nullptr};
std::atomic<void*> gHookData{nullptr};

}  // namespace

void KDuzSetPlacementHook(KDuzPlacementHook hook, void* data) {
    // The data is stored before the hook, so a caller that loads the new hook also loads its data.
    gHookData.store(data);
    gHook.store(hook);
}

void KDuzCallPlacementHook(EDuzPlacementStep step, const char* path) {
    if (KDuzPlacementHook hook = gHook.load()) hook(step, path, gHookData.load());
}

}  // namespace duzsdk
