#include <algorithm>
#include <bit>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include "platform/ThreadObject.h"
#include "sdk/base/KChainedFile.h"
#include "sdk/io/KDuz.h"
#include "sdk/io/KDuzAsciiText.h"
#include "sdk/io/KDuzBytes.h"
#include "sdk/io/KDuzNumberText.h"

namespace duzsdk {

namespace {

// A value's text after a comma unless it is the field's first: what
// printf gives for the same format, without printf's cost (std::to_chars
// with a precision or integer formats as printf does in the "C" locale).
template <typename... Format>
size_t ValueText(char* text, size_t size, bool first, Format... format)
{
    char* start = text;
    if (!first)
        *start++ = ',';
    const auto result = std::to_chars(start, text + size, format...);
    return result.ec == std::errc() ? static_cast<size_t>(result.ptr - text) : 0;
}

// The same for a double as "%.15g" writes it; `text` has room for a comma
// and kDuzDoubleTextSize characters.
size_t DoubleValueText(char* text, bool first, double value)
{
    char* start = text;
    if (!first)
        *start++ = ',';
    return static_cast<size_t>(KDuzDoubleText(start, value) - text);
}

}  // namespace

namespace {

constexpr int kWrapColumn = 120;
constexpr char kNotOpened[] = "Write field error : Field not opened";
constexpr char kNullValue[] = "Write field error : NULL value";

}  // namespace

namespace {

// The largest write buffer a finished write grew, for the next write: its
// pages are touched already, and the next write neither copies its bytes
// through the growing steps again nor gives the heap back in between.
struct SpareWriteBuffer {
    std::unique_ptr<unsigned char[]> buffer;
    size_t capacity = 0;
};
// The thread's, or null when memory for it cannot be had (nothing is kept).
SpareWriteBuffer* SpareOfThread()
{
    static duzplatform::ThreadObject<SpareWriteBuffer> spares;
    return spares.Get();
}

}  // namespace

void KDuz::KeepWriteBufferForNext()
{
    SpareWriteBuffer* spare = writeBuffer_ != nullptr && writeBufferCapacity_ > 4096 ? SpareOfThread() : nullptr;
    if (spare != nullptr && writeBufferCapacity_ > spare->capacity) {
        spare->buffer = std::move(writeBuffer_);
        spare->capacity = writeBufferCapacity_;
    }
    writeBuffer_.reset();
    writeBufferCapacity_ = 0;
    writeBufferUsed_ = 0;
    writeBufferStart_ = -1;
}

const char* const KDuz::kBinaryLimitText =
    "Write field error : a binary DUZ file cannot pass 4 GiB (4294967295 bytes; its offsets are 32-bit); "
    "write this scene as ASCII";

bool KDuz::BinaryEndFits(int64_t end)
{
    if (!binary_ || end <= kBinaryFileLimit)
        return true;
    if (!error_.HasError())
        error_.SetLastErrorWithText(kErrorNoSpaceLeft, kBinaryLimitText);
    return false;
}

// The buffer is empty or full, or the bytes are more than it holds.
bool KDuz::WriteBytesSlow(const void* data, size_t count)
{
    if (count == 0)
        return true;
    if (stream_ == nullptr)
        return false;
    if (binary_ && !BinaryEndFits(WritePosition() + static_cast<int64_t>(count)))
        return false;
    const size_t needed = writeBufferUsed_ + count;
    if (needed > writeBufferCapacity_ && writeBufferCapacity_ < kWriteBufferSize && needed <= kWriteBufferSize) {
        size_t capacity = writeBufferCapacity_ == 0 ? 4096 : writeBufferCapacity_;
        while (capacity < needed)
            capacity *= 2;
        capacity = std::min(capacity, kWriteBufferSize);
        // Past the first step the spare buffer is taken if it is large
        // enough: it holds pages already touched.
        std::unique_ptr<unsigned char[]> grown;
        SpareWriteBuffer* spare = capacity > 4096 ? SpareOfThread() : nullptr;
        if (spare != nullptr && spare->buffer != nullptr && spare->capacity >= capacity) {
            grown = std::move(spare->buffer);
            capacity = spare->capacity;
            spare->capacity = 0;
        } else {
            grown.reset(new unsigned char[capacity]);
        }
        if (writeBufferUsed_ != 0)
            std::memcpy(grown.get(), writeBuffer_.get(), writeBufferUsed_);
        writeBuffer_ = std::move(grown);
        writeBufferCapacity_ = capacity;
    }
    if (writeBufferStart_ >= 0 && count > writeBufferCapacity_ - writeBufferUsed_ &&
        !FlushWritesBeforeOpenRecords())
        return false;
    if (writeBufferStart_ >= 0 && count > writeBufferCapacity_ - writeBufferUsed_ && !FlushWrites())
        return false;
    if (count > writeBufferCapacity_) {
        streamTouched_ = true;
        const bool written = stream_->Write(data, count) == count;
        if (!written && !error_.HasError())
            error_.SetLastError(kErrorNoSpaceLeft);
        return written;
    }
    if (writeBufferStart_ < 0) {
        writeBufferStart_ = stream_->Tell();
        if (writeBufferStart_ < 0)
            return false;
    }
    std::memcpy(writeBuffer_.get() + writeBufferUsed_, data, count);
    writeBufferUsed_ += count;
    return true;
}

// Hands the buffered bytes to the stream, which stands where they start:
// nothing else moves it while bytes are buffered.
bool KDuz::FlushWrites()
{
    if (writeBufferStart_ < 0)
        return true;
    const size_t count = writeBufferUsed_;
    streamTouched_ = true;
    const bool written = stream_ != nullptr && stream_->Write(writeBuffer_.get(), count) == count;
    writeBufferUsed_ = 0;
    writeBufferStart_ = -1;
    if (!written && !error_.HasError())
        error_.SetLastError(kErrorNoSpaceLeft);
    return written;
}

bool KDuz::FlushWritesBeforeOpenRecords()
{
    if (!binary_ || writeBufferStart_ < 0)
        return FlushWrites();
    // Heads deeper in the tree start later: the first one still buffered
    // starts the bytes to keep.
    size_t keep = writeBufferUsed_;
    for (int level = 0; level <= level_; ++level) {
        const int64_t start = slots_[level].start;
        if (start != 0 && start >= writeBufferStart_) {
            keep = static_cast<size_t>(start - writeBufferStart_);
            break;
        }
    }
    const size_t kept = writeBufferUsed_ - keep;
    if (keep == 0 || keep == writeBufferUsed_ || kept > writeBufferCapacity_ / 4)
        return FlushWrites();
    streamTouched_ = true;
    const bool written = stream_ != nullptr && stream_->Write(writeBuffer_.get(), keep) == keep;
    std::memmove(writeBuffer_.get(), writeBuffer_.get() + keep, kept);
    writeBufferStart_ += static_cast<int64_t>(keep);
    writeBufferUsed_ = kept;
    if (!written && !error_.HasError())
        error_.SetLastError(kErrorNoSpaceLeft);
    return written;
}

int64_t KDuz::WritePosition()
{
    if (writeBufferStart_ >= 0)
        return writeBufferStart_ + static_cast<int64_t>(writeBufferUsed_);
    return stream_ != nullptr ? stream_->Tell() : -1;
}

bool KDuz::CheckStreamError()
{
    // Buffered bytes cannot fail yet: only a flush can change the stream's state.
    if (!streamTouched_)
        return true;
    streamTouched_ = false;
    if (stream_->GetError() != 0) {
        error_.SetLastError(kErrorNoSpaceLeft);
        return false;
    }
    return true;
}

// False when the call must not write: an error is already set (its index in
// `result`) or nothing is open (0 in `result`).
bool KDuz::WriteGuard(int* result)
{
    if (error_.HasError()) {
        *result = error_.GetLastErrorIndex();
        return false;
    }
    *result = 0;
    // Bytes are buffered only while the stream is open.
    return writeBufferStart_ >= 0 || IsOpen();
}

int KDuz::CountValue(uint32_t bytes)
{
    if (valueCounter_ == 0)
        error_.SetLastErrorWithText(kErrorInvalidData, kNotOpened);
    ++valueCounter_;
    RecordSlot& slot = slots_[level_];
    ++slot.valueCount;
    slot.byteLength += bytes;
    return valueCounter_;
}

// ---------------------------------------------------------------- ASCII text

bool KDuz::WriteAsciiHeader()
{
    int major = 0, minor = 0, revision = 0;
    KDuzSplitVersion(fileVersion_, &major, &minor, &revision);
    char first[96];
    std::snprintf(first, sizeof(first), "; DUZ %d.%d.%d project file\n", major, minor, revision);
    // Written as it stands: a header memory could not join would leave
    // the file without it.
    static const char kRest[] = "; Written by the DUZ scene SDK. Fields are read by name; keep the\n"
                                "; indentation and braces intact when editing this file by hand.\n"
                                "; ----------------------------------------------------\n\n";
    return WriteBytes(first, std::strlen(first)) && WriteBytes(kRest, sizeof kRest - 1);
}

void KDuz::WriteIndentation()
{
    static const char kBlanks[] = "                                                                ";
    int count = asciiDepth_ * 4;
    while (count > 0) {
        const int n = count < 64 ? count : 64;
        WriteBytes(kBlanks, static_cast<size_t>(n));
        count -= n;
    }
}

namespace {

// The quotes a field name gets in ASCII: a name that opens or closes a
// quote gets the other one; any other name that holds a character that
// ends or splits a name when read is put in quotes (braces too: unquoted,
// they would open or close a block).
struct FieldNameQuotes {
    bool before = false;
    bool after = false;
};

// What a field name holds that matters to its line: a line end, a quote
// inside it, or any character that needs the name quoted. One look at each
// character.
struct FieldNameChars {
    bool lineEnd = false;
    bool innerQuote = false;
    bool special = false;
};

FieldNameChars CharsOf(const char* name, size_t length)
{
    enum : unsigned char { kLineEnd = 1, kSpecial = 2, kQuote = 4 };
    static constexpr struct Kinds {
        unsigned char table[256] = {};
        constexpr Kinds()
        {
            for (unsigned char c : {'@', ':', ';', ',', ' ', '\t', '{', '}'})
                table[c] = kSpecial;
            table[static_cast<unsigned char>('\n')] = table[static_cast<unsigned char>('\r')] = kLineEnd | kSpecial;
            table[static_cast<unsigned char>('"')] = kQuote;
        }
    } kKinds;
    FieldNameChars chars;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char kind = kKinds.table[static_cast<unsigned char>(name[i])];
        if (kind == 0)
            continue;
        chars.lineEnd = chars.lineEnd || (kind & kLineEnd) != 0;
        chars.special = chars.special || (kind & kSpecial) != 0;
        chars.innerQuote = chars.innerQuote || ((kind & kQuote) != 0 && i > 0 && i + 1 < length);
    }
    return chars;
}

FieldNameQuotes QuotesOf(const char* name, size_t length, bool special)
{
    const bool opens = length > 0 && name[0] == '"';
    const bool closes = length > 0 && name[length - 1] == '"';
    if (opens && (!closes || length == 1))
        return {false, true};
    if (closes && !opens)
        return {true, false};
    if (opens && closes)
        return {};
    return special ? FieldNameQuotes{true, true} : FieldNameQuotes{};
}

}  // namespace

