/*
 * A deformer that applies a vertex cache. The cache is its first connected KDuzCache source, and
 * two properties on the object hold the cache channel name and whether the deformer is active.
 * SetCache swaps the connected cache, and the channel and active accessors go through those
 * properties. CopyFrom and Clone carry all three over, the cache by connecting the same object.
 */
#include "sdk/geometry/KDuzVertexCacheDeformer.h"

#include <new>

#include "sdk/base/KStringList.h"
#include "sdk/geometry/KDuzCache.h"
#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzPlugMaking.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/object/KPlugType.h"
#include "sdk/object/PropertyDataTypeMap.h"

namespace duzsdk {

namespace {

constexpr int kTypeNumber = PlugTypeNumberOf("KDuzVertexCacheDeformer_internal");

class KDuzVertexCacheDeformer_internal : public KDuzDeformer_internal {
public:
    explicit KDuzVertexCacheDeformer_internal(KDuzObject* object) : KDuzDeformer_internal(object) {}
    KPlugTypeInfo* GetPlugTypeInfo() const override { return PlugTypeInfoGetRecord(kTypeNumber); }
    int GetStaticTypeNumber() const override { return kTypeNumber; }
};

}  // namespace

KDuzVertexCacheDeformer::KDuzVertexCacheDeformer(KDuzSdkManager* manager, const char* name)
    : KDuzDeformer(manager, name) {
    // The internal object is set before the properties are made on this owner. The channel starts
    // empty and the deformer starts active.
    SetInternalObject(new KDuzVertexCacheDeformer_internal(this));
    mChannelName.InitOnOwner(this, "ChannelName", PropertyDataTypeFromName("KString"), "");
    mActive.InitOnOwner(this, "Active", PropertyDataTypeFromName("Bool"), "");
    mChannelName.Set(KString());
    mActive.Set(true);
}

KDuzVertexCacheDeformer::~KDuzVertexCacheDeformer() {
    // Destroys the properties in the reverse order of their creation.
    mActive.DestroyProperty();
    mChannelName.DestroyProperty();
}

KDuzVertexCacheDeformer* KDuzVertexCacheDeformer::Create(KDuzSdkManager* manager, const char* name) {
    if (manager == nullptr) return nullptr;
    return dynamic_cast<KDuzVertexCacheDeformer*>(manager->CreateObject(ClassId(), name));
}

KDuzPlug* KDuzVertexCacheDeformer::ClassCreator(KDuzSdkManager* manager, const char* name) {
    return KDuzMakePlug([&] { return new KDuzVertexCacheDeformer(manager, name); });
}

KClassId KDuzVertexCacheDeformer::ClassId() { return KDuzClassIdOf(eDuzClassVertexCacheDeformer); }

KClassId KDuzVertexCacheDeformer::GetClassId() const { return ClassId(); }

void KDuzVertexCacheDeformer::PostCreate() { KDuzDeformer::PostCreate(); }

KStringList KDuzVertexCacheDeformer::GetTypeFlags() const {
    KStringList flags;
    flags.Append("Deformer");
    return flags;
}

void KDuzVertexCacheDeformer::DisconnectCaches() {
    // Always removes the source at index 0, because the remaining sources shift down. The loop
    // stops when a disconnect fails, which would otherwise repeat forever on the same cache.
    while (KDuzObject* cache = GetSrcObject(KDuzCache::ClassId(), 0)) {
        if (!DisconnectSrcObject(cache)) break;
    }
}

void KDuzVertexCacheDeformer::SetCache(KDuzCache* cache) {
    // A null cache is ignored, and any cache already connected stays in place.
    if (cache == nullptr) return;
    DisconnectCaches();
    ConnectSrcObject(cache);
}

KDuzCache* KDuzVertexCacheDeformer::GetCache() const {
    return dynamic_cast<KDuzCache*>(GetSrcObject(KDuzCache::ClassId(), 0));
}

void KDuzVertexCacheDeformer::SetCacheChannel(const char* name) {
    // A null name stores an empty one. With no valid property nothing is stored, and
    // GetCacheChannel then gives an empty string.
    if (mChannelName.IsValid()) mChannelName.Set(KString(name != nullptr ? name : ""));
}

KString KDuzVertexCacheDeformer::GetCacheChannel() const {
    return mChannelName.IsValid() ? mChannelName.Get() : KString();
}

void KDuzVertexCacheDeformer::SetActive(bool active) {
    if (mActive.IsValid()) mActive.Set(active);
}

bool KDuzVertexCacheDeformer::IsActive() const { return mActive.IsValid() && mActive.Get(); }

bool KDuzVertexCacheDeformer::CopyFrom(const KDuzVertexCacheDeformer& other) {
    if (&other == this) return true;
    SetActive(other.IsActive());
    SetCacheChannel(other.GetCacheChannel().Buffer());
    // Connects the same cache object, not a copy. When the other deformer has no cache, this one
    // keeps its own.
    SetCache(other.GetCache());
    CopyBase(other);
    return true;
}

KDuzObject* KDuzVertexCacheDeformer::Clone(int mode) {
    // Only clone type 2 is handled; other types give null. The clone is made under the same name
    // and then copies this deformer's values and cache.
    if (mode != 2) return nullptr;
    KDuzVertexCacheDeformer* clone = Create(GetSdkManager(), GetName());
    if (clone != nullptr) clone->CopyFrom(*this);
    return clone;
}

}  // namespace duzsdk
