/*
 * Reads and writes little-endian primitives on the current 3DS file stream: bytes, shorts, longs
 * and floats, bulk arrays of them, composite records such as vectors, faces, track and key
 * headers, chunk headers and strings. Failures go onto the error stack through FtkPushError, and
 * scalar reads then return 0. Composite functions check FtkErrorPending after each field and stop
 * at the first failure. Chunks are written with a header first, and their length is patched
 * afterwards once the end offset is known. Memory helpers forward to KMemory.
 */
#include "sdk/formats/3dsftk/FtkPrim.h"

#include "sdk/base/KMemory.h"
#include "sdk/formats/3dsftk/FtkError.h"
#include "sdk/formats/3dsftk/FtkFile.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace duzsdk {

// The file and line arguments are ignored; all four helpers simply forward to KMemory.
void* FtkMemAlloc(const char*, int, size_t size)
{
    return KMemAlloc(size);
}

void* FtkMemCalloc(const char*, int, size_t count, size_t size)
{
    return KMemCalloc(count, size);
}

void* FtkMemRealloc(const char*, int, void* block, size_t size)
{
    return KMemRealloc(block, size);
}

void FtkMemFree(void* block)
{
    KMemFree(block);
}

// Copies the terminator too ("ab" needs 3 bytes), and returns null for null input or a failed
// allocation.
char* FtkStrDup(const char* text)
{
    if (!text)
        return nullptr;
    size_t length = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(FtkMemAlloc(__FILE__, __LINE__, length));
    if (copy)
        std::memcpy(copy, text, length);
    return copy;
}

// strnlen looks at most max+2 bytes, so lengths up to max+1 pass. With max 10, length 11 is
// returned and 12 gives 0 with an error. An empty string also returns 0, with no error pushed.
size_t FtkCheckNameLength(const char* text, size_t max)
{
    if (!text) {
        FtkPushError(ERR_INVALID_ARG);
        return 0;
    }
    size_t length = strnlen(text, max + 2);
    if (length > max + 1) {
        FtkPushError(ERR_STRING_TOO_LONG);
        return 0;
    }
    return length;
}

// Assembles low byte first: bytes 0x34, 0x12 give 0x1234 on any host.
void FtkCopyShort(const unsigned char* in, uint16_t* out)
{
    *out = static_cast<uint16_t>(in[0] | (in[1] << 8));
}

void FtkCopyLong(const unsigned char* in, uint32_t* out)
{
    *out = uint32_t(in[0]) | (uint32_t(in[1]) << 8) | (uint32_t(in[2]) << 16) | (uint32_t(in[3]) << 24);
}

// The bits are copied through memcpy, so the float receives exactly the stored pattern whatever
// the host byte order.
void FtkCopyFloat(const unsigned char* in, float* out)
{
    uint32_t bits;
    FtkCopyLong(in, &bits);
    std::memcpy(out, &bits, 4);
}

namespace {

// The position bookkeeping in FtkFileAdvance runs with the success flag before any error is
// pushed. A null current stream counts as a failed write.
bool WriteRaw(const unsigned char* bytes, size_t count)
{
    FILE* stream = FtkCurrentFile();
    const bool written = stream && std::fwrite(bytes, 1, count, stream) == count;
    FtkFileAdvance(written, count);
    if (!written) {
        FtkPushError(ERR_WRITING_FILE);
        return false;
    }
    return true;
}

bool ReadRaw(unsigned char* bytes, size_t count)
{
    if (!FtkFileRead(bytes, count)) {
        FtkPushError(ERR_READING_FILE);
        return false;
    }
    return true;
}

void PutLong(unsigned char* out, uint32_t value)
{
    out[0] = uint8_t(value);
    out[1] = uint8_t(value >> 8);
    out[2] = uint8_t(value >> 16);
    out[3] = uint8_t(value >> 24);
}

// Values of 2 or 4 bytes as little-endian bytes: as they stand in memory on
// a little-endian machine, turned through a block elsewhere. A value per
// fwrite would lock the stream and copy a few bytes a call.
template <class Value>
void WriteLittleEndian(const Value* values, size_t count)
{
    static_assert(sizeof(Value) == 2 || sizeof(Value) == 4);
    // Bulk writes do nothing once an error is pending, whereas the scalar writers below call
    // WriteRaw unconditionally.
    if (count == 0 || FtkErrorPending())
        return;
    if constexpr (std::endian::native == std::endian::little) {
        WriteRaw(reinterpret_cast<const unsigned char*>(values), count * sizeof(Value));
    } else {
        // One block holds 2048 shorts or 1024 longs per fwrite.
        unsigned char block[4096];
        constexpr size_t kPerBlock = sizeof block / sizeof(Value);
        for (size_t done = 0; done < count;) {
            const size_t n = std::min(kPerBlock, count - done);
            for (size_t i = 0; i < n; ++i) {
                uint32_t bits = 0;
                std::memcpy(&bits, values + done + i, sizeof(Value));
                if constexpr (sizeof(Value) == 2) {
                    block[2 * i] = uint8_t(bits);
                    block[2 * i + 1] = uint8_t(bits >> 8);
                } else {
                    PutLong(block + 4 * i, bits);
                }
            }
            // WriteRaw has already pushed the error, so the loop just stops at the first failed
            // block.
            if (!WriteRaw(block, n * sizeof(Value)))
                return;
            done += n;
        }
    }
}

} // namespace

