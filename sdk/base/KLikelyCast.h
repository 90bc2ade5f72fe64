// dynamic_cast<To*>(object), with the one dynamic type a caller meets
// nearly always answered from the object's type alone: a failed or deep
// dynamic_cast walks the class hierarchy, which a pass over every object of
// a large scene pays once per object.
#pragma once

#include <type_traits>
#include <typeinfo>

namespace duzsdk {

// Likely is the expected most derived type of object. When object is
// exactly a Likely, the answer is Likely's To base (or null when To is not
// one of its bases), as dynamic_cast would give; any other object goes
// through dynamic_cast.
template <class To, class Likely, class From>
To* KLikelyCast(From* object)
{
    static_assert(std::is_polymorphic_v<From>, "the object's type is read from its virtual table");
    if (object != nullptr && typeid(*object) == typeid(Likely)) {
        if constexpr (std::is_base_of_v<To, Likely>)
            return static_cast<std::conditional_t<std::is_const_v<From>, const Likely, Likely>*>(object);
        else
            return nullptr;
    }
    return dynamic_cast<To*>(object);
}

}  // namespace duzsdk
