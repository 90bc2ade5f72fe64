// How a 3DS reader takes the keys of a rotation track: each key turns
// relative to the key before it; the turns accumulate into a quaternion whose
// Euler XYZ angles (degrees) are the key's angles, made continuous from key
// to key. The 3DS reader reads tracks so; the 3DS writer asks the same of the
// keys it writes, so that a file read and written again is the same file.
#pragma once


namespace duzsdk {

class KFCurve;
struct FtkRotKey;

class KDuz3dsTurns {
public:
    // The angles after the next key, in their first range.
    void Next(const FtkRotKey& key, double euler[3]);
    void Restart();
    // The quaternion (x, y, z, w) the keys so far accumulate to.
    const double* Accumulated() const { return mAccumulated; }

    // The curves' keys made continuous as the reader makes them.
    static void Unroll(KFCurve* curves[3]);
    // The same for one key after the keys before it, as the curves' filter
    // takes it: the angles a reader stores for the key's angles `raw` (as
    // floats), given the angles it holds to (updated).
    static void UnrollStep(double reference[3], const float raw[3], float out[3]);

    // A turn (Euler XYZ degrees) held on a grid of its quaternion that a
    // reader's rounding of the turn cannot leave: 2^-20 of each component
    // (some 5e-5 degrees), coarser for angles (past 512 degrees) so large
    // that their floats' steps are; the quaternion's, since near the poles of Euler angles
    // their rounding is far larger. Written from settled turns, a
    // file read back gives turns that settle the same, so it is written again
    // with the same bytes.
    static void Settle(const double in[3], double out[3]);
    // The settled turn as its quaternion (x, y, z, w).
    static void SettleQuaternion(const double in[3], double q[4]);

private:
    double mAccumulated[4] = {0.0, 0.0, 0.0, 1.0};
};

}  // namespace duzsdk
