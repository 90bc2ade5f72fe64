#include "sdk/formats/collada/ColladaIdSpace.h"

#include <new>

#include "sdk/io/KDuzRenamingStrategy.h"

namespace duzsdk {

void ColladaIdSpace::Hold(std::string_view id) { mHeld.emplace(id); }

bool ColladaIdSpace::Free(const std::string& id, std::string_view suffix) {
    if (mHeld.count(id) != 0) return false;
    if (suffix.empty()) return true;
    mScratch.assign(id).append(suffix);
    return mHeld.count(mScratch) == 0;
}

KString ColladaIdSpace::Take(std::string_view wanted, std::string_view suffix) {
    std::string id(wanted);
    if (!Free(id, suffix)) {
        int& count = mNextCount.try_emplace(id, 1).first->second;
        const std::string base = id;
        do {
            id = KDuzRenamingStrategy::EqualNameNumbered(base, count++);
        } while (!Free(id, suffix));
    }
    KString text(id.c_str());
    // A string that could not be made is memory run out, as for an element.
    if (!text.IsValid()) throw std::bad_alloc();
    if (!suffix.empty()) mHeld.insert(id + std::string(suffix));
    mHeld.insert(std::move(id));
    return text;
}

void ColladaIdSpace::Clear() {
    mHeld.clear();
    mNextCount.clear();
}

}  // namespace duzsdk
