/*
 * Holds a scene's descriptive text fields and a thumbnail pointer, with objects made through the
 * manager by class id. Copy and Clear each set all seven fields together.
 */
#include "sdk/scene/KDuzSceneInfo.h"

#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzPlugMaking.h"
#include "sdk/object/KDuzSdkManager.h"

namespace duzsdk {

KDuzSceneInfo::KDuzSceneInfo(KDuzSdkManager* manager, const char* name) : KDuzObject(manager, name) {}

KDuzSceneInfo::~KDuzSceneInfo() = default;

KDuzSceneInfo* KDuzSceneInfo::Create(KDuzSdkManager* manager, const char* name) {
    if (manager == nullptr) return nullptr;
    // The dynamic_cast gives null if the manager hands back an object of another class for this
    // id.
    return dynamic_cast<KDuzSceneInfo*>(manager->CreateObject(ClassId(), name));
}

KDuzPlug* KDuzSceneInfo::ClassCreator(KDuzSdkManager* manager, const char* name) {
    return KDuzMakePlug([&] { return new KDuzSceneInfo(manager, name); });
}

KClassId KDuzSceneInfo::ClassId() { return KDuzClassIdOf(eDuzClassSceneInfo); }

KClassId KDuzSceneInfo::GetClassId() const { return ClassId(); }

void KDuzSceneInfo::Copy(const KDuzSceneInfo& other) {
    // Copying onto itself returns at once.
    if (&other == this) return;
    title = other.title;
    subject = other.subject;
    author = other.author;
    keywords = other.keywords;
    revision = other.revision;
    comment = other.comment;
    mThumbnail = other.mThumbnail;
}

void KDuzSceneInfo::Clear() {
    title = "";
    subject = "";
    author = "";
    keywords = "";
    revision = "";
    comment = "";
    // Only the pointer is dropped here; nothing in this method frees or clears the thumbnail
    // object.
    mThumbnail = nullptr;
}

}  // namespace duzsdk
