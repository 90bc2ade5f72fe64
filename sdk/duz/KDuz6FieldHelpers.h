// Small field readers and writers shared by the version 6 records.
#pragma once

#include <cstring>
#include <string_view>

#include "sdk/base/KString.h"
#include "sdk/base/KgeTVector.h"
#include "sdk/io/KDuz.h"

namespace duzsdk {

// Reads `count` doubles of the named field into out; false (out untouched)
// when the field is missing.
inline bool KDuz6ReadDoublesField(KDuz& file, const char* name, double* out, int count)
{
    if (!file.FieldReadBegin(name))
        return false;
    file.FieldReadDoubles(out, count);
    file.FieldReadEnd();
    return true;
}

// Reads `count` tuples of Width doubles from the current field and hands
// each to take (index, values), through a small window: one call of the
// field file for many tuples instead of one per tuple.
template <int Width, class Take>
void KDuz6ReadDoubleTuples(KDuz& file, int count, Take take)
{
    constexpr int kWindowTuples = 512;
    double window[Width * kWindowTuples];
    for (int done = 0; done < count; done += kWindowTuples) {
        const int n = count - done < kWindowTuples ? count - done : kWindowTuples;
        file.FieldReadDoubles(window, Width * n);
        for (int i = 0; i < n; ++i)
            take(done + i, window + Width * i);
    }
}

// The text after the first "::", or the whole text without one.
inline std::string_view KDuz6WithoutPrefix(std::string_view text)
{
    const size_t at = text.find("::");
    return at != std::string_view::npos ? text.substr(at + 2) : text;
}

inline KString KDuz6StripPrefix(const char* text)
{
    if (text == nullptr)
        return KString("");
    const std::string_view name = KDuz6WithoutPrefix(text);
    return KString(name.data(), static_cast<int>(name.size()));
}

inline bool KDuz6TextEquals(const char* a, const char* b)
{
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

inline bool KDuz6TextEqualsNoCase(const char* a, const char* b)
{
    return a != nullptr && b != nullptr && KStringCompareNoCase(a, b) == 0;
}

// A named field of one value, as most settings are laid out.
inline void KDuz6WriteIntField(KDuz& file, const char* name, int value)
{
    file.FieldWriteBegin(name);
    file.FieldWriteInt(value);
    file.FieldWriteEnd();
}

inline void KDuz6WriteDoubleField(KDuz& file, const char* name, double value)
{
    file.FieldWriteBegin(name);
    file.FieldWriteDouble(value);
    file.FieldWriteEnd();
}

inline void KDuz6WriteTimeField(KDuz& file, const char* name, KTime value)
{
    file.FieldWriteBegin(name);
    file.FieldWriteTime(value);
    file.FieldWriteEnd();
}

// The first three components of the vector as one field.
inline void KDuz6WriteVector3Field(KDuz& file, const char* name, const KgeTVector& value)
{
    file.FieldWriteBegin(name);
    for (int i = 0; i < 3; ++i)
        file.FieldWriteDouble(value.GetElement(i));
    file.FieldWriteEnd();
}

}  // namespace duzsdk
