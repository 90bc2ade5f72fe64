// The property rows of the classes a write meets. A slot of its class's
// slot table that an object has not made shows the same name, data type
// and flags on every object of the class (the table's row, and what the
// class says of a handle made late for it), so a writer learns them once
// per class, encodes the field's opening once and copies it after. The
// value is read on every object; the whole field is copied while its value
// is the one last written for that row.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "sdk/io/KDuzFieldCopy.h"
#include "sdk/object/PropertyDataType.h"

namespace duzsdk {

class KDuzObject;
class KPropertySlotTable;

class KDuzPropertyRowPlan {
public:
    struct Row {
        bool learned = false;
        // False: the row is written the general way (a user property, a
        // value only a made property can give, a kind without a value).
        bool planned = false;
        int kind = 0;
        size_t size = 0;        // the value's bytes when they are compared; 0 for a text
        unsigned flags = 0;
        const char* name = nullptr;
        PropertyDataType type;
        // The field's opening, and the whole field as last written with
        // `value` (as read) for its value.
        KDuzFieldCopy opening;
        KDuzFieldCopy whole;
        alignas(double) unsigned char value[128] = {};
    };

    // The rows of the object's class, one per slot of the table; the same
    // rows for every object of that class and table.
    std::vector<Row>& RowsOf(const KDuzObject& object, const KPropertySlotTable& table);
    // The row of a value a writer writes as a property of that name and
    // kind without a property of its own; the row's name is its own copy.
    Row& RowOf(const char* name, int kind);

private:
    // Held apart: a row's name points into its entry, which never moves.
    struct NamedRow {
        std::string name;
        int kind;
        Row row;
    };
    std::vector<std::unique_ptr<NamedRow>> mNamed;
    struct ClassRows {
        const std::type_info* type;
        const KPropertySlotTable* table;
        std::vector<Row> rows;
    };
    std::vector<std::unique_ptr<ClassRows>> mClasses;
    ClassRows* mLast = nullptr;
};

}  // namespace duzsdk
