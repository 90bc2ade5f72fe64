#include "sdk/duz/KDuzMediaCopies.h"

#include "platform/PlatformFile.h"

namespace duzsdk {

void KDuzMediaCopies::Reserve() {
    if (mPaths.size() == mPaths.capacity()) mPaths.reserve(mPaths.size() < 4 ? 4 : mPaths.size() * 2);
}

const std::string& KDuzMediaCopies::Add(std::string&& path) noexcept {
    // Within the reserved room: a move, no allocation.
    mPaths.push_back(std::move(path));
    return mPaths.back();
}

void KDuzMediaCopies::RemoveAll() noexcept {
    for (const std::string& path : mPaths) duzplatform::RemoveFile(path.c_str());
    mPaths.clear();
}

}  // namespace duzsdk
