/*
 * Keeps the table of open toolkit files in the current context, and the primitives that read,
 * seek, tell and size whichever record FtkSetCurrentFile made current. An opened file takes the
 * first free slot below kFtkMaxFiles and a process-unique generation. Files opened for reading are
 * served by pread into a block buffer at a tracked position rather than through the stream; files
 * opened for writing go through stdio with a buffer of their own. A position of -1 means unknown
 * and makes the next tell ask the stream. Opening a name already open in the other mode first
 * moves a reader aside to a temporary file, or closes a writer.
 */
#include "sdk/formats/3dsftk/FtkFile.h"

#include "sdk/formats/3dsftk/FtkContext.h"
#include "sdk/formats/3dsftk/FtkError.h"
#include "sdk/formats/3dsftk/FtkPrim.h"
#include "platform/PlatformFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace duzsdk {

namespace {

// Write buffer handed to stdio by InstallBuffer.
constexpr uint32_t kBufferSize = 8192;
// Reading goes by blocks of the file, as large as a read of the system pays for.
constexpr uint32_t kReadBufferSize = 65536;

// Chunks keep the generation of the file they were read from in 31 bits (0
// stands for none). Generations are unique in the process, so a chunk never
// takes another context's file in its slot for its own.
std::atomic<uint32_t> gNextGeneration{1};

FtkFileTable& Table()
{
    return FtkCurrentContext().files;
}

// Frees memory only; callers close the stream and leave the table first.
void FreeRecord(FtkFile* file)
{
    FtkMemFree(file->name);
    FtkMemFree(file->buffer);
    FtkMemFree(file);
}

} // namespace

FtkFile* FtkFileRecordCreate()
{
    // Zeroed, so mode, stream, buffer and position start at 0; the slot stays kFtkNoSlot until
    // FtkFileTableAdd.
    auto* file = static_cast<FtkFile*>(FtkMemCalloc(__FILE__, __LINE__, 1, sizeof(FtkFile)));
    if (!file) {
        FtkPushError(ERR_NO_MEM);
        return nullptr;
    }
    file->slot = kFtkNoSlot;
    return file;
}

void FtkFileTableInit()
{
    FtkFileTable& t = Table();
    // All slots are allocated at once; on failure slots stays null and the next add tries again.
    t.slots = static_cast<FtkFile**>(FtkMemCalloc(__FILE__, __LINE__, kFtkMaxFiles, sizeof(FtkFile*)));
    if (!t.slots)
        FtkPushError(ERR_NO_MEM);
    t.used = 0;
    t.currentIndex = 0;
}

void FtkFileTableAdd(FtkFile* file)
{
    FtkFileTable& t = Table();
    if (!t.slots) {
        FtkFileTableInit();
        if (FtkErrorPending())
            return;
    }
    // Reuses the first hole below used, else appends at used. With used 3 and slot 1 freed, the
    // file takes slot 1 and used stays 3.
    uint32_t candidate = t.used;
    for (uint32_t i = 0; i < t.used; ++i) {
        if (!t.slots[i]) {
            candidate = i;
            break;
        }
    }
    // Reached only when there is no hole and every slot up to kFtkMaxFiles is taken.
    if (candidate >= kFtkMaxFiles) {
        file->slot = kFtkNoSlot;
        FtkPushError(ERR_TOO_MANY_FILES);
        return;
    }
    t.slots[candidate] = file;
    file->slot = static_cast<uint8_t>(candidate);
    // The loop hands out the current generation and advances the counter, wrapping from 0x7FFFFFFF
    // to 1, so 0 is never given and values fit in 31 bits.
    uint32_t generation = gNextGeneration.load(std::memory_order_relaxed);
    uint32_t next;
    do
        next = generation >= 0x7FFFFFFFu ? 1 : generation + 1;
    while (!gNextGeneration.compare_exchange_weak(generation, next, std::memory_order_relaxed));
    file->generation = generation;
    if (candidate == t.used)
        ++t.used;
}

void FtkFileTableRemove(FtkFile* file)
{
    FtkFileTable& t = Table();
    if (!file || !t.slots || file->slot >= kFtkMaxFiles)
        return;
    // Only a slot that still holds this record is cleared, so a stale record cannot free another
    // file's slot.
    if (t.slots[file->slot] == file) {
        t.slots[file->slot] = nullptr;
        file->slot = kFtkNoSlot;
    }
}

FtkFile* FtkFileByIndex(uint8_t index)
{
    FtkFileTable& t = Table();
    // An index at or beyond used gives null, and so does a hole.
    if (!t.slots || index >= t.used)
        return nullptr;
    return t.slots[index];
}

