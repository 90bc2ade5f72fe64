// The base of every file-format reader: the SDK manager, an error object on
// the readers' message table and a message text the importer copies after
// each read. The virtual operations keep a fixed order that every format's
// reader fills in.
#pragma once

#include <new>
#include <string>

#include "sdk/base/KErrorState.h"
#include "sdk/base/KString.h"
#include "sdk/base/KTime.h"
#include "sdk/io/KDuzReadBudget.h"

namespace duzsdk {

class KDuzNode;
class KDuzObject;
class KDuzScene;
class KDuzSdkManager;
class KDuzStreamOptions;
class KDuzWriteProgress;

class KDuzReader {
public:
    enum EError {
        eFileCorrupted = 0,
        eFileVersionNotSupportedYet = 1,
        eFileVersionNotSupportedAnymore = 2,
        eFileNotOpened = 3,
        eFileNotCreated = 4,
        eWrongPassword = 5,
        eStreamOptionsNotSet = 6,
        eUnidentifiedError = 7,
        // Memory ran out, or the read passed its memory limit (read option
        // "MEMORY LIMIT"): the read failed whole.
        eOutOfMemory = 8,
        eErrorCount = 9
    };
    static const char* const kErrorTexts[eErrorCount];

    explicit KDuzReader(KDuzSdkManager* manager);
    virtual ~KDuzReader();
    KDuzReader(const KDuzReader&) = delete;
    KDuzReader& operator=(const KDuzReader&) = delete;

    // The version of the open file; the base knows none and gives 0.0.0.
    virtual void GetVersion(int& major, int& minor, int& revision);
    virtual bool FileOpen(const char* fileName) = 0;
    virtual bool FileClose() = 0;
    virtual bool IsFileOpen() = 0;
    // A new option set for the open file; null on failure (a DUZ file
    // without a summary needs parseFileAsNeeded to read its content). The
    // set is an object of the reader's SDK manager and belongs to the
    // caller: free it with its Destroy() (not `delete`) while the manager
    // lives, before or after the reader is deleted. A set not destroyed is
    // freed with the manager, never later: Destroy() after the manager's
    // Destroy() touches freed memory.
    virtual KDuzStreamOptions* GetReadOptions(bool parseFileAsNeeded) = 0;
    virtual bool Read(KDuzScene* scene, KDuzStreamOptions* options) = 0;
    // Appends "\n    " and the name of every node name found more than once
    // below `node` (itself included), each name once, in order of first
    // appearance. True when there is no duplicate.
    virtual bool CheckDuplicateNodeNames(KDuzNode* node, KString& report);

    // The default render resolution from the header of the open file. The
    // importer asks every DUZ reader for it without knowing the reader's
    // class; readers without one answer false and leave the outputs alone.
    virtual bool GetDefaultRenderResolution(KString& cameraName, KString& resolutionMode,
                                            double& width, double& height);

    int GetLastErrorID() const { return mError.GetLastErrorIndex(); }
    const char* GetLastErrorString() const { return mError.GetLastErrorString(); }
    KErrorState& GetError() { return mError; }
    const KErrorState& GetError() const { return mError; }
    void GetMessageText(KString& destination) const { destination = mMessageText; }
    const KString& GetMessageText() const { return mMessageText; }
    KDuzSdkManager* GetSdkManager() const { return mManager; }

    // Why the system cannot open the path for reading ("No such file or
    // directory", "Is a directory", "Not a regular file", "Permission
    // denied"); empty when it can.
    static std::string SystemReasonNotOpened(const char* path);
    // The text of a file that cannot be opened: "File not opened", the path
    // in double quotes and the reason.
    static std::string FileNotOpenedText(const char* path, const std::string& reason);
    // The text of a file that cannot be read: "File is corrupted", the path
    // in double quotes, where ("line N"; none when `line` is below 1) and
    // the reason, all in printable text.
    static std::string FileCorruptedText(const char* path, long long line, const std::string& reason);

protected:
    // An object a guarded read made: null only where memory ran out, which
    // then ends the read whole rather than leave the object out.
    template <typename T>
    static T* Made(T* object) {
        if (object == nullptr) throw std::bad_alloc();
        return object;
    }
    // The index of an object the scene made and took (a character, a pose):
    // below 0 only where memory ran out.
    static int MadeIndex(int index) {
        if (index < 0) throw std::bad_alloc();
        return index;
    }
    // Sets "File not opened" naming the path and the system's reason; for a
    // file the system opens, `failure` (an errno value) is the reason.
    void SetFileNotOpened(const char* path, int failure);
    // Sets "File is corrupted" naming the path, where in the file the
    // damage is and why: File is corrupted: "<path>": <where>: <reason>,
    // every part printable.
    void SetFileCorrupted(const char* path, const std::string& where, const std::string& reason);

