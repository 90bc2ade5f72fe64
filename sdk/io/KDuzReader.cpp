#include "sdk/io/KDuzReader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_set>

#include "sdk/base/KPrintableText.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNodeFinderDuplicateName.h"
#include "sdk/scene/KDuzScene.h"

namespace duzsdk {

const char* const KDuzReader::kErrorTexts[KDuzReader::eErrorCount] = {
    "File is corrupted",
    "File version is not supported yet",
    "File version is not supported anymore",
    "File not opened",
    "File not created",
    "Wrong password",
    "Stream options not set",
    "Unidentified error",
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
