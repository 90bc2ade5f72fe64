// Mesh bodies: control points through the geometry's pivot, polygon corners,
// edges, then the layer elements and the layers that place them.
#include "sdk/base/KgeMatrix.h"
#include "sdk/duz/KDuz6RecordNames.h"
#include "sdk/duz/KDuzSharedWriteRecords.h"
#include "sdk/duz/KDuzWriterDuz6.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/io/IDuzObject.h"
#include "sdk/io/KDuzValueRun.h"

namespace duzsdk {

// Both writers hand the work to the shared KDuzWrite functions on the field file and always report
// true.
bool KDuzWriterDuz6::WriteVertices(const KDuzMesh* mesh) {
    KDuzWriteVertices(*GetFieldFile(), mesh);
    return true;
}

bool KDuzWriterDuz6::WritePolygonVertexIndex(const KDuzMesh* mesh) {
    KDuzWritePolygonVertexIndex(*GetFieldFile(), mesh);
    return true;
}

bool KDuzWriterDuz6::WriteMeshBody(KDuzMesh* mesh) {
    // A mesh without control points writes nothing, not even the version, and returns false.
    if (mesh->GetControlPointsCount() <= 0) return false;
    KDuz& duz = *GetFieldFile();
    WriteVertices(mesh);
    WritePolygonVertexIndex(mesh);
    // Edges are written only when the mesh has some, packed through one value run.
    if (mesh->GetMeshEdgeCount() > 0) {
        duz.FieldWriteBegin("Edges");
        KDuzValueRun<int> run(duz);
        for (int i = 0; i < mesh->GetMeshEdgeCount(); ++i) run.Add(mesh->GetMeshEdge(i));
        run.Flush();
        duz.FieldWriteEnd();
    }
    return WriteGeometryBody(mesh);
}

bool KDuzWriterDuz6::WriteGeometryBody(KDuzGeometry* geometry) {
    KDuz& duz = *GetFieldFile();
    duz.FieldWriteBegin(duz6::kGeometryVersion);
    duz.FieldWriteInt(duz6::kGeometryVersionNumber);
    duz.FieldWriteEnd();
    // The table maps each element to its record number. The element writers fill it and
    // WriteLayers reads it, so the layers must follow every element writer; it is cleared at both
    // ends.
    mElementTable.clear();
    NoteElementKinds(geometry);
    // Normals, polygon groups, colors, UVs, smoothing, user data and visibility are written only
    // for meshes; materials and textures are written for any geometry.
    if (dynamic_cast<KDuzMesh*>(geometry) != nullptr) {
        WriteNormalElements(geometry, mElementTable);
        WritePolygonGroupElements(geometry, mElementTable);
        WriteColorElements(geometry, mElementTable);
        WriteLayerElementUVs(geometry, mElementTable);
        WriteLayerElementSmoothing(geometry, mElementTable);
        WriteLayerElementUserData(geometry, mElementTable);
        WriteLayerElementVisibility(geometry, mElementTable);
    }
    WriteLayerElementMaterials(geometry, mElementTable);
    WriteLayerElementTextures(geometry, mElementTable);
    WriteLayers(geometry, mElementTable);
    WriteShapes(geometry);
    mElementTable.clear();
    // With all bits set, MayHold is true for every kind, so element writers called outside this
    // sequence look through every layer.
    mElementKinds[0] = mElementKinds[1] = ~0u;
    return true;
}

}  // namespace duzsdk
