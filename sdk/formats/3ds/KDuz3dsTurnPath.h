// How 3DS readers play a rotation track between its keys. Each key turns by
// its angle about its axis from the key before; the turns accumulate into
// a quaternion per key without being brought to one sign, so that the path
// from one key to the next turns the way and as far as the key says (half a
// turn and more included), along a spherical spline whose tangents follow
// the keys' tension, continuity and bias. The 3DS reader's curves follow
// this path (CurveKeys), and the 3DS writer models its keys by them.
#pragma once

#include <cstdint>
#include <vector>

#include "sdk/formats/3ds/KDuz3dsKeyFrames.h"

namespace duzsdk {

struct FtkRotKey;

class KDuz3dsTurnPath {
public:
    // Tension, continuity and bias of a key (0 where the file gives none).
    struct Tcb {
        float tension = 0.0f;
        float continuity = 0.0f;
        float bias = 0.0f;
    };

    void Clear();
    // The next key (frames rising). Its angle and axis in the file's axes,
    // as a 3DS rotation key holds them.
    void Add(int64_t frame, const FtkRotKey& key, const Tcb& tcb);
    size_t Size() const { return mKeys.size(); }
    int64_t FrameAt(size_t index) const { return mKeys[index].frame; }

    // The turn at a frame as a quaternion (x, y, z, w) in the scene's axes;
    // before the first key the first, after the last the last.
    void At(double frame, double q[4]);
    // The same as Euler XYZ angles (degrees), continuous along the path
    // from the first key's angles in their first range: a path turning on
    // and on gives angles that grow on and on.
    void EulerAt(double frame, double euler[3]);

    // The keys of the curves (Euler XYZ degrees, TCB) a read makes of the
    // track: at its keys, with their tension, continuity and bias, the
    // angles continuous along the path; and where a span turns further than
    // an eighth of a turn (as propellers and wheels do between keys), keys
    // between where the curves would stray from the path. Spans of smaller
    // turns are not: the curves and the path between their keys differ by
    // the spline's shape alone, and a key at every frame would not close
    // it.
    static std::vector<KDuz3dsKeyFrames::Key> CurveKeys(KDuz3dsTurnPath& path);

private:
    struct Key {
        int64_t frame;
        double q[4];       // accumulated, sign as accumulated
        double angle;      // the key's own angle
        Tcb tcb;
        double in[4];      // the spline's control quaternions around the key
        double out[4];
    };
    void Prepare();
    // Where a frame is: at the first key (before it, or a track of one),
    // at the last (after it), or in a span, `u` of the way along it.
    enum class Place { eFirst, eLast, eSpan };
    Place Locate(double frame, size_t& span, double& u) const;
    void SpanAt(size_t span, double u, double q[4]) const;
    // Euler angles at each key, continuous along the path.
    void PrepareEuler();
    void Walk(size_t span, double u, const double from[3], double out[3]);

    std::vector<Key> mKeys;
    std::vector<double> mEuler;   // three a key, once asked for
    bool mPrepared = false;
};

}  // namespace duzsdk
