// The base of every file-format writer: the SDK manager, an error object on
// the writers' message table, the message text the exporter copies after
// each write, and the node-name checks all formats share.
#pragma once

#include <cstdint>
#include <map>
#include <new>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/PlatformFile.h"
#include "sdk/base/KErrorState.h"
#include "sdk/base/KString.h"
#include "sdk/io/KDuzTextureCopies.h"

namespace duzsdk {

class KDuz;
struct KDuzFileHeaderInfo;
class KDuzNode;
class KDuzScene;
class KDuzSdkManager;
class KDuzStreamOptions;

class KDuzWriter {
public:
    enum EError {
        eFileCorrupted = 0,
        eFileNotOpened = 1,
        eFileNotCreated = 2,
        eOutOfDiskSpace = 3,
        eStreamOptionsNotSet = 4,
        eEmbeddedOutOfMemory = 5,
        eUnidentifiedError = 6,
        // Memory ran out while writing: the write failed whole.
        eOutOfMemory = 7,
        eErrorCount = 8
    };
    static const char* const kErrorTexts[eErrorCount];

    explicit KDuzWriter(KDuzSdkManager* manager);
    virtual ~KDuzWriter();
    KDuzWriter(const KDuzWriter&) = delete;
    KDuzWriter& operator=(const KDuzWriter&) = delete;

    virtual bool FileCreate(const char* fileName) = 0;
    virtual bool FileClose() = 0;
    virtual bool IsFileOpen() = 0;
    // A new option set with the writer's defaults, owned by the caller as a
    // reader's option set is (KDuzReader::GetReadOptions): Destroy() it
    // while the manager lives, or leave it to the manager's Destroy().
    virtual KDuzStreamOptions* GetWriteOptions() = 0;
    virtual bool Write(KDuzScene* scene, KDuzStreamOptions* options) = 0;
    virtual bool PreprocessScene(KDuzScene* scene) = 0;
    virtual bool PostprocessScene(KDuzScene* scene) = 0;
    // Below a root with exactly one child, follows the single-child chain
    // and returns the first node that carries its own flag; null otherwise.
    virtual KDuzNode* FindFlaggedNodeInChain(KDuzScene* scene);
    // Appends "\n    " and the name of the node and of every descendant
    // whose name holds a blank, tab or newline; false when any did.
    virtual bool CheckNodeNames(KDuzNode* node, KString& report);
    // True for a writer whose file creation makes the missing folders of
    // the path; the exporter makes them before the temporary file.
    virtual bool CreatesMissingFolders() const { return false; }
    // A set of another class than GetWriteOptions' that Write takes all
    // the same (the DUZ writers write a motion writer set as a fresh set of
    // their own). The exporter refuses every other set of another class
    // before anything is written, naming both classes.
    virtual bool TakesOtherOptions(const KDuzStreamOptions& options) const {
        (void)options;
        return false;
    }

    // Files a write makes beside its own. A texture copy takes a new name:
    // it is put in place as soon as it is written (another write may want
    // the name: it then finds it taken and takes the next), and deleted
    // again when the write fails. A file that replaces one the write made
    // before (the OBJ material library) is written whole under a temporary
    // name and takes its place only with the written file: when the write
    // closes whole or, under an export, together with the exported file
    // (PlaceSideFiles, then KeepSideFiles or UndoSideFiles). A failed write
    // deletes its temporaries, so every file it would replace stays as it
    // was. The temporaries of the copies are closed once written (a scene
    // may have thousands), kept from other writes' clean-up by one locked
    // temporary of the write, the holder.
    struct SideFile {
        std::string temporary;
        std::string target;
        unsigned modeLimit;   // permission bits the file may have at most
        bool replaces;        // takes the place of a file there; else only a new file
    };
    // Set by the exporter: the side files wait for it instead of the close.
    void DeferSideFiles(bool defer) { mDeferSideFiles = defer; }
    bool SideFilesDeferred() const { return mDeferSideFiles; }
    const std::vector<SideFile>& GetSideFiles() const { return mSideFiles; }
    // False when a side file could not be written whole: the write failed
    // (the writer's error says where).
    bool SideFilesWhole() const { return !mSideFileFailed; }
    // False, with `reason`, when a waiting side file cannot take its place:
    // something other than a regular file stands there, or, for a new file,
    // a file another write made there meanwhile with other bytes. Asked
    // before the written file moves, so that the export fails whole.
    bool SideFilesPlaceable(std::string* reason) const;
    // Puts every waiting side file in its place; false, with `reason`, at
    // the first that cannot be (the rest are deleted).
    bool CommitSideFiles(std::string* reason);
    // Puts every waiting side file in its place so that it can be taken
    // back, for an exporter that places its file after them; false, with
    // `reason`, at the first that cannot be (those placed are taken back).
    bool PlaceSideFiles(std::string* reason);
    // The exported file took its place: the side files placed stay, with
    // the texture copies.
    void KeepSideFiles();
    // The exported file could not take its place: the side files placed are
    // taken back, and the texture copies deleted (DropSideFiles).
    void UndoSideFiles();
    // Deletes the temporaries of the side files still waiting and the texture
    // copies this write put in place.
    void DropSideFiles();
    // Under an exporter (DeferSideFiles) a whole write that leaves the scene
    // changed (the DUZ writers' videos and media names) keeps what it
    // changed until the export ends: TakeBackWrite gives it back when the
    // written file could not take its place (a stop after the write, a
    // failed close or rename), KeepWrite forgets it. Neither throws.
    virtual void TakeBackWrite() noexcept {}
    virtual void KeepWrite() noexcept {}

