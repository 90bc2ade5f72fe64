#include "sdk/geometry/KDuzSurfaceMaterial.h"

#include "sdk/geometry/KDuzDestroyedObjectPlaces.h"
#include "sdk/geometry/KDuzLayerObjectHolders.h"
#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzPlugMaking.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/object/KDataType.h"
#include "sdk/object/KPlugType.h"
#include "sdk/object/KPropertySlotTable.h"
#include "sdk/object/KPropertyTemplate.h"
#include "sdk/object/KProperty.h"
#include "sdk/object/PropertyDataTypeMap.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

namespace duzsdk {

namespace {

constexpr int kTypeNumber = PlugTypeNumberOf("KDuzSurfaceMaterial_internal");
constexpr const char* kMaterialErrors[] = {kDuzMaterialErrorTakeNode};

enum class Kind { Text, Flag, Number, Triple };

struct BuiltInRow {
    const char* name;
    const char* dataType;
    Kind kind;
};

// In the order of EDuzMaterialProperty. The Lambert and Phong rows are
// checked against the public tables below, which give their defaults.
constexpr BuiltInRow kBuiltIns[eMaterialPropertyCount] = {
    {"ShadingModel", "KString", Kind::Text},
    {"MultiLayer", "Bool", Kind::Flag},
    {"EmissiveColor", "Color", Kind::Triple},
    {"EmissiveFactor", "Number", Kind::Number},
    {"AmbientColor", "Color", Kind::Triple},
    {"AmbientFactor", "Number", Kind::Number},
    {"DiffuseColor", "Color", Kind::Triple},
    {"DiffuseFactor", "Number", Kind::Number},
    {"Bump", "Vector", Kind::Triple},
    {"TransparentColor", "Color", Kind::Triple},
    {"TransparencyFactor", "Number", Kind::Number},
    {"SpecularColor", "Color", Kind::Triple},
    {"SpecularFactor", "Number", Kind::Number},
    {"ShininessExponent", "Number", Kind::Number},
    {"ReflectionColor", "Color", Kind::Triple},
    {"ReflectionFactor", "Number", Kind::Number},
};

constexpr bool RowsMatch(const KDuzMaterialPropertyRow* rows, size_t count, int first) {
    for (size_t i = 0; i < count; ++i) {
        if (std::string_view(rows[i].name) != kBuiltIns[first + static_cast<int>(i)].name ||
            std::string_view(rows[i].dataType) != kBuiltIns[first + static_cast<int>(i)].dataType)
            return false;
    }
    return true;
}
static_assert(kDuzMaterialBuiltInCount + std::size(kDuzLambertProperties) == kDuzLambertBuiltInCount);
static_assert(kDuzLambertBuiltInCount + std::size(kDuzPhongProperties) == eMaterialPropertyCount);
static_assert(RowsMatch(kDuzLambertProperties, std::size(kDuzLambertProperties), kDuzMaterialBuiltInCount));
static_assert(RowsMatch(kDuzPhongProperties, std::size(kDuzPhongProperties), kDuzLambertBuiltInCount));

constexpr int kBuiltInInfoFlags = KPropertyInfo::kOwned | KPropertyInfo::kOwnedName;

// Getter and setter of built-in Id: they read and write the value the
// internal object keeps, so that the value outlives its property.
template <int Id>
void BuiltInGetter(KPlug* owner, void* out) {
    const auto* internal = static_cast<const KDuzSurfaceMaterial_internal*>(owner);
    if (internal == nullptr || out == nullptr) return;
    const double* values = internal->Values(Id);
    switch (kBuiltIns[Id].kind) {
        case Kind::Text: *static_cast<KString*>(out) = internal->ShadingModelText(); break;
        case Kind::Flag: *static_cast<bool*>(out) = values[0] != 0.0; break;
        case Kind::Number: *static_cast<double*>(out) = values[0]; break;
        case Kind::Triple: std::memcpy(static_cast<KgeTVector*>(out)->Data(), values, 4 * sizeof(double)); break;
    }
}

template <int Id>
void BuiltInSetter(KPlug* owner, const void* in) {
    auto* internal = static_cast<KDuzSurfaceMaterial_internal*>(owner);
    if (internal == nullptr || in == nullptr) return;
    switch (kBuiltIns[Id].kind) {
        case Kind::Text: internal->SetShadingModelText(*static_cast<const KString*>(in)); break;
        case Kind::Flag: {
            const double flag = *static_cast<const bool*>(in) ? 1.0 : 0.0;
            internal->StoreValues(Id, &flag, 1);
            break;
        }
        case Kind::Number: internal->StoreValues(Id, static_cast<const double*>(in), 1); break;
        case Kind::Triple: internal->StoreValues(Id, static_cast<const KgeTVector*>(in)->Data(), 4); break;
    }
}

struct Accessors {
    KPropertyGetter getter;
    KPropertySetter setter;
};

template <std::size_t... I>
constexpr std::array<Accessors, sizeof...(I)> MakeAccessors(std::index_sequence<I...>) {
    return {{Accessors{&BuiltInGetter<static_cast<int>(I)>, &BuiltInSetter<static_cast<int>(I)>}...}};
}

constexpr std::array<Accessors, eMaterialPropertyCount> kAccessors =
    MakeAccessors(std::make_index_sequence<eMaterialPropertyCount>());

// The default of a built-in number or colour: the public tables' value; a
// stored vector carries w = 1 as the internal vector templates do.
constexpr int WidthOf(Kind kind) { return kind == Kind::Triple ? 4 : kind == Kind::Text ? 0 : 1; }
constexpr bool WidthsMatch() {
    for (int id = 0; id < eMaterialPropertyCount; ++id)
        if (KDuzSurfaceMaterial_internal::kValueWidths[id] != WidthOf(kBuiltIns[id].kind)) return false;
    return true;
}
static_assert(WidthsMatch(), "a built-in's stored width follows its kind");

// Writes the built-in's width of doubles (see kValueWidths).
constexpr void DefaultValues(int id, double* out) {
    const int width = WidthOf(kBuiltIns[id].kind);
    for (int i = 0; i < width; ++i) out[i] = i == 3 ? 1.0 : 0.0;
    // The shading model and the flag start empty. The row is chosen by index,
    // not tested as a pointer: gcc's undefined-behaviour checks refuse an
    // array element's address compared with null in a constant expression.
    if (id < kDuzMaterialBuiltInCount || id >= eMaterialPropertyCount) return;
    const KDuzMaterialPropertyRow& row = id < kDuzLambertBuiltInCount
                                             ? kDuzLambertProperties[id - kDuzMaterialBuiltInCount]
                                             : kDuzPhongProperties[id - kDuzLambertBuiltInCount];
    const int count = kBuiltIns[id].kind == Kind::Triple ? 3 : 1;
    for (int i = 0; i < count; ++i) out[i] = row.value[i];
}

// Where each built-in's defaults start in kDefaultValues.
constexpr std::array<int, eMaterialPropertyCount + 1> kValueOffsets = [] {
    std::array<int, eMaterialPropertyCount + 1> offsets{};
    for (int id = 0; id < eMaterialPropertyCount; ++id)
        offsets[id + 1] = offsets[id] + KDuzSurfaceMaterial_internal::kValueWidths[id];
    return offsets;
}();

// Every built-in's default, packed by width; a material keeps only the
// values that differ from these.
constexpr auto kDefaultValues = [] {
    std::array<double, kValueOffsets[eMaterialPropertyCount]> values{};
    for (int id = 0; id < eMaterialPropertyCount; ++id) DefaultValues(id, values.data() + kValueOffsets[id]);
    return values;
}();

constexpr const char* kShadingModelDefaults[] = {"unknown", "Lambert", "Phong"};

template <typename T>
T* CreateThrough(KDuzSdkManager* manager, const KClassId& classId, const char* name) {
    if (manager == nullptr) return nullptr;
    KDuzPlug* plug = manager->CreateObject(classId, name);
    // The class's own creator made it, nearly always: the cast then needs
    // no search of the class hierarchy (a file makes materials by the
    // hundred thousand).
    if (plug != nullptr && typeid(*plug) == typeid(T)) return static_cast<T*>(plug);
    return dynamic_cast<T*>(plug);
}

template <typename T>
KDuzPlug* ConstructAndPostCreate(KDuzSdkManager* manager, const char* name) {
    // The constructor made the internal object; PostCreate keeps it.
    return KDuzMakePlug([&] { return new T(manager, name); });
}

// What a built-in's setter would store, without its property. A colour's
// fourth component keeps what it holds, as it does when a handle stores
// three components.
void StoreValueInto(KDuzSurfaceMaterial_internal& internal, int id, const void* value) {
    switch (kBuiltIns[id].kind) {
        case Kind::Text: internal.SetShadingModelText(*static_cast<const KString*>(value)); break;
        case Kind::Flag: {
            const double flag = *static_cast<const bool*>(value) ? 1.0 : 0.0;
            internal.StoreValues(id, &flag, 1);
            break;
        }
        case Kind::Number: internal.StoreValues(id, static_cast<const double*>(value), 1); break;
        case Kind::Triple: internal.StoreValues(id, static_cast<const double*>(value), 3); break;
    }
}

}  // namespace

// ---- internal --------------------------------------------------------------------

namespace {

const KPropertySlotTable* SlotTableOf(int builtInCount, KPropertySlotTable::Factory factory) {
    auto make = [factory](int count) {
        std::vector<KPropertySlotTable::Row> rows;
        for (int i = 0; i < count; ++i) {
            const Accessors& accessors = kAccessors[static_cast<size_t>(i)];
            rows.push_back({kBuiltIns[i].name, kBuiltInInfoFlags, kBuiltIns[i].dataType, 0, accessors.getter,
                            accessors.setter});
        }
        return KPropertySlotTable(std::move(rows), factory);
    };
    static const KPropertySlotTable base = make(kDuzMaterialBuiltInCount);
    static const KPropertySlotTable lambert = make(kDuzLambertBuiltInCount);
    static const KPropertySlotTable phong = make(eMaterialPropertyCount);
    if (builtInCount <= kDuzMaterialBuiltInCount) return &base;
    if (builtInCount <= kDuzLambertBuiltInCount) return &lambert;
    return &phong;
}

}  // namespace

KDuzSurfaceMaterial_internal::KDuzSurfaceMaterial_internal(KDuzSurfaceMaterial* material, int builtInCount)
    : KDuzTakeNodeContainer_internal(material) {
    const KPropertySlotTable* table = SlotTableOf(builtInCount, &MakeSlot);
    mBuiltInCount = static_cast<std::int8_t>(table->GetCount());
    ListSlots(table);
}

const double* KDuzSurfaceMaterial_internal::DefaultValues(int id) {
    return id >= 0 && id < eMaterialPropertyCount ? kDefaultValues.data() + kValueOffsets[id] : nullptr;
}

void KDuzSurfaceMaterial_internal::StoreValues(int id, const double* values, int count) {
    if (id < 0 || id >= mBuiltInCount || values == nullptr) return;
    const int width = kValueWidths[id];
    if (width == 0) return;
    if (count > width) count = width;
    // The components not given keep what the value holds.
    double merged[4];
    const double* held = Values(id);
    bool same = true;
    for (int i = 0; i < width; ++i) {
        merged[i] = i < count ? values[i] : held[i];
        same = same && std::bit_cast<std::uint64_t>(merged[i]) == std::bit_cast<std::uint64_t>(held[i]);
    }
    // What it holds already, bit for bit (a reader's factor of 1 mostly).
    if (same) return;
    mValues.Store(id, merged, width, DefaultValues(id));
}

const char* KDuzSurfaceMaterial_internal::DefaultShadingModel() const {
    return mBuiltInCount <= kDuzMaterialBuiltInCount   ? kShadingModelDefaults[0]
           : mBuiltInCount <= kDuzLambertBuiltInCount ? kShadingModelDefaults[1]
                                                      : kShadingModelDefaults[2];
}

KString KDuzSurfaceMaterial_internal::ShadingModelText() const {
    if (mShadingModel == nullptr) return KString(DefaultShadingModel());
    return KString(mShadingModel->data(), static_cast<int>(mShadingModel->size()));
}

void KDuzSurfaceMaterial_internal::SetShadingModelText(const KString& text) {
    const std::string_view value(text.Buffer(), static_cast<size_t>(text.Length()));
    if (value == DefaultShadingModel()) {
        mShadingModel.reset();
    } else if (mShadingModel != nullptr) {
        mShadingModel->assign(value);
    } else {
        mShadingModel = std::make_unique<std::string>(value);
    }
}

int KDuzSurfaceMaterial_internal::FlagsOfUnmade(int id) const {
    if (mKeptFlags != nullptr) return mKeptFlags[id];
    return (mReadMarks >> id) & 1u ? 8 : 0;
}

KPlugTypeInfo* KDuzSurfaceMaterial_internal::GetPlugTypeInfo() const {
    return PlugTypeInfoGetRecord(kTypeNumber);
}

int KDuzSurfaceMaterial_internal::GetStaticTypeNumber() const { return kTypeNumber; }

void KDuzSurfaceMaterial_internal::MakeSlot(KObject* owner, int slot) {
    auto* internal = static_cast<KDuzSurfaceMaterial_internal*>(owner);
    if (internal == nullptr || slot < 0 || slot >= internal->mBuiltInCount) return;
    // Made the way binding a public property makes an internal one, so
    // that a handle made late shows what an early one did.
    const PropertyDataType type = PropertyDataTypeFromName(kBuiltIns[slot].dataType);
    const KDataType* dataType = KDataTypeFindByName(type.GetName());
    int code = dataType != nullptr ? KDataTypeToPropertyTypeCode(dataType) : KPropertyTypeFromName(type.GetName());
    if (code == eKPropCharPtr) code = eKPropString;
    KProperty* property = internal->AddNewProperty(kBuiltIns[slot].name, code, dataType, false);
    if (property == nullptr) return;
    property->InitPropertyFlags(internal->FlagsOfUnmade(slot));
    property->GetInfo().getter = kAccessors[static_cast<size_t>(slot)].getter;
    property->GetInfo().setter = kAccessors[static_cast<size_t>(slot)].setter;
    // The template keeps a copy of the value it last read.
    property->GetValue(nullptr);
}

void KDuzSurfaceMaterial_internal::SlotReleased(int slot, KProperty* property) {
    // The value lives here already; the flags are kept for the next time.
    if (slot >= 0 && slot < eMaterialPropertyCount && property != nullptr) {
        const int flags = property->GetPropertyFlags();
        if (mKeptFlags == nullptr && (flags & ~8) != 0) {
            mKeptFlags = std::make_unique<int[]>(eMaterialPropertyCount);
            for (int id = 0; id < eMaterialPropertyCount; ++id) mKeptFlags[id] = FlagsOfUnmade(id);
        }
        if (mKeptFlags != nullptr) {
            mKeptFlags[slot] = flags;
        } else if (flags & 8) {
            mReadMarks = static_cast<std::uint16_t>(mReadMarks | (1u << slot));
        } else {
            mReadMarks = static_cast<std::uint16_t>(mReadMarks & ~(1u << slot));
        }
    }
    KDuzTakeNodeContainer_internal::SlotReleased(slot, property);
}

bool KDuzSurfaceMaterial_internal::StoresQuietly(int id) const {
    if (id < 0 || id >= mBuiltInCount || GetPropertyCount() <= id || PeekProperty(id) != nullptr) return false;
    return !HasListeners() && GetOwner() == nullptr && (!KPlugSystemIsActive() || GetContainer() == nullptr);
}

void KDuzSurfaceMaterial_internal::MarkRead(int id) {
    if (id < 0 || id >= mBuiltInCount) return;
    // Without events, as no handle shows it: a reader's flag update sets
    // flag 8 whatever the file's letters say.
    if (KProperty* made = PeekProperty(id)) made->InitPropertyFlags(made->GetPropertyFlags() | 8);
    else if (mKeptFlags != nullptr) mKeptFlags[id] |= 8;
    else mReadMarks = static_cast<std::uint16_t>(mReadMarks | (1u << id));
}

// ---- material ------------------------------------------------------------------------

KDuzSurfaceMaterial::KDuzSurfaceMaterial(KDuzSdkManager* manager, const char* name)
    : KDuzSurfaceMaterial(manager, name, kDuzMaterialBuiltInCount) {}

KDuzSurfaceMaterial::KDuzSurfaceMaterial(KDuzSdkManager* manager, const char* name, int builtInCount)
    : KDuzTakeNodeContainer(manager, name) {
    auto* internal = new KDuzSurfaceMaterial_internal(this, builtInCount);
    SetInternalObject(internal);
    WrapInternalProperties();
    // A fresh material's take holds no channels (no built-in is animatable
    // before it is made): the take object waits until something asks. Its
    // shading model is its class's until it is set.
    CreateDefaultTakeNodeLater();
}

KDuzSurfaceMaterial::~KDuzSurfaceMaterial() = default;

KErrorState& KDuzSurfaceMaterial::MaterialError() {
    if (mMaterialError == nullptr) mMaterialError = std::make_unique<KErrorState>(kMaterialErrors, 1);
    return *mMaterialError;
}

KDuzSurfaceMaterial* KDuzSurfaceMaterial::Create(KDuzSdkManager* manager, const char* name) {
    return CreateThrough<KDuzSurfaceMaterial>(manager, ClassId(), name);
}

KDuzPlug* KDuzSurfaceMaterial::ClassCreator(KDuzSdkManager* manager, const char* name) {
    return ConstructAndPostCreate<KDuzSurfaceMaterial>(manager, name);
}

KClassId KDuzSurfaceMaterial::ClassId() { return KDuzClassIdOf(eDuzClassSurfaceMaterial); }

KClassId KDuzSurfaceMaterial::GetClassId() const { return ClassId(); }

void KDuzSurfaceMaterial::DestroyContents(bool recursive, bool dependents) {
    // Before the layers let go of it: whether they name it decides.
    KDuzKeepPlacesOfDestroyed(*this);
    if (KDuzLayerObjectHolders* holders = KDuzLayerObjectHolders::Of(GetSdkManager(), false)) holders->Forget(this);
    KDuzTakeNodeContainer::DestroyContents(recursive, dependents);
}

KDuzSurfaceMaterial_internal* KDuzSurfaceMaterial::Twin() const {
    return static_cast<KDuzSurfaceMaterial_internal*>(const_cast<KDuzSurfaceMaterial*>(this)->GetInternalObject());
}

int KDuzSurfaceMaterial::EntryOfBuiltIn(int id) const {
    const KDuzSurfaceMaterial_internal* internal = Twin();
    if (internal == nullptr || id < 0 || id >= internal->GetBuiltInCount()) return -1;
    return FindEntryOfInternalSlot(id);
}

KDuzProperty KDuzSurfaceMaterial::GetBuiltIn(EDuzMaterialProperty id) const {
    const int index = EntryOfBuiltIn(id);
    if (index >= 0) return GetPropertyAt(index);
    // Taken out of the slots (renamed or removed): by name, as before.
    const KDuzSurfaceMaterial_internal* internal = Twin();
    if (internal == nullptr || id < 0 || id >= internal->GetBuiltInCount()) return KDuzProperty::Invalid;
    return FindPropertyOfType(kBuiltIns[id].name, PropertyDataTypeFromName(kBuiltIns[id].dataType), true);
}

void KDuzSurfaceMaterial::StoreBuiltIn(int id, const void* value, int kind) {
    KDuzSurfaceMaterial_internal* internal = Twin();
    if (internal == nullptr || id < 0 || id >= internal->GetBuiltInCount()) return;
    // The entry of a built-in checked above (EntryOfBuiltIn without asking
    // for the twin again): a reader stores a value or two of every material.
    const int index = FindEntryOfInternalSlot(id);
    if (index >= 0 && !IsPropertyHandleMade(index) && internal->StoresQuietly(id)) {
        StoreValueInto(*internal, id, value);
        return;
    }
    KDuzProperty property = GetBuiltIn(static_cast<EDuzMaterialProperty>(id));
    if (property.IsValid()) property.SetValue(value, kind);
}

void KDuzSurfaceMaterial::StoreBuiltInValue(int id, const void* value) { StoreValueInto(*Twin(), id, value); }

int KDuzSurfaceMaterial::GetBuiltInCount() const {
    const KDuzSurfaceMaterial_internal* internal = Twin();
    return internal != nullptr ? internal->GetBuiltInCount() : 0;
}

const char* KDuzSurfaceMaterial::GetBuiltInName(int id) {
    return id >= 0 && id < eMaterialPropertyCount ? kBuiltIns[id].name : nullptr;
}

int KDuzSurfaceMaterial::GetBuiltInValueKind(int id) {
    if (id < 0 || id >= eMaterialPropertyCount) return 0;
    switch (kBuiltIns[id].kind) {
        case Kind::Text: return eValueKindString;
        case Kind::Flag: return eValueKindBool;
        case Kind::Number: return eValueKindDouble;
        case Kind::Triple: return eValueKindDouble3;
    }
    return 0;
}

bool KDuzSurfaceMaterial::TakesReadValuesQuietly() const {
    // A class of a user's own may hear what a reader reports.
    const std::type_info& type = typeid(*this);
    if (type != typeid(KDuzSurfaceMaterial) && type != typeid(KDuzSurfaceLambert) && type != typeid(KDuzSurfacePhong))
        return false;
    const KDuzSurfaceMaterial_internal* internal = Twin();
    if (internal == nullptr || GetPropertyCount() != internal->GetBuiltInCount()) return false;
    // What may hear a store is the internal object's own: asked once, with
    // the first slot; the others need only be slots never made that store.
    if (!internal->MayStoreUnmadeSlotQuietly(0)) return false;
    // The type a listed slot shows follows the data-type map, which a
    // program may change.
    const KPropertySlotTable* table = internal->GetSlotTable();
    const std::uint64_t epoch = PropertyDataTypeMapEpoch();
    for (int id = 0; id < internal->GetBuiltInCount(); ++id) {
        const KPropertySlotTable::Row* row = internal->GetUnmadeSlotRow(id);
        if (row == nullptr || row->store == nullptr || GetInternalSlotAt(id) != id || IsPropertyHandleMade(id) ||
            table->GetDataType(id, epoch, &PropertyDataTypeFromName).GetValueKind() != GetBuiltInValueKind(id))
            return false;
    }
    return true;
}

void KDuzSurfaceMaterial::TakeReadValue(int id, const void* value) {
    KDuzSurfaceMaterial_internal* internal = Twin();
    if (internal == nullptr || id < 0 || id >= internal->GetBuiltInCount() || value == nullptr) return;
    StoreBuiltInValue(id, value);
    internal->MarkRead(id);
}

KString KDuzSurfaceMaterial::GetShadingModelText() const {
    const KDuzSurfaceMaterial_internal* internal = Twin();
    return internal != nullptr ? internal->ShadingModelText() : KString();
}

void KDuzSurfaceMaterial::SetShadingModelText(const KString& text) {
    StoreBuiltIn(eMaterialShadingModel, &text, eValueKindString);
}

bool KDuzSurfaceMaterial::GetMultiLayerValue() const {
    const KDuzSurfaceMaterial_internal* internal = Twin();
    return internal != nullptr && internal->Values(eMaterialMultiLayer)[0] != 0.0;
}

void KDuzSurfaceMaterial::SetMultiLayerValue(bool multiLayer) {
    StoreBuiltIn(eMaterialMultiLayer, &multiLayer, eValueKindBool);
}

double KDuzSurfaceMaterial::GetBuiltInDouble(EDuzMaterialProperty id) const {
    const KDuzSurfaceMaterial_internal* internal = Twin();
    if (internal == nullptr || id < 0 || id >= internal->GetBuiltInCount() || kBuiltIns[id].kind != Kind::Number)
        return 0.0;
    return internal->Values(id)[0];
}

KDuzSurfaceMaterial::Vector3 KDuzSurfaceMaterial::GetBuiltInDouble3(EDuzMaterialProperty id) const {
    const KDuzSurfaceMaterial_internal* internal = Twin();
    if (internal == nullptr || id < 0 || id >= internal->GetBuiltInCount() || kBuiltIns[id].kind != Kind::Triple)
        return Vector3(0.0, 0.0, 0.0);
    const double* values = internal->Values(id);
    return Vector3(values[0], values[1], values[2]);
}

void KDuzSurfaceMaterial::SetBuiltInDouble(EDuzMaterialProperty id, double value) {
    if (id >= 0 && id < eMaterialPropertyCount && kBuiltIns[id].kind == Kind::Number)
        StoreBuiltIn(id, &value, eValueKindDouble);
}

void KDuzSurfaceMaterial::SetBuiltInDouble3(EDuzMaterialProperty id, const Vector3& value) {
    if (id >= 0 && id < eMaterialPropertyCount && kBuiltIns[id].kind == Kind::Triple)
        StoreBuiltIn(id, &value, eValueKindDouble3);
}

bool KDuzSurfaceMaterial::CopyBuiltInAt(const KDuzSurfaceMaterial& source, int index) {
    const KDuzSurfaceMaterial_internal* from = source.Twin();
    const int slot = source.GetInternalSlotAt(index);
    if (from == nullptr || slot < 0 || slot >= from->GetBuiltInCount()) return false;
    // The first property of that name here is the same built-in, so it is
    // the one of that data type a search by name and type finds.
    const int target = EntryOfBuiltIn(slot);
    if (target < 0 || FindPropertyIndex(kBuiltIns[slot].name) != target) return false;
    const double* values = from->Values(slot);
    switch (kBuiltIns[slot].kind) {
        case Kind::Text: {
            const KString text = from->ShadingModelText();
            StoreBuiltIn(slot, &text, eValueKindString);
            break;
        }
        case Kind::Flag: {
            const bool flag = values[0] != 0.0;
            StoreBuiltIn(slot, &flag, eValueKindBool);
            break;
        }
        case Kind::Number: StoreBuiltIn(slot, &values[0], eValueKindDouble); break;
        case Kind::Triple: {
            const Vector3 triple(values[0], values[1], values[2]);
            StoreBuiltIn(slot, &triple, eValueKindDouble3);
            break;
        }
    }
    return true;
}

void KDuzSurfaceMaterial::CopyBuiltIns(const KDuzSurfaceMaterial& source, int first, int last) {
    const KDuzSurfaceMaterial_internal* from = source.Twin();
    if (from == nullptr) return;
    for (int id = first; id < last && id < from->GetBuiltInCount(); ++id) {
        const auto which = static_cast<EDuzMaterialProperty>(id);
        if (kBuiltIns[id].kind == Kind::Triple) {
            const Vector3 value = source.GetBuiltInDouble3(which);
            StoreBuiltIn(id, &value, eValueKindDouble3);
        } else if (kBuiltIns[id].kind == Kind::Number) {
            const double value = source.GetBuiltInDouble(which);
            StoreBuiltIn(id, &value, eValueKindDouble);
        }
    }
}

KDuzObject* KDuzSurfaceMaterial::Clone(int cloneType) {
    if (cloneType != 2) return nullptr;
    KDuzSurfaceMaterial* clone = Create(GetSdkManager(), GetName());
    if (clone != nullptr) clone->CopyFrom(*this);
    return clone;
}

KDuzSurfaceMaterial& KDuzSurfaceMaterial::CopyFrom(const KDuzSurfaceMaterial& source) {
    if (&source == this) return *this;
    // The container drops its curve links before the take nodes they point
    // into, and links the copied default take again.
    CopyTakeNodes(source);
    const int count = source.GetPropertyCount();
    for (int i = 0; i < count; ++i) {
        // Built-ins on both sides go value to value: a copy (or a clone)
        // makes no handles either.
        if (CopyBuiltInAt(source, i)) continue;
        // The source is only read: its properties stay without handles.
        source.PeekPropertyAt(i, [&](KDuzProperty& from) {
            if (!from.IsValid()) return;
            KDuzProperty to = FindPropertyOfType(from.GetName(), from.GetDataType(), true);
            // A property of that name but another type stays; one of the
            // source's type is made beside it.
            if (!to.IsValid()) to = KDuzProperty::Create(this, from.GetName(), from.GetDataType(), "", true);
            if (to.IsValid()) to.CopyValue(from);
        });
    }
    return *this;
}

bool KDuzSurfaceMaterial::IsEqual(const KDuzSurfaceMaterial& other) const {
    // Both sides are only read: their properties stay without handles. The
    // other's indices by name, so that the look-ups stay linear.
    std::unordered_map<std::string, std::vector<int>> theirIndices;
    for (int j = 0; j < other.GetPropertyCount(); ++j) theirIndices[other.GetPropertyNameAt(j)].push_back(j);
    bool equal = true;
    for (int i = 0; i < GetPropertyCount() && equal; ++i) {
        PeekPropertyAt(i, [&](KDuzProperty& mine) {
            const auto named = theirIndices.find(mine.GetName());
            bool found = false;
            // The first of that name and data type, as FindPropertyOfType finds it.
            for (size_t k = 0; named != theirIndices.end() && k < named->second.size() && !found; ++k) {
                other.PeekPropertyAt(named->second[k], [&](KDuzProperty& theirs) {
                    if (!theirs.IsValid() || theirs.GetDataType() != mine.GetDataType()) return;
                    found = true;
                    equal = mine.ValueEquals(theirs);
                });
            }
            if (!found) equal = false;
        });
    }
    return equal;
}

void KDuzSurfaceMaterial::AddPropertiesToTakeNode(KDuzTakeNode* takeNode) {
    KDuzObject_internal* internal = GetInternalObject();
    if (internal == nullptr || takeNode == nullptr) return;
    for (int i = 0; i < internal->GetPropertyCount(); ++i) {
        // Built-ins not made are not animatable: they stay unmade.
        if (!(internal->GetPropertyInfoFlags(i) & KPropertyInfo::kAnimatable)) continue;
        KProperty* property = internal->GetProperty(i);
        if (property != nullptr && property->TestInfoFlag2()) AddPropertyCurveNodes(property, takeNode);
    }
}

bool KDuzSurfaceMaterial::GetLateHandleSettings(const KProperty* property, int slot, int infoFlags, unsigned& flags,
                                                double& minimum, double& maximum) const {
    const KDuzSurfaceMaterial_internal* internal = Twin();
    if (internal == nullptr) return false;
    // Known by its getter, not by its slot: a built-in keeps it when a
    // rename or removal takes the properties out of their slots. A slot
    // not made yet is a built-in's.
    bool builtIn = property == nullptr && slot >= 0 && slot < internal->GetBuiltInCount();
    if (property != nullptr && property->GetOwnerObject() == internal) {
        for (int id = 0; id < internal->GetBuiltInCount() && !builtIn; ++id)
            builtIn = property->GetInfo().getter == kAccessors[static_cast<size_t>(id)].getter;
    }
    if (!builtIn) return false;
    // As a built-in handle made with the material: flagged built-in, with
    // open limits; flag 8 of the internal property is not a letter of it.
    flags = kDuzPropertyBuiltIn;
    if (infoFlags & KPropertyInfo::kAnimatable) flags |= kDuzPropertyAnimatable;
    if (infoFlags & KPropertyInfo::kUser) flags |= kDuzPropertyUser;
    if (infoFlags & 0x080) flags |= kDuzPropertyInfo128;
    minimum = -HUGE_VAL;
    maximum = HUGE_VAL;
    return true;
}

bool KDuzSurfaceMaterial::StoresReadValueWithoutHandle(int index) const {
    // A material's report of a change of a property that is not animatable
    // does nothing; its built-ins keep their values without properties.
    const KDuzSurfaceMaterial_internal* internal = Twin();
    const int slot = GetInternalSlotAt(index);
    return internal != nullptr && slot >= 0 && slot < internal->GetBuiltInCount();
}

void KDuzSurfaceMaterial::PropertyReadWithoutHandle(int index) {
    KDuzSurfaceMaterial_internal* internal = Twin();
    const int slot = GetInternalSlotAt(index);
    if (internal != nullptr && slot >= 0 && slot < internal->GetBuiltInCount()) internal->MarkRead(slot);
}

// ---- Lambert -------------------------------------------------------------------------

KDuzSurfaceLambert::KDuzSurfaceLambert(KDuzSdkManager* manager, const char* name)
    : KDuzSurfaceLambert(manager, name, kDuzLambertBuiltInCount) {}

KDuzSurfaceLambert::KDuzSurfaceLambert(KDuzSdkManager* manager, const char* name, int builtInCount)
    : KDuzSurfaceMaterial(manager, name, builtInCount) {}

KDuzSurfaceLambert::~KDuzSurfaceLambert() = default;

KDuzSurfaceLambert* KDuzSurfaceLambert::Create(KDuzSdkManager* manager, const char* name) {
    return CreateThrough<KDuzSurfaceLambert>(manager, ClassId(), name);
}

KDuzPlug* KDuzSurfaceLambert::ClassCreator(KDuzSdkManager* manager, const char* name) {
    return ConstructAndPostCreate<KDuzSurfaceLambert>(manager, name);
}

KClassId KDuzSurfaceLambert::ClassId() { return KDuzClassIdOf(eDuzClassSurfaceLambert); }

KClassId KDuzSurfaceLambert::GetClassId() const { return ClassId(); }

KDuzObject* KDuzSurfaceLambert::Clone(int cloneType) {
    if (cloneType != 2) return nullptr;
    KDuzSurfaceLambert* clone = Create(GetSdkManager(), GetName());
    if (clone != nullptr) clone->CopyFrom(*this);
    return clone;
}

KDuzSurfaceMaterial& KDuzSurfaceLambert::CopyFrom(const KDuzSurfaceMaterial& source) {
    KDuzSurfaceMaterial::CopyFrom(source);
    const auto* lambert = dynamic_cast<const KDuzSurfaceLambert*>(&source);
    if (lambert == nullptr || lambert == this) return *this;
    CopyBuiltIns(*lambert, kDuzMaterialBuiltInCount, kDuzLambertBuiltInCount);
    return *this;
}

// ---- Phong ---------------------------------------------------------------------------

KDuzSurfacePhong::KDuzSurfacePhong(KDuzSdkManager* manager, const char* name)
    : KDuzSurfaceLambert(manager, name, eMaterialPropertyCount) {}

KDuzSurfacePhong::~KDuzSurfacePhong() = default;

KDuzSurfacePhong* KDuzSurfacePhong::Create(KDuzSdkManager* manager, const char* name) {
    return CreateThrough<KDuzSurfacePhong>(manager, ClassId(), name);
}

KDuzPlug* KDuzSurfacePhong::ClassCreator(KDuzSdkManager* manager, const char* name) {
    return ConstructAndPostCreate<KDuzSurfacePhong>(manager, name);
}

KClassId KDuzSurfacePhong::ClassId() { return KDuzClassIdOf(eDuzClassSurfacePhong); }

KClassId KDuzSurfacePhong::GetClassId() const { return ClassId(); }

KDuzObject* KDuzSurfacePhong::Clone(int cloneType) {
    if (cloneType != 2) return nullptr;
    KDuzSurfacePhong* clone = Create(GetSdkManager(), GetName());
    if (clone != nullptr) clone->CopyFrom(*this);
    return clone;
}

KDuzSurfaceMaterial& KDuzSurfacePhong::CopyFrom(const KDuzSurfaceMaterial& source) {
    KDuzSurfaceLambert::CopyFrom(source);
    const auto* phong = dynamic_cast<const KDuzSurfacePhong*>(&source);
    if (phong == nullptr || phong == this) return *this;
    CopyBuiltIns(*phong, kDuzLambertBuiltInCount, eMaterialPropertyCount);
    return *this;
}

}  // namespace duzsdk