FtkFile* FtkFileFindByName(const char* name)
{
    FtkFileTable& t = Table();
    if (!name || !t.slots)
        return nullptr;
    for (uint32_t i = 0; i < t.used; ++i) {
        if (t.slots[i] && t.slots[i]->name && std::strcmp(t.slots[i]->name, name) == 0)
            return t.slots[i];
    }
    return nullptr;
}

bool FtkFileIndexIsOpen(uint8_t index)
{
    return index != kFtkNoSlot && FtkFileByIndex(index) != nullptr;
}

uint32_t FtkFileUsedSlots()
{
    return Table().used;
}

uint32_t FtkFileSlotGeneration(uint8_t index)
{
    FtkFile* file = FtkFileByIndex(index);
    return file ? file->generation : 0;
}

void FtkSetCurrentFile(FtkFile* file)
{
    FtkFileTable& t = Table();
    t.current = file;
    // A null file makes index 0 current.
    t.currentIndex = file ? file->slot : 0;
}

void FtkSetCurrentFileByIndex(uint8_t index)
{
    // An unknown index leaves the current file as it was.
    if (FtkFile* file = FtkFileByIndex(index))
        FtkSetCurrentFile(file);
}

FtkFile* FtkCurrentFileRecord()
{
    return Table().current;
}

FILE* FtkCurrentFile()
{
    FtkFile* file = Table().current;
    return file ? file->stream : nullptr;
}

uint8_t FtkCurrentFileIndex()
{
    return Table().currentIndex;
}

long FtkFileTell()
{
    FtkFile* file = Table().current;
    if (!file || !file->stream)
        return -1;
    // An unknown position is asked of the stream once and cached.
    if (file->position < 0)
        file->position = std::ftell(file->stream);
    return file->position;
}

int FtkFileSeek(long position)
{
    FtkFile* file = Table().current;
    if (!file || !file->stream)
        return -1;
    // A seek to the known position costs nothing; a negative target falls through.
    if (position >= 0 && position == file->position)
        return 0;
    // Reading goes by position: a seek only moves it.
    if ((file->mode & kFtkModeRead) && file->buffer) {
        // In read mode a negative position is refused and the stream is never moved, since reads
        // use pread.
        if (position < 0)
            return -1;
        file->position = position;
        return 0;
    }
    const int result = std::fseek(file->stream, position, SEEK_SET);
    // A failed fseek leaves the position unknown.
    file->position = result == 0 ? position : -1;
    return result;
}

bool FtkFileRead(void* bytes, size_t count)
{
    FtkFile* file = Table().current;
    if (!file || !file->stream)
        return false;
    // A written file, or a read whose buffer could not be had, goes through stdio and keeps the
    // tracked position in step.
    if (!(file->mode & kFtkModeRead) || !file->buffer) {
        const bool read = std::fread(bytes, 1, count, file->stream) == count;
        FtkFileAdvance(read, count);
        return read;
    }
    auto* out = static_cast<unsigned char*>(bytes);
    const int fd = fileno(file->stream);
    while (count > 0) {
        if (file->position < 0)
            return false;
        // Bytes inside the buffered block are copied first. With bufferStart 65536, bufferFill
        // 65536 and position 70000, inBuffer is 4464 and up to 61072 bytes are copied.
        const long inBuffer = file->position - file->bufferStart;
        if (inBuffer >= 0 && inBuffer < long(file->bufferFill)) {
            const size_t n = std::min<size_t>(count, size_t(long(file->bufferFill) - inBuffer));
            std::memcpy(out, file->buffer + inBuffer, n);
            out += n;
            count -= n;
            file->position += long(n);
            continue;
        }
        // A large read goes straight into the caller's bytes.
        const bool direct = count >= file->bufferSize;
        unsigned char* target = direct ? out : reinterpret_cast<unsigned char*>(file->buffer);
        const size_t want = direct ? count : file->bufferSize;
        ssize_t got;
        do {
            // pread reads at an absolute offset without moving the stream; an interrupted call is
            // retried.
            got = ::pread(fd, target, want, off_t(file->position));
        } while (got < 0 && errno == EINTR);
        // End of file or an error ends the read with false; bytes already copied stay, and the
        // position has moved past them.
        if (got <= 0)
            return false;
        // The watcher is told the furthest offset read so far.
        if (file->readWatch)
            file->readWatch(file->readWatchData, file->position + long(got));
        if (direct) {
            out += got;
            count -= size_t(got);
            file->position += long(got);
        } else {
            // Refills the block at the position; the next pass of the loop copies from it, even
            // when the read was short.
            file->bufferStart = file->position;
            file->bufferFill = uint32_t(got);
        }
    }
    return true;
}

