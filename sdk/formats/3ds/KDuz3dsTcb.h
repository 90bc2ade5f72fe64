// Tension, continuity and bias of a 3DS key, and how 3DS readers weigh a
// key's tangents by them: each of the key's two tangents (the one it is
// reached by, over the span before it, and the one it leaves by, over the
// span after) is a sum of the two chords beside the key, weighted by the
// three values and by the lengths of the spans on either side, so that a key
// between a short and a long span is passed at one speed. The 3DS reader
// turns the weights into slopes (KDuz3dsSpline, KDuz3dsTurnPath); the 3DS
// writer finds the values back from the slopes a scene has at a key (Fit).
#pragma once

#include <functional>

namespace duzsdk {

struct KDuz3dsTcb {
    float tension = 0.0f;
    float continuity = 0.0f;
    float bias = 0.0f;

    // The chords' weights in the tangents: over the span before, the key is
    // reached by inBefore * before + inAfter * after; over the span after,
    // it is left by outBefore * before + outAfter * after (before: the key
    // less the one before it, after: the one after it less the key).
    struct Weights {
        double inBefore, inAfter, outBefore, outAfter;
    };
    Weights WeightsOver(double spanBefore, double spanAfter) const;

    // The values (within 3DS's range of -1 to 1, on the coarsest grid of
    // 2^-8, 2^-12 or 2^-16 that meets the slopes, so that values found again
    // from the slopes they give are the same values) whose tangents come
    // nearest `in` and `out`, `count` components each, for the chords
    // `before` and `after` over spans of those lengths. Of values giving the
    // same tangents, a key passed without a kink has no continuity, one
    // whose chords leave its tangents free no bias, and otherwise the
    // smallest.
    // `slack`: how far the tangents may stray without a reader playing them
    // otherwise (so much more than a part of their size, in their units).
    // `heldSlopes`: `in` and `out` are slopes held as the 3DS reader's
    // curves hold them (floats a second, times the spans): values that make
    // them to the bit come first, whatever their grid.
    // `alike`: tells values that make the very slopes given (those they were
    // made from, on a trip), for slopes of another making; `refine` brings
    // the values found nearer those, in the slopes' own terms, before the
    // values around them are told.
    static KDuz3dsTcb Fit(int count, const double* before, const double* after, const double* in, const double* out,
                          double spanBefore, double spanAfter, double slack, bool heldSlopes = false,
                          const std::function<bool(const KDuz3dsTcb&)>* alike = nullptr,
                          const std::function<void(double[3])>* refine = nullptr);
};

}  // namespace duzsdk
