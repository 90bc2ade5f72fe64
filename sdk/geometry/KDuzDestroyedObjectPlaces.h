// What a destroyed material or texture leaves on the nodes that list it as
// their own over a geometry they share with other nodes: its place (see
// KDuzNode::KeepPlaceOf).
#pragma once

namespace duzsdk {

class KDuzObject;

// Called by the destroy of a material or texture while it is still
// connected. Each node that lists it and shows a geometry whose entries
// keep places (one other nodes show too) keeps its place, whether or not
// the geometry's own entries name it: no other object of the node moves to
// another place, as no entry of the geometry does. Costs the object's
// nodes and their lists, never a walk over the scene; needs no memory.
void KDuzKeepPlacesOfDestroyed(KDuzObject& object) noexcept;

}  // namespace duzsdk