void FtkFileAdvance(bool done, size_t count)
{
    FtkFile* file = Table().current;
    if (!file)
        return;
    // A failed step, or one that would pass LONG_MAX, leaves the position unknown.
    if (done && file->position >= 0 && count <= size_t(LONG_MAX - file->position))
        file->position += long(count);
    else
        file->position = -1;
}

long FtkFileSize()
{
    FILE* stream = FtkCurrentFile();
    if (!stream)
        return -1;
    // A read file takes its size from fstat. A written one seeks to the end and back; if it cannot
    // get back, the position is marked unknown.
    if (Table().current->mode & kFtkModeRead) {
        struct stat status;
        return fstat(fileno(stream), &status) == 0 ? long(status.st_size) : -1;
    }
    long here = std::ftell(stream);
    if (here < 0 || std::fseek(stream, 0, SEEK_END) != 0)
        return -1;
    long size = std::ftell(stream);
    if (std::fseek(stream, here, SEEK_SET) != 0)
        Table().current->position = -1;
    return size;
}

// Makes the record's buffer stdio's full buffer; setvbuf must come before any I/O on the stream.
static void InstallBuffer(FtkFile* file)
{
    if (file->buffer)
        std::setvbuf(file->stream, file->buffer, _IOFBF, file->bufferSize);
}

FtkFile* FtkFileOpen(const char* name, const char* mode)
{
    if (!name || !mode) {
        FtkPushError(ERR_INVALID_ARG);
        return nullptr;
    }
    // Looked up before the new record joins the table, so it cannot find itself.
    FtkFile* existing = FtkFileFindByName(name);
    FtkFile* file = FtkFileRecordCreate();
    // Any error still pending, even one from an earlier call, refuses the open.
    if (FtkErrorPending() || !file) {
        FtkPushError(ERR_INIT_FAILED);
        return nullptr;
    }
    // A full table leaves the record without a slot and an error pending, which the check below
    // catches.
    FtkFileTableAdd(file);
    file->name = FtkStrDup(name);
    if (!file->name)
        FtkPushError(ERR_NO_MEM);
    if (FtkErrorPending()) {
        // A record that got no slot is freed here rather than leaked.
        FtkFileTableRemove(file);
        FreeRecord(file);
        return nullptr;
    }
    // The first 'r' or 'w' in the mode decides: "rb" and "r+b" read, while a mode with neither,
    // such as "ab", fails.
    size_t length = FtkCheckNameLength(mode, 30);
    for (size_t i = 0; i < length; ++i) {
        if (mode[i] == 'r') {
            file->mode = kFtkModeRead;
            break;
        }
        if (mode[i] == 'w') {
            file->mode = kFtkModeWrite;
            break;
        }
    }
    if (file->mode == 0) {
        FtkFileTableRemove(file);
        FreeRecord(file);
        FtkPushError(ERR_INIT_FAILED);
        return nullptr;
    }
    // The same mode returns the open record, and the new one is dropped. Otherwise a reader is
    // renamed to a temporary so it keeps its bytes while the name is written anew, and a writer is
    // closed.
    if (existing) {
        if (existing->mode == file->mode) {
            FtkFileTableRemove(file);
            FreeRecord(file);
            return existing;
        }
        if (existing->mode & kFtkModeRead) {
            FtkFileMoveToTemporary(existing);
            if (FtkErrorPending()) {
                FtkFileTableRemove(file);
                FreeRecord(file);
                return nullptr;
            }
        } else {
            FtkFileClose(existing);
        }
    }
    // Through the platform layer: a device or FIFO given as a 3DS file is
    // refused at once instead of blocking.
    // A file written is opened for reading too where it can be (a regular
    // file): the lengths of its chunks are mended in blocks read back (see
    // FtkChunkTreeWrite).
    if (file->mode == kFtkModeRead)
        file->stream = duzplatform::OpenFile(name, "rb");
    else if (!(file->stream = duzplatform::OpenFile(name, "w+b")))
        file->stream = duzplatform::OpenFile(name, "wb");
    if (!file->stream) {
        FtkFileTableRemove(file);
        FreeRecord(file);
        FtkPushError(ERR_OPENING_FILE);
        return nullptr;
    }
    // If the read buffer cannot be had, it stays null and FtkFileRead falls back to stdio.
    if (file->mode & kFtkModeRead) {
        // Read by position into the buffer, not through the stream.
        file->buffer = static_cast<char*>(FtkMemAlloc(__FILE__, __LINE__, kReadBufferSize));
        if (file->buffer)
            file->bufferSize = kReadBufferSize;
        file->position = 0;
        return file;
    }
    // Installed before anything is written, as setvbuf requires.
    file->buffer = static_cast<char*>(FtkMemAlloc(__FILE__, __LINE__, kBufferSize));
    if (file->buffer) {
        file->bufferSize = kBufferSize;
        InstallBuffer(file);
    }
    return file;
}