KString KDuz::QuoteFieldName(const char* name)
{
    const char* text = name != nullptr ? name : "";
    const size_t length = std::strlen(text);
    const FieldNameQuotes quotes = QuotesOf(text, length, CharsOf(text, length).special);
    KString quoted;
    if (quotes.before)
        quoted += "\"";
    quoted += text;
    if (quotes.after)
        quoted += "\"";
    return quoted;
}

int KDuz::WriteComment(const char* text)
{
    if (!IsOpen()) {
        error_.SetLastErrorWithText(kErrorFileNotOpened, kErrorTexts[kErrorFileNotOpened]);
        return kErrorFileNotOpened;
    }
    if (binary_)
        return 0;
    int result = 0;
    if (!WriteGuard(&result))
        return result;
    WriteIndentation();
    if (text != nullptr && text[0] != '\0') {
        // A line end inside the comment would start a line that is not one:
        // each is written as a space. Written piece by piece, as a copy would
        // take memory that may be gone and leave the comment out.
        WriteBytes(";", 1);
        const char* piece = text;
        for (const char* at = text;; ++at) {
            if (*at != '\0' && *at != '\n' && *at != '\r')
                continue;
            if (at > piece)
                WriteBytes(piece, static_cast<size_t>(at - piece));
            if (*at == '\0')
                break;
            WriteBytes(" ", 1);
            piece = at + 1;
        }
    }
    WriteBytes("\n", 1);
    CheckStreamError();
    return error_.HasError() ? error_.GetLastErrorIndex() : 0;
}

