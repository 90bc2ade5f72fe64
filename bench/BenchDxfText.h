// DXF text for the benchmarks that read generated DXF files: group code and
// value pairs, and the file of many references to one block of six faces.
#pragma once

#include <cstdio>
#include <string>

namespace duzbench::dxf {

inline void Pair(FILE* file, int code, const char* value) { std::fprintf(file, "%3d\n%s\n", code, value); }
inline void Real(FILE* file, int code, double value) { std::fprintf(file, "%3d\n%.6f\n", code, value); }
inline void Int(FILE* file, int code, int value) { std::fprintf(file, "%3d\n%6d\n", code, value); }

// `count` references to block "CUBE" of six faces, 300 to a row: a node
// each when read without a reference node.
inline void WriteCubeReferences(const std::string& path, int count) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) return;
    Pair(file, 0, "SECTION");
    Pair(file, 2, "BLOCKS");
    Pair(file, 0, "BLOCK");
    Pair(file, 8, "0");
    Pair(file, 2, "CUBE");
    Int(file, 70, 0);
    for (int k = 0; k < 3; ++k) Real(file, 10 * (k + 1), 0.0);
    for (int f = 0; f < 6; ++f) {
        Pair(file, 0, "3DFACE");
        Pair(file, 8, "0");
        for (int c = 0; c < 4; ++c) {
            Real(file, 10 + c, (f + c) & 1);
            Real(file, 20 + c, c >> 1);
            Real(file, 30 + c, f);
        }
    }
    Pair(file, 0, "ENDBLK");
    Pair(file, 0, "ENDSEC");
    Pair(file, 0, "SECTION");
    Pair(file, 2, "ENTITIES");
    for (int i = 0; i < count; ++i) {
        Pair(file, 0, "INSERT");
        Pair(file, 8, "0");
        Pair(file, 2, "CUBE");
        Real(file, 10, i % 300);
        Real(file, 20, i / 300);
        Real(file, 30, 0.0);
    }
    Pair(file, 0, "ENDSEC");
    Pair(file, 0, "EOF");
    std::fclose(file);
}

}  // namespace duzbench::dxf
