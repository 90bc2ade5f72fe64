#include "platform/PlatformFile.h"

#include "platform/ThreadMemory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace duzplatform {

namespace {

// The open() flags for a standard-I/O mode text; false for a mode fopen
// would refuse too.
bool ModeFlags(const char* mode, int* flags)
{
    int access = 0;
    int extra = 0;
    switch (mode[0]) {
    case 'r': access = O_RDONLY; break;
    case 'w': access = O_WRONLY; extra = O_CREAT | O_TRUNC; break;
    case 'a': access = O_WRONLY; extra = O_CREAT | O_APPEND; break;
    default: return false;
    }
    for (const char* c = mode + 1; *c != '\0'; ++c) {
        if (*c == '+')
            access = O_RDWR;
        else if (*c == 'x')
            extra |= O_EXCL;
    }
    *flags = access | extra;
    return true;
}

}  // namespace

FILE* OpenFile(const char* utf8Path, const char* mode)
{
    if (utf8Path == nullptr || utf8Path[0] == '\0' || mode == nullptr || mode[0] == '\0')
        return nullptr;

    // Keep every letter but "t"; the mode texts are a handful of characters.
    char cleaned[16];
    size_t used = 0;
    for (const char* c = mode; *c != '\0'; ++c) {
        if (*c == 't')
            continue;
        if (used + 1 >= sizeof(cleaned))
            return nullptr;
        cleaned[used++] = *c;
    }
    cleaned[used] = '\0';
    int flags = 0;
    if (used == 0 || !ModeFlags(cleaned, &flags))
        return nullptr;

    // Paths come from files the SDK reads, so they may name a device, a FIFO,
    // a socket or a folder: reading one never ends (/dev/zero) or blocks in
    // open (a FIFO without a writer). Whatever reads opens regular files
    // only; the check before the open refuses most at once, the non-blocking
    // open and the check after it close the gap in between. A write-only
    // stream may go to a device (/dev/null); a FIFO without a reader then
    // fails at once instead of blocking.
    const bool reads = (flags & O_ACCMODE) != O_WRONLY;
    struct stat before {};
    const bool existed = stat(utf8Path, &before) == 0;
    if (existed && !S_ISREG(before.st_mode) && (reads || S_ISDIR(before.st_mode))) {
        errno = S_ISDIR(before.st_mode) ? EISDIR : EINVAL;
        return nullptr;
    }
    // A file is emptied only once its stream is had: one that cannot be
    // made (no memory) leaves the file there as it was.
    const bool empties = (flags & O_TRUNC) != 0;
    const int fd = open(utf8Path, (flags & ~O_TRUNC) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    struct stat after {};
    if (fstat(fd, &after) != 0 || (reads && !S_ISREG(after.st_mode)) || S_ISDIR(after.st_mode)) {
        close(fd);
        errno = EINVAL;
        return nullptr;
    }
    // The stream gets the usual blocking descriptor.
    const int status = fcntl(fd, F_GETFL);
    if (status == -1 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) {
        close(fd);
        return nullptr;
    }
    FILE* stream = fdopen(fd, cleaned);
    if (stream == nullptr) {
        const int failure = errno;
        // A file this open made goes again, while the name still holds it.
        struct stat there {};
        if (!existed && lstat(utf8Path, &there) == 0 && there.st_dev == after.st_dev && there.st_ino == after.st_ino)
            unlink(utf8Path);
        close(fd);
        // No memory for the stream: the thread's work learns that memory
        // ran out, not that the file cannot be opened.
        if (failure == ENOMEM)
            ThreadMemoryFailed();
        errno = failure;
        return nullptr;
    }
    if (empties && S_ISREG(after.st_mode) && ftruncate(fd, 0) != 0) {
        const int failure = errno;
        std::fclose(stream);
        errno = failure;
        return nullptr;
    }
    return stream;
}

bool ReadWholeFile(const char* utf8Path, std::string* bytes)
{
    if (bytes == nullptr)
        return false;
    bytes->clear();
    FILE* stream = OpenFile(utf8Path, "rb");
    if (stream == nullptr)
        return false;
    char buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof(buffer), stream)) > 0)
        bytes->append(buffer, got);
    const bool complete = std::ferror(stream) == 0;
    std::fclose(stream);
    if (!complete)
        bytes->clear();
    return complete;
}

unsigned NewFileMode()
{
    // The kernel reports the umask without changing it; the set-and-restore
    // fallback is kept to one thread at a time.
    unsigned mask = 0;
    bool known = false;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (!known && std::fgets(line, sizeof(line), status) != nullptr) {
            if (std::strncmp(line, "Umask:", 6) == 0) {
                mask = static_cast<unsigned>(std::strtoul(line + 6, nullptr, 8));
                known = true;
            }
        }
        std::fclose(status);
    }
    if (!known) {
        static std::mutex guard;
        std::lock_guard<std::mutex> lock(guard);
        const mode_t previous = umask(022);
        umask(previous);
        mask = previous;
    }
    return 0666u & ~mask;
}

