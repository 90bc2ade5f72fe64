// The properties of a node attribute listed as the shared slots of its
// class, each made the first time something asks for it, with the values
// kept by the attribute's internal twin: only those that differ from the
// class's defaults. A camera lists some seventy properties and a light
// twenty; made at once with their handles, they cost a hundred times what
// a camera read from a file holds.
#pragma once

#include "sdk/object/KObject.h"
#include "sdk/object/KProperty.h"
#include "sdk/object/KPropertySlotTable.h"
#include "sdk/object/KPropertyValueBlock.h"
#include "sdk/scene/KDuzNodeAttribute.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace duzsdk {

// How a slot's property is made and what value it holds.
enum class EDuzSlotKind : std::uint8_t {
    Bool,          // a flag
    Integer,       // an int
    Number,        // a double
    Enum,          // an int with texts from a callback
    EnumList,      // an int with texts of its own list
    Color,         // red, green, blue and a fourth value, not animatable
    Vector,        // a vector of four values, not animatable
    Channel,       // a double, animatable, with flag 8 (the attribute's curves follow it)
    ChannelColor,  // a colour made the same way
    AttributeColor, // the "Color" every attribute starts with, animatable
    ObjectList     // a list of connected objects, made by its class; no value
};

struct KDuzSlotRow {
    const char* name;
    EDuzSlotKind kind;
    // Channels: the registered data type the property is made with and its
    // handle shows. Others: null (their kind names it).
    const char* dataType;
    // Enum: the texts' callback; EnumList: a null-terminated list of texts.
    KPropertyEnumCallback enumCallback;
    const char* const* enumTexts;
    // What every object of the class starts with (a colour's four values;
    // a flag, number or enumeration the first).
    double defaults[4];
    // Made as a handle of dataType makes its property: a property the
    // class adds through its public object.
    bool byDataType = false;
};

// The doubles a slot of that kind keeps: four for a colour, else one.
constexpr int KDuzSlotWidth(EDuzSlotKind kind) {
    return kind == EDuzSlotKind::Color || kind == EDuzSlotKind::Vector || kind == EDuzSlotKind::ChannelColor ||
                   kind == EDuzSlotKind::AttributeColor
               ? 4
               : 1;
}

// A double as a property's SetDouble turns it into an int (NaN to 0, the
// ends of the range kept).
int KDuzClampToInt(double value);

// The registered data type a handle of the slot's made property shows.
const char* KDuzSlotDataType(const KDuzSlotRow& row);
// The information and property flags the made property starts with.
int KDuzSlotInfoFlags(const KDuzSlotRow& row);
int KDuzSlotPropertyFlags(const KDuzSlotRow& row);

// Converts between a slot's doubles and the value its made property holds
// (bool, int, double or a four-double vector).
void KDuzSlotValueOut(EDuzSlotKind kind, const double* values, void* out);
void KDuzSlotValueIn(EDuzSlotKind kind, const void* in, double* values);

// Makes the slot's property on owner as the class always made it, bound to
// the accessors given, which read and write the values the owner keeps.
KProperty* KDuzMakeSlotProperty(KObject* owner, const KDuzSlotRow& row, KPropertyGetter getter,
                                KPropertySetter setter);

// The property of a slot of owner, made when it is still listed as the
// slot; once the slots were taken apart (a property renamed or removed),
// the property bound to the slot's getter. Null when there is none.
KProperty* KDuzFindSlotProperty(KObject* owner, int slot, KPropertyGetter getter);

// The accessors of slot Slot of a twin class: Twin::SlotRows() gives the
// rows, and Twin::SlotValuesOf(KPlug*) the values of the twin the plug is
// (null for any other plug: a property copied to another object reads its
// defaults there).
template <typename Twin, int Slot>
void KDuzSlotGetter(KPlug* owner, void* out) {
    const KDuzSlotRow& row = Twin::SlotRows()[Slot];
    const KPropertyValueBlock* values = Twin::SlotValuesOf(owner);
    KDuzSlotValueOut(row.kind, values != nullptr ? values->Get(Slot, row.defaults) : row.defaults, out);
}

