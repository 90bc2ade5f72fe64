/*
 * Implements the SDK's file on a standard-I/O stream opened through the platform layer, plus the
 * line reader and formatted-text helpers it uses. Each KFile owns a heap Handle holding the
 * stream, the open flag and a short-read flag, and every method checks the open flag before
 * touching the stream. Typed reads go through ReadExact, which fills a byte array, then through
 * ValueOf, which reverses the bytes if asked and copies them into the value. Printf and VPrintf
 * format into a KFormattedText and hand the result to Write. Read-only opens get a 64 KB stream
 * buffer that is kept and reused across reopens.
 */
#include "sdk/base/KFile.h"

#include <cstring>

#include "platform/PlatformFile.h"
#include "sdk/base/KMemory.h"

namespace duzsdk {

namespace {

void ReverseBytes(unsigned char* bytes, size_t count)
{
    // Swaps pairs from both ends inward: for 4 bytes it swaps 0 with 3, then 1 with 2, and stops
    // once i reaches j.
    for (size_t i = 0, j = count - 1; i < j; ++i, --j) {
        const unsigned char t = bytes[i];
        bytes[i] = bytes[j];
        bytes[j] = t;
    }
}

// The value the bytes read hold, their order reversed with `swap`; 0 when
// the read failed. Also stored in `out` when given.
template <typename T>
T ValueOf(bool read, unsigned char (&bytes)[sizeof(T)], bool swap, T* out)
{
    // Starting at zero means a failed read yields 0, both as the return value and in out.
    T value = 0;
    if (read) {
        if (swap)
            ReverseBytes(bytes, sizeof(T));
        std::memcpy(&value, bytes, sizeof(T));
    }
    if (out != nullptr)
        *out = value;
    return value;
}

// Maps the SDK origins 0, 1 and 2 to the stdio constants; any other value, such as 7, falls to
// SEEK_SET.
int StdioOrigin(int origin)
{
    switch (origin) {
    case 1:
        return SEEK_CUR;
    case 2:
        return SEEK_END;
    default:
        return SEEK_SET;
    }
}

}  // namespace

KFormattedText::KFormattedText(const char* format, va_list arguments)
{
    if (format == nullptr)
        return;
    // The first vsnprintf consumes the arguments, so the second pass into the heap block needs its
    // own copy.
    va_list again;
    va_copy(again, arguments);
    // vsnprintf returns the length the full text needs, without its terminator. A 20000-character
    // result returns 20000 here, which leads to a 20001-byte heap block.
    const int needed = std::vsnprintf(small_, sizeof(small_), format, arguments);
    if (needed >= 0) {
        // The comparison is strict because the terminator needs a byte: 16383 characters fit in
        // the 16384-byte buffer, 16384 do not.
        if (static_cast<size_t>(needed) < sizeof(small_)) {
            text_ = small_;
            length_ = static_cast<size_t>(needed);
        } else {
            // Longer texts are written whole rather than cut at the work buffer.
            heap_ = static_cast<char*>(KMemAlloc(static_cast<size_t>(needed) + 1));
            // If allocation fails or the second pass gives another length, text_ stays null and
            // Valid() reports false.
            if (heap_ != nullptr &&
                std::vsnprintf(heap_, static_cast<size_t>(needed) + 1, format, again) == needed) {
                text_ = heap_;
                length_ = static_cast<size_t>(needed);
            }
        }
    }
    // Only the copy is ended here; the caller's list is ended by the caller, as Printf does.
    va_end(again);
}

KFormattedText::~KFormattedText()
{
    KMemFree(heap_);
}

char* KStdioReadLine(char* buffer, int capacity, FILE* stream)
{
    if (capacity <= 0 || buffer == nullptr)
        return nullptr;
    if (stream == nullptr) {
        buffer[0] = '\0';
        return nullptr;
    }
    int used = 0;
    // One slot is kept for the terminator.
    while (used < capacity - 1) {
        const int c = std::getc(stream);
        if (c == EOF) {
            buffer[used] = '\0';
            // An end of file in the middle of a line still returns the partial line; only an empty
            // read gives null.
            return used == 0 ? nullptr : buffer;
        }
        buffer[used++] = static_cast<char>(c);
        if (c == '\n')
            break;
        if (c == '\r') {
            // CR LF stays a pair when it fits; anything else after a CR belongs
            // to the next line.
            const int next = std::getc(stream);
            // With capacity 3 and input "a\r\n", the buffer is full after "a\r", so the LF is
            // pushed back and the next call returns "\n" alone.
            if (next == '\n' && used < capacity - 1)
                buffer[used++] = '\n';
            else if (next != EOF)
                std::ungetc(next, stream);
            break;
        }
    }
    buffer[used] = '\0';
    return buffer;
}

int KFileRemove(const KString& path)
{
    return duzplatform::RemoveFile(path.Buffer());
}

// The Handle lives on the heap for the file's whole life; the destructor closes the stream before
// deleting it.
KFile::KFile() : handle_(new Handle), fileName_() {}

KFile::~KFile()
{
    Close();
    delete handle_;
}

bool KFile::Open(const char* path, const char* mode)
{
    if (handle_->open)
        Close();
    fileName_.AssignText(path != nullptr ? path : "");
    handle_->stream = duzplatform::OpenFile(path, mode);
    handle_->open = handle_->stream != nullptr;
    // Resetting this keeps a short read on an earlier file from showing as an error on this one.
    handle_->readFailed = false;
    // Readers seek to each record of a file: a seek that lands in the
    // buffer costs no system call, and records are a few KB.
    if (handle_->open && mode != nullptr && mode[0] == 'r' && std::strchr(mode, '+') == nullptr) {
        // setvbuf must come before any I/O on the stream, which is why it is called right after
        // opening.
        if (handle_->readBuffer == nullptr)
            handle_->readBuffer.reset(new char[kReadBufferSize]);
        std::setvbuf(handle_->stream, handle_->readBuffer.get(), _IOFBF, kReadBufferSize);
    }
    return handle_->open;
}

bool KFile::OpenMode(const char* path, int mode, bool text)
{
    static const char* const kModeTexts[] = {"r", "w", "w+", "a"};
    // An invalid mode still closes any open file and records the path, just as a failed Open does.
    if (mode < kModeRead || mode > kModeAppend) {
        if (handle_->open)
            Close();
        fileName_.AssignText(path != nullptr ? path : "");
        return false;
    }
    // The longest mode text, such as "w+b", takes three characters plus the terminator.
    char modeText[4];
    std::snprintf(modeText, sizeof(modeText), "%s%s", kModeTexts[mode], text ? "t" : "b");
    return Open(path, modeText);
}

bool KFile::Close()
{
    if (!handle_->open)
        return false;
    // A write that failed inside the stream's buffer shows up here at the latest.
    const bool hadError = std::ferror(handle_->stream) != 0;
    const bool closed = std::fclose(handle_->stream) == 0;
    handle_->stream = nullptr;
    handle_->open = false;
    handle_->readFailed = false;
    return closed && !hadError;
}

size_t KFile::Read(void* buffer, size_t count)
{
    if (!handle_->open || buffer == nullptr || count == 0)
        return 0;
    return std::fread(buffer, 1, count, handle_->stream);
}

char* KFile::ReadLine(char* buffer, int capacity)
{
    if (!handle_->open)
        return nullptr;
    return KStdioReadLine(buffer, capacity, handle_->stream);
}

bool KFile::ReadExact(void* bytes, size_t count)
{
    if (!handle_->open)
        return false;
    // Only the short-read flag is set here; GetError reports it together with the stream's own
    // error flag.
    if (std::fread(bytes, 1, count, handle_->stream) == count)
        return true;
    // A value cut off by the end of the file is a failed read, not a value.
    handle_->readFailed = true;
    return false;
}

int32_t KFile::ReadInt32(int32_t* out, bool swap)
{
    unsigned char bytes[sizeof(int32_t)] = {};
    return ValueOf(ReadExact(bytes, sizeof(bytes)), bytes, swap, out);
}

int16_t KFile::ReadInt16(int16_t* out, bool swap)
{
    unsigned char bytes[sizeof(int16_t)] = {};
    return ValueOf(ReadExact(bytes, sizeof(bytes)), bytes, swap, out);
}

int8_t KFile::ReadByte(int8_t* out)
{
    unsigned char byte = 0;
    int8_t value = 0;
    // A single byte has no order to reverse, so there is no swap parameter.
    if (ReadExact(&byte, 1))
        value = static_cast<int8_t>(byte);
    if (out != nullptr)
        *out = value;
    return value;
}

size_t KFile::Write(const void* data, size_t count)
{
    if (!handle_->open || data == nullptr || count == 0)
        return 0;
    return std::fwrite(data, 1, count, handle_->stream);
}

bool KFile::Flush()
{
    if (!handle_->open)
        return false;
    return std::fflush(handle_->stream) == 0;
}

bool KFile::Seek(int origin, int64_t offset)
{
    if (!handle_->open)
        return false;
    return duzplatform::SeekFile(handle_->stream, offset, StdioOrigin(origin)) == 0;
}

int64_t KFile::Tell()
{
    if (!handle_->open)
        return 0;
    return duzplatform::TellFile(handle_->stream);
}

bool KFile::SeekFromStart(int64_t offset)
{
    if (!handle_->open)
        return false;
    return duzplatform::SeekFile(handle_->stream, offset, SEEK_SET) == 0;
}

bool KFile::IsOpen() const
{
    return handle_->open;
}

const KString& KFile::GetFileName() const
{
    return fileName_;
}

int KFile::GetError()
{
    if (!handle_->open)
        return 0;
    return (std::ferror(handle_->stream) != 0 || handle_->readFailed) ? 1 : 0;
}

void KFile::ClearError()
{
    if (!handle_->open)
        return;
    std::clearerr(handle_->stream);
    // The short-read flag is cleared along with the stream's flags, so GetError returns 0
    // afterwards.
    handle_->readFailed = false;
}

bool KFile::IsEOF()
{
    if (!handle_->open)
        return false;
    return std::feof(handle_->stream) != 0;
}

size_t KFile::Printf(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const size_t written = VPrintf(format, arguments);
    va_end(arguments);
    return written;
}

size_t KFile::VPrintf(const char* format, va_list arguments)
{
    if (!IsOpen())
        return 0;
    // The formatter, with its 16384-byte buffer, lives on the stack for this call.
    KFormattedText text(format, arguments);
    if (!text.Valid())
        return 0;
    return Write(text.Text(), text.Length());
}

int KFile::Truncate(int64_t length)
{
    if (!handle_->open)
        return -1;
    return duzplatform::TruncateFile(handle_->stream, length);
}

// A disk file has no memory block behind it, so the size is reported as 0.
void* KFile::GetBuffer(size_t* outSize)
{
    if (outSize != nullptr)
        *outSize = 0;
    return nullptr;
}

}  // namespace duzsdk
