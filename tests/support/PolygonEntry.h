// Which entry of a layer element's direct array a mesh's polygon shows.
#pragma once

#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"

namespace duztest {

// The entry element gives polygon p of the mesh, by its mapping and through
// its indices where it has them; -1 where it gives none (an index of -1, an
// entry past the array, a mapping or reference it has not).
template <class Element>
int PolygonEntry(const duzsdk::KDuzMesh& mesh, const Element* element, int p) {
    using duzsdk::KDuzLayerElement;
    if (element == nullptr) return -1;
    int position = -1;
    switch (element->GetMappingMode()) {
        case KDuzLayerElement::eAllSame: position = 0; break;
        case KDuzLayerElement::eByPolygon: position = p; break;
        case KDuzLayerElement::eByPolygonVertex: position = mesh.GetPolygonArray()[p].mStart; break;
        case KDuzLayerElement::eByControlPoint: position = mesh.GetPolygonVertex(p, 0); break;
        default: return -1;
    }
    if (element->GetReferenceMode() == KDuzLayerElement::eIndexToDirect) {
        const auto& indices = element->GetIndexArray();
        position = position >= 0 && position < indices.Count() ? indices[position] : -1;
    } else if (element->GetReferenceMode() != KDuzLayerElement::eDirect) {
        return -1;
    }
    return position >= 0 && position < element->GetDirectArray().Count() ? position : -1;
}

}  // namespace duztest