bool IsReplaceableTarget(const char* utf8Path)
{
    if (utf8Path == nullptr || utf8Path[0] == '\0')
        return false;
    struct stat info {};
    if (stat(utf8Path, &info) == 0)
        return S_ISREG(info.st_mode);
    // A dangling link is replaced like a missing file; anything else that
    // cannot be looked at (no search right, say) fails later on its own.
    return true;
}

std::string ResolveLinkedTarget(const std::string& path, std::string* reason)
{
    // The kernel's own bound on a chain of links.
    constexpr int kMaxLinks = 40;
    std::string current = path;
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        struct stat info {};
        if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return current;
        std::string named(static_cast<size_t>(info.st_size > 0 ? info.st_size : 0) + 256, '\0');
        const ssize_t length = readlink(current.c_str(), named.data(), named.size());
        if (length <= 0 || static_cast<size_t>(length) >= named.size()) {
            if (reason != nullptr)
                *reason = "Unable to read the link \"" + current + "\": " +
                          std::strerror(length < 0 ? errno : ENAMETOOLONG);
            return std::string();
        }
        named.resize(static_cast<size_t>(length));
        const size_t slash = current.rfind('/');
        if (named[0] != '/' && slash != std::string::npos)
            named.insert(0, current, 0, slash + 1);
        current = named;
    }
    if (reason != nullptr)
        *reason = "Unable to follow the link \"" + path + "\": " + std::strerror(ELOOP);
    return std::string();
}