// A value's formatted text, with its separator, and the line wrap.
void KDuz::AsciiWriteValueText(const char* text, size_t length)
{
    WriteBytes(text, length);
    asciiColumn_ += static_cast<int>(length);
    if (asciiColumn_ > kWrapColumn) {
        WriteBytes("\n", 1);
        static constexpr char kSpaces[] = "                                                                ";
        const int indent = asciiDepth_ * asciiDepth_ + 4;
        for (int left = indent; left > 0; left -= static_cast<int>(sizeof(kSpaces) - 1))
            WriteBytes(kSpaces, static_cast<size_t>(std::min(left, static_cast<int>(sizeof(kSpaces) - 1))));
        asciiColumn_ = indent;
    }
}

// ---------------------------------------------------------------- fields

int KDuz::FieldWriteBegin(const char* name)
{
    int result = 0;
    if (!WriteGuard(&result))
        return result;
    if (name == nullptr) {
        error_.SetLastErrorWithText(kErrorInvalidData, kNullValue);
        return kErrorInvalidData;
    }
    if (valueCounter_ != 0)
        error_.SetLastErrorWithText(kErrorInvalidData, "Begin Field error last field not closed");
    if (binary_) {
        const char* bytes = name;
        size_t length = std::strlen(name);
        if (length > 0 && name[0] == '"') {
            // A quoted name is stored without its quotes.
            bytes = name + 1;
            length = length >= 2 ? length - 2 : 0;
        }
        if (length > 255) {
            error_.SetLastErrorWithText(kErrorInvalidData, "Write field error : field name longer than 255 bytes");
            return kErrorInvalidData;
        }
        const int64_t position = WritePosition();
        // Refused before the previous record is closed on it: the file
        // keeps no record whose end lies past the limit.
        if (position < 0 || !BinaryEndFits(position + kNullRecordSize + static_cast<int64_t>(length)))
            return error_.GetLastErrorIndex();
        PatchOpenRecord(position);
        slots_[level_] = RecordSlot{position, 0, 0, 0};
        unsigned char header[kNullRecordSize + 255];
        std::memset(header, 0, kNullRecordSize);
        header[12] = static_cast<unsigned char>(length);
        std::memcpy(header + kNullRecordSize, bytes, length);
        WriteBytes(header, kNullRecordSize + length);
    } else {
        // A line end would split the field's line; an inner quote would end
        // the quoted name early. Neither can be read back.
        const size_t length = std::strlen(name);
        const FieldNameChars chars = CharsOf(name, length);
        if (chars.innerQuote || chars.lineEnd) {
            error_.SetLastErrorWithText(kErrorInvalidData, "Write field error : field name cannot be stored");
            return kErrorInvalidData;
        }
        const FieldNameQuotes quotes = QuotesOf(name, length, chars.special);
        // The line's start in one piece: indentation, name, quotes, ": ".
        const size_t indentation = static_cast<size_t>(asciiDepth_) * 4;
        char line[256];
        if (indentation + length + 4 <= sizeof line) {
            std::memset(line, ' ', indentation);
            size_t used = indentation;
            if (quotes.before)
                line[used++] = '"';
            std::memcpy(line + used, name, length);
            used += length;
            if (quotes.after)
                line[used++] = '"';
            line[used++] = ':';
            line[used++] = ' ';
            WriteBytes(line, used);
        } else {
            WriteIndentation();
            if (quotes.before)
                WriteBytes("\"", 1);
            WriteBytes(name, length);
            if (quotes.after)
                WriteBytes("\"", 1);
            WriteBytes(": ", 2);
        }
    }
    asciiIndent_ = asciiDepth_ * asciiDepth_ + 4;
    asciiColumn_ = asciiIndent_;
    valueCounter_ = 1;
    CheckStreamError();
    return error_.HasError() ? error_.GetLastErrorIndex() : 0;
}

