#include "sdk/io/KDuzExporter.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "platform/FileSystem.h"
#include "platform/PlatformFile.h"
#include "platform/ThreadMemory.h"
#include "sdk/base/KPath.h"
#include "sdk/duz/KDuzWriterDuz.h"
#include "sdk/io/KDuzStreamOptions.h"

#include "sdk/base/KProgress.h"
#include "sdk/io/KDuzFormatRegistry.h"
#include "sdk/io/KDuzPlacementHook.h"
#include "sdk/io/KDuzWriteProgress.h"
#include "sdk/io/KDuzWriter.h"
#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzPlugMaking.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzScene.h"

namespace duzsdk {

KDuzExporter::KDuzExporter(KDuzSdkManager* manager, const char* name)
    : KDuzIO(manager, name), mFolderLockWait(duzplatform::kFolderLockWait) {
    const KDuzFormatRegistry* registry = KDuzFormatRegistry::Get();
    mFormatIndex = registry != nullptr ? registry->GetFirstDuzWriterIndex() : -1;
    Reset();
}

KDuzExporter::~KDuzExporter() { Reset(); }

KDuzExporter* KDuzExporter::Create(KDuzSdkManager* manager, const char* name) {
    if (manager == nullptr) return nullptr;
    // Memory running out gives none, the caller sees no exception.
    try {
        return dynamic_cast<KDuzExporter*>(manager->CreateObject(ClassId(), name));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

KDuzPlug* KDuzExporter::ClassCreator(KDuzSdkManager* manager, const char* name) {
    return KDuzMakePlug([&] { return new KDuzExporter(manager, name); });
}

KClassId KDuzExporter::ClassId() { return KDuzClassIdOf(eDuzClassExporter); }

KClassId KDuzExporter::GetClassId() const { return ClassId(); }

bool KDuzExporter::Initialize(const char* fileName) {
    Reset();
    return KDuzIO::Initialize(fileName);
}

void KDuzExporter::Reset() {
    delete mWriter;
    mWriter = nullptr;
    mMessageText = "";
}

void KDuzExporter::SetFileFormat(int formatIndex) {
    mFormatIndex = formatIndex;
    mFormatChosen = true;
}

int KDuzExporter::FindFormatByExtension() const {
    const KDuzFormatRegistry* registry = KDuzFormatRegistry::Get();
    if (registry == nullptr) return -1;
    const KString extension = KPathGetExtension(mFileName);
    for (int i = 0; i < registry->GetWriterCount(); ++i) {
        const KDuzFormatRegistry::WriterEntry* entry = registry->GetWriterEntry(i);
        if (entry != nullptr && entry->extension != nullptr && extension.CompareNoCase(entry->extension) == 0)
            return i;
    }
    return -1;
}

namespace {

// The import/export error of a writer error.
int ErrorOfWriter(int writerError) {
    switch (writerError) {
        case KDuzWriter::eFileCorrupted: return KDuzIO::eFileCorrupted;
        case KDuzWriter::eFileNotOpened: return KDuzIO::eFileNotOpened;
        case KDuzWriter::eFileNotCreated: return KDuzIO::eFileNotCreated;
        case KDuzWriter::eOutOfDiskSpace: return KDuzIO::eOutOfDiskSpace;
        case KDuzWriter::eStreamOptionsNotSet: return KDuzIO::eStreamOptionsNotSet;
        case KDuzWriter::eEmbeddedOutOfMemory: return KDuzIO::eEmbeddedOutOfMemory;
        case KDuzWriter::eOutOfMemory: return KDuzIO::eOutOfMemory;
        default: return KDuzIO::eUnidentifiedError;
    }
}

}  // namespace

namespace {

// The export's own task on the global progress object, around the writer's:
// the writer's steps move the bar, and 100% is told only once every file is
// in place (a writer's work is done before its file is flushed, closed and
// renamed, any of which can still fail).
class ExportProgress {
public:
    ExportProgress() : mProgress(KProgressGetGlobal()) {
        if (mProgress != nullptr) mProgress->Begin();
    }
    ~ExportProgress() {
        if (mProgress == nullptr) return;
        if (mWhole)
            mProgress->End();
        else
            mProgress->EndFailed();
    }
    ExportProgress(const ExportProgress&) = delete;
    ExportProgress& operator=(const ExportProgress&) = delete;
    void Whole() { mWhole = true; }

private:
    IProgress* mProgress;
    bool mWhole = false;
};

}  // namespace

bool KDuzExporter::Export(KDuzScene* scene, KDuzStreamOptions* options) {
    // The writer guards its own write; this is the exporter's work around it.
    try {
        return ExportScene(scene, options);
    } catch (const std::bad_alloc&) {
        SetOutOfMemory("writing");
        return false;
    }
}

bool KDuzExporter::ExportScene(KDuzScene* scene, KDuzStreamOptions* options) {
    ExportProgress progress;
    // Memory refused anywhere in the export, where the work went on without
    // it too (a name left empty, a colour not looked up), may leave the
    // files with less than the scene: the export then fails as out of
    // memory instead of saying ok.
    duzplatform::ThreadMemoryAccount account;
    account.Begin();
    mMessageText = "";
    if (mFileName.IsEmpty()) {
        mError.SetLastError(eUninitializedFilename);
        return false;
    }
    const KDuzFormatRegistry* registry = KDuzFormatRegistry::Get();
    const int formatIndex = mFormatChosen ? mFormatIndex : FindFormatByExtension();
    delete mWriter;
    mWriter = registry != nullptr ? registry->CreateWriter(GetSdkManager(), this, formatIndex) : nullptr;
    if (mWriter == nullptr) {
        // A writer the registry has that could not be made: memory ran out.
        if (registry != nullptr && registry->GetWriterEntry(formatIndex) != nullptr) throw std::bad_alloc();
        mError.SetLastErrorWithText(eFileNotCreated, "No writer for this file format");
        return false;
    }
    if (options != nullptr && !WriterTakes(*options)) return false;
    const std::string target(mFileName.Buffer());
    // Writers that make the folders of their path (OBJ, Collada) get them
    // before the temporary is made beside the target; the others find a
    // missing folder reported with the path.
    if (mWriter->CreatesMissingFolders()) KPathCreateDirectories(mFileName);
    // A folder, FIFO or device in the target's place would be replaced by a
    // regular file; refused before anything is written.
    if (!duzplatform::IsReplaceableTarget(target.c_str())) {
        const std::string text = "The target \"" + target + (duzplatform::IsFolder(target.c_str())
                                                                   ? "\" is a folder"
                                                                   : "\" is not a regular file");
        mError.SetLastErrorWithText(eFileNotCreated, text.c_str());
        return false;
    }
    std::string reason;
    const std::string temporary = duzplatform::CreateTemporaryBeside(target, &reason);
    if (temporary.empty()) {
        mError.SetLastErrorWithText(eFileNotCreated, reason.c_str());
        return false;
    }
    // Memory running out anywhere from here on (the writer guards only its
    // own write) takes the temporary and the side files back before the
    // caller hears of it: nothing of a failed export stays beside the target.
    KDuzStreamOptions* ownedOptions = nullptr;
    try {
        // The side files that replace files (the OBJ material library) wait
        // for the main file, and take their places together with it.
        mWriter->DeferSideFiles(true);
        if (!mWriter->FileCreate(temporary.c_str())) {
            SetWriterError(mWriter->GetLastErrorID(), mWriter->GetLastErrorString(), target);
            mWriter->DropSideFiles();
            duzplatform::RemoveTemporary(temporary);
            return false;
        }
        if (options == nullptr) {
            ownedOptions = mWriter->GetWriteOptions();
            // The writer's defaults could not be made: memory ran out.
            if (ownedOptions == nullptr) throw std::bad_alloc();
            ownedOptions->Reset();
            options = ownedOptions;
        }
        mActiveOptions = options;
        bool written = mWriter->Write(scene, options) && mWriter->SideFilesWhole();
        int writeError = mWriter->GetLastErrorID();
        KString writeText(mWriter->GetLastErrorString());
        // Closing writes what is still buffered and can fail too.
        if (!mWriter->FileClose() && (written || writeError < 0)) {
            written = false;
            writeError = mWriter->GetLastErrorID();
            writeText = mWriter->GetLastErrorString();
        }
        // A stop asked for once the writer was done still comes before the
        // file takes its place.
        if (written && KDuzStopAsked()) {
            written = false;
            writeError = KDuzWriter::eUnidentifiedError;
            writeText = kDuzWriteCanceledText;
        }
        mActiveOptions = nullptr;
        mWriter->GetMessageText(mMessageText);
        if (ownedOptions != nullptr) ownedOptions->Destroy();
        ownedOptions = nullptr;
        if (written && account.Failures() != 0) throw std::bad_alloc();
        if (written && PlaceFiles(temporary, target, &reason)) {
            mWriter->KeepWrite();
            progress.Whole();
            return true;
        }
        if (written)
            mError.SetLastErrorWithText(eFileNotCreated, reason.c_str());
        else
            SetWriterError(writeError, writeText.Buffer(), target);
        // What the write changed in the scene goes back with its file.
        mWriter->TakeBackWrite();
        mWriter->DropSideFiles();
        duzplatform::RemoveTemporary(temporary);
        return false;
    } catch (const std::bad_alloc&) {
        mActiveOptions = nullptr;
        if (ownedOptions != nullptr) ownedOptions->Destroy();
        mWriter->TakeBackWrite();
        mWriter->DropSideFiles();
        duzplatform::RemoveTemporary(temporary);
        throw;
    }
}

bool KDuzExporter::PlaceFiles(const std::string& temporary, const std::string& target, std::string* reason) {
    // One export after the other puts its files in the folder, so that
    // exports racing to one target end with one export's whole set, never
    // its main file beside another's material library.
    const std::string resolved = duzplatform::ResolveLinkedTarget(target, nullptr);
    const std::string folderPath = KPathGetDirectory(resolved.empty() ? target.c_str() : resolved.c_str()).Buffer();
    const duzplatform::FolderLock folder(folderPath, mFolderLockWait);
    // Held past any write's renames: by a process that stopped, or another
    // program. The export fails rather than wait for good.
    if (folder.WaitedOut()) {
        const auto seconds = std::chrono::duration<double>(mFolderLockWait).count();
        char waited[32];
        std::snprintf(waited, sizeof waited, "%g", seconds);
        *reason = "Unable to put \"" + target + "\" in place: its folder \"" + (folderPath.empty() ? "." : folderPath) +
                  "\" stayed locked by another write for " + waited + " s";
        return false;
    }
    // A side file that cannot take its place is found before anything
    // moves, so the export fails with every file as it was.
    if (!mWriter->SideFilesPlaceable(reason)) return false;
    // The side files go first (a reader that opens the main file finds
    // the side files it names), and come back out if the main file cannot
    // follow them.
    if (!mWriter->PlaceSideFiles(reason)) return false;
    KDuzCallPlacementHook(eDuzPlacementMainDue, temporary.c_str());
    if (duzplatform::CommitTemporary(temporary, target, reason)) {
        mWriter->KeepSideFiles();
        return true;
    }
    mWriter->UndoSideFiles();
    return false;
}

bool KDuzExporter::WriterTakes(const KDuzStreamOptions& options) {
    KDuzStreamOptions* own = mWriter->GetWriteOptions();
    if (own == nullptr) return true;
    const KClassId ownClass = own->GetClassId();
    own->Destroy();
    if (options.Is(ownClass) || mWriter->TakesOtherOptions(options)) return true;
    // Another format's set names nothing this writer reads (the DUZ
    // writer's password, handed to an OBJ export): refused, and said so,
    // rather than written as if the caller had asked for nothing.
    const std::string text = std::string(kErrorTexts[eStreamOptionsNotSet]) + ": the options given are " +
                             options.GetClassId().GetName() + ", this writer takes " + ownClass.GetName() +
                             " (its GetWriteOptions), or none for its defaults";
    mError.SetLastErrorWithText(eStreamOptionsNotSet, text.c_str());
    return false;
}

void KDuzExporter::SetWriterError(int writerError, const char* text, const std::string& target) {
    const int error = ErrorOfWriter(writerError);
    const bool ownText = text != nullptr && text[0] != '\0' &&
                         !(writerError >= 0 && writerError < KDuzWriter::eErrorCount &&
                           std::strcmp(text, KDuzWriter::kErrorTexts[writerError]) == 0);
    // A full disk names the file it could not write: the writer sees only
    // the temporary, so the target it stands for is named.
    if (error == eOutOfDiskSpace && !ownText) {
        mError.SetLastErrorWithText(error, (std::string(kErrorTexts[eOutOfDiskSpace]) + ": \"" + target + "\"").c_str());
        return;
    }
    // So does memory running out, which the writer says of the temporary.
    if (error == eOutOfMemory) {
        mError.SetLastErrorWithText(error, (std::string(kErrorTexts[eOutOfMemory]) + ": \"" + target +
                                            "\": memory ran out while writing it").c_str());
        return;
    }
    // A writer that failed without a text of its own gets the exporter's
    // text for the error, so a caller never reads an empty reason.
    if (text != nullptr && text[0] != '\0')
        mError.SetLastErrorWithText(error, text);
    else
        mError.SetLastError(error);
}

bool KDuzExporter::WriteWithDuz5Writer(KDuzScene* scene, KDuzStreamOptions* options, IDuzObject* fileObject) {
    if (options == nullptr) {
        mError.SetLastError(eStreamOptionsNotSet);
        return false;
    }
    if (fileObject == nullptr) {
        mError.SetLastError(eFileNotCreated);
        return false;
    }
    // A writer of its own that writes into the given file object: no
    // closing patch, no summary, and the file stays open.
    // As an export: memory refused on the way fails it.
    duzplatform::ThreadMemoryAccount account;
    account.Begin();
    try {
        KDuzWriterDuz writer(GetSdkManager(), this);
        const bool written = writer.WriteScene(scene, options, fileObject);
        if (written && account.Failures() != 0) throw std::bad_alloc();
        if (written) return true;
        mError.SetLastErrorWithText(ErrorOfWriter(writer.GetLastErrorID()), writer.GetLastErrorString());
    } catch (const std::bad_alloc&) {
        mError.SetLastError(eOutOfMemory);
    }
    return false;
}

}  // namespace duzsdk
