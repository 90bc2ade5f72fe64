/*
 * Defines a video clip whose frame values, path and names live in a KDuzVideoData that several
 * videos can share through a shared pointer, so a clone shows the same values as its source. Its
 * internal object lists a table of property slots, one per data field, and makes a slot's property
 * only when asked. Each made property's getter and setter read and write the shared data. File
 * names pass both ways with a connected texture: the video hands a changed name to its first
 * destination texture, the texture hands it back, and the equal-text checks end the exchange.
 */
#include "sdk/geometry/KDuzVideo.h"

#include "platform/ThreadObject.h"
#include "sdk/base/KMemory.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzPlugMaking.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/object/KPlugType.h"
#include "sdk/object/KProperty.h"
#include "sdk/object/KPropertySlotTable.h"
#include "sdk/object/KPropertyTemplate.h"
#include "sdk/scene/KDuzLight.h"

#include <cstring>
#include <new>

namespace duzsdk {

namespace {

constexpr int kTypeNumber = PlugTypeNumberOf("KDuzVideo_internal");

constexpr const char* kInterlaceModeNames[] = {"Disk", "Memory", "Disk Async"};
constexpr const char* kAccessModeNames[] = {"None",           "Fields",          "Half Frame Even",
                                            "Half Frame Odd", "Full Frame Even", "Full Frame Odd",
                                            "Full Frame Even/Odd", "Full Frame Odd/Even"};

// Returns the text at `value`, or null outside 0..N-1; for example, NameAt(kInterlaceModeNames, 3)
// is null because that table has three entries.
template <size_t N>
const char* NameAt(const char* const (&names)[N], int value) {
    return value >= 0 && static_cast<size_t>(value) < N ? names[value] : nullptr;
}

// Fixes the enumeration at compile time, giving the plain function pointer an enum property's text
// list needs. The plug argument is not used.
template <int Enumeration>
const char* EnumCallback(KPlug*, int index) {
    return KDuzVideoEnumName(Enumeration, index);
}

// Null when the owner is not a video's internal object. In that case the field accessors below
// leave the output untouched and store nothing.
KDuzVideoData* DataOf(KPlug* owner) {
    auto* internal = dynamic_cast<KDuzVideo_internal*>(owner);
    return internal != nullptr ? &internal->Data() : nullptr;
}

// Accessors that bind a value property to one field of the video's data, so
// that videos sharing the data show the same values.
template <typename T, T KDuzVideoData::*Field>
void GetField(KPlug* owner, void* out) {
    if (KDuzVideoData* data = DataOf(owner)) *static_cast<T*>(out) = data->*Field;
}

template <typename T, T KDuzVideoData::*Field>
void SetField(KPlug* owner, const void* in) {
    if (KDuzVideoData* data = DataOf(owner)) data->*Field = *static_cast<const T*>(in);
}

// Hands out the data's own character pointer without copying it, or null when there is no data.
void GetPathField(KPlug* owner, void* out) {
    KDuzVideoData* data = DataOf(owner);
    *static_cast<const char**>(out) = data != nullptr ? data->GetPath() : nullptr;
}

void SetPathField(KPlug* owner, const void* in) {
    KDuzVideoData* data = DataOf(owner);
    // A null text is ignored and the stored path is kept.
    const char* text = *static_cast<const char* const*>(in);
    if (data != nullptr && text != nullptr) data->SetPath(text);
}

// The path as a slot not made reads and stores it: a text, as a string
// property's value travels (the made property's getter and setter pass the
// character pointer instead).
void ReadPathText(KPlug* owner, void* out) {
    KDuzVideoData* data = DataOf(owner);
    const char* path = data != nullptr ? data->GetPath() : nullptr;
    *static_cast<KString*>(out) = path != nullptr ? path : "";
}

void StorePathText(KPlug* owner, const void* in) {
    if (KDuzVideoData* data = DataOf(owner)) data->SetPath(static_cast<const KString*>(in)->Buffer());
}

// These flags are carried by every row; enum rows add the enum-callback flag so their texts come
// from KDuzVideoEnumName.
constexpr int kPlainInfo = KPropertyInfo::kOwned | KPropertyInfo::kOwnedName;
constexpr int kEnumInfo = kPlainInfo | KPropertyInfo::kEnumCallback;

template <typename T, T KDuzVideoData::*Field>
KPropertySlotTable::Row FieldRow(const char* name, const char* dataType, int infoFlags = kPlainInfo) {
    // Builds one row from the slot name, its flags and its shown data type, with accessors bound
    // to one data field at compile time.
    return {name, infoFlags, dataType, 0, &GetField<T, Field>, &SetField<T, Field>};
}

// In the order of KDuzVideo_internal::EProperty; the data types are those
// the made properties show.
const KPropertySlotTable& SlotTable(KPropertySlotTable::Factory factory) {
    using D = KDuzVideoData;
    // Built once, on the first call, with that call's factory; a factory passed on a later call is
    // ignored. A row's position is its slot number, so moving a row without matching the
    // enumeration's order would bind the wrong field.
    static const KPropertySlotTable table(
        {FieldRow<double, &D::frameRate>("FrameRate", "Number"),
         FieldRow<int, &D::lastFrame>("LastFrame", "Integer"),
         FieldRow<int, &D::width>("Width", "Integer"),
         FieldRow<int, &D::height>("Height", "Integer"),
         {"Path", kPlainInfo, "charptr", 0, &ReadPathText, &StorePathText},
         FieldRow<int, &D::startFrame>("StartFrame", "Integer"),
         FieldRow<int, &D::stopFrame>("StopFrame", "Integer"),
         FieldRow<double, &D::playSpeed>("PlaySpeed", "Number"),
         FieldRow<KTime, &D::offset>("Offset", "Time"),
         FieldRow<int, &D::interlaceMode>("InterlaceMode", "Enum", kEnumInfo),
         FieldRow<bool, &D::freeRunning>("FreeRunning", "Bool"),
         FieldRow<bool, &D::loop>("Loop", "Bool"),
         FieldRow<int, &D::accessMode>("AccessMode", "Enum", kEnumInfo)},
        factory);
    return table;
}

// Two null pointers count as different, so a null path never matches a name.
bool SameText(const char* a, const char* b) {
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

}  // namespace

// Returns null for an unknown enumeration or for a value outside its table.
const char* KDuzVideoEnumName(int enumeration, int value) {
    switch (enumeration) {
        case eDuzVideoEnumInterlaceMode: return NameAt(kInterlaceModeNames, value);
        case eDuzVideoEnumAccessMode: return NameAt(kAccessModeNames, value);
        default: return nullptr;
    }
}

// ---- data ----------------------------------------------------------------------------

bool KDuzVideoData::SetPath(const char* text) {
    // A null text fails. A text that is the buffer pointer itself is already stored.
    if (text == nullptr) return false;
    if (text == mPath) return true;
    const std::size_t length = std::strlen(text);
    // Needs length + 1 bytes to hold the terminator. With capacity 6 after "a.avi", "b.avi" is
    // moved in place, while "clip.avi" needs 9 and gets a new buffer of exactly 9.
    if (mPath == nullptr || length + 1 > mPathCapacity) {
        // A fresh buffer rather than a reallocation: the text may lie in the old one.
        auto* grown = static_cast<char*>(KMemAlloc(length + 1));
        // If allocation fails, the old path stays and the call reports false.
        if (grown == nullptr) return false;
        std::memcpy(grown, text, length + 1);
        KMemFree(mPath);
        mPath = grown;
        mPathCapacity = length + 1;
        return true;
    }
    // Uses memmove rather than memcpy because the text may point into this same buffer.
    std::memmove(mPath, text, length + 1);
    return true;
}

// Leaves the data with no path and no capacity, so the next SetPath allocates.
void KDuzVideoData::ReleasePath() {
    KMemFree(mPath);
    mPath = nullptr;
    mPathCapacity = 0;
}

// ---- internal --------------------------------------------------------------------------

KDuzVideo_internal::KDuzVideo_internal(KDuzVideo* video)
    : KDuzTakeNodeContainer_internal(video), mData(std::make_shared<KDuzVideoData>()) {
    // Registers the slots without making any property; MakeSlot makes one when a slot is first
    // needed.
    ListSlots(&SlotTable(&MakeSlot));
}

// Makes the property for one slot and replaces its getter and setter with the accessors of the
// matching data field, so the property reads the data that may be shared. An unknown slot makes
// nothing.
void KDuzVideo_internal::MakeSlot(KObject* owner, int slot) {
    using D = KDuzVideoData;
    KProperty* property = nullptr;
    auto bind = [&](KProperty* made, KPropertyGetter getter, KPropertySetter setter) {
        made->GetInfo().getter = getter;
        made->GetInfo().setter = setter;
        property = made;
    };
    // Enum slots become int properties of the enum kind, with the callback that names their
    // values.
    auto enumeration = [owner](const char* name, KPropertyEnumCallback texts) {
        auto* made = new KPropertyTemplate<int>(owner, name, nullptr, false, nullptr, 0, eKPropEnum);
        made->GetInfo().SetEnumList(texts);
        return made;
    };
    switch (slot) {
        case eFrameRate:
            bind(new KPropertyTemplate<double>(owner, "FrameRate"), &GetField<double, &D::frameRate>,
                 &SetField<double, &D::frameRate>);
            break;
        case eLastFrame:
            bind(new KPropertyTemplate<int>(owner, "LastFrame"), &GetField<int, &D::lastFrame>,
                 &SetField<int, &D::lastFrame>);
            break;
        case eWidth:
            bind(new KPropertyTemplate<int>(owner, "Width"), &GetField<int, &D::width>, &SetField<int, &D::width>);
            break;
        case eHeight:
            bind(new KPropertyTemplate<int>(owner, "Height"), &GetField<int, &D::height>, &SetField<int, &D::height>);
            break;
        case ePath: bind(new KPropertyCharPtr(owner, "Path"), &GetPathField, &SetPathField); break;
        case eStartFrame:
            bind(new KPropertyTemplate<int>(owner, "StartFrame"), &GetField<int, &D::startFrame>,
                 &SetField<int, &D::startFrame>);
            break;
        case eStopFrame:
            bind(new KPropertyTemplate<int>(owner, "StopFrame"), &GetField<int, &D::stopFrame>,
                 &SetField<int, &D::stopFrame>);
            break;
        case ePlaySpeed:
            bind(new KPropertyTemplate<double>(owner, "PlaySpeed"), &GetField<double, &D::playSpeed>,
                 &SetField<double, &D::playSpeed>);
            break;
        case eOffset:
            bind(new KPropertyTemplate<KTime>(owner, "Offset"), &GetField<KTime, &D::offset>,
                 &SetField<KTime, &D::offset>);
            break;
        case eInterlaceMode:
            bind(enumeration("InterlaceMode", &EnumCallback<eDuzVideoEnumInterlaceMode>),
                 &GetField<int, &D::interlaceMode>, &SetField<int, &D::interlaceMode>);
            break;
        case eFreeRunning:
            bind(new KPropertyTemplate<bool>(owner, "FreeRunning"), &GetField<bool, &D::freeRunning>,
                 &SetField<bool, &D::freeRunning>);
            break;
        case eLoop:
            bind(new KPropertyTemplate<bool>(owner, "Loop"), &GetField<bool, &D::loop>, &SetField<bool, &D::loop>);
            break;
        case eAccessMode:
            bind(enumeration("AccessMode", &EnumCallback<eDuzVideoEnumAccessMode>), &GetField<int, &D::accessMode>,
                 &SetField<int, &D::accessMode>);
            break;
        default: break;
    }
    // The template keeps a copy of the value it last read.
    if (property != nullptr) property->GetValue(nullptr);
}

KPlugTypeInfo* KDuzVideo_internal::GetPlugTypeInfo() const { return PlugTypeInfoGetRecord(kTypeNumber); }

int KDuzVideo_internal::GetStaticTypeNumber() const { return kTypeNumber; }

KProperty* KDuzVideo_internal::GetProperty(EProperty which) {
    // A value outside the enumeration gives null; otherwise the slot's property is returned, made
    // now if it did not yet exist.
    if (which < 0 || which >= ePropertyCount) return nullptr;
    return MaterializeSlot(which);
}

void KDuzVideo_internal::ShareData(const std::shared_ptr<KDuzVideoData>& data) {
    // A null pointer keeps the current data. Otherwise this video's old data is released once no
    // other video holds it.
    if (data != nullptr) mData = data;
}

// ---- video -----------------------------------------------------------------------------

KErrorState* KDuzVideo::SharedError() {
    // Gives one error object per calling thread, handed out by the thread-local holder.
    static duzplatform::ThreadObject<KErrorState> errors;
    return errors.Get();
}

KDuzVideo::KDuzVideo(KDuzSdkManager* manager, const char* name)
    : KDuzTakeNodeContainer(manager, name, nullptr) {
    // The internal object must exist first, because InitDefaults returns early without it.
    SetInternalObject(new KDuzVideo_internal(this));
    InitDefaults();
    WrapInternalProperties();
    // A fresh video's take holds no channels (none of its properties is
    // animatable): the take object waits until something asks.
    CreateDefaultTakeNodeLater();
}

KDuzVideo::~KDuzVideo() = default;

KDuzVideo* KDuzVideo::Create(KDuzSdkManager* manager, const char* name) {
    if (manager == nullptr) return nullptr;
    return dynamic_cast<KDuzVideo*>(manager->CreateObject(ClassId(), name));
}

KDuzPlug* KDuzVideo::ClassCreator(KDuzSdkManager* manager, const char* name) {
    return KDuzMakePlug([&] { return new KDuzVideo(manager, name); });
}

KClassId KDuzVideo::ClassId() { return KDuzClassIdOf(eDuzClassVideo); }

KClassId KDuzVideo::GetClassId() const { return ClassId(); }

KDuzVideo_internal* KDuzVideo::GetVideoInternal() const {
    return static_cast<KDuzVideo_internal*>(const_cast<KDuzObject_internal*>(GetInternalObject()));
}

// Resets the frame values, modes and flags; the path and the relative and original file names are
// left as they are.
void KDuzVideo::InitDefaults() {
    KDuzVideo_internal* internal = GetVideoInternal();
    if (internal == nullptr) return;
    KDuzVideoData& data = internal->Data();
    data.frameRate = 0.0;
    data.lastFrame = data.width = data.height = 0;
    data.startFrame = data.stopFrame = 0;
    data.playSpeed = 1.0;
    data.offset = KTime();
    data.interlaceMode = data.accessMode = 0;
    data.freeRunning = data.loop = false;
    data.useMipMap = false;
    data.originalFormat = true;
}

KStringList KDuzVideo::GetTypeFlags() const {
    KStringList flags;
    flags.Append("Clip");
    return flags;
}

// ---- file names --------------------------------------------------------------------------

bool KDuzVideo::SetFileName(const char* name) {
    // A null or empty name fails with nothing changed. When the text equals the stored path, the
    // call returns true at once, which ends the exchange with a texture that forwards the same
    // name back.
    if (name == nullptr || name[0] == '\0') return false;
    KDuzVideo_internal* internal = GetVideoInternal();
    if (internal == nullptr) return false;
    if (SameText(internal->Data().GetPath(), name)) return true;
    if (!internal->Data().SetPath(name)) return false;
    // Only the first destination texture is told, and it receives the stored copy of the path.
    if (auto* texture = dynamic_cast<KDuzTexture*>(GetDstObject(KDuzTexture::ClassId(), 0)))
        texture->SetFileName(internal->Data().GetPath());
    return true;
}

bool KDuzVideo::SetRelativeFileName(const char* name) {
    if (name == nullptr || name[0] == '\0') return false;
    KDuzVideo_internal* internal = GetVideoInternal();
    if (internal == nullptr) return false;
    KString& stored = internal->Data().relativeFileName;
    if (SameText(stored.Buffer(), name)) return true;
    const KString copy(name);   // the text may be a connected texture's own buffer
    stored = copy;
    // The texture forwards the name back when its own differs, and the equal-text check above then
    // stops the exchange.
    if (auto* texture = dynamic_cast<KDuzTexture*>(GetDstObject(KDuzTexture::ClassId(), 0)))
        texture->SetRelativeFileName(stored.Buffer());
    return true;
}

const char* KDuzVideo::GetFileName() const {
    KDuzVideo_internal* internal = GetVideoInternal();
    return internal != nullptr ? internal->Data().GetPath() : nullptr;
}

const char* KDuzVideo::GetRelativeFileName() const {
    KDuzVideo_internal* internal = GetVideoInternal();
    // Gives empty text, not null, when there is no internal object, unlike GetFileName.
    return internal != nullptr ? internal->Data().relativeFileName.Buffer() : "";
}

// ---- embedded content ----------------------------------------------------------------------

void KDuzVideo::SetUseMipMap(bool use) {
    if (KDuzVideo_internal* internal = GetVideoInternal()) internal->Data().useMipMap = use;
}

bool KDuzVideo::GetUseMipMap() const {
    KDuzVideo_internal* internal = GetVideoInternal();
    return internal != nullptr && internal->Data().useMipMap;
}

void KDuzVideo::SetOriginalFormat(bool original) {
    if (KDuzVideo_internal* internal = GetVideoInternal()) internal->Data().originalFormat = original;
}

bool KDuzVideo::GetOriginalFormat() const {
    KDuzVideo_internal* internal = GetVideoInternal();
    return internal != nullptr && internal->Data().originalFormat;
}

void KDuzVideo::SetOriginalFilename(const char* name) {
    if (KDuzVideo_internal* internal = GetVideoInternal()) {
        // A null name stores an empty one. The copy is made first so a name taken from this same
        // field stays readable during the assignment.
        const KString copy(name != nullptr ? name : "");
        internal->Data().originalFilename = copy;
    }
}

const char* KDuzVideo::GetOriginalFilename() const {
    KDuzVideo_internal* internal = GetVideoInternal();
    return internal != nullptr ? internal->Data().originalFilename.Buffer() : "";
}

// ---- virtual operations ----------------------------------------------------------------------

bool KDuzVideo::ConnectNotify(const KDuzConnectEvent& event) {
    // Acts only when this video has just become a source of some destination. A texture takes both
    // file names and uses the video's name as its media name; a light takes only the file name.
    // The base class is notified in every case.
    if (event.source == this && event.code == eDuzConnectedSource && event.destination != nullptr) {
        if (auto* texture = dynamic_cast<KDuzTexture*>(event.destination)) {
            // The texture ignores a null or empty name, so a video without a path leaves the
            // texture's file name as it was.
            texture->SetFileName(GetFileName());
            texture->SetRelativeFileName(GetRelativeFileName());
            texture->SetMediaName(GetName());
        }
        if (auto* light = dynamic_cast<KDuzLight*>(event.destination)) light->SetFileName(GetFileName());
    }
    return KDuzTakeNodeContainer::ConnectNotify(event);
}

KDuzObject* KDuzVideo::Clone(int cloneType) {
    // Only clone type 2 is handled; other types give null.
    if (cloneType != 2) return nullptr;
    KDuzVideo* clone = Create(GetSdkManager(), GetName());
    if (clone == nullptr) return nullptr;
    // Takes are copied before the data is shared, so the clone has its own takes but the same
    // data.
    clone->CopyTakeNodes(*this);
    KDuzVideo_internal* mine = GetVideoInternal();
    KDuzVideo_internal* theirs = clone->GetVideoInternal();
    // Both show the same names and frame values; the clone's own data goes
    // at once, the shared one with the last video that holds it.
    if (mine != nullptr && theirs != nullptr) theirs->ShareData(mine->SharedData());
    return clone;
}

void KDuzVideo::AddPropertiesToTakeNode(KDuzTakeNode* takeNode) {
    KDuzObject_internal* internal = GetInternalObject();
    if (internal == nullptr || takeNode == nullptr) return;
    // Only user properties carry the animatable flag here; the slots not
    // made are not animatable and stay unmade.
    for (int i = 0; i < internal->GetPropertyCount(); ++i) {
        if (!(internal->GetPropertyInfoFlags(i) & KPropertyInfo::kAnimatable)) continue;
        KProperty* property = internal->GetProperty(i);
        if (property != nullptr && property->TestInfoFlag2()) AddPropertyCurveNodes(property, takeNode);
    }
}

}  // namespace duzsdk
