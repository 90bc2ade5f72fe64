#pragma once

// The extension a file with these bytes would carry, so that a fuzz input
// reaches the reader the format registry keeps under that extension, as a
// real file of its kind would. Inputs come without a name, so the kind is
// told from the content the way a user (or a file manager) would tell it:
//   "duz"  the binary DUZ header, and any text no other rule takes (ASCII DUZ
//          files open with a ";" comment or a "Name:" field);
//   "3ds"  a 3DS main chunk (a scene, a material library or a project);
//   "dae"  an XML document: "<" after an optional byte-order mark (UTF-8 or
//          UTF-16) and blanks;
//   "dxf"  a first line that is a group code (a number alone);
//   "obj"  a first statement that is a "#" comment or an OBJ keyword.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace duzfuzz {

inline bool IsBlank(uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

inline const char* SniffExtension(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (text.starts_with("Dizidir DUZ Binary"))
        return "duz";
    if (size >= 2) {
        const unsigned tag = data[0] | (unsigned(data[1]) << 8);
        if (tag == 0x4D4D || tag == 0x3DAA || tag == 0xC23D)
            return "3ds";
    }
    size_t at = 0;
    if (text.starts_with("\xEF\xBB\xBF"))
        at = 3;
    else if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF"))
        return "dae";   // UTF-16 text: only XML among these formats allows it
    while (at < size && IsBlank(data[at]))
        ++at;
    if (at < size && data[at] == '<')
        return "dae";

    // The first line with anything on it.
    size_t end = at;
    while (end < size && data[end] != '\n')
        ++end;
    std::string_view line = text.substr(at, end - at);
    while (!line.empty() && IsBlank(static_cast<uint8_t>(line.back())))
        line.remove_suffix(1);
    if (!line.empty() && line.find_first_not_of("0123456789") == std::string_view::npos)
        return "dxf";
    if (line.starts_with("#"))
        return "obj";
    const std::string_view keyword = line.substr(0, line.find_first_of(" \t"));
    if (keyword.size() < line.size()) {
        static constexpr const char* kObjKeywords[] = {
            "v", "vt", "vn", "vp", "f", "l", "p", "g", "o", "s", "mg", "mtllib", "usemtl",
            "cstype", "deg", "curv", "curv2", "surf", "bmat", "step",
        };
        for (const char* word : kObjKeywords)
            if (keyword == word)
                return "obj";
    }
    return "duz";
}

}  // namespace duzfuzz
