// The grids the OBJ read is measured on: an N x N grid of points on a gentle
// swell, as OBJ text with positions, UVs and normals on every corner, or as
// positions and bare triangles in one smoothing group (the reader makes the
// normals). The numbers are written as "%.15g" gives them, so that they
// carry the digits of real data.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

namespace duzbench {

inline std::string GridNumber(double value)
{
    char text[40];
    std::snprintf(text, sizeof(text), "%.15g", value);
    return text;
}

// Position, normal and UV of grid point (i, j).
struct GridPoint {
    double p[3];
    double n[3];
    double uv[2];
};

inline GridPoint GridPointAt(int n, int i, int j)
{
    GridPoint g;
    const double x = i * 0.25;
    const double z = j * 0.25;
    const double y = 0.5 * std::sin(x * 0.37) * std::cos(z * 0.29);
    g.p[0] = x;
    g.p[1] = y;
    g.p[2] = z;
    const double dx = 0.5 * 0.37 * std::cos(x * 0.37) * std::cos(z * 0.29);
    const double dz = -0.5 * 0.29 * std::sin(x * 0.37) * std::sin(z * 0.29);
    const double length = std::sqrt(dx * dx + 1.0 + dz * dz);
    g.n[0] = -dx / length;
    g.n[1] = 1.0 / length;
    g.n[2] = -dz / length;
    g.uv[0] = static_cast<double>(i) / (n - 1);
    g.uv[1] = static_cast<double>(j) / (n - 1);
    return g;
}

// One OBJ statement per grid point: the keyword, then the numbers of the
// point's `field` (position, UV or normal).
template <int components>
void WriteObjGridPoints(FILE* out, int n, const char* keyword, double (GridPoint::*field)[components])
{
    std::string line;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const GridPoint g = GridPointAt(n, i, j);
            line = keyword;
            for (int c = 0; c < components; ++c)
                line += " " + GridNumber((g.*field)[c]);
            line += "\n";
            std::fputs(line.c_str(), out);
        }
}

// The grid as OBJ quads whose corners name a position, UV and normal each.
inline bool WriteObjGrid(const std::string& path, int n)
{
    FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr)
        return false;
    WriteObjGridPoints(out, n, "v", &GridPoint::p);
    WriteObjGridPoints(out, n, "vt", &GridPoint::uv);
    WriteObjGridPoints(out, n, "vn", &GridPoint::n);
    for (int j = 0; j + 1 < n; ++j)
        for (int i = 0; i + 1 < n; ++i) {
            const int a = j * n + i + 1;
            const int c[4] = {a, a + 1, a + n + 1, a + n};
            std::fprintf(out, "f %d/%d/%d %d/%d/%d %d/%d/%d %d/%d/%d\n", c[0], c[0], c[0], c[1], c[1], c[1], c[2],
                         c[2], c[2], c[3], c[3], c[3]);
        }
    return std::fclose(out) == 0;
}

// The grid as OBJ positions only, each quad as two triangles in one
// smoothing group: the reader makes the normals, as for most OBJ files.
inline bool WritePlainObjGrid(const std::string& path, int n)
{
    FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr)
        return false;
    WriteObjGridPoints(out, n, "v", &GridPoint::p);
    std::fputs("s 1\n", out);
    for (int j = 0; j + 1 < n; ++j)
        for (int i = 0; i + 1 < n; ++i) {
            const int a = j * n + i + 1;
            std::fprintf(out, "f %d %d %d\nf %d %d %d\n", a, a + 1, a + n + 1, a, a + n + 1, a + n);
        }
    return std::fclose(out) == 0;
}

}  // namespace duzbench
