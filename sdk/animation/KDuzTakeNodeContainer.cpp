#include "sdk/animation/KDuzTakeNodeContainer.h"

#include "sdk/animation/KFCurve.h"
#include "sdk/animation/KFCurveNode.h"
#include "sdk/object/KDataType.h"
#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzPlugMaking.h"
#include "sdk/object/KProperty.h"
#include "platform/ThreadMemory.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <strings.h>

namespace duzsdk {

namespace {

constexpr int kTypeNumber = PlugTypeNumberOf("KDuzTakeNodeContainer_internal");

bool IsTransformName(const char* name, const char*& shortName) {
    static constexpr const char* kNames[3][2] = {
        {"Lcl Translation", "T"}, {"Lcl Rotation", "R"}, {"Lcl Scaling", "S"}};
    for (const auto& row : kNames) {
        if (name != nullptr && std::strcmp(name, row[0]) == 0) {
            shortName = row[1];
            return true;
        }
    }
    shortName = name;
    return false;
}

// Component count of an internal property: its data type's, else by code.
int ComponentCount(const KProperty* property) {
    if (const KDataType* type = property->GetDataType()) return type->GetComponentCount();
    switch (property->GetValueType()) {
        case eKPropVector3D:
        case eKPropColorRGB: return 3;
        case eKPropVector4D:
        case eKPropColorRGBA: return 4;
        case eKPropMatrix: return 16;
        default: return 1;
    }
}

bool IsMatrixType(const KDataType* type) {
    return type != nullptr && std::strcmp(type->GetBase()->GetName(), "Matrix") == 0;
}

// The curve's value changes without telling its listeners (the link that
// would write the value straight back into the property); the listeners'
// earlier state is restored afterwards, so later edits still reach them.
void SetDefaultQuietly(KFCurve* curve, double value) {
    if (curve == nullptr) return;
    const bool enabled = curve->IsNotificationEnabled();
    curve->SetNotificationEnabled(false);
    curve->SetDefaultValue(static_cast<float>(value));
    curve->SetNotificationEnabled(enabled);
}

// The child at index, or a new one with that name and a curve.
KFCurveNode* ChannelChild(KFCurveNode* node, int index, const char* name) {
    if (KFCurveNode* child = node->GetChild(index)) return child;
    KFCurveNode* child = KFCurveNodeCreate(name);
    if (child == nullptr) return nullptr;
    child->SetCurve(KFCurveCreate());
    node->AddChild(child);
    return child;
}

// The names of copies that wait unmade, kept once for the process: take
// names are few (a reader gives every node its file's one take), so a
// waiting node holds a name's number, a byte, rather than a string. When
// all numbers are used the caller makes the take instead, so names passed
// in without end cannot grow the table without end. Number 0 is no name.
constexpr int kKeptTakeNameCount = 256;
std::atomic<const char*> gKeptTakeNames[kKeptTakeNameCount];

const char* KeptTakeName(std::uint8_t number) { return gKeptTakeNames[number].load(std::memory_order_acquire); }

// The number of that name, kept from now on; 0 when the table is full.
std::uint8_t KeepTakeName(const char* name) {
    // A reader names every node's take alike: the last name needs no lock.
    thread_local std::uint8_t last = 0;
    if (last != 0 && std::strcmp(KeptTakeName(last), name) == 0) return last;
    static std::mutex lock;
    const std::lock_guard<std::mutex> guard(lock);
    int number = 1;
    for (; number < kKeptTakeNameCount; ++number) {
        const char* kept = KeptTakeName(static_cast<std::uint8_t>(number));
        if (kept == nullptr) {
            // Never freed: objects alive at exit may still name it.
            const size_t size = std::strlen(name) + 1;
            char* copy = new char[size];
            std::memcpy(copy, name, size);
            gKeptTakeNames[number].store(copy, std::memory_order_release);
            break;
        }
        if (std::strcmp(kept, name) == 0) break;
    }
    if (number == kKeptTakeNameCount) return 0;
    last = static_cast<std::uint8_t>(number);
    return last;
}

// A take's fill, watched: a block refused on the way fails it however the
// code that met it took the refusal (a creator's null, a channel left out).
// A fill held to a limit, or run inside work with an account of its own (a
// read, an export), is counted on an account begun for it, which takes no
// more than `limit` nor than the work has left, and passes what it met on
// to the work's; any other is only watched for refusals, which costs the
// blocks it is given nothing.
class FillAccount {
public:
    explicit FillAccount(int64_t limit) noexcept
        : mOuter(duzplatform::ThreadMemoryCurrent()), mRefusals(duzplatform::ThreadMemoryRefusals()) {
        if (mOuter == nullptr && limit == duzplatform::ThreadMemoryAccount::kNoLimit) return;
        if (mOuter != nullptr && mOuter->Limit() != duzplatform::ThreadMemoryAccount::kNoLimit)
            limit = std::min(limit, std::max<int64_t>(mOuter->Limit() - mOuter->Held(), 1));
        mAccount.Begin(limit);
    }
    ~FillAccount() { End(); }
    FillAccount(const FillAccount&) = delete;
    FillAccount& operator=(const FillAccount&) = delete;

