#include "sdk/io/KDuzReader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/ObjectPool.h"
#include "sdk/base/KMemory.h"
#include "sdk/base/KPrintableText.h"
#include "sdk/io/KDuzWriteProgress.h"
#include "sdk/animation/KDuzTakeNodeContainer.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNodeFinderDuplicateName.h"
#include "sdk/scene/KDuzScene.h"
#include "sdk/scene/KDuzTakeDescription.h"

namespace duzsdk {

namespace {

// A failed read that held this much gives the object pool's regions its
// objects emptied back to the system, as a manager's destroy does: refused
// again and again, it would otherwise keep them mapped, more of them as
// the pool's free blocks spread over more regions.
constexpr int64_t kGiveBackRegionsAfter = int64_t{16} << 20;

}  // namespace

const char* const KDuzReader::kErrorTexts[KDuzReader::eErrorCount] = {
    "File is corrupted",
    "File version is not supported yet",
    "File version is not supported anymore",
    "File not opened",
    "File not created",
    "Wrong password",
    "Stream options not set",
    "Unidentified error",
    "Out of memory",
};

KDuzReader::KDuzReader(KDuzSdkManager* manager)
    : mManager(manager), mError(kErrorTexts, eErrorCount) {}

KDuzReader::~KDuzReader() = default;

std::string KDuzReader::SystemReasonNotOpened(const char* path) {
    if (path == nullptr || path[0] == '\0') return std::strerror(ENOENT);
    struct stat info {};
    if (stat(path, &info) != 0) return std::strerror(errno);
    if (S_ISDIR(info.st_mode)) return std::strerror(EISDIR);
    if (!S_ISREG(info.st_mode)) return "Not a regular file";
    if (access(path, R_OK) != 0) return std::strerror(errno);
    return std::string();
}

std::string KDuzReader::FileNotOpenedText(const char* path, const std::string& reason) {
    return std::string(kErrorTexts[eFileNotOpened]) + ": \"" + (path != nullptr ? path : "") + "\": " + reason;
}

std::string KDuzReader::FileCorruptedText(const char* path, long long line, const std::string& reason) {
    std::string text = std::string(kErrorTexts[eFileCorrupted]) + ": \"" + KPrintableText(path != nullptr ? path : "") + "\"";
    if (line > 0) text += ": line " + std::to_string(line);
    return text + ": " + KPrintableText(reason);
}

void KDuzReader::SetFileNotOpened(const char* path, int failure) {
    // The system had no memory to open it (a stream's buffer, say).
    if (failure == ENOMEM) {
        SetOutOfMemory(path, "", false);
        return;
    }
    std::string reason = SystemReasonNotOpened(path);
    if (reason.empty()) reason = std::strerror(failure != 0 ? failure : EIO);
    mError.SetLastErrorWithText(eFileNotOpened, FileNotOpenedText(path, reason).c_str());
}

void KDuzReader::SetFileCorrupted(const char* path, const std::string& where, const std::string& reason) {
    // Backslashes doubled: every "\xNN" of the message is an escaped byte.
    const auto printable = [](std::string_view text) { return KPrintableText(text, SIZE_MAX, KBackslash::eDoubled); };
    std::string text = std::string(kErrorTexts[eFileCorrupted]) + ": \"" + printable(path != nullptr ? path : "") + "\"";
    if (!where.empty()) text += ": " + printable(where);
    if (!reason.empty()) text += ": " + printable(reason);
    mError.SetLastErrorWithText(eFileCorrupted, text.c_str());
}

void KDuzReader::SetReadTake(KDuzScene* scene, const char* name, KTime start, KTime stop) {
    KDuzTakeDescription take;
    take.name = name;
    take.localStart = start;
    take.localStop = stop;
    take.referenceStart = start;
    take.referenceStop = stop;
    scene->SetTakeDescription(take);
    // A node without this take sets an error on the scene; the read stands.
    scene->SetCurrentTake(name);
}

bool KDuzReader::SwitchMadeObjectsToTake(KDuzScene* scene, const char* name, KDuzWriteProgress& progress) {
    std::vector<KDuzObject*> made;
    if (mManager != nullptr) mManager->CollectMadeObjects(made);
    for (KDuzObject* object : made) {
        if (!progress.Advance(1)) return false;
        // What SetCurrentTake switches: the scene's objects with takes.
        auto* container = dynamic_cast<KDuzTakeNodeContainer*>(object);
        if (container != nullptr && object->GetScene() == scene) container->SetCurrentTakeNodeByName(name);
    }
    return true;
}

int64_t KDuzReader::FileBytes(const char* path) {
    struct stat info {};
    if (path == nullptr || stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    return static_cast<int64_t>(info.st_size);
}

void KDuzReader::BeginGuardedRead(const KDuzStreamOptions* options, const char* path) {
    KMemReserveTake();
    mBudget.Start(options, FileBytes(path));
    if (mManager != nullptr) mManager->BeginMadeObjects(&KDuzReadBudget::ObjectMade, &mBudget);
}

bool KDuzReader::EndGuardedRead(bool done, int failure, const char* path, bool read) {
    // Nothing here may throw: memory may have just run out.
    mBudget.Stop();
    // Memory the read was refused (by the system, or for its limit) failed
    // it, whatever the reader made of the refusal: a null it took for a
    // damaged file, or for something to leave out.
    if (failure == 0 && mBudget.AllocatedPast()) failure = 2;
    if (failure == 0 && mBudget.GetFailures() > 0) failure = 1;
    if (failure != 0) done = false;
    const bool refused = failure == 2 || (!done && mBudget.Exceeded());
    std::string place;
    if (failure == 1) KMemReserveRelease();
    if (failure != 0) {
        try {
            place = ReadPlace();
        } catch (const std::bad_alloc&) {
        }
    }
    // A reader that met the end of memory where it could say so itself (the
    // field file, say) gives back what it made as one that was thrown out.
    const bool saidOutOfMemory = !done && mError.GetLastErrorIndex() == eOutOfMemory;
    const bool giveBack = !done && (read || failure != 0 || refused || saidOutOfMemory);
    if (giveBack) BeforeGivenBack();
    if (mManager != nullptr) mManager->EndMadeObjects(giveBack);
    mGaveBack = giveBack;
    if (giveBack) AfterGivenBack();
    // The objects were made on this thread, whose regions they went back to.
    if (giveBack && mBudget.GetPeakHeld() >= kGiveBackRegionsAfter)
        duzplatform::ObjectPoolTrimRegions(duzplatform::ObjectPoolThreadRegions());
    if (failure != 0) SetOutOfMemory(path, place, refused);
    // A read that failed without saying why still says which file.
    if (read && !done && mError.GetLastErrorIndex() < 0) {
        try {
            const std::string text = std::string(kErrorTexts[eUnidentifiedError]) + ": \"" +
                                     KPrintableText(path != nullptr ? path : "") + "\": the read failed";
            mError.SetLastErrorWithText(eUnidentifiedError, text.c_str());
        } catch (const std::bad_alloc&) {
            mError.SetLastError(eUnidentifiedError);
        }
    }
    return done;
}

void KDuzReader::SetOutOfMemory(const char* path, const std::string& place, bool refused) {
    try {
        std::string text = std::string(kErrorTexts[eOutOfMemory]) + ": \"" + KPrintableText(path != nullptr ? path : "") + "\"";
        if (!place.empty()) text += ": " + place;
        if (refused) {
            text += ": " + PastLimitReason();
        } else {
            text += ": memory ran out while reading it";
        }
        mError.SetLastErrorWithText(eOutOfMemory, text.c_str());
    } catch (const std::bad_alloc&) {
        mError.SetLastError(eOutOfMemory);
    }
}

std::string KDuzReader::PastLimitReason() const {
    // In whole MiB rounded up: past a limit of 64 MiB is 65.
    const int64_t taken = std::max(mBudget.GetSpent(), mBudget.GetPeakHeld());
    return "what the read made takes " + std::to_string((taken >> 20) + ((taken & 0xFFFFF) != 0 ? 1 : 0)) +
           " MiB, past " + mBudget.Describe().Buffer();
}

void KDuzReader::SetOptionsNotSet(const char* path, bool noSetGiven) {
    if (noSetGiven && mOptionsRanOut)
        SetOutOfMemory(path, "its read options", false);
    else
        mError.SetLastError(eStreamOptionsNotSet);
}

void KDuzReader::GetVersion(int& major, int& minor, int& revision) {
    major = 0;
    minor = 0;
    revision = 0;
}

bool KDuzReader::GetDefaultRenderResolution(KString&, KString&, double&, double&) {
    return false;
}

bool KDuzReader::CheckDuplicateNodeNames(KDuzNode* node, KString& report) {
    KDuzNodeFinderDuplicateName finder;
    finder.SetOption(KDuzNodeFinderDuplicateName::eCheckNodeName, true);
    finder.SetOption(KDuzNodeFinderDuplicateName::eCheckMaterialName, false);
    finder.SetOption(KDuzNodeFinderDuplicateName::eCheckTextureName, false);
    KPointerArray<KDuzNode>& found = finder.Apply(node);
    if (found.Count() == 0) return true;
    // A set rather than a look back over earlier entries keeps big scenes linear.
    std::unordered_set<std::string> reported;
    for (int i = 0; i < found.Count(); ++i) {
        KDuzNode* duplicate = found[i];
        if (duplicate == nullptr) continue;
        const char* name = duplicate->GetName();
        if (!reported.insert(name != nullptr ? name : "").second) continue;
        report += "\n    ";
        report += name != nullptr ? name : "";
    }
    return false;
}

bool KDuzConnectObjectToScene(KDuzScene* scene, KDuzObject* object) {
    if (scene == nullptr || object == nullptr) return false;
    return scene->ConnectObject(object);
}

}  // namespace duzsdk
