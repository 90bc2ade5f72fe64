/*
 * Writes each primitive of the 3DS toolkit to a scratch file, checks the raw little-endian bytes,
 * then reads them back. Neither the read nor the write primitives take a file argument: they act
 * on the file made current by FtkSetCurrentFile, so every test opens a file and makes it current
 * first. Errors collect in a list read through FtkErrorPending and FtkErrorAt. Further cases cover
 * files too short for a read, runs of values, string length limits, in-place length patches,
 * having no current file and the name length check.
 */
#include "FtkTestSupport.h"

#include "sdk/formats/3dsftk/FtkPrim.h"

#include <algorithm>
#include <cstring>
#include <functional>

using namespace duzsdk;
namespace {

using Bytes = std::vector<unsigned char>;

class FtkPrimTest : public FtkTest {};

TEST_F(FtkPrimTest, PrimitivesRoundTripInLittleEndianOrder)
{
    const std::string path = Path("prims.bin");
    FtkFile* out = FtkFileOpen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    FtkSetCurrentFile(out);
    FtkWriteByte(0xAB);
    FtkWriteShort(0x1234);
    FtkWriteLong(0xDEADBEEF);
    FtkWriteFloat(1.5f);
    FtkWriteVector({1.0f, -2.0f, 3.25f});
    FtkWriteTexVert({0.5f, 0.75f});
    FtkWriteFace({1, 2, 65535, 7});
    FtkWriteTrackHeader({0x40, 1, 2, 3});
    FtkKeyHeader key;
    key.time = 30;
    key.rflags = kFtkKeyTension | kFtkKeyBias;
    key.tension = 0.25f;
    key.continuity = 9.0f; // flag not set: must not reach the file
    key.bias = -0.5f;
    // With tension and bias flagged, the header written is the 4-byte time, the 2-byte flags and
    // two floats, 14 bytes in all; continuity is left out.
    FtkWriteKeyHeader(key);
    FtkWriteString("abc");
    // An 11-byte field: "xyz", its NUL and seven more zero bytes, as the byte check below shows.
    FtkWriteStringPadded("xyz", 11);
    // A chunk header is the 16-bit tag and then a 32-bit length, 6 bytes.
    FtkChunkHeaderWrite(0x4D4D, 0x0102);
    ASSERT_FALSE(FtkErrorPending());
    FtkFileClose(out);

    Bytes bytes = ReadFile(path);
    // 1 + 2 + 4 + 4 + 12 + 8 + 8 + 14 + (6 + 8) + 4 + 11 + 6
    ASSERT_EQ(bytes.size(), 88u);
    // Offsets 0 to 6 hold the byte, the short 0x1234 as 34 12, and the long with its lowest byte
    // first.
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 7), (Bytes{0xAB, 0x34, 0x12, 0xEF, 0xBE, 0xAD, 0xDE}));
    // 1.5f is the IEEE single 0x3FC00000, stored low byte first as 00 00 C0 3F at offsets 7 to 10.
    EXPECT_EQ(Bytes(bytes.begin() + 7, bytes.begin() + 11), (Bytes{0x00, 0x00, 0xC0, 0x3F}));
    // Offset 67 is the sum 1+2+4+4+12+8+8+14+14; the 15 bytes span "abc" with its NUL and the
    // 11-byte padded field.
    EXPECT_EQ(Bytes(bytes.begin() + 67, bytes.begin() + 82),
              (Bytes{'a', 'b', 'c', 0, 'x', 'y', 'z', 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Bytes(bytes.end() - 6, bytes.end()), (Bytes{0x4D, 0x4D, 0x02, 0x01, 0, 0}));

    ASSERT_NE(OpenForRead(path), nullptr);
    EXPECT_EQ(FtkReadByte(), 0xAB);
    EXPECT_EQ(FtkReadShort(), 0x1234);
    EXPECT_EQ(FtkReadLong(), 0xDEADBEEFu);
    EXPECT_EQ(FtkReadFloat(), 1.5f);
    FtkVector v;
    FtkReadVector(&v);
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, -2.0f);
    EXPECT_EQ(v.z, 3.25f);
    FtkTexVert t;
    FtkReadTexVert(&t);
    EXPECT_EQ(t.u, 0.5f);
    EXPECT_EQ(t.v, 0.75f);
    FtkFace f;
    FtkReadFace(&f);
    EXPECT_EQ(f.v3, 65535);
    EXPECT_EQ(f.flag, 7);
    FtkTrackHeader th;
    FtkReadTrackHeader(&th);
    EXPECT_EQ(th.flags, 0x40);
    EXPECT_EQ(th.keyCount, 3u);
    long before = FtkFileTell();
    FtkKeyHeader k;
    FtkReadKeyHeader(&k);
    // The key header consumes only the fields its flags name, so the position moves 14 bytes, the
    // size FtkKeyHeaderSize gives for the same flags.
    EXPECT_EQ(FtkFileTell() - before, 14);
    EXPECT_EQ(FtkKeyHeaderSize(k.rflags), 14u);
    EXPECT_EQ(k.time, 30);
    EXPECT_EQ(k.tension, 0.25f);
    // Continuity was not flagged, so it comes back 0 rather than the 9 put in the record.
    EXPECT_EQ(k.continuity, 0.0f);
    EXPECT_EQ(k.bias, -0.5f);
    char* s = nullptr;
    // The reader allocates the string, which is given back with FtkMemFree; 10 is a character
    // limit above the 3 read.
    FtkReadString(&s, 10);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "abc");
    FtkMemFree(s);
    // 10 characters plus the NUL make the 11-byte field written above, so this read ends right at
    // the chunk header.
    FtkReadFixedStringCopy(&s, 10);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "xyz");
    FtkMemFree(s);
    // The fixed field was consumed whole: the chunk header follows.
    EXPECT_EQ(FtkReadShort(), 0x4D4D);
    EXPECT_EQ(FtkReadLong(), 0x0102u);
    EXPECT_FALSE(FtkErrorPending());
}

