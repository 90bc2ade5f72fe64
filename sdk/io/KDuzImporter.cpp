#include "sdk/io/KDuzImporter.h"

#include <memory>
#include <new>
#include <string>
#include <utility>

#include "sdk/duz/KDuzReaderDuz.h"

#include "sdk/base/KPath.h"
#include "sdk/io/KDuz.h"
#include "sdk/io/KDuzFormatRegistry.h"
#include "sdk/io/KDuzReader.h"
#include "sdk/io/KDuzStreamOptionsDuz.h"
#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KPlug.h"
#include "sdk/object/KDuzPlugMaking.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzScene.h"
#include "sdk/scene/KDuzSceneInfo.h"

namespace duzsdk {

namespace {

constexpr int kNewestMajorVersion = 6;

// The texts of a scene's information, as a file's summary gives them.
KString KDuzSceneInfo::*const kSceneInfoTexts[6] = {&KDuzSceneInfo::title,    &KDuzSceneInfo::subject,
                                                    &KDuzSceneInfo::author,   &KDuzSceneInfo::keywords,
                                                    &KDuzSceneInfo::revision, &KDuzSceneInfo::comment};

int FirstDuzReaderIndex() {
    const KDuzFormatRegistry* registry = KDuzFormatRegistry::Get();
    return registry != nullptr ? registry->GetFirstDuzReaderIndex() : -1;
}

// What the importer says of a file of another format: the field file looked
// for the name with the DUZ extension added, which names nothing the caller
// gave. Empty for a file with the DUZ extension, or when the name with it
// added exists (then the reader's own reason stands).
std::string NotDuzText(const KString& fileName, int formatIndex) {
    const KDuzFormatRegistry* registry = KDuzFormatRegistry::Get();
    const KDuzFormatRegistry::ReaderEntry* duz = registry != nullptr ? registry->GetReaderEntry(formatIndex) : nullptr;
    if (duz == nullptr || duz->extension == nullptr) return std::string();
    const KString extension = KPathGetExtension(fileName);
    if (extension.CompareNoCase(duz->extension) == 0) return std::string();
    const std::string looked = std::string(fileName.Buffer()) + "." + duz->extension;
    if (KDuzReader::SystemReasonNotOpened(looked.c_str()).empty()) return std::string();
    const std::string name = std::string("\"") + fileName.Buffer() + "\"";
    for (int i = 0; i < registry->GetReaderCount(); ++i) {
        const KDuzFormatRegistry::ReaderEntry* entry = registry->GetReaderEntry(i);
        if (entry == nullptr || entry->flag != 0 || entry->extension == nullptr ||
            extension.CompareNoCase(entry->extension) != 0)
            continue;
        return "KDuzImporter reads DUZ files only: " + name + " is " +
               (entry->description != nullptr ? entry->description : entry->extension) + "; read it with reader " +
               std::to_string(i) + " of the format registry (KDuzFormatRegistry::CreateReader)";
    }
    return "KDuzImporter reads DUZ files only: " + name + " is not one (no ." + duz->extension + " extension, and \"" +
           looked + "\" does not exist); the format registry (KDuzFormatRegistry) has the readers of the other formats";
}

// Out of memory when the reader ran out of it, else the error given.
int OutOfMemoryOr(const KDuzReader& reader, int error) {
    return reader.GetLastErrorID() == KDuzReader::eOutOfMemory ? KDuzIO::eOutOfMemory : error;
}

// Destroys a set the reader gave, with the summary the reader gave it: that
// summary is the set's alone.
void DestroyReadOptions(KDuzStreamOptions* set) {
    if (auto* duzSet = dynamic_cast<KDuzStreamOptionsDuzReader*>(set)) {
        KDuzSceneInfo* info = duzSet->GetSceneInfo();
        duzSet->SetSceneInfo(nullptr);
        if (info != nullptr) info->Destroy();
    }
    set->Destroy();
}

bool IsDuzFormat(int formatIndex) {
    const KDuzFormatRegistry* registry = KDuzFormatRegistry::Get();
    return registry != nullptr && registry->GetReaderFlag(formatIndex) != 0;
}

}  // namespace

KDuzImporter::KDuzImporter(KDuzSdkManager* manager, const char* name)
    : KDuzIO(manager, name), mFormatIndex(FirstDuzReaderIndex()) {
    Reset();
}

KDuzImporter::~KDuzImporter() { Reset(); }

KDuzImporter* KDuzImporter::Create(KDuzSdkManager* manager, const char* name) {
    if (manager == nullptr) return nullptr;
    // Memory running out gives none, the caller sees no exception.
    try {
        return dynamic_cast<KDuzImporter*>(manager->CreateObject(ClassId(), name));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

KDuzPlug* KDuzImporter::ClassCreator(KDuzSdkManager* manager, const char* name) {
    return KDuzMakePlug([&] { return new KDuzImporter(manager, name); });
}

KClassId KDuzImporter::ClassId() { return KDuzClassIdOf(eDuzClassImporter); }

KClassId KDuzImporter::GetClassId() const { return ClassId(); }

void KDuzImporter::DestroyReader() {
    delete mReader;
    mReader = nullptr;
    mTakeInfoFetched = false;
}

void KDuzImporter::DeleteTakeDescriptions() { KDuzTakeDescriptionArrayDeleteAll(mTakes); }

void KDuzImporter::DestroySceneInfo() {
    delete mSceneInfo;
    mSceneInfo = nullptr;
}

void KDuzImporter::Reset() {
    DestroyReader();
    DeleteTakeDescriptions();
    mCurrentTakeName = "";
    DestroySceneInfo();
    mMajor = mMinor = mRevision = 0;
    mMessageText = "";
    mRenderResolution = false;
    mCameraName = "";
    mResolutionMode = "";
    mWidth = 0.0;
    mHeight = 0.0;
}

bool KDuzImporter::Initialize(const char* fileName) {
    Reset();
    return KDuzIO::Initialize(fileName) && OpenFile();
}

bool KDuzImporter::RejectNewerVersion() {
    // The field file refuses a newer file before any reader sees its
    // version, so no reader is made for it; the version it recorded while
    // refusing still tells the caller why.
    KDuz probe;
    if (probe.ProjectOpenForReader(mFileName.Buffer(), false, false)) {
        probe.ProjectClose();
        return false;
    }
    if (probe.GetSectionCount() < 1) return false;
    int major = 0;
    int minor = 0;
    int revision = 0;
    KDuzSplitVersion(probe.GetSectionVersion(0), &major, &minor, &revision);
    if (major <= kNewestMajorVersion) return false;
    KString text = KStringConcatInt(KString("DUZ File version "), major);
    text += " is not supported in this product";
    mError.SetLastErrorWithText(eFileVersionNotSupportedYet, text.Buffer());
    return true;
}

bool KDuzImporter::OpenFile() {
    try {
        return OpenTheFile();
    } catch (const std::bad_alloc&) {
        DestroyReader();
        SetOutOfMemory("reading");
        return false;
    }
}

bool KDuzImporter::OpenTheFile() {
    if (mFileName.IsEmpty()) {
        mError.SetLastError(eUninitializedFilename);
        return false;
    }
    DestroyReader();
    KDuzFormatRegistry* registry = KDuzFormatRegistry::Get();
    // The factory itself rather than the registry's CreateReader, which
    // gives no reader where memory runs out: here that fails the open with
    // "Out of memory", apart from a file no reader takes.
    const KDuzFormatRegistry::ReaderEntry* entry =
        GetSdkManager() != nullptr && registry != nullptr ? registry->GetReaderEntry(mFormatIndex) : nullptr;
    if (entry != nullptr && entry->factory != nullptr)
        mReader = entry->factory(GetSdkManager(), this, mFormatIndex - entry->baseIndex);
    if (mReader == nullptr) {
        if (IsDuzFormat(mFormatIndex)) RejectNewerVersion();
        return false;
    }
    if (!mReader->FileOpen(mFileName.Buffer())) {
        // A newer file is refused with its version, before any other reason.
        if (IsDuzFormat(mFormatIndex) && RejectNewerVersion()) {
            DestroyReader();
            return false;
        }
        const int index = ErrorOfReader(mReader->GetLastErrorID());
        // A file that cannot be opened at all says why in the system's words
        // (no such file, a folder, no permission); otherwise the reader's own
        // reason stands.
        const std::string reason = KDuzReader::SystemReasonNotOpened(mFileName.Buffer());
        const std::string notDuz = reason.empty() && IsDuzFormat(mFormatIndex) ? NotDuzText(mFileName, mFormatIndex) : std::string();
        if (!notDuz.empty()) {
            mError.SetLastErrorWithText(eFileNotOpened, notDuz.c_str());
        } else if (!reason.empty()) {
            mError.SetLastErrorWithText(eFileNotOpened,
                                        KDuzReader::FileNotOpenedText(mFileName.Buffer(), reason).c_str());
        } else {
            mError.SetLastErrorWithText(index, mReader->GetLastErrorString());
        }
        DestroyReader();
        return false;
    }
    mReader->GetVersion(mMajor, mMinor, mRevision);
    if (!IsDuzFormat(mFormatIndex)) return true;
    if (mMajor <= kNewestMajorVersion) {
        mRenderResolution =
            mReader->GetDefaultRenderResolution(mCameraName, mResolutionMode, mWidth, mHeight);
        return true;
    }
    KString text = KStringConcatInt(KString("DUZ File version "), mMajor);
    text += " is not supported in this product";
    mError.SetLastErrorWithText(eFileVersionNotSupportedYet, text.Buffer());
    DestroyReader();
    return false;
}

bool KDuzImporter::GetDefaultRenderResolution(KString& cameraName, KString& resolutionMode,
                                              double& width, double& height) const {
    if (!mRenderResolution) return false;
    cameraName = mCameraName;
    resolutionMode = mResolutionMode;
    width = mWidth;
    height = mHeight;
    return true;
}

KDuzStreamOptions* KDuzImporter::GetImportOptions(bool silent) {
    if (mReader == nullptr && !OpenFile()) return nullptr;
    KDuzStreamOptions* options = mReader->GetReadOptions(!silent);
    if (options == nullptr) {
        if (!silent) SetErrorFromReader();
        return nullptr;
    }
    if (auto* duzOptions = dynamic_cast<KDuzStreamOptionsDuzReader*>(options)) {
        try {
            TakeInfoFromOptions(*duzOptions);
        } catch (const std::bad_alloc&) {
            // The caller never sees the set: it goes with what it holds.
            DestroyReadOptions(options);
            SetOutOfMemory("reading");
            return nullptr;
        }
    }
    return options;
}

void KDuzImporter::TakeInfoFromOptions(KDuzStreamOptionsDuzReader& options) {
    DeleteTakeDescriptions();
    for (int i = 0; i < options.GetTakeDescriptionCount(); ++i) {
        const KDuzTakeDescription* take = options.GetTakeDescription(i);
        if (take == nullptr) continue;
        auto copy = std::make_unique<KDuzTakeDescription>(*take);
        // A take left out would import as "ok" without its animation.
        if (mTakes.Add(copy.get()) < 0) throw std::bad_alloc();
        copy.release();
    }
    DestroySceneInfo();
    if (options.GetSceneInfo() != nullptr) {
        // Kept out of the manager's registry: the manager destroys its
        // objects in its own order, and the importer must not be left
        // pointing at a summary destroyed before it.
        mSceneInfo = static_cast<KDuzSceneInfo*>(KDuzSceneInfo::ClassCreator(GetSdkManager(), ""));
        // Memory ran out: the work that asked for the options fails.
        if (mSceneInfo == nullptr) throw std::bad_alloc();
        mSceneInfo->Copy(*options.GetSceneInfo());
    }
    mCurrentTakeName = KDuzPropertyGetKString(options.GetOption("CURRENT TAKE NAME"));
    mTakeInfoFetched = true;
}

void KDuzImporter::TakeInfoToOptions(KDuzStreamOptions* options) const {
    auto* duzOptions = dynamic_cast<KDuzStreamOptionsDuzReader*>(options);
    if (duzOptions == nullptr) return;
    duzOptions->DeleteTakeDescriptions();
    for (int i = 0; i < mTakes.Count(); ++i)
        if (!duzOptions->GetTakeInfo().AddTakeDescriptionCopy(*mTakes[i])) throw std::bad_alloc();
}

// The reader knows what was wrong (and where): its text goes with the
// importer's error.
void KDuzImporter::SetErrorFromReader() {
    const char* text = mReader != nullptr ? mReader->GetLastErrorString() : nullptr;
    const int error = mReader != nullptr ? ErrorOfReader(mReader->GetLastErrorID()) : eUnidentifiedError;
    if (mReader != nullptr && mReader->GetLastErrorID() >= 0 && text != nullptr && text[0] != '\0')
        mError.SetLastErrorWithText(error, text);
    else
        mError.SetLastError(error);
}

// The importer's index for a reader's, so that the index says what the
// reader's text says: the tables agree up to "File not created", and the
// reader's password and option errors stand later in the importer's.
int KDuzImporter::ErrorOfReader(int readerError) {
    switch (readerError) {
        case KDuzReader::eFileCorrupted: return eFileCorrupted;
        case KDuzReader::eFileVersionNotSupportedYet: return eFileVersionNotSupportedYet;
        case KDuzReader::eFileVersionNotSupportedAnymore: return eFileVersionNotSupportedAnymore;
        case KDuzReader::eFileNotOpened: return eFileNotOpened;
        case KDuzReader::eFileNotCreated: return eFileNotCreated;
        case KDuzReader::eWrongPassword: return ePasswordError;
        case KDuzReader::eStreamOptionsNotSet: return eStreamOptionsNotSet;
        case KDuzReader::eOutOfMemory: return eOutOfMemory;
        default: return eUnidentifiedError;
    }
}

bool KDuzImporter::Import(KDuzScene* scene, KDuzStreamOptions* options) {
    // The reader guards its own read; this is the importer's work around it.
    try {
        return ImportScene(scene, options);
    } catch (const std::bad_alloc&) {
        SetOutOfMemory("reading");
        return false;
    }
}

bool KDuzImporter::ImportScene(KDuzScene* scene, KDuzStreamOptions* options) {
    if (mReader == nullptr && !OpenFile()) return false;
    const bool duzFormat = IsDuzFormat(mFormatIndex);
    // A set made here is the importer's to destroy, whatever ends the
    // import: left with the manager, every import would add one more.
    struct DestroyOptions {
        void operator()(KDuzStreamOptions* set) const { DestroyReadOptions(set); }
    };
    std::unique_ptr<KDuzStreamOptions, DestroyOptions> ownedOptions;
    if (options != nullptr) {
        if (duzFormat && mTakeInfoFetched) TakeInfoToOptions(options);
    } else if (duzFormat && mTakeInfoFetched) {
        ownedOptions.reset(KDuzMade(KDuzStreamOptionsDuzReader::Create(GetSdkManager(), "")));
        TakeInfoToOptions(ownedOptions.get());
        options = ownedOptions.get();
    }
    if (options == nullptr) {
        ownedOptions.reset(GetImportOptions(false));
        if (ownedOptions == nullptr) return false;
        mTakeInfoFetched = true;
        options = ownedOptions.get();
    }
    // The summary's scene information goes to the scene once it is read:
    // its texts, and an object to hold them where the file gave none, are
    // made first, so that nothing after the read needs memory (the file
    // stays whole or not at all). The reader names the file as the scene's
    // source within its read.
    struct SpareInfo {
        KDuzSceneInfo* info = nullptr;
        ~SpareInfo() {
            if (info != nullptr) info->Destroy();
        }
    } spare;
    KString texts[6];
    if (mSceneInfo != nullptr && scene != nullptr) {
        spare.info = KDuzMade(KDuzSceneInfo::Create(GetSdkManager(), ""));
        // The scene holds it by a handle: made now.
        if (spare.info->GetInternalPlug() == nullptr || spare.info->GetInternalPlug()->GetHandle() == nullptr)
            throw std::bad_alloc();
        for (int i = 0; i < 6; ++i) texts[i] = (*mSceneInfo).*kSceneInfoTexts[i];
    }
    const bool result = mReader->Read(scene, options);
    if (result && spare.info != nullptr) {
        KDuzSceneInfo* info = scene->GetSceneInfo();
        if (info == nullptr) {
            scene->SetSceneInfo(spare.info);
            info = std::exchange(spare.info, nullptr);
        }
        for (int i = 0; i < 6; ++i) (*info).*kSceneInfoTexts[i] = std::move(texts[i]);
        info->SetSceneThumbnail(mSceneInfo->GetSceneThumbnail());
    }
    // The report only: memory running out leaves it empty, not the scene.
    try {
        mReader->GetMessageText(mMessageText);
    } catch (const std::bad_alloc&) {
        mMessageText = KString();
    }
    if (!result) {
        if (mReader->GetLastErrorID() == KDuzReader::eWrongPassword) {
            // A caller who gave no password is told so, not that it was wrong.
            const bool given = !options->GetStringOption("PASSWORD").IsEmpty();
            mError.SetLastErrorWithText(ePasswordError,
                                        given ? "File is password protected and the provided password is wrong."
                                              : "File is password protected and no password was provided (import "
                                                "option \"PASSWORD\").");
        } else {
            SetErrorFromReader();
        }
    }
    return result;
}

KDuzStreamOptions* KDuzImporter::GetOptionsWithDuz5Reader(IDuzObject* fileObject) {
    if (fileObject == nullptr) {
        mError.SetLastError(eFileNotCreated);
        return nullptr;
    }
    // A reader of its own for the file object another reader holds open.
    KDuzReaderDuz reader(GetSdkManager(), this);
    KDuzStreamOptions* options = reader.GetReadOptionsFromFileObject(fileObject, true);
    if (options == nullptr) mError.SetLastError(OutOfMemoryOr(reader, eUnidentifiedError));
    return options;
}

bool KDuzImporter::ReadWithDuz5Reader(KDuzScene* scene, KDuzStreamOptions* options,
                                      IDuzObject* fileObject) {
    if (options == nullptr) {
        mError.SetLastError(eStreamOptionsNotSet);
        return false;
    }
    if (fileObject == nullptr) {
        mError.SetLastError(eFileNotCreated);
        return false;
    }
    KDuzReaderDuz reader(GetSdkManager(), this);
    const bool result = reader.ReadFromFileObject(scene, options, fileObject);
    if (!result) mError.SetLastError(OutOfMemoryOr(reader, eUnidentifiedError));
    return result;
}

}  // namespace duzsdk
