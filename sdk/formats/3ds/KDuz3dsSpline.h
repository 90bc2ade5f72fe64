// How 3DS readers play a track of positions, scalings, colours or single
// values between its keys: a cubic from each key to the next, leaving the
// key and reaching the next by tangents that weigh the chords beside each
// key by its tension, continuity and bias and by the spans on either side
// (KDuz3dsTcb); the first and the last key take their one chord. The 3DS
// reader's curves are these cubics (CurveKeys, as cubic keys with the
// slopes on either side), and the 3DS writer plays the keys it chooses by
// them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sdk/formats/3ds/KDuz3dsTcb.h"

namespace duzsdk {

class KFCurve;

// A key of the curves a 3DS read makes: a cubic key at a frame (between the
// file's keys a fraction of one), with its slopes per frame on either side,
// or, `hold`, one whose value is held until the next key.
struct KDuz3dsCurveKey {
    double frame = 0.0;
    double value[3] = {0.0, 0.0, 0.0};
    double left[3] = {0.0, 0.0, 0.0};
    double right[3] = {0.0, 0.0, 0.0};
    bool hold = false;

    // Puts the keys (in frame order) into `count` curves, the i-th values
    // into the i-th curve (null curves skipped), in place of their keys.
    static void Put(KFCurve* const* curves, int count, const std::vector<KDuz3dsCurveKey>& keys);
};

class KDuz3dsSpline {
public:
    static constexpr int kMaxValues = 9;

    // `values` a key, 1 to kMaxValues.
    explicit KDuz3dsSpline(int values);

    void Clear();
    // The next key (frames rising).
    void Add(int64_t frame, const double* values, const KDuz3dsTcb& tcb);
    size_t Size() const { return mKeys.size(); }

    // The values at a frame (a fraction too); before the first key the
    // first's, after the last the last's.
    void At(double frame, double* out);
    // The keys of curves that play the track (its first three values): at
    // the track's keys, with the slopes per frame on either side.
    std::vector<KDuz3dsCurveKey> CurveKeys();

private:
    struct Key {
        int64_t frame;
        KDuz3dsTcb tcb;
        double value[kMaxValues];
        double in[kMaxValues];    // the tangent the key is reached by, over the span before
        double out[kMaxValues];   // the tangent it is left by, over the span after
    };
    void Prepare();

    int mValues;
    std::vector<Key> mKeys;
    bool mPrepared = false;
    size_t mSpan = 0;   // where the last look found a frame
};

}  // namespace duzsdk