void FtkFileClose(FtkFile* file)
{
    if (!file)
        return;
    bool failed = false;
    if (file->stream)
        failed = std::fclose(file->stream) != 0;
    // A file moved to a temporary deletes it on close.
    if (file->temporary && file->name)
        std::remove(file->name);
    FtkFileTableRemove(file);
    // Closing the current file resets it, so no primitive can reach the freed record.
    FtkFileTable& t = Table();
    if (t.current == file) {
        t.current = nullptr;
        t.currentIndex = 0;
    }
    FreeRecord(file);
    // Pushed after the record is freed, so a failed close still releases everything.
    if (failed)
        FtkPushError(ERR_CLOSING_FILE);
}

void FtkCloseAllFiles()
{
    FtkFileTable& t = Table();
    if (t.slots) {
        // Stops at the first pending error, even an earlier one, and then keeps the table.
        // FtkReset below clears errors first and closes every file regardless.
        for (uint32_t i = 0; i < t.used; ++i) {
            FtkFileClose(t.slots[i]);
            if (FtkErrorPending())
                return;
        }
        FtkMemFree(t.slots);
    }
    t.slots = nullptr;
    t.used = 0;
    t.current = nullptr;
    t.currentIndex = 0;
}

void FtkReset()
{
    FtkErrorReset();
    FtkFileTable& t = Table();
    if (t.slots) {
        for (uint32_t i = 0; i < t.used; ++i)
            FtkFileClose(t.slots[i]);
        FtkMemFree(t.slots);
    }
    t.slots = nullptr;
    t.used = 0;
    t.current = nullptr;
    t.currentIndex = 0;
    // Drops any close errors, leaving the toolkit clean.
    FtkErrorReset();
}

void FtkFileMoveToTemporary(FtkFile* file)
{
    if (!file || !file->name || !file->stream) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    // Saved before the close so that reading resumes at the same place in the moved file.
    long position = file->position >= 0 ? file->position : std::ftell(file->stream);
    int closed = std::fclose(file->stream);
    file->stream = nullptr;
    if (closed != 0) {
        FtkPushError(ERR_CLOSING_FILE);
        return;
    }
    // The temporary goes in the same folder, so the rename never crosses a file system.
    std::string folder = file->name;
    // Keeps everything up to the last separator: "dir/a.3ds" gives "dir/ftkXXXXXX", and a bare
    // name gives "ftkXXXXXX" in the working folder.
    size_t cut = folder.find_last_of("/:\\");
    folder = cut == std::string::npos ? std::string() : folder.substr(0, cut + 1);
    std::string temp = folder + "ftkXXXXXX";
    // mkstemp makes a unique empty file, closed at once; the rename then puts the data in its
    // place.
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        FtkPushError(ERR_OPENING_FILE);
        return;
    }
    ::close(fd);
    // On failure the empty temporary is removed and the file keeps its name, now without a stream.
    if (std::rename(file->name, temp.c_str()) != 0) {
        std::remove(temp.c_str());
        FtkPushError(ERR_OPENING_FILE);
        return;
    }
    char* copy = FtkStrDup(temp.c_str());
    if (!copy) {
        FtkPushError(ERR_NO_MEM);
        return;
    }
    // Marked so that FtkFileClose deletes it.
    file->temporary = 1;
    FtkMemFree(file->name);
    file->name = copy;
    file->stream = std::fopen(file->name, "rb");
    if (!file->stream) {
        FtkPushError(ERR_OPENING_FILE);
        return;
    }
    // The buffer still holds the same bytes; the position is the file's own.
    if (!(file->mode & kFtkModeRead))
        InstallBuffer(file);
    // The saved position is restored in the new stream; if it cannot be, the position is unknown.
    file->position = position >= 0 && std::fseek(file->stream, position, SEEK_SET) == 0 ? position : -1;
}

} // namespace duzsdk
