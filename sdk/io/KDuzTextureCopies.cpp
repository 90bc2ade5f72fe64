/*
 * Gives each distinct texture source of one write a file name in the written file's folder and
 * remembers it. Sources are keyed by device and inode, so two paths to one file share a name.
 * Start must run before each write, as it clears both the source map and the set of used names.
 * Choose tries numbered names through NameFor and judges each with Look; Forget drops only the
 * source's entry, so its name stays in mNames and is passed by.
 */
#include "sdk/io/KDuzTextureCopies.h"

#include <cerrno>

#include "platform/PlatformFile.h"
#include "sdk/base/KPath.h"

namespace duzsdk {

namespace {

// Enough for every texture of a scene to share one name, and a bound on the
// names looked at when a folder is full of others.
constexpr int kMaxNumbers = 10000;

// Device and inode together identify a file; either alone can repeat across file systems.
std::pair<uint64_t, uint64_t> KeyOf(const struct stat& info) {
    return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

void KDuzTextureCopies::Start(const std::string& writtenFile, size_t maxNameLength) {
    mFolder = KPathGetDirectory(writtenFile.c_str()).Buffer();
    mWrittenName = KPathGetFileName(writtenFile.c_str(), true).Buffer();
    if (mWrittenName.empty()) mWrittenName = "texture";
    mMaxNameLength = maxNameLength;
    mCopies.clear();
    mNames.clear();
}

const std::string* KDuzTextureCopies::Find(const struct stat& source) const {
    const auto found = mCopies.find(KeyOf(source));
    return found != mCopies.end() ? &found->second : nullptr;
}

void KDuzTextureCopies::Forget(const struct stat& source) { mCopies.erase(KeyOf(source)); }

// Number 1 of "tex.bmp" gives "tex_1.bmp"; with a limit of 8 the stem shrinks to fit: "te_1.bmp".
// A leading dot is not an extension: ".hidden" gives ".hidden_1". Empty when the suffix and
// extension alone reach the limit.
std::string KDuzTextureCopies::NameFor(const std::string& base, int number) const {
    if (number == 0) return base;
    const size_t dot = base.rfind('.');
    std::string stem = dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
    const std::string extension = dot == std::string::npos || dot == 0 ? std::string() : base.substr(dot);
    const std::string suffix = "_" + std::to_string(number);
    if (mMaxNameLength > 0 && stem.size() + suffix.size() + extension.size() > mMaxNameLength) {
        const size_t fixed = suffix.size() + extension.size();
        if (fixed >= mMaxNameLength) return std::string();
        stem.resize(mMaxNameLength - fixed);
    }
    return stem + suffix + extension;
}

KDuzTextureCopies::Place KDuzTextureCopies::Look(const std::string& path, const char* sourcePath,
                                                 const struct stat& source) const {
    struct stat there {};
    // Only a missing file is free; any other lstat failure is treated as taken.
    if (lstat(path.c_str(), &there) != 0) return errno == ENOENT ? Place::eFree : Place::eTaken;
    if (S_ISLNK(there.st_mode)) {
        // Read through, never written through.
        struct stat named {};
        if (stat(path.c_str(), &named) == 0 && S_ISREG(named.st_mode) &&
            (SameFile(named, source) || duzplatform::SameFileContent(sourcePath, path.c_str())))
            return Place::eSame;
        return Place::eTaken;
    }
    if (!S_ISREG(there.st_mode)) return Place::eTaken;
    if (SameFile(there, source)) return Place::eSame;   // written into the texture's own folder
    // Another size tells other bytes without reading either file.
    if (there.st_size != source.st_size || !duzplatform::SameFileContent(sourcePath, path.c_str()))
        return Place::eTaken;
    // An earlier copy of the same bytes: no more readable than its source.
    const mode_t allowed = there.st_mode & source.st_mode & 0777;
    if ((there.st_mode & 0777) != allowed) chmod(path.c_str(), (there.st_mode & ~static_cast<mode_t>(0777)) | allowed);
    return Place::eSame;
}

std::string KDuzTextureCopies::Choose(const char* sourcePath, const struct stat& source, bool* copy) {
    *copy = false;
    std::string base = KPathGetFileName(sourcePath, true).Buffer();
    if (base.empty() || base == "." || base == "..") base = "texture";
    // Numbers already used in this write are skipped without touching the disk.
    for (int number = 0; number < kMaxNumbers; ++number) {
        const std::string name = NameFor(base, number);
        // A larger number only lengthens the suffix, so no later name would fit either.
        if (name.empty()) break;
        if (mNames.count(name) != 0) continue;
        const Place place = Look(KPathJoin(mFolder.c_str(), name.c_str()).Buffer(), sourcePath, source);
        if (place == Place::eTaken) continue;
        *copy = place == Place::eFree;
        mNames.insert(name);
        mCopies.emplace(KeyOf(source), name);
        return name;
    }
    return std::string();
}

}  // namespace duzsdk