// Each read primitive on a file too short for it gives zeroes and ERR_READING_FILE.
TEST_F(FtkPrimTest, ShortReadsGiveZeroAndReadingError)
{
    struct Case {
        const char* name;
        Bytes bytes;
        std::function<bool()> readIsZero;
    };
    // Each case holds fewer bytes than its read needs; the lambda both reads and checks the
    // result.
    const std::vector<Case> cases = {
        {"byte", {}, [] { return FtkReadByte() == 0; }},
        {"short", {0x01}, [] { return FtkReadShort() == 0; }},
        {"long", {1, 2, 3}, [] { return FtkReadLong() == 0; }},
        {"float", {0, 0, 0x80}, [] { return FtkReadFloat() == 0.0f; }},
        {"vector", {0, 0, 0x80, 0x3F, 1, 2}, [] {
             // Starting from 9 shows which fields the read overwrote: x gets 00 00 80 3F, which is
             // 1.0f, while y, with only 2 bytes left, and z become 0.
             FtkVector v{9, 9, 9};
             FtkReadVector(&v);
             return v.x == 1.0f && v.y == 0 && v.z == 0;
         }},
        {"key header", {1, 0, 0, 0, 0x01, 0, 0, 0}, [] {
             FtkKeyHeader k;
             FtkReadKeyHeader(&k);
             // Time is 1, from the first four bytes; the flag word that follows calls for more
             // than the two bytes left, so tension stays 0.
             return k.time == 1 && k.tension == 0;
         }},
        {"string without NUL", {'a', 'b', 'c', 'd'}, [] {
             // A non-null start value shows that the failed read sets the pointer to null instead
             // of leaving it as it was.
             char* s = reinterpret_cast<char*>(1);
             FtkReadString(&s, 10);
             return s == nullptr;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the toolkit state before each case puts this case's error at index 0 of the
        // list.
        FtkReset();
        const std::string path = Path("short.bin");
        WriteFile(path, c.bytes);
        ASSERT_NE(OpenForRead(path), nullptr);
        EXPECT_TRUE(c.readIsZero());
        EXPECT_TRUE(FtkErrorPending());
        EXPECT_EQ(FtkErrorAt(0).code, ERR_READING_FILE);
    }
}

// A run of values is read at once: what the single reads would give, also
// when the file ends within it (the values read whole stay, the rest are 0)
// and when the run is larger than the read buffer.
TEST_F(FtkPrimTest, RunsOfValuesReadAsSingleReadsWould)
{
    struct Case {
        const char* name;
        size_t size;      // bytes a value
        size_t count;     // values asked for
        size_t present;   // bytes of the run in the file
    };
    const Case cases[] = {
        {"shorts whole", 2, 5, 10},
        {"longs cut within the third", 4, 5, 10},
        {"bytes cut", 1, 7, 3},
        {"nothing there", 4, 3, 0},
        {"longer than the buffer", 4, 40000, 160000},
        {"longer than the buffer, cut", 4, 40000, 150001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FtkReset();
        Bytes bytes(c.present);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t(i * 7 + 1);
        const std::string path = Path("run.bin");
        WriteFile(path, bytes);
        ASSERT_NE(OpenForRead(path), nullptr);
        // Filling with 0xEE shows any byte that the read leaves unwritten instead of zeroing it.
        std::vector<unsigned char> read(c.size * c.count, 0xEE);
        FtkReadValues(read.data(), c.size, c.count);
        // Only whole values keep file bytes. For 4-byte longs with 10 bytes present, whole is
        // 10/4*4 = 8, so the third long reads 0 although its first two bytes are in the file. For
        // 150001 bytes, whole is 150000.
        const size_t whole = std::min(c.present, read.size()) / c.size * c.size;
        for (size_t i = 0; i < read.size(); ++i) {
            // Little-endian values on a little-endian machine are the file's bytes.
            const unsigned char expected = i < whole ? bytes[i] : 0;
            ASSERT_EQ(read[i], expected) << "byte " << i;
        }
        // An error is expected only when the file holds less than the run; 160000 bytes fill 40000
        // longs exactly and raise none.
        EXPECT_EQ(FtkErrorPending(), c.present < read.size());
        if (c.present < read.size()) {
            EXPECT_EQ(FtkErrorAt(0).code, ERR_READING_FILE);
            // The error's place is the offset where the file ran out, which equals the number of
            // bytes present.
            EXPECT_EQ(FtkErrorFirstPlace().offset, long(c.present));
        }
    }
}

TEST_F(FtkPrimTest, StringLimitsAreEnforced)
{
    const std::string path = Path("strings.bin");
    // 12 characters then NUL: one more than an 11-byte field holds.
    WriteFile(path, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 0});
    ASSERT_NE(OpenForRead(path), nullptr);
    char field[11];
    // An 11-byte buffer holds 10 characters and the NUL, so 12 characters overflow it.
    FtkReadStringInto(field, sizeof field);
    EXPECT_EQ(FtkErrorAt(0).code, ERR_READING_FILE);
    // The buffer is still terminated at its last byte after the overflow.
    EXPECT_EQ(field[10], 0);
    // Reading stops after 11 bytes, the buffer size, not at the NUL further on.
    EXPECT_EQ(FtkFileTell(), 11);

    // Resetting and reopening starts the second read at offset 0 with an empty error list.
    FtkReset();
    ASSERT_NE(OpenForRead(path), nullptr);
    char* s = nullptr;
    FtkReadString(&s, 12); // 12 characters fit with their NUL
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "abcdefghijkl");
    FtkMemFree(s);
}

TEST_F(FtkPrimTest, PaddedStringTooLongIsCutAndReported)
{
    const std::string path = Path("padded.bin");
    FtkFile* out = FtkFileOpen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    FtkSetCurrentFile(out);
    // 12 characters do not fit an 11-byte field: the first 10 are written with a NUL, and the
    // field keeps its size.
    FtkWriteStringPadded("0123456789AB", 11);
    EXPECT_EQ(FtkErrorAt(0).code, ERR_STRING_TOO_LONG);
    FtkFileClose(out);
    Bytes bytes = ReadFile(path);
    ASSERT_EQ(bytes.size(), 11u);
    EXPECT_EQ(bytes[10], 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes.data())), "0123456789");
}