namespace {

constexpr char kTemporaryMark[] = ".duzsdk-";
constexpr char kTemporaryEnd[] = ".tmp";
constexpr size_t kTemporaryRandom = 6;   // mkstemp's "XXXXXX"

// The locks of the temporaries this process made and has not committed or
// removed yet, by path.
struct TemporaryLocks {
    std::mutex guard;
    std::unordered_map<std::string, int> descriptors;
    // The temporaries made under a holder, closed: the file each was when
    // written, so that a name taken over by another file is never used.
    std::unordered_map<std::string, std::pair<dev_t, ino_t>> unheld;
};

TemporaryLocks& Locks()
{
    static TemporaryLocks locks;
    return locks;
}

void ReleaseTemporary(const std::string& temporary)
{
    TemporaryLocks& locks = Locks();
    std::lock_guard<std::mutex> lock(locks.guard);
    const auto found = locks.descriptors.find(temporary);
    if (found == locks.descriptors.end())
        return;
    close(found->second);
    locks.descriptors.erase(found);
}

// True when the file named `path` is the one the held descriptor locks (or
// the path is no temporary of this process): a write that deleted and made
// again its temporary would otherwise put an unlocked file in place.
bool NamesLockedFile(const std::string& path)
{
    TemporaryLocks& locks = Locks();
    std::lock_guard<std::mutex> lock(locks.guard);
    const auto found = locks.descriptors.find(path);
    if (found == locks.descriptors.end())
        return true;
    struct stat locked {};
    struct stat named {};
    return fstat(found->second, &locked) == 0 && lstat(path.c_str(), &named) == 0 &&
           locked.st_dev == named.st_dev && locked.st_ino == named.st_ino;
}

// The held temporary whose locked file is the one at `path` now, by file
// rather than by name (a writer may name it through another path); empty
// when none is. Only a name made like a temporary's is looked up.
std::string HeldTemporaryAt(const std::string& path)
{
    const size_t mark = path.rfind(kTemporaryMark);
    if (mark == std::string::npos || path.size() < sizeof(kTemporaryEnd) ||
        path.compare(path.size() - (sizeof(kTemporaryEnd) - 1), std::string::npos, kTemporaryEnd) != 0)
        return std::string();
    struct stat named {};
    if (stat(path.c_str(), &named) != 0)
        return std::string();
    TemporaryLocks& locks = Locks();
    std::lock_guard<std::mutex> lock(locks.guard);
    for (const auto& [name, descriptor] : locks.descriptors) {
        struct stat locked {};
        if (fstat(descriptor, &locked) == 0 && locked.st_dev == named.st_dev && locked.st_ino == named.st_ino)
            return name;
    }
    return std::string();
}

// After `temporary` was renamed over the held temporary `replaced` (a
// writer that commits a temporary of its own over the one it was given),
// the lock of the file now under that name is the one kept; without one,
// the temporary's lock goes.
void MoveLock(const std::string& temporary, const std::string& replaced)
{
    TemporaryLocks& locks = Locks();
    std::lock_guard<std::mutex> lock(locks.guard);
    const auto moved = locks.descriptors.find(temporary);
    if (moved == locks.descriptors.end())
        return;
    const int descriptor = moved->second;
    locks.descriptors.erase(moved);
    const auto held = replaced.empty() ? locks.descriptors.end() : locks.descriptors.find(replaced);
    if (held == locks.descriptors.end()) {
        close(descriptor);
        return;
    }
    close(held->second);
    held->second = descriptor;
}

bool IsRandomPart(std::string_view text)
{
    if (text.size() != kTemporaryRandom)
        return false;
    for (char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// True for "<name>" followed by one or more ".duzsdk-XXXXXX.tmp": the
// temporaries of the file and those made beside them (a writer that keeps a
// temporary of its own beside the one it was given).
bool IsTemporaryOf(std::string_view entry, std::string_view name)
{
    if (entry.size() <= name.size() || entry.substr(0, name.size()) != name)
        return false;
    std::string_view rest = entry.substr(name.size());
    const size_t markLength = sizeof(kTemporaryMark) - 1;
    const size_t endLength = sizeof(kTemporaryEnd) - 1;
    const size_t step = markLength + kTemporaryRandom + endLength;
    while (!rest.empty()) {
        if (rest.size() < step || rest.substr(0, markLength) != kTemporaryMark ||
            !IsRandomPart(rest.substr(markLength, kTemporaryRandom)) ||
            rest.substr(markLength + kTemporaryRandom, endLength) != kTemporaryEnd)
            return false;
        rest.remove_prefix(step);
    }
    return true;
}

// Removes one candidate when no running write holds it: only a regular file
// of this user, and only while holding its lock, so a write that takes it
// at the same moment finds it gone and makes another.
bool RemoveIfStale(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool removed = false;
    struct stat opened {};
    if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == geteuid() &&
        flock(fd, LOCK_EX | LOCK_NB) == 0) {
        struct stat named {};
        if (lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
            removed = unlink(path.c_str()) == 0;
    }
    close(fd);
    return removed;
}

// True when some write holds the lock of the file at `path` (this process
// included: a lock taken through another descriptor refuses this one).
bool IsLockedByAWrite(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return locked;
}

// The stale temporaries of `name` in the folder `prefix` names ("" for the
// working folder, else ending in "/"). A temporary made under another
// (its name that one's followed by one more group) is not stale while the
// one it was made under is locked.
int RemoveStaleIn(const std::string& prefix, const std::string& name)
{
    if (name.empty())
        return 0;
    // Closed however the listing ends: memory may run out on the way.
    struct CloseListing {
        void operator()(DIR* open) const { closedir(open); }
    };
    const std::unique_ptr<DIR, CloseListing> listing(opendir(prefix.empty() ? "." : prefix.c_str()));
    if (listing == nullptr)
        return 0;
    std::vector<std::string> candidates;
    while (const dirent* entry = readdir(listing.get())) {
        if (IsTemporaryOf(entry->d_name, name))
            candidates.push_back(prefix + entry->d_name);
    }
    const size_t step = (sizeof(kTemporaryMark) - 1) + kTemporaryRandom + (sizeof(kTemporaryEnd) - 1);
    int removed = 0;
    for (const std::string& candidate : candidates) {
        const bool underAnother = candidate.size() >= prefix.size() + name.size() + 2 * step;
        if (underAnother && IsLockedByAWrite(candidate.substr(0, candidate.size() - step)))
            continue;
        removed += RemoveIfStale(candidate) ? 1 : 0;
    }
    return removed;
}

// Makes "<file>.duzsdk-XXXXXX.tmp", locked and held.
std::string MakeHeldTemporary(const std::string& file, std::string* reason)
{
    const std::string tail = kTemporaryEnd;
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string pattern = file + kTemporaryMark + std::string(kTemporaryRandom, 'X') + tail;
        const int fd = mkostemps(pattern.data(), static_cast<int>(tail.size()), O_CLOEXEC);
        if (fd < 0) {
            if (reason != nullptr)
                *reason = "Unable to create a temporary file beside \"" + file + "\": " + std::strerror(errno);
            return std::string();
        }
        // A file system without locks still gets its temporary; only the
        // clean-up of stale ones then passes it by.
        while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        // Another write's clean-up may have taken the file between its
        // creation and the lock: then it is gone and another is made.
        struct stat opened {};
        struct stat named {};
        if (fstat(fd, &opened) == 0 && lstat(pattern.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
            named.st_ino == opened.st_ino) {
            TemporaryLocks& locks = Locks();
            std::lock_guard<std::mutex> lock(locks.guard);
            try {
                locks.descriptors[pattern] = fd;
            } catch (...) {
                // No memory to hold it: nothing is left beside the file.
                unlink(pattern.c_str());
                close(fd);
                throw;
            }
            return pattern;
        }
        close(fd);
    }
    if (reason != nullptr)
        *reason = "Unable to create a temporary file beside \"" + file + "\"";
    return std::string();
}

// The folder part of a path ending in "/" ("" for none) and its last name.
void SplitPath(const std::string& path, std::string* prefix, std::string* name)
{
    const size_t slash = path.rfind('/');
    *prefix = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// Forgets a temporary made under a holder, deleting it while it is still the
// file written; false for a path that is none.
bool ForgetUnheld(const std::string& temporary, bool remove)
{
    TemporaryLocks& locks = Locks();
    std::lock_guard<std::mutex> lock(locks.guard);
    const auto found = locks.unheld.find(temporary);
    if (found == locks.unheld.end())
        return false;
    struct stat named {};
    if (remove && lstat(temporary.c_str(), &named) == 0 && named.st_dev == found->second.first &&
        named.st_ino == found->second.second)
        unlink(temporary.c_str());
    locks.unheld.erase(found);
    return true;
}

// True when the path names the file written under a holder.
bool IsWrittenUnheld(const std::string& temporary)
{
    TemporaryLocks& locks = Locks();
    std::lock_guard<std::mutex> lock(locks.guard);
    const auto found = locks.unheld.find(temporary);
    struct stat named {};
    return found != locks.unheld.end() && lstat(temporary.c_str(), &named) == 0 &&
           named.st_dev == found->second.first && named.st_ino == found->second.second;
}

// Makes the file `pattern` names (its "XXXXXX" filled in) and notes it as
// written under a holder: its descriptor, or -1 with errno set. Throws
// std::bad_alloc, with the file gone again, when memory cannot note it.
int MakeUnheldTemporary(std::string& pattern)
{
    const int fd = mkostemps(pattern.data(), static_cast<int>(sizeof(kTemporaryEnd) - 1), O_CLOEXEC);
    struct stat made {};
    if (fd < 0 || fstat(fd, &made) != 0) {
        const int error = errno;
        if (fd >= 0) {
            close(fd);
            unlink(pattern.c_str());
        }
        errno = error;
        return -1;
    }
    try {
        TemporaryLocks& locks = Locks();
        std::lock_guard<std::mutex> lock(locks.guard);
        locks.unheld[pattern] = {made.st_dev, made.st_ino};
    } catch (const std::bad_alloc&) {
        // Memory cannot note it: the file made goes before the failure does.
        close(fd);
        unlink(pattern.c_str());
        throw;
    }
    return fd;
}

bool IsHeldHere(const std::string& path)
{
    TemporaryLocks& locks = Locks();
    std::lock_guard<std::mutex> lock(locks.guard);
    return locks.descriptors.count(path) != 0;
}

// Copies all of `in` into `out` and closes both: `copied` false when reading
// failed, `written` false when writing or closing the copy did (with
// `writeError`, when given, the errno of the call that failed).
void CopyAndClose(FILE* in, FILE* out, bool* copied, bool* written, int* writeError = nullptr)
{
    char block[65536];
    int failure = 0;
    while (*written) {
        const size_t n = std::fread(block, 1, sizeof(block), in);
        if (n == 0)
            break;
        errno = 0;
        *written = std::fwrite(block, 1, n, out) == n;
        failure = errno;
    }
    if (*written && std::ferror(in) != 0)
        *copied = false;
    std::fclose(in);
    errno = 0;
    if (std::fclose(out) != 0 && *written) {
        failure = errno;
        *written = false;
    }
    if (writeError != nullptr)
        *writeError = *written ? 0 : failure;
}

}  // namespace

int RemoveStaleTemporaries(const std::string& target)
{
    std::string reason;
    const std::string file = ResolveLinkedTarget(target, &reason);
    if (file.empty())
        return 0;
    std::string prefix;
    std::string name;
    SplitPath(file, &prefix, &name);
    return RemoveStaleIn(prefix, name);
}

std::string CreateTemporaryBeside(const std::string& target, std::string* reason)
{
    const std::string file = ResolveLinkedTarget(target, reason);
    if (file.empty())
        return std::string();
    std::string prefix;
    std::string name;
    SplitPath(file, &prefix, &name);
    RemoveStaleIn(prefix, name);
    return MakeHeldTemporary(file, reason);
}

std::string CreateTemporaryIn(const std::string& folder, const std::string& name, std::string* reason)
{
    if (name.empty() || name.find('/') != std::string::npos) {
        if (reason != nullptr)
            *reason = "Unable to create a temporary file named after \"" + name + "\"";
        return std::string();
    }
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    RemoveStaleIn(prefix, name);
    return MakeHeldTemporary(prefix + name, reason);
}

bool CommitTemporary(const std::string& temporary, const std::string& target, std::string* reason,
                     unsigned modeLimit)
{
    auto fail = [reason](const std::string& text) {
        if (reason != nullptr)
            *reason = text;
        return false;
    };
    std::string resolving;
    const std::string file = ResolveLinkedTarget(target, &resolving);
    if (file.empty())
        return fail(resolving);
    struct stat existing {};
    unsigned mode = 0;
    if (stat(file.c_str(), &existing) == 0) {
        if (!S_ISREG(existing.st_mode))
            return fail("The target \"" + file +
                        (S_ISDIR(existing.st_mode) ? "\" is a folder" : "\" is not a regular file"));
        mode = existing.st_mode & 07777;
    } else {
        mode = NewFileMode();
    }
    mode &= modeLimit;
    if (!NamesLockedFile(temporary))
        return fail("The temporary file \"" + temporary + "\" was replaced while it was written");
    const std::string replaced = HeldTemporaryAt(file);
    if (chmod(temporary.c_str(), static_cast<mode_t>(mode)) != 0 || std::rename(temporary.c_str(), file.c_str()) != 0)
        return fail("Unable to replace \"" + file + "\": " + std::strerror(errno));
    MoveLock(temporary, replaced);
    return true;
}

bool IsHeldTemporary(const std::string& path)
{
    return !HeldTemporaryAt(path).empty();
}

void RemoveTemporary(const std::string& temporary)
{
    if (temporary.empty() || ForgetUnheld(temporary, true))
        return;
    // Deleted while still locked, so no clean-up can take it for a stale one
    // and delete a new file of the same name.
    unlink(temporary.c_str());
    ReleaseTemporary(temporary);
}

std::string CopyToTemporaryBeside(const char* from, const char* to, std::string* reason, bool* writeFailed)
{
    auto fail = [reason](const std::string& text) {
        if (reason != nullptr)
            *reason = text;
        return std::string();
    };
    if (writeFailed != nullptr)
        *writeFailed = false;
    // Closed however the copy ends: memory may run out on the way.
    struct CloseStream {
        void operator()(FILE* stream) const { std::fclose(stream); }
    };
    std::unique_ptr<FILE, CloseStream> in(OpenFile(from, "rb"));
    if (in == nullptr)
        return fail(errno == EINVAL ? "Not a regular file" : std::strerror(errno));
    if (to == nullptr || !IsReplaceableTarget(to))
        return fail("The target is not a regular file");
    std::string made;
    const std::string temporary = CreateTemporaryBeside(to, &made);
    FILE* out = temporary.empty() ? nullptr : OpenFile(temporary.c_str(), "wb");
    if (out == nullptr) {
        in.reset();
        RemoveTemporary(temporary);
        return fail(temporary.empty() ? made : "Unable to create the copy");
    }
    bool copied = true;
    bool written = true;
    CopyAndClose(in.release(), out, &copied, &written);
    if (copied && written)
        return temporary;
    RemoveTemporary(temporary);
    if (!written && writeFailed != nullptr)
        *writeFailed = true;
    return fail(written ? "Error reading the file" : "Error writing the copy");
}

int CreateTemporaryUnder(const std::string& holder, std::string* temporary, std::string* reason)
{
    if (!IsHeldHere(holder)) {
        if (reason != nullptr)
            *reason = "No temporary holds \"" + holder + "\"";
        return -1;
    }
    std::string made = holder + kTemporaryMark + std::string(kTemporaryRandom, 'X') + kTemporaryEnd;
    const int fd = MakeUnheldTemporary(made);
    if (fd < 0) {
        const int error = errno;
        if (reason != nullptr)
            *reason = "Unable to create a temporary file beside \"" + holder + "\": " + std::strerror(error);
        return -1;
    }
    // A move into the caller's string: nothing may fail once the file is made.
    *temporary = std::move(made);
    return fd;
}

std::string CopyToTemporaryUnder(const char* from, const std::string& holder, std::string* reason,
                                 CopyFailure* failure)
{
    auto fail = [reason, failure](const std::string& text, CopyFailure why) {
        if (reason != nullptr)
            *reason = text;
        if (failure != nullptr)
            *failure = why;
        return std::string();
    };
    if (failure != nullptr)
        *failure = CopyFailure::eNone;
    if (!IsHeldHere(holder))
        return fail("No temporary holds \"" + holder + "\"", CopyFailure::eMake);
    // The name first: from the source's opening on, nothing may throw
    // before the stream is closed again.
    const std::string tail = kTemporaryEnd;
    std::string temporary = holder + kTemporaryMark + std::string(kTemporaryRandom, 'X') + tail;
    FILE* in = OpenFile(from, "rb");
    if (in == nullptr) {
        // Out of descriptors or memory, the copy fails, not the source.
        const int error = errno;
        const bool ours = error == EMFILE || error == ENFILE;
        return fail(error == EINVAL ? "Not a regular file" : std::strerror(error),
                    error == ENOMEM ? CopyFailure::eMemory : ours ? CopyFailure::eMake : CopyFailure::eSource);
    }
    int fd = -1;
    try {
        fd = MakeUnheldTemporary(temporary);
    } catch (const std::bad_alloc&) {
        std::fclose(in);
        throw;
    }
    if (fd < 0) {
        const int error = errno;
        std::fclose(in);
        return fail("Unable to create a temporary file beside \"" + holder + "\": " + std::strerror(error),
                    CopyFailure::eMake);
    }
    FILE* out = fdopen(fd, "wb");
    if (out == nullptr) {
        const int error = errno;
        close(fd);
        std::fclose(in);
        RemoveTemporary(temporary);
        return fail("Unable to create the copy", error == ENOMEM ? CopyFailure::eMemory : CopyFailure::eMake);
    }
    bool copied = true;
    bool written = true;
    int writeError = 0;
    CopyAndClose(in, out, &copied, &written, &writeError);
    if (copied && written)
        return temporary;
    RemoveTemporary(temporary);
    return written ? fail("Error reading the file", CopyFailure::eSource)
                   : fail("Error writing the copy", writeError == ENOMEM ? CopyFailure::eMemory : CopyFailure::eWrite);
}

PlaceResult PlaceNewCopy(const std::string& temporary, const std::string& target, std::string* reason,
                         unsigned modeLimit, FileId* made)
{
    auto fail = [reason](const std::string& text) {
        if (reason != nullptr)
            *reason = text;
        return PlaceResult::eFailed;
    };
    if (!IsWrittenUnheld(temporary))
        return fail("The temporary file \"" + temporary + "\" was replaced while it was written");
    struct stat written {};
    if (lstat(temporary.c_str(), &written) != 0)
        return fail("The temporary file \"" + temporary + "\" was replaced while it was written");
    if (chmod(temporary.c_str(), static_cast<mode_t>(NewFileMode() & modeLimit & 07777)) != 0)
        return fail("Unable to replace \"" + target + "\": " + std::strerror(errno));
    auto created = [&](bool removeName) {
        ForgetUnheld(temporary, removeName);
        if (made != nullptr)
            *made = FileId{static_cast<uint64_t>(written.st_dev), static_cast<uint64_t>(written.st_ino)};
        return PlaceResult::eCreated;
    };
    // The new name never replaces a file: renamed where the file system can
    // refuse to replace, else linked (which never replaces either), and only
    // where neither can be had, renamed over a name found free.
    int result = renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (result != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
        result = link(temporary.c_str(), target.c_str());
        if (result == 0)
            return created(true);
        if (errno != EEXIST) {
            struct stat there {};
            if (lstat(target.c_str(), &there) != 0 && errno == ENOENT)
                result = std::rename(temporary.c_str(), target.c_str());
            else
                errno = EEXIST;
        }
    }
    if (result == 0)
        return created(false);
    if (errno != EEXIST)
        return fail("Unable to create \"" + target + "\": " + std::strerror(errno));
    // Made meanwhile by another write: the same bytes serve as well.
    struct stat there {};
    if (stat(target.c_str(), &there) == 0 && S_ISREG(there.st_mode) &&
        SameFileContent(temporary.c_str(), target.c_str())) {
        ForgetUnheld(temporary, true);
        return PlaceResult::eFoundSame;
    }
    if (reason != nullptr)
        *reason = "The file \"" + target + "\" was made by another write meanwhile";
    return PlaceResult::eTaken;
}

bool CommitNewFile(const std::string& temporary, const std::string& target, std::string* reason, unsigned modeLimit)
{
    const PlaceResult placed = PlaceNewCopy(temporary, target, reason, modeLimit, nullptr);
    return placed == PlaceResult::eCreated || placed == PlaceResult::eFoundSame;
}

bool RemovePlacedFile(const std::string& path, const FileId& placed)
{
    struct stat named {};
    if (lstat(path.c_str(), &named) != 0 || static_cast<uint64_t>(named.st_dev) != placed.device ||
        static_cast<uint64_t>(named.st_ino) != placed.inode)
        return false;
    return unlink(path.c_str()) == 0;
}

FolderLock::FolderLock(const std::string& folder, std::chrono::milliseconds wait)
{
    mDescriptor = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened (no read right) goes unlocked: the
    // writes in it are then only as ordered as the renames make them.
    if (mDescriptor < 0)
        return;
    // Asked again and again, at growing intervals up to a few
    // milliseconds, until the wait is over: a blocking lock would wait for
    // a stopped holder for good.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::chrono::microseconds pause{50};
    for (;;) {
        if (flock(mDescriptor, LOCK_EX | LOCK_NB) == 0)
            return;
        const int error = errno;
        if (error == EINTR)
            continue;
        if (error != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
            // A file system without locks leaves the folder unlocked; a
            // holder that kept it for the whole wait leaves the giving up
            // to the caller.
            mWaitedOut = error == EWOULDBLOCK;
            close(mDescriptor);
            mDescriptor = -1;
            return;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds{5000});
    }
}

FolderLock::~FolderLock()
{
    if (mDescriptor >= 0)
        close(mDescriptor);
}

namespace {

// The held temporary's lock goes to `descriptor` (the file now under its
// name); the descriptor that locked it before is closed.
void HandOverLock(const std::string& temporary, int descriptor)
{
    TemporaryLocks& locks = Locks();
    std::lock_guard<std::mutex> lock(locks.guard);
    const auto found = locks.descriptors.find(temporary);
    if (found == locks.descriptors.end()) {
        locks.descriptors.emplace(temporary, descriptor);
        return;
    }
    close(found->second);
    found->second = descriptor;
}

bool CannotExchange(int error) { return error == EINVAL || error == ENOSYS || error == ENOTSUP; }

}  // namespace

bool PlaceUndoably(const std::string& temporary, const std::string& target, Placement* placement,
                   std::string* reason, unsigned modeLimit)
{
    *placement = Placement{};
    auto fail = [reason](const std::string& text) {
        if (reason != nullptr)
            *reason = text;
        return false;
    };
    // Where the file cannot be kept to be put back, it is replaced as any
    // commit replaces it.
    auto plainly = [&]() { return CommitTemporary(temporary, target, reason, modeLimit); };
    std::string resolving;
    const std::string file = ResolveLinkedTarget(target, &resolving);
    if (file.empty())
        return fail(resolving);
    if (!HeldTemporaryAt(file).empty())
        return plainly();
    if (!NamesLockedFile(temporary))
        return fail("The temporary file \"" + temporary + "\" was replaced while it was written");
    struct stat written {};
    if (lstat(temporary.c_str(), &written) != 0)
        return fail("The temporary file \"" + temporary + "\" was replaced while it was written");
    const FileId placed{static_cast<uint64_t>(written.st_dev), static_cast<uint64_t>(written.st_ino)};
    // The record of either placement is made before a name changes: once
    // one has, nothing may fail before the caller knows to take it back.
    Placement exchanged{temporary, file, placed, true, true};
    Placement created{std::string(), file, placed, false, true};
    for (int attempt = 0; attempt < 2; ++attempt) {
        struct stat existing {};
        if (stat(file.c_str(), &existing) == 0) {
            if (!S_ISREG(existing.st_mode))
                return fail("The target \"" + file +
                            (S_ISDIR(existing.st_mode) ? "\" is a folder" : "\" is not a regular file"));
            // The file replaced stays, under the temporary's name and under
            // its lock, until the placement is kept or taken back.
            const int kept = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            struct stat opened {};
            if (kept < 0 || fstat(kept, &opened) != 0 || opened.st_dev != existing.st_dev ||
                opened.st_ino != existing.st_ino || flock(kept, LOCK_EX | LOCK_NB) != 0) {
                if (kept >= 0)
                    close(kept);
                return plainly();
            }
            if (chmod(temporary.c_str(), static_cast<mode_t>(existing.st_mode & 07777 & modeLimit)) != 0 ||
                renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, file.c_str(), RENAME_EXCHANGE) != 0) {
                const int error = errno;
                close(kept);
                if (CannotExchange(error))
                    return plainly();
                return fail("Unable to replace \"" + file + "\": " + std::strerror(error));
            }
            HandOverLock(temporary, kept);
            *placement = std::move(exchanged);
            return true;
        }
        if (chmod(temporary.c_str(), static_cast<mode_t>(NewFileMode() & modeLimit)) != 0)
            return fail("Unable to replace \"" + file + "\": " + std::strerror(errno));
        if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE) == 0) {
            ReleaseTemporary(temporary);
            *placement = std::move(created);
            return true;
        }
        if (CannotExchange(errno))
            return plainly();
        if (errno != EEXIST)
            return fail("Unable to replace \"" + file + "\": " + std::strerror(errno));
        // Made meanwhile: replaced as a file that was there.
    }
    return fail("Unable to replace \"" + file + "\": it changes meanwhile");
}

