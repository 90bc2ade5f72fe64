#include "sdk/formats/obj/KDuzReaderObj.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <new>

#include "platform/PlatformFile.h"
#include "sdk/base/KPath.h"
#include "sdk/base/KPrintableText.h"
#include "sdk/geometry/KDuzNurb.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/io/KDuzStreamOptionsFormats.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

namespace duzsdk {

namespace {

constexpr size_t kReadBlock = 1 << 16;
// Zero bytes kept after the bytes a block holds: the statements read in
// place stop at the first and read eight bytes at a time up to it.
constexpr size_t kBlockPad = 8;
// Faces of more corners than this are read as whole statements.
constexpr int kPlainFaceCorners = 32;
constexpr int kCsTypeBspline = 3;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// What a message quotes of a name or keyword from the file, and of the path.
constexpr size_t kQuotedBytes = 64;
constexpr size_t kQuotedPathBytes = 4096;
// Messages kept a read; the others are counted.
constexpr long long kMaxMessages = 1000;

// Blanks by character, one look-up a character on the hot paths.
constexpr std::array<bool, 256> kBlanks = [] {
    std::array<bool, 256> blanks{};
    for (const unsigned char c : {' ', '\t', '\f', '\v', '\r', '\n'}) blanks[c] = true;
    return blanks;
}();

bool IsBlank(char c) { return kBlanks[static_cast<unsigned char>(c)]; }

// What a character is to a statement read in place: a space or tab between
// words, a line's end, or anything else.
enum : unsigned char { kOther = 0, kSpace = 1, kLineEnd = 2 };
constexpr std::array<unsigned char, 256> kInLine = [] {
    std::array<unsigned char, 256> kinds{};
    kinds[' '] = kinds['\t'] = kSpace;
    kinds['\n'] = kinds['\r'] = kLineEnd;
    return kinds;
}();

unsigned char InLine(char c) { return kInLine[static_cast<unsigned char>(c)]; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// The next blank-separated word of text, which loses it; empty at the end.
std::string_view NextWord(std::string_view& text) {
    size_t start = 0;
    while (start < text.size() && IsBlank(text[start])) ++start;
    size_t end = start;
    while (end < text.size() && !IsBlank(text[end])) ++end;
    const std::string_view word = text.substr(start, end - start);
    text.remove_prefix(end);
    return word;
}

// The number written by up to eight digit values (0 to 9, one a byte, the
// first the lowest byte, leading zero bytes for fewer than eight): pairs,
// then fours, then the eight are joined by multiplying in place.
inline uint32_t DigitValues(uint64_t chunk) {
    chunk = chunk * 10 + (chunk >> 8);
    chunk = ((chunk & 0x000000FF000000FFull) * 0x000F424000000064ull +
             ((chunk >> 16) & 0x000000FF000000FFull) * 0x0000271000000001ull) >> 32;
    return static_cast<uint32_t>(chunk);
}

constexpr uint64_t kAsciiZeros = 0x3030303030303030ull;

// The bytes of an eight-byte word that are not ASCII digits, each marked by
// its top bit. A byte below '0' may borrow from the bytes after it, but the
// first byte marked is always the first that is not a digit.
inline uint64_t NotDigits(uint64_t chunk) {
    return ((chunk + 0x4646464646464646ull) | (chunk - kAsciiZeros)) & 0x8080808080808080ull;
}

constexpr uint64_t kPowersOfTenU[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// The digits of a padded run (see ReadDigitRun) from p on, which start with
// eight or more, read eight at a time.
const char* ReadLongDigitRun(const char* p, uint64_t& digits) {
    for (;;) {
        uint64_t chunk;
        std::memcpy(&chunk, p, 8);
        const uint64_t other = NotDigits(chunk);
        if (other != 0) {
            const int count = std::countr_zero(other) >> 3;
            // The first `count` bytes are digits that borrowed nothing: the
            // bytes after them are shifted out.
            if (count != 0) digits = digits * kPowersOfTenU[count] + DigitValues((chunk - kAsciiZeros) << (64 - 8 * count));
            return p + count;
        }
        digits = digits * 100000000 + DigitValues(chunk - kAsciiZeros);
        p += 8;
    }
}

// Reads the run of digits at p into `digits` (as digits * 10 + d for each,
// wrapping past 19 digits) and returns its end. Bounded: checks every byte
// against `end`. Padded: the text is followed, at or before `end`, by a
// byte that is no digit and then seven readable bytes, so that it is read
// eight bytes at a time throughout; a run shorter than eight, as most are,
// in one step without a loop.
template <bool kPadded>
inline const char* ReadDigitRun(const char* p, const char* end, uint64_t& digits) {
    if constexpr (kPadded && std::endian::native == std::endian::little) {
        uint64_t chunk;
        std::memcpy(&chunk, p, 8);
        const uint64_t other = NotDigits(chunk);
        if (other == 0) return ReadLongDigitRun(p, digits);
        const int count = std::countr_zero(other) >> 3;
        if (count != 0) digits = digits * kPowersOfTenU[count] + DigitValues((chunk - kAsciiZeros) << (64 - 8 * count));
        return p + count;
    } else {
        auto isDigit = [](char c) { return static_cast<unsigned char>(c - '0') < 10; };
        // Eight at a time while eight digits follow, as most fractions have.
        while (std::endian::native == std::endian::little && end - p >= 8) {
            uint64_t chunk;
            std::memcpy(&chunk, p, 8);
            if (NotDigits(chunk) != 0) break;
            digits = digits * 100000000 + DigitValues(chunk - kAsciiZeros);
            p += 8;
        }
        while (p < end && isDigit(*p)) digits = digits * 10 + static_cast<unsigned>(*p++ - '0');
        return p;
    }
}

// Whether the digits (and point) from start to end hold at most 19 after
// their leading zeros: so many cannot have wrapped around in a uint64_t.
bool FewSignificantDigits(const char* start, const char* end) {
    while (start < end && (*start == '0' || *start == '.')) ++start;
    const ptrdiff_t digits = end - start - (std::find(start, end, '.') != end ? 1 : 0);
    return digits <= 19;
}

// The plain decimal at p, "d", "-d", "d.d" or "-d.d", whose digits, the
// point left out, make an integer of at most 2^53 with at most 22 of them
// after the point, as most numbers in files are written: that integer and
// the power of ten it is divided by are both exact doubles, so the one
// division rounds correctly and gives what from_chars gives. The text may
// run on past its last digit. Returns where the number stops; null for
// anything else, which from_chars reads.
template <bool kPadded>
inline const char* ScanDecimal(const char* p, const char* end, double& value) {
    static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                              1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const bool negative = (kPadded || p < end) && *p == '-';
    if (negative) ++p;
    uint64_t digits = 0;
    const char* const start = p;
    p = ReadDigitRun<kPadded>(p, end, digits);
    if (p == start) return nullptr;
    int fraction = 0;
    if ((kPadded || p < end) && *p == '.') {
        const char* const point = ++p;
        p = ReadDigitRun<kPadded>(p, end, digits);
        fraction = static_cast<int>(p - point);
        if (fraction == 0) return nullptr;
    }
    // At most 19 characters hold at most 19 digits, which cannot have
    // wrapped around, and a fraction of at most 18; longer numbers are
    // mostly small ones written with leading zeros.
    if (digits > (uint64_t{1} << 53)) return nullptr;
    if (p - start > 19 && (fraction > 22 || !FewSignificantDigits(start, p))) return nullptr;
    const double magnitude = static_cast<double>(digits) / kPowersOfTen[fraction];
    value = negative ? -magnitude : magnitude;
    return p;
}

const char* ScanPlainDecimal(const char* p, const char* end, double& value) {
    return ScanDecimal<false>(p, end, value);
}

bool ReadPlainDecimal(std::string_view word, double& value) {
    const char* const end = word.data() + word.size();
    return ScanPlainDecimal(word.data(), end, value) == end;
}

// Reads up to `max` numbers from the front of text, locale-free; stops at
// the first word that is not a number. Returns how many were read.
int ParseDoubles(std::string_view text, double* out, int max) {
    int count = 0;
    while (count < max) {
        // Most numbers are plain decimals: read where they stand, without
        // finding the word first.
        while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
        const char* const end = text.data() + text.size();
        const char* const stop = ScanPlainDecimal(text.data(), end, out[count]);
        if (stop != nullptr && (stop == end || IsBlank(*stop))) {
            ++count;
            text.remove_prefix(static_cast<size_t>(stop - text.data()));
            continue;
        }
        std::string_view word = NextWord(text);
        if (word.empty()) break;
        if (word.front() == '+') word.remove_prefix(1);
        double value = 0.0;
        if (!ReadPlainDecimal(word, value)) {
            const auto result = std::from_chars(word.data(), word.data() + word.size(), value);
            if (result.ec != std::errc() || word.empty()) break;
        }
        out[count++] = value;
    }
    return count;
}

// A whole integer field; false when the text is empty or not a number in range.
bool ParseInteger(std::string_view text, long long& value) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    // Most fields are a few plain digits: those cannot overflow below 19.
    if (text.size() < 19) {
        long long digits = 0;
        size_t i = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') digits = digits * 10 + (text[i++] - '0');
        if (i == text.size()) {
            value = digits;
            return true;
        }
    }
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// One face corner "v", "v/t", "v/t/n" or "v//n" (raw 1-based or negative
// numbers, 0 where absent); false without a vertex number.
bool ParseFaceVertex(std::string_view text, long long& vertex, long long& uv, long long& normal) {
    vertex = uv = normal = 0;
    // Plain digits and slashes, as nearly every file writes its corners, in
    // one pass; anything else (signs, other characters, long numbers) takes
    // the general path below, which gives the same for these.
    long long numbers[3] = {0, 0, 0};
    int found = 0;
    bool noUvField = false;
    bool plain = true;
    long long value = 0;
    int digits = 0;
    for (size_t i = 0; plain && i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : '/';
        if (c >= '0' && c <= '9') {
            plain = ++digits < 19;
            if (plain) value = value * 10 + (c - '0');
        } else if (c == '/') {
            if (digits > 0 && found < 3) numbers[found++] = value;
            if (i > 0 && i < text.size() && text[i - 1] == '/') noUvField = true;
            value = 0;
            digits = 0;
        } else {
            plain = false;
        }
    }
    if (plain) {
        if (found == 0 || numbers[0] == 0) return false;
        vertex = numbers[0];
        if (noUvField) {
            normal = numbers[1];
        } else {
            uv = numbers[1];
            normal = numbers[2];
        }
        return true;
    }
    std::string_view fields[3];
    int count = 0;
    size_t start = 0;
    while (start <= text.size() && count < 3) {
        size_t slash = text.find('/', start);
        if (slash == std::string_view::npos) slash = text.size();
        if (slash > start) fields[count++] = text.substr(start, slash - start);
        start = slash + 1;
    }
    if (count == 0 || !ParseInteger(fields[0], vertex) || vertex == 0) return false;
    const bool noUv = text.find("//") != std::string_view::npos;
    if (noUv) {
        if (count > 1 && !ParseInteger(fields[1], normal)) normal = 0;
    } else {
        if (count > 1 && !ParseInteger(fields[1], uv)) uv = 0;
        if (count > 2 && !ParseInteger(fields[2], normal)) normal = 0;
    }
    return true;
}

// Up to 18 digits at p, which moves past them; false without any or with
// more (the general path reads those).
bool ReadShortNumber(const char*& p, const char* end, long long& value) {
    const char* const start = p;
    long long digits = 0;
    while (p < end && static_cast<unsigned char>(*p - '0') < 10) {
        if (p - start < 18) digits = digits * 10 + (*p - '0');
        ++p;
    }
    value = digits;
    return p > start && p - start < 19;
}

// The corner at p when it is written as nearly every file writes corners,
// "v", "v/t", "v/t/n" or "v//n" in short plain numbers, a vertex other than
// 0 and a blank or the end after it: what ParseFaceVertex gives for it, in
// one pass and without finding the word first. Returns the end of the
// corner; null for anything else, which goes to ParseFaceVertex.
const char* ReadPlainCorner(const char* p, const char* end, long long& vertex, long long& uv, long long& normal) {
    uv = normal = 0;
    bool plain = ReadShortNumber(p, end, vertex);
    if (plain && p < end && *p == '/') {
        ++p;
        if (p < end && *p == '/') {
            ++p;
            plain = ReadShortNumber(p, end, normal);
        } else {
            plain = ReadShortNumber(p, end, uv);
            if (plain && p < end && *p == '/') {
                ++p;
                plain = ReadShortNumber(p, end, normal);
            }
        }
    }
    return plain && vertex != 0 && (p == end || IsBlank(*p)) ? p : nullptr;
}

// An index of 1 to 18 plain digits at p in a padded block (see
// ReadDigitRun), as ReadShortNumber reads it; null for anything else.
inline const char* ScanPlainIndex(const char* p, long long& value) {
    const char* const start = p;
    uint64_t digits = 0;
    p = ReadDigitRun<true>(p, nullptr, digits);
    // More than 18 digits may have wrapped: the general read takes those.
    if (p == start || p - start > 18) return nullptr;
    value = static_cast<long long>(digits);
    return p;
}

// ReadPlainCorner over a padded block, for the statements read in place:
// the corner must be followed by a space, a tab or the line's end.
inline const char* ScanPlainCorner(const char* p, long long& vertex, long long& uv, long long& normal) {
    uv = normal = 0;
    p = ScanPlainIndex(p, vertex);
    if (p != nullptr && *p == '/') {
        if (p[1] == '/') {
            p = ScanPlainIndex(p + 2, normal);
        } else {
            p = ScanPlainIndex(p + 1, uv);
            if (p != nullptr && *p == '/') p = ScanPlainIndex(p + 1, normal);
        }
    }
    return p != nullptr && vertex != 0 && InLine(*p) != kOther ? p : nullptr;
}

// A "usemtl" statement at p in a padded block (see ReadDigitRun), as the
// whole read reads it: its name is the first word, the rest of the line is
// left. Returns the line's end, with the name; null for a line without a
// name, cut by the block's end or continued on the next line, which the
// whole read takes. Kept out of line: the vertices and faces read around it
// are the hot path.
[[gnu::noinline]] const char* ScanPlainUsemtl(const char* p, const char* end, std::string_view& name) {
    if (std::memcmp(p, "usemtl", 6) != 0 || InLine(p[6]) != kSpace) return nullptr;
    const char* at = p + 7;
    while (InLine(*at) == kSpace) ++at;
    const char* const first = at;
    while (at < end && !IsBlank(*at)) ++at;
    name = std::string_view(first, static_cast<size_t>(at - first));
    while (at < end && InLine(*at) != kLineEnd) ++at;
    if (name.empty() || at == end) return nullptr;
    const char* last = at;
    while (IsBlank(last[-1])) --last;
    return last[-1] == '\\' ? nullptr : at;
}

// Whether a face joins a run (its last face so far): alike, and its
// corners follow the run's.
bool JoinsRun(const ObjFace& run, const ObjFace& face) {
    const long long end = run.firstCorner + static_cast<long long>(run.count) * run.cornerCount;
    return run.cornerCount == face.cornerCount && run.material == face.material &&
           run.allNormals == face.allNormals && run.allUvs == face.allUvs && end == face.firstCorner &&
           run.count < INT_MAX;
}

// Through the platform layer's open: only a regular file is read, and a
// FIFO or device is refused at once instead of blocking or never ending.
FILE* OpenRegularFile(const char* path) { return duzplatform::OpenFile(path, "rb"); }

// Through the material's values: a material read makes no handles. The
// material is new, and a value it holds already, bit for bit (its class's
// default, mostly), is not stored again: storing it would leave the
// material as it is, at a store per value of every material a file makes.
void SetColor(KDuzSurfaceMaterial* material, EDuzMaterialProperty id, const double* rgb) {
    const duzVectorTemplate3<double> value(rgb[0], rgb[1], rgb[2]);
    const duzVectorTemplate3<double> held = material->GetBuiltInDouble3(id);
    bool same = true;
    for (int k = 0; k < 3; ++k) same = same && std::bit_cast<uint64_t>(held[k]) == std::bit_cast<uint64_t>(value[k]);
    if (!same) material->SetBuiltInDouble3(id, value);
}

void SetNumber(KDuzSurfaceMaterial* material, EDuzMaterialProperty id, double value) {
    if (std::bit_cast<uint64_t>(material->GetBuiltInDouble(id)) != std::bit_cast<uint64_t>(value))
        material->SetBuiltInDouble(id, value);
}

}  // namespace

std::string_view ObjParseTextureMap(std::string_view rest, ObjTextureOptions& options) {
    struct Option {
        std::string_view name;
        int words;   // the words after it that it takes
    };
    static constexpr Option kOptions[] = {
        {"-blendu", 1}, {"-blendv", 1}, {"-clamp", 1},   {"-boost", 1},   {"-bm", 1},
        {"-o", 3},      {"-s", 3},      {"-t", 3},       {"-type", 1},    {"-texres", 1},
        {"-imfchan", 1}, {"-mm", 2},    {"-colorspace", 1},
    };
    auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
    auto skipSpaces = [&](std::string_view& text) {
        while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    };
    // A word runs to the next space, tab or carriage return, as the
    // loaders take it; at the end of the text it is empty.
    auto takeWord = [&](std::string_view& text) {
        skipSpaces(text);
        size_t end = 0;
        while (end < text.size() && !isSpace(text[end]) && text[end] != '\r') ++end;
        const std::string_view word = text.substr(0, end);
        text.remove_prefix(end);
        return word;
    };
    auto number = [](std::string_view word, double fallback) {
        double value = 0.0;
        return ParseDoubles(word, &value, 1) == 1 ? value : fallback;
    };
    std::string_view text = rest;
    for (;;) {
        skipSpaces(text);
        if (text.empty()) return text;
        const Option* found = nullptr;
        for (const Option& option : kOptions) {
            // An option is its word followed by a space or tab.
            if (text.size() > option.name.size() && text.starts_with(option.name) &&
                isSpace(text[option.name.size()])) {
                found = &option;
            }
        }
        if (found == nullptr) return text;
        text.remove_prefix(found->name.size());
        std::string_view words[3];
        for (int i = 0; i < found->words; ++i) words[i] = takeWord(text);
        if (found->name == "-s") {
            options.hasScale = true;
            for (int i = 0; i < 3; ++i) options.scale[i] = number(words[i], 1.0);
        } else if (found->name == "-o") {
            options.hasOffset = true;
            for (int i = 0; i < 3; ++i) options.offset[i] = number(words[i], 0.0);
        } else if (found->name == "-clamp") {
            // "on" and "off" as they start the word; anything else is on.
            options.clamp = !words[0].starts_with("off");
        }
    }
}

bool ObjNameLess::operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

KDuzReaderObj::KDuzReaderObj(KDuzSdkManager* manager) : KDuzReader(manager) {}

KDuzReaderObj::~KDuzReaderObj() {
    FileClose();
    DestroySurfaceNodes();
}

bool KDuzReaderObj::FileOpen(const char* fileName) {
    // Opening says why it failed: memory may run out even for that.
    bool opened = false;
    GuardOpen(fileName, [&] { return opened = OpenForReading(fileName); });
    return opened && !mGaveBack;
}

bool KDuzReaderObj::OpenForReading(const char* fileName) {
    FileClose();
    if (fileName != nullptr) mFile = OpenRegularFile(fileName);
    if (mFile == nullptr) {
        SetFileNotOpened(fileName, errno);
        return false;
    }
    mPath = fileName;
    if (!mPath.IsValid()) {
        FileClose();
        SetOutOfMemory(fileName, std::string(), false);
        return false;
    }
    return true;
}

bool KDuzReaderObj::FileClose() {
    bool closed = true;
    if (mFile != nullptr) closed = std::fclose(mFile) == 0;
    mFile = nullptr;
    mPath = "";
    return closed;
}

KDuzStreamOptions* KDuzReaderObj::GetReadOptions(bool /*parseFileAsNeeded*/) {
    return GuardOptions(mPath.Buffer(), [&] { return KDuzStreamOptionsObjReader::Create(mManager, ""); });
}

int KDuzReaderObj::ResolveIndex(long long index, int count) {
    if (index >= 1 && index <= count) return static_cast<int>(index - 1);
    if (index < 0 && -index <= count) return static_cast<int>(count + index);
    return -1;
}

// What the statements fill, freed: a read starts from none of it, and a
// read done or given back keeps none.
void KDuzReaderObj::FreeStatementTables() {
    mGroups.clear();
    mUsedByName.Clear();
    mUsed.clear();
    mUsedNames.clear();
    FreeLibraryEntries();
    mParsedLibraries.clear();
    mPositions.clear();
    mWeights.clear();
    mUvs.clear();
    mNormals.clear();
    mSumOfVertex.clear();
    mFirstPointOfVertex.clear();
    mSpares.Clear();
    mRenamer.Clear();
}

// The libraries' entries serve "usemtl" statements only.
void KDuzReaderObj::FreeLibraryEntries() {
    mMtlEntries.clear();
    mMtlByName.Clear();
    mMtlMaps.clear();
    mLastUsedEntry = -1;
}

void KDuzReaderObj::Reset() {
    FreeStatementTables();
    mMeshStamp = 0;
    mPointBase = 0;
    mParameterVertexCount = 0;
    DestroySurfaceNodes();
    mUseMaterials = false;
    mTextureSeen = false;
    mLineNumber = 0;
    mStatementLine = 0;
    mMessageCount = 0;
    mMessagesLeftOut = 0;
    mBuffer = std::make_unique_for_overwrite<char[]>(kReadBlock + kBlockPad);
    mBufferPos = mBufferEnd = mLinesEnd = 0;
    std::memset(mBuffer.get(), 0, kBlockPad);
    mEof = false;
    mAtFileStart = true;
}

// ---- statements ------------------------------------------------------------------

// Reads on into the block from `from`, which the bytes before it keep; the
// count read. Zero bytes are kept after the last byte held: the statements
// read in place stop there without checking where the block ends.
size_t KDuzReaderObj::FillBuffer(size_t from) {
    // A read stopped reads no further: the file ends here for it.
    const bool stopped = mProgress != nullptr && mProgress->Canceled();
    const size_t got = stopped ? 0 : std::fread(mBuffer.get() + from, 1, std::min(kReadBlock - from, mReadPiece), mFile);
    // The material libraries are read through the same block: only the
    // OBJ file's bytes count.
    if (mProgress != nullptr && mFile == mProgressFile) mProgress->Advance(static_cast<int64_t>(got));
    mBufferEnd = from + got;
    std::memset(mBuffer.get() + mBufferEnd, 0, kBlockPad);
    // Found from the end, once a block: the statements the in-place read
    // refuses are then not scanned for their ends twice.
    size_t linesEnd = mBufferEnd;
    while (linesEnd > 0 && mBuffer[linesEnd - 1] != '\n' && mBuffer[linesEnd - 1] != '\r') --linesEnd;
    mLinesEnd = linesEnd;
    return got;
}

// Whether the line at `start` ends within the block: a CR at the block's
// end may be the first half of a CR LF pair, and does not tell.
bool KDuzReaderObj::LineEndsInBlock(const char* start) const {
    const char* const end = mBuffer.get() + mBufferEnd;
    // No line end at or after start; or one, which ends the line unless it
    // is a CR at the block's end that the line reaches.
    if (start >= mBuffer.get() + mLinesEnd) return false;
    if (mLinesEnd < mBufferEnd || end[-1] != '\r' || mEof) return true;
    for (const char* p = start; p < end; ++p) {
        if (*p == '\n') return true;
        if (*p == '\r') return p + 1 < end;
    }
    return false;
}

// Moves the rest of the block to its front and reads on behind it, so that
// a statement cut by the block's end can still be read in place.
void KDuzReaderObj::ReadOnBehindTheRest() {
    const size_t left = mBufferEnd - mBufferPos;
    std::memmove(mBuffer.get(), mBuffer.get() + mBufferPos, left);
    mBufferPos = 0;
    if (FillBuffer(left) == 0) mEof = true;
}

// One physical line without its end (LF, CR or CR LF); false at the end of
// the file with nothing read. Lines of any length are read whole. The view
// stays valid until the next read: most lines are read in place in the
// block, only one that crosses the block's end is copied.
bool KDuzReaderObj::ReadPhysicalLine(std::string_view& line) {
    if (mBufferPos < mBufferEnd) {
        const char* start = mBuffer.get() + mBufferPos;
        const size_t available = mBufferEnd - mBufferPos;
        const char* lineFeed = static_cast<const char*>(std::memchr(start, '\n', available));
        const size_t searched = lineFeed != nullptr ? static_cast<size_t>(lineFeed - start) : available;
        const char* carriage = static_cast<const char*>(std::memchr(start, '\r', searched));
        const char* end = carriage != nullptr ? carriage : lineFeed;
        // A CR that ends the block may be the first half of a CR LF pair:
        // that line takes the copying path, which reads on.
        const bool pairOpen = end != nullptr && *end == '\r' && end + 1 == start + available && !mEof;
        if (end != nullptr && !pairOpen) {
            const size_t n = static_cast<size_t>(end - start);
            mBufferPos += n + 1;
            if (*end == '\r' && mBufferPos < mBufferEnd && mBuffer[mBufferPos] == '\n') ++mBufferPos;
            line = std::string_view(start, n);
            ++mLineNumber;
            return true;
        }
    }
    mLine.clear();
    bool any = false;
    for (;;) {
        if (mBufferPos == mBufferEnd) {
            if (mEof) break;
            FillBuffer(0);
            mBufferPos = 0;
            if (mBufferEnd == 0) {
                mEof = true;
                break;
            }
        }
        any = true;
        const char* start = mBuffer.get() + mBufferPos;
        const size_t available = mBufferEnd - mBufferPos;
        size_t n = 0;
        while (n < available && start[n] != '\n' && start[n] != '\r') ++n;
        mLine.append(start, n);
        mBufferPos += n;
        if (n == available) continue;
        const char end = mBuffer[mBufferPos++];
        if (end == '\r') {
            // A CR LF pair may straddle two blocks.
            if (mBufferPos == mBufferEnd && !mEof) {
                FillBuffer(0);
                mBufferPos = 0;
                if (mBufferEnd == 0) mEof = true;
            }
            if (mBufferPos < mBufferEnd && mBuffer[mBufferPos] == '\n') ++mBufferPos;
        }
        break;
    }
    line = mLine;
    if (any) ++mLineNumber;
    return any;
}

// The next statement: its keyword and the trimmed rest of its line, with
// backslash-continued lines joined. Blank lines are skipped; false at the
// end. Both views stay valid until the next read.
bool KDuzReaderObj::NextStatement(std::string_view& keyword, std::string_view& rest) {
    for (;;) {
        std::string_view line;
        if (!ReadPhysicalLine(line)) return false;
        // Editors that save UTF-8 may put a byte-order mark first: it is no
        // part of the first keyword.
        if (mAtFileStart && line.starts_with(kByteOrderMark)) line.remove_prefix(kByteOrderMark.size());
        mAtFileStart = false;
        std::string_view text = Trim(line);
        if (text.empty()) continue;
        mStatementLine = mLineNumber;
        if (text.back() == '\\') {
            std::string joined(text);
            std::string_view next;
            while (!joined.empty() && joined.back() == '\\') {
                joined.back() = ' ';
                if (!ReadPhysicalLine(next)) break;
                joined += next;
                // The front is trimmed already; trimming only the end keeps
                // long runs of joined lines linear.
                while (!joined.empty() && IsBlank(joined.back())) joined.pop_back();
            }
            mLine.swap(joined);
            text = mLine;
        }
        keyword = NextWord(text);
        rest = Trim(text);
        return true;
    }
}

bool KDuzReaderObj::Read(KDuzScene* scene, KDuzStreamOptions* options) {
    std::string path;
    try {
        path = mPath.Buffer();
    } catch (const std::bad_alloc&) {
        SetOutOfMemory(mPath.Buffer(), std::string(), false);
        return false;
    }
    return GuardRead(options, path.c_str(), [&] { return ReadScene(scene, options); });
}

void KDuzReaderObj::AfterGivenBack() {
    // The surface nodes went with the rest of what the read made; the
    // statements' tables and lists are freed.
    mSurfaceNodes.clear();
    FreeStatementTables();
    mBuffer.reset();
    std::string().swap(mLine);
}

std::string KDuzReaderObj::ReadPlace() const {
    return mStatementLine > 0 ? "line " + std::to_string(mStatementLine) : std::string();
}

bool KDuzReaderObj::ReadScene(KDuzScene* scene, KDuzStreamOptions* options) {
    auto* objOptions = dynamic_cast<KDuzStreamOptionsObjReader*>(options);
    if (objOptions == nullptr || scene == nullptr) {
        SetOptionsNotSet(mPath.Buffer(), options == nullptr);
        return false;
    }
    if (mFile == nullptr) {
        mError.SetLastError(eFileNotOpened);
        return false;
    }
    mReferenceNode = objOptions->GetBoolOption("REFERENCENODE", true);
    Reset();
    std::rewind(mFile);
    // The bytes of the file, then (the most of the work: each corner is
    // numbered, and its point, normal and polygon written into fresh
    // memory) a few times as much for building its groups.
    KDuzReadProgress progress("Reading OBJ file", &mProgress);
    struct stat info {};
    const int64_t bytes = fstat(fileno(mFile), &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
    progress.SetTotal((1 + kBuildShare) * bytes);
    mProgressBytes = bytes;
    mProgressFile = mFile;
    // A file of a few blocks is read a 256th at a time: its statements
    // move the bar too.
    mReadPiece = std::clamp<size_t>(static_cast<size_t>(bytes / 256), 4096, kReadBlock);
    bool read = ReadStatements(scene);
    mProgressFile = nullptr;
    if (progress.Canceled()) {
        mError.SetLastErrorWithText(eUnidentifiedError, kDuzWriteCanceledText);
        read = false;
    }
    FreeLibraryEntries();
    if (!read) DestroySurfaceNodes();
    bool built = read && BuildScene(scene);
    if (read && progress.Canceled()) {
        mError.SetLastErrorWithText(eUnidentifiedError, kDuzWriteCanceledText);
        read = built = false;
    }
    if (read && !built) {
        const std::string text =
            std::string(kErrorTexts[eUnidentifiedError]) + ": \"" + PrintablePath() + "\": the scene could not be built";
        mError.SetLastErrorWithText(eUnidentifiedError, text.c_str());
    }
    mGroups.clear();
    mBuffer.reset();
    // What served the read only: a reader kept after reading holds nothing
    // per group or material of the file.
    mRenamer.Clear();
    mUsedByName.Clear();
    mUsed.clear();
    mUsedNames = KBlockArray<std::string>();
    mParsedLibraries.clear();
    if (mMessagesLeftOut > 0) {
        const std::string leftOut =
            std::to_string(mMessagesLeftOut) + " further messages left out (\"" + PrintablePath() + "\")\n";
        mMessageText += leftOut.c_str();
    }
    if (built && !progress.Succeeded()) {
        mError.SetLastErrorWithText(eUnidentifiedError, kDuzWriteCanceledText);
        built = false;
    }
    if (built) scene->AddSourceFile(mPath.Buffer());
    return built;
}

std::string KDuzReaderObj::PrintablePath() const { return KPrintableText(mPath.Buffer(), kQuotedPathBytes); }

void KDuzReaderObj::Note(const std::string& text, long long line) {
    // A file of a million unknown statements must not make a message of
    // each: the first ones are kept, the rest counted.
    if (mMessageCount >= kMaxMessages) {
        ++mMessagesLeftOut;
        return;
    }
    ++mMessageCount;
    const std::string where =
        " (\"" + PrintablePath() + "\", line " + std::to_string(line < 0 ? mStatementLine : line) + ")\n";
    mMessageText += (text + where).c_str();
}

bool KDuzReaderObj::ReadStatements(KDuzScene* /*scene*/) {
    std::string_view keyword;
    std::string_view rest;
    FaceTarget target;
    ObjFreeForm form;
    auto corrupt = [this](const char* what, long long line) {
        const std::string text = std::string(kErrorTexts[eFileCorrupted]) + ": \"" + PrintablePath() + "\": line " +
                                 std::to_string(line) + ": " + what;
        mError.SetLastErrorWithText(eFileCorrupted, text.c_str());
        return false;
    };
    // Statements read that are not OBJ statements, and those that are: a
    // file of only the former (an image renamed .obj, say) is not an OBJ file.
    long long unknown = 0;
    long long known = 0;
    long long firstUnknownLine = 0;
    for (;;) {
        // Most statements are vertices and faces written plainly: those are
        // read in place, the others (and any the in-place read refuses) as
        // whole statements.
        if (!mAtFileStart) {
            const long long plain = ReadPlainStatements(target);
            known += plain;
            // What the statements make is weighed against the read's budget.
            mBudget.Tick(plain + 1);
        }
        if (!NextStatement(keyword, rest)) break;
        if (keyword[0] == '#') continue;
        ++known;
        double values[4];
        if (keyword == "v") {
            const int n = ParseDoubles(rest, values, 4);
            if (n < 3) return corrupt("A vertex has fewer than 3 coordinates", mStatementLine);
            if (!AddPosition(values, n)) return corrupt("Too many vertices", mStatementLine);
        } else if (keyword == "vt") {
            const int n = ParseDoubles(rest, values, 3);
            if (n < 1) return corrupt("A texture coordinate has no value", mStatementLine);
            if (!AddUv(values, n)) return corrupt("Too many texture coordinates", mStatementLine);
        } else if (keyword == "vn") {
            if (ParseDoubles(rest, values, 3) < 3) {
                return corrupt("A normal has fewer than 3 coordinates", mStatementLine);
            }
            if (!AddNormal(values)) return corrupt("Too many normals", mStatementLine);
        } else if (keyword == "vp") {
            if (ParseDoubles(rest, values, 3) < 1) {
                return corrupt("A parameter vertex has no value", mStatementLine);
            }
            ++mParameterVertexCount;
        } else if (keyword == "f") {
            ObjGroup& group = TargetGroup(target);
            ObjFace face;
            face.material = target.material;
            if (!ParseFace(rest, group, face)) continue;
            AddFace(target, face);
        } else if (keyword == "g") {
            target.groupName = rest.empty() ? std::string_view("default") : rest;
            target.group = nullptr;
            target.runs = nullptr;
            const size_t blank = target.groupName.find_first_of(" \t");
            if (blank != std::string::npos) target.groupName[blank] = '_';
        } else if (keyword == "s") {
            std::string_view text = rest;
            const std::string_view word = NextWord(text);
            long long value = 0;
            if (ParseInteger(word, value) && value >= INT_MIN && value <= INT_MAX) target.smoothing = static_cast<int>(value);
            else if (word == "off") target.smoothing = 0;
            target.runs = nullptr;
        } else if (keyword == "mtllib") {
            mUseMaterials = true;
            // The names are copied: reading a library reuses the line buffer.
            std::string missing;
            if (!OpenMaterialLibraries(std::string(rest), missing)) Note("Unable to load material library" + missing);
        } else if (keyword == "usemtl") {
            std::string_view text = rest;
            const std::string_view name = NextWord(text);
            if (name.empty()) continue;
            target.material = UseMaterial(name);
        } else if (keyword == "mg" || keyword == "o" || keyword == "bmat" || keyword == "step") {
            continue;
        } else if (keyword == "cstype") {
            std::string_view text = rest;
            std::string_view type = NextWord(text);
            form.rational = type == "rat";
            if (form.rational) type = NextWord(text);
            static const char* const kTypes[] = {"bmatrix", "bezier", "bspline", "cardinal", "taylor"};
            for (int code = 1; code <= 5; ++code) {
                if (type == kTypes[code - 1]) form.type = code;
            }
        } else if (keyword == "deg") {
            std::string_view text = rest;
            long long value = 0;
            if (ParseInteger(NextWord(text), value) && value >= INT_MIN && value <= INT_MAX) {
                form.degreeU = static_cast<int>(value);
                if (ParseInteger(NextWord(text), value) && value >= INT_MIN && value <= INT_MAX) {
                    form.degreeV = static_cast<int>(value);
                }
            }
        } else if (keyword == "curv" || keyword == "curv2") {
            // Free-form curves are not imported: the block is skipped to "end".
            std::string_view inner;
            std::string_view innerRest;
            while (NextStatement(inner, innerRest) && inner != "end") {
            }
        } else if (keyword == "surf") {
            if (form.type == 0) return corrupt("A surface comes before any curve or surface type", mStatementLine);
            ReadSurface(rest, form, target.material, target.groupName);
        } else {
            --known;
            if (unknown++ == 0) firstUnknownLine = mStatementLine;
            Note("Object not supported : " + KPrintableText(keyword, kQuotedBytes));
        }
    }
    if (std::ferror(mFile) != 0) return corrupt("The file could not be read", mLineNumber + 1);
    if (known == 0 && unknown > 0) return corrupt("Not an OBJ file: no statement in it is known", firstUnknownLine);
    return true;
}

inline bool KDuzReaderObj::AddPosition(const double* values, int count) {
    if (!mPositions.push_back(ObjXyz{values[0], values[1], values[2]})) return false;
    // Nearly every file leaves w at 1: a list of them is made at the first other.
    const double w = count > 3 ? values[3] : 1.0;
    if (w != 1.0 && mWeights.empty()) {
        for (size_t i = 1; i < mPositions.size(); ++i) mWeights.push_back(1.0);
    }
    if (!mWeights.empty() || w != 1.0) mWeights.push_back(w);
    return true;
}

inline bool KDuzReaderObj::AddUv(const double* values, int count) {
    return mUvs.push_back(KgeUVVector(values[0], count > 1 ? values[1] : 0.0));
}

inline bool KDuzReaderObj::AddNormal(const double* values) {
    return mNormals.push_back(ObjNormal{values[0], values[1], values[2]});
}

ObjGroup& KDuzReaderObj::NameTargetGroup(FaceTarget& target) {
    // The key keeps the spelling met first.
    auto& slot = mGroups[target.groupName];
    if (!slot) slot = std::make_unique<ObjGroup>();
    target.group = slot.get();
    target.runs = nullptr;
    return *target.group;
}

inline ObjGroup& KDuzReaderObj::TargetGroup(FaceTarget& target) {
    return target.group != nullptr ? *target.group : NameTargetGroup(target);
}

void KDuzReaderObj::AddFace(FaceTarget& target, const ObjFace& face) {
    if (target.runs != nullptr && target.lastRun != nullptr && JoinsRun(*target.lastRun, face)) {
        JoinLastRun(target, face);
        return;
    }
    ObjGroup& group = *target.group;
    if (target.runs == nullptr) {
        target.runs = &group.faces[static_cast<unsigned>(target.smoothing)];
        if (!target.runs->empty() && JoinsRun((*target.runs)[target.runs->size() - 1], face)) {
            target.lastRun = &(*target.runs)[target.runs->size() - 1];
            JoinLastRun(target, face);
            return;
        }
    }
    target.lastRun = &target.runs->emplace_back(face);
    if (!face.allNormals) group.allFacesHaveNormals = false;
    if (!face.allUvs) group.allFacesHaveUvs = false;
    NoteTexture(group, face);
    ++group.faceCount;
}

// A face that joins the last run shares the normals and uvs it noted.
inline void KDuzReaderObj::JoinLastRun(FaceTarget& target, const ObjFace& face) {
    ++target.lastRun->count;
    NoteTexture(*target.group, face);
    ++target.group->faceCount;
}

// The material's texture is noted per face: a material named before its
// library was read may have one by the time the run goes on.
inline void KDuzReaderObj::NoteTexture(ObjGroup& group, const ObjFace& face) const {
    if (face.material >= 0 && mUsed[face.material].texture != nullptr) group.someFaceHasTexture = true;
    else group.allFacesHaveTexture = false;
}

// One statement of ReadPlainStatements at p, which moves past its line when
// it is read. The block's zero bytes after its last stop every scan below.
inline bool KDuzReaderObj::ReadPlainLine(const char*& p, FaceTarget& target) {
    const char* const end = mBuffer.get() + mBufferEnd;
    // Past the line's end at `at`: a CR LF pair is one end, a CR at the
    // block's end may be half of one.
    auto endLine = [&](const char* at) {
        if (*at == '\r') {
            if (at + 1 == end && !mEof) return false;
            p = at + 1 < end && at[1] == '\n' ? at + 2 : at + 1;
        } else {
            p = at + 1;
        }
        return true;
    };
    const char c0 = p[0];
    const char c1 = c0 != '\0' ? p[1] : '\0';
    if (c0 == 'f' && InLine(c1) == kSpace) {
        const int positions = static_cast<int>(mPositions.size());
        const int uvs = static_cast<int>(mUvs.size());
        const int normals = static_cast<int>(mNormals.size());
        std::array<ObjIndexTriple, kPlainFaceCorners> corners;
        int count = 0;
        ObjFace face;
        face.material = target.material;
        const char* at = p + 2;
        for (;;) {
            while (InLine(*at) == kSpace) ++at;
            if (InLine(*at) == kLineEnd) break;
            long long v = 0, t = 0, n = 0;
            const char* const next = ScanPlainCorner(at, v, t, n);
            if (next == nullptr || count == kPlainFaceCorners) return false;
            ObjIndexTriple& corner = corners[static_cast<size_t>(count++)];
            corner = ObjIndexTriple{ResolveIndex(v, positions), ResolveIndex(t, uvs), ResolveIndex(n, normals)};
            if (corner.vertex < 0) return false;
            if (corner.normal < 0) face.allNormals = false;
            if (corner.uv < 0) face.allUvs = false;
            at = next;
        }
        if (count < 3 || !endLine(at)) return false;
        ObjGroup& group = TargetGroup(target);
        face.firstCorner = static_cast<int>(group.corners.size());
        face.cornerCount = count;
        if (!group.corners.Append(corners.data(), count)) {
            // Short of the most corners a list holds, memory ran out: the
            // read fails whole rather than lose the face.
            if (group.corners.size() <= static_cast<size_t>(INT_MAX - count)) throw std::bad_alloc();
            return false;
        }
        // Most faces go on the run of the face before.
        if (target.runs != nullptr && target.lastRun != nullptr && JoinsRun(*target.lastRun, face)) {
            JoinLastRun(target, face);
        } else {
            AddFace(target, face);
        }
        return true;
    }
    if (c0 != 'v') {
        // "usemtl name": a file that switches material per face has one
        // before each, read here without leaving the faces' read.
        std::string_view name;
        const char* const at = c0 == 'u' ? ScanPlainUsemtl(p, end, name) : nullptr;
        if (at == nullptr || !endLine(at)) return false;
        mStatementLine = mLineNumber + 1;
        target.material = UseMaterial(name);
        return true;
    }
    // v x y z [w], vt u [v [w]], vn x y z
    const char c2 = c1 != '\0' ? p[2] : '\0';
    const int kind = InLine(c1) == kSpace ? 0 : (c1 == 't' && InLine(c2) == kSpace) ? 1
                                          : (c1 == 'n' && InLine(c2) == kSpace) ? 2 : -1;
    if (kind < 0) return false;
    static constexpr int kMin[] = {3, 1, 3};
    static constexpr int kMax[] = {4, 3, 3};
    double values[4];
    int count = 0;
    const char* at = p + (kind == 0 ? 2 : 3);
    for (;;) {
        while (InLine(*at) == kSpace) ++at;
        if (InLine(*at) == kLineEnd) break;
        if (count == kMax[kind]) return false;
        const char* const stop = ScanDecimal<true>(at, end, values[count]);
        if (stop == nullptr || InLine(*stop) == kOther) return false;
        ++count;
        at = stop;
    }
    if (count < kMin[kind] || !endLine(at)) return false;
    // A list full already is reported by the whole read.
    switch (kind) {
        case 0: return AddPosition(values, count);
        case 1: return AddUv(values, count);
        default: return AddNormal(values);
    }
}

// The "v", "vt", "vn", "f" and "usemtl" statements from the read position
// on written as nearly every file writes them: the keyword first on its
// line, spaces or tabs between plain decimals or plain corners (a name for
// "usemtl"), and the whole line in the block. They are read in place, giving what the statements read whole
// give, up to the first that is not (another statement, signs, exponents,
// comments, continued lines, a line too short or too long for what it
// states, and whatever the whole read reports or leaves out), which is left
// to be read whole. Returns the number read.
long long KDuzReaderObj::ReadPlainStatements(FaceTarget& target) {
    long long read = 0;
    // A statement cut by the block's end is tried again once the block holds it.
    bool again = true;
    for (;;) {
        const char* const start = mBuffer.get() + mBufferPos;
        const char* p = start;
        if (ReadPlainLine(p, target)) {
            mBufferPos = static_cast<size_t>(p - mBuffer.get());
            ++read;
            ++mLineNumber;
            again = true;
            continue;
        }
        if (!again || mEof || LineEndsInBlock(start) || (mBufferPos == 0 && mBufferEnd == kReadBlock)) return read;
        ReadOnBehindTheRest();
        again = false;
    }
}

bool KDuzReaderObj::ParseFace(std::string_view rest, ObjGroup& group, ObjFace& face) {
    const int positions = static_cast<int>(mPositions.size());
    const int uvs = static_cast<int>(mUvs.size());
    const int normals = static_cast<int>(mNormals.size());
    const size_t first = group.corners.size();
    face.firstCorner = static_cast<int>(first);
    int written = 0;
    const char* at = rest.data();
    const char* const end = at + rest.size();
    for (;;) {
        while (at < end && IsBlank(*at)) ++at;
        if (at == end) break;
        long long v = 0, t = 0, n = 0;
        const char* next = ReadPlainCorner(at, end, v, t, n);
        if (next == nullptr) {
            next = at;
            while (next < end && !IsBlank(*next)) ++next;
            if (!ParseFaceVertex(std::string_view(at, static_cast<size_t>(next - at)), v, t, n)) {
                group.corners.Truncate(first);
                return false;
            }
        }
        at = next;
        ++written;
        ObjIndexTriple corner{ResolveIndex(v, positions), ResolveIndex(t, uvs), ResolveIndex(n, normals)};
        // A corner naming no position read so far is left out.
        if (corner.vertex < 0) continue;
        if (corner.normal < 0) face.allNormals = false;
        if (corner.uv < 0) face.allUvs = false;
        if (!group.corners.push_back(corner)) {
            group.corners.Truncate(first);
            if (group.corners.size() < static_cast<size_t>(INT_MAX)) throw std::bad_alloc();
            return false;
        }
    }
    face.cornerCount = static_cast<int>(group.corners.size() - first);
    // Faces left with fewer than three corners have no surface (nor normal).
    if (written < 3 || face.cornerCount < 3 || group.corners.size() > static_cast<size_t>(INT_MAX)) {
        group.corners.Truncate(first);
        return false;
    }
    return true;
}

// ---- free-form surfaces ----------------------------------------------------------------

void KDuzReaderObj::DestroySurfaceNodes() {
    // A node takes its attribute with it.
    for (KDuzNode* node : mSurfaceNodes) node->Destroy();
    mSurfaceNodes.clear();
}

// A "surf" statement and its block up to "end": a rational B-spline surface
// becomes a NURB node; other surfaces are read past.
void KDuzReaderObj::ReadSurface(std::string_view rest, const ObjFreeForm& form, int material,
                                const std::string& groupName) {
    const int positions = static_cast<int>(mPositions.size());
    const long long surfaceLine = mStatementLine;
    std::vector<int> points;
    std::string_view text = rest;
    double range[4];
    bool parsed = ParseDoubles(text, range, 4) == 4;
    for (int i = 0; i < 4; ++i) NextWord(text);
    for (std::string_view word = NextWord(text); parsed && !word.empty(); word = NextWord(text)) {
        long long v = 0, t = 0, n = 0;
        if (!ParseFaceVertex(word, v, t, n)) parsed = false;
        const int vertex = ResolveIndex(v, positions);
        if (parsed && vertex >= 0) points.push_back(vertex);
    }
    std::vector<double> knots[2];   // u, v
    std::string_view keyword;
    std::string_view statement;
    while (NextStatement(keyword, statement) && keyword != "end") {
        if (keyword != "parm") continue;
        std::string_view fields = statement;
        const std::string_view direction = NextWord(fields);
        if (direction.empty() || (direction[0] != 'u' && direction[0] != 'v')) continue;
        std::vector<double>& target = knots[direction[0] == 'u' ? 0 : 1];
        for (std::string_view word = NextWord(fields); !word.empty(); word = NextWord(fields)) {
            double value = 0.0;
            if (ParseDoubles(word, &value, 1) != 1) break;
            target.push_back(value);
        }
    }
    if (!parsed || form.type != kCsTypeBspline || !form.rational) return;

    // The grid must fill the knot vectors exactly, with knots in order.
    const long long nu = static_cast<long long>(knots[0].size()) - form.degreeU - 1;
    const long long nv = static_cast<long long>(knots[1].size()) - form.degreeV - 1;
    bool usable = form.degreeU >= 1 && form.degreeV >= 1 && nu >= 1 && nv >= 1 &&
                  static_cast<long long>(points.size()) == nu * nv;
    for (const std::vector<double>& vector : knots) {
        for (size_t i = 0; usable && i < vector.size(); ++i) {
            usable = std::isfinite(vector[i]) && (i == 0 || vector[i - 1] <= vector[i]);
        }
    }
    if (!usable) {
        Note("Surface skipped: its control points do not fit its degrees and knots", surfaceLine);
        return;
    }
    KDuzNurb* nurb = Made(KDuzNurb::Create(mManager, ""));
    nurb->SetOrder(form.degreeV + 1, form.degreeU + 1);
    if (!nurb->InitControlPoints(static_cast<int>(nv), eNurbOpen, static_cast<int>(nu), eNurbOpen)) {
        nurb->Destroy();
        Note("Surface skipped: too large", surfaceLine);
        return;
    }
    nurb->SetStep(3, 3);
    std::copy(knots[1].begin(), knots[1].end(), nurb->GetUKnotVector());
    std::copy(knots[0].begin(), knots[0].end(), nurb->GetVKnotVector());
    // The file runs u fastest; the surface's own U is the file's v.
    KgeTVector* target = nurb->GetControlPoints();
    for (size_t k = 0; k < points.size(); ++k) {
        const long long at = static_cast<long long>(k) / nu + nv * (static_cast<long long>(k) % nu);
        target[at] = PositionAt(points[k]);
    }
    if (material >= 0) {
        const UsedMaterial& used = mUsed[material];
        if (used.material != nullptr) nurb->AddMaterial(used.material);
        if (used.texture != nullptr) {
            used.texture->SetSwapUV(true);
            nurb->AddTexture(used.texture, 0, kDiffuseChannel);
        }
    }
    KDuzNode* node = KDuzNode::Create(mManager, mRenamer.MakeUnique(groupName));
    if (node == nullptr) {
        nurb->Destroy();
        throw std::bad_alloc();
    }
    node->SetNodeAttribute(nurb);
    mSurfaceNodes.push_back(node);
}

// ---- materials ---------------------------------------------------------------------

bool KDuzReaderObj::OpenMaterialLibraries(std::string_view rest, std::string& missing) {
    bool all = true;
    bool any = false;
    for (std::string_view word = NextWord(rest); !word.empty(); word = NextWord(rest)) {
        any = true;
        // Beside the OBJ file first: a library of the same name in the
        // caller's working folder must not stand in for the file's own.
        const std::string written(word);
        std::string name = (std::filesystem::path(mPath.Buffer()).parent_path() / written).string();
        FILE* file = OpenRegularFile(name.c_str());
        if (file == nullptr) {
            name = written;
            file = OpenRegularFile(name.c_str());
        }
        if (file == nullptr) {
            all = false;
            missing += " \"" + KPrintableText(written, kQuotedBytes) + "\"";
            continue;
        }
        // Closed however its read ends.
        struct Close {
            void operator()(FILE* open) const { std::fclose(open); }
        };
        const std::unique_ptr<FILE, Close> library(file);
        // A library named again adds nothing: its entries are in already.
        if (mParsedLibraries.insert(name).second) ParseMaterialFile(file, name);
    }
    return any && all;
}

// Every entry of an MTL file is read once; a name defined before (in this
// file or an earlier one) keeps its first definition.
void KDuzReaderObj::ParseMaterialFile(FILE* file, const std::string& path) {
    // The OBJ stream's place, put back however the library's read ends: the
    // reader closes its own file, never the library's.
    struct ObjPlace {
        KDuzReaderObj& reader;
        FILE* const file = reader.mFile;
        std::unique_ptr<char[]> buffer = std::move(reader.mBuffer);
        const size_t pos = reader.mBufferPos;
        const size_t end = reader.mBufferEnd;
        const size_t linesEnd = reader.mLinesEnd;
        const bool eof = reader.mEof;
        const bool atStart = reader.mAtFileStart;
        const long long line = reader.mLineNumber;
        const long long statementLine = reader.mStatementLine;
        ~ObjPlace() {
            reader.mFile = file;
            reader.mBuffer = std::move(buffer);
            reader.mBufferPos = pos;
            reader.mBufferEnd = end;
            reader.mLinesEnd = linesEnd;
            reader.mEof = eof;
            reader.mAtFileStart = atStart;
            reader.mLineNumber = line;
            reader.mStatementLine = statementLine;
        }
    };
    const ObjPlace objPlace{*this};
    mFile = file;
    mLineNumber = 0;
    mBuffer = std::make_unique_for_overwrite<char[]>(kReadBlock + kBlockPad);
    mBufferPos = mBufferEnd = mLinesEnd = 0;
    std::memset(mBuffer.get(), 0, kBlockPad);
    mEof = false;
    mAtFileStart = true;

    std::string_view keyword;
    std::string_view rest;
    MtlEntry* entry = nullptr;
    while (NextStatement(keyword, rest)) {
        double values[3];
        if (keyword == "newmtl") {
            std::string_view text = rest;
            const std::string_view name = NextWord(text);
            entry = nullptr;
            if (FindMtlEntry(name) < 0) {
                mMtlByName.Insert(name, static_cast<int>(mMtlEntries.size()));
                entry = &mMtlEntries.push_back(MtlEntry());
                entry->name = name;
            }
            continue;
        }
        if (entry == nullptr) continue;
        if (keyword == "Ka" && ParseDoubles(rest, values, 3) == 3) {
            entry->hasKa = true;
            std::copy(values, values + 3, entry->ka);
        } else if (keyword == "Kd" && ParseDoubles(rest, values, 3) == 3) {
            entry->hasKd = true;
            std::copy(values, values + 3, entry->kd);
        } else if (keyword == "Ks" && ParseDoubles(rest, values, 3) == 3) {
            entry->hasKs = true;
            std::copy(values, values + 3, entry->ks);
        } else if (keyword == "illum") {
            long long model = 0;
            std::string_view text = rest;
            if (ParseInteger(NextWord(text), model) && model >= INT_MIN && model <= INT_MAX) {
                entry->illum = static_cast<int>(model);
            }
        } else if (keyword == "Ns" && ParseDoubles(rest, values, 1) == 1) {
            entry->ns = values[0];
        } else if (keyword == "d" && ParseDoubles(rest, values, 1) == 1) {
            entry->hasD = true;
            entry->d = values[0];
        } else if (keyword == "Tr" && ParseDoubles(rest, values, 1) == 1) {
            entry->hasTr = true;
            entry->tr = values[0];
        } else if (keyword == "map_Kd") {
            if (entry->mapKd < 0) {
                entry->mapKd = static_cast<int>(mMtlMaps.size());
                mMtlMaps.emplace_back();
            }
            MtlTextureMap& map = mMtlMaps[static_cast<size_t>(entry->mapKd)];
            map.options = ObjTextureOptions();
            const std::string_view file = ObjParseTextureMap(rest, map.options);
            // Opened later from wherever the caller is: made a path now.
            if (file.empty()) {
                map.file.clear();
            } else {
                const KString resolved = KPathResolveFromFile(path, std::string(file));
                if (!resolved.IsValid()) throw std::bad_alloc();
                map.file = resolved.Buffer();
            }
        }
    }
}

KDuzSurfaceMaterial* KDuzReaderObj::MakeMaterial(const std::string& name, const MtlEntry& entry,
                                                 KDuzTexture*& texture) {
    KDuzSurfaceLambert* lambert = nullptr;
    KDuzSurfacePhong* phong = nullptr;
    if (entry.illum < 2) {
        lambert = KDuzSurfaceLambert::Create(mManager, name.c_str());
    } else {
        phong = KDuzSurfacePhong::Create(mManager, name.c_str());
        lambert = phong;
    }
    Made(lambert);
    if (entry.hasKa) {
        SetColor(lambert, eMaterialAmbientColor, entry.ka);
        SetNumber(lambert, eMaterialAmbientFactor, 1.0);
    }
    if (entry.hasKd) {
        SetColor(lambert, eMaterialDiffuseColor, entry.kd);
        SetNumber(lambert, eMaterialDiffuseFactor, 1.0);
    }
    // "d" is the opacity; "Tr" the transparency, which files without "d"
    // give alone ("Tr 0" is opaque), and which "d" overrides wherever it stands.
    if (entry.hasD || entry.hasTr) {
        const double white[3] = {1.0, 1.0, 1.0};
        SetColor(lambert, eMaterialTransparentColor, white);
        SetNumber(lambert, eMaterialTransparencyFactor, entry.hasD ? 1.0 - entry.d : entry.tr);
    }
    if (phong != nullptr) {
        if (entry.hasKs) {
            SetColor(phong, eMaterialSpecularColor, entry.ks);
            SetNumber(phong, eMaterialSpecularFactor, 1.0);
        }
        SetNumber(phong, eMaterialShininessExponent, entry.ns);
    }
    texture = nullptr;
    const MtlTextureMap* map = entry.mapKd >= 0 ? &mMtlMaps[static_cast<size_t>(entry.mapKd)] : nullptr;
    if (map != nullptr && !map->file.empty()) {
        // A texture, or its file's name, that memory cannot hold fails the
        // read rather than leave the material without it.
        texture = Made(KDuzTexture::Create(mManager, name.c_str()));
        if (!texture->SetFileName(map->file.c_str())) throw std::bad_alloc();
        const ObjTextureOptions& options = map->options;
        if (options.hasScale) texture->SetScale(options.scale[0], options.scale[1]);
        if (options.hasOffset) texture->SetTranslation(options.offset[0], options.offset[1]);
        if (options.clamp) texture->SetWrapMode(eWrapClamp, eWrapClamp);
    }
    return lambert;
}

int KDuzReaderObj::FindMtlEntry(std::string_view name) const {
    return mMtlByName.Find(name, [this](int i) { return std::string_view(mMtlEntries[static_cast<size_t>(i)].name); });
}

// A file that switches material per face mostly names its materials in the
// order of its library: the entry after the one named last, and that one,
// are tried before the table, whose look-up in a library of 100,000 names
// is a cache miss each. Entries hold each name once, so a name equal to
// either entry's is that entry's.
int KDuzReaderObj::FindUsedEntry(std::string_view name) {
    for (const int guess : {mLastUsedEntry + 1, mLastUsedEntry}) {
        if (guess >= 0 && static_cast<size_t>(guess) < mMtlEntries.size() &&
            mMtlEntries[static_cast<size_t>(guess)].name == name) {
            mLastUsedEntry = guess;
            return guess;
        }
    }
    const int entry = FindMtlEntry(name);
    if (entry >= 0) mLastUsedEntry = entry;
    return entry;
}

std::string_view KDuzReaderObj::UsedName(const UsedMaterial& used) const {
    if (used.nameRef >= 0) return mMtlEntries[static_cast<size_t>(used.nameRef)].name;
    return mUsedNames[static_cast<size_t>(-1 - used.nameRef)];
}

// Makes the named material current, reading it from the MTL entries when it
// has not been read yet; a name is entered once however often it is used.
int KDuzReaderObj::UseMaterial(std::string_view nameView) {
    const int entry = FindUsedEntry(nameView);
    int index = entry >= 0 ? mMtlEntries[static_cast<size_t>(entry)].used : -1;
    if (index >= 0 && mUsed[static_cast<size_t>(index)].material != nullptr) return index;
    // A name used before its library was read is known by name alone.
    if (index < 0 && !mUsedByName.Empty()) {
        index = mUsedByName.Find(nameView, [this](int i) { return UsedName(mUsed[static_cast<size_t>(i)]); });
    }
    if (index < 0) {
        index = static_cast<int>(mUsed.size());
        UsedMaterial added;
        if (entry >= 0) {
            added.nameRef = entry;
        } else {
            added.nameRef = -1 - static_cast<int>(mUsedNames.size());
            mUsedNames.emplace_back(nameView);
            mUsedByName.Insert(nameView, index);
        }
        mUsed.push_back(added);
    }
    // The entry leads to the record from now on. Its material is read here,
    // again when it could not be made before: a library named since may
    // define it.
    if (entry >= 0) mMtlEntries[static_cast<size_t>(entry)].used = index;
    UsedMaterial& used = mUsed[static_cast<size_t>(index)];
    // The entry holds the name as used: the material is named from it
    // without a copy of its own.
    if (entry >= 0) {
        const MtlEntry& named = mMtlEntries[static_cast<size_t>(entry)];
        used.material = MakeMaterial(named.name, named, used.texture);
    }
    if (used.material == nullptr) {
        const std::string name(nameView);
        // Its name outlives the entries: the material may yet be made from it.
        if (used.nameRef >= 0) {
            const std::string first(UsedName(used));
            used.nameRef = -1 - static_cast<int>(mUsedNames.size());
            mUsedNames.push_back(first);
        }
        // Left without one for now: a later library may define it, and
        // whether the file keeps materials at all is settled once
        // every name is known (KeepsMaterials).
        Note("Unable to read material \"" + KPrintableText(name, kQuotedBytes) + "\" in .mtl file");
        return index;
    }
    if (used.texture != nullptr) mTextureSeen = true;
    return index;
}

bool KDuzReaderObj::KeepsMaterials() const {
    if (!mUseMaterials) return false;
    // One material read keeps the file's materials; a file none of whose
    // materials could be read has none.
    bool missing = false;
    for (size_t i = 0; i < mUsed.size(); ++i) {
        if (mUsed[i].material != nullptr) return true;
        missing = true;
    }
    return !missing;
}

KDuzSurfaceMaterial* KDuzReaderObj::MaterialOfUsed(UsedMaterial& used) {
    // What an entry of that name without statements would give, as the
    // material's class makes it: a Phong of the default values.
    if (used.material == nullptr) {
        used.material = Made(KDuzSurfacePhong::Create(mManager, std::string(UsedName(used)).c_str()));
    }
    return used.material;
}

}  // namespace duzsdk
