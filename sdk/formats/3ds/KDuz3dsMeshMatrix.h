// A 3DS mesh's matrix, as readers take it. Programs store an object's world
// matrix there, with its points in world space; under a parent scaled
// unevenly and turned that matrix is sheared, and readers take the points
// into the object's space through its full inverse. The 3DS reader and
// writer both go through here, so that what one writes the other reads back.
#pragma once

namespace duzsdk {

// Whether readers take the matrix (4x4, row-major, column 3 ignored) as the
// identity: an axis of no length, axes (nearly) in one plane (the
// determinant of its 3x3 part below 1e-6 of the product of the axes'
// lengths), or not a number. An object merely small (scaled under 1%, its
// determinant tiny) is not: readers invert its matrix.
bool KDuz3dsMeshMatrixTakenAsIdentity(const double matrix[16]);

// The matrix (4x4, row-major, points as row vectors; column 3 ignored) that
// takes stored points into the object's space: its full inverse, or the
// identity (false) for a matrix readers take as the identity. A matrix
// whose inverse holds nothing but rounding (flat beside its axes' lengths)
// is undone as if its axes were square. Column 3 of out is 0, 0, 0, 1.
bool KDuz3dsMeshMatrixInverse(double out[16], const double matrix[16]);

// The scaling and turn a node takes to stand where a mesh's matrix places
// it: the lengths of the matrix's axes (the first negative for a mirroring
// matrix) and an orthonormal turn (3x3, row-major, rows the axes) keeping
// the direction of the first axis and the plane of the first two. `sheared`
// says whether the axes are not at right angles (beyond the rounding of
// floats), so that the turn and scaling leave a shear over. False when the
// matrix has an axis of length 0 or is taken as the identity: the matrix
// then places by its translation alone.
bool KDuz3dsMeshMatrixTurnAndScale(const float matrix[12], double lengths[3], double turn[9], bool& sheared);

}  // namespace duzsdk