void KeepPlacement(Placement* placement)
{
    if (placement->replaced)
        RemoveTemporary(placement->temporary);
    *placement = Placement{};
}

bool UndoPlacement(Placement* placement)
{
    bool undone = false;
    if (placement->undoable && placement->replaced) {
        // Only the file placed is taken back: a file another write put there
        // since stays, and the one replaced goes.
        struct stat there {};
        if (lstat(placement->file.c_str(), &there) == 0 &&
            static_cast<uint64_t>(there.st_dev) == placement->placed.device &&
            static_cast<uint64_t>(there.st_ino) == placement->placed.inode)
            undone = renameat2(AT_FDCWD, placement->temporary.c_str(), AT_FDCWD, placement->file.c_str(),
                               RENAME_EXCHANGE) == 0;
        RemoveTemporary(placement->temporary);
    } else if (placement->undoable) {
        undone = RemovePlacedFile(placement->file, placement->placed);
    }
    *placement = Placement{};
    return undone;
}

bool CopyRegularFile(const char* from, const char* to, std::string* reason, unsigned modeLimit)
{
    const std::string temporary = CopyToTemporaryBeside(from, to, reason, nullptr);
    if (temporary.empty())
        return false;
    if (CommitTemporary(temporary, to, reason, modeLimit))
        return true;
    RemoveTemporary(temporary);
    return false;
}

