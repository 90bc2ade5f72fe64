#include "sdk/io/KDuzWriter.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/PlatformFile.h"
#include "sdk/base/KMemory.h"
#include "sdk/base/KPath.h"
#include "sdk/base/KPrintableText.h"
#include "sdk/io/KDuz.h"
#include "sdk/io/KDuzPlacementHook.h"
#include "sdk/io/KDuzWriteProgress.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

namespace duzsdk {

const char* const KDuzWriter::kErrorTexts[KDuzWriter::eErrorCount] = {
    "File is corrupted",
    "File not opened",
    "File not created",
    "Out of disk space",
    "Stream options not set",
    "Out of memory resources for embedding textures",
    "Unidentified error",
    "Out of memory",
};

namespace {

// A path made while memory ran out is invalid (empty): taken as a name it
// would send a copy nowhere and the write would fail as if the name were
// wrong.
std::string WholePath(const KString& path) {
    if (!path.IsValid()) throw std::bad_alloc();
    return path.Buffer();
}

}  // namespace

KDuzWriter::KDuzWriter(KDuzSdkManager* manager) : mManager(manager), mError(kErrorTexts, eErrorCount) {}

KDuzWriter::~KDuzWriter() { DropSideFiles(); }

void KDuzWriter::BeginGuardedWrite() {
    KMemReserveTake();
    if (mManager != nullptr) mManager->BeginMadeObjects();
}

void KDuzWriter::SetOutOfMemory(const char* path) {
    try {
        const std::string text = std::string(kErrorTexts[eOutOfMemory]) + ": \"" +
                                 KPrintableText(path != nullptr ? path : "") + "\": memory ran out while writing it";
        mError.SetLastErrorWithText(eOutOfMemory, text.c_str());
    } catch (const std::bad_alloc&) {
        mError.SetLastError(eOutOfMemory);
    }
}

bool KDuzWriter::SetOutOfMemoryIf(int failure, const char* path) {
    if (failure != ENOMEM) return false;
    SetOutOfMemory(path);
    return true;
}

bool KDuzWriter::JoinedPath(const char* fileName, KString& path) {
    try {
        path = KPathJoin(KPathGetCurrentDirectory(), fileName != nullptr ? fileName : "");
    } catch (const std::bad_alloc&) {
        path.Invalidate();
    }
    if (path.IsValid()) return true;
    SetOutOfMemory(fileName);
    return false;
}

KDuzWriter::SceneErrorKept::SceneErrorKept(KDuzScene* scene) : mScene(scene) {
    if (mScene != nullptr) mKept = mScene->GetError();
}

KDuzWriter::SceneErrorKept::~SceneErrorKept() {
    // A move: nothing to allocate, whatever ended the write.
    if (mScene != nullptr) mScene->GetError() = std::move(mKept);
}

bool KDuzWriter::EndGuardedWrite(bool done, bool outOfMemory, const char* path) {
    // Nothing here may throw: memory may have just run out.
    if (outOfMemory) {
        done = false;
        AfterFailedWrite();
        DropSideFiles();
        KMemReserveRelease();
        SetOutOfMemory(path);
    }
    if (mManager != nullptr) mManager->EndMadeObjects(outOfMemory);
    return done;
}

bool KDuzWriter::CheckTextureSource(const std::string& source, struct stat* info) {
    if (source.empty() || stat(source.c_str(), info) != 0) {
        mMessageText += ("Unable to locate texture file \"" + source + "\".\n").c_str();
        return false;
    }
    if (!S_ISREG(info->st_mode)) {
        mMessageText += ("Warning: texture file \"" + source + "\" is not a regular file; not copied.\n").c_str();
        return false;
    }
    return true;
}

std::string KDuzWriter::CopyToHolder(const std::string& source, const std::string& target) {
    // One locked holder per folder keeps every copy's temporary there from
    // other writes' clean-up, without a descriptor held for each.
    const std::string folder = WholePath(KPathGetDirectory(target.c_str()));
    std::string reason;
    auto holder = mHolders.find(folder);
    if (holder == mHolders.end()) {
        // The holder's entry before the holder: once made, it is known to
        // the clean-up whatever allocation fails next.
        holder = mHolders.emplace(folder, std::string()).first;
        std::string made;
        try {
            made = duzplatform::CreateTemporaryIn(folder, mTextureCopies.GetWrittenName(), &reason);
        } catch (...) {
            mHolders.erase(holder);
            throw;
        }
        if (made.empty()) {
            mHolders.erase(holder);
            mMessageText += ("Error writing texture file \"" + target + "\".\n").c_str();
            FailSideFile(target, reason);
            return std::string();
        }
        holder->second = std::move(made);
    }
    duzplatform::CopyFailure failure = duzplatform::CopyFailure::eNone;
    // Moved out, not copied: once made, no allocation may come between the
    // copy and the caller that takes it away on a failed write.
    std::string temporary = duzplatform::CopyToTemporaryUnder(source.c_str(), holder->second, &reason, &failure);
    // The C library without memory for the copy's streams: the write ran
    // out, as anywhere else (the copy left nothing behind).
    if (failure == duzplatform::CopyFailure::eMemory) throw std::bad_alloc();
    if (temporary.empty()) {
        mMessageText += ("Error writing texture file \"" + target + "\".\n").c_str();
        // A full disk is said as one; a copy that could not be made at all
        // (no descriptor left, say) says why; a source that could not be
        // read is only told, as a missing one is.
        if (failure == duzplatform::CopyFailure::eWrite) FailSideFile(target);
        if (failure == duzplatform::CopyFailure::eMake) FailSideFile(target, reason);
    }
    return temporary;
}

void KDuzWriter::KeepSideFile(const std::string& temporary, const std::string& target, unsigned modeLimit,
                              bool replaces) {
    mSideFiles.push_back(SideFile{temporary, target, modeLimit, replaces});
    mSideTargets.insert(target);
}

bool KDuzWriter::IsSideFile(const std::string& target) const { return mSideTargets.count(target) != 0; }

void KDuzWriter::RefuseNumber(const char* file, const std::string& what, double value) {
    RefuseNumber(file, what,
                 NumberText(value) + (std::isfinite(value) ? " is past the largest number it holds" : " is not a finite number"));
}

void KDuzWriter::RefuseNumber(const char* file, const std::string& what, const std::string& why) {
    if (mNumberRefused) return;
    mNumberRefused = true;
    mError.SetLastErrorWithText(eFileNotCreated, (std::string(file) + " cannot hold " + what + ": " + why).c_str());
}

std::string KDuzWriter::NumberText(double value) {
    // "-nan" tells nothing "nan" does not.
    if (std::isnan(value)) return "nan";
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

void KDuzWriter::FailSideFile(const std::string& target, const std::string& reason) {
    mSideFileFailed = true;
    if (reason.empty())
        mError.SetLastErrorWithText(eOutOfDiskSpace, ("Out of disk space: \"" + target + "\"").c_str());
    else
        mError.SetLastErrorWithText(eFileNotCreated, ("Unable to create \"" + target + "\": " + reason).c_str());
}

bool KDuzWriter::SideFilesPlaceable(std::string* reason) const {
    for (const SideFile& side : mSideFiles) {
        const bool regular = duzplatform::IsReplaceableTarget(side.target.c_str());
        // A new file finds its name free, or a file of its bytes there.
        struct stat there {};
        const bool placeable = regular && (side.replaces || lstat(side.target.c_str(), &there) != 0 ||
                                           duzplatform::SameFileContent(side.temporary.c_str(), side.target.c_str()));
        if (placeable) continue;
        if (reason != nullptr)
            *reason = !regular ? "The target \"" + side.target + "\" is not a regular file"
                               : "The file \"" + side.target + "\" was made by another write meanwhile";
        return false;
    }
    return true;
}

bool KDuzWriter::CommitSideFiles(std::string* reason) {
    bool committed = !mSideFileFailed;
    for (const SideFile& side : mSideFiles) {
        if (committed && (side.replaces
                              ? duzplatform::CommitTemporary(side.temporary, side.target, reason, side.modeLimit)
                              : duzplatform::CommitNewFile(side.temporary, side.target, reason, side.modeLimit)))
            continue;
        committed = false;
        duzplatform::RemoveTemporary(side.temporary);
    }
    mSideFiles.clear();
    mSideTargets.clear();
    mSideFileFailed = false;
    if (committed) mPlacedCopies.clear();
    else RemovePlacedCopies();
    ReleaseHolders();
    return committed;
}

bool KDuzWriter::PlaceSideFiles(std::string* reason) {
    if (mSideFileFailed) {
        if (reason != nullptr) *reason = GetLastErrorString();
        return false;
    }
    // Room for every placement first: one made must be known to be undone.
    mPlacements.reserve(mPlacements.size() + mSideFiles.size());
    for (size_t i = 0; i < mSideFiles.size(); ++i) {
        const SideFile& side = mSideFiles[i];
        duzplatform::Placement placement;
        const bool placed =
            side.replaces ? duzplatform::PlaceUndoably(side.temporary, side.target, &placement, reason, side.modeLimit)
                          : duzplatform::CommitNewFile(side.temporary, side.target, reason, side.modeLimit);
        if (!placed) {
            // What is placed goes back; what is not stays for DropSideFiles.
            mSideFiles.erase(mSideFiles.begin(), mSideFiles.begin() + static_cast<std::ptrdiff_t>(i));
            for (auto undo = mPlacements.rbegin(); undo != mPlacements.rend(); ++undo) duzplatform::UndoPlacement(&*undo);
            mPlacements.clear();
            return false;
        }
        mPlacements.push_back(std::move(placement));
    }
    mSideFiles.clear();
    return true;
}

void KDuzWriter::KeepSideFiles() {
    for (duzplatform::Placement& placement : mPlacements) duzplatform::KeepPlacement(&placement);
    mPlacements.clear();
    mPlacedCopies.clear();
    DropSideFiles();
}

void KDuzWriter::UndoSideFiles() {
    for (auto undo = mPlacements.rbegin(); undo != mPlacements.rend(); ++undo) duzplatform::UndoPlacement(&*undo);
    mPlacements.clear();
    DropSideFiles();
}

void KDuzWriter::DropSideFiles() {
    for (const SideFile& side : mSideFiles) duzplatform::RemoveTemporary(side.temporary);
    for (auto undo = mPlacements.rbegin(); undo != mPlacements.rend(); ++undo) duzplatform::UndoPlacement(&*undo);
    mPlacements.clear();
    mSideFiles.clear();
    mSideTargets.clear();
    mSideFileFailed = false;
    RemovePlacedCopies();
    ReleaseHolders();
}

void KDuzWriter::RemovePlacedCopies() {
    // The latest first: a name given up goes back in the order it was taken.
    for (auto copy = mPlacedCopies.rbegin(); copy != mPlacedCopies.rend(); ++copy)
        duzplatform::RemovePlacedFile(copy->path, copy->file);
    mPlacedCopies.clear();
}

void KDuzWriter::ReleaseHolders() {
    // Only once the temporaries under them are gone: until then they keep
    // those from other writes' clean-up.
    for (const auto& [folder, holder] : mHolders) duzplatform::RemoveTemporary(holder);
    mHolders.clear();
}

bool KDuzWriter::CloseSideFiles(bool whole) {
    if (mDeferSideFiles) return !mSideFileFailed;
    if (!whole || mSideFileFailed) {
        const bool failed = mSideFileFailed;
        DropSideFiles();
        return !failed && whole;
    }
    std::string reason;
    if (CommitSideFiles(&reason)) return true;
    mError.SetLastErrorWithText(eFileNotCreated, reason.c_str());
    return false;
}

std::string KDuzWriter::CopyTextureBeside(const KDuzScene* scene, const char* source) {
    const std::string from(source != nullptr ? source : "");
    const std::string own = WholePath(KPathGetFileName(from.c_str(), true));
    struct stat info {};
    if (!CheckTextureSource(from, &info)) return own;
    if (const std::string* known = mTextureCopies.Find(info)) return *known;
    std::string temporary;   // the copy's bytes, made once for every name tried
    try {
        return CopyTextureNamed(scene, from, own, info, temporary);
    } catch (...) {
        // Memory ran out with the bytes copied: they go with the holder.
        duzplatform::RemoveTemporary(temporary);
        throw;
    }
}

std::string KDuzWriter::CopyTextureNamed(const KDuzScene* scene, const std::string& from, const std::string& own,
                                         const struct stat& info, std::string& temporary) {
    for (;;) {
        bool copy = false;
        const std::string name = mTextureCopies.Choose(from.c_str(), info, &copy);
        if (name.empty()) {
            duzplatform::RemoveTemporary(temporary);
            mMessageText +=
                ("Error writing texture file \"" + from + "\": no free name beside the written file.\n").c_str();
            return own;
        }
        const std::string target = WholePath(KPathJoin(mTextureCopies.GetFolder().c_str(), name.c_str()));
        if (copy) {
            KDuzCallPlacementHook(eDuzPlacementCopyNamed, target.c_str());
            // The record of the copy is made before its bytes are: once they
            // are, no allocation may fail before a failed write knows to
            // take the copy away.
            mPlacedCopies.reserve(mPlacedCopies.size() + 1);
            PlacedCopy placed{target, {}};
            if (temporary.empty()) temporary = CopyToHolder(from, target);
            if (temporary.empty()) return name;
            std::string reason;
            switch (duzplatform::PlaceNewCopy(temporary, target, &reason,
                                              static_cast<unsigned>(info.st_mode & 0777), &placed.file)) {
                case duzplatform::PlaceResult::eCreated:
                    mPlacedCopies.push_back(std::move(placed));
                    break;
                case duzplatform::PlaceResult::eFoundSame:
                    break;
                case duzplatform::PlaceResult::eTaken:
                    // Another write took the name meanwhile: the next one.
                    mTextureCopies.Forget(info);
                    continue;
                default:
                    duzplatform::RemoveTemporary(temporary);
                    mMessageText += ("Error writing texture file \"" + target + "\".\n").c_str();
                    FailSideFile(target, reason);
                    return name;
            }
        } else {
            duzplatform::RemoveTemporary(temporary);
        }
        // Placed or gone: nothing is left to remove.
        temporary.clear();
        WarnIfOutsideSources(scene, from.c_str(), "copied beside the written file");
        return name;
    }
}

namespace {

// The path with every link and "." or ".." resolved; empty when it names
// nothing.
std::string RealPath(const std::string& path) {
    struct Free {
        void operator()(char* block) const { std::free(block); }
    };
    const std::unique_ptr<char, Free> real(realpath(path.c_str(), nullptr));
    if (real == nullptr) {
        // No memory to resolve it is no answer: the work says so.
        if (errno == ENOMEM) throw std::bad_alloc();
        return std::string();
    }
    return std::string(real.get());
}

bool IsInside(const std::string& path, const std::string& folder) {
    if (folder.empty() || path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) return false;
    return folder.back() == '/' || path[folder.size()] == '/';
}

}  // namespace

void KDuzWriter::WarnIfOutsideSources(const KDuzScene* scene, const char* path, const char* what) {
    if (path == nullptr || path[0] == '\0' || mOutsideWarned.count(path) != 0) return;
    const std::string real = RealPath(path);
    const std::vector<KString> none;
    const std::vector<KString>& sources = scene != nullptr ? scene->GetSourceFiles() : none;
    bool inside = false;
    if (sources.empty()) {
        inside = KPathIsRelative(path) && IsInside(real, RealPath(KPathGetCurrentDirectory().Buffer()));
    } else {
        for (const KString& file : sources)
            if (IsInside(real, RealPath(KPathGetDirectory(file).Buffer()))) inside = true;
    }
    if (inside) return;
    mOutsideWarned.insert(path);
    mMessageText += "Warning: file \"";
    mMessageText += path;
    mMessageText += sources.empty() ? "\" is named by an absolute path or lies outside the working folder; "
                                    : "\" lies outside the folder of the file the scene was read from; ";
    mMessageText += what;
    mMessageText += ".\n";
}

bool KDuzWriter::CreateFieldFile(KDuz* file, const char* fileName, bool binary, bool enciphered,
                                 KDuzFileHeaderInfo& header) {
    KString path;
    if (!JoinedPath(fileName, path)) return false;
    bool created = false;
    try {
        created = file->ProjectCreateFile(path.Buffer(), binary, enciphered, &header);
    } catch (const std::bad_alloc&) {
        SetOutOfMemory(fileName);
        return false;
    }
    if (created) return true;
    const int code = file->GetLastErrorID();
    const int index = code == KDuz::kErrorCorrupted      ? eFileCorrupted
                      : code == KDuz::kErrorFileNotCreated ? eFileNotCreated
                                                           : eEmbeddedOutOfMemory;
    // A header that could not be written met a full disk, as a write does.
    if (code == KDuz::kErrorNoSpaceLeft)
        SetFieldFileError(file);
    else
        mError.SetLastErrorWithText(index, file->GetLastErrorString());
    return false;
}

void KDuzWriter::SetFieldFileError(const KDuz* file) {
    // Only a reason of the field file's own is carried: its table text
    // ("No space left on device") says no more than the writer's. A full
    // disk (or the end of what a binary file can address) is the writer's
    // "Out of disk space"; anything the field file refused to store is not.
    const int index = file != nullptr ? file->GetLastErrorID() : -1;
    const char* text = index >= 0 ? file->GetLastErrorString() : nullptr;
    const bool ownReason = text != nullptr && text[0] != '\0' &&
                           (index >= KDuz::kErrorTableSize || std::strcmp(text, KDuz::kErrorTexts[index]) != 0);
    int error = eUnidentifiedError;
    switch (index) {
        case -1:
        case KDuz::kErrorNoSpaceLeft: error = eOutOfDiskSpace; break;
        case KDuz::kErrorFileNotOpened: error = eFileNotOpened; break;
        case KDuz::kErrorFileNotCreated:
        case KDuz::kErrorDirectoryNotCreated: error = eFileNotCreated; break;
        default: break;
    }
    if (index == KDuz::kErrorOperationCanceled)
        mError.SetLastErrorWithText(eUnidentifiedError, kDuzWriteCanceledText);
    else if (ownReason)
        mError.SetLastErrorWithText(error, text);
    else
        mError.SetLastError(error);
}

void KDuzWriter::WarnMediaNotEmbedded(const char* fileName, const KString& reason) {
    mMessageText += "Warning: media file \"";
    mMessageText += fileName != nullptr ? fileName : "";
    mMessageText += "\" is not embedded: ";
    mMessageText += reason.IsEmpty() ? KString("it could not be read") : reason;
    mMessageText += ".\n";
}

KDuzNode* KDuzWriter::FindFlaggedNodeInChain(KDuzScene* scene) {
    if (scene == nullptr) return nullptr;
    KDuzNode* node = scene->GetRootNode();
    if (node == nullptr || node->GetChildCount() != 1) return nullptr;
    do {
        node = node->GetChild(0);
        if (node == nullptr) return nullptr;
        if (node->IsFlagged(false)) return node;
    } while (node->GetChildCount() == 1);
    return nullptr;
}

bool KDuzWriter::CheckNodeNames(KDuzNode* node, KString& report) {
    if (node == nullptr) return true;
    bool result = true;
    const char* name = node->GetName();
    if (name != nullptr && std::strpbrk(name, " \t\n") != nullptr) {
        report += "\n    ";
        report += name;
        result = false;
    }
    // Each child through the slot, so that a writer's own check applies to
    // the whole tree; a failure does not stop the walk.
    for (int i = 0; i < node->GetChildCount(); ++i) {
        if (!CheckNodeNames(node->GetChild(i), report)) result = false;
    }
    return result;
}

}  // namespace duzsdk
