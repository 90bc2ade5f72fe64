#include "sdk/formats/KDuzTextOut.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>

#include "sdk/io/KDuzNumberText.h"

namespace duzsdk {

namespace {

// Output goes out in blocks that start small (most files are) and double up
// to the largest while the file keeps filling them.
constexpr size_t kFirstOutBlock = 1 << 16;
constexpr size_t kOutBlock = 1 << 20;
// Fixed notation of the largest double needs 309 digits, the decimals and a sign.
constexpr size_t kLongestNumber = 340;

}  // namespace

KDuzTextOut::KDuzTextOut(FILE* file) { Reset(file); }

void KDuzTextOut::Reset(FILE* file) {
    mFile = file;
    mUsed = 0;
    mFailed = false;
    mFailedWith = 0;
    mNotFinite = false;
}

void KDuzTextOut::Reserve(size_t bytes) {
    if (mCapacity - mUsed < bytes) Spill();
}

void KDuzTextOut::TextInPieces(const char* text, size_t length) {
    while (length > 0) {
        if (mUsed == mCapacity) Spill();
        const size_t n = std::min(length, mCapacity - mUsed);
        std::memcpy(mBuffer.get() + mUsed, text, n);
        mUsed += n;
        text += n;
        length -= n;
    }
}

void KDuzTextOut::Number(double value) {
    if (!std::isfinite(value)) [[unlikely]]
        NoteNotFinite(value);
    Reserve(kLongestNumber);
    char* start = mBuffer.get() + mUsed;
    mUsed += static_cast<size_t>(KDuzShortestText(start, kLongestNumber, value) - start);
}

void KDuzTextOut::ShortestNumber(double value) {
    if (!std::isfinite(value)) [[unlikely]]
        NoteNotFinite(value);
    Reserve(kLongestNumber);
    char* start = mBuffer.get() + mUsed;
    const auto result = std::to_chars(start, start + kLongestNumber, value, std::chars_format::fixed);
    mUsed += static_cast<size_t>(result.ptr - start);
}

bool KDuzTextOut::Flush() {
    if (mUsed > 0) {
        errno = 0;
        if (mFile == nullptr || std::fwrite(mBuffer.get(), 1, mUsed, mFile) != mUsed) {
            if (!mFailed) mFailedWith = errno;
            mFailed = true;
        }
        mUsed = 0;
    }
    return !mFailed;
}

bool KDuzTextOut::Close(int* failure) {
    bool closed = Flush();
    *failure = mFailedWith;
    errno = 0;
    if (mFile != nullptr && std::fclose(mFile) != 0) {
        if (closed) *failure = errno;
        closed = false;
    }
    Reset(nullptr);
    return closed;
}

// The first output comes here too, with no block yet: it makes the first.
void KDuzTextOut::Spill() {
    Flush();
    if (mBuffer != nullptr && mCapacity >= kOutBlock) return;
    mCapacity = mBuffer == nullptr ? kFirstOutBlock : mCapacity * 2;
    mBuffer = std::make_unique_for_overwrite<char[]>(mCapacity);
}

}  // namespace duzsdk