namespace {

// Reads up to `size` bytes, retrying short reads; the count read.
size_t ReadFully(int fd, unsigned char* into, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t got = read(fd, into + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    return done;
}

bool WriteFully(int fd, const unsigned char* from, size_t size)
{
    while (size > 0) {
        const ssize_t put = write(fd, from, size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        from += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

// True when the open descriptor is a regular file of exactly these bytes.
bool HoldsBytes(int fd, const unsigned char* data, size_t size)
{
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<uint64_t>(info.st_size) != size)
        return false;
    std::vector<unsigned char> block(size < 65536 ? size + 1 : 65536);
    size_t offset = 0;
    for (;;) {
        const size_t got = ReadFully(fd, block.data(), block.size());
        if (got == 0)
            return offset == size;
        if (got > size - offset || std::memcmp(block.data(), data + offset, got) != 0)
            return false;
        offset += got;
    }
}

}  // namespace

PlaceResult PlaceNewFile(const std::string& folder, bool folderMayBeLink, const std::string& sub,
                         const std::string& name, const void* data, size_t size)
{
    if (folder.empty() || name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        sub == "." || sub == ".." || sub.find('/') != std::string::npos) {
        errno = EINVAL;
        return PlaceResult::eFailed;
    }
    // A final "/" would have the open follow a link in the folder's place.
    std::string opened = folder;
    while (opened.size() > 1 && opened.back() == '/')
        opened.pop_back();
    const int top = open(opened.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (folderMayBeLink ? 0 : O_NOFOLLOW));
    if (top < 0)
        return PlaceResult::eFailed;
    int where = top;
    if (!sub.empty()) {
        if (mkdirat(top, sub.c_str(), 0777) != 0 && errno != EEXIST) {
            const int error = errno;
            close(top);
            errno = error;
            return PlaceResult::eFailed;
        }
        where = openat(top, sub.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(top);
        // A link or a file in the subfolder's place is not ours to use.
        if (where < 0)
            return errno == ELOOP || errno == ENOTDIR ? PlaceResult::eTaken : PlaceResult::eFailed;
    }
    PlaceResult result = PlaceResult::eFailed;
    const int fd = openat(where, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
        const bool written = WriteFully(fd, static_cast<const unsigned char*>(data), size);
        const bool closed = close(fd) == 0;
        if (written && closed) {
            result = PlaceResult::eCreated;
        } else {
            unlinkat(where, name.c_str(), 0);   // made just now, by this call
            errno = ENOSPC;
        }
    } else if (errno == EEXIST) {
        const int existing = openat(where, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        result = existing >= 0 && HoldsBytes(existing, static_cast<const unsigned char*>(data), size)
                     ? PlaceResult::eFoundSame
                     : PlaceResult::eTaken;
        if (existing >= 0)
            close(existing);
    }
    const int error = errno;
    close(where);
    errno = error;
    return result;
}

bool SameFileContent(const char* first, const char* second)
{
    FILE* a = OpenFile(first, "rb");
    if (a == nullptr)
        return false;
    FILE* b = OpenFile(second, "rb");
    if (b == nullptr) {
        std::fclose(a);
        return false;
    }
    struct stat infoA {};
    struct stat infoB {};
    bool same = fstat(fileno(a), &infoA) == 0 && fstat(fileno(b), &infoB) == 0 && infoA.st_size == infoB.st_size;
    std::vector<unsigned char> blockA(65536);
    std::vector<unsigned char> blockB(65536);
    while (same) {
        const size_t gotA = ReadFully(fileno(a), blockA.data(), blockA.size());
        const size_t gotB = ReadFully(fileno(b), blockB.data(), blockB.size());
        same = gotA == gotB && std::memcmp(blockA.data(), blockB.data(), gotA) == 0;
        if (gotA == 0)
            break;
    }
    std::fclose(a);
    std::fclose(b);
    return same;
}

int RemoveFile(const char* utf8Path)
{
    if (utf8Path == nullptr || utf8Path[0] == '\0')
        return -1;
    return std::remove(utf8Path) == 0 ? 0 : -1;
}

int TruncateFile(FILE* stream, int64_t length)
{
    if (stream == nullptr || length < 0)
        return -1;
    if (std::fflush(stream) != 0)
        return -1;
    const int fd = fileno(stream);
    if (fd < 0)
        return -1;
    return ftruncate(fd, static_cast<off_t>(length)) == 0 ? 0 : -1;
}

int SeekFile(FILE* stream, int64_t offset, int origin)
{
    if (stream == nullptr)
        return -1;
    return fseeko(stream, static_cast<off_t>(offset), origin) == 0 ? 0 : -1;
}

int64_t TellFile(FILE* stream)
{
    if (stream == nullptr)
        return -1;
    return static_cast<int64_t>(ftello(stream));
}

}  // namespace duzplatform
