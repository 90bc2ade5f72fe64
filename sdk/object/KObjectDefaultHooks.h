// An object class whose connection and broadcast hooks are KObject's own,
// fixed (final) for every class below it. Such an object can tell whether a
// connection event it would get could reach anything, and most cannot: a
// public object's twin, which hears its changes through the public layer,
// and the manager's registry. Connect then makes the connection without
// its events, and a broadcast passes such a receiver without a call.
#pragma once

#include "sdk/object/KObject.h"

namespace duzsdk {

template <typename Base>
class KObjectDefaultHooks : public Base {
public:
    using Base::Base;

    bool HearsConnectionEvents(const KPlug* other, bool asDestination) const final {
        return KObject::DefaultHooksHearConnection(other, asDestination);
    }
    bool HearsBroadcasts() const final { return false; }
    bool OnBroadcast(int code, KObject* sender, const void* a, const void* b) final {
        return KObject::OnBroadcast(code, sender, a, b);
    }
    bool SendConnectionEvent(const KPlugEventChain* chain, int code, KPlug* plug, int index, KPlug* other,
                             int flags, KPlug* extra) final {
        return KObject::SendConnectionEvent(chain, code, plug, index, other, flags, extra);
    }
    bool NotifyEventSink(KPlug* plug, int kind, KObject* other, int index) final {
        return KObject::NotifyEventSink(plug, kind, other, index);
    }
    bool OnSourceEvent(int kind, KObject* other, int index) final { return KObject::OnSourceEvent(kind, other, index); }
    bool OnDestinationEvent(int kind, KObject* other, int index) final {
        return KObject::OnDestinationEvent(kind, other, index);
    }
    bool Broadcast(int code, const void* a, const void* b, int index) final {
        return KObject::Broadcast(code, a, b, index);
    }
    int GetHierarchyTypeNumber() const final { return KObject::GetHierarchyTypeNumber(); }
};

}  // namespace duzsdk
