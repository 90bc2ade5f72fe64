/*
 * Cache object that keeps a relative and an absolute cache file name and a file type as owner
 * properties, beside two file slots and a set of counters. The constructor creates the properties
 * with empty names and type 0. The destructor clears the slots and counters, then destroys the
 * properties in the reverse of their creation order.
 */
#include "sdk/geometry/KDuzCache.h"

#include <new>

#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzPlugMaking.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/object/KPlugType.h"
#include "sdk/object/PropertyDataTypeMap.h"

namespace duzsdk {

namespace {

constexpr int kTypeNumber = PlugTypeNumberOf("KDuzCache_internal");

class KDuzCache_internal : public KDuzObject_internal {
public:
    explicit KDuzCache_internal(KDuzObject* object) : KDuzObject_internal(object) {}
    KPlugTypeInfo* GetPlugTypeInfo() const override { return PlugTypeInfoGetRecord(kTypeNumber); }
    int GetStaticTypeNumber() const override { return kTypeNumber; }
};

}  // namespace

KDuzCache::KDuzCache(KDuzSdkManager* manager, const char* name)
    : KDuzObject(manager, name),
      mError(kDuzCacheErrorTexts, static_cast<int>(sizeof(kDuzCacheErrorTexts) / sizeof(kDuzCacheErrorTexts[0]))) {
    SetInternalObject(new KDuzCache_internal(this));
    mFileName.InitOnOwner(this, "CacheFileName", PropertyDataTypeFromName("KString"), "");
    mAbsoluteFileName.InitOnOwner(this, "CacheAbsoluteFileName", PropertyDataTypeFromName("KString"), "");
    mFileType.InitOnOwner(this, "CacheFileType", PropertyDataTypeFromName("Enum"), "");
    mFileName.Set(KString());
    mAbsoluteFileName.Set(KString());
    mFileType.Set(0);
}

KDuzCache::~KDuzCache() {
    ReleaseFiles();
    mFileType.DestroyProperty();
    mAbsoluteFileName.DestroyProperty();
    mFileName.DestroyProperty();
}

KDuzCache* KDuzCache::Create(KDuzSdkManager* manager, const char* name) {
    if (manager == nullptr) return nullptr;
    return dynamic_cast<KDuzCache*>(manager->CreateObject(ClassId(), name));
}

KDuzPlug* KDuzCache::ClassCreator(KDuzSdkManager* manager, const char* name) {
    return KDuzMakePlug([&] { return new KDuzCache(manager, name); });
}

KClassId KDuzCache::ClassId() { return KDuzClassIdOf(eDuzClassCache); }

KClassId KDuzCache::GetClassId() const { return ClassId(); }

void KDuzCache::PostCreate() {
    KDuzObject::PostCreate();
    WrapInternalProperties();
}

// The mode is ignored: the result is a new cache of the same name, with the file names and type
// its constructor sets.
KDuzObject* KDuzCache::Clone(int /*mode*/) { return Create(GetSdkManager(), GetName()); }

void KDuzCache::SetCacheFileName(const char* relative, const char* absolute) {
    // A null argument is stored as an empty string; each name is set only when its property is
    // valid.
    if (mFileName.IsValid()) mFileName.Set(KString(relative != nullptr ? relative : ""));
    if (mAbsoluteFileName.IsValid()) mAbsoluteFileName.Set(KString(absolute != nullptr ? absolute : ""));
}

void KDuzCache::GetCacheFileName(KString& relative, KString& absolute) const {
    // Cleared first, so a name whose property is invalid comes back empty.
    relative = "";
    absolute = "";
    if (mFileName.IsValid()) relative = mFileName.Get();
    if (mAbsoluteFileName.IsValid()) absolute = mAbsoluteFileName.Get();
}

// False when the property is invalid or the set fails.
bool KDuzCache::SetCacheFileType(int type) { return mFileType.IsValid() && mFileType.Set(type); }

int KDuzCache::GetCacheFileType() const { return mFileType.IsValid() ? mFileType.Get() : 0; }

// Sets both file slots to null and every counter to zero.
void KDuzCache::ReleaseFiles() {
    mFiles[0] = nullptr;
    mFiles[1] = nullptr;
    for (int& counter : mCounters) counter = 0;
}

}  // namespace duzsdk
