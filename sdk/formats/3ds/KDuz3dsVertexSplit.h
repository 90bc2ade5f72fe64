// The points a 3DS mesh's vertices become when they are split by the
// smoothing groups of the faces around them, as the 3DS reader splits them:
// the faces that share a vertex and a group bit share a point, and each
// corner of a face of group 0 is a point of its own. The 3DS writer splits
// what it writes the same way, so that reading its file splits nothing more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace duzsdk {

class KDuz3dsVertexSplit {
public:
    // Every vertex starts as the point of its own number; faceCount sizes
    // the corners of group 0.
    KDuz3dsVertexSplit(int vertexCount, int faceCount) { Reset(vertexCount, faceCount); }
    KDuz3dsVertexSplit() = default;
    // Starts again for another mesh, keeping the memory of the last one.
    void Reset(int vertexCount, int faceCount);

    // First pass: every face corner, faces in order, corners in order. A
    // vertex outside the count is ignored.
    void Note(int face, int corner, int vertex, uint32_t word);

    // Second pass, once every corner was noted: the point of a face corner.
    // A group's mask holds by then every word that joined it, so a face
    // finds the first point of its vertex sharing a bit with its word.
    int PointOf(int face, int corner, int vertex, uint32_t word) const;

    int GetPointCount() const { return static_cast<int>(mEntries.size()); }
    // The vertex a point stands for; -1 for a vertex no face names.
    int GetVertexOf(int point) const { return mEntries[static_cast<std::size_t>(point)].vertex; }

private:
    struct Entry {
        int vertex;
        uint32_t mask;
        int next;   // next point of the same vertex with a non-zero mask
    };
    std::vector<Entry> mEntries;
    std::vector<int> mFirst;         // per vertex: its first point with a non-zero mask, -1
    std::vector<int> mCornerPoint;   // per corner of a face of group 0
};

}  // namespace duzsdk
