// Gathers the values of one field and hands them to the field file in runs:
// the bytes of a FieldWriteInt or FieldWriteDouble per value, at a fraction
// of the cost, for writers that walk large arrays.
#pragma once

#include <cstring>
#include <type_traits>

#include "sdk/io/KDuz.h"

namespace duzsdk {

template <class Value>
class KDuzValueRun {
    static_assert(std::is_same_v<Value, int> || std::is_same_v<Value, double>);

public:
    explicit KDuzValueRun(KDuz& duz) : duz_(duz) {}
    ~KDuzValueRun() { Flush(); }
    KDuzValueRun(const KDuzValueRun&) = delete;
    KDuzValueRun& operator=(const KDuzValueRun&) = delete;

    void Add(Value value)
    {
        values_[count_++] = value;
        if (count_ == kSize)
            Flush();
    }
    // Writes what is gathered; due before anything else goes to the file.
    void Flush()
    {
        if (count_ == 0)
            return;
        if constexpr (std::is_same_v<Value, int>)
            duz_.FieldWriteInts(values_, count_);
        else
            duz_.FieldWriteDoubles(values_, count_);
        count_ = 0;
    }

private:
    static constexpr size_t kSize = 1024;
    KDuz& duz_;
    Value values_[kSize];
    size_t count_ = 0;
};

template <class Value, int Per, class Fill>
int KDuz::FieldWriteFilledValues(size_t items, Fill&& fill)
{
    static_assert(std::is_same_v<Value, int> || std::is_same_v<Value, double>);
    static_assert(Per > 0 && Per <= 16);
    constexpr uint32_t kValueBytes = 1 + sizeof(Value);
    constexpr unsigned char kTag = std::is_same_v<Value, int> ? 'I' : 'D';
    // A handful fills an array of our own (in the first cache level), which
    // no store into the buffer can alias.
    constexpr size_t kHandful = 512 / Per;
    Value values[kHandful * Per];
    int result = 0;
    for (size_t item = 0; item < items;) {
        if (const size_t room = MadeRunRoom(kValueBytes * Per, items - item); room > 0) {
            unsigned char* out = writeBuffer_.get() + writeBufferUsed_;
            for (const size_t end = item + room; item < end;) {
                const size_t n = end - item < kHandful ? end - item : kHandful;
                fill(item, n, values);
                for (size_t i = 0; i < n * Per; ++i, out += kValueBytes) {
                    out[0] = kTag;
                    std::memcpy(out + 1, &values[i], sizeof(Value));
                }
                item += n;
            }
            CountMadeRun(room * Per, kValueBytes);
            continue;
        }
        // Elsewhere the array calls know what to do, a handful at a time.
        const size_t n = items - item < kHandful ? items - item : kHandful;
        fill(item, n, values);
        if constexpr (std::is_same_v<Value, int>)
            result = FieldWriteInts(values, n * Per);
        else
            result = FieldWriteDoubles(values, n * Per);
        item += n;
    }
    return error_.HasError() ? error_.GetLastErrorIndex() : result;
}

// A run of `Per` values an item, `make(item, out)` making one item's.
template <class Value, int Per, class Make>
int KDuzWriteMadeValues(KDuz& duz, size_t items, Make make)
{
    return duz.FieldWriteFilledValues<Value, Per>(items, [&make](size_t first, size_t n, Value* out) {
        for (size_t i = first; i < first + n; ++i, out += Per)
            make(i, out);
    });
}

}  // namespace duzsdk