int KDuz::FieldWriteEnd()
{
    int result = 0;
    if (!WriteGuard(&result))
        return result;
    if (!binary_)
        WriteBytes("\n", 1);
    valueCounter_ = 0;
    CheckStreamError();
    return error_.HasError() ? error_.GetLastErrorIndex() : 0;
}

int KDuz::FieldWriteBlockBegin()
{
    int result = 0;
    if (!WriteGuard(&result))
        return result;
    if (valueCounter_ == 0) {
        error_.SetLastErrorWithText(kErrorInvalidData, kNotOpened);
        return kErrorInvalidData;
    }
    // The same limit in both encodings: in ASCII a continuation line is
    // indented by the square of the depth, so deep blocks grow without bound.
    if (level_ + 1 >= kMaxWriteLevels || asciiDepth_ + 1 >= kMaxWriteLevels) {
        error_.SetLastErrorWithText(kErrorInvalidData, "Write field error : blocks nested too deeply");
        return kErrorInvalidData;
    }
    valueCounter_ = 0;
    if (binary_) {
        ++level_;
        slots_[level_] = RecordSlot();
    } else {
        WriteBytes(" {\n", 3);
    }
    ++asciiDepth_;
    CheckStreamError();
    return error_.HasError() ? error_.GetLastErrorIndex() : 0;
}

int KDuz::FieldWriteBlockEnd()
{
    int result = 0;
    if (!WriteGuard(&result))
        return result;
    if (asciiDepth_ <= 0 || (binary_ && level_ <= 0)) {
        error_.SetLastErrorWithText(kErrorInvalidData, "Write field error : no block open");
        return kErrorInvalidData;
    }
    --asciiDepth_;
    if (binary_) {
        WriteNullRecord();
        --level_;
    } else {
        WriteIndentation();
        WriteBytes("}", 1);
    }
    valueCounter_ = 0;
    CheckStreamError();
    return error_.HasError() ? error_.GetLastErrorIndex() : 0;
}

// ---------------------------------------------------------------- values

int KDuz::FieldWriteChar(char value)
{
    int result = 0;
    if (!WriteGuard(&result))
        return result;
    if (binary_) {
        const unsigned char bytes[2] = {'C', static_cast<unsigned char>(value)};
        CountValue(2);
        WriteBytes(bytes, 2);
    } else {
        // Outside quotes these would split or open something when read back.
        if (value == '\0' || std::strchr(",:@\"{} \t\r\n", value) != nullptr) {
            error_.SetLastErrorWithText(kErrorInvalidData, "Write field error : character cannot be stored");
            return kErrorInvalidData;
        }
        char text[3] = {',', value, 0};
        const bool first = valueCounter_ <= 1;
        CountValue(2);
        AsciiWriteValueText(first ? text + 1 : text, first ? 1 : 2);
    }
    CheckStreamError();
    return error_.HasError() ? error_.GetLastErrorIndex() : 0;
}

int KDuz::FieldWriteInt(int value)
{
    int result = 0;
    if (!WriteGuard(&result))
        return result;
    if (binary_) {
        unsigned char bytes[5] = {'I'};
        KDuzStore32(bytes + 1, static_cast<uint32_t>(value), bigEndian_);
        CountValue(5);
        WriteBytes(bytes, 5);
    } else {
        char text[24];
        const size_t n = ValueText(text, sizeof(text), valueCounter_ <= 1, value);
        CountValue(5);
        AsciiWriteValueText(text, n);
    }
    CheckStreamError();
    return error_.HasError() ? error_.GetLastErrorIndex() : 0;
}

int KDuz::FieldWriteInt64(int64_t value)
{
    int result = 0;
    if (!WriteGuard(&result))
        return result;
    if (binary_) {
        unsigned char bytes[9] = {'L'};
        KDuzStore64(bytes + 1, static_cast<uint64_t>(value), bigEndian_);
        CountValue(9);
        WriteBytes(bytes, 9);
    } else {
        char text[32];
        const size_t n = ValueText(text, sizeof(text), valueCounter_ <= 1, value);
        CountValue(9);
        AsciiWriteValueText(text, n);
    }
    CheckStreamError();
    return error_.HasError() ? error_.GetLastErrorIndex() : 0;
}

