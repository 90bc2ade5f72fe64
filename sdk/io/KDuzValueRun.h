// Gathers the values of one field and hands them to the field file in runs:
// the bytes of a FieldWriteInt or FieldWriteDouble per value, at a fraction
// of the cost, for writers that walk large arrays.
#pragma once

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

}  // namespace duzsdk
