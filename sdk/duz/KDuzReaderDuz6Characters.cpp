// Constraint offsets and character links of version 6 files.
#include <cstring>
#include <string>

#include "sdk/character/KDuzCharacter.h"
#include "sdk/character/KDuzConstraintParent.h"
#include "sdk/duz/KDuz6FieldHelpers.h"
#include "sdk/duz/KDuzReaderDuz6.h"
#include "sdk/io/KDuz.h"
#include "sdk/scene/KDuzNode.h"

namespace duzsdk {

namespace {

// Pairs a field name with the fixed link id it fills; ReadCharacter walks kSingleLinks in array
// order and reads only the fields the file has.
struct SingleLinkField {
    const char* field;
    int id;
};
constexpr SingleLinkField kSingleLinks[] = {
    {"REFERENCE", kDuzCharacterReferenceId},        {"LEFT_FLOOR", kDuzCharacterLeftFootFloorId},
    {"RIGHT_FLOOR", kDuzCharacterRightFootFloorId},  {"LEFT_HANDFLOOR", kDuzCharacterLeftHandFloorId},
    {"RIGHT_HANDFLOOR", kDuzCharacterRightHandFloorId},
};

struct LinkGroupField {
    const char* field;
    int group;
};
// The group numbers are not in array order (NECK is 9, placed between SPINE 2 and ROLL 3); the
// number, not the entry's place here, is what ReadCharacterLinkGroup receives.
constexpr LinkGroupField kLinkGroups[] = {
    {"BASE", 0},     {"AUXILIARY", 1}, {"SPINE", 2},     {"NECK", 9},      {"ROLL", 3},  {"SPECIAL", 4},
    {"LEFTHAND", 5}, {"RIGHTHAND", 6}, {"LEFTFOOT", 10}, {"RIGHTFOOT", 11}, {"PROPS", 7},
};

// Up to `count` doubles of the current field; the rest keep their values.
void ReadSome(KDuz& duz, double* out, int count) {
    const int available = duz.FieldReadGetRemainingValueCount();
    // Clamps the read to what the field holds: with 2 values left and count 3, only out[0] and
    // out[1] are written and out[2] keeps its value; a negative remaining count reads nothing.
    duz.FieldReadDoubles(out, available < count ? (available > 0 ? available : 0) : count);
}

void ReadVector3(KDuz& duz, const char* name, KgeTVector& out, double fallback) {
    // Every axis starts at the fallback, so a missing or short field leaves the unread axes at
    // that value.
    double values[3] = {fallback, fallback, fallback};
    if (duz.FieldReadBegin(name)) {
        ReadSome(duz, values, 3);
        duz.FieldReadEnd();
    }
    // Only X, Y and Z are replaced; W keeps the vector's current fourth element.
    out.SetXYZW(values[0], values[1], values[2], out.GetElement(3));
}

void SetVectorProperty(KDuzProperty property, const double* xyz) {
    // A name with no property gives an invalid handle, and then nothing is set.
    if (!property.IsValid()) return;
    const duzVectorTemplate3<double> value(xyz[0], xyz[1], xyz[2]);
    property.SetValue(&value, eValueKindDouble3);
}

}  // namespace

void KDuzReaderDuz6::ReadParentConstraintOffsets(KDuzObject& constraint) {
    KDuz* duz = GetFieldFile();
    if (duz == nullptr) return;
    // Names first: setting values may not change the list, but the walk
    // must not depend on that.
    std::vector<std::string> rotationNames;
    // Any property whose name contains the rotation suffix anywhere counts, in property order.
    for (int i = 0; i < constraint.GetPropertyCount(); ++i) {
        const char* name = constraint.GetPropertyAt(i).GetName();
        if (std::strstr(name, kParentOffsetRotationSuffix) != nullptr) rotationNames.emplace_back(name);
    }
    for (const std::string& rotationName : rotationNames) {
        // Each rotation name takes the next "Offset" field; when the file has fewer Offset fields
        // than names, the remaining properties keep their values.
        if (!duz->FieldReadBegin("Offset")) break;
        // The first three values are the rotation and the last three the translation; an Offset
        // field with only 3 values leaves the translation at 0, 0, 0.
        double values[6] = {0, 0, 0, 0, 0, 0};
        ReadSome(*duz, values, 6);
        SetVectorProperty(constraint.FindProperty(rotationName.c_str()), values);
        const std::string translationName =
            rotationName.substr(0, rotationName.find(kParentOffsetRotationSuffix)) + kParentOffsetTranslationSuffix;
        SetVectorProperty(constraint.FindProperty(translationName.c_str()), values + 3);
        duz->FieldReadEnd();
    }
    constraint.WrapInternalProperties();
}

bool KDuzReaderDuz6::ReadCharacter(KDuzCharacter& character) {
    KDuz* duz = GetFieldFile();
    // Properties are read and wrapped before the field-file check, so a missing file still yields
    // them; the method returns true on every path.
    ReadProperties60(&character);
    character.WrapInternalProperties();
    if (duz == nullptr) return true;
    for (const SingleLinkField& single : kSingleLinks) {
        if (!duz->FieldReadBegin(single.field)) continue;
        if (duz->FieldReadBlockBegin()) {
            // A role without a link property names its node; the node's
            // record may come later in the file, and the link waits for it.
            const char* model = duz->FieldReadStringOrDefault("MODEL", "");
            // A non-empty MODEL defers the link: its fields are read now, and
            // ResolveCharacterLinkModels, called at the start of ReadConnections, sets the node
            // and the link.
            if (model != nullptr && model[0] != '\0') {
                PendingLinkModel pending{HdlKObject::FromPlug(character.GetInternalPlug()), single.id, model, {}};
                ReadCharacterLinkFields(pending.link);
                mPendingLinkModels.push_back(std::move(pending));
            } else {
                // An empty or missing MODEL sets the link at once, with no node lookup.
                ReadCharacterLink(character, single.id);
            }
            duz->FieldReadBlockEnd();
        }
        duz->FieldReadEnd();
    }
    for (const LinkGroupField& group : kLinkGroups) {
        if (!duz->FieldReadBegin(group.field)) continue;
        if (duz->FieldReadBlockBegin()) {
            ReadCharacterLinkGroup(character, group.group);
            duz->FieldReadBlockEnd();
        }
        duz->FieldReadEnd();
    }
    return true;
}

void KDuzReaderDuz6::ReadCharacterLinkGroup(KDuzCharacter& character, int group) {
    KDuz* duz = GetFieldFile();
    if (duz == nullptr || !duz->FieldReadBegin("LINK")) return;
    // The first LINK value is read only to choose the mode; the rewind lets the loop below start
    // again from the first LINK.
    const KString first = KDuz6StripPrefix(duz->FieldReadGetValueCount() > 0 ? duz->FieldReadString() : "");
    duz->FieldReadEnd();
    duz->FieldReadRewind();
    // The whole group follows the first entry: if that entry has a name, every LINK is looked up
    // by name, otherwise by position.
    const bool byName = !first.IsEmpty();
    const int size = KDuzCharacterNodeGroupSize(group);
    // position counts every LINK field, including those that yield no id.
    for (int position = 0; duz->FieldReadBegin("LINK"); ++position) {
        int id = -1;
        if (byName) {
            const KString name = KDuz6StripPrefix(duz->FieldReadGetValueCount() > 0 ? duz->FieldReadString() : "");
            int foundGroup = group;
            int entry = 0;
            // The lookup may report another group, and the id then comes from that group; a name
            // that is not found leaves id at -1, and its block is skipped.
            if (KDuzCharacterFindNodeByName(name.Buffer(), true, foundGroup, entry))
                id = KDuzCharacterNodeGroupId(foundGroup, entry);
        } else if (position < size) {
            // In a group of size 3, a fourth positional LINK gets no id and is skipped.
            id = KDuzCharacterNodeGroupId(group, position);
        }
        if (id >= 0 && duz->FieldReadBlockBegin()) {
            ReadCharacterLink(character, id);
            duz->FieldReadBlockEnd();
        }
        duz->FieldReadEnd();
    }
}

void KDuzReaderDuz6::ReadCharacterLink(KDuzCharacter& character, int id) {
    if (GetFieldFile() == nullptr) return;
    KDuzCharacterLink link;
    ReadCharacterLinkFields(link);
    character.SetCharacterLink(id, link, false);
}

void KDuzReaderDuz6::ReadCharacterLinkFields(KDuzCharacterLink& link) {
    KDuz* duz = GetFieldFile();
    if (duz == nullptr) return;
    const char* name = duz->FieldReadStringOrDefault("NAME", "");
    // An empty or missing NAME leaves mTemplateName as it was.
    if (name != nullptr && name[0] != '\0') link.mTemplateName = name;
    const char* axes[3] = {"X", "Y", "Z"};
    struct OffsetField {
        const char* prefix;
        KgeTVector* vector;
        double fallback;
    };
    // Field names are prefix plus axis, such as "SOFFSET" + "Y" giving "SOFFSETY"; scale defaults
    // to 1 on each axis, the other offsets to 0.
    const OffsetField offsets[] = {
        {"TOFFSET", &link.mOffsetT, 0.0},
        {"ROFFSET", &link.mOffsetR, 0.0},
        {"SOFFSET", &link.mOffsetS, 1.0},
        {"PARENTROFFSET", &link.mParentROffset, 0.0},
    };
    for (const OffsetField& offset : offsets) {
        for (int axis = 0; axis < 3; ++axis) {
            const std::string field = std::string(offset.prefix) + axes[axis];
            offset.vector->SetElement(axis, duz->FieldReadDoubleOrDefault(field.c_str(), offset.fallback));
        }
    }
    if (duz->FieldReadBegin("ROTATIONSPACE")) {
        if (duz->FieldReadBlockBegin()) {
            // The flag is set as soon as the block opens, even if it holds none of the fields
            // below.
            link.mHasRotSpace = true;
            ReadVector3(*duz, "PRE", link.mPreRotation, 0.0);
            ReadVector3(*duz, "POST", link.mPostRotation, 0.0);
            link.mAxisLen = duz->FieldReadDoubleOrDefault("AXISLEN", 0.0);
            link.mRotOrder = duz->FieldReadIntOrDefault("ORDER", 0);
            const char* minFields[3] = {"XMINENABLE", "YMINENABLE", "ZMINENABLE"};
            const char* maxFields[3] = {"XMAXENABLE", "YMAXENABLE", "ZMAXENABLE"};
            for (int axis = 0; axis < 3; ++axis) {
                // Any non-zero value enables the limit.
                link.mRLimits.minActive[axis] = duz->FieldReadIntOrDefault(minFields[axis], 0) != 0;
                link.mRLimits.maxActive[axis] = duz->FieldReadIntOrDefault(maxFields[axis], 0) != 0;
            }
            ReadVector3(*duz, "MIN", link.mRLimits.min, 0.0);
            ReadVector3(*duz, "MAX", link.mRLimits.max, 0.0);
            duz->FieldReadBlockEnd();
        }
        duz->FieldReadEnd();
    }
}

void KDuzReaderDuz6::ResolveCharacterLinkModels() {
    for (PendingLinkModel& pending : mPendingLinkModels) {
        // A character whose object is gone, or is not a character, is skipped, and its entry is
        // still dropped by the clear below.
        auto* character = dynamic_cast<KDuzCharacter*>(KDuzGetPublicObject(pending.character.Get()));
        if (character == nullptr) continue;
        // A name that finds no node leaves the link as its fields give it.
        pending.link.mNode = dynamic_cast<KDuzNode*>(FindObjectByName(pending.model.c_str()));
        character->SetCharacterLink(pending.id, pending.link, false);
    }
    // Clearing the list means a second call cannot set these links again.
    mPendingLinkModels.clear();
}

}  // namespace duzsdk
