// An object held across work that runs a caller's code (a write telling its
// progress listener): the plain pointer, and a weak reference that tells
// whether the object is still there. A holder that gives an object back
// something when the work ends (a name, a current take, a connection) asks
// Get first, and skips what the caller destroyed meanwhile.
#pragma once

#include "sdk/object/KDuzObject.h"
#include "sdk/object/KDuzPlug.h"
#include "sdk/object/KPlugHandle.h"

namespace duzsdk {

template <class T>
class KDuzHeldObject {
public:
    KDuzHeldObject() = default;
    // Takes a weak reference to the object; without memory for it the
    // reference is empty, and Get answers null.
    explicit KDuzHeldObject(T* object)
        : mObject(object), mHandle(HdlKObject::FromPlug(object != nullptr ? object->GetInternalPlug() : nullptr)) {}

    // The object while it lives; null once it was destroyed.
    T* Get() const {
        // The reference lives while its plug does; the plug outlives the
        // public object, which leaves it when destroyed.
        const KDuzObject* live = KDuzGetPublicObject(mHandle.Get());
        return live != nullptr && live == static_cast<const KDuzObject*>(mObject) ? mObject : nullptr;
    }
    // The pointer as it was taken, to compare with, never to follow.
    const T* Pointer() const { return mObject; }

private:
    T* mObject = nullptr;
    HdlKObject mHandle;
};

}  // namespace duzsdk
