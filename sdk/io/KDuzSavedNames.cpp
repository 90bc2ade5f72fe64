#include "sdk/io/KDuzSavedNames.h"

#include <cstring>

#include "sdk/object/KDuzObject.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/object/KDuzPlug.h"
#include "sdk/object/KObjectList.h"

namespace duzsdk {

namespace {

bool RenamedSinceNamed(const KDuzObject& object) {
    return std::strcmp(object.GetName(), object.GetInitialName()) != 0;
}

}  // namespace

KDuzSavedNames::KDuzSavedNames(KDuzSdkManager* manager) : mManager(manager) {
    KObjectList* registry = manager != nullptr ? manager->GetObjectRegistry() : nullptr;
    if (registry == nullptr) return;
    const int count = registry->KPlug::GetSourceCount();
    for (int i = 0; i < count; ++i) {
        KPlug* plug = registry->KPlug::GetSource(i);
        KDuzObject* object = KDuzGetPublicObject(plug);
        if (object != nullptr && RenamedSinceNamed(*object))
            mNames.emplace_back(HdlKObject::FromPlug(plug), std::string(object->GetName()));
    }
}

KDuzSavedNames::~KDuzSavedNames() {
    // Every object renamed since it was named gets that name back, then
    // those renamed before the holder came get the names they had then.
    KObjectList* registry = mManager != nullptr ? mManager->GetObjectRegistry() : nullptr;
    const int count = registry != nullptr ? registry->KPlug::GetSourceCount() : 0;
    for (int i = 0; i < count; ++i) {
        KDuzObject* object = KDuzGetPublicObject(registry->KPlug::GetSource(i));
        if (object != nullptr && RenamedSinceNamed(*object)) object->SetName(object->GetInitialName(), false);
    }
    for (const auto& [handle, name] : mNames) {
        KDuzObject* object = KDuzGetPublicObject(handle.Get());
        if (object != nullptr && name != object->GetName()) object->SetName(name.c_str(), false);
    }
}

}  // namespace duzsdk
