/*
 * Gives each material record of a 3DS file a name no other record holds. Reserve marks names
 * before any record, Claim takes a name that is free or reserved for the same owner and unwritten,
 * and Give falls back to numbered names. Own keeps one name per material and maps flag, while
 * Fresh always claims anew.
 */
#include "sdk/formats/3ds/KDuz3dsMaterialNames.h"

namespace duzsdk {

void KDuz3dsMaterialNames::Clear() {
    // Made anew, so that the tables give back their buckets too.
    mTaken = {};
    mNext = {};
    for (auto& names : mOwn) names = {};
}

void KDuz3dsMaterialNames::Reserve(const void* material, const std::string& name) {
    // Cut to the field here, so that Give, which cuts `wanted` the same way, meets the
    // reservation; try_emplace leaves the first reserver's.
    if (material != nullptr) mTaken.try_emplace(name.substr(0, mLimit), Holder{material, false});
}

bool KDuz3dsMaterialNames::Claim(const void* owner, const std::string& name) {
    const auto [at, added] = mTaken.try_emplace(name, Holder{owner, true});
    if (added) return true;
    // Once the name is written, even its own material is refused, so a later record of it gets a
    // number.
    if (at->second.used || at->second.owner != owner) return false;
    at->second.used = true;
    return true;
}

std::string KDuz3dsMaterialNames::Give(const void* owner, const std::string& wanted) {
    const std::string base = wanted.substr(0, mLimit);
    if (Claim(owner, base)) return base;
    // Each number is tried once for a base, so that many records of one
    // name cost one try each.
    int& next = mNext.try_emplace(base, 1).first->second;
    for (;;) {
        const std::string suffix = "_" + std::to_string(next++);
        // The base shrinks to leave room for the suffix: with a limit of 10, "Materials1" with
        // "_1" becomes "Material_1".
        const std::string candidate = base.substr(0, mLimit > suffix.size() ? mLimit - suffix.size() : 0) + suffix;
        if (Claim(owner, candidate)) return candidate;
    }
}

std::string KDuz3dsMaterialNames::Own(const void* material, bool maps, const std::string& wanted) {
    std::unordered_map<const void*, std::string>& names = mOwn[maps ? 1 : 0];
    if (const auto found = names.find(material); found != names.end()) return found->second;
    std::string name = Give(material, wanted);
    names.emplace(material, name);
    return name;
}

std::string KDuz3dsMaterialNames::Fresh(const void* material, const std::string& wanted) {
    return Give(material, wanted);
}

}  // namespace duzsdk
