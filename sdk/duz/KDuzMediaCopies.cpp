#include "sdk/duz/KDuzMediaCopies.h"

#include "platform/PlatformFile.h"

namespace duzsdk {

const std::string* KDuzMediaCopies::Find(const char* source) const {
    if (source == nullptr) return nullptr;
    for (const Copy& copy : mCopies)
        if (copy.source == source) return &copy.path;
    return nullptr;
}

int KDuzMediaCopies::Make(const char* source, const std::string** path, std::string* reason) {
    if (mHolder.empty()) {
        const size_t slash = mWrittenFile.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string() : mWrittenFile.substr(0, slash);
        const std::string name = slash == std::string::npos ? mWrittenFile : mWrittenFile.substr(slash + 1);
        // Named after the written file, so that the next export to it finds
        // a copy a killed write left.
        mHolder = duzplatform::CreateTemporaryIn(folder, name.empty() ? "media" : name, reason);
        if (mHolder.empty()) return -1;
    }
    // Everything the copy's recording needs is made before the copy is:
    // once it exists, it is the write's to delete.
    if (mCopies.size() == mCopies.capacity()) mCopies.reserve(mCopies.size() < 4 ? 4 : mCopies.size() * 2);
    Copy copy{source != nullptr ? source : "", std::string()};
    const int fd = duzplatform::CreateTemporaryUnder(mHolder, &copy.path, reason);
    if (fd < 0) return -1;
    // Within the reserved room: moves, no allocation.
    mCopies.push_back(std::move(copy));
    *path = &mCopies.back().path;
    return fd;
}

void KDuzMediaCopies::Drop(const std::string& path) noexcept {
    for (size_t i = 0; i < mCopies.size(); ++i) {
        if (mCopies[i].path != path) continue;
        duzplatform::RemoveTemporary(mCopies[i].path);
        mCopies.erase(mCopies.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
}

void KDuzMediaCopies::RemoveAll() noexcept {
    for (const Copy& copy : mCopies) duzplatform::RemoveTemporary(copy.path);
    mCopies.clear();
    // Only once the copies are gone: until then it keeps them from other
    // writes' clean-up.
    duzplatform::RemoveTemporary(mHolder);
    mHolder.clear();
}

}  // namespace duzsdk