int KDuz::FieldWriteFloat(float value)
{
    int result = 0;
    if (!WriteGuard(&result))
        return result;
    if (binary_) {
        unsigned char bytes[5] = {'F'};
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof(bits));
        KDuzStore32(bytes + 1, bits, bigEndian_);
        CountValue(5);
        WriteBytes(bytes, 5);
    } else {
        // "%f" keeps six decimals: smaller magnitudes are lost, as the
        // format has always stored them.
        char text[64];
        int n = static_cast<int>(
            ValueText(text, sizeof(text), valueCounter_ <= 1, static_cast<double>(value), std::chars_format::fixed, 6));
        if (std::memchr(text, '.', static_cast<size_t>(n)) != nullptr) {
            while (n > 0 && text[n - 1] == '0')
                --n;
            if (n > 0 && text[n - 1] == '.')
                --n;
        }
        CountValue(5);
        AsciiWriteValueText(text, static_cast<size_t>(n));
    }
    CheckStreamError();
    return error_.HasError() ? error_.GetLastErrorIndex() : 0;
}

int KDuz::FieldWriteDouble(double value)
{
    int result = 0;
    if (!WriteGuard(&result))
        return result;
    if (binary_) {
        unsigned char bytes[9] = {'D'};
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof(bits));
        KDuzStore64(bytes + 1, bits, bigEndian_);
        CountValue(9);
        WriteBytes(bytes, 9);
    } else {
        char text[1 + kDuzDoubleTextSize];
        const size_t n = DoubleValueText(text, valueCounter_ <= 1, value);
        CountValue(9);
        AsciiWriteValueText(text, n);
    }
    CheckStreamError();
    return error_.HasError() ? error_.GetLastErrorIndex() : 0;
}

// ---------------------------------------------------------------- runs of values

// A run is written when it can go as the single calls would go on: a field
// open, no error, and (in binary) room for all of it below the file's
// limit. Otherwise each value takes the single call, which knows what to do.
// Values are encoded into a block on the stack and handed on a block at a
// time: `encode` gives a value's text after a comma (unless it is the
// field's first) in ASCII, its type letter and payload in binary.
template <class Value, class Single, class Encode>
int KDuz::WriteValueRun(const Value* values, size_t count, Single single, Encode encode)
{
    constexpr size_t kBlock = 4096;
    constexpr size_t kLongestValue = 40;
    constexpr uint32_t kBinarySize = 1 + sizeof(Value);
    int result = 0;
    if (count == 0 || !WriteGuard(&result))
        return count == 0 && error_.HasError() ? error_.GetLastErrorIndex() : result;
    const int64_t position = binary_ ? WritePosition() : 0;
    const int indent = asciiDepth_ * asciiDepth_ + 4;
    const bool fits = binary_ ? position >= 0 && count <= uint64_t(kBinaryFileLimit) / kBinarySize &&
                                    position + static_cast<int64_t>(count * kBinarySize) <= kBinaryFileLimit
                              : static_cast<size_t>(indent) + 1 + kLongestValue < kBlock;
    if (valueCounter_ == 0 || !fits) {
        for (size_t i = 0; i < count; ++i)
            result = single(values[i]);
        return result;
    }
    unsigned char block[kBlock];
    auto hand = [&](size_t used) {
        const bool written = WriteBytes(block, used);
        CheckStreamError();
        return written && !error_.HasError();
    };
    auto counted = [&](size_t n) {
        valueCounter_ += static_cast<int>(n);
        RecordSlot& slot = slots_[level_];
        slot.valueCount += static_cast<uint32_t>(n);
        slot.byteLength += static_cast<uint32_t>(n) * kBinarySize;
    };
    if (binary_) {
        // On a little-endian machine a little-endian file takes the bytes as
        // they are in memory.
        const bool asInMemory = std::endian::native == std::endian::little && !bigEndian_;
        const unsigned char tag = std::is_same_v<Value, int> ? 'I' : 'D';
        for (size_t done = 0; done < count;) {
            // Straight into the write buffer while it has room for a run:
            // a copy fewer for large arrays. The run fits the file (above).
            const size_t room = writeBufferStart_ >= 0 ? (writeBufferCapacity_ - writeBufferUsed_) / kBinarySize : 0;
            if (asInMemory && room >= kBlock / kBinarySize) {
                const size_t n = std::min(room, count - done);
                unsigned char* out = writeBuffer_.get() + writeBufferUsed_;
                for (size_t i = 0; i < n; ++i) {
                    out[i * kBinarySize] = tag;
                    std::memcpy(out + i * kBinarySize + 1, values + done + i, sizeof(Value));
                }
                writeBufferUsed_ += n * kBinarySize;
                counted(n);
                done += n;
                continue;
            }
            const size_t n = std::min(kBlock / kBinarySize, count - done);
            if (asInMemory) {
                for (size_t i = 0; i < n; ++i) {
                    block[i * kBinarySize] = tag;
                    std::memcpy(block + i * kBinarySize + 1, values + done + i, sizeof(Value));
                }
            } else {
                for (size_t i = 0; i < n; ++i)
                    encode(values[done + i], reinterpret_cast<char*>(block + i * kBinarySize), false);
            }
            counted(n);
            if (!hand(n * kBinarySize))
                return error_.GetLastErrorIndex();
            done += n;
        }
        return error_.HasError() ? error_.GetLastErrorIndex() : 0;
    }
    size_t used = 0;
    for (size_t i = 0; i < count; ++i) {
        if (kBlock - used < kLongestValue + 1 + static_cast<size_t>(indent)) {
            if (!hand(used))
                return error_.GetLastErrorIndex();
            used = 0;
        }
        const size_t length = encode(values[i], reinterpret_cast<char*>(block + used), valueCounter_ <= 1);
        counted(1);
        used += length;
        asciiColumn_ += static_cast<int>(length);
        if (asciiColumn_ > kWrapColumn) {
            block[used++] = '\n';
            std::memset(block + used, ' ', static_cast<size_t>(indent));
            used += static_cast<size_t>(indent);
            asciiColumn_ = indent;
        }
    }
    if (used > 0 && !hand(used))
        return error_.GetLastErrorIndex();
    return error_.HasError() ? error_.GetLastErrorIndex() : 0;
}