void FtkWriteByte(uint8_t value)
{
    WriteRaw(&value, 1);
}

// A real 0 byte and a failed read look the same; callers tell them apart with FtkErrorPending.
uint8_t FtkReadByte()
{
    unsigned char b = 0;
    return ReadRaw(&b, 1) ? b : 0;
}

void FtkWriteShort(uint16_t value)
{
    unsigned char b[2] = {uint8_t(value), uint8_t(value >> 8)};
    WriteRaw(b, 2);
}

uint16_t FtkReadShort()
{
    unsigned char b[2];
    uint16_t value = 0;
    if (ReadRaw(b, 2))
        FtkCopyShort(b, &value);
    return value;
}

void FtkWriteLong(uint32_t value)
{
    unsigned char b[4];
    PutLong(b, value);
    WriteRaw(b, 4);
}

uint32_t FtkReadLong()
{
    unsigned char b[4];
    uint32_t value = 0;
    if (ReadRaw(b, 4))
        FtkCopyLong(b, &value);
    return value;
}

// NaN and infinity are refused through FtkRefuseWrite and nothing is written; finite values go out
// as their raw bits through FtkWriteLong.
void FtkWriteFloat(float value)
{
    if (!std::isfinite(value)) {
        FtkRefuseWrite(FtkWriteRefusal::kNotFinite, value, 0);
        return;
    }
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    FtkWriteLong(bits);
}

float FtkReadFloat()
{
    unsigned char b[4];
    float value = 0;
    if (ReadRaw(b, 4))
        FtkCopyFloat(b, &value);
    return value;
}

void FtkWriteBytes(size_t count, const void* bytes)
{
    if (count > 0)
        WriteRaw(static_cast<const unsigned char*>(bytes), count);
}

void FtkWriteShorts(const uint16_t* values, size_t count)
{
    WriteLittleEndian(values, count);
}

void FtkWriteLongs(const uint32_t* values, size_t count)
{
    WriteLittleEndian(values, count);
}

void FtkWriteFloats(const float* values, size_t count)
{
    // Exponent bits all set: infinite or NaN. Gathered over the run without
    // a branch a value, which the compiler makes a few vector operations.
    uint32_t notFinite = 0;
    for (size_t i = 0; i < count; ++i) {
        uint32_t bits;
        std::memcpy(&bits, values + i, 4);
        notFinite |= uint32_t((bits & 0x7F800000u) == 0x7F800000u);
    }
    if (notFinite != 0) {
        // notFinite is set only when some value has all exponent bits set, so find_if is sure to
        // stop inside the range. The whole run is refused and no value is written.
        const float* bad = std::find_if(values, values + count, [](float v) { return !std::isfinite(v); });
        FtkRefuseWrite(FtkWriteRefusal::kNotFinite, *bad, 0);
        return;
    }
    WriteLittleEndian(values, count);
}

void FtkReadBytes(size_t count, void* buffer)
{
    FtkReadValues(buffer, 1, count);
}