TEST_F(FtkPrimTest, LengthPatchRewritesInPlace)
{
    const std::string path = Path("patch.bin");
    FtkFile* out = FtkFileOpen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    FtkSetCurrentFile(out);
    FtkWriteLong(0x11111111);
    FtkChunkHeaderWrite(0x3D3D, 0);
    FtkWriteLong(0x22222222);
    // The header sits at offset 4 with length 0. Patching from offset 4 to the current position 14
    // stores 14 - 4 = 10, which is the header plus its 4-byte body.
    FtkChunkLengthPatch(4, FtkFileTell());
    FtkWriteByte(0x33); // continues at the end
    ASSERT_FALSE(FtkErrorPending());
    FtkFileClose(out);
    EXPECT_EQ(ReadFile(path), (Bytes{0x11, 0x11, 0x11, 0x11, 0x3D, 0x3D, 10, 0, 0, 0, 0x22, 0x22, 0x22, 0x22, 0x33}));
}

TEST_F(FtkPrimTest, PrimitivesWithoutCurrentFileFail)
{
    // With no current file each primitive fails. Errors pile up in order, so the write's error is
    // at index 0 and the read's at index 1.
    FtkSetCurrentFile(nullptr);
    FtkWriteShort(1);
    EXPECT_EQ(FtkErrorAt(0).code, ERR_WRITING_FILE);
    EXPECT_EQ(FtkReadLong(), 0u);
    EXPECT_EQ(FtkErrorAt(1).code, ERR_READING_FILE);
}

TEST_F(FtkPrimTest, CheckNameLength)
{
    EXPECT_EQ(FtkCheckNameLength("abcd", 3), 4u); // max + 1 still passes
    EXPECT_FALSE(FtkErrorPending());
    // A length of 5 is two past the maximum of 3: the check returns 0 and reports the string as
    // too long.
    EXPECT_EQ(FtkCheckNameLength("abcde", 3), 0u);
    EXPECT_EQ(FtkErrorAt(0).code, ERR_STRING_TOO_LONG);
    // Null counts as an invalid argument, not as an empty name; the earlier error stays at index
    // 0.
    EXPECT_EQ(FtkCheckNameLength(nullptr, 3), 0u);
    EXPECT_EQ(FtkErrorAt(1).code, ERR_INVALID_ARG);
}

} // namespace