size_t KDuz::MadeRunRoom(size_t itemBytes, size_t items) const
{
    // Less room than this goes through a block, which makes room.
    constexpr size_t kLeastRoom = 4096;
    if (!binary_ || bigEndian_ || std::endian::native != std::endian::little || valueCounter_ == 0 ||
        writeBufferStart_ < 0 || error_.HasError())
        return 0;
    const size_t free = writeBufferCapacity_ - writeBufferUsed_;
    if (free < kLeastRoom || free < itemBytes)
        return 0;
    size_t room = std::min(free / itemBytes, items);
    const int64_t end = writeBufferStart_ + static_cast<int64_t>(writeBufferUsed_);
    if (end + static_cast<int64_t>(room * itemBytes) > kBinaryFileLimit)
        return 0;
    return room;
}

void KDuz::CountMadeRun(size_t values, uint32_t valueBytes)
{
    writeBufferUsed_ += values * valueBytes;
    valueCounter_ += static_cast<int>(values);
    RecordSlot& slot = slots_[level_];
    slot.valueCount += static_cast<uint32_t>(values);
    slot.byteLength += static_cast<uint32_t>(values) * valueBytes;
}

int KDuz::FieldWriteInts(const int* values, size_t count)
{
    const bool binary = binary_;
    const bool bigEndian = bigEndian_;
    return WriteValueRun(
        values, count, [this](int value) { return FieldWriteInt(value); },
        [binary, bigEndian](int value, char* out, bool first) -> size_t {
            if (!binary)
                return ValueText(out, 24, first, value);
            out[0] = 'I';
            KDuzStore32(reinterpret_cast<unsigned char*>(out) + 1, static_cast<uint32_t>(value), bigEndian);
            return 5;
        });
}

int KDuz::FieldWriteDoubles(const double* values, size_t count)
{
    const bool binary = binary_;
    const bool bigEndian = bigEndian_;
    return WriteValueRun(
        values, count, [this](double value) { return FieldWriteDouble(value); },
        [binary, bigEndian](double value, char* out, bool first) -> size_t {
            if (!binary)
                return DoubleValueText(out, first, value);
            uint64_t bits;
            std::memcpy(&bits, &value, sizeof(bits));
            out[0] = 'D';
            KDuzStore64(reinterpret_cast<unsigned char*>(out) + 1, bits, bigEndian);
            return 9;
        });
}

int KDuz::FieldWriteString(const char* text)
{
    int result = 0;
    if (!WriteGuard(&result))
        return result;
    if (text == nullptr) {
        error_.SetLastErrorWithText(kErrorInvalidData, kNullValue);
        return kErrorInvalidData;
    }
    const size_t length = std::strlen(text);
    if (length > 0x7ffffff0u) {
        error_.SetLastErrorWithText(kErrorInvalidData, "Write field error : text too long");
        return kErrorInvalidData;
    }
    if (binary_) {
        // kind::name is stored as name, 0x00, 0x01, kind: as long as the text.
        const char* mark = nullptr;
        const char* const end = text + length;
        for (const char* at = text; mark == nullptr && end - at >= 2; ++at) {
            at = static_cast<const char*>(std::memchr(at, ':', static_cast<size_t>(end - at - 1)));
            if (at == nullptr)
                break;
            if (at[1] == ':')
                mark = at;
        }
        unsigned char header[5] = {'S'};
        KDuzStore32(header + 1, static_cast<uint32_t>(length), bigEndian_);
        CountValue(5 + static_cast<uint32_t>(length));
        WriteBytes(header, 5);
        if (mark != nullptr) {
            const size_t kind = static_cast<size_t>(mark - text);
            WriteBytes(mark + 2, length - kind - 2);
            WriteBytes("\0\x01", 2);
            WriteBytes(text, kind);
        } else {
            WriteBytes(text, length);
        }
    } else {
        const bool first = valueCounter_ <= 1;
        CountValue(5 + static_cast<uint32_t>(length));
        if (!first)
            WriteBytes(", ", 2);
        const size_t openingLength = first ? 1 : 3;
        if (std::strpbrk(text, "\"\n\r") == nullptr) {
            WriteBytes("\"", 1);
            WriteBytes(text, length);
            asciiColumn_ += static_cast<int>(openingLength + length);
        } else {
            // Written with escapes (KDuzAsciiEscape), which keep it on its line.
            const std::string escaped = KDuzAsciiEscape(text, length);
            WriteBytes(escaped.data(), escaped.size() - 1);
            asciiColumn_ += static_cast<int>(openingLength + escaped.size() - 2);
        }
        AsciiWriteValueText("\"", 1);
    }
    CheckStreamError();
    return error_.HasError() ? error_.GetLastErrorIndex() : 0;
}

