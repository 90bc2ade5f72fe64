// The vertices and smoothing groups a mesh is written as when its normals
// are the ones a 3DS reader makes of its faces: each point's normal is the
// sum of the normals of the faces around it. Such a mesh (every mesh read
// from 3DS is one) is written so that a 3DS reader makes the same points of
// it again: the faces around a point share one smoothing group, and points
// that stand at the same place with the same texture vertex are written as
// one vertex wherever their faces can be told apart by their groups, as the
// file the mesh was read from had them. A second read and write then makes
// the same file, and a mesh whose faces all have points of their own (group
// 0 in the file) keeps the vertex count of its file. A mesh with normals by
// corner is written the same way, its flat faces of each plane at a point
// making a point of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sdk/base/KgeTVector.h"

namespace duzsdk {

class KDuz3dsSmoothWeld {
public:
    // A mesh as its triangles name its units (a control point, or one with
    // a texture vertex of its own).
    struct Mesh {
        const KgeTVector* points = nullptr;     // control points
        const int* unitPoint = nullptr;         // control point of each unit
        int unitCount = 0;
        const int* triangleUnit = nullptr;      // 3 units per triangle, in written order
        int triangleCount = 0;
        // Corners 1 and 2 of each triangle are written the other way round
        // (the faces' own winding is the other).
        bool mirrored = false;
        // Normal of each triangle corner (3 per corner); NaN where the mesh
        // has none.
        const double* cornerNormal = nullptr;
        // The texture vertex written for each unit, as the bits of its two
        // floats; null when the vertex's texture coordinate follows from its
        // place or is not written.
        const uint64_t* unitUV = nullptr;
        // False: units are never joined (each is a vertex of its own).
        bool join = true;
        // Normals given by corner: where they are not a reader's, the flat
        // faces of each plane at a unit and its other faces are told apart.
        bool cornerClusters = false;
    };

    // False when a normal is not the one a reader makes of the faces around
    // its unit and the normals are not given by corner: the caller lays the
    // mesh out otherwise. Otherwise every triangle has a group of one bit and
    // every corner a vertex.
    bool Build(const Mesh& mesh);

    const std::vector<uint32_t>& Groups() const { return mGroups; }
    int VertexOfCorner(std::size_t corner) const {
        return mVertexOfCluster[static_cast<std::size_t>(mCornerCluster[corner])];
    }
    int GetVertexCount() const { return static_cast<int>(mVertexUnit.size()); }
    // The unit the vertex stands for.
    int UnitOfVertex(int vertex) const { return mVertexUnit[static_cast<std::size_t>(vertex)]; }

private:
    int Root(int face);

    std::vector<uint32_t> mGroups;
    // The point (cluster of corners) of each corner, the vertex of each point.
    std::vector<int> mCornerCluster, mVertexOfCluster;
    std::vector<int> mVertexUnit;
    // Working memory, kept from mesh to mesh.
    std::vector<double> mSum, mFaceNormal;
    std::vector<int> mClusterUnit, mClusterFace, mUnitSmooth, mUnitFlat, mNextFlat, mUnitStart, mUnitClusters;
    std::vector<int> mFirstFace, mParent, mRegion, mClusterKey, mRegionStart, mRegionClusters, mKeyCount, mKeyVertex;
    std::vector<char> mShared, mSolid, mFlat;
    std::vector<uint32_t> mRegionBit, mKeyBits;
};

}  // namespace duzsdk
