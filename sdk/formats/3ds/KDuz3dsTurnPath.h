// How 3DS readers play a rotation track between its keys. Each key turns by
// its angle about its axis from the key before; the turns accumulate into
// a quaternion per key without being brought to one sign, so that the path
// from one key to the next turns the way and as far as the key says (half a
// turn and more included), along a spherical spline whose tangents weigh the
// turns to the keys beside by the key's tension, continuity and bias and by
// the spans (KDuz3dsTcb). A key that turns a whole turn leaves its quaternion
// the opposite of the one before: readers then find no way between the two
// and turn half a turn about an axis the quaternion before picks, reaching
// the key's own turn at its frame only. The 3DS reader's curves follow this
// path (CurveKeys); the 3DS writer plays the keys it chooses by it, and
// finds their tension, continuity and bias back from a scene's curves
// (TcbFor).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sdk/formats/3ds/KDuz3dsSpline.h"
#include "sdk/formats/3ds/KDuz3dsTcb.h"

namespace duzsdk {

struct FtkRotKey;

// What a slerp between two quaternions needs whatever the point along it.
struct KDuz3dsArc {
    bool opposite = false;
    double om = 0.0;
    double sinom = 0.0;
};

class KDuz3dsTurnPath {
public:
    // How far the curves a read makes may stray from the path, in their
    // matrices' elements (some 0.006 degrees: a point as far from the
    // node as the scene is wide strays by a ten-thousandth of its width).
    // The keys a far turn needs grow as the fourth root of its inverse.
    static constexpr double kCurveTolerance = 1e-4;

    void Clear();
    // The next key (frames rising). Its angle and axis in the file's axes,
    // as a 3DS rotation key holds them.
    void Add(int64_t frame, const FtkRotKey& key, const KDuz3dsTcb& tcb);
    // Whether readers would find no way to the key after the keys so far
    // (a whole turn after them), and turn half a turn towards it.
    bool HalfTurnAfter(const FtkRotKey& key) const;
    size_t Size() const { return mKeys.size(); }
    int64_t FrameAt(size_t index) const { return mKeys[index].frame; }

    // The turn at a frame (a fraction too) as a quaternion (x, y, z, w) in
    // the scene's axes; before the first key the first, after the last the
    // last.
    void At(double frame, double q[4]);

    // The keys of Euler XYZ curves (degrees) that follow the path within
    // kCurveTolerance: at the track's keys, the angles continuous along the
    // path (a path turning on and on gives angles that grow on and on), with
    // the path's slopes on either side; between them, off whole frames,
    // where a span's cubics would stray (a span turning far, or near the
    // angles' poles); and before a key of a whole turn, a key holding the
    // half turn reached until the key's own frame. The keys grow with the
    // track's keys: a span gets a bounded number whatever it turns.
    std::vector<KDuz3dsCurveKey> CurveKeys();

    // The tension, continuity and bias that give the path at key `index`
    // (neither the first nor the last) the turning of Euler XYZ angles
    // `euler` (degrees) moving by `left` degrees a frame before the key and
    // `right` after it; none where the path has no way to the keys beside.
    // No tension, continuity or bias is taken without a search where its
    // slopes miss those by at most `plainSlack` degrees a span.
    KDuz3dsTcb TcbFor(size_t index, const double euler[3], const double left[3], const double right[3],
                      double plainSlack = 0.0);

    // Euler XYZ angles (degrees) of a quaternion's turn, as
    // KgeQuaternionToEulerXYZ gives them but to the full precision near
    // the poles of the angle about y.
    static void EulerOf(const double q[4], double euler[3]);

private:
    struct Key {
        int64_t frame;
        float held[4];     // accumulated as readers hold it: floats, the file's axes
        double q[4];       // the same in the scene's axes
        double angle;      // the key's own angle
        KDuz3dsTcb tcb;
        double in[4];      // the spline's control quaternions around the key
        double out[4];
    };
    struct Point;
    struct Probe;
    struct Squad;
    void Prepare();
    // A key's control quaternions around it for the tension, continuity
    // and bias.
    void Controls(size_t index, const KDuz3dsTcb& tcb, double in[4], double out[4]) const;
    // `parts`: where the slerps it is made of are kept (for its rate).
    void SpanAt(size_t span, double u, double q[4], Squad* parts = nullptr) const;
    // The log of the turn from key `from` towards key `other`, brought to
    // `from`'s side (none for a key of a whole turn or more).
    void Towards(const Key& from, const Key& other, double out[4]) const;
    bool HalfTurnSpan(size_t span) const;
    // The two slerps a span's point at u is made of (see SpanAt), and one
    // plus their dot: near none, the point swings fast as u moves.
    void InnerEnds(size_t span, double u, double ab[4], double pq[4]) const;
    double InnerGap(size_t span, double u) const;
    // Where along a span (walked in `steps` even steps) the gap is least,
    // when it comes near none.
    bool SwingOnSpan(size_t span, int steps, double& at) const;
    // Walks from the walk's last point to `before`, past a swing at
    // `swing`, in steps that shrink towards it.
    void WalkAround(size_t span, double swing, double before, std::vector<Point>& walk) const;
    // A half turn's span, or one whose keys' quaternions are nearly
    // opposite (a turn of nearly a whole turn): the path there turns on
    // the last bits of its quaternions.
    bool NearlyWholeSpan(size_t span) const;
    // A span whose keys' quaternions lie on opposite sides: the path turns
    // past half a turn.
    bool LongWaySpan(size_t span) const;
    void EulerOnSpan(size_t span, double u, const double near[3], double out[3]) const;
    void SlopeOnSpan(size_t span, double u, const double euler[3], double out[3]) const;
    // The same from the spline's own rate at turn q; none (false) where the
    // rate is not found well (short arcs, near the poles of the angles).
    bool SlopeAlongSpan(size_t span, double u, const Squad& squad, const double q[4], const double euler[3],
                        double out[3]) const;
    // The slope (degrees a span) of the angles at the key that begins the
    // span, or (`end`) ends it, from the spline's own turning there.
    void KeySlope(size_t span, bool end, const double euler[3], double out[3]) const;
    void ControlSlope(size_t span, bool end, const double control[4], const double euler[3], double out[3]) const;
    // Adds to the walk along a span the point at u, and points before it
    // where the angles move far; `at`: the path's turn at u, where known.
    void WalkTo(size_t span, double u, std::vector<Point>& walk, const double* at = nullptr) const;
    // Where a piece of a span is halved: near its middle, off whole frames.
    double OffWholeFrames(size_t span, double from, double to) const;
    // `at`: the path's turn at u, where known.
    double StrayOnPiece(size_t span, const Point& a, const Point& b, double u, const double* at = nullptr) const;
    // Adds to `out`, in order, the keys between a and b that keep the
    // piece's cubics within the tolerance, halving it at most `depth` deep;
    // `whole`: the piece is the whole span.
    void Refine(size_t span, const Point& a, const Point& b, const std::vector<Point>& walk, int depth,
                std::vector<Point>& out, bool whole) const;

    std::vector<Key> mKeys;
    // Of each span, the arcs between its keys and between their control
    // quaternions (see Prepare).
    std::vector<KDuz3dsArc> mArcs;
    bool mPrepared = false;
};

}  // namespace duzsdk
