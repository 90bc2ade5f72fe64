// Where a DXF block reference (INSERT) puts its block: the insertion point
// in the reference's object coordinates, the scale, the rotation about the
// extrusion and the extrusion (the z axis of those coordinates, whose x and
// y axes follow from it by the DXF arbitrary-axis rule). The reader turns a
// placement into a node's transform; the writer finds the placement that
// puts a block where a node's transform puts its mesh.
#pragma once

#include "sdk/base/KgeMatrix.h"
#include "sdk/base/duzVectorTemplate3.h"

namespace duzsdk {

struct DxfPlacement {
    double insertion[3] = {0.0, 0.0, 0.0};
    double scale[3] = {1.0, 1.0, 1.0};
    double rotation = 0.0;   // degrees
    double extrusion[3] = {0.0, 0.0, 1.0};
    double base[3] = {0.0, 0.0, 0.0};   // the block's base point

    // Whether the extrusion is other than +z (a zero or non-finite one is +z).
    bool Extruded() const;

    // The unit axes of object coordinates for an extrusion.
    static void ObjectAxes(const double extrusion[3], double ax[3], double ay[3], double az[3]);

    // A node's local transform (on the SDK's axes) that puts the block's
    // points where the placement does; `set` tells which of the three
    // differ from the identity.
    struct NodeTransform {
        duzVectorTemplate3<double> translation{0.0, 0.0, 0.0};
        duzVectorTemplate3<double> rotation{0.0, 0.0, 0.0};
        duzVectorTemplate3<double> scaling{1.0, 1.0, 1.0};
        bool translated = false;
        bool rotated = false;
        bool scaled = false;
    };
    NodeTransform ToNodeTransform() const;

    // The placement (base point 0) that puts a block whose points are a
    // mesh's points on the file's axes where the matrix (on the SDK's axes,
    // points as row vectors) puts the mesh; false when none can: a matrix
    // that shears or flattens. A mirroring matrix gives a negative x scale.
    bool FromSdkMatrix(const KgeMatrix& matrix);
};

}  // namespace duzsdk