// Example of a short read with size 4 and count 3 when the file gives 6 bytes: got is 6 and kept
// is 4, so bytes 4 to 11 are zeroed. If FtkFileTell fails, got is 0 and every byte is zeroed.
void FtkReadValues(void* values, size_t size, size_t count)
{
    if (count == 0)
        return;
    auto* bytes = static_cast<unsigned char*>(values);
    const size_t total = size * count;
    const long start = FtkFileTell();
    if (!FtkFileRead(bytes, total)) {
        // Whole values read before the end stay; the rest are 0, as the
        // single reads leave them.
        const long end = FtkFileTell();
        const size_t got = start >= 0 && end >= start ? std::min(size_t(end - start), total) : 0;
        const size_t kept = got / size * size;
        std::memset(bytes + kept, 0, total - kept);
        FtkPushError(ERR_READING_FILE);
        return;
    }
    if constexpr (std::endian::native != std::endian::little) {
        // Values of 2 bytes are swapped as shorts and larger ones as 4-byte longs; size 1 skips
        // the loop.
        for (size_t i = 0; i < count && size > 1; ++i) {
            unsigned char* v = bytes + i * size;
            if (size == 2) {
                uint16_t value;
                FtkCopyShort(v, &value);
                std::memcpy(v, &value, 2);
            } else {
                uint32_t value;
                FtkCopyLong(v, &value);
                std::memcpy(v, &value, 4);
            }
        }
    }
}

void FtkWriteVector(const FtkVector& v)
{
    for (float f : {v.x, v.y, v.z}) {
        FtkWriteFloat(f);
        if (FtkErrorPending())
            return;
    }
}

// The record is zeroed first, so any fields after a failed read stay 0.
void FtkReadVector(FtkVector* v)
{
    *v = {};
    for (float* f : {&v->x, &v->y, &v->z}) {
        *f = FtkReadFloat();
        if (FtkErrorPending())
            return;
    }
}

void FtkWriteTexVert(const FtkTexVert& t)
{
    FtkWriteFloat(t.u);
    if (!FtkErrorPending())
        FtkWriteFloat(t.v);
}

void FtkReadTexVert(FtkTexVert* t)
{
    *t = {};
    t->u = FtkReadFloat();
    if (!FtkErrorPending())
        t->v = FtkReadFloat();
}

void FtkWriteFace(const FtkFace& f)
{
    for (uint16_t s : {f.v1, f.v2, f.v3, f.flag}) {
        FtkWriteShort(s);
        if (FtkErrorPending())
            return;
    }
}

void FtkReadFace(FtkFace* f)
{
    *f = {};
    for (uint16_t* s : {&f->v1, &f->v2, &f->v3, &f->flag}) {
        *s = FtkReadShort();
        if (FtkErrorPending())
            return;
    }
}

// The header is a 2-byte flags field followed by three longs, 14 bytes in all.
void FtkWriteTrackHeader(const FtkTrackHeader& t)
{
    FtkWriteShort(t.flags);
    for (uint32_t l : {t.nu1, t.nu2, t.keyCount}) {
        if (FtkErrorPending())
            return;
        FtkWriteLong(l);
    }
}

void FtkReadTrackHeader(FtkTrackHeader* t)
{
    *t = {};
    // keyCount is read last, so a failure before it leaves keyCount at 1 rather than 0.
    t->keyCount = 1;
    t->flags = FtkReadShort();
    for (uint32_t* l : {&t->nu1, &t->nu2, &t->keyCount}) {
        if (FtkErrorPending())
            return;
        *l = FtkReadLong();
    }
}

namespace {

// Pairs an rflags bit with a float member, so that size, write and read all walk the same fields
// in the same order.
struct KeyField {
    uint16_t bit;
    float FtkKeyHeader::*member;
};
constexpr KeyField kKeyFields[] = {
    {kFtkKeyTension, &FtkKeyHeader::tension},
    {kFtkKeyContinuity, &FtkKeyHeader::continuity},
    {kFtkKeyBias, &FtkKeyHeader::bias},
    {kFtkKeyEaseTo, &FtkKeyHeader::easeTo},
    {kFtkKeyEaseFrom, &FtkKeyHeader::easeFrom},
};

} // namespace

// 4 bytes of time plus 2 bytes of rflags make 6, then 4 more for each flag set. Tension and bias
// set give 6 + 8 = 14.
size_t FtkKeyHeaderSize(uint16_t rflags)
{
    size_t size = 6;
    for (const KeyField& f : kKeyFields)
        if (rflags & f.bit)
            size += 4;
    return size;
}

void FtkWriteKeyHeader(const FtkKeyHeader& k)
{
    // The signed time is written as its two's-complement bits and read back by the reverse cast.
    FtkWriteLong(static_cast<uint32_t>(k.time));
    if (FtkErrorPending())
        return;
    FtkWriteShort(k.rflags);
    for (const KeyField& f : kKeyFields) {
        if (FtkErrorPending())
            return;
        if (k.rflags & f.bit)
            FtkWriteFloat(k.*f.member);
    }
}