template <typename Twin, int Slot>
void KDuzSlotSetter(KPlug* owner, const void* in) {
    const KDuzSlotRow& row = Twin::SlotRows()[Slot];
    KPropertyValueBlock* values = Twin::SlotValuesOf(owner);
    if (values == nullptr || in == nullptr) return;
    double stored[4] = {};
    KDuzSlotValueIn(row.kind, in, stored);
    values->Store(Slot, stored, KDuzSlotWidth(row.kind), row.defaults);
}

struct KDuzSlotAccessors {
    KPropertyGetter getter;
    KPropertySetter setter;
};

template <typename Twin, std::size_t... I>
std::vector<KDuzSlotAccessors> KDuzSlotAccessorList(std::index_sequence<I...>) {
    return {KDuzSlotAccessors{&KDuzSlotGetter<Twin, static_cast<int>(I)>, &KDuzSlotSetter<Twin, static_cast<int>(I)>}...};
}

// The accessors of every slot of Twin, of which there are Count.
template <typename Twin, std::size_t Count>
const std::vector<KDuzSlotAccessors>& KDuzSlotAccessorsOf() {
    static const std::vector<KDuzSlotAccessors> accessors = KDuzSlotAccessorList<Twin>(std::make_index_sequence<Count>());
    return accessors;
}

// The shared table of Twin's slots: each row's facts and accessors, made
// with factory.
template <typename Twin, std::size_t Count>
KPropertySlotTable KDuzMakeSlotTable(KPropertySlotTable::Factory factory) {
    const std::vector<KDuzSlotAccessors>& accessors = KDuzSlotAccessorsOf<Twin, Count>();
    std::vector<KPropertySlotTable::Row> rows;
    rows.reserve(Count);
    for (std::size_t i = 0; i < Count; ++i) {
        const KDuzSlotRow& row = Twin::SlotRows()[i];
        rows.push_back({row.name, KDuzSlotInfoFlags(row), KDuzSlotDataType(row), KDuzSlotPropertyFlags(row),
                        accessors[i].getter, accessors[i].setter});
    }
    return KPropertySlotTable(std::move(rows), factory);
}

// The internal twin of an attribute whose properties are the slots of a
// table of KDuzSlotRow rows, with the values they hold kept here.
class KDuzSlotAttribute_internal : public KDuzNodeAttribute_internal {
public:
    // The doubles of a slot: four for a colour, else one; zeros outside
    // the rows.
    const double* SlotValues(int slot) const;
    double SlotValue(int slot) const { return SlotValues(slot)[0]; }
    // Stores a value as the slot's property's SetDouble would (nothing for
    // a colour, vector or object list), and four doubles into a colour or
    // vector: without
    // the property while it is not made and nothing could hear the change,
    // else through it, as a change made through the public layer.
    void StoreSlotValue(int slot, double value);
    void StoreSlotVector(int slot, const double values[4]);
    // The slot's property, made when asked for (see KDuzFindSlotProperty).
    KProperty* SlotProperty(int slot) const;
    // Room for a value of every slot at once, made now: stores later need
    // no memory. Throws std::bad_alloc.
    void ReserveSlotRoom();

protected:
    KDuzSlotAttribute_internal(KDuzObject* object, const KPropertySlotTable* table)
        : KDuzNodeAttribute_internal(object, table) {}
    // The class's rows and their count, and the getter bound to a slot.
    virtual const KDuzSlotRow* ClassSlotRows() const = 0;
    virtual int ClassSlotCount() const = 0;
    virtual KPropertyGetter ClassSlotGetter(int slot) const = 0;
    // The values of the plug when it is a Twin.
    template <typename Twin>
    static KPropertyValueBlock* ValuesOf(KPlug* plug) {
        auto* twin = dynamic_cast<Twin*>(plug);
        return twin != nullptr ? &twin->mValues : nullptr;
    }
    // Makes slot of a Twin of Count slots with the recipe of its row.
    template <typename Twin, std::size_t Count>
    static KProperty* MakeSlotOf(KObject* owner, int slot) {
        if (slot < 0 || static_cast<std::size_t>(slot) >= Count) return nullptr;
        const KDuzSlotAccessors& accessors = KDuzSlotAccessorsOf<Twin, Count>()[static_cast<std::size_t>(slot)];
        return KDuzMakeSlotProperty(owner, Twin::SlotRows()[slot], accessors.getter, accessors.setter);
    }

private:
    KPropertyValueBlock mValues;
};

}  // namespace duzsdk
