// What the Collada reader and writer agree on about a node's frame: the sids
// of the inverse post-rotation, the turn between a camera's or light's own
// axes and the document's, and the check that a transform stack fits the
// node's pivot transform.
#pragma once

#include "sdk/base/KgeMatrix.h"
#include "sdk/base/KgeTVector.h"
#include "sdk/base/duzVectorTemplate3.h"

namespace duzsdk {

class KDuzNode;
class KDuzObject;

// Sids of the rotations that together make the inverse of the node's
// post-rotation, written X, Y, Z (so that they compose as the inverse of an
// Euler XYZ rotation).
extern const char* const kColladaPostRotationInverseSids[3];

// Sids of the rotations our writer puts after a camera's or light's last
// transform element: together the turn below, written Z, Y, X.
extern const char* const kColladaAttributeTurnSids[3];

// A rotation of angle degrees about the axis (x, y, z); identity for a zero
// or non-finite axis.
KgeMatrix ColladaAxisRotation(double x, double y, double z, double angle);

// The rotation C with document frame = our node frame x C for the attribute:
// our cameras look along +X and our spot and directional lights shine along
// -Y, where the document's look and shine along -Z. Identity for any other
// attribute.
KgeMatrix ColladaAttributeFrameTurn(KDuzObject* attribute);

// The authoring tool our writer names: the reader knows its documents by it.
extern const char* const kColladaAuthoringTool;

// The profile of the techniques in which our writer keeps the names ids
// could not hold: in a morph target's geometry the name of its shape (a
// "shape" element's "name"); in a node, material or image the name of its
// object (an "object" element's "name"), which the "name" attribute, an
// XML name too, cannot hold either.
extern const char* const kColladaOwnProfile;

// Sid of the element the writer puts first in each child of a turned node, so
// that the child stays where it is in our scene: it undoes the parent's turn.
extern const char* const kColladaParentTurnInverseSid;

// What a child of parent written to the document needs in front of its own
// transforms for its place to stay the same: the inverse of the turn our
// writer puts last on a turned camera or light node. Identity for a parent
// that is not turned.
KgeMatrix ColladaChildFrameFix(KDuzNode* parent);

// The attribute's turn for a node whose own scaling (after the turn) has
// these signs: the turn mirrored as the scaling mirrors, so that the
// attribute's axes, scaled, point where the document's do. A rotation.
KgeMatrix ColladaMirroredTurn(const KgeMatrix& turn, const duzVectorTemplate3<double>& scaling);

// The directions of the attribute's own frame that count: where a camera
// looks and its up; where a spot or directional light shines (and an axis
// square to it). Zero vectors for any other attribute.
void ColladaAttributeAxes(KDuzObject* attribute, KgeTVector& look, KgeTVector& up);

// For a document matrix that shears, the frame (a translation and a
// rotation) of a node that, turned by turn, looks along document's look and
// has the up of the document made square to it: the look, up and turn of
// ColladaAttributeAxes and ColladaAttributeFrameTurn. upSquared tells
// whether the document's up was not square to its look. False for a matrix
// that flattens the look or lays the up along it, or is not finite.
bool ColladaAttributeView(const KgeMatrix& document, const KgeMatrix& turn, const KgeTVector& look,
                          const KgeTVector& up, KgeMatrix& frame, bool& upSquared);

// A matrix that shears, as a turn applied first and what our node holds
// after it: matrix = turn, then held (turn a rotation, held a scaling along
// its own axes, a rotation and the translation). False, with neither
// written, for a matrix flat along some axis or not finite.
bool ColladaSplitShear(const KgeMatrix& matrix, KgeMatrix& turn, KgeMatrix& held);

// Whether a node's transform elements, met in document order, can be held
// element by element by T Roff Rp Rpre R Rpost^-1 Rp^-1 Soff Sp S Sp^-1.
class ColladaStackCheck {
public:
    enum Slot {
        kTranslate, kRotationOffset, kRotationPivot, kPre, kRotate, kPost, kPostInverse,
        kRotationPivotInverse, kScalingOffset, kScalingPivot, kScale, kScalingPivotInverse
    };
    // axis: 0 X, 1 Y, 2 Z, -1 any other axis (for rotations).
    void Add(Slot slot, int axis);
    void AddPivot(Slot slot, const KgeTVector& value);
    void AddMatrix();
    bool Fits() const;
    bool HasMatrix() const { return mMatrix; }

private:
    bool mFits = true;
    int mCount = 0;
    int mLast = -1;
    bool mMatrix = false;
    int mRotateAxes = 0;
    int mRotateCount = 0;
    // Pre- and post-rotations compose as Euler XYZ: Z, Y, X in the document.
    int mPreLastAxis = 3;
    int mPostLastAxis = 3;
    bool mPost = false;
    bool mPostInverse = false;
    KgeTVector mPivots[4];
    bool mHasPivot[4] = {false, false, false, false};
};

}  // namespace duzsdk
