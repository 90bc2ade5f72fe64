#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace duzplatform {

// Standard-I/O streams on UTF-8 paths. Linux takes the path bytes as they are,
// so no wide-character conversion and no length limit apply.

// Opens `utf8Path` with a standard-I/O mode text ("r", "w+b", "rt", ...). The
// text-mode letter "t" is dropped: there is no newline translation here, and
// readers accept both LF and CR LF. Null for a null or empty path or mode.
// A mode that reads ("r", "r+", "w+", "a+") opens regular files only: a
// device, FIFO, socket or folder is refused without blocking. A write-only
// mode may open a device; a FIFO without a reader is refused at once.
FILE* OpenFile(const char* utf8Path, const char* mode);

// The whole of a regular file (OpenFile's rules); false when it cannot be
// opened or read to its end.
bool ReadWholeFile(const char* utf8Path, std::string* bytes);

// The mode a new file gets from fopen: 0666 less the process's umask.
unsigned NewFileMode();

// True when nothing is at the path or a regular file (a link to one
// included) is: what a write may replace. False for a folder, FIFO, device
// or socket, which a rename would replace with a regular file.
bool IsReplaceableTarget(const char* utf8Path);

// The file a write to `path` replaces: the path itself, or, when it is a
// symbolic link, the file the link names (through any chain of links; a
// relative link is taken from the link's folder). The file need not exist:
// a dangling link gives the path it names. Empty, with `reason` when
// given, for a loop of links or a link that cannot be read.
std::string ResolveLinkedTarget(const std::string& path, std::string* reason);

// Temporary files beside a target. A write goes to a new file beside the
// file it replaces (links followed), named after it:
// "<name>.duzsdk-XXXXXX.tmp". The file is locked (flock) from its creation
// until it is committed or removed, so a write killed by a signal leaves an
// unlocked temporary behind, which the next temporary made for the same
// target removes; a locked one (another write under way) is left alone,
// and so is any file of another name, of another owner, or not regular.

// Removes the stale temporaries of the target's file; gives their count.
int RemoveStaleTemporaries(const std::string& target);

// Removes the stale temporaries of the target, then makes a new empty,
// locked temporary beside it. Empty, with `reason` (the path and the
// system's reason) when given, when none can be made.
std::string CreateTemporaryBeside(const std::string& target, std::string* reason);

// Puts a finished temporary file in the place of the file the target names
// (links followed: a link stays a link). The temporary gets the mode of the
// file it replaces, or the new-file mode when there is none, since mkstemp
// makes it 0600, in either case without the permission bits `modeLimit`
// lacks. A target that is not a regular file is refused, and so is a
// temporary that is no longer the file its lock holds. On success the
// temporary's lock is released, or, when the target is a temporary of this
// process itself, kept for the file now under the target's name; on
// failure `reason` (when given) says why and the temporary is left to the
// caller.
bool CommitTemporary(const std::string& temporary, const std::string& target, std::string* reason,
                     unsigned modeLimit = 07777);

// Deletes a temporary that will not be committed and releases its lock; a
// temporary made under a holder is deleted only while it is still the file
// written.
void RemoveTemporary(const std::string& temporary);

// True for a temporary this process made and holds locked (neither
// committed nor removed yet). Whatever writes it must keep that file: a
// new file of the same name would not be locked.
bool IsHeldTemporary(const std::string& path);

// Copies a regular file (OpenFile's rules for the source) into a new
// locked temporary beside `to`, which is left for the caller to commit or
// remove. Empty, with `reason` when given and nothing left behind, on
// failure; `writeFailed` (when given) tells a copy that could not be
// written (a full disk) from a source that could not be read.
std::string CopyToTemporaryBeside(const char* from, const char* to, std::string* reason, bool* writeFailed);

// Temporaries under a holder. A write that makes many side files (texture
// copies) would keep a descriptor open for each temporary's lock; instead it
// makes one locked temporary, the holder, and the others beside it, named
// "<holder>.duzsdk-XXXXXX.tmp" and closed once written. While the holder is
// locked the clean-up of stale temporaries leaves them alone; once it is not,
// they are as stale as any unlocked temporary.

// Removes the stale temporaries of `name` in `folder` and makes a new empty,
// locked temporary "<folder>/<name>.duzsdk-XXXXXX.tmp" there: `name` is
// taken as a name only, never followed as a link. Empty, with `reason` when
// given, when none can be made.
std::string CreateTemporaryIn(const std::string& folder, const std::string& name, std::string* reason);

// Why a copy failed: its source could not be read, the copy could not be
// made (no descriptor left, no holder), not written whole (a full disk), or
// the C library had no memory for its streams.
enum class CopyFailure { eNone, eSource, eMake, eWrite, eMemory };

// Copies a regular file (OpenFile's rules for the source) into a new
// temporary under `holder`, a temporary this process holds, and closes it.
// Empty, with `reason` and `failure` when given and nothing left behind, on
// failure.
std::string CopyToTemporaryUnder(const char* from, const std::string& holder, std::string* reason,
                                 CopyFailure* failure);

// Makes a new empty temporary under `holder` (named as the copies above
// are) and opens it for writing: its descriptor, which the caller closes
// once it wrote the file, and its path in `temporary`. -1, with `reason`
// when given and nothing left behind, when none can be made. Throws
// std::bad_alloc, leaving nothing behind, when memory cannot note it.
int CreateTemporaryUnder(const std::string& holder, std::string* temporary, std::string* reason);

