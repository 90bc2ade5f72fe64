// The floor a writer is measured against: numbers formatted with
// std::to_chars (or copied as bytes) into a buffer of a megabyte that goes
// to the file with fwrite as it fills. Baselines of the writer benchmarks
// write the same numbers as the writer through it, and nothing else.
#pragma once

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace duzbench {

class NumberOut {
public:
    explicit NumberOut(const std::string& path) : mFile(std::fopen(path.c_str(), "wb")), mBuffer(new char[kSize]) {}
    ~NumberOut() {
        Flush();
        if (mFile != nullptr) std::fclose(mFile);
    }
    NumberOut(const NumberOut&) = delete;
    NumberOut& operator=(const NumberOut&) = delete;

    bool IsOpen() const { return mFile != nullptr; }

    // Writes out what is buffered and waits until the file is on the disk,
    // as a writer does that puts its file in place only once it is durable.
    void Sync() {
        Flush();
        if (mFile != nullptr) {
            std::fflush(mFile);
            ::fsync(::fileno(mFile));
        }
    }

    void Char(char c) {
        Room(1);
        mBuffer[mUsed++] = c;
    }
    void Bytes(const void* data, size_t count) {
        Room(count);
        std::memcpy(mBuffer.get() + mUsed, data, count);
        mUsed += count;
    }
    template <class Value>
    void Raw(const Value& value) {
        Bytes(&value, sizeof value);
    }
    // "%f": six decimals.
    void Fixed6(double value) { Format(value, std::chars_format::fixed, 6); }
    // The shortest fixed text that reads back as the same double.
    void Shortest(double value) { Format(value, std::chars_format::fixed); }
    // The fewest digits that read back as the same double, fixed or with
    // an exponent, whichever is shorter.
    void Fewest(double value) { Format(value); }
    // "%.15g".
    void General15(double value) { Format(value, std::chars_format::general, 15); }
    void Integer(long long value) { Format(value); }

private:
    static constexpr size_t kSize = 1 << 20;
    // Fixed notation of the largest double: 309 digits, a sign and decimals.
    static constexpr size_t kLongest = 340;

    template <class... Args>
    void Format(Args... args) {
        Room(kLongest);
        char* start = mBuffer.get() + mUsed;
        mUsed += static_cast<size_t>(std::to_chars(start, start + kLongest, args...).ptr - start);
    }
    void Room(size_t bytes) {
        if (kSize - mUsed < bytes) Flush();
    }
    void Flush() {
        if (mFile != nullptr && mUsed > 0) std::fwrite(mBuffer.get(), 1, mUsed, mFile);
        mUsed = 0;
    }

    std::FILE* mFile;
    std::unique_ptr<char[]> mBuffer;
    size_t mUsed = 0;
};

}  // namespace duzbench
