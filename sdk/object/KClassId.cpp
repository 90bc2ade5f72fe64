/*
 * Keeps one record per class for the whole process and lets each manager's registry index those
 * records. Allocate builds a record, lists it under a mutex in a global list that is never freed,
 * and points a KClassId at it. The registry enters that pointer into its name set, and into its
 * file-type set when both type names are given. Class filters answer through one atomic matcher,
 * so every filter rejects all plugs until the public layer installs it. Handle accessors treat a
 * null record as empty: "" names, null parent, creator and filter, false setters.
 */
#include "sdk/object/KClassId.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace duzsdk {

namespace {

// Set again by every manager: the same matcher, while other threads' filters
// use it.
std::atomic<KClassIdPlugMatcher> gPlugMatcher{nullptr};

// Every record ever made. Class ids are process-wide and handles are copied
// freely, so records stay until the process ends; keeping them listed also
// keeps them reachable for leak checkers. Managers in several threads
// register classes at once.
struct AllRecords {
    std::mutex lock;
    std::vector<KClassIdInfo*> records;
};
// Made on the first call, with thread-safe static initialisation, and never deleted, so the list
// and its lock are never destroyed at exit.
AllRecords& Records() {
    static auto* all = new AllRecords;
    return *all;
}

// Turns a null name into "", so records never store a null text.
const char* TextOrEmpty(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

// Relaxed order is enough here: only the pointer value is exchanged, and readers see either null
// or an installed matcher.
void KClassIdSetPlugMatcher(KClassIdPlugMatcher matcher) { gPlugMatcher.store(matcher, std::memory_order_relaxed); }

KClassIdPlugMatcher KClassIdGetPlugMatcher() { return gPlugMatcher.load(std::memory_order_relaxed); }

// ---- filter ------------------------------------------------------------------

KClassIdInfoFilter::KClassIdInfoFilter(KClassIdInfo* info)
    : KPlugFilter(kClassIdFilterTypeNumber, info->className.Buffer()), mInfo(info) {}

// Gives false for a null plug, and for every plug while no matcher is set. Otherwise the matcher
// decides, given this filter's record, so one function serves the filters of all classes.
bool KClassIdInfoFilter::Accepts(const KPlug* plug) const {
    const KClassIdPlugMatcher matcher = gPlugMatcher.load(std::memory_order_relaxed);
    if (plug == nullptr || matcher == nullptr) return false;
    return matcher(plug, mInfo);
}

// ---- records and handles -----------------------------------------------------

KClassIdInfo::KClassIdInfo(const char* name, KClassIdInfo* parentInfo,
                           KDuzClassCreator classCreator)
    : className(TextOrEmpty(name)), parent(parentInfo), creator(classCreator), filter(this) {}

// The unique_ptr owns the record until it is listed. If push_back throws, the record is freed and
// this handle keeps its old value. The handle takes the pointer only once the record is in the
// list.
void KClassId::Allocate(const char* name, const KClassId& parent, KDuzClassCreator creator) {
    auto info = std::make_unique<KClassIdInfo>(name, parent.mInfo, creator);
    AllRecords& all = Records();
    const std::lock_guard<std::mutex> guard(all.lock);
    all.records.push_back(info.get());
    mInfo = info.release();
}

int KClassIdGetRecordCount() {
    AllRecords& all = Records();
    const std::lock_guard<std::mutex> guard(all.lock);
    return static_cast<int>(all.records.size());
}

const char* KClassId::GetName() const { return mInfo != nullptr ? mInfo->className.Buffer() : ""; }

const char* KClassId::GetDuzTypeName() const {
    return mInfo != nullptr ? mInfo->duzTypeName.Buffer() : "";
}

const char* KClassId::GetDuzSubTypeName() const {
    return mInfo != nullptr ? mInfo->duzSubTypeName.Buffer() : "";
}

bool KClassId::SetDuzTypeName(const char* name) {
    if (mInfo == nullptr) return false;
    mInfo->duzTypeName = TextOrEmpty(name);
    return true;
}

bool KClassId::SetDuzSubTypeName(const char* name) {
    if (mInfo == nullptr) return false;
    mInfo->duzSubTypeName = TextOrEmpty(name);
    return true;
}

KClassId KClassId::GetParent() const {
    return KClassId(mInfo != nullptr ? mInfo->parent : nullptr);
}

KDuzClassCreator KClassId::GetCreator() const {
    return mInfo != nullptr ? mInfo->creator : nullptr;
}

bool KClassId::SetCreator(KDuzClassCreator creator) {
    if (mInfo == nullptr) return false;
    mInfo->creator = creator;
    return true;
}

KClassIdInfoFilter* KClassId::GetFilter() const {
    return mInfo != nullptr ? &mInfo->filter : nullptr;
}

// Climbs from this class through its parents and calls the first creator found. For example, if
// class A has no creator and its parent B has creator f, then Create on A returns f(manager,
// name).
KDuzPlug* KClassId::Create(KDuzSdkManager* manager, const char* name) const {
    for (const KClassIdInfo* info = mInfo; info != nullptr; info = info->parent) {
        if (info->creator != nullptr) return info->creator(manager, name);
    }
    return nullptr;
}

// ---- registry ----------------------------------------------------------------

int KClassIdByDuzType::Compare(const void* a, const void* b) {
    // Ties on the type name are broken by the sub-type name, so a key matches only when both names
    // are equal byte for byte.
    const auto* x = static_cast<const KClassIdInfo*>(a);
    const auto* y = static_cast<const KClassIdInfo*>(b);
    int order = x->duzTypeName.Compare(y->duzTypeName);
    return order != 0 ? order : x->duzSubTypeName.Compare(y->duzSubTypeName);
}

KClassId KClassRegistry::RegisterClass(const char* name, const KClassId& parent,
                                       KDuzClassCreator creator, const char* duzTypeName,
                                       const char* duzSubTypeName) {
    KClassId classId;
    classId.Allocate(name, parent, creator);
    mByName.Insert(classId.GetInfo());
    // The record enters the type set only when both names are non-null. With just one given,
    // neither is stored, and the class can only be found by name.
    if (duzTypeName != nullptr && duzSubTypeName != nullptr) {
        classId.SetDuzTypeName(duzTypeName);
        classId.SetDuzSubTypeName(duzSubTypeName);
        mByDuzType.Insert(classId.GetInfo());
    }
    return classId;
}

// Enters a record made earlier, for example by another manager, so it can be found by name here
// too.
bool KClassRegistry::AddClass(const KClassId& classId) {
    if (!classId.IsValid()) return false;
    mByName.Insert(classId.GetInfo());
    return true;
}

KClassId KClassRegistry::FindClassByDuzType(const char* duzTypeName,
                                            const char* duzSubTypeName) const {
    if (duzTypeName == nullptr || duzSubTypeName == nullptr) return KClassId();
    // A key record on the stack: only its two type names take part in the compare.
    KClassIdInfo key(nullptr, nullptr, nullptr);
    key.duzTypeName = duzTypeName;
    key.duzSubTypeName = duzSubTypeName;
    return KClassId(mByDuzType.Find(&key));
}

KClassId KClassRegistry::FindClassByName(const char* name) const {
    if (name == nullptr) return KClassId();
    // A key record on the stack that carries only the class name, which is what the name set
    // compares.
    KClassIdInfo key(name, nullptr, nullptr);
    return KClassId(mByName.Find(&key));
}

bool KClassRegistry::RegisterClassTree(const KClassTreeRow* rows, int count) {
    // Every row is checked before anything is registered, so a bad table leaves the registry
    // untouched.
    if (rows == nullptr || count <= 0) return false;
    for (int i = 0; i < count; ++i) {
        if (rows[i].handle == nullptr) return false;
    }
    // The first manager builds the tree; later managers reuse the handles.
    // A tree whose building ran out of memory part way is built on from
    // where it stopped (parents come before their children).
    if (rows[count - 1].handle->IsValid()) return true;
    // Rows with a valid handle, made by an earlier manager or before a stop, are only entered by
    // name here; the rest get new records. Because parents come first, each parent handle is
    // already valid when its child's row is reached.
    for (int i = 0; i < count; ++i) {
        const KClassTreeRow& row = rows[i];
        if (row.handle->IsValid()) {
            AddClass(*row.handle);
            continue;
        }
        // A root row, with a null parent pointer, gets the null handle, so its record has no
        // parent.
        KClassId parent = row.parent != nullptr ? *row.parent : KClassId();
        *row.handle = RegisterClass(row.name, parent, row.creator);
    }
    return true;
}

// Only this manager's indexes are emptied; the records stay for the process, and handles held
// elsewhere still point at them.
void KClassRegistry::Clear() {
    mByName.Clear();
    mByDuzType.Clear();
}

}  // namespace duzsdk