    int GetLastErrorID() const { return mError.GetLastErrorIndex(); }
    const char* GetLastErrorString() const { return mError.GetLastErrorString(); }
    KErrorState& GetError() { return mError; }
    void GetMessageText(KString& destination) const { destination = mMessageText; }
    const KString& GetMessageText() const { return mMessageText; }
    KDuzSdkManager* GetSdkManager() const { return mManager; }

protected:
    // Runs a write of `scene`: memory running out in it (std::bad_alloc)
    // ends it with "Out of memory" naming the file (at `path`), its side
    // files dropped and the objects it made meanwhile destroyed; nothing is
    // thrown past it. A writer whose state points at what it made clears it
    // in AfterFailedWrite. The scene's error is left as the caller had it
    // (a writer that makes each take current in turn would leave it saying
    // which nodes lack one).
    template <typename Body>
    bool GuardWrite(KDuzScene* scene, const char* path, Body&& body) {
        BeginGuardedWrite();
        bool done = false;
        bool outOfMemory = false;
        try {
            const SceneErrorKept kept(scene);
            done = body();
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
        }
        return EndGuardedWrite(done, outOfMemory, path);
    }
    // Puts a scene's error back, when it goes, as it was when it was made.
    class SceneErrorKept {
    public:
        // Copies the error; may throw std::bad_alloc.
        explicit SceneErrorKept(KDuzScene* scene);
        ~SceneErrorKept();
        SceneErrorKept(const SceneErrorKept&) = delete;
        SceneErrorKept& operator=(const SceneErrorKept&) = delete;

