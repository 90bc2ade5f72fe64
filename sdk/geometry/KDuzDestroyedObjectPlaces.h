// What a destroyed material or texture leaves on the nodes that list it as
// their own over a geometry they share with other nodes: its place (see
// KDuzNode::KeepPlaceOf).
#pragma once

namespace duzsdk {

class KDuzObject;

// Called by the destroy of a material or texture while it is still
// connected. Each node that lists it and shows a geometry other nodes show
// too keeps its place, unless the object is one the geometry's layers name
// themselves: those places go from every list alike, as the layers' indices
// follow their entries. Costs the object's nodes and their lists, never a
// walk over the scene; needs no memory.
void KDuzKeepPlacesOfDestroyed(KDuzObject& object) noexcept;

}  // namespace duzsdk
