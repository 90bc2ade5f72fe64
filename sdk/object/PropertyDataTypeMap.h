// The process-wide map from a data-type name to its handle, shared by every
// SDK manager. Names are compared byte-wise and case-sensitively. Lookups
// and registrations may run in several threads at once; a lookup takes no
// lock.
#pragma once

#include "sdk/object/PropertyDataType.h"

#include <cstdint>

namespace duzsdk {

// Builds a handle of that kind and enters it under the name. A name entered
// with the same kind gives the handle it has, and nothing is made (every
// manager may register the same types); with another kind it takes the new
// handle. The SDK manager's RegisterDataType. A null name gives the null
// handle and enters nothing.
PropertyDataType PropertyDataTypeMapRegister(const char* name, int kind);

// The handle entered under the name, else the default handle.
PropertyDataType PropertyDataTypeFromName(const char* name);

// The handle for unknown names: the null (undefined) type, unequal to every
// registered type.
PropertyDataType PropertyDataTypeDefault();

// Number of names in the map.
int PropertyDataTypeMapCount();

// Advances with every registration that enters a name or gives one another
// handle: a name looked up before may now give another handle.
std::uint64_t PropertyDataTypeMapEpoch();

}  // namespace duzsdk
