/*
 * Wraps one owned curve filter behind the SDK's object model, forwarding each filter call to it
 * and answering with an empty result (null name, mZero times, index 0, false, error ID -1)
 * whenever no filter is held. The template KDuzKFCurveFilterOf binds a concrete filter type to a
 * class from kFilterClasses by its index, makes that filter at construction and supplies the
 * creator and the typed Create. KDuzInstallCurveFilterCreators registers those creators with the
 * class tree by class.
 */
#include "sdk/animation/KDuzKFCurveFilters.h"

#include "sdk/animation/KFCurveFilterConstantKeyReducer.h"
#include "sdk/animation/KFCurveFilterMatrixConverter.h"
#include "sdk/animation/KFCurveFilterResample.h"
#include "sdk/animation/KFCurveFilterUnroll.h"
#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzPlugMaking.h"
#include "sdk/object/KDuzSdkManager.h"

namespace duzsdk {

namespace {

// Order matters: the ClassIndex of each explicit instantiation below indexes this array, so moving
// an entry changes which class id an instantiation reports.
constexpr EDuzClass kFilterClasses[] = {eDuzClassKFCurveFilterConstantKeyReducer,
                                        eDuzClassKFCurveFilterMatrixConverter, eDuzClassKFCurveFilterResample,
                                        eDuzClassKFCurveFilterUnroll};

}  // namespace

KDuzKFCurveFilters::KDuzKFCurveFilters(KDuzSdkManager* manager, const char* name) : KDuzObject(manager, name) {}

KDuzKFCurveFilters::~KDuzKFCurveFilters()
{
    // The destructor owns and deletes the filter; DestroyContents may already have deleted it and
    // left null.
    delete mFilter;
    mFilter = nullptr;
}

KClassId KDuzKFCurveFilters::ClassId() { return KDuzClassIdOf(eDuzClassKFCurveFilters); }
KClassId KDuzKFCurveFilters::GetClassId() const { return ClassId(); }

void KDuzKFCurveFilters::DestroyContents(bool recursive, bool dependents)
{
    delete mFilter;
    // Nulling is needed so the destructor that runs later deletes nothing twice, and so every
    // forwarding call after this gives its empty result.
    mFilter = nullptr;
    KDuzObject::DestroyContents(recursive, dependents);
}

const char* KDuzKFCurveFilters::GetName() const { return mFilter ? mFilter->GetName() : nullptr; }
// Without a filter, both times read as the member mZero rather than a time from a filter.
KTime KDuzKFCurveFilters::GetStartTime() const { return mFilter ? mFilter->GetStartTime() : mZero; }
void KDuzKFCurveFilters::SetStartTime(KTime time)
{
    if (mFilter) mFilter->SetStartTime(time);
}
KTime KDuzKFCurveFilters::GetStopTime() const { return mFilter ? mFilter->GetStopTime() : mZero; }
void KDuzKFCurveFilters::SetStopTime(KTime time)
{
    if (mFilter) mFilter->SetStopTime(time);
}
int KDuzKFCurveFilters::GetStartIndex(const KFCurve& curve) const { return mFilter ? mFilter->GetStartIndex(curve) : 0; }
int KDuzKFCurveFilters::GetStopIndex(const KFCurve& curve) const { return mFilter ? mFilter->GetStopIndex(curve) : 0; }
bool KDuzKFCurveFilters::NeedApply(KFCurveNode& node, bool recursive)
{
    return mFilter && mFilter->NeedApply(node, recursive);
}
bool KDuzKFCurveFilters::NeedApply(KFCurve** curves, int count) { return mFilter && mFilter->NeedApply(curves, count); }
bool KDuzKFCurveFilters::NeedApply(KFCurve& curve) { return mFilter && mFilter->NeedApply(curve); }
bool KDuzKFCurveFilters::Apply(KFCurveNode& node, bool recursive) { return mFilter && mFilter->Apply(node, recursive); }
bool KDuzKFCurveFilters::Apply(KFCurve** curves, int count) { return mFilter && mFilter->Apply(curves, count); }
bool KDuzKFCurveFilters::Apply(KFCurve& curve) { return mFilter && mFilter->Apply(curve); }
void KDuzKFCurveFilters::Reset()
{
    if (mFilter) mFilter->Reset();
}
// A pointer into the held filter, valid only while that filter lives; null without one.
KErrorState* KDuzKFCurveFilters::GetError() { return mFilter ? &mFilter->GetError() : nullptr; }
int KDuzKFCurveFilters::GetLastErrorID() const { return mFilter ? mFilter->GetLastErrorID() : -1; }
const char* KDuzKFCurveFilters::GetLastErrorString() const
{
    return mFilter ? mFilter->GetLastErrorString() : nullptr;
}

template <typename Filter, int ClassIndex>
KDuzKFCurveFilterOf<Filter, ClassIndex>::KDuzKFCurveFilterOf(KDuzSdkManager* manager, const char* name)
    : KDuzKFCurveFilters(manager, name)
{
    // Each instantiation makes its own Filter type here, so an object built through the
    // constructor starts with a filter rather than the empty answers.
    SetFilter(new Filter());
}

template <typename Filter, int ClassIndex>
KClassId KDuzKFCurveFilterOf<Filter, ClassIndex>::ClassId()
{
    // For example, ClassIndex 2 (the resample instantiation) gives the id of
    // eDuzClassKFCurveFilterResample.
    return KDuzClassIdOf(kFilterClasses[ClassIndex]);
}

template <typename Filter, int ClassIndex>
KDuzPlug* KDuzKFCurveFilterOf<Filter, ClassIndex>::ClassCreator(KDuzSdkManager* manager, const char* name)
{
    // The construction is wrapped in a lambda handed to KDuzMakePlug, and the plug it gives back
    // is returned.
    return KDuzMakePlug([&] { return new KDuzKFCurveFilterOf(manager, name); });
}

template <typename Filter, int ClassIndex>
KDuzKFCurveFilterOf<Filter, ClassIndex>* KDuzKFCurveFilterOf<Filter, ClassIndex>::Create(KDuzSdkManager* manager,
                                                                                        const char* name)
{
    // A null manager gives null without asking for any object.
    if (manager == nullptr) return nullptr;
    // The dynamic_cast yields null when the manager gives no object, or one that is not this very
    // instantiation.
    return dynamic_cast<KDuzKFCurveFilterOf*>(manager->CreateObject(ClassId(), name));
}

// The template's members are defined only in this file, so these four explicit instantiations are
// the only ones that exist to link against.
template class KDuzKFCurveFilterOf<KFCurveFilterConstantKeyReducer, 0>;
template class KDuzKFCurveFilterOf<KFCurveFilterMatrixConverter, 1>;
template class KDuzKFCurveFilterOf<KFCurveFilterResample, 2>;
template class KDuzKFCurveFilterOf<KFCurveFilterUnroll, 3>;

void KDuzInstallCurveFilterCreators()
{
    // Installed per class so the class tree can make each filter object from its class alone.
    KDuzClassTreeSetCreator(eDuzClassKFCurveFilterConstantKeyReducer, &KDuzKFCurveFilterConstantKeyReducer::ClassCreator);
    KDuzClassTreeSetCreator(eDuzClassKFCurveFilterMatrixConverter, &KDuzKFCurveFilterMatrixConverter::ClassCreator);
    KDuzClassTreeSetCreator(eDuzClassKFCurveFilterResample, &KDuzKFCurveFilterResample::ClassCreator);
    KDuzClassTreeSetCreator(eDuzClassKFCurveFilterUnroll, &KDuzKFCurveFilterUnroll::ClassCreator);
}

}  // namespace duzsdk
