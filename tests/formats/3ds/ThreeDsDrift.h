// How two 3DS files of one scene, written a trip apart, differ: the
// chunks, their lengths and every byte but the floats written again on
// each trip must be the same; those floats are measured.
#pragma once

#include <string>

namespace exporttest {

// How far two 3DS files of the same scene apart: the same chunks with the
// same lengths and every byte that is not a float of a point, a mesh
// matrix or a key the same (else `mismatch` says where); those floats apart
// by at most `largestShare` of the largest value of their chunk, and the
// orientations a rotation track reaches key by key by at most `largestTurn`.
struct ThreeDsDrift {
    std::string mismatch;
    double largestShare = 0.0;
    double largestTurn = 0.0;  // radians
};

ThreeDsDrift CompareThreeDs(const std::string& a, const std::string& b);

}  // namespace exporttest
