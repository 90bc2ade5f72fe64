// A hook into the moments an export puts its files in place, for tests that
// race two exports at exactly those moments (another write taking a name a
// copy is about to take, a target changed just before the exported file
// moves). Process-wide; none by default, and then each call costs a load.
#pragma once

namespace duzsdk {

enum EDuzPlacementStep {
    eDuzPlacementCopyNamed,   // a texture copy's name was found free; `path` is the name, not yet taken
    eDuzPlacementMainDue      // the side files are in place; `path` is the exported file's temporary
};

using KDuzPlacementHook = void (*)(EDuzPlacementStep step, const char* path, void* data);

// Sets the hook (null removes it).
void KDuzSetPlacementHook(KDuzPlacementHook hook, void* data);
// Calls the hook when one is set.
void KDuzCallPlacementHook(EDuzPlacementStep step, const char* path);

}  // namespace duzsdk
