/*
 * Snapshots a scene plug's sources once, each public object with its class record, together with
 * the plug's list stamp and the manager's public epoch that Covers compares later. Of filters that
 * snapshot per class on first request and caches the result by class record, so later calls for
 * the same class return the same vector.
 */
#include "sdk/duz/KDuzSceneSourceIndex.h"

#include "sdk/object/KDuzObject.h"
#include "sdk/object/KDuzPlug.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/object/KPlug.h"

namespace duzsdk {

KDuzSceneSourceIndex::KDuzSceneSourceIndex(const KDuzPlug* scene) : mScene(scene) {
    const KPlug* internal = scene != nullptr ? scene->GetInternalPlug() : nullptr;
    if (internal == nullptr) return;
    mStamp = internal->GetListStamp();
    mPublicEpoch = KDuzSdkManager::GetPublicEpoch(scene->GetSdkManager());
    const int count = internal->GetSourceCount();
    mSources.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        KDuzObject* object = KDuzGetPublicObject(internal->GetSource(i));
        // Sources without a public object are left out of the snapshot.
        if (object != nullptr) mSources.emplace_back(object, object->GetRuntimeClassId().GetInfo());
    }
}

bool KDuzSceneSourceIndex::Covers(const KDuzPlug* plug) const {
    if (plug == nullptr || plug != mScene) return false;
    const KPlug* internal = plug->GetInternalPlug();
    return internal != nullptr && internal->GetListStamp() == mStamp &&
           KDuzSdkManager::GetPublicEpoch(plug->GetSdkManager()) == mPublicEpoch;
}

const std::vector<KDuzObject*>& KDuzSceneSourceIndex::Of(const KClassId& classId) {
    // An invalid id becomes the base object class, which every source matches.
    const KClassId kept = classId.IsValid() ? classId : KDuzObject::ClassId();
    // A cached class returns its list at once; the reference stays valid while the index lives,
    // since unordered_map elements do not move when others are inserted.
    auto [found, added] = mByClass.try_emplace(kept.GetInfo());
    if (!added) return found->second;
    // Few classes occur in a scene: each is asked about once.
    std::unordered_map<const KClassIdInfo*, bool> keeps;
    for (const auto& [object, info] : mSources) {
        auto [answer, asked] = keeps.try_emplace(info, false);
        // Each distinct class record is tested once, and the answer is reused for every later
        // source of that class.
        if (asked) answer->second = KClassId(info).Is(kept);
        if (answer->second) found->second.push_back(object);
    }
    return found->second;
}

}  // namespace duzsdk