// Puts a finished temporary made under a holder at `target` as a new file,
// with the new-file mode less the bits `modeLimit` lacks: nothing already
// there is ever replaced. A regular file of the same bytes already there is
// kept as it is and the temporary removed (true). False, with `reason` when
// given, for anything else at the target, or a temporary that is no longer
// the file written; the temporary is then left to the caller.
bool CommitNewFile(const std::string& temporary, const std::string& target, std::string* reason,
                   unsigned modeLimit = 07777);

// A file as the system knows it, whatever its name becomes.
struct FileId {
    uint64_t device = 0;
    uint64_t inode = 0;
};

enum class PlaceResult;

// CommitNewFile, telling what became of the copy: eCreated (this call made
// the file, `made` when given names it), eFoundSame (a regular file of the
// same bytes was there: kept, the temporary removed), eTaken (something
// else is there: the temporary is left for another name) or eFailed (with
// `reason`; the temporary left to the caller).
PlaceResult PlaceNewCopy(const std::string& temporary, const std::string& target, std::string* reason,
                         unsigned modeLimit = 07777, FileId* made = nullptr);

// Deletes the file at `path` only while it is still the file `placed`
// (another write may have put its own there since); true when deleted.
bool RemovePlacedFile(const std::string& path, const FileId& placed);

// How long a FolderLock waits for another holder unless told otherwise: 10
// seconds. A write holds the lock only while it renames its files into
// place, so a lock held longer is held by a process that stopped, or by
// another program.
inline constexpr std::chrono::milliseconds kFolderLockWait{10000};

// An exclusive lock among the SDK's writes on a folder (flock on the folder
// itself, so nothing is made in it), held while the object lives: the
// exports that replace more than one file there put their files in place
// one export after the other. A folder that cannot be opened, or locked at
// all, goes unlocked. A lock another holds for the whole of `wait` is not
// taken: the caller learns it from WaitedOut.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder, std::chrono::milliseconds wait = kFolderLockWait);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    bool WaitedOut() const { return mWaitedOut; }

private:
    int mDescriptor = -1;
    bool mWaitedOut = false;
};

// A temporary put in the place of the file a target names, so that it can
// be taken back: the file it replaced waits under the temporary's name,
// locked, until the placement is kept or undone.
struct Placement {
    std::string temporary;   // holds the file replaced; empty when none was there
    std::string file;        // where the new file went (links followed)
    FileId placed;           // the new file
    bool replaced = false;   // a file was there and waits at `temporary`
    bool undoable = false;   // false where the file system cannot exchange two names
};

// CommitTemporary's placement (the same checks and modes), keeping what it
// replaces. Where two names cannot be exchanged (or the file replaced cannot
// be held) it is CommitTemporary itself, and the placement cannot be undone.
bool PlaceUndoably(const std::string& temporary, const std::string& target, Placement* placement,
                   std::string* reason, unsigned modeLimit = 07777);
// The new file stays; the file it replaced is deleted.
void KeepPlacement(Placement* placement);
// The file replaced comes back (none was there: the new file is deleted),
// unless another write has put a file of its own there since: that stays,
// and the replaced file is deleted. True when the placement was taken back.
bool UndoPlacement(Placement* placement);

// Copies a regular file (OpenFile's rules for the source, so a FIFO or a
// device is refused at once) through a temporary beside the copy, which
// replaces the copy only once it is whole, with no permission bit
// `modeLimit` lacks. False, with `reason` when given, and nothing left
// behind on failure.
bool CopyRegularFile(const char* from, const char* to, std::string* reason, unsigned modeLimit = 07777);

// Where PlaceNewFile put the bytes.
enum class PlaceResult {
    eCreated,    // a new file made by this call holds them
    eFoundSame,  // a regular file already there holds exactly them; left as it was
    eTaken,      // something else is there (another file, a link, a folder): left as it was
    eFailed      // nothing can be made in the folder (errno tells why)
};

// Writes bytes as a new file `name` in `folder`/`sub`, for names that come
// from a file being read: nothing already there is ever written, truncated
// or followed. The folder must exist; with `folderMayBeLink` false it must
// not be a link itself (links above it are the caller's). `sub` (one name,
// may be empty) is made inside it when missing and is never followed when it
// is a link. The file is created exclusively and never through a link; a
// write that fails removes it again and gives eFailed.
PlaceResult PlaceNewFile(const std::string& folder, bool folderMayBeLink, const std::string& sub,
                         const std::string& name, const void* data, size_t size);

// True when both name regular files (links followed) of the same bytes.
bool SameFileContent(const char* first, const char* second);

// Deletes the file; 0 on success, -1 otherwise (as remove()).
int RemoveFile(const char* utf8Path);

// Sets the length of the file behind an open stream, after writing out what
// the stream still buffers. 0 on success, -1 otherwise.
int TruncateFile(FILE* stream, int64_t length);

// 64-bit seek and tell; origin as fseek (SEEK_SET, SEEK_CUR, SEEK_END).
int SeekFile(FILE* stream, int64_t offset, int origin);
int64_t TellFile(FILE* stream);

}  // namespace duzplatform