int KDuz::FieldWriteStrings(const char* const* texts, size_t count)
{
    // Built aside and handed over at once; anything out of the ordinary
    // (a kind::name text, one to escape, a deep indentation, a file near
    // its limit) goes one text at a time.
    constexpr size_t kMostTexts = 8;
    constexpr size_t kRoom = 2048;
    const int indent = asciiDepth_ * asciiDepth_ + 4;
    size_t lengths[kMostTexts];
    size_t needed = 0;
    bool plain = count <= kMostTexts && valueCounter_ != 0 && !error_.HasError() && indent <= 256 &&
                 (writeBufferStart_ >= 0 || IsOpen());
    for (size_t i = 0; plain && i < count; ++i) {
        const char* text = texts[i];
        if (text == nullptr) {
            plain = false;
            break;
        }
        lengths[i] = std::strlen(text);
        plain = binary_ ? std::strstr(text, "::") == nullptr : std::strpbrk(text, "\"\n\r") == nullptr;
        needed += binary_ ? 5 + lengths[i] : 5 + lengths[i] + static_cast<size_t>(indent);
        plain = plain && needed <= kRoom;
    }
    if (plain && binary_ && WritePosition() + static_cast<int64_t>(needed) > kBinaryFileLimit)
        plain = false;
    if (!plain) {
        int result = 0;
        for (size_t i = 0; i < count; ++i)
            result = FieldWriteString(texts[i]);
        return result;
    }
    char bytes[kRoom];
    size_t used = 0;
    for (size_t i = 0; i < count; ++i) {
        const size_t length = lengths[i];
        if (binary_) {
            CountValue(5 + static_cast<uint32_t>(length));
            bytes[used] = 'S';
            KDuzStore32(reinterpret_cast<unsigned char*>(bytes + used + 1), static_cast<uint32_t>(length), bigEndian_);
            std::memcpy(bytes + used + 5, texts[i], length);
            used += 5 + length;
            continue;
        }
        const bool first = valueCounter_ <= 1;
        CountValue(5 + static_cast<uint32_t>(length));
        if (!first) {
            bytes[used++] = ',';
            bytes[used++] = ' ';
        }
        bytes[used++] = '"';
        std::memcpy(bytes + used, texts[i], length);
        used += length;
        bytes[used++] = '"';
        asciiColumn_ += static_cast<int>((first ? 1 : 3) + length + 1);
        if (asciiColumn_ > kWrapColumn) {
            bytes[used++] = '\n';
            std::memset(bytes + used, ' ', static_cast<size_t>(indent));
            used += static_cast<size_t>(indent);
            asciiColumn_ = indent;
        }
    }
    WriteBytes(bytes, used);
    CheckStreamError();
    return error_.HasError() ? error_.GetLastErrorIndex() : 0;
}

bool KDuz::FieldWriteRawHeader(uint32_t length)
{
    int result = 0;
    if (!WriteGuard(&result) || valueCounter_ == 0)
        return false;
    if (binary_) {
        unsigned char header[5] = {'R'};
        KDuzStore32(header + 1, length, bigEndian_);
        CountValue(5 + length);
        WriteBytes(header, 5);
    }
    // In ASCII raw data is not written and does not shift the separators.
    return CheckStreamError() && !error_.HasError();
}

bool KDuz::FieldWriteRawBytes(const void* data, uint32_t length)
{
    int result = 0;
    if (!WriteGuard(&result))
        return false;
    if (data == nullptr) {
        error_.SetLastErrorWithText(kErrorInvalidData, kNullValue);
        return false;
    }
    if (binary_)
        WriteBytes(data, length);
    return CheckStreamError() && !error_.HasError();
}

bool KDuz::FieldWriteRaw(const void* data, uint32_t length)
{
    if (!binary_)
        return IsOpen() && !error_.HasError();
    if (data == nullptr) {
        int result = 0;
        if (WriteGuard(&result))
            error_.SetLastErrorWithText(kErrorInvalidData, kNullValue);
        return false;
    }
    return FieldWriteRawHeader(length) && FieldWriteRawBytes(data, length);
}

int KDuz::FieldWriteVector3(const double* v)
{
    for (int i = 0; i < 3; ++i)
        FieldWriteDouble(v != nullptr ? v[i] : 0.0);
    return error_.HasError() ? error_.GetLastErrorIndex() : 0;
}

int KDuz::FieldWriteVector4(const double* v)
{
    for (int i = 0; i < 4; ++i)
        FieldWriteDouble(v != nullptr ? v[i] : 0.0);
    return error_.HasError() ? error_.GetLastErrorIndex() : 0;
}

int KDuz::FieldWriteTime(KTime time)
{
    if (CurrentSectionVersion() > 2000)
        return FieldWriteInt64(time.Get());
    return FieldWriteDouble(time.GetSecondDouble());
}

int KDuz::FieldWriteTimeSpan(KTime start, KTime stop)
{
    FieldWriteTime(start);
    return FieldWriteTime(stop);
}

