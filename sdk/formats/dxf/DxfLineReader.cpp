#include "sdk/formats/dxf/DxfLineReader.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/PlatformFile.h"

namespace duzsdk {

namespace {

// Small enough to stay in the cache while it is parsed.
constexpr size_t kWindow = size_t{1} << 18;
// Lines of a DXF file are mostly a few bytes long: so many are looked at
// eight at a time (a word's bytes compared at once), which costs less than
// the calls of a library search for each end.
constexpr std::ptrdiff_t kQuickScan = 32;
constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

// The bytes of x that are zero marked by their high bits; the lowest mark
// is always right (a borrow can mark bytes above a zero one only).
uint64_t ZeroBytes(uint64_t x) { return (x - kOnes) & ~x & kHighs; }

// The first CR or LF in [p, stop), or stop.
const char* FindLineEnd(const char* p, const char* stop) {
    const char* quick = p + std::min(stop - p, kQuickScan);
    if constexpr (std::endian::native == std::endian::little) {
        for (; quick - p >= 8; p += 8) {
            uint64_t word = 0;
            std::memcpy(&word, p, sizeof word);
            const uint64_t ends = ZeroBytes(word ^ (kOnes * '\n')) | ZeroBytes(word ^ (kOnes * '\r'));
            if (ends != 0) return p + std::countr_zero(ends) / 8;
        }
    }
    for (; p < quick; ++p) {
        if (*p == '\n' || *p == '\r') return p;
    }
    if (p == stop) return stop;
    const auto* feed = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(stop - p)));
    const char* searchEnd = feed != nullptr ? feed : stop;
    const auto* carriage = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(searchEnd - p)));
    return carriage != nullptr ? carriage : searchEnd;
}

}  // namespace

void DxfLineReader::Start(FILE* file) {
    ++mGeneration;
    mFile = file;
    mBuffer.resize(kWindow);
    mWindowStart = mWindowEnd = mPos = mKeep = 0;
    mFurthest = 0;
    mAgainTold = -1;
    mAgainBytes = 0;
    mAtEnd = false;
    mFailed = file == nullptr || duzplatform::SeekFile(file, 0, SEEK_SET) != 0;
}

void DxfLineReader::Stop() {
    ++mGeneration;
    mFile = nullptr;
    mProgress = nullptr;
    mBuffer = std::vector<char>();
    mWindowStart = mWindowEnd = mPos = mKeep = 0;
    mAtEnd = false;
}

bool DxfLineReader::ReadLine(std::string_view& line, bool& ended) {
    // A read stopped reads no further: the file ends here for it.
    if (mProgress != nullptr && mProgress->Canceled()) return false;
    for (;;) {
        const char* start = mBuffer.data() + (mPos - mWindowStart);
        const size_t available = static_cast<size_t>(mWindowEnd - mPos);
        const char* found = FindLineEnd(start, start + available);
        const char* end = found != start + available ? found : nullptr;
        // A CR that ends the window may be the first half of a CR LF pair.
        const bool pairOpen = end != nullptr && *end == '\r' && end + 1 == start + available && !mAtEnd;
        if (end != nullptr && !pairOpen) {
            const size_t n = static_cast<size_t>(end - start);
            mPos += static_cast<int64_t>(n) + 1;
            if (*end == '\r' && end + 1 < start + available && end[1] == '\n') ++mPos;
            line = std::string_view(start, n);
            ended = true;
            // Told every few lines: a bar moves on in a file of a few
            // kilobytes, and a line costs no more than a count.
            if (mProgress != nullptr && (++mLinesRead & 15) == 0) TellProgress();
            return true;
        }
        if (mAtEnd) {
            if (available == 0) return false;
            line = std::string_view(start, available);
            mPos += static_cast<int64_t>(available);
            ended = false;
            return true;
        }
        if (!Refill()) return false;
    }
}

bool DxfLineReader::Refill() {
    if (mFile == nullptr || mFailed || (mProgress != nullptr && mProgress->Canceled())) return false;
    ++mGeneration;
    // What the caller may come back to stays, unless it is far behind.
    int64_t from = mPos;
    if (mKeep >= mWindowStart && mKeep < mPos && mPos - mKeep <= static_cast<int64_t>(kWindow / 4)) from = mKeep;
    const size_t drop = static_cast<size_t>(from - mWindowStart);
    const size_t kept = static_cast<size_t>(mWindowEnd - from);
    if (kept > 0 && drop > 0) std::memmove(mBuffer.data(), mBuffer.data() + drop, kept);
    mWindowStart = from;
    // A line longer than the window: the window grows to hold it.
    if (kept == mBuffer.size()) mBuffer.resize(mBuffer.size() * 2);
    const size_t room = mBuffer.size() - kept;
    const size_t got = std::fread(mBuffer.data() + kept, 1, room, mFile);
    mWindowEnd = mWindowStart + static_cast<int64_t>(kept + got);
    if (got < room) {
        if (std::ferror(mFile) != 0) {
            mFailed = true;
            return false;
        }
        mAtEnd = true;
    }
    return true;
}

void DxfLineReader::TellProgress() {
    if (mAgainTold >= 0) {
        if (mPos > mAgainTold) {
            if (mProgress != nullptr) mProgress->Advance(mPos - mAgainTold);
            mAgainBytes += mPos - mAgainTold;
            mAgainTold = mPos;
        }
        return;
    }
    if (mPos > mFurthest) {
        if (mProgress != nullptr) mProgress->Advance(mPos - mFurthest);
        mFurthest = mPos;
    }
}

void DxfLineReader::Seek(int64_t position) {
    if (position >= mWindowStart && position <= mWindowEnd) {
        mPos = position;
        return;
    }
    // Outside the window: it starts again there.
    ++mGeneration;
    mWindowStart = mWindowEnd = mPos = mKeep = position;
    mAtEnd = false;
    if (mFile == nullptr || duzplatform::SeekFile(mFile, position, SEEK_SET) != 0) mFailed = true;
}

int64_t DxfLineReader::LineNumberAt(int64_t position) {
    if (mFile == nullptr || duzplatform::SeekFile(mFile, 0, SEEK_SET) != 0) return 0;
    int64_t line = 1;
    int64_t at = 0;
    char block[1 << 16];
    while (at < position) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(position - at, sizeof block));
        const size_t got = std::fread(block, 1, want, mFile);
        if (got == 0) break;
        line += std::count(block, block + got, '\n');
        at += static_cast<int64_t>(got);
    }
    // The window starts again where the reading stood.
    ++mGeneration;
    const int64_t pos = mPos;
    mWindowStart = mWindowEnd = mPos = mKeep = pos;
    mAtEnd = false;
    if (duzplatform::SeekFile(mFile, pos, SEEK_SET) != 0) mFailed = true;
    return line;
}

}  // namespace duzsdk
