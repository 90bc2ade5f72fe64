// A block-buffered text stream with locale-free number output, for the
// writers of text formats: texts and numbers go into a block that goes to
// the file as it fills, with no call to printf and no stream lock a value.
#pragma once

#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace duzsdk {

class KDuzTextOut {
public:
    explicit KDuzTextOut(FILE* file = nullptr);
    void Reset(FILE* file);
    // Short texts, most of what a writer writes, are copied in place: a
    // length known where the call is made copies as a few stores.
    void Text(const char* text, size_t length) {
        // An empty text goes the long way, which copies nothing.
        if (length - 1 < mCapacity - mUsed) {
            std::memcpy(mBuffer.get() + mUsed, text, length);
            mUsed += length;
            return;
        }
        TextInPieces(text, length);
    }
    void Text(const std::string& text) { Text(text.data(), text.size()); }
    void Char(char c) {
        if (mUsed == mCapacity) Spill();
        mBuffer[mUsed++] = c;
    }
    // The fewest digits that read back as the same double (std::to_chars):
    // fixed, or with an exponent where that is shorter, so that small and
    // large values keep every digit they have.
    void Number(double value);
    // The shortest fixed text that reads back as the same double.
    void ShortestNumber(double value);
    void Integer(long long value) {
        if (mCapacity - mUsed < kLongestInteger) Spill();
        char* start = mBuffer.get() + mUsed;
        mUsed += static_cast<size_t>(std::to_chars(start, start + kLongestInteger, value).ptr - start);
    }
    // Writes what is buffered; false once any write failed.
    bool Flush();
    bool Failed() const { return mFailed; }
    // The errno of the first write that failed (0 for none): a C library
    // out of memory is no full disk.
    int FailedWith() const { return mFailedWith; }
    // Writes what is buffered and closes the file it was given, which it
    // then no longer has; false when a write or the close failed, with
    // `failure` the errno of the first that did (0 when it gave none).
    bool Close(int* failure);
    // A number that is not finite goes out as "nan" or "inf", which no
    // reader of a text format takes for a number: the first since the last
    // call is kept for the writer, which fails the write naming it. False
    // when there was none; clears it.
    bool TakeNotFinite(double* value) {
        if (!mNotFinite) return false;
        mNotFinite = false;
        if (value != nullptr) *value = mFirstNotFinite;
        return true;
    }
    // For a number a writer writes its own way.
    void NoteNotFinite(double value) {
        if (!mNotFinite) mFirstNotFinite = value;
        mNotFinite = true;
    }

private:
    // A sign and the 19 digits of the largest long long.
    static constexpr size_t kLongestInteger = 24;
    void TextInPieces(const char* text, size_t length);
    void Reserve(size_t bytes);
    // Flushes a full block and makes the next one larger, up to a limit.
    void Spill();
    FILE* mFile = nullptr;
    // Made at the first output and left unfilled, small at first: a writer
    // that writes a small file neither fills nor touches a large block.
    std::unique_ptr<char[]> mBuffer;
    size_t mCapacity = 0;
    size_t mUsed = 0;
    bool mFailed = false;
    int mFailedWith = 0;
    bool mNotFinite = false;
    double mFirstNotFinite = 0.0;
};

}  // namespace duzsdk