    // Runs a read (or the parse of a file's options): what it allocates on
    // the calling thread is charged to mBudget (the budget started from the
    // options and the size of the file at `path`); memory running out or
    // the budget passed (std::bad_alloc, or an allocation refused that the
    // reader took some other way, even as a success) ends it with "Out of
    // memory", naming the file and the place (ReadPlace). A read that fails, for
    // whatever reason (a damaged file, memory, its budget, a stop asked by
    // the progress listener, a wrong password), gives back everything it
    // made: the objects and layer elements it added to the manager are
    // destroyed, so that nothing of a file stays unless all of it does.
    // Nothing is thrown past it.
    template <typename Body>
    bool GuardRead(const KDuzStreamOptions* options, const char* path, Body&& body) {
        return Guard(options, path, true, body);
    }
    // The same for the opening of a file or the parse of its options: memory
    // running out ends it with "Out of memory" and gives back what it made;
    // any other failure stays as the body left it.
    template <typename Body>
    bool GuardOpen(const char* path, Body&& body) {
        return Guard(nullptr, path, false, body);
    }
    // A read's option set from make(), which gives null only when memory
    // runs out; memory running out gives null, the error saying so.
    template <typename Make>
    KDuzStreamOptions* GuardOptions(const char* path, Make&& make) {
        KDuzStreamOptions* options = nullptr;
        GuardOpen(path, [&] {
            options = make();
            if (options == nullptr) throw std::bad_alloc();
            return true;
        });
        mOptionsRanOut = mGaveBack;
        return mGaveBack ? nullptr : options;
    }
    // A read given no option set (or no scene) says "Stream options not
    // set"; given none after GetReadOptions ran out of memory making it (the
    // usual call passes on what it gave), it says "Out of memory".
    void SetOptionsNotSet(const char* path, bool noSetGiven);
    // Where the read is, for an out-of-memory error ("line 12"); empty when
    // the reader cannot say. Must not throw.
    virtual std::string ReadPlace() const { return std::string(); }
    // Called when a guarded read is about to give back what it made: the
    // reader lets go of what it put in the caller's objects that the giving
    // back cannot see (a scene's pointer to a node the read made). Must not
    // throw.
    virtual void BeforeGivenBack() {}
    // Called when a guarded read gave back what it made, before its error
    // is said: the reader forgets what it kept of the read (pointers to the
    // objects, tables, buffers), so that their memory is free to say why.
    // Must not throw.
    virtual void AfterGivenBack() {}
    // "Out of memory": "<path>": <place>: <reason>; the reason says whether
    // memory ran out or the budget was passed.
    void SetOutOfMemory(const char* path, const std::string& place, bool refused);
    // The reason a read refused for its budget gives: "what the read made
    // takes N MiB, past <the limit>"; throws std::bad_alloc.
    std::string PastLimitReason() const;
    // The size of the file at path, 0 when it cannot be had.
    static int64_t FileBytes(const char* path);
    // Describes the scene's take `name` as spanning start..stop (local and
    // reference spans alike) and makes it the current take: what a reader
    // that reads one take does once the whole file is read.
    static void SetReadTake(KDuzScene* scene, const char* name, KTime start, KTime stop);
    // Makes `name` the current take of each object of the scene the read
    // running now made, each a unit of `progress`: the first switch of an
    // object read fills its waiting take, the work of the switch; done while
    // a stop still undoes the read, SetReadTake once it is whole has only
    // the scene's own objects left to switch. False once the caller asked
    // to stop the read.
    bool SwitchMadeObjectsToTake(KDuzScene* scene, const char* name, KDuzWriteProgress& progress);

    KDuzReadBudget mBudget;
    // Whether the last guarded read gave back what it made: pointers the
    // reader kept to its objects are stale.
    bool mGaveBack = false;
    // The last GetReadOptions gave no set for lack of memory.
    bool mOptionsRanOut = false;

    KDuzSdkManager* mManager;
    KErrorState mError;
    KString mMessageText;

private:
    template <typename Body>
    bool Guard(const KDuzStreamOptions* options, const char* path, bool read, Body& body) {
        BeginGuardedRead(options, path);
        bool done = false;
        int failure = 0;
        try {
            done = body();
        } catch (const std::bad_alloc&) {
            failure = 1;
        } catch (const KDuzReadBudgetExceeded&) {
            failure = 2;
        }
        return EndGuardedRead(done, failure, path, read);
    }
    void BeginGuardedRead(const KDuzStreamOptions* options, const char* path);
    bool EndGuardedRead(bool done, int failure, const char* path, bool read);
};

// False when either is null, else whether the scene took the object.
bool KDuzConnectObjectToScene(KDuzScene* scene, KDuzObject* object);

}  // namespace duzsdk
