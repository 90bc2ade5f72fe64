#include "sdk/formats/KDuzWriteMeshes.h"

#include <new>
#include <utility>
#include <vector>

#include "sdk/geometry/KDuzGeometryConverter.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzNurb.h"
#include "sdk/geometry/KDuzNurbsSurface.h"
#include "sdk/geometry/KDuzPatch.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNodeAttribute.h"

namespace duzsdk {

KDuzMesh* KDuzWriteMeshes::MeshFor(KDuzNode* node, bool triangulateMeshes) {
    KDuzObject* attribute = node != nullptr ? node->GetNodeAttribute() : nullptr;
    if (attribute == nullptr) return nullptr;
    const int type = KDuzNode::GetAttributeTypeOf(attribute);
    const bool convert = type == KDuzNodeAttribute::ePatch || type == KDuzNodeAttribute::eNurb ||
                         type == KDuzNodeAttribute::eNurbsSurface ||
                         (type == KDuzNodeAttribute::eMesh && triangulateMeshes);
    if (!convert) return type == KDuzNodeAttribute::eMesh ? dynamic_cast<KDuzMesh*>(attribute) : nullptr;
    const auto found = mMade.find(attribute);
    if (found != mMade.end()) return found->second;
    KDuzGeometryConverter* converter = KDuzGeometryConverter::Create(mManager, "");
    // Memory ran out: thrown, not taken as a geometry that cannot be converted.
    if (converter == nullptr) throw std::bad_alloc();
    KDuzMesh* mesh = nullptr;
    switch (type) {
        case KDuzNodeAttribute::eMesh:
            mesh = converter->TriangulateMesh(dynamic_cast<KDuzMesh*>(attribute));
            if (mesh != nullptr && converter->GetUncoveredPolygonCount() > 0)
                mUncovered[mesh] = converter->GetUncoveredPolygonCount();
            break;
        case KDuzNodeAttribute::ePatch: mesh = converter->TriangulatePatch(dynamic_cast<KDuzPatch*>(attribute)); break;
        case KDuzNodeAttribute::eNurb: mesh = converter->TriangulateNurb(dynamic_cast<KDuzNurb*>(attribute)); break;
        default: {
            KDuzNurb* nurb = converter->ConvertNurbsSurfaceToNurb(dynamic_cast<KDuzNurbsSurface*>(attribute));
            if (nurb != nullptr) {
                mesh = converter->TriangulateNurb(nurb);
                nurb->Destroy();
            }
            break;
        }
    }
    const bool outOfMemory = converter->RanOutOfMemory();
    converter->Destroy();
    // Memory ran out: the write fails, rather than leave the geometry out.
    if (outOfMemory) throw std::bad_alloc();
    // A geometry that cannot be converted is remembered too, so it is tried once.
    mMade.emplace(attribute, mesh);
    return mesh;
}

bool KDuzWriteMeshes::MayGiveMesh(KDuzNode* node) {
    const int type = KDuzNode::GetAttributeTypeOf(node != nullptr ? node->GetNodeAttribute() : nullptr);
    return type == KDuzNodeAttribute::eMesh || type == KDuzNodeAttribute::ePatch || type == KDuzNodeAttribute::eNurb ||
           type == KDuzNodeAttribute::eNurbsSurface;
}

namespace {

// Visits the node and those below it depth first, parents before children
// and children in their order, until `visit` returns false. A child is
// looked at when its turn comes: nothing is listed ahead of it, and a
// search that stops early has not gone through the rest of the children.
template <typename Visit>
void VisitBelow(KDuzNode* node, Visit visit) {
    if (node == nullptr || !visit(node)) return;
    std::vector<std::pair<KDuzNode*, int>> path{{node, 0}};
    while (!path.empty()) {
        auto& [parent, next] = path.back();
        if (next >= parent->GetChildCount()) {
            path.pop_back();
            continue;
        }
        KDuzNode* child = parent->GetChild(next++);
        if (child == nullptr) continue;
        if (!visit(child)) return;
        if (child->GetChildCount() > 0) path.emplace_back(child, 0);
    }
}

}  // namespace

bool KDuzWriteMeshes::AnyMeshBelow(KDuzNode* node) {
    bool found = false;
    VisitBelow(node, [&found](KDuzNode* each) {
        found = MayGiveMesh(each);
        return !found;
    });
    return found;
}

void KDuzWriteMeshes::MeshNodesBelow(KDuzNode* node, std::vector<KDuzNode*>& nodes) {
    nodes.clear();
    VisitBelow(node, [&nodes](KDuzNode* each) {
        if (MayGiveMesh(each)) nodes.push_back(each);
        return true;
    });
}

void KDuzWriteMeshes::Clear() {
    for (auto& made : mMade) {
        if (made.second != nullptr) made.second->Destroy();
    }
    mMade.clear();
    mUncovered.clear();
}

long long KDuzWriteMeshes::UncoveredPolygons(const KDuzMesh* made) const {
    const auto found = mUncovered.find(made);
    return found != mUncovered.end() ? found->second : 0;
}

std::string KDuzUncoveredPolygonsText(const char* what, const std::string& name, long long count) {
    return std::string(what) + " \"" + name + "\": " + std::to_string(count) +
           (count == 1 ? " polygon crosses itself and is cut into triangles in the order of its corners"
                       : " polygons cross themselves and are cut into triangles in the order of their corners");
}

}  // namespace duzsdk
