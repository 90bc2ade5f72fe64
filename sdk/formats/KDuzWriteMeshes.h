// The meshes a writer writes for the nodes of a scene, made without touching
// the scene: a writer that needs triangles (or meshes in place of patches
// and NURBS) gets them here instead of converting the caller's nodes, which
// would leave other nodes sharing the geometry without it and change the
// caller's scene for good.
#pragma once

#include <string>
#include <unordered_map>

namespace duzsdk {

class KDuzMesh;
class KDuzNode;
class KDuzObject;
class KDuzSdkManager;

class KDuzWriteMeshes {
public:
    explicit KDuzWriteMeshes(KDuzSdkManager* manager) : mManager(manager) {}
    ~KDuzWriteMeshes() { Clear(); }
    KDuzWriteMeshes(const KDuzWriteMeshes&) = delete;
    KDuzWriteMeshes& operator=(const KDuzWriteMeshes&) = delete;

    // The mesh to write for the node: a triangle mesh made from a patch, a
    // NURB or a NURBS surface, and from a mesh when `triangulateMeshes` is
    // set; the node's own mesh otherwise; null when there is none. Nodes
    // sharing a geometry share the mesh made from it.
    KDuzMesh* MeshFor(KDuzNode* node, bool triangulateMeshes);

    // True when MeshFor may give a mesh for the node: it has a mesh, a
    // patch, a NURB or a NURBS surface.
    static bool MayGiveMesh(KDuzNode* node);
    // True when MeshFor may give a mesh for the node or a node below it:
    // when not, a writer of meshes writes nothing of the tree, whatever its
    // names.
    static bool AnyMeshBelow(KDuzNode* node);

    // Destroys every mesh made so far.
    void Clear();

    // How many polygons of a mesh MeshFor made had no triangles of their own
    // turn to cover them (their outline crosses itself) and were cut in the
    // order of their corners.
    long long UncoveredPolygons(const KDuzMesh* made) const;

private:
    KDuzSdkManager* mManager;
    std::unordered_map<const KDuzObject*, KDuzMesh*> mMade;   // by source geometry
    std::unordered_map<const KDuzMesh*, long long> mUncovered;   // made meshes that have any
};

// The warning text for `count` polygons of the mesh of `what` (as "node")
// `name` that are cut in the order of their corners, no triangles of their
// own turn covering them (KDuzPolygonTriangulator::LastHadNoCover).
std::string KDuzUncoveredPolygonsText(const char* what, const std::string& name, long long count);

}  // namespace duzsdk
