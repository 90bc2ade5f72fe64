#include "sdk/formats/3ds/KDuz3dsSmoothWeld.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "sdk/base/KgeMath.h"

namespace duzsdk {

namespace {

constexpr int kPlanesLookedThrough = 16;

bool SameDirection(const double a[3], const double b[3]) {
    return std::fabs(a[0] - b[0]) <= 1e-6 && std::fabs(a[1] - b[1]) <= 1e-6 && std::fabs(a[2] - b[2]) <= 1e-6;
}

uint64_t Bits(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// A place and a texture vertex: units with the same may be one vertex.
struct Place {
    uint64_t x, y, z, uv;
    bool operator==(const Place& other) const {
        return x == other.x && y == other.y && z == other.z && uv == other.uv;
    }
};
struct PlaceHash {
    std::size_t operator()(const Place& p) const {
        uint64_t h = p.x * 0x9E3779B97F4A7C15ull;
        h = (h ^ (h >> 29) ^ p.y) * 0xBF58476D1CE4E5B9ull;
        h = (h ^ (h >> 31) ^ p.z) * 0x94D049BB133111EBull;
        h = (h ^ (h >> 29) ^ p.uv) * 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(h ^ (h >> 32));
    }
};

}  // namespace

int KDuz3dsSmoothWeld::Root(int face) {
    while (mParent[static_cast<std::size_t>(face)] != face) {
        int& parent = mParent[static_cast<std::size_t>(face)];
        parent = mParent[static_cast<std::size_t>(parent)];
        face = parent;
    }
    return face;
}

bool KDuz3dsSmoothWeld::Build(const Mesh& mesh) {
    const std::size_t units = static_cast<std::size_t>(mesh.unitCount > 0 ? mesh.unitCount : 0);
    const std::size_t triangles = static_cast<std::size_t>(mesh.triangleCount > 0 ? mesh.triangleCount : 0);
    const std::size_t cornerCount = 3 * triangles;
    const int* corner = mesh.triangleUnit;

    // The normal a reader gives each unit: the sum of the (unscaled) normals
    // of the faces around it, faces in order, made unit length.
    mSum.assign(3 * units, 0.0);
    mFaceNormal.assign(3 * triangles, 0.0);
    mSolid.assign(triangles, 0);
    for (std::size_t f = 0; f < triangles; ++f) {
        int point[3];
        for (int c = 0; c < 3; ++c) {
            const int unit = corner[3 * f + static_cast<std::size_t>(c)];
            if (unit < 0 || static_cast<std::size_t>(unit) >= units) return false;
            point[c] = mesh.unitPoint[unit];
        }
        // The face as the mesh winds it.
        int order[3] = {corner[3 * f], corner[3 * f + 1], corner[3 * f + 2]};
        if (mesh.mirrored) {
            std::swap(point[1], point[2]);
            std::swap(order[1], order[2]);
        }
        const KgeTVector &a = mesh.points[point[0]], &b = mesh.points[point[1]], &c = mesh.points[point[2]];
        const double u[3] = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
        const double w[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
        const double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
        for (const int unit : order)
            for (int k = 0; k < 3; ++k) mSum[3 * static_cast<std::size_t>(unit) + static_cast<std::size_t>(k)] += n[k];
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (length > 0.0 && std::isfinite(length)) {
            mSolid[f] = 1;
            for (int k = 0; k < 3; ++k) mFaceNormal[3 * f + static_cast<std::size_t>(k)] = n[k] / length;
        }
    }
    for (std::size_t i = 0; i < units; ++i) {
        double out[3];
        KgeVector3Normalize(out, &mSum[3 * i]);
        std::copy(out, out + 3, &mSum[3 * i]);
    }
    // Whether every corner's normal is its unit's; a face is flat when its
    // corners' normals are all its own.
    bool readerNormals = true;
    mFlat.assign(triangles, 0);
    for (std::size_t f = 0; f < triangles; ++f) {
        bool isFlat = mSolid[f] != 0;
        for (int c = 0; c < 3; ++c) {
            const std::size_t at = 3 * f + static_cast<std::size_t>(c);
            const double* normal = mesh.cornerNormal + 3 * at;
            readerNormals = readerNormals && SameDirection(normal, &mSum[3 * static_cast<std::size_t>(corner[at])]);
            isFlat = isFlat && SameDirection(normal, &mFaceNormal[3 * f]);
        }
        mFlat[f] = isFlat ? 1 : 0;
    }
    if (!readerNormals && !mesh.cornerClusters) return false;

    // The points a reader is to make: with the reader's normals, one per
    // unit; otherwise, at each unit, one for the flat faces of each plane
    // and one for the other faces (as smooth as a reader shades them).
    mCornerCluster.resize(cornerCount);
    mClusterUnit.clear();
    mClusterFace.clear();
    if (readerNormals) {
        for (std::size_t i = 0; i < units; ++i) {
            mClusterUnit.push_back(static_cast<int>(i));
            mClusterFace.push_back(-1);
        }
        for (std::size_t c = 0; c < cornerCount; ++c) mCornerCluster[c] = corner[c];
    } else {
        mUnitSmooth.assign(units, -1);
        mUnitFlat.assign(units, -1);
        mNextFlat.clear();
        for (std::size_t c = 0; c < cornerCount; ++c) {
            const std::size_t f = c / 3;
            const std::size_t unit = static_cast<std::size_t>(corner[c]);
            int cluster = -1;
            if (!mFlat[f]) {
                cluster = mUnitSmooth[unit];
                if (cluster < 0) mUnitSmooth[unit] = cluster = static_cast<int>(mClusterUnit.size());
            } else {
                // Only the first few planes at a unit are looked through: a
                // point at the tip of many flat faces makes a point per
                // face beyond them, not a search per face over all.
                int last = -1;
                int looked = 0;
                for (int k = mUnitFlat[unit]; k >= 0 && cluster < 0 && looked < kPlanesLookedThrough;
                     k = mNextFlat[static_cast<std::size_t>(k)], ++looked) {
                    last = k;
                    const std::size_t face = static_cast<std::size_t>(mClusterFace[static_cast<std::size_t>(k)]);
                    if (SameDirection(&mFaceNormal[3 * face], &mFaceNormal[3 * f])) cluster = k;
                }
                if (cluster < 0) {
                    cluster = static_cast<int>(mClusterUnit.size());
                    // Past a full list the point is not looked for again.
                    if (looked < kPlanesLookedThrough) {
                        if (last >= 0) mNextFlat[static_cast<std::size_t>(last)] = cluster;
                        else mUnitFlat[unit] = cluster;
                    }
                }
            }
            if (static_cast<std::size_t>(cluster) == mClusterUnit.size()) {
                mClusterUnit.push_back(static_cast<int>(unit));
                mClusterFace.push_back(static_cast<int>(f));
                mNextFlat.push_back(-1);
            }
            mCornerCluster[c] = cluster;
        }
    }
    const std::size_t clusters = mClusterUnit.size();
    mFirstFace.assign(clusters, -1);
    mShared.assign(clusters, 0);
    for (std::size_t c = 0; c < cornerCount; ++c) {
        const int f = static_cast<int>(c / 3);
        int& first = mFirstFace[static_cast<std::size_t>(mCornerCluster[c])];
        if (first < 0) first = f;
        else if (first != f) mShared[static_cast<std::size_t>(mCornerCluster[c])] = 1;
    }

    // A flat face with points of its own is of group 0, as 3DS keeps a face
    // that is smooth with none: every reader shades it flat, and its corners
    // may share vertices with any other face. The others take the smooth
    // group 1 where their regions allow (below).
    mGroups.assign(triangles, 1u);
    for (std::size_t f = 0; f < triangles; ++f) {
        bool isolated = true;
        for (int c = 0; c < 3; ++c)
            isolated = isolated && !mShared[static_cast<std::size_t>(mCornerCluster[3 * f + static_cast<std::size_t>(c)])];
        if (mFlat[f] && isolated) mGroups[f] = 0;
    }

    // Regions: faces joined through the points they share. A region is
    // shaded by one group; regions are numbered by their first face.
    mParent.resize(triangles);
    for (std::size_t f = 0; f < triangles; ++f) mParent[f] = static_cast<int>(f);
    for (std::size_t c = 0; c < cornerCount; ++c) {
        const int a = Root(mFirstFace[static_cast<std::size_t>(mCornerCluster[c])]);
        const int b = Root(static_cast<int>(c / 3));
        if (a != b) mParent[static_cast<std::size_t>(std::max(a, b))] = std::min(a, b);
    }
    mRegion.assign(triangles, -1);
    int regions = 0;
    for (std::size_t f = 0; f < triangles; ++f) {
        const int root = Root(static_cast<int>(f));
        int& region = mRegion[static_cast<std::size_t>(root)];
        if (region < 0) region = regions++;
        mRegion[f] = region;
    }

    // The place of each used point, numbered.
    mClusterKey.assign(clusters, -1);
    int keys = 0;
    if (mesh.join) {
        std::unordered_map<Place, int, PlaceHash> places;
        places.reserve(clusters);
        for (std::size_t i = 0; i < clusters; ++i) {
            if (mFirstFace[i] < 0) continue;
            const int unit = mClusterUnit[i];
            const KgeTVector& p = mesh.points[mesh.unitPoint[unit]];
            const Place place{Bits(p[0]), Bits(p[1]), Bits(p[2]), mesh.unitUV != nullptr ? mesh.unitUV[unit] : 0u};
            mClusterKey[i] = places.try_emplace(place, keys).first->second;
            if (mClusterKey[i] == keys) ++keys;
        }
    } else {
        for (std::size_t i = 0; i < clusters; ++i)
            if (mFirstFace[i] >= 0) mClusterKey[i] = keys++;
    }

    // The points of each region, in order.
    mRegionStart.assign(static_cast<std::size_t>(regions) + 1, 0);
    for (std::size_t i = 0; i < clusters; ++i)
        if (mFirstFace[i] >= 0) ++mRegionStart[static_cast<std::size_t>(mRegion[static_cast<std::size_t>(mFirstFace[i])]) + 1];
    for (std::size_t r = 0; r < static_cast<std::size_t>(regions); ++r) mRegionStart[r + 1] += mRegionStart[r];
    mRegionClusters.resize(static_cast<std::size_t>(mRegionStart[static_cast<std::size_t>(regions)]));
    {
        std::vector<int> next(mRegionStart.begin(), mRegionStart.end() - 1);
        for (std::size_t i = 0; i < clusters; ++i) {
            if (mFirstFace[i] < 0) continue;
            const int region = mRegion[static_cast<std::size_t>(mFirstFace[i])];
            mRegionClusters[static_cast<std::size_t>(next[static_cast<std::size_t>(region)]++)] = static_cast<int>(i);
        }
    }

    // A group bit for each region: its own (the first face's group) unless a
    // region met earlier at one of its places has it, then the lowest bit
    // none of them has. Regions at one place with different bits are told
    // apart there by a reader. A place of more points than a group word has
    // bits cannot be one vertex and takes no bits from the regions there.
    // Points of group-0 faces are not counted: they join any vertex.
    mKeyBits.assign(static_cast<std::size_t>(keys), 0u);
    mKeyCount.assign(static_cast<std::size_t>(keys), 0);
    for (std::size_t i = 0; i < clusters; ++i)
        if (mClusterKey[i] >= 0 && mGroups[static_cast<std::size_t>(mFirstFace[i])] != 0)
            ++mKeyCount[static_cast<std::size_t>(mClusterKey[i])];
    mRegionBit.assign(static_cast<std::size_t>(regions), 0u);
    for (std::size_t f = 0; f < triangles; ++f) {
        const std::size_t region = static_cast<std::size_t>(mRegion[f]);
        if (mRegionBit[region] != 0) continue;
        uint32_t taken = 0;
        for (int k = mRegionStart[region]; k < mRegionStart[region + 1]; ++k) {
            const std::size_t key = static_cast<std::size_t>(mClusterKey[static_cast<std::size_t>(mRegionClusters[static_cast<std::size_t>(k)])]);
            if (mKeyCount[key] <= 32) taken |= mKeyBits[key];
        }
        uint32_t bit = mGroups[f];
        if (bit == 0) continue;
        if ((taken & bit) != 0 && taken != ~0u) bit = 1u << std::countr_zero(~taken);
        mRegionBit[region] = bit;
        for (int k = mRegionStart[region]; k < mRegionStart[region + 1]; ++k)
            mKeyBits[static_cast<std::size_t>(mClusterKey[static_cast<std::size_t>(mRegionClusters[static_cast<std::size_t>(k)])])] |= bit;
    }
    for (std::size_t f = 0; f < triangles; ++f) mGroups[f] = mRegionBit[static_cast<std::size_t>(mRegion[f])];

    // The vertices: the points of a place are one vertex when each has a bit
    // of its own there, else each is a vertex (so a second write finds the
    // same); unused units are vertices of their own. Numbered in unit order,
    // a unit's points in the order of their first corners.
    mUnitStart.assign(units + 1, 0);
    for (std::size_t i = 0; i < clusters; ++i) ++mUnitStart[static_cast<std::size_t>(mClusterUnit[i]) + 1];
    for (std::size_t i = 0; i < units; ++i) mUnitStart[i + 1] += mUnitStart[i];
    mUnitClusters.resize(clusters);
    {
        std::vector<int> next(mUnitStart.begin(), mUnitStart.end() - 1);
        for (std::size_t i = 0; i < clusters; ++i)
            mUnitClusters[static_cast<std::size_t>(next[static_cast<std::size_t>(mClusterUnit[i])]++)] = static_cast<int>(i);
    }
    mVertexOfCluster.assign(clusters, -1);
    mVertexUnit.clear();
    mKeyVertex.assign(static_cast<std::size_t>(keys), -1);
    for (std::size_t u = 0; u < units; ++u) {
        if (mUnitStart[u] == mUnitStart[u + 1]) {
            mVertexUnit.push_back(static_cast<int>(u));
            continue;
        }
        for (int k = mUnitStart[u]; k < mUnitStart[u + 1]; ++k) {
            const std::size_t i = static_cast<std::size_t>(mUnitClusters[static_cast<std::size_t>(k)]);
            const int key = mClusterKey[i];
            const bool anyGroup = mFirstFace[i] >= 0 && mGroups[static_cast<std::size_t>(mFirstFace[i])] == 0;
            const bool joins = key >= 0 && (anyGroup || std::popcount(mKeyBits[static_cast<std::size_t>(key)]) ==
                                                            mKeyCount[static_cast<std::size_t>(key)]);
            if (joins && mKeyVertex[static_cast<std::size_t>(key)] >= 0) {
                mVertexOfCluster[i] = mKeyVertex[static_cast<std::size_t>(key)];
                continue;
            }
            mVertexOfCluster[i] = static_cast<int>(mVertexUnit.size());
            mVertexUnit.push_back(static_cast<int>(u));
            if (joins) mKeyVertex[static_cast<std::size_t>(key)] = mVertexOfCluster[i];
        }
    }
    return true;
}

}  // namespace duzsdk
