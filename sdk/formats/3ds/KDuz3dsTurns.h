// How a 3DS reader takes the keys of a rotation track: each key turns
// relative to the key before it; the turns accumulate (in floats, as readers
// hold them) into a quaternion whose Euler XYZ angles (degrees) are the key's
// angles. The 3DS writer makes its
// keys so, and settles the turns they hold, so that a file read and written
// again is the same file (KDuz3dsTurnPath plays the keys between them).
#pragma once


namespace duzsdk {

struct FtkRotKey;

class KDuz3dsTurns {
public:
    // `largest`: the largest angle (degrees) of the track's turns. A read
    // may hold any turn of the track as an equivalent of about that size
    // (which one depends on how the angles before it went round), so every
    // turn is settled on the grid of that size (see Settle).
    explicit KDuz3dsTurns(double largest = 0.0) : mLargest(largest) {}

    // The angles after the next key, in their first range.
    void Next(const FtkRotKey& key, double euler[3]);
    // Where the turn from the key before to a key passes: Euler XYZ angles
    // (degrees) at a share `at` of the span between them.
    struct Along {
        double euler[3] = {0.0, 0.0, 0.0};
        double at = 0.5;
    };
    // The key a writer gives a turn (Euler XYZ degrees) after the keys so
    // far, taken in as Next takes it: the turn from them to the settled
    // turn (see Settle), the way round that passes nearer `along` (where
    // the source knows it), or else the way the angles from `before`
    // (those of the key before; null for the first key) go, half a turn
    // and more too; `otherWay`: the other way round instead. A turn of half
    // a turn is written as pi in a float, or (`halfSide` 1 or -1) a little
    // past or short of it (see kHalfTurnStep).
    FtkRotKey Toward(const double euler[3], const double* before, bool otherWay = false, int halfSide = 0,
                     const Along* along = nullptr);
    // How far past or short of half a turn a key of `halfSide` turns:
    // enough that readers' floats bring the keys beside it to one side of
    // it whatever their last bits, little enough to move nothing a writer
    // measures, and past the settling's noise, so that a file read and
    // written again keeps the side.
    static constexpr double kHalfTurnStep = 2e-5;
    // Whether a key turns half a turn (as Toward writes one).
    static bool IsHalfTurn(const FtkRotKey& key);
    // Keys of a whole turn: the quaternion they accumulate to is (all but)
    // the opposite of the one before, and a reader turns half a turn over
    // the span to them (see KDuz3dsTurnPath), where the floats it holds the
    // two in make them opposite; a few, about each axis, at two angles.
    static constexpr int kWholeTurnKeys = 6;
    static FtkRotKey WholeTurnKey(int which);
    // Takes a key in as Next does.
    void Take(const FtkRotKey& key);
    void Restart();
    // The quaternion (x, y, z, w) the keys so far accumulate to, in the
    // scene's axes.
    void Accumulated(double q[4]) const;

    // A key's own quaternion, and a product of two, as readers make them:
    // in floats, in the file's axes (its x, y, z are the scene's x, -z, y).
    static void HeldOwn(const FtkRotKey& key, float out[4]);
    static void HeldProduct(const float a[4], const float b[4], float out[4]);
    // A held quaternion in the scene's axes.
    static void SceneOf(const float held[4], double q[4]);

    // A turn (Euler XYZ degrees) held on a grid of its quaternion that a
    // reader's rounding of the turn cannot leave: three components on a
    // grid of 2^-20 (some 5e-5 degrees), coarser for angles (past 512
    // degrees) so large that their floats' steps are, and the fourth making
    // a unit; the quaternion's, since near the poles of Euler angles their
    // rounding is far larger. Settle gives the turn as a first key written
    // for it plays (a half turn as pi about an axis on a grid). Written from
    // settled turns, a file read back gives turns that settle the same, so
    // it is written again with the same bytes.
    static void Settle(const double in[3], double out[3]);
    // The settled turn as its quaternion (x, y, z, w), on the grid of the
    // larger of its own angles and `largest`.
    static void SettleQuaternion(const double in[3], double q[4], double largest = 0.0);
    // The grid's step (in quaternion components) for turns whose largest
    // angle is `largest` degrees.
    static double SettleStep(double largest);

private:
    // The axis (file's axes) of a key written as half a turn, held on a
    // grid (see Toward).
    static void HalfTurnAxis(double axis[3]);
    // Accumulated as readers accumulate it: each key written is turned from
    // the very turn they hold, so that their rounding does not add up.
    float mHeld[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    double mLargest = 0.0;
};

}  // namespace duzsdk
