#include "sdk/duz/KDuzPropertyRowPlan.h"

#include "sdk/object/KDuzObject.h"
#include "sdk/object/KPropertySlotTable.h"

namespace duzsdk {

std::vector<KDuzPropertyRowPlan::Row>& KDuzPropertyRowPlan::RowsOf(const KDuzObject& object,
                                                                   const KPropertySlotTable& table) {
    const std::type_info& type = typeid(object);
    // Objects of a class come one after another: the last class first.
    if (mLast != nullptr && mLast->table == &table && *mLast->type == type) return mLast->rows;
    for (const auto& known : mClasses) {
        if (known->table == &table && *known->type == type) {
            mLast = known.get();
            return mLast->rows;
        }
    }
    auto added = std::make_unique<ClassRows>();
    added->type = &type;
    added->table = &table;
    added->rows.resize(static_cast<size_t>(table.GetCount()));
    mLast = added.get();
    mClasses.push_back(std::move(added));
    return mLast->rows;
}

KDuzPropertyRowPlan::Row& KDuzPropertyRowPlan::RowOf(const char* name, int kind) {
    // A few names, the same ones for every object of a kind.
    for (const auto& named : mNamed)
        if (named->kind == kind && named->name == name) return named->row;
    mNamed.push_back(std::make_unique<NamedRow>(NamedRow{name, kind, Row()}));
    NamedRow& added = *mNamed.back();
    added.row.name = added.name.c_str();
    return added.row;
}

}  // namespace duzsdk