void FtkReadKeyHeader(FtkKeyHeader* k)
{
    *k = {};
    k->time = static_cast<int32_t>(FtkReadLong());
    if (FtkErrorPending())
        return;
    k->rflags = FtkReadShort();
    for (const KeyField& f : kKeyFields) {
        if (FtkErrorPending())
            return;
        if (k->rflags & f.bit)
            k->*f.member = FtkReadFloat();
    }
}

// Writes a 6-byte header: a 2-byte tag, then a 4-byte length.
void FtkChunkHeaderWrite(uint16_t tag, uint32_t length)
{
    FtkWriteShort(tag);
    if (!FtkErrorPending())
        FtkWriteLong(length);
}

// Seeks past the 2-byte tag and writes end minus start, which counts the whole chunk including its
// header. It then seeks back to end so that writing can continue. With start 100 and end 150, the
// length 50 is written at offset 102.
void FtkChunkLengthPatch(long start, long end)
{
    if (start < 0 || end < start || FtkFileSeek(start + 2) != 0) {
        FtkPushError(ERR_WRITING_FILE);
        return;
    }
    FtkWriteLong(static_cast<uint32_t>(end - start));
    if (!FtkErrorPending() && FtkFileSeek(end) != 0)
        FtkPushError(ERR_WRITING_FILE);
}

// A null text is written as a single 0 byte; otherwise the terminator is included.
void FtkWriteString(const char* text)
{
    if (!text)
        text = "";
    FtkWriteBytes(std::strlen(text) + 1, text);
}

// Always fills exactly size bytes unless a write fails. Text is cut to size-1 bytes so that at
// least one NUL remains: size 4 with "abcdef" writes "abc" and a 0, then pushes
// ERR_STRING_TOO_LONG.
void FtkWriteStringPadded(const char* text, size_t size)
{
    if (size == 0)
        return;
    if (!text)
        text = "";
    size_t length = strnlen(text, size);
    bool tooLong = length >= size;
    if (tooLong)
        length = size - 1;
    FtkWriteBytes(length, text);
    for (size_t i = length; i < size && !FtkErrorPending(); ++i)
        FtkWriteByte(0);
    if (tooLong && !FtkErrorPending())
        FtkPushError(ERR_STRING_TOO_LONG);
}

// Reads one byte at a time and stops after the NUL. If no NUL arrives within limit, all limit
// bytes have been consumed, the last one is overwritten with 0, and a read error is pushed.
void FtkReadStringInto(char* buffer, size_t limit)
{
    for (size_t i = 0; i < limit; ++i) {
        buffer[i] = static_cast<char>(FtkReadByte());
        if (FtkErrorPending())
            return;
        if (buffer[i] == 0)
            return;
    }
    // No NUL within the limit: terminate what we have for callers that look.
    if (limit > 0)
        buffer[limit - 1] = 0;
    FtkPushError(ERR_READING_FILE);
}

// The scratch buffer of max+1 zero bytes allows max characters plus the NUL. The result is
// allocated through FtkMemAlloc by FtkStrDup, and *out stays null on any error.
void FtkReadString(char** out, size_t max)
{
    *out = nullptr;
    auto* scratch = static_cast<char*>(FtkMemCalloc(__FILE__, __LINE__, max + 1, 1));
    if (!scratch) {
        FtkPushError(ERR_NO_MEM);
        return;
    }
    FtkReadStringInto(scratch, max + 1);
    if (!FtkErrorPending()) {
        *out = FtkStrDup(scratch);
        if (!*out)
            FtkPushError(ERR_NO_MEM);
    }
    FtkMemFree(scratch);
}

// Reads the rest of the fixed field into the buffer tail, so the stream ends after all size bytes.
// With size 16 and "abc", 4 bytes are used and 12 more are read.
void FtkReadFixedString(char* buffer, size_t size)
{
    FtkReadStringInto(buffer, size);
    if (FtkErrorPending())
        return;
    size_t used = std::strlen(buffer) + 1;
    if (used < size)
        FtkReadBytes(size - used, buffer + used);
}

// Works like FtkReadString, but over a fixed field of max+1 bytes that is consumed in full.
void FtkReadFixedStringCopy(char** out, size_t max)
{
    *out = nullptr;
    auto* scratch = static_cast<char*>(FtkMemCalloc(__FILE__, __LINE__, max + 1, 1));
    if (!scratch) {
        FtkPushError(ERR_NO_MEM);
        return;
    }
    FtkReadFixedString(scratch, max + 1);
    if (!FtkErrorPending()) {
        *out = FtkStrDup(scratch);
        if (!*out)
            FtkPushError(ERR_NO_MEM);
    }
    FtkMemFree(scratch);
}

} // namespace duzsdk
