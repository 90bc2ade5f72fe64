// The keys a 3DS track is written with: at the frames where its sources have
// keys, and where the track a 3DS reader plays from the written keys
// (KDuz3dsSpline, KDuz3dsTurnPath) would stray from the sources by more
// than a tolerance, at frames between. Each key gets the tension,
// continuity and bias that give it the source's slopes on either side, where
// the source knows them. A track never gets a key for every frame of a take
// for its own sake: it costs time and memory in proportion to the keys it
// is written with.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "sdk/formats/3ds/KDuz3dsSpline.h"
#include "sdk/formats/3ds/KDuz3dsTcb.h"
#include "sdk/formats/3ds/KDuz3dsTurnPath.h"
#include "sdk/formats/3ds/KDuz3dsTurns.h"

namespace duzsdk {

class KFCurve;

class KDuz3dsKeyFrames {
public:
    // Values of a key: three of a position, a turn, a scaling or a colour,
    // one of a lens or a cone; nine of a placement (translation, turn and
    // scaling together).
    static constexpr int kMaxValues = 9;
    struct Key {
        int64_t frame = 0;
        double value[kMaxValues] = {};
        KDuz3dsTcb tcb;
        // The turn is reached by a whole turn from the key before: a reader
        // turns half a turn over the span and takes the key's turn at its
        // frame (see KDuz3dsTurnPath).
        bool wholeTurn = false;
        // The whole turn's key (see KDuz3dsTurns::WholeTurnKey): one that
        // readers take as a whole turn after the keys before.
        int wholeTurnKey = 0;
        // The turn from the key before goes the other way round than the
        // angles between the two go (see KDuz3dsTurns::Toward): a spline
        // may swing a turn past half a turn back so that its angles end
        // short of it.
        bool otherWay = false;
        // The turn from the key before is half a turn (as written), and
        // which side of it (see KDuz3dsTurns::Toward): 0 for pi itself.
        bool halfTurn = false;
        int halfSide = 0;
        // Where the source's turn passes halfway from the key before
        // (`alongKnown`: where the source says), which decides the way
        // round: the angles at the keys alone say little where they pass
        // near their poles, and a read may hold them as either triple.
        bool alongKnown = false;
        KDuz3dsTurns::Along along;
    };
    // What a source gives at a frame: its values and, where it knows them,
    // their slopes per frame on the frame's left and right (left NaN where
    // it does not); and whether its turn jumps there, as after a whole turn.
    // Only a key's slopes and jump are asked for (`slopes`): a source may
    // leave them out elsewhere, where only its values are compared.
    struct Sample {
        double value[kMaxValues];
        double left[kMaxValues];
        double right[kMaxValues];
        bool wholeTurn;
        bool slopes;
    };
    using Source = std::function<void(int64_t frame, Sample& sample)>;
    // How far the values a reader finds at a frame stray from the source's,
    // as a share of the tolerance: at most 1 is close enough.
    using Measure = std::function<double(const double* read, const double* source)>;

    // `values` a key; `turn`: the first of three values that are Euler XYZ
    // angles in degrees, written as 3DS rotation keys and played as a 3DS
    // reader plays them (KDuz3dsTurnPath), or -1.
    KDuz3dsKeyFrames(int values, int turn);
    ~KDuz3dsKeyFrames();

    // The values of a turn's source at a frame between whole frames.
    using Between = std::function<void(double frame, double* value)>;

    // The keys for the source, in frame order. `seeds`: frames the keys must
    // be at (any order, repeats allowed); `between`, for a turn: its values
    // between the frames, which decide each key's way round (see Key::along).
    const std::vector<Key>& Choose(std::vector<int64_t> seeds, const Source& source, const Measure& measure,
                                   const Between& between = nullptr);

    // Values measured by their largest difference against a scale.
    static double Apart(const double* a, const double* b, int count, double tolerance);
    // Two turns (Euler XYZ degrees) measured by their matrices' largest
    // difference, whatever angles hold them.
    static double TurnsApart(const double* a, const double* b, double tolerance);
    // How far two turns may be apart (by TurnsApart) in a track whose
    // largest angle is `largest` degrees. The turns written are settled on
    // a grid (see KDuz3dsTurns) that grows with the angles: a stray the grid
    // itself makes is not one more keys would mend, and a track of angles
    // grown over many turns would otherwise be keyed at every frame.
    static double TurnTolerance(double largest);
    // The largest of the turns' angles (from value `turn` on) the keys hold,
    // which their turns are settled for (see KDuz3dsTurns).
    static double LargestAngle(const std::vector<Key>& keys, int turn);

    // Adds the frames of the keys of curves (null ones skipped), rounded to
    // whole frames.
    static void AddCurveFrames(KFCurve* const* curves, int count, std::vector<int64_t>& out);
    // Adds the frames of the keys of three rotation curves that stand on
    // whole frames, and the frames around their first and last keys: keys
    // between whole frames are the shape of a path between keys, or keys 3DS
    // cannot hold, and the keys chosen between follow them where needed.
    static void AddTurnFrames(KFCurve* const* curves, std::vector<int64_t>& out);

private:
    // `slopes`: the sample is a key's (see Sample).
    const Sample& SourceAt(int64_t frame, const Source& source, bool slopes);
    // Each key's tension, continuity and bias from the source's slopes.
    void Fit();
    // The track a reader plays from the keys, and its values at a frame.
    void Model();
    void ModelAt(int64_t frame, double* out);
    // The largest stray (by the measure) at a quarter, half and three
    // quarters of the span from key `k`, and where; -1 where none is past 1.
    int64_t WorstOnSpan(size_t k, const Source& source, const Measure& measure, double& worst);
    // Keys of spans straying by a part of a turn turned the other way
    // round, or made plain, or the keys of half a turn near them turned a
    // step past or short of it, where that plays the spans near (the seed
    // keys only).
    void TryOtherWays(const std::vector<size_t>& straying, const Source& source, const Measure& measure);
    // Of those tries, the half turns' sides near span `k`; true where one
    // made `nearer` hold (and is kept).
    bool TryHalfSides(size_t k, size_t most, size_t& tries, const std::function<bool()>& nearer);
    // Keys `k` to `k` + 2 fitted again, and the track played again.
    void Refit(size_t k);
    bool IsTurn(int value) const;

    int mValues;
    int mTurn;
    std::vector<Key> mKeys;
    KDuz3dsSpline mSpline;
    KDuz3dsTurnPath mPath;
    std::unordered_map<int64_t, Sample> mSamples;
    // What a key's fit found, between which keys (see Fit).
    struct Fitted {
        bool known = false;
        int64_t before = 0;
        int64_t after = 0;
        KDuz3dsTcb tcb;
    };
    std::unordered_map<int64_t, Fitted> mFitted;
    // Frames of the keys turned the other way round, and of those written
    // plain whatever the source's slopes (see TryOtherWays).
    std::unordered_set<int64_t> mOtherWay;
    std::unordered_set<int64_t> mPlain;
    // Frames of the keys of half a turn written a step past or short of it
    // (see TryOtherWays), and which.
    std::unordered_map<int64_t, int> mHalfSide;
    // Where the turn passes halfway to each key, and from which key (see
    // Key::along): found once while the key before stays.
    struct Passing {
        bool known = false;
        int64_t before = 0;
        KDuz3dsTurns::Along along;
    };
    std::unordered_map<int64_t, Passing> mPassing;
};

}  // namespace duzsdk
