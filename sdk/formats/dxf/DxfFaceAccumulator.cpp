#include "sdk/formats/dxf/DxfFaceAccumulator.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <utility>

namespace duzsdk {

namespace {

constexpr double kTolerance = 1e-6;
// Welding cells are twice the tolerance wide, so that two points within the
// tolerance always lie in the same or in neighbouring cells.
constexpr double kCell = 2e-6;
constexpr double kReach = 1.1e-6;
constexpr int kMaxChain = 16;
constexpr size_t kFirstCells = 16;
// Points come in blocks of eight, as a mesh keeps them; below this many the
// array grows a block at a time, so that a block's few faces keep no slack.
constexpr int kPointBlock = 8;
constexpr int kFirstPoints = 64;
// Recent answers are kept once a mesh has this many points, in a table of
// about as many entries as points, up to the last one: a mesh read row by
// row asks again for a corner a row of faces later.
constexpr size_t kFirstRecent = 64;
constexpr size_t kMostRecent = size_t{1} << 15;
// Regions are cubes of 32 cells a side; their table keeps about 16 bits
// per linked point, so that few regions share a bit.
constexpr int kRegionShift = 5;
constexpr size_t kRegionBitsPerPoint = 16;
constexpr size_t kFirstRegionWords = 4;

bool IsFinite(const DxfFaceAccumulator::Point& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

bool NearlyEqual(const KgeTVector& a, const DxfFaceAccumulator::Point& b) {
    const double* v = a.Data();
    return std::abs(v[0] - b.x) <= kTolerance && std::abs(v[1] - b.y) <= kTolerance && std::abs(v[2] - b.z) <= kTolerance;
}

int64_t CellOf(double v) {
    const double cell = std::floor(v / kCell);
    // Beyond 2^52 cells the coordinates are further apart than the
    // tolerance anyway; clamping keeps the conversion defined.
    return static_cast<int64_t>(std::clamp(cell, -4.0e18, 4.0e18));
}

uint64_t CellKey(int64_t x, int64_t y, int64_t z) {
    uint64_t h = static_cast<uint64_t>(x) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<uint64_t>(y) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
    h ^= static_cast<uint64_t>(z) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
    return h;
}

size_t SlotOf(uint64_t key, size_t mask) { return static_cast<size_t>(key ^ (key >> 29)) & mask; }

}  // namespace

int* DxfFaceAccumulator::FindChain(uint64_t key) {
    if (mCells.empty()) return nullptr;
    const size_t mask = mCells.size() - 1;
    for (size_t at = SlotOf(key, mask);; at = (at + 1) & mask) {
        Cell& cell = mCells[at];
        if (cell.head < 0) return nullptr;
        if (cell.key == key) return &cell.head;
    }
}

// The chain of the key, a new empty one (-1) when it has none.
int& DxfFaceAccumulator::ChainOf(uint64_t key) {
    if ((mCellsUsed + 1) * 2 > mCells.size()) GrowCells();
    const size_t mask = mCells.size() - 1;
    for (size_t at = SlotOf(key, mask);; at = (at + 1) & mask) {
        Cell& cell = mCells[at];
        if (cell.head < 0) {
            cell.key = key;
            ++mCellsUsed;
            return cell.head;
        }
        if (cell.key == key) return cell.head;
    }
}

void DxfFaceAccumulator::GrowCells() {
    std::vector<Cell> old;
    old.swap(mCells);
    mCells.assign(old.empty() ? kFirstCells : old.size() * 2, Cell{});
    const size_t mask = mCells.size() - 1;
    for (const Cell& cell : old) {
        if (cell.head < 0) continue;
        size_t at = SlotOf(cell.key, mask);
        while (mCells[at].head >= 0) at = (at + 1) & mask;
        mCells[at] = cell;
    }
}

int* DxfFaceAccumulator::RecentFor(const uint64_t bits[3]) {
    const size_t points = static_cast<size_t>(mPointCount);
    if (points < kFirstRecent) return nullptr;
    if (mRecent.size() < std::min(std::bit_ceil(points), kMostRecent)) {
        // Grown empty: the answers come back as the faces go on.
        mRecent.assign(std::min(std::bit_ceil(points), kMostRecent), -1);
    }
    uint64_t h = bits[0] * 0x9E3779B97F4A7C15ull;
    h ^= (bits[1] + (h >> 29)) * 0xC2B2AE3D27D4EB4Full;
    h ^= (bits[2] + (h >> 31)) * 0x165667B19E3779F9ull;
    return &mRecent[static_cast<size_t>(h ^ (h >> 32)) & (mRecent.size() - 1)];
}

bool DxfFaceAccumulator::HasBits(int index, const uint64_t bits[3]) const {
    const double* v = mPoints[index].Data();
    return std::bit_cast<uint64_t>(v[0]) == bits[0] && std::bit_cast<uint64_t>(v[1]) == bits[1] &&
           std::bit_cast<uint64_t>(v[2]) == bits[2];
}

int DxfFaceAccumulator::AddWelded(const Point& p) {
    // A point that is not finite is never welded, nor asked for again.
    if (!IsFinite(p)) return Append(p);
    const uint64_t bits[3] = {std::bit_cast<uint64_t>(p.x), std::bit_cast<uint64_t>(p.y),
                              std::bit_cast<uint64_t>(p.z)};
    int* recent = RecentFor(bits);
    if (recent != nullptr && *recent >= 0 && HasBits(*recent, bits)) return *recent;
    // Only the cells within reach of the tolerance (with a margin for
    // rounding) can hold an equal point: one or two per axis, mostly.
    const double coordinates[3] = {p.x, p.y, p.z};
    int64_t lo[3];
    int64_t hi[3];
    for (int k = 0; k < 3; ++k) {
        lo[k] = CellOf(coordinates[k] - kReach);
        hi[k] = std::min(CellOf(coordinates[k] + kReach), lo[k] + 2);
    }
    // Most points of a mesh are far from every other: their regions tell so
    // without a look at each cell.
    int best = RegionsMayHold(lo, hi) ? FirstNear(p, lo, hi) : -1;
    bool chained = true;
    if (best < 0) best = AppendPoint(p, chained);
    if (recent != nullptr && best >= 0 && chained && HasBits(best, bits)) *recent = best;
    return best;
}

int DxfFaceAccumulator::FirstNear(const Point& p, const int64_t lo[3], const int64_t hi[3]) {
    // Cells hash to chains; a chain may hold points of other cells, which
    // the comparison sorts out.
    int best = -1;
    for (int64_t x = lo[0]; x <= hi[0]; ++x) {
        for (int64_t y = lo[1]; y <= hi[1]; ++y) {
            for (int64_t z = lo[2]; z <= hi[2]; ++z) {
                const int* chain = FindChain(CellKey(x, y, z));
                if (chain == nullptr) continue;
                for (int i = *chain; i >= 0; i = mNext[static_cast<size_t>(i)]) {
                    if ((best < 0 || i < best) && NearlyEqual(mPoints[i], p)) best = i;
                }
            }
        }
    }
    return best;
}

DxfFaceAccumulator::Point DxfFaceAccumulator::PointAt(size_t index) const {
    const double* v = mPoints[static_cast<int>(index)].Data();
    return Point{v[0], v[1], v[2]};
}

bool DxfFaceAccumulator::MovePointsInto(KTypedArray<KgeTVector>& points) {
    // Only the room the points were given to grow into is given back.
    if (mFailed || points.Count() != 0 || !mPoints.ResizeForOverwrite(mPointCount)) return false;
    points = std::move(mPoints);
    mPointCount = 0;
    // The answers named points that are gone.
    mRecent = std::vector<int>();
    return true;
}

int DxfFaceAccumulator::Append(const Point& p) {
    bool chained = false;
    return AppendPoint(p, chained);
}

int DxfFaceAccumulator::AppendPoint(const Point& p, bool& chained) {
    chained = false;
    // The array's whole storage is its count, and the points written are
    // counted here: a point is then one plain store. It grows a block at a
    // time while small, then doubles: an array in the heap is copied when
    // it moves, and doubling copies each point about once at most.
    if (mPointCount == mPoints.Count()) {
        const int grown = mPointCount < kFirstPoints ? mPointCount + kPointBlock
                          : mPointCount <= INT_MAX / 2 ? 2 * mPointCount
                                                       : -1;
        if (grown < 0 || !mPoints.ResizeForOverwrite(grown)) {
            mFailed = true;
            return -1;
        }
    }
    const int index = mPointCount++;
    mPoints[index] = KgeTVector(p.x, p.y, p.z, 1.0);
    if (!mWeldable) return index;
    mNext.push_back(-1);
    if (!IsFinite(p)) return index;
    const int64_t cell[3] = {CellOf(p.x), CellOf(p.y), CellOf(p.z)};
    int& head = ChainOf(CellKey(cell[0], cell[1], cell[2]));
    if (head < 0) {
        head = index;
        chained = true;
        NoteLinked(cell);
        return index;
    }
    // A point equal to one in the chain is never the first match; and a
    // chain is kept short, so that a crowd of near points (unwelded polyface
    // vertices) cannot make welding quadratic.
    int length = 0;
    for (int i = head; i >= 0; i = mNext[static_cast<size_t>(i)]) {
        const double* other = mPoints[i].Data();
        if (++length >= kMaxChain || (other[0] == p.x && other[1] == p.y && other[2] == p.z)) return index;
    }
    mNext[static_cast<size_t>(index)] = head;
    head = index;
    chained = true;
    NoteLinked(cell);
    return index;
}

size_t DxfFaceAccumulator::RegionBit(int64_t x, int64_t y, int64_t z) const {
    const uint64_t key = CellKey(x, y, z);
    return static_cast<size_t>(key ^ (key >> 29)) & (mRegions.size() * 64 - 1);
}

void DxfFaceAccumulator::MarkRegionOf(const int64_t cell[3]) {
    const size_t bit = RegionBit(cell[0] >> kRegionShift, cell[1] >> kRegionShift, cell[2] >> kRegionShift);
    mRegions[bit / 64] |= uint64_t{1} << (bit % 64);
}

void DxfFaceAccumulator::NoteLinked(const int64_t cell[3]) {
    ++mLinked;
    if (mLinked * kRegionBitsPerPoint <= mRegions.size() * 64) {
        MarkRegionOf(cell);
        return;
    }
    // Grown fourfold: every point is noted again in one pass over the
    // points in order (a region noted for a point that is not linked only
    // costs a look at its cells).
    mRegions.assign(std::max(kFirstRegionWords, mRegions.size() * 4), 0);
    for (int i = 0; i < mPointCount; ++i) {
        const double* v = mPoints[i].Data();
        if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) continue;
        const int64_t at[3] = {CellOf(v[0]), CellOf(v[1]), CellOf(v[2])};
        MarkRegionOf(at);
    }
}

bool DxfFaceAccumulator::RegionsMayHold(const int64_t lo[3], const int64_t hi[3]) const {
    if (mRegions.empty()) return false;
    for (int64_t x = lo[0] >> kRegionShift; x <= hi[0] >> kRegionShift; ++x) {
        for (int64_t y = lo[1] >> kRegionShift; y <= hi[1] >> kRegionShift; ++y) {
            for (int64_t z = lo[2] >> kRegionShift; z <= hi[2] >> kRegionShift; ++z) {
                const size_t bit = RegionBit(x, y, z);
                if (mRegions[bit / 64] & (uint64_t{1} << (bit % 64))) return true;
            }
        }
    }
    return false;
}

void DxfFaceAccumulator::AddFace(const Face& face) {
    if (face.colour > 0) mUsesMaterials = true;
    mFaces.push_back(face);
}

}  // namespace duzsdk