    private:
        KDuzScene* mScene;
        KErrorState mKept;
    };
    // A write's option set from make(); memory running out gives null, the
    // error saying so.
    template <typename Make>
    KDuzStreamOptions* GuardOptions(Make&& make) {
        try {
            return make();
        } catch (const std::bad_alloc&) {
            mError.SetLastError(eOutOfMemory);
            return nullptr;
        }
    }
    // Called after memory ran out in a write, before what it made is
    // destroyed. Must not throw.
    virtual void AfterFailedWrite() {}
    // "Out of memory": "<path>": memory ran out while writing it. Must not
    // throw.
    void SetOutOfMemory(const char* path);
    // A file call (open, write, flush, close) that failed with errno
    // `failure`: the C library out of memory (ENOMEM) is "Out of memory"
    // for `path`, as SetOutOfMemory says it, and true; any other failure
    // sets nothing and gives false, for the caller's own error.
    bool SetOutOfMemoryIf(int failure, const char* path);
    // The file name joined to the working folder; false (the error set to
    // "Out of memory") when memory cannot hold the whole path, since a cut
    // one would name another file.
    bool JoinedPath(const char* fileName, KString& path);
    // Creates the field file `file` at fileName joined to the working
    // folder, with `header`; false with the writer's error said (memory
    // running out, a full disk, or the field file's own reason).
    bool CreateFieldFile(KDuz* file, const char* fileName, bool binary, bool enciphered, KDuzFileHeaderInfo& header);
    // A whole temporary that takes the place of `target` with the written
    // file, without the permission bits `modeLimit` lacks; with `replaces`
    // false, only where no file of other bytes is.
    void KeepSideFile(const std::string& temporary, const std::string& target, unsigned modeLimit = 07777,
                      bool replaces = true);
    // True when this write already made the side file `target`.
    bool IsSideFile(const std::string& target) const;
    // A side file that could not be written: out of disk space, naming it;
    // with a `reason`, one that could not be made at all (the file not
    // created, for that reason). Either fails the write.
    void FailSideFile(const std::string& target, const std::string& reason = std::string());
    // Ends the side files with the write: in place when it is whole and no
    // exporter waits for them, deleted when it failed. False (with the
    // writer's error) when a side file failed or could not be put in place.
    bool CloseSideFiles(bool whole);
    // Copies a texture file beside the written file (the folder mTextureCopies
    // was started with), once per distinct source and write, never more
    // readable than its source; gives the name the written file names it by
    // (the source's own file name when nothing could be copied). Only a
    // regular file is copied (the name may come from a hostile file, and a
    // FIFO would block); anything else is skipped with a warning in the
    // message text. The copy is a new file, in place at once: nothing there
    // is replaced, and a name another write takes meanwhile is passed for
    // the next. A copy that cannot be made or written (no descriptor left, a
    // full disk) fails the write.
    std::string CopyTextureBeside(const KDuzScene* scene, const char* source);
    // A file the write copies or embeds that lies outside the folders of the
    // files the scene was read from (for a scene read from no file: one
    // named by an absolute path or lying outside the working folder) is
    // named in a warning of the message text, once: the name may come from
    // a hostile file. `what` says what was done with it.
    void WarnIfOutsideSources(const KDuzScene* scene, const char* path, const char* what);
    // True for a texture file that exists as a regular file; else false with
    // the reason in the message text.
    bool CheckTextureSource(const std::string& source, struct stat* info);
    // A write that failed in the field file: out of disk space (a full disk
    // or a binary file's size limit), or, for a value it refused to store,
    // an unidentified error; with the field file's own reason when it gives
    // one.
    void SetFieldFileError(const KDuz* file);
    // A media file whose content an embedding write left out (the record
    // keeps its name): a warning naming it, with the reason, in the
    // message text.
    void WarnMediaNotEmbedded(const char* fileName, const KString& reason);
    // A number the file cannot hold (not finite, or past the range of the
    // format's numbers): the write fails, "File not created", with a text
    // that says which file cannot hold what (`file` as "An OBJ file",
    // `what` as "a point of node \"Box\"") and the value. Only the first
    // is said; mNumberRefused stays set until the writer clears it.
    void RefuseNumber(const char* file, const std::string& what, double value);
    // The same with the reason given: "<file> cannot hold <what>: <why>".
    void RefuseNumber(const char* file, const std::string& what, const std::string& why);
    // The text of a number in such a message: the fewest digits that read
    // back as it, "nan", "inf" or "-inf".
    static std::string NumberText(double value);

    KDuzSdkManager* mManager;
    KErrorState mError;
    KString mMessageText;
    KDuzTextureCopies mTextureCopies;
    std::set<std::string> mOutsideWarned;   // files already named in a warning
    KString mExtraText;       // for the derived writers
    int64_t mExtraValue = 0;  // for the derived writers
    int mExtraInt = 0;        // for the derived writers
    // A number the file cannot hold was met (RefuseNumber): the write fails.
    bool mNumberRefused = false;

private:
    void BeginGuardedWrite();
    bool EndGuardedWrite(bool done, bool outOfMemory, const char* path);
    // Deletes the holders of the write's texture copies.
    void ReleaseHolders();
    // Deletes the texture copies this write put in place, while they are
    // still the files it made.
    void RemovePlacedCopies();
    // Copies `source` into a temporary under the holder of `target`'s
    // folder; empty (the write failed where the copy could not be made or
    // written) when none could be had.
    std::string CopyToHolder(const std::string& source, const std::string& target);
    // CopyTextureBeside's choice of a name and placing of the copy, whose
    // bytes, once copied, `temporary` names.
    std::string CopyTextureNamed(const KDuzScene* scene, const std::string& from, const std::string& own,
                                 const struct stat& info, std::string& temporary);

    struct PlacedCopy {
        std::string path;
        duzplatform::FileId file;
    };

    std::vector<SideFile> mSideFiles;
    std::vector<duzplatform::Placement> mPlacements;   // side files placed, not yet kept
    std::vector<PlacedCopy> mPlacedCopies;              // copies this write made, until kept
    std::unordered_set<std::string> mSideTargets;
    std::map<std::string, std::string> mHolders;   // folder -> its locked holder
    bool mDeferSideFiles = false;
    bool mSideFileFailed = false;
};

// A record of the DUZ 5 writer: a name, a second text and three flags.
struct KDuzGoboRecord {
    explicit KDuzGoboRecord(const char* text) : name(text != nullptr ? text : "") {}
    KString name;
    KString second;
    bool flags[3] = {false, false, false};
};

}  // namespace duzsdk
