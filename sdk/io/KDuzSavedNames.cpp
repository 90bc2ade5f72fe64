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
        if (object != nullptr && (RenamedSinceNamed(*object) || *object->GetNameExtra() != '\0'))
            mNames.push_back({HdlKObject::FromPlug(plug), object->GetName(), object->GetNameExtra()});
    }
}

KDuzSavedNames::KDuzSavedNames(KDuzSdkManager* manager, const std::vector<KDuzObject*>& objects)
    : mManager(manager), mEveryObject(false) {
    mNames.reserve(objects.size());
    for (KDuzObject* object : objects)
        if (object != nullptr)
            mNames.push_back({HdlKObject::FromPlug(object->GetInternalPlug()), object->GetName(), object->GetNameExtra()});
}

const char* KDuzSavedNames::NameBefore(const KDuzObject& object) {
    if (!mRecordsIndexed) {
        mRecordOf.reserve(mNames.size());
        for (std::size_t i = 0; i < mNames.size(); ++i) mRecordOf.emplace(mNames[i].handle.Get(), i);
        mRecordsIndexed = true;
    }
    const auto found = mRecordOf.find(object.GetInternalPlug());
    if (found != mRecordOf.end()) return mNames[found->second].name.c_str();
    // Held by no record: every object's name was still the one it was
    // named with, or, of the objects given alone, this one is not renamed.
    return mEveryObject ? object.GetInitialName() : object.GetName();
}

KDuzSavedNames::~KDuzSavedNames() {
    if (!mEveryObject) {
        for (const Saved& saved : mNames) {
            KDuzObject* object = KDuzGetPublicObject(saved.handle.Get());
            if (object == nullptr) continue;
            if (saved.name != object->GetName()) object->SetName(saved.name.c_str(), false);
            if (saved.extra != object->GetNameExtra()) object->SetNameExtra(KString(saved.extra.c_str()));
        }
        return;
    }
    // Every object renamed since it was named gets that name back and
    // loses an extra name (a renaming keeps the name it replaced there),
    // then those held by a record get the names they had then.
    KObjectList* registry = mManager != nullptr ? mManager->GetObjectRegistry() : nullptr;
    const int count = registry != nullptr ? registry->KPlug::GetSourceCount() : 0;
    for (int i = 0; i < count; ++i) {
        KDuzObject* object = KDuzGetPublicObject(registry->KPlug::GetSource(i));
        if (object == nullptr) continue;
        if (RenamedSinceNamed(*object)) object->SetName(object->GetInitialName(), false);
        if (*object->GetNameExtra() != '\0') object->SetNameExtra(KString(""));
    }
    for (const Saved& saved : mNames) {
        KDuzObject* object = KDuzGetPublicObject(saved.handle.Get());
        if (object == nullptr) continue;
        if (saved.name != object->GetName()) object->SetName(saved.name.c_str(), false);
        if (!saved.extra.empty()) object->SetNameExtra(KString(saved.extra.c_str()));
    }
}

}  // namespace duzsdk
