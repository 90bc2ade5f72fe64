// A search for the least of a smooth score over an interval, by golden
// sections: the 3DS key fits narrow their values down with it.
#pragma once

#include <cmath>
#include <utility>

namespace duzsdk {

// Narrows [lo, hi] `steps` times towards the least score of what `look`
// gives at a point (`score` of it); `lo` and `hi` end as the interval left,
// and the two looked at last are given back (the one nearer `lo` first).
template <class Look, class Score>
auto KDuz3dsGoldenSection(double& lo, double& hi, int steps, const Look& look, const Score& score) {
    const double ratio = 0.5 * (std::sqrt(5.0) - 1.0);
    double a = hi - ratio * (hi - lo);
    double b = lo + ratio * (hi - lo);
    auto left = look(a);
    auto right = look(b);
    for (int step = 0; step < steps; ++step) {
        if (score(left) <= score(right)) {
            hi = b;
            b = a;
            right = std::move(left);
            a = hi - ratio * (hi - lo);
            left = look(a);
        } else {
            lo = a;
            a = b;
            left = std::move(right);
            b = lo + ratio * (hi - lo);
            right = look(b);
        }
    }
    return std::pair{std::move(left), std::move(right)};
}

}  // namespace duzsdk
