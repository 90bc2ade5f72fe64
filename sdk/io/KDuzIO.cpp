#include "sdk/io/KDuzIO.h"

#include <cstring>
#include <new>
#include <string>

#include "sdk/base/KMemory.h"
#include "sdk/base/KPrintableText.h"

#include "sdk/base/KProgress.h"
#include "sdk/object/KDuzClassTree.h"

namespace duzsdk {

const char* const KDuzIO::kErrorTexts[KDuzIO::eErrorCount] = {
    "File is corrupted",
    "File version is not supported yet",
    "File version is not supported anymore",
    "File not opened",
    "File not created",
    "Out of disk space",
    "Uninitialized filename, use method Initialize(char* pFilename) first",
    "Unidentified error",
    "Index out of range",
    "Password error",
    "Stream options not set",
    "Out of memory resources for embedding textures",
    "Out of memory",
};

KDuzIO::KDuzIO(KDuzSdkManager* manager, const char* name)
    : KDuzObject(manager, name), mError(kErrorTexts, eErrorCount) {}

KDuzIO::~KDuzIO() = default;

KClassId KDuzIO::ClassId() { return KDuzClassIdOf(eDuzClassIO); }

KClassId KDuzIO::GetClassId() const { return ClassId(); }

bool KDuzIO::Initialize(const char* fileName) {
    mFileName = fileName != nullptr ? fileName : "";
    // A name the string could not take is kept as none: the caller hears why
    // rather than of an uninitialised name later.
    if (fileName != nullptr && static_cast<size_t>(mFileName.GetLength()) != std::strlen(fileName)) {
        mError.SetLastError(eOutOfMemory);
        return false;
    }
    return true;
}

void KDuzIO::SetOutOfMemory(const char* doing) {
    KMemReserveRelease();
    try {
        const std::string text = std::string(kErrorTexts[eOutOfMemory]) + ": \"" + KPrintableText(mFileName.Buffer()) +
                                 "\": memory ran out while " + doing + " it";
        mError.SetLastErrorWithText(eOutOfMemory, text.c_str());
    } catch (const std::bad_alloc&) {
        mError.SetLastError(eOutOfMemory);
    }
}

void KDuzIO::SetProgressStatus(int /*status*/, const char* text, const char* detail, float percentage) {
    // The process-wide progress object receives it: the DUZ readers and
    // writers report the share of their current step done this way.
    if (IProgress* progress = KProgressGetGlobal()) progress->SetStatus(text, detail, percentage);
}

KString KDuzPropertyGetKString(const KDuzProperty& property) {
    if (!property.IsValid()) return KString();
    return property.GetString();
}

}  // namespace duzsdk
