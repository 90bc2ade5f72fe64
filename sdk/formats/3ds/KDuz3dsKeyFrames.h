// The keys a 3DS track is written with: at the frames where its sources have
// keys, and where the curves a 3DS reader makes of the written keys (TCB
// splines through them, as the 3DS reader makes them) would stray from the
// sources by more than a tolerance, at frames between. A track never gets a
// key for every frame of a take for its own sake: it costs time and memory
// in proportion to the keys it is written with.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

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
        // Tension, continuity and bias: those of the source's own key at the
        // frame where it has one of a TCB curve, else 0.
        float tcb[3] = {0.0f, 0.0f, 0.0f};
    };
    // The source's values at a frame, and the TCB values of a key of its
    // own there (left 0 elsewhere).
    using Source = std::function<void(int64_t frame, double* values, float tcb[3])>;
    // How far the values a reader finds at a frame stray from the source's,
    // as a share of the tolerance: at most 1 is close enough.
    using Measure = std::function<double(const double* read, const double* source)>;

    // `values` a key; `turn`: the first of three values that are Euler XYZ
    // angles in degrees, written as 3DS rotation keys and read back as the
    // 3DS reader reads them (see KDuz3dsTurnPath::CurveKeys), or -1.
    KDuz3dsKeyFrames(int values, int turn);
    ~KDuz3dsKeyFrames();

    // The keys for the source, in frame order. `seeds`: frames the keys must
    // be at (any order, repeats allowed; frames before 0 are taken at 0,
    // where the written track starts).
    const std::vector<Key>& Choose(std::vector<int64_t> seeds, const Source& source, const Measure& measure);

    // How far the curves a read makes of a file's turns may stray from the
    // path a 3DS reader plays (their matrices' elements, some 0.03 degrees),
    // where keys are far enough apart to stray: the spline's shape at a key
    // of tension, continuity or bias is the path's only so near.
    static constexpr double kReadTurnTolerance = 5e-4;

    // Values measured by their largest difference against a scale.
    static double Apart(const double* a, const double* b, int count, double tolerance);
    // Two turns (Euler XYZ degrees) measured by their matrices' largest
    // difference, whatever angles hold them.
    static double TurnsApart(const double* a, const double* b, double tolerance);

    // Adds the frames of the keys of curves (null ones skipped), rounded to
    // whole frames.
    static void AddCurveFrames(KFCurve* const* curves, int count, std::vector<int64_t>& out);

private:
    const double* SourceAt(int64_t frame, const Source& source);
    // The reader's curves through the keys, and their values at a frame.
    void Model();
    void ModelAt(int64_t frame, double* out) const;
    bool IsTurn(int value) const;

    int mValues;
    int mTurn;
    std::vector<Key> mKeys;
    std::vector<std::unique_ptr<KFCurve>> mCurves;
    struct Sample {
        double value[kMaxValues];
        float tcb[3];
    };
    std::unordered_map<int64_t, Sample> mSamples;
};

}  // namespace duzsdk