    bool RanShort() const {
        return duzplatform::ThreadMemoryRefusals() != mRefusals || mAccount.Failures() != 0 || mAccount.Past();
    }
    void End() noexcept {
        if (!mAccount.IsActive()) return;
        mAccount.End();
        if (mOuter == nullptr) return;
        if (mAccount.Past()) mOuter->MarkPast();
        if (mAccount.Failures() != 0) mOuter->Failed();
    }

private:
    duzplatform::ThreadMemoryAccount* mOuter;
    uint64_t mRefusals;
    duzplatform::ThreadMemoryAccount mAccount;
};

}  // namespace

const char* KDuzChannelName(int componentCount, int index) {
    static constexpr const char* kVector[] = {"X", "Y", "Z", "toto"};
    static constexpr const char* kMatrix[] = {"0", "1", "2", "3", "4", "5", "6", "7",
                                              "8", "9", "A", "B", "C", "D", "E", "F"};
    if (index < 0) return nullptr;
    if (componentCount <= 4) return index < 4 ? kVector[index] : nullptr;
    return index < 16 ? kMatrix[index] : nullptr;
}

// ---- handle list ---------------------------------------------------------------

KDuzHandleList& KDuzHandleList::operator=(const KDuzHandleList& other) {
    if (&other == this) return *this;
    Clear();
    if (other.mCount == 1) {
        mFirst = other.mFirst;
    } else if (other.mCount > 1) {
        mAll = new std::vector<HdlKObject>(*other.mAll);
    }
    mCount = other.mCount;
    return *this;
}

void KDuzHandleList::Add(const HdlKObject& handle) {
    if (mCount == 0) {
        mFirst = handle;
    } else if (mCount == 1) {
        auto* all = new std::vector<HdlKObject>{mFirst, handle};
        mAll = all;
    } else {
        mAll->push_back(handle);
    }
    ++mCount;
}

bool KDuzHandleList::Remove(const HdlKObject& handle) {
    if (mCount == 0) return false;
    if (mCount == 1) {
        if (!(mFirst == handle)) return false;
        Clear();
        return true;
    }
    auto it = std::find(mAll->begin(), mAll->end(), handle);
    if (it == mAll->end()) return false;
    mAll->erase(it);
    if (--mCount == 1) {
        const HdlKObject last = mAll->front();
        delete mAll;
        mFirst = last;
    }
    return true;
}

void KDuzHandleList::Clear() {
    if (mCount > 1) delete mAll;
    mFirst = HdlKObject();
    mCount = 0;
}

std::vector<HdlKObject> KDuzHandleList::Take() {
    std::vector<HdlKObject> out;
    if (mCount == 1) {
        out.push_back(mFirst);
    } else if (mCount > 1) {
        out = std::move(*mAll);
    }
    Clear();
    return out;
}

// ---- internal twin -------------------------------------------------------------

KPlugTypeInfo* KDuzTakeNodeContainer_internal::GetPlugTypeInfo() const {
    return PlugTypeInfoGetRecord(kTypeNumber);
}

int KDuzTakeNodeContainer_internal::GetStaticTypeNumber() const { return kTypeNumber; }

bool KDuzTakeNodeContainer_internal::SendValueEvent(int a, int code, KPlug* plug, const void* newValue,
                                                    const void* oldValue, int d) {
    if (code == KProperty::kValueEventChanging) {
        // Only a container makes this twin.
        if (auto* container = static_cast<KDuzTakeNodeContainer*>(GetPublicObject());
            container != nullptr && container->IsTakeContentPending())
            container->InternalValueChanging(KPropertyCast(plug));
    }
    return KDuzObject_internal::SendValueEvent(a, code, plug, newValue, oldValue, d);
}

// ---- life ------------------------------------------------------------------------

KDuzTakeNodeContainer::KDuzTakeNodeContainer(KDuzSdkManager* manager, const char* name,
                                             KErrorState* error)
    : KDuzObject(manager, name), mError(error) {}

KDuzTakeNodeContainer::~KDuzTakeNodeContainer() {
    ClearCurveLinks();
    DeleteTakeNodes();
    ReleaseContents();
}

const std::vector<KDuzTakeNode*>& KDuzTakeNodeContainer::TakeNodes() const {
    static const std::vector<KDuzTakeNode*> kNone;
    return mTakes != nullptr ? mTakes->takeNodes : kNone;
}

const std::vector<KDuzCurveLink*>& KDuzTakeNodeContainer::CurveLinks() const {
    static const std::vector<KDuzCurveLink*> kNone;
    return mTakes != nullptr ? mTakes->curveLinks : kNone;
}

KDuzTakeNodeContainer::TakeRecord& KDuzTakeNodeContainer::Record() const {
    auto* self = const_cast<KDuzTakeNodeContainer*>(this);
    if (mTakes == nullptr) self->mTakes = std::make_unique<TakeRecord>();
    return *self->mTakes;
}

void KDuzTakeNodeContainer::ReleaseEmptyRecord() {
    if (mTakes != nullptr && mTakes->takeNodes.empty() && mTakes->curveLinks.empty()) mTakes.reset();
}

KDuzPlug* KDuzTakeNodeContainer::ClassCreator(KDuzSdkManager* manager, const char* name) {
    return KDuzMakePlug([&] { return new KDuzTakeNodeContainer(manager, name, nullptr); });
}

KClassId KDuzTakeNodeContainer::ClassId() { return KDuzClassIdOf(eDuzClassTakeNodeContainer); }

KClassId KDuzTakeNodeContainer::GetClassId() const { return ClassId(); }

KDuzTakeNodeContainer* KDuzTakeNodeContainer::Of(KDuzObject* object) {
    return object != nullptr ? dynamic_cast<KDuzTakeNodeContainer*>(object->GetTakeNodeContainer())
                             : nullptr;
}

void KDuzTakeNodeContainer::PostCreate() {
    if (GetInternalObject() == nullptr) SetInternalObject(new KDuzTakeNodeContainer_internal(this));
    KDuzObject::PostCreate();
}

void KDuzTakeNodeContainer::DestroyContents(bool recursive, bool dependents) {
    ClearTakeNodes(recursive, dependents);
}

void KDuzTakeNodeContainer::ReportError(const char* text) {
    if (KErrorState* error = ErrorStateForReports()) error->SetLastErrorWithText(0, text);
}

void KDuzTakeNodeContainer::ReportOutOfMemory() noexcept {
    // Work that encloses the call with an account of its own (a read, an
    // export) fails for it and says so itself: the object, which may be
    // one the work must leave as it found it, is told nothing.
    if (duzplatform::ThreadMemoryCurrent() != nullptr) {
        duzplatform::ThreadMemoryFailed();
        return;
    }
    try {
        ReportError(kTakeErrorOutOfMemory);
    } catch (...) {
        NoteErrorWithoutMemory();
    }
    // A caller that watches the thread's refusals learns of it too.
    duzplatform::ThreadMemoryFailed();
}

// ---- take nodes --------------------------------------------------------------------

void KDuzTakeNodeContainer::DeleteTakeNodes() {
    mTakeContentPending = false;
    mCopyPending = false;
    mDefaultUnmade = false;
    mCopyName = 0;
    mDeferredAttributes.Clear();
    if (mTakes == nullptr) return;
    std::vector<KDuzTakeNode*>& takes = mTakes->takeNodes;
    while (!takes.empty()) {
        KDuzTakeNode* last = takes.back();
        takes.pop_back();
        delete last;
    }
}

void KDuzTakeNodeContainer::ClearTakeNodes(bool recursive, bool dependents) {
    // Links first: they point into the curves the take nodes own.
    ClearCurveLinks();
    DeleteTakeNodes();
    ReleaseEmptyRecord();
    mCurrentTake = -1;
    DestroyOwnedObjects(recursive, dependents);
}

KDuzTakeNode* KDuzTakeNodeContainer::CreateDefaultTakeNode() {
    // The waiting copy is current: it is made before another take is.
    if (mCopyPending && !FillPendingTake()) return nullptr;
    try {
        MakeWaitingDefaultTake();
    } catch (...) {
        ReportOutOfMemory();
        return nullptr;
    }
    KDuzTakeNode* take = TakeNodes().empty() ? CreateTakeNode("Default") : TakeNodes().front();
    if (take != nullptr) mCurrentTake = 0;
    return take;
}

void KDuzTakeNodeContainer::CreateDefaultTakeNodeLater() {
    if (GetTakeNodeCount() > 0) {
        CreateDefaultTakeNode();
        return;
    }
    mDefaultUnmade = true;
    mCurrentTake = 0;
    // What CreateTakeNode does to the properties at once; their channels
    // wait. A fresh material or attribute lists only pending ones.
    const int walked = AllPropertiesPending() ? 0 : GetPropertyCount();
    for (int i = 0; i < walked; ++i) {
        if (IsPropertyPending(i)) continue;
        KDuzProperty property = GetPropertyAt(i);
        if (!property.GetFlag(kDuzPropertyAnimatable)) continue;
        property.ModifyFlag(kDuzPropertyFlag8, true);
        // Left out of an earlier take that waited; this one takes it.
        if (KProperty* bound = property.GetBoundProperty())
            bound->GetInfo().ModifyFlags(KPropertyInfo::kAnimatableSinceTakeWait, false);
    }
    mTakeContentPending = true;
}

void KDuzTakeNodeContainer::MakeWaitingDefaultTake() const {
    if (!mDefaultUnmade) return;
    auto* self = const_cast<KDuzTakeNodeContainer*>(this);
    std::vector<KDuzTakeNode*>& takes = EditTakeNodes();
    // Both made, and room for them, before the list takes them: where
    // memory runs out the takes wait unmade as before.
    auto made = std::make_unique<KDuzTakeNode>("Default");
    auto copy = mCopyName != 0 ? std::make_unique<KDuzTakeNode>(KeptTakeName(mCopyName)) : nullptr;
    takes.reserve(takes.size() + (copy != nullptr ? 2 : 1));
    takes.insert(takes.begin(), made.release());
    if (copy != nullptr) takes.insert(takes.begin() + 1, copy.release());
    self->mDefaultUnmade = false;
    self->mCopyName = 0;
}

const char* KDuzTakeNodeContainer::TakeName(int index) const {
    if (mDefaultUnmade) {
        if (index == 0) return "Default";
        return index == 1 && mCopyName != 0 ? KeptTakeName(mCopyName) : nullptr;
    }
    return TakeNodes()[static_cast<size_t>(index)]->GetName();
}

bool KDuzTakeNodeContainer::FillPendingTake() const {
    if (!mTakeContentPending && !mDefaultUnmade) return true;
    return const_cast<KDuzTakeNodeContainer*>(this)->FillWaitingTake(nullptr);
}

bool KDuzTakeNodeContainer::FillWaitingTake(std::unique_ptr<KDuzTakeNodeFiller>* keep) noexcept {
    // What a fill that runs out of memory puts back.
    const bool pending = mTakeContentPending;
    const bool unmade = mDefaultUnmade;
    const std::uint8_t copyName = mCopyName;
    const bool copyPending = mCopyPending;
    const size_t links = CurveLinks().size();
    const KDuzTakeNodeFiller* waiting =
        !unmade && mCopyPending && TakeNodes().size() > 1 ? TakeNodes()[1]->PendingFiller() : nullptr;
    std::unique_ptr<KDuzTakeNodeFiller> keys;
    FillAccount account(waiting != nullptr ? waiting->MemoryLimit() : duzplatform::ThreadMemoryAccount::kNoLimit);
    bool whole = false;
    try {
        MakeWaitingDefaultTake();
        if (mTakeContentPending && !TakeNodes().empty()) {
            mTakeContentPending = false;
            FillDefaultTake();
            // The copy keeps its object (and the name callers may hold).
            if (mCopyPending && TakeNodes().size() > 1) {
                KDuzTakeNode* copy = TakeNodes()[1];
                keys = copy->TakePendingFiller();
                copy->CopyTreeFrom(*TakeNodes().front());
                if (keys != nullptr) keys->FillTakeNode(copy, nullptr);
            }
            mCopyPending = false;
        }
        whole = !account.RanShort();
    } catch (...) {
    }
    account.End();
    if (whole) {
        if (keep != nullptr) *keep = std::move(keys);
        else mDeferredAttributes.Clear();
        return true;
    }
    // Back to waiting, as before the fill: the links into its curves go
    // with them, and the take objects it made (those it found stay, empty).
    while (CurveLinks().size() > links) {
        KDuzCurveLink* link = CurveLinks().back();
        UnlinkCurve(link);
    }
    if (mTakes != nullptr) {
        std::vector<KDuzTakeNode*>& takes = mTakes->takeNodes;
        if (unmade) {
            for (KDuzTakeNode* take : takes) delete take;
            takes.clear();
            mDefaultUnmade = true;
            mCopyName = copyName;
        } else {
            for (KDuzTakeNode* take : takes) take->EmptyTree();
            if (keys != nullptr && takes.size() > 1) takes[1]->SetPendingFiller(std::move(keys));
        }
    }
    mTakeContentPending = pending;
    mCopyPending = copyPending;
    ReleaseEmptyRecord();
    ReportOutOfMemory();
    return false;
}

namespace {

// The properties of an object turned animatable while its take waited, seen
// as they were then (not animatable) for as long as it lives: every walk of
// a take's filling passes them over, as it did when the take waited.
class AnimatableAsBeforeWait {
public:
    explicit AnimatableAsBeforeWait(KObject* internal) {
        const int count = internal != nullptr ? internal->GetPropertyCount() : 0;
        for (int i = 0; i < count; ++i) {
            if (!(internal->GetPropertyInfoFlags(i) & KPropertyInfo::kAnimatableSinceTakeWait)) continue;
            if (KProperty* property = internal->GetProperty(i)) mLate.push_back(property);
        }
        for (KProperty* property : mLate) property->GetInfo().ModifyFlags(KPropertyInfo::kAnimatable, false);
    }
    ~AnimatableAsBeforeWait() {
        for (KProperty* property : mLate) property->GetInfo().ModifyFlags(KPropertyInfo::kAnimatable, true);
    }
    AnimatableAsBeforeWait(const AnimatableAsBeforeWait&) = delete;
    AnimatableAsBeforeWait& operator=(const AnimatableAsBeforeWait&) = delete;

private:
    std::vector<KProperty*> mLate;
};

}  // namespace

void KDuzTakeNodeContainer::FillDefaultTake() {
    KDuzTakeNode* take = TakeNodes().front();
    const AnimatableAsBeforeWait asBefore(GetInternalObject());
    FillDefaultTakeLater(take);
    // In list order, as they were listed; those listed without a handle
    // while the take waited get theirs now.
    std::vector<KDuzProperty> properties;
    for (int i = 0; i < GetPropertyCount(); ++i) {
        if (IsPropertyPending(i) && !IsPropertyPendingAnimatable(i)) continue;
        KDuzProperty property = GetPropertyAt(i);
        if (property.GetFlag(kDuzPropertyAnimatable) && !LeftOutOfWaitingTake(property)) properties.push_back(property);
    }
    for (KDuzProperty& property : properties) AddPropertyToTakes(property, take->GetName());
    // What each attribute attached meanwhile would have copied when it
    // attached. The list is left for the caller to empty once the fill is
    // whole: while it runs, the take no longer waits, so attaching or
    // detaching leaves the list alone.
    mDeferredAttributes.ForEach([take](const HdlKObject& handle) {
        if (KDuzObject* attribute = KDuzGetPublicObject(handle.Get())) attribute->FillDeferredTakeCurves(take);
    });
}

void KDuzTakeNodeContainer::InternalValueChanging(KProperty* property) {
    if (!mTakeContentPending || property == nullptr || KDuzPublicValueChange::Active() ||
        !property->HasInfoFlag(KPropertyInfo::kAnimatable))
        return;
    // Without memory the take still waits, and reads the new value when filled.
    (void)FillPendingTake();
}

bool KDuzTakeNodeContainer::DeferAttachedTakeCurves(KDuzObject* attribute) {
    if (!mTakeContentPending || GetTakeNodeCount() != 1 || attribute == nullptr) return false;
    mDeferredAttributes.Add(HdlKObject::FromPlug(attribute->GetInternalPlug()));
    return true;
}

bool KDuzTakeNodeContainer::ForgetDeferredTakeCurves(KDuzObject* attribute) {
    if (!mTakeContentPending || attribute == nullptr) return false;
    const HdlKObject handle = HdlKObject::FromPlug(attribute->GetInternalPlug());
    return mDeferredAttributes.Remove(handle);
}

void KDuzTakeNodeContainer::ReadDefaultTake(const std::function<void(KDuzTakeNode*)>& read) {
    const bool waited = mTakeContentPending && GetTakeNodeCount() == 1 && CurveLinks().empty();
    if (!waited) {
        read(GetDefaultTakeNode());
        return;
    }
    // Filled for the read with the attributes that waited still listed.
    std::unique_ptr<KDuzTakeNodeFiller> none;
    if (!FillWaitingTake(&none)) {
        read(nullptr);
        return;
    }
    KDuzTakeNode* take = TakeNodes().front();
    // Whether the read returns or throws.
    const auto after = [&]() noexcept {
        if (TakeNodes().size() != 1 || TakeNodes().front() != take) {
            // The reader changed the takes: they stay filled.
            mDeferredAttributes.Clear();
            return;
        }
        // Back to waiting: the links into the filled curves go with them, and a
        // later fill reads the properties as they are then, as before.
        ClearCurveLinks();
        if (std::strcmp(take->GetName(), "Default") == 0) {
            EditTakeNodes().clear();
            mDefaultUnmade = true;
            delete take;
        } else {
            take->EmptyTree();
        }
        mTakeContentPending = true;
        ReleaseEmptyRecord();
    };
    try {
        read(take);
    } catch (...) {
        after();
        throw;
    }
    after();
}

void KDuzTakeNodeContainer::ReadCurrentTake(const std::function<void(KDuzTakeNode*)>& read) {
    const bool copyWaits = mTakeContentPending && mCopyPending && GetTakeNodeCount() == 2 && CurveLinks().empty();
    if (!copyWaits) {
        if (mTakeContentPending && GetTakeNodeCount() == 1 && mCurrentTake == 0) {
            ReadDefaultTake(read);
        } else {
            read(CurrentTakeQuiet());
        }
        return;
    }
    const int current = mCurrentTake;
    // Unmade before the read, the two take objects go again after it.
    const std::uint8_t unmadeCopyName = mCopyName;
    const bool unmade = mDefaultUnmade;
    // The keys are run here, as the fill would run them, and kept for the
    // fill that follows the next wait.
    std::unique_ptr<KDuzTakeNodeFiller> keys;
    KDuzTakeNode* first = nullptr;
    KDuzTakeNode* copy = nullptr;
    bool built = false;
    {
        const KDuzTakeNodeFiller* waiting = unmade ? nullptr : TakeNodes()[1]->PendingFiller();
        FillAccount account(waiting != nullptr ? waiting->MemoryLimit() : duzplatform::ThreadMemoryAccount::kNoLimit);
        bool whole = false;
        try {
            MakeWaitingDefaultTake();
            first = TakeNodes()[0];
            copy = TakeNodes()[1];
            keys = copy->TakePendingFiller();
            built = BuildWaitingDefaultTake(first);
            if (built) {
                // The takes as the fill would leave them, without the links and
                // handles the fill makes: they are seen as filled while read.
                copy->CopyTreeFrom(*first);
                if (keys != nullptr) keys->FillTakeNode(copy, nullptr);
            }
            whole = !account.RanShort();
        } catch (...) {
        }
        account.End();
        if (!whole || !built) {
            // Emptied again, the takes wait as they did, with their keys.
            if (first != nullptr) first->EmptyTree();
            if (copy != nullptr) {
                copy->EmptyTree();
                if (keys != nullptr) copy->SetPendingFiller(std::move(keys));
            }
            built = false;
        }
        if (!whole && first != nullptr) {
            ReportOutOfMemory();
            read(nullptr);
            return;
        }
    }
    if (built) {
        mTakeContentPending = false;
        mCopyPending = false;
    } else if (!FillWaitingTake(&keys)) {
        // The ordinary fill ran out of memory: the takes wait as they did.
        read(nullptr);
        return;
    }
    // The takes go back to waiting after the read, or stay filled where the
    // reader changed them, whether it returns or throws.
    const auto after = [&]() noexcept {
        if (mTakeContentPending || mCurrentTake != current || TakeNodes().size() != 2 || TakeNodes()[0] != first ||
            TakeNodes()[1] != copy) {
            // The reader changed the takes: they stay filled, as a fill leaves
            // them (the attributes that waited had nothing to add to them).
            mDeferredAttributes.Clear();
            if (built) {
                try {
                    RelinkDefaultTake();
                } catch (...) {
                    ReportOutOfMemory();
                }
            }
            return;
        }
        // Back to waiting: the same take objects, emptied, and the links into
        // the filled curves gone with them.
        ClearCurveLinks();
        mCopyPending = true;
        mTakeContentPending = true;
        if (unmadeCopyName != 0 && keys == nullptr) {
            EditTakeNodes().clear();
            delete first;
            delete copy;
            mDefaultUnmade = true;
            mCopyName = unmadeCopyName;
            ReleaseEmptyRecord();
            return;
        }
        first->EmptyTree();
        copy->EmptyTree();
        copy->SetPendingFiller(std::move(keys));
    };
    try {
        read(CurrentTakeQuiet());
    } catch (...) {
        after();
        throw;
    }
    after();
}

bool KDuzTakeNodeContainer::CreateCurrentTakeNodeLater(const char* name) {
    if (name == nullptr) name = "";
    if (!mTakeContentPending || GetTakeNodeCount() != 1 || std::strcmp(TakeName(0), name) == 0) {
        return false;
    }
    mCopyPending = true;
    mCurrentTake = 1;
    // With no keys to come, neither take needs an object until one is asked for.
    if (mDefaultUnmade) {
        if (const std::uint8_t number = KeepTakeName(name); number != 0) {
            mCopyName = number;
            return true;
        }
    }
    MakeWaitingDefaultTake();
    EditTakeNodes().push_back(new KDuzTakeNode(name));
    return true;
}

bool KDuzTakeNodeContainer::CreateCurrentTakeNodeLater(const char* name,
                                                       std::unique_ptr<KDuzTakeNodeFiller>& filler) {
    if (!CreateCurrentTakeNodeLater(name)) return false;
    // The keys are held by the copy's object.
    MakeWaitingDefaultTake();
    TakeNodes()[1]->SetPendingFiller(std::move(filler));
    return true;
}

KDuzTakeNode* KDuzTakeNodeContainer::CreateTakeNode(const char* name) {
    if (name == nullptr) name = "";
    if (!FillPendingTake()) return nullptr;
    for (KDuzTakeNode* take : TakeNodes()) {
        if (std::strcmp(take->GetName(), name) == 0) {
            ReportError(kTakeErrorAlreadyExists);
            return nullptr;
        }
    }
    // Whole or not at all: a take memory could not make goes, with the
    // links into it.
    const size_t takesBefore = TakeNodes().size();
    const size_t links = CurveLinks().size();
    KDuzTakeNode* take = nullptr;
    {
        FillAccount account(duzplatform::ThreadMemoryAccount::kNoLimit);
        try {
            take = MakeTakeNode(name);
            if (account.RanShort()) take = nullptr;
        } catch (...) {
            take = nullptr;
        }
    }
    if (take != nullptr) return take;
    while (CurveLinks().size() > links) {
        KDuzCurveLink* link = CurveLinks().back();
        UnlinkCurve(link);
    }
    if (mTakes != nullptr && mTakes->takeNodes.size() > takesBefore) {
        delete mTakes->takeNodes.back();
        mTakes->takeNodes.pop_back();
    }
    ReleaseEmptyRecord();
    ReportOutOfMemory();
    return nullptr;
}

KDuzTakeNode* KDuzTakeNodeContainer::MakeTakeNode(const char* name) {
    // Held whole by the list before anything else may fail: memory running
    // out on the way leaves no take outside it.
    std::vector<KDuzTakeNode*>& takes = EditTakeNodes();
    if (takes.size() == takes.capacity()) takes.reserve(takes.size() * 2 + 1);
    if (!takes.empty()) {
        // Every new take starts with the default take's curves and values.
        auto copy = std::make_unique<KDuzTakeNode>(*takes.front());
        copy->SetName(name);
        takes.push_back(copy.release());
        return takes.back();
    }
    KDuzTakeNode* take = new KDuzTakeNode(name);
    takes.push_back(take);
    AddPropertiesToTakeNode(take);
    // Properties marked animatable before the first take existed get their
    // channels now, carrying the values they hold.
    std::vector<KDuzProperty> properties;
    for (int i = 0; i < GetPropertyCount(); ++i) {
        if (!IsPropertyPending(i)) properties.push_back(GetPropertyAt(i));
    }
    for (KDuzProperty& property : properties) {
        if (property.GetFlag(kDuzPropertyAnimatable)) AddPropertyToTakeNodes(property, take->GetName());
    }
    return take;
}

bool KDuzTakeNodeContainer::RemoveTakeNode(int index) {
    if (!FillPendingTake()) return false;
    if (index == 0) {
        ReportError(kTakeErrorRemoveDefault);
        return false;
    }
    if (index < 0 || index >= GetTakeNodeCount()) {
        ReportError(kTakeErrorIndexOutOfRange);
        return false;
    }
    // A removal at or below the current take shifts it down, so the same
    // take (or, for the current one, the previous) stays current.
    if (index <= mCurrentTake) --mCurrentTake;
    std::vector<KDuzTakeNode*>& takes = EditTakeNodes();
    KDuzTakeNode* take = takes[static_cast<size_t>(index)];
    takes.erase(takes.begin() + index);
    delete take;
    return true;
}

KDuzTakeNode* KDuzTakeNodeContainer::GetTakeNodeAt(int index) {
    if (!FillPendingTake()) return nullptr;
    if (index < 0 || index >= GetTakeNodeCount()) {
        ReportError(kTakeErrorNoSuchTake);
        return nullptr;
    }
    return TakeNodes()[static_cast<size_t>(index)];
}

const char* KDuzTakeNodeContainer::GetTakeNodeName(int index) {
    // A name needs no channels.
    if (index < 0 || index >= GetTakeNodeCount()) {
        ReportError(kTakeErrorNoSuchTake);
        return nullptr;
    }
    return TakeName(index);
}

KDuzTakeNode* KDuzTakeNodeContainer::GetDefaultTakeNode() const {
    if (!FillPendingTake()) return nullptr;
    return TakeNodes().empty() ? nullptr : TakeNodes().front();
}

KDuzTakeNode* KDuzTakeNodeContainer::CurrentTakeQuiet() const {
    if (!FillPendingTake()) return nullptr;
    if (mCurrentTake < 0 || mCurrentTake >= static_cast<int>(TakeNodes().size())) return nullptr;
    return TakeNodes()[static_cast<size_t>(mCurrentTake)];
}

KDuzTakeNode* KDuzTakeNodeContainer::GetCurrentTakeNode() {
    KDuzTakeNode* take = CurrentTakeQuiet();
    // A take still waiting was reported as memory ran out filling it.
    if (take == nullptr && !mTakeContentPending) ReportError(kTakeErrorNoSuchTake);
    return take;
}

bool KDuzTakeNodeContainer::CurrentTakeWaitsWithoutKeys() const {
    if (!mTakeContentPending) return false;
    const bool keysWait = mCopyPending && mCurrentTake == 1 && TakeNodes().size() > 1 &&
                          TakeNodes()[1]->HasPendingFiller();
    return !keysWait;
}

KDuzTakeNode* KDuzTakeNodeContainer::GetFilledCurrentTakeNode() const {
    // Keys waiting to be filled in are the take's content: they are made now
    // (without memory the take still waits, and the answer is null).
    if (mTakeContentPending && !CurrentTakeWaitsWithoutKeys()) (void)FillPendingTake();
    if (mTakeContentPending || mDefaultUnmade) return nullptr;
    if (mCurrentTake < 0 || mCurrentTake >= static_cast<int>(TakeNodes().size())) return nullptr;
    return TakeNodes()[static_cast<size_t>(mCurrentTake)];
}

bool KDuzTakeNodeContainer::SetCurrentTakeNodeByName(const char* name) {
    for (int i = 0; name != nullptr && i < GetTakeNodeCount(); ++i) {
        if (std::strcmp(TakeName(i), name) == 0) {
            // Away from the waiting copy, the takes no longer follow the
            // same values: the copy is made now (without memory, the
            // current take stays).
            if (i != 1 && !StaysOnWaitingDefault(i) && !FillPendingTake()) return false;
            mCurrentTake = i;
            return true;
        }
    }
    ReportError(kTakeErrorUnknownName);
    if (!StaysOnWaitingDefault(0) && !FillPendingTake()) return false;
    mCurrentTake = 0;
    return false;
}

bool KDuzTakeNodeContainer::StaysOnWaitingDefault(int index) const {
    // With the default take the only one, a switch to it changes nothing the
    // waiting take would have to hold apart.
    return index == 0 && GetTakeNodeCount() == 1 && !mCopyPending;
}

bool KDuzTakeNodeContainer::SetCurrentTakeNode(int index) {
    if (index != 1 && !StaysOnWaitingDefault(index) && !FillPendingTake()) return false;
    if (index >= 0 && index < GetTakeNodeCount()) {
        mCurrentTake = index;
        return true;
    }
    ReportError(kTakeErrorIndexOutOfRange);
    mCurrentTake = 0;
    return false;
}

const KDuzTakeNodeFiller* KDuzTakeNodeContainer::WaitingKeys() const {
    const bool copyWaits = mTakeContentPending && mCopyPending && mCurrentTake == 1 && GetTakeNodeCount() == 2 &&
                           TakeNodes().size() == 2 && CurveLinks().empty();
    return copyWaits ? TakeNodes()[1]->PendingFiller() : nullptr;
}

bool KDuzTakeNodeContainer::WaitingTransformAt(KTime time, double values[3][3], bool keyed[3]) const {
    const KDuzTakeNodeFiller* keys = WaitingKeys();
    return keys != nullptr && keys->TransformAt(time, values, keyed);
}

bool KDuzTakeNodeContainer::GetAnimationInterval(KTime& start, KTime& stop) {
    // A waiting take without keys: the answer is "none" without filling it.
    if (CurrentTakeWaitsWithoutKeys()) return false;
    // One waiting with keys holds only the keys its filler adds (the copy of
    // the default take it starts from has none): the filler tells their
    // times where it can, else the take is filled for the question and
    // waits again.
    const KDuzTakeNodeFiller* keys = WaitingKeys();
    KTime keysStart;
    KTime keysStop;
    if (keys != nullptr && keys->KeyInterval(keysStart, keysStop)) {
        if (keysStart.Get() < start.Get()) start = keysStart;
        if (keysStop.Get() > stop.Get()) stop = keysStop;
        return true;
    }
    KTime foundStart(kFCurveInfiniteTicks);
    KTime foundStop(kFCurveMinusInfiniteTicks);
    bool found = false;
    ReadCurrentTake([&](KDuzTakeNode* take) {
        if (take != nullptr && take->GetCurveNode() != nullptr)
            found = take->GetCurveNode()->ExtendAnimationInterval(foundStart, foundStop);
    });
    if (found) {
        if (foundStart.Get() < start.Get()) start = foundStart;
        if (foundStop.Get() > stop.Get()) stop = foundStop;
    }
    return found;
}

void KDuzTakeNodeContainer::CopyTakeNodes(const KDuzTakeNodeContainer& other) {
    if (&other == this || !other.FillPendingTake()) return;
    CopyName(other);
    // The links point into the take nodes about to go.
    ClearCurveLinks();
    DeleteTakeNodes();
    // Room first: a table that cannot grow would lose the copy just made.
    std::vector<KDuzTakeNode*>& takes = EditTakeNodes();
    takes.reserve(other.TakeNodes().size());
    for (const KDuzTakeNode* take : other.TakeNodes()) takes.push_back(new KDuzTakeNode(*take));
    mCurrentTake = other.mCurrentTake;
    RelinkDefaultTake();
}

bool KDuzTakeNodeContainer::IsChannelAnimated(const char* name1, const char* name2,
                                              const char* name3) {
    // Only the takes past the default one count: with none there is nothing
    // to fill, and a copy waiting without keys to come is filled with values
    // only, so it is asked nothing either (a writer asks every node).
    if (GetTakeNodeCount() < 2 || CurrentTakeWaitsWithoutKeys() || !FillPendingTake()) return false;
    for (size_t i = 1; i < TakeNodes().size(); ++i) {
        if (TakeNodes()[i]->IsAnimated(name1, name2, name3)) return true;
    }
    return false;
}

bool KDuzTakeNodeContainer::IsChannelAnimatedFor(const char* name1, const char* name2,
                                                 const KFCurveNode* node) {
    if (node == nullptr || GetTakeNodeCount() < 2 || CurrentTakeWaitsWithoutKeys() || !FillPendingTake()) return false;
    for (size_t i = 1; i < TakeNodes().size(); ++i) {
        KFCurveNode* current = TakeNodes()[i]->GetCurveNode();
        for (const char* name : {name1, name2}) {
            if (current != nullptr && name != nullptr) current = current->FindByPath(name);
        }
        if (current == nullptr) continue;
        KFCurveNode* child = current->GetChild(current->FindChildIndexByName(node->GetName()));
        if (child != nullptr && child->GetCurve() != nullptr && child->GetCurve()->KeyGetCount() > 0)
            return true;
    }
    return false;
}

// ---- properties and curves ----------------------------------------------------------

const char* KDuzTakeNodeContainer::ShortCurveNodeName(const char* name) {
    const char* shortName;
    IsTransformName(name, shortName);
    return shortName;
}

KFCurveNode* KDuzTakeNodeContainer::FindPropertyCurveNode(KDuzTakeNode* takeNode,
                                                          const char* propertyName) {
    if (takeNode == nullptr || takeNode->GetCurveNode() == nullptr || propertyName == nullptr)
        return nullptr;
    KFCurveNode* root = takeNode->GetCurveNode();
    const char* shortName;
    if (IsTransformName(propertyName, shortName)) return root->FindByPath(shortName);
    return root->GetChild(root->FindChildIndexByName(propertyName));
}

void KDuzTakeNodeContainer::AddPropertyCurveNodes(KProperty* property, KDuzTakeNode* takeNode) {
    if (property == nullptr || takeNode == nullptr || takeNode->GetCurveNode() == nullptr) return;
    KFCurveNode* root = takeNode->GetCurveNode();
    const bool isDefault = strcasecmp(takeNode->GetName(), "Default") == 0;
    const char* name = property->GetName();
    if (root->FindChildIndexByName(name) >= 0) return;
    const int count = std::min(ComponentCount(property), 16);
    KFCurveNode* node;
    if (count >= 2) {
        node = root->FindOrCreateChild(name, false);
        if (node == nullptr) return;
        for (int i = 0; i < count; ++i) {
            KFCurveNode* child = ChannelChild(node, i, KDuzChannelName(count, i));
            if (isDefault && child != nullptr && child->GetCurve() != nullptr)
                LinkPropertyCurve(property, i, child->GetCurve());
        }
    } else {
        node = root->FindOrCreateChild(name, true);
        if (node == nullptr) return;
        if (isDefault) LinkPropertyCurve(property, 0, node->GetCurve());
    }
    SetCurveNodeDefaults(property, node);
}

void KDuzTakeNodeContainer::SetCurveNodeDefaults(KProperty* property, KFCurveNode* node) {
    if (property == nullptr || node == nullptr) return;
    double values[16] = {};
    if (!property->GetDoubles(values)) return;
    const int count = ComponentCount(property);
    if (count == 3 || count == 4) {
        for (int i = 0; i < count; ++i) {
            if (KFCurveNode* child = node->GetChild(i)) SetDefaultQuietly(child->GetCurve(), values[i]);
        }
    } else if (count == 16) {
        for (int i = 0; i < 16; ++i) {
            if (KFCurveNode* child = node->GetChild(i)) SetDefaultQuietly(child->GetCurve(), values[i]);
        }
    } else {
        SetDefaultQuietly(node->GetCurve(), values[0]);
    }
}

void KDuzTakeNodeContainer::LinkPropertyCurve(KProperty* property, int channel, KFCurve* curve) {
    if (property == nullptr || curve == nullptr) return;
    auto link = std::make_unique<KDuzCurveLink>();
    link->property = HdlKObject::FromPlug(property);
    link->channel = channel;
    link->curve = curve;
    link->container = this;
    // Listed and heard by the curve, or neither: a link the curve does not
    // tell of its end would outlive it.
    std::vector<KDuzCurveLink*>& links = Record().curveLinks;
    links.push_back(link.get());
    try {
        curve->CallbackRegister(&KDuzTakeNodeContainer::OnLinkedCurveChanged, link.get());
    } catch (...) {
        links.pop_back();
        throw;
    }
    link.release();
}

void KDuzTakeNodeContainer::UnlinkCurve(KDuzCurveLink*& link) {
    if (link == nullptr || mTakes == nullptr) return;
    std::vector<KDuzCurveLink*>& links = mTakes->curveLinks;
    auto it = std::find(links.begin(), links.end(), link);
    if (it == links.end()) return;
    if (link->curve != nullptr) link->curve->CallbackUnregister(&KDuzTakeNodeContainer::OnLinkedCurveChanged, link);
    links.erase(it);
    delete link;
    link = nullptr;
}

void KDuzTakeNodeContainer::ClearCurveLinks() {
    while (!CurveLinks().empty()) {
        KDuzCurveLink* link = CurveLinks().front();
        UnlinkCurve(link);
    }
}

void KDuzTakeNodeContainer::OnLinkedCurveChanged(KFCurve* curve, KFCurveChange* change, void* data) {
    auto* link = static_cast<KDuzCurveLink*>(data);
    if (curve == nullptr || change == nullptr || link == nullptr) return;
    if (change->mFlags & kFCurveChangeDefaultValue) {
        if (KProperty* property = KPropertyCast(link->property.Get())) {
            const double v = curve->GetDefaultValue();
            const int channel = link->channel;
            const KDataType* type = property->GetDataType();
            double values[16] = {};
            if (type != nullptr) {
                if (IsMatrixType(type)) {
                    if (type->GetValueSize() <= 128 && channel >= 0 && channel < type->GetComponentCount() &&
                        channel < 16 && property->GetDoubles(values)) {
                        values[channel] = v;
                        property->SetDoubles(values);
                    }
                } else if (channel >= 0 && channel < type->GetComponentCount() && channel < 16 &&
                           type->GetValueSize() <= 32 && property->GetDoubles(values)) {
                    values[channel] = v;
                    property->SetDoubles(values);
                }
            } else {
                switch (property->GetValueType()) {
                    case eKPropInt:
                    case eKPropBool:
                    case eKPropEnum: property->SetInt(static_cast<int>(v)); break;
                    case eKPropFloat:
                    case eKPropDouble: property->SetDouble(v); break;
                    case eKPropVector4D:
                    case eKPropVector3D:
                    case eKPropColorRGB:
                    case eKPropColorRGBA:
                    case eKPropMatrix:
                        if (channel >= 0 && channel < 16 && property->GetDoubles(values)) {
                            values[channel] = v;
                            property->SetDoubles(values);
                        }
                        break;
                    default: break;
                }
            }
        }
    }
    if (change->mFlags & kFCurveChangeDestroyed) {
        link->curve = nullptr;   // going away: nothing to unregister from
        KDuzCurveLink* doomed = link;
        if (link->container != nullptr) link->container->UnlinkCurve(doomed);
    }
}

void KDuzTakeNodeContainer::RelinkDefaultTake() {
    KDuzTakeNode* take = GetDefaultTakeNode();
    KDuzObject_internal* internal = GetInternalObject();
    if (take == nullptr || internal == nullptr) return;
    for (int i = 0; i < internal->GetPropertyCount(); ++i) {
        KFCurveNode* node = FindPropertyCurveNode(take, internal->GetPropertyName(i));
        if (node == nullptr) continue;
        KProperty* property = internal->GetProperty(i);
        if (property == nullptr) continue;
        if (node->GetCurve() != nullptr && node->GetChildCount() == 0) {
            LinkPropertyCurve(property, 0, node->GetCurve());
            continue;
        }
        for (int c = 0; c < node->GetChildCount() && c < 16; ++c) {
            if (KFCurveNode* child = node->GetChild(c)) LinkPropertyCurve(property, c, child->GetCurve());
        }
    }
}

void KDuzTakeNodeContainer::AddPropertyToTakeNodes(KDuzProperty& property, const char* takeName) {
    if (!property.IsValid() || !property.GetFlag(kDuzPropertyAnimatable)) return;
    property.ModifyFlag(kDuzPropertyFlag8, true);
    // Asked for: one left out of the waiting take goes into it after all.
    if (KProperty* bound = property.GetBoundProperty())
        bound->GetInfo().ModifyFlags(KPropertyInfo::kAnimatableSinceTakeWait, false);
    // The take gets it when it is filled, unless an attribute waits to copy
    // its values: those went in before anything added later.
    if (mTakeContentPending && !mDeferredAttributes.Empty()) (void)FillPendingTake();
    if (mTakeContentPending) return;
    AddPropertyToTakes(property, takeName);
}

void KDuzTakeNodeContainer::AddPropertyToTakes(KDuzProperty& property, const char* takeName) {
    const EPropertyTypeCode code = property.GetPropertyTypeCode();
    const char* name = property.GetName();
    const char* shortName;
    const bool transform = IsTransformName(name, shortName);
    for (size_t t = 0; t < TakeNodes().size(); ++t) {
        KDuzTakeNode* take = TakeNodes()[t];
        if (takeName != nullptr && std::strcmp(take->GetName(), takeName) != 0) continue;
        KFCurveNode* root = take->GetCurveNode();
        if (root == nullptr) continue;
        KFCurveNode* node = FindPropertyCurveNode(take, name);
        if (transform || node != nullptr) {
            if (node != nullptr) SetCurveNodeValue(property, node);
            continue;
        }
        const bool channels = code == ePropertyTypeVector || code == ePropertyTypeColor ||
                              code == ePropertyTypeMatrix;
        node = root->FindOrCreateChild(name, !channels);
        if (node == nullptr) continue;
        KProperty* bound = property.GetBoundProperty();
        if (t == 0 && bound != nullptr) {
            if (channels) {
                const int count = code == ePropertyTypeMatrix ? 16 : 3;
                for (int c = 0; c < count; ++c) {
                    KFCurveNode* child = node->FindOrCreateChild(KDuzChannelName(count, c), true);
                    if (child != nullptr) LinkPropertyCurve(bound, c, child->GetCurve());
                }
            } else {
                LinkPropertyCurve(bound, 0, node->GetCurve());
            }
        }
        SetCurveNodeValue(property, node);
    }
}

void KDuzTakeNodeContainer::SetCurveNodeValue(const KDuzProperty& property, KFCurveNode* node) {
    if (node == nullptr || !property.IsValid()) return;
    const EPropertyTypeCode code = property.GetPropertyTypeCode();
    double values[16] = {};
    if (code == ePropertyTypeVector || code == ePropertyTypeColor) {
        // Read in the property's own kind (three or four doubles); x, y, z go to the curves.
        if (!property.GetValue(values, property.GetValueKind())) return;
        for (int c = 0; c < 3; ++c) {
            KFCurveNode* child = ChannelChild(node, c, KDuzChannelName(3, c));
            if (child != nullptr) SetDefaultQuietly(child->GetCurve(), values[c]);
        }
    } else if (code == ePropertyTypeMatrix) {
        KgeMatrix matrix = property.GetMatrix();
        for (int c = 0; c < 16; ++c) {
            KFCurveNode* child = ChannelChild(node, c, KDuzChannelName(16, c));
            if (child != nullptr) SetDefaultQuietly(child->GetCurve(), matrix.Data()[c]);
        }
    } else {
        double value = 0.0;
        if (!property.GetValue(&value, 4)) return;   // only numeric kinds have a curve value
        SetDefaultQuietly(node->GetCurve(), value);
    }
}

bool KDuzTakeNodeContainer::UpdateTakeCurves(const KDuzProperty& property, KDuzTakeNode* takeNode) {
    if (takeNode == nullptr || takeNode->GetCurveNode() == nullptr || !property.IsValid()) return false;
    KFCurveNode* node = FindPropertyCurveNode(takeNode, property.GetName());
    if (node == nullptr) return false;
    SetCurveNodeValue(property, node);
    return true;
}

void KDuzTakeNodeContainer::PropertyAdded(KDuzProperty& property) {
    KDuzObject::PropertyAdded(property);
    AddPropertyToTakeNodes(property, nullptr);
}

void KDuzTakeNodeContainer::RemovePropertyCurveNodes(const char* name) {
    // A take that still waits, memory short, holds no curves to remove.
    if (!FillPendingTake()) return;
    for (KDuzTakeNode* take : TakeNodes()) {
        KFCurveNode* node = FindPropertyCurveNode(take, name);
        KFCurveNode* parent = node != nullptr ? node->GetParent() : nullptr;
        if (parent != nullptr) parent->RemoveChild(parent->FindChildIndex(node));
    }
}

void KDuzTakeNodeContainer::PropertyRemoved(KDuzProperty& property) {
    RemovePropertyCurveNodes(property.GetName());
    KDuzObject::PropertyRemoved(property);
}

void KDuzTakeNodeContainer::UnwrappedPropertyRemoved(const char* name, KProperty* property, int slot) {
    if (GetTakeNodeCount() > 0) {
        const KDuzObject_internal* internal = GetInternalObject();
        if (name == nullptr && internal != nullptr) name = internal->GetPropertyName(slot);
        if (name != nullptr) RemovePropertyCurveNodes(name);
    }
    KDuzObject::UnwrappedPropertyRemoved(name, property, slot);
}

bool KDuzTakeNodeContainer::UnwrappedSlotsRemoved(int count) {
    // With a take, each slot's curve nodes go with it.
    return GetTakeNodeCount() == 0 && KDuzObject::UnwrappedSlotsRemoved(count);
}

void KDuzTakeNodeContainer::PropertyFlagsChanging(const KDuzProperty& property, unsigned bits) {
    if (!(bits & kDuzPropertyAnimatable)) return;
    // A take filled before the change would not hold the property: while
    // the take waits, the property is marked to be left out of it instead
    // of filling the take now (a reader marking a user property animatable
    // would fill every node's take). Turned back before the fill, it is as
    // it was; one animatable at the fill turning back needs the take.
    if (!mTakeContentPending || !LeaveOutOfWaitingTake(property)) (void)FillPendingTake();
}

bool KDuzTakeNodeContainer::LeaveOutOfWaitingTake(const KDuzProperty& property) {
    KProperty* bound = property.GetBoundProperty();
    if (bound == nullptr) return false;
    const bool turningOn = !property.GetFlag(kDuzPropertyAnimatable);
    if (!turningOn && !bound->HasInfoFlag(KPropertyInfo::kAnimatableSinceTakeWait)) return false;
    bound->GetInfo().ModifyFlags(KPropertyInfo::kAnimatableSinceTakeWait, turningOn);
    return true;
}


bool KDuzTakeNodeContainer::LeavesOutOfWaitingTake(int index) const {
    bool leftOut = false;
    PeekPropertyAt(index, [&leftOut](KDuzProperty& property) { leftOut = LeftOutOfWaitingTake(property); });
    return leftOut;
}

bool KDuzTakeNodeContainer::LeftOutOfWaitingTake(const KDuzProperty& property) {
    const KProperty* bound = property.GetBoundProperty();
    return bound != nullptr && bound->HasInfoFlag(KPropertyInfo::kAnimatableSinceTakeWait);
}

bool KDuzTakeNodeContainer::TakesFollowValueOf(const char* name) const {
    if (mTakeContentPending || TakeNodes().empty()) return false;
    KDuzTakeNode* current = mCurrentTake >= 0 && mCurrentTake < static_cast<int>(TakeNodes().size())
                                ? TakeNodes()[static_cast<size_t>(mCurrentTake)]
                                : nullptr;
    return FindPropertyCurveNode(current, name) != nullptr || FindPropertyCurveNode(TakeNodes().front(), name) != nullptr;
}

void KDuzTakeNodeContainer::PropertyChanged(KDuzProperty& property) {
    if (!property.GetFlag(kDuzPropertyAnimatable)) return;
    // A waiting take reads the values when it is filled.
    if (mTakeContentPending) return;
    KDuzTakeNode* current = CurrentTakeQuiet();
    if (current == nullptr || current->GetCurveNode() == nullptr) return;
    UpdateTakeCurves(property, current);
    KDuzTakeNode* first = GetDefaultTakeNode();
    if (first != current) UpdateTakeCurves(property, first);
}

}  // namespace duzsdk