int KDuz::FieldWriteNamedString(const char* name, const char* text)
{
    FieldWriteBegin(name);
    FieldWriteString(text);
    return FieldWriteEnd();
}

void KDuz::PatchOpenRecord(int64_t endOffset)
{
    if (!binary_)
        return;
    RecordSlot& slot = slots_[level_];
    // Bytes are buffered only while the stream is open: a head still in
    // the buffer is patched there without asking.
    const bool buffered = writeBufferStart_ >= 0 && slot.start >= writeBufferStart_ &&
                          slot.start + 12 <= writeBufferStart_ + static_cast<int64_t>(writeBufferUsed_);
    if (slot.start == 0 || (!buffered && !IsOpen()))
        return;
    slot.endOffset = endOffset;
    unsigned char words[12];
    KDuzStore32(words, static_cast<uint32_t>(endOffset), bigEndian_);
    KDuzStore32(words + 4, slot.valueCount, bigEndian_);
    KDuzStore32(words + 8, slot.byteLength, bigEndian_);
    if (buffered) {
        std::memcpy(writeBuffer_.get() + (slot.start - writeBufferStart_), words, sizeof(words));
        return;
    }
    FlushWrites();
    streamTouched_ = true;
    const int64_t saved = stream_->Tell();
    stream_->SeekFromStart(slot.start);
    stream_->Write(words, sizeof(words));
    stream_->SeekFromStart(saved);
}

void KDuz::WriteNullRecord()
{
    if (!binary_ || !IsOpen())
        return;
    const int64_t position = WritePosition();
    PatchOpenRecord(position);
    slots_[level_] = RecordSlot{position, 0, 0, 0};
    const unsigned char zeros[kNullRecordSize] = {};
    WriteBytes(zeros, sizeof(zeros));
}

// ---------------------------------------------------------------- copies of fields

KDuzFieldMark KDuz::FieldCopyMark() const
{
    KDuzFieldMark mark;
    mark.opening = valueCounter_ == 0;
    mark.bufferStart = writeBufferStart_;
    mark.bufferUsed = writeBufferUsed_;
    mark.level = level_;
    mark.depth = asciiDepth_;
    mark.counter = valueCounter_;
    mark.column = asciiColumn_;
    mark.values = slots_[level_].valueCount;
    mark.valueBytes = slots_[level_].byteLength;
    return mark;
}

bool KDuz::FieldCopyTake(const KDuzFieldMark& mark, KDuzFieldCopy& out) const
{
    out.valid = false;
    // Every byte since the mark is still in the buffer, in one piece, and
    // the field it belongs to is still open at the same place.
    if (error_.HasError() || mark.bufferStart < 0 || writeBufferStart_ != mark.bufferStart ||
        writeBufferUsed_ < mark.bufferUsed || level_ != mark.level || asciiDepth_ != mark.depth || valueCounter_ < 1)
        return false;
    const RecordSlot& slot = slots_[level_];
    // A binary record's counts start again at its head; otherwise (ASCII,
    // or values of an open field) the copy adds what it counted.
    const bool restarts = binary_ && mark.opening;
    if (restarts && slot.start != mark.bufferStart + static_cast<int64_t>(mark.bufferUsed))
        return false;
    if (!mark.opening && mark.counter < 1)
        return false;
    out.values = restarts ? slot.valueCount : slot.valueCount - mark.values;
    out.valueBytes = restarts ? slot.byteLength : slot.byteLength - mark.valueBytes;
    out.bytes.assign(reinterpret_cast<const char*>(writeBuffer_.get()) + mark.bufferUsed,
                     writeBufferUsed_ - mark.bufferUsed);
    out.opening = mark.opening;
    out.binary = binary_;
    out.bigEndian = bigEndian_;
    out.depth = asciiDepth_;
    out.startCounter = mark.counter;
    out.startColumn = mark.column;
    out.endCounter = valueCounter_;
    out.endColumn = asciiColumn_;
    out.valid = true;
    return true;
}

bool KDuz::FieldWriteCopy(const KDuzFieldCopy& copy)
{
    if (!copy.valid || error_.HasError() || copy.binary != binary_ || copy.bigEndian != bigEndian_ ||
        copy.depth != asciiDepth_ || valueCounter_ != copy.startCounter ||
        (!binary_ && !copy.opening && asciiColumn_ != copy.startColumn) || (writeBufferStart_ < 0 && !IsOpen()))
        return false;
    const int64_t position = WritePosition();
    // The general calls refuse a record that would end past the limit; so
    // does the copy, by writing nothing, and they are called instead.
    if (position < 0 || (binary_ && position + static_cast<int64_t>(copy.bytes.size()) > kBinaryFileLimit))
        return false;
    if (copy.opening && binary_) {
        PatchOpenRecord(position);
        slots_[level_] = RecordSlot{position, 0, copy.values, copy.valueBytes};
    } else {
        RecordSlot& slot = slots_[level_];
        slot.valueCount += copy.values;
        slot.byteLength += copy.valueBytes;
    }
    if (copy.opening)
        asciiIndent_ = asciiDepth_ * asciiDepth_ + 4;
    valueCounter_ = copy.endCounter;
    asciiColumn_ = copy.endColumn;
    WriteBytes(copy.bytes.data(), copy.bytes.size());
    CheckStreamError();
    return !error_.HasError();
}

}  // namespace duzsdk
