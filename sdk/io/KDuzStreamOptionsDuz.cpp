/*
 * Builds the DUZ reader's and writer's option sets from fixed tables, with defaults, copies and
 * take information. Each constructor adds its table's options in table order and then runs its own
 * Reset, so every set of one class lists the same options in the same order, which the by-index
 * CopyOptionsFrom needs. Each set's take information owns a list of take descriptions and points
 * to scene info. Reset empties that list, and Clone copies it description by description.
 */
#include "sdk/io/KDuzStreamOptionsDuz.h"

#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzPlugMaking.h"
#include "sdk/object/KDuzSdkManager.h"

namespace duzsdk {

namespace {

// name is the key that options are found by; type is a data type name that Reset and
// SetAllBoolOptions match by string; label is stored with the option.
struct OptionRow {
    const char* name;
    const char* type;
    const char* label;
};

// The labels are the system's own, the repeated "Constraint Count" included.
constexpr OptionRow kReaderOptions[] = {
    {"PASSWORD", "KString", "DUZ Reader Password Option"},
    {"PASSWORD ENABLE", "Bool", "DUZ Reader Password Enable Option"},
    {"MODEL", "Bool", "DUZ Reader Model Option"},
    {"TEXTURE", "Bool", "DUZ Reader Texture Option"},
    {"MATERIAL", "Bool", "DUZ Reader Material Option"},
    {"MEDIA", "Bool", "DUZ Reader Media Option"},
    {"LINK", "Bool", "DUZ Reader Link Option"},
    {"SHAPE", "Bool", "DUZ Reader Shape Option"},
    {"GOBO", "Bool", "DUZ Reader Gobo Option"},
    {"ANIMATION", "Bool", "DUZ Reader Animation Option"},
    {"CHARACTER", "Bool", "DUZ Reader Character Option"},
    {"GLOBAL SETTINGS", "Bool", "DUZ Reader Global Settings Option"},
    {"PIVOT", "Bool", "DUZ Reader Pivot Option"},
    {"TEMPLATE", "Bool", "DUZ Reader Template Option"},
    {"MERGE LAYER AND TIMEWARP", "Bool", "DUZ Reader Merge Layer and Timewarp Option"},
    {"CONSTRAINT", "Bool", "DUZ Reader Constraint Option"},
    {"MODEL COUNT", "Integer", "DUZ Reader Model Count"},
    {"DEVICE COUNT", "Integer", "DUZ Reader Constraint Count"},
    {"CHARACTER COUNT", "Integer", "DUZ Reader Constraint Count"},
    {"ACTOR COUNT", "Integer", "DUZ Reader Constraint Count"},
    {"CONSTRAINT_COUNT", "Integer", "DUZ Reader Constraint Count"},
    {"MEDIA COUNT", "Integer", "DUZ Reader Constraint Count"},
    {"CURRENT TAKE NAME", "KString", "DUZ Reader Current Take Name"},
    // Ours: the memory the read may take, in MiB (0: the default).
    {"MEMORY LIMIT", "Integer", "DUZ Reader Memory Limit"},
};

// The count and take-name options carry the reader's labels.
constexpr OptionRow kWriterOptions[] = {
    {"PASSWORD", "KString", "DUZ Writer Password Option"},
    {"PASSWORD ENABLE", "Bool", "DUZ Writer Password Enable Option"},
    {"MODEL", "Bool", "DUZ Writer Model Option"},
    {"TEXTURE", "Bool", "DUZ Writer Texture Option"},
    {"MATERIAL", "Bool", "DUZ Writer Material Option"},
    {"MEDIA", "Bool", "DUZ Writer Media Option"},
    {"LINK", "Bool", "DUZ Writer Link Option"},
    {"SHAPE", "Bool", "DUZ Writer Shape Option"},
    {"GOBO", "Bool", "DUZ Writer Gobo Option"},
    {"ANIMATION", "Bool", "DUZ Writer Animation Option"},
    {"CHARACTER", "Bool", "DUZ Writer Character Option"},
    {"GLOBAL SETTINGS", "Bool", "DUZ Writer Global Settings Option"},
    {"PIVOT", "Bool", "DUZ Writer Pivot Option"},
    {"EMBEDDED", "Bool", "DUZ Writer Embedded Option"},
    {"CONSTRAINT", "Bool", "DUZ Writer Constraint Option"},
    {"TEMPLATE", "Bool", "DUZ Writer Template Option"},
    {"MODEL COUNT", "Integer", "DUZ Reader Model Count"},
    {"DEVICE COUNT", "Integer", "DUZ Reader Constraint Count"},
    {"CHARACTER COUNT", "Integer", "DUZ Reader Constraint Count"},
    {"ACTOR COUNT", "Integer", "DUZ Reader Constraint Count"},
    {"CONSTRAINT_COUNT", "Integer", "DUZ Reader Constraint Count"},
    {"MEDIA COUNT", "Integer", "DUZ Reader Constraint Count"},
    {"CURRENT TAKE NAME", "KString", "DUZ Reader Current Take Name"},
};

}  // namespace

// ---- take information ------------------------------------------------------------

bool KDuzOptionTakeInfo::AddTakeDescription(KDuzTakeDescription* take) {
    // Takes ownership: on success the list holds the take, and on a failed add (a negative index)
    // the take is deleted, so after a false return the caller must not use the pointer. Null gives
    // false and deletes nothing.
    if (take == nullptr) return false;
    if (mTakes.Add(take) < 0) {
        delete take;
        return false;
    }
    return true;
}

// The copy belongs to the list, or is deleted by AddTakeDescription if the add fails.
bool KDuzOptionTakeInfo::AddTakeDescriptionCopy(const KDuzTakeDescription& take) {
    return AddTakeDescription(new KDuzTakeDescription(take));
}

// The scene info pointer is only dropped, not deleted; CopyFrom makes two sets share it.
void KDuzOptionTakeInfo::Clear() {
    DeleteTakeDescriptions();
    mSceneInfo = nullptr;
}

// A copy onto itself returns at once, since deleting first would destroy the source. Null entries
// are skipped. On a failed add it returns false, keeping the takes copied so far and the shared
// scene info pointer.
bool KDuzOptionTakeInfo::CopyFrom(const KDuzOptionTakeInfo& other) {
    if (&other == this) return true;
    DeleteTakeDescriptions();
    mSceneInfo = other.mSceneInfo;
    for (const KDuzTakeDescription* take : other.mTakes)
        if (take != nullptr && !AddTakeDescriptionCopy(*take)) return false;
    return true;
}

// ---- reader set ----------------------------------------------------------------

KDuzStreamOptionsDuzReader::KDuzStreamOptionsDuzReader(KDuzSdkManager* manager, const char* name)
    : KDuzStreamOptions(manager, name) {
    // Options must exist before Reset sets them. The qualified call runs this class's Reset,
    // giving the reader's defaults.
    for (const OptionRow& row : kReaderOptions) AddOption(row.name, row.type, row.label);
    KDuzStreamOptionsDuzReader::Reset();
}

KDuzStreamOptionsDuzReader::~KDuzStreamOptionsDuzReader() = default;

KDuzStreamOptionsDuzReader* KDuzStreamOptionsDuzReader::Create(KDuzSdkManager* manager,
                                                               const char* name) {
    if (manager == nullptr) return nullptr;
    return dynamic_cast<KDuzStreamOptionsDuzReader*>(manager->CreateObject(ClassId(), name));
}

KDuzPlug* KDuzStreamOptionsDuzReader::ClassCreator(KDuzSdkManager* manager, const char* name) {
    return KDuzMakePlug([&] { return new KDuzStreamOptionsDuzReader(manager, name); });
}

KClassId KDuzStreamOptionsDuzReader::ClassId() {
    return KDuzClassIdOf(eDuzClassStreamOptionsDuzReader);
}

KClassId KDuzStreamOptionsDuzReader::GetClassId() const { return ClassId(); }

// Only mode 2 makes a copy. If the takes fail to copy, the partly built copy is destroyed and null
// is returned, so a caller never gets a set missing takes.
KDuzObject* KDuzStreamOptionsDuzReader::Clone(int mode) {
    if (mode != 2) return nullptr;
    KDuzStreamOptionsDuzReader* copy = Create(GetSdkManager(), GetName());
    if (copy == nullptr) return nullptr;
    copy->CopyOptionsFrom(*this);
    // Copies, not shared records: a reset of either set deletes only its own.
    // A copy short of a take would read or write without its animation.
    if (!copy->mTakeInfo.CopyFrom(mTakeInfo)) {
        copy->Destroy();
        return nullptr;
    }
    return copy;
}

// The order matters: the base Reset zeroes every option, all Bools are then made true, and two are
// set back to false. The result: every Bool true (PASSWORD ENABLE included) except MERGE LAYER AND
// TIMEWARP and TEMPLATE; counts and MEMORY LIMIT 0; password and take name empty; no takes.
void KDuzStreamOptionsDuzReader::Reset() {
    mTakeInfo.Clear();
    KDuzStreamOptions::Reset();
    SetAllBoolOptions(true);
    SetBoolOption("MERGE LAYER AND TIMEWARP", false);
    SetBoolOption("TEMPLATE", false);
}

// ---- writer set ----------------------------------------------------------------

KDuzStreamOptionsDuzWriter::KDuzStreamOptionsDuzWriter(KDuzSdkManager* manager, const char* name)
    : KDuzStreamOptions(manager, name) {
    // Adds the writer table's options in order, then runs this class's own Reset, as the reader
    // does.
    for (const OptionRow& row : kWriterOptions) AddOption(row.name, row.type, row.label);
    KDuzStreamOptionsDuzWriter::Reset();
}

KDuzStreamOptionsDuzWriter::~KDuzStreamOptionsDuzWriter() = default;

KDuzStreamOptionsDuzWriter* KDuzStreamOptionsDuzWriter::Create(KDuzSdkManager* manager,
                                                               const char* name) {
    if (manager == nullptr) return nullptr;
    return dynamic_cast<KDuzStreamOptionsDuzWriter*>(manager->CreateObject(ClassId(), name));
}

KDuzPlug* KDuzStreamOptionsDuzWriter::ClassCreator(KDuzSdkManager* manager, const char* name) {
    return KDuzMakePlug([&] { return new KDuzStreamOptionsDuzWriter(manager, name); });
}

KClassId KDuzStreamOptionsDuzWriter::ClassId() {
    return KDuzClassIdOf(eDuzClassStreamOptionsDuzWriter);
}

KClassId KDuzStreamOptionsDuzWriter::GetClassId() const { return ClassId(); }

// As the reader's Clone: mode 2 only; on a failed take copy the copy is destroyed and null
// returned.
KDuzObject* KDuzStreamOptionsDuzWriter::Clone(int mode) {
    if (mode != 2) return nullptr;
    KDuzStreamOptionsDuzWriter* copy = Create(GetSdkManager(), GetName());
    if (copy == nullptr) return nullptr;
    copy->CopyOptionsFrom(*this);
    // A copy short of a take would read or write without its animation.
    if (!copy->mTakeInfo.CopyFrom(mTakeInfo)) {
        copy->Destroy();
        return nullptr;
    }
    return copy;
}

// Same order as the reader's Reset: the result is every Bool true except TEMPLATE and EMBEDDED,
// counts 0, strings empty and no takes.
void KDuzStreamOptionsDuzWriter::Reset() {
    mTakeInfo.Clear();
    KDuzStreamOptions::Reset();
    SetAllBoolOptions(true);
    SetBoolOption("TEMPLATE", false);
    SetBoolOption("EMBEDDED", false);
}

}  // namespace duzsdk
