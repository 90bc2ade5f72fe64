// Read options filled from a version 6 file before an import: what the file
// holds, whether it is a template or protected, and its takes. They come
// from the "Summary" kept in an extra section, else from the main section.
#include <cstring>
#include <memory>
#include <new>

#include "sdk/base/KProgress.h"
#include "sdk/duz/KDuzReaderDuz6.h"
#include "sdk/io/KDuzStreamOptionsDuz.h"
#include "sdk/scene/KDuzSceneInfo.h"
#include "sdk/scene/KDuzThumbnail.h"

namespace duzsdk {

namespace {

// Pointers to the six text members, in one fixed order: UpdateFileSummary copies them into
// sceneTexts by index and ReadOptionsOf copies them back by the same index, so entry i names the
// same field on both sides.
KString KDuzSceneInfo::* const kSceneTexts[6] = {&KDuzSceneInfo::title,    &KDuzSceneInfo::subject,
                                                 &KDuzSceneInfo::author,   &KDuzSceneInfo::keywords,
                                                 &KDuzSceneInfo::revision, &KDuzSceneInfo::comment};

// Fills a take's comments and its local and reference spans from whichever file is passed, the
// take's own file or the main one; a missing "Comments" field leaves an empty string.
void ReadTakeFields(KDuz& duz, KDuzTakeDescription& take) {
    take.comments = duz.FieldReadStringOrDefault("Comments", "");
    duz.FieldReadTimeSpanByName("LocalTime", &take.localStart, &take.localStop);
    duz.FieldReadTimeSpanByName("ReferenceTime", &take.referenceStart, &take.referenceStop);
}

}  // namespace

// The reader's own file is read: a null file object makes ReadOptionsOf keep mFile.
KDuzStreamOptions* KDuzReaderDuz6::GetReadOptions(bool parseFileAsNeeded) {
    return GetReadOptionsFromFileObject(nullptr, parseFileAsNeeded);
}

KDuzStreamOptionsDuzReader* KDuzReaderDuz6::GetReadOptionsFromFileObject(IDuzObject* file,
                                                                          bool parseFileAsNeeded) {
    // Parsing a file without a summary reads it all: memory may run out.
    mOwnFile = mFile;
    mRestoreFile = true;
    KDuzStreamOptionsDuzReader* options = nullptr;
    std::string path;
    // A path that cannot be read is treated as memory running out, thrown inside the guarded step
    // rather than before it.
    const bool named = ReadPathInto(file, path);
    GuardOpen(path.c_str(), [&] {
        if (!named) throw std::bad_alloc();
        options = ReadOptionsOf(file, parseFileAsNeeded);
        return options != nullptr;
    });
    // When mGaveBack is set after the guarded step, no options are returned even if some were
    // made, and mOptionsRanOut records that.
    mOptionsRanOut = mGaveBack;
    return mGaveBack ? nullptr : options;
}

// Swaps mFile for the given file and points mReadOptions at the new options so that ReadSummary,
// ReadContentInformation and ReadTakeDescriptions fill them; both are put back before the end, on
// success or failure.
KDuzStreamOptionsDuzReader* KDuzReaderDuz6::ReadOptionsOf(IDuzObject* file, bool parseFileAsNeeded) {
    KDuzStreamOptionsDuzReader* options = Made(KDuzStreamOptionsDuzReader::Create(mManager, ""));
    IDuzObject* ownFile = mFile;
    if (file != nullptr) mFile = file;
    // Reached only when no file was given and the reader has none, so mFile and mReadOptions have
    // nothing to restore yet.
    if (mFile == nullptr) {
        mError.SetLastError(eFileNotOpened);
        options->Destroy();
        return nullptr;
    }
    mReadOptions = options;

    bool success = false;
    // No section is open: the summary in an extra section is tried first, and the main section is
    // parsed only when that was asked for. With a section already open, its content is read
    // directly, and without parseFileAsNeeded success stays false with no error set.
    if (mFile->GetCurrentSectionIndex() < 0) {
        int section = -1;
        if (ReadSummary(&section)) {
            success = true;
        } else if (parseFileAsNeeded && mFile->ProjectOpenMainSection()) {
            // The summary is not written back here: asking for options must
            // not change the file being read.
            ReadContentInformation();
            mFile->FinishBeforeClose();
            success = true;
        } else if (parseFileAsNeeded) {
            SetDamaged("the main section");
        } else {
            mError.SetLastErrorWithText(eUnidentifiedError, "The file holds no summary, and reading its content was not asked for");
        }
    } else if (parseFileAsNeeded) {
        ReadContentInformation();
        success = true;
    }

    // What UpdateFileSummary put into the summary of the reader's own file.
    if (success && file == nullptr && mUpdatedSummary != nullptr) {
        // Only for the reader's own file: a summary recorded by UpdateFileSummary replaces the
        // takes, scene information and current take that were just read from the file.
        KDuzSceneInfo* info = options->GetSceneInfo();
        if (!options->GetTakeInfo().CopyFrom(mUpdatedSummary->takes)) throw std::bad_alloc();
        // A summary recorded without scene information leaves the options with none, even when the
        // file has some.
        if (!mUpdatedSummary->hasSceneInfo) {
            if (info != nullptr) info->Destroy();
            info = nullptr;
        } else {
            // The six texts and the thumbnail go into the existing scene information, or into a
            // new one when the file had none.
            if (info == nullptr) info = Made(KDuzSceneInfo::Create(mManager, ""));
            for (int i = 0; i < 6; ++i) (*info).*kSceneTexts[i] = mUpdatedSummary->sceneTexts[i];
            info->SetSceneThumbnail(mUpdatedSummary->sceneThumbnail);
        }
        options->SetSceneInfo(info);
        options->SetStringOption("CURRENT TAKE NAME", mUpdatedSummary->currentTake.Buffer());
    }
    mFile = ownFile;
    mReadOptions = nullptr;
    if (!success) {
        options->Destroy();
        return nullptr;
    }
    return options;
}

// Later option reads report the file's own summary again.
void KDuzReaderDuz6::ForgetUpdatedSummary() { mUpdatedSummary.reset(); }

// Reads the file's summary into scratch options and merges the given options over it into
// mUpdatedSummary, which ReadOptionsOf applies later. Needs the options of this reader type and an
// open file with no section open, and fails when the file has no summary.
bool KDuzReaderDuz6::UpdateFileSummary(KDuzStreamOptions* options) {
    auto* given = dynamic_cast<KDuzStreamOptionsDuzReader*>(options);
    if (given == nullptr || mFile == nullptr || mFile->GetCurrentSectionIndex() >= 0) return false;
    KDuzStreamOptionsDuzReader* read = KDuzStreamOptionsDuzReader::Create(mManager, "");
    if (read == nullptr) return false;
    mReadOptions = read;
    int section = -1;
    const bool found = ReadSummary(&section);
    mReadOptions = nullptr;
    if (!found) {
        read->Destroy();
        return false;
    }
    auto updated = std::make_unique<UpdatedSummary>();
    // Scene information: the given one's, or an empty one where the file
    // had some.
    KDuzSceneInfo* fileInfo = read->GetSceneInfo();
    const KDuzSceneInfo* givenInfo = given->GetSceneInfo();
    // Kept when either side has scene information. Example: the file has some and the given
    // options have none, so hasSceneInfo is true while the texts and thumbnail keep their
    // defaults, and ReadOptionsOf then reports an empty scene information.
    updated->hasSceneInfo = fileInfo != nullptr || givenInfo != nullptr;
    if (givenInfo != nullptr) {
        for (int i = 0; i < 6; ++i) updated->sceneTexts[i] = (*givenInfo).*kSceneTexts[i];
        updated->sceneThumbnail = givenInfo->GetSceneThumbnail();
    }
    // Destroyed and then detached, so the scratch options keep no pointer to it.
    if (fileInfo != nullptr) fileInfo->Destroy();
    read->SetSceneInfo(nullptr);
    // The given descriptions over the file's, index by index; the ones the
    // file did not have are added rather than dropped.
    // A summary short of a take is not kept: the update fails instead.
    bool whole = updated->takes.CopyFrom(read->GetTakeInfo());
    for (int i = 0; whole && i < given->GetTakeDescriptionCount(); ++i) {
        const KDuzTakeDescription* take = given->GetTakeDescription(i);
        if (take == nullptr) continue;
        if (KDuzTakeDescription* existing = updated->takes.GetTakeDescription(i))
            existing->Assign(*take);
        else
            whole = updated->takes.AddTakeDescriptionCopy(*take);
    }
    updated->takes.SetSceneInfo(nullptr);
    if (!whole) {
        read->Destroy();
        return false;
    }
    updated->currentTake = read->GetStringOption("CURRENT TAKE NAME");
    read->Destroy();
    mUpdatedSummary = std::move(updated);
    return true;
}

// Extra sections are searched from last to first; the first one holding a "Summary" field wins and
// stays open, while each one without it is finished at once. A summary without a block still
// counts as found but sets no options.
bool KDuzReaderDuz6::ReadSummary(int* sectionIndex) {
    KDuz* duz = GetFieldFile();
    if (duz == nullptr || mReadOptions == nullptr) return false;
    int found = -1;
    for (int i = duz->GetExtraSectionCount() - 1; i >= 0 && found < 0; --i) {
        if (!duz->ProjectOpenExtraSection(i)) continue;
        if (duz->FieldReadBegin("Summary"))
            found = i;
        else
            duz->FinishBeforeClose();
    }
    if (found < 0) return false;
    if (sectionIndex != nullptr) *sectionIndex = found;
    if (duz->FieldReadBlockBegin()) {
        const int version = duz->FieldReadIntOrDefault("Version", 100);
        // Absent fields default to 0, which reads as false or as a zero count.
        mReadOptions->SetBoolOption("TEMPLATE", duz->FieldReadIntOrDefault("Template", 0) != 0);
        mReadOptions->SetBoolOption("PASSWORD ENABLE", duz->FieldReadIntOrDefault("PasswordProtection", 0) != 0);
        if (duz->FieldReadBegin("ContentCount")) {
            if (duz->FieldReadBlockBegin()) {
                mReadOptions->SetIntOption("MODEL COUNT", duz->FieldReadIntOrDefault("Model", 0));
                mReadOptions->SetIntOption("DEVICE COUNT", duz->FieldReadIntOrDefault("Device", 0));
                mReadOptions->SetIntOption("CHARACTER COUNT", duz->FieldReadIntOrDefault("Character", 0));
                mReadOptions->SetIntOption("ACTOR COUNT", duz->FieldReadIntOrDefault("Actor", 0));
                mReadOptions->SetIntOption("CONSTRAINT_COUNT", duz->FieldReadIntOrDefault("Constraint", 0));
                mReadOptions->SetIntOption("MEDIA COUNT", duz->FieldReadIntOrDefault("Media", 0));
                duz->FieldReadBlockEnd();
            }
            duz->FieldReadEnd();
        }
        // Summaries of version 101 and above carry the scene information.
        if (version > 100) {
            // The previous scene information is destroyed before it is replaced.
            if (KDuzSceneInfo* previous = mReadOptions->GetSceneInfo()) previous->Destroy();
            mReadOptions->SetSceneInfo(ReadSceneInfoSection());
        }
        ReadTakeDescriptions();
        duz->FieldReadBlockEnd();
    }
    duz->FieldReadEnd();
    duz->FinishBeforeClose();
    return true;
}

// Works on the main section between two rewinds, so later field reads start from its beginning. It
// takes the password flag from encryption and the model and device counts from instance counts,
// then reads the takes.
void KDuzReaderDuz6::ReadContentInformation() {
    KDuz* duz = GetFieldFile();
    if (duz == nullptr || mReadOptions == nullptr) return;
    duz->FieldReadRewind();
    mReadOptions->SetBoolOption("PASSWORD ENABLE", duz->IsEncrypted());
    if (IProgress* progress = KProgressGetGlobal())
        progress->SetStatus("Retrieving content information", nullptr, 0.0f);
    const int models = duz->FieldGetInstanceCount("Model");
    mReadOptions->SetIntOption("MODEL COUNT", models);
    // Stops at the first model named as a template, or early at an instance that cannot be begun.
    for (int i = 0; i < models; ++i) {
        if (!duz->FieldReadBeginInstance("Model", i)) break;
        const char* name = duz->FieldReadString();
        // Only the text after the last colon is compared: "Model::~duzexport~" compares as
        // "~duzexport~", and a name without a colon is compared whole.
        const char* colon = std::strrchr(name, ':');
        const bool isTemplate = std::strcmp(colon != nullptr ? colon + 1 : name, "~duzexport~") == 0;
        duz->FieldReadEnd();
        if (isTemplate) {
            mReadOptions->SetBoolOption("TEMPLATE", true);
            break;
        }
    }
    mReadOptions->SetIntOption("DEVICE COUNT", duz->FieldGetInstanceCount("Device"));
    ReadTakeDescriptions();
    duz->FieldReadRewind();
}

// Clears the earlier takes and the current name first, so a file without "Takes" ends with none. A
// take that names a file is read from that file, found relative to this file's folder. If it
// cannot be opened, the take is read from its own record only when the file is above version 1999,
// and its thumbnail never comes from the take file.
void KDuzReaderDuz6::ReadTakeDescriptions() {
    KDuz* duz = GetFieldFile();
    if (duz == nullptr || mReadOptions == nullptr) return;
    mReadOptions->DeleteTakeDescriptions();
    mReadOptions->SetStringOption("CURRENT TAKE NAME", "");
    if (!duz->FieldReadBegin("Takes")) return;
    bool currentFound = false;
    if (duz->FieldReadBlockBegin()) {
        const KString current(duz->FieldReadStringOrDefault("Current", ""));
        mReadOptions->SetStringOption("CURRENT TAKE NAME", current.Buffer());
        while (duz->FieldReadBegin("Take")) {
            auto take = std::make_unique<KDuzTakeDescription>();
            take->name = duz->FieldReadString();
            if (duz->FieldReadBlockBegin()) {
                if (duz->FieldReadBegin("FileName")) {
                    const KString fileName(duz->FieldReadString());
                    duz->FieldReadEnd();
                    KDuz takeFile;
                    if (takeFile.ProjectOpen(duz->JoinFileFolderPath(fileName.Buffer()))) {
                        ReadTakeFields(takeFile, *take);
                        takeFile.ProjectClose();
                    } else if (duz->IsVersionAbove1999()) {
                        ReadTakeFields(*duz, *take);
                        take->SetThumbnail(ReadThumbnail());
                    }
                } else {
                    ReadTakeFields(*duz, *take);
                    take->SetThumbnail(ReadThumbnail());
                }
                duz->FieldReadBlockEnd();
            }
            // The import name starts out equal to the take's own name.
            take->importName = take->name;
            if (take->name == current) currentFound = true;
            // A take left out would read as "ok" without its animation.
            if (!mReadOptions->AddTakeDescription(take.release())) throw std::bad_alloc();
            duz->FieldReadEnd();
        }
        duz->FieldReadBlockEnd();
    }
    duz->FieldReadEnd();
    // A current name matching no take falls back to the first take. Example: "Current" names a
    // missing take while takes "A" and "B" exist, so "A" becomes current; with no takes the name
    // is empty.
    if (!currentFound) {
        const KDuzTakeDescription* first = mReadOptions->GetTakeDescription(0);
        mReadOptions->SetStringOption("CURRENT TAKE NAME", first != nullptr ? first->name.Buffer() : "");
    }
}

}  // namespace duzsdk
