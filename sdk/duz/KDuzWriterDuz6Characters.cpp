// Control-set plug, constraint and character records of version 6 files.
#include "sdk/character/KDuzCharacter.h"
#include "sdk/character/KDuzConstraintParent.h"
#include "sdk/character/KDuzControlSetPlug.h"
#include "sdk/duz/KDuz6RecordNames.h"
#include "sdk/duz/KDuz6FieldHelpers.h"
#include "sdk/duz/KDuzSharedWriteRecords.h"
#include "sdk/duz/KDuzWriterDuz6.h"
#include "sdk/io/KDuz.h"
#include "sdk/object/KDuzClassTree.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

namespace duzsdk {

namespace {

// Closes a field that holds a block: the block is ended before its field, the reverse of the order
// in which FieldWriteBegin and FieldWriteBlockBegin open them here.
void CloseRecord(KDuz& duz) {
    duz.FieldWriteBlockEnd();
    duz.FieldWriteEnd();
}

// Pairs a character field name with the link id whose model and offsets go in that field's block.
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
// Fields are written in table order, not group order, so NECK (group 9) lands between SPINE (2)
// and ROLL (3); reordering the table reorders the file.
constexpr LinkGroupField kLinkGroups[] = {
    {"BASE", 0},     {"AUXILIARY", 1}, {"SPINE", 2},     {"NECK", 9},      {"ROLL", 3},  {"SPECIAL", 4},
    {"LEFTHAND", 5}, {"RIGHTHAND", 6}, {"LEFTFOOT", 10}, {"RIGHTFOOT", 11}, {"PROPS", 7},
};

// A link is written when it is set and either names a node of the written
// scene or has a template name.
bool LinkIsWritten(const KDuzCharacter& character, int id, const KDuzScene* scene, KDuzCharacterLink& link) {
    // An unset id is never written, whatever the link would hold.
    if (!character.GetCharacterLink(id, &link)) return false;
    // A null node, or a node belonging to another scene, does not count as in the scene.
    const bool inScene = link.mNode != nullptr && link.mNode->GetScene() == scene;
    // A template name alone is enough, so a link can be written with no node at all.
    return inScene || !link.mTemplateName.IsEmpty();
}

}  // namespace

// Writes one record per control-set plug source, always with MultiLayer set to 0.
void KDuzWriterDuz6::WriteControlSetPlugs(KDuzScene* scene) {
    KDuz& duz = *GetFieldFile();
    for (KDuzObject* plug : Sources(scene, KDuzControlSetPlug::ClassId())) {
        WriteRecordHead(duz6::kControlSetPlug, plug);
        duz.FieldWriteNamedString("Type", plug->GetTypeName().Buffer());
        KDuz6WriteIntField(duz, "MultiLayer", 0);
        WriteProperties(plug);
        CloseRecord(duz);
    }
}

void KDuzWriterDuz6::WriteConstraints(KDuzScene* scene) {
    KDuz& duz = *GetFieldFile();
    for (KDuzObject* object : Sources(scene, KDuzConstraint::ClassId())) {
        auto* constraint = static_cast<KDuzConstraint*>(object);
        // Characters and other constraints are filtered by separate options.
        if (!IsWrittenConstraint(constraint)) continue;
        WriteRecordHead(duz6::kConstraint, constraint);
        duz.FieldWriteNamedString("Type", constraint->GetTypeName().Buffer());
        KDuz6WriteIntField(duz, "MultiLayer", 0);
        WriteProperties(constraint);
        // The character test comes first, so a character never reaches the parent-constraint
        // branch.
        if (auto* character = dynamic_cast<KDuzCharacter*>(constraint)) {
            KDuz6WriteIntField(duz, "CHARACTERIZE", 1);
            KDuz6WriteIntField(duz, "LOCK_XFORM", 0);
            KDuz6WriteIntField(duz, "LOCK_PICK", 0);
            // All five single-link fields are always written; an unset link leaves its block
            // empty.
            for (const SingleLinkField& single : kSingleLinks) {
                duz.FieldWriteBegin(single.field);
                duz.FieldWriteBlockBegin();
                WriteCharacterLinkModel(*character, single.id, scene);
                WriteCharacterLinkOffsets(character, single.id, scene);
                CloseRecord(duz);
            }
            // All eleven group fields are always written, each holding one LINK per written entry
            // of its group.
            for (const LinkGroupField& group : kLinkGroups) {
                duz.FieldWriteBegin(group.field);
                duz.FieldWriteBlockBegin();
                WriteCharacterGroupLinks(character, group.group, scene);
                CloseRecord(duz);
            }
        } else if (auto* parent = dynamic_cast<KDuzConstraintParent*>(constraint)) {
            // Without a first source the record gets neither the version field nor the offsets.
            if (parent->GetConstraintSource(0) != nullptr) {
                KDuz6WriteIntField(duz, duz6::kVersion, 101);
                WriteParentOffsets(*parent);
            }
        }
        // Ends the constraint record begun by WriteRecordHead.
        CloseRecord(duz);
    }
}

// The reader hands the "Offset" fields in turn to the properties whose
// names hold ".Offset R", in property order, and to their ".Offset T"
// twins: each pair is written so, rotation first. The properties are named
// after the source models as they were when the offsets were set, which
// need not be the names the models are written under.
void KDuzWriterDuz6::WriteParentOffsets(KDuzConstraintParent& parent) {
    KDuz& duz = *GetFieldFile();
    // Yields a zero vector when the property is absent, so a rotation with no translation twin is
    // written with a zero translation.
    auto vectorOf = [&parent](const std::string& name) {
        duzVectorTemplate3<double> value(0.0, 0.0, 0.0);
        const KDuzProperty property = parent.FindProperty(name.c_str());
        if (property.IsValid()) property.GetValue(&value, eValueKindDouble3);
        return value;
    };
    for (int p = 0; p < parent.GetPropertyCount(); ++p) {
        const std::string name = parent.GetPropertyNameAt(p);
        // This is a substring search, not a suffix test: the twin's name keeps only the text
        // before the match and drops everything from the match on.
        const size_t at = name.find(kParentOffsetRotationSuffix);
        if (at == std::string::npos) continue;
        const duzVectorTemplate3<double> rotation = vectorOf(name);
        const duzVectorTemplate3<double> translation = vectorOf(name.substr(0, at) + kParentOffsetTranslationSuffix);
        duz.FieldWriteBegin("Offset");
        for (int i = 0; i < 3; ++i) duz.FieldWriteDouble(rotation[i]);
        for (int i = 0; i < 3; ++i) duz.FieldWriteDouble(translation[i]);
        // Each Offset field holds nine doubles: three rotation, three translation, then three
        // zeros.
        for (int i = 0; i < 3; ++i) duz.FieldWriteDouble(0.0);
        duz.FieldWriteEnd();
    }
}

// Returns false for any object that is not a constraint; otherwise the CHARACTER option decides
// for characters and the CONSTRAINT option for all other types.
bool KDuzWriterDuz6::IsWrittenConstraint(const KDuzObject* object) const {
    const auto* constraint = dynamic_cast<const KDuzConstraint*>(object);
    if (constraint == nullptr) return false;
    if (constraint->GetConstraintType() == KDuzConstraint::eCharacter) return Option("CHARACTER");
    return Option("CONSTRAINT");
}

void KDuzWriterDuz6::WriteCharacterGroupLinks(KDuzCharacter* character, int group, KDuzScene* scene) {
    KDuz& duz = *GetFieldFile();
    // Walks each entry index from 0 to the group's size, mapping it to a link id and skipping
    // links that LinkIsWritten rejects.
    for (int entry = 0; entry < KDuzCharacterNodeGroupSize(group); ++entry) {
        const int id = KDuzCharacterNodeGroupId(group, entry);
        KDuzCharacterLink link;
        if (!LinkIsWritten(*character, id, scene, link)) continue;
        duz.FieldWriteBegin("LINK");
        // The entry's group name follows LINK as its value, before the block of offsets.
        duz.FieldWriteString(KDuzCharacterNodeGroupName(group, entry));
        duz.FieldWriteBlockBegin();
        WriteCharacterLinkOffsets(character, id, scene);
        CloseRecord(duz);
    }
}

void KDuzWriterDuz6::WriteCharacterLinkModel(const KDuzCharacter& character, int id, const KDuzScene* scene) {
    // A role with a link property of its own is linked through a connection
    // to that property; the floor contacts have none, and name their node
    // as the version 5 layout does.
    const char* role = nullptr;
    KDuzCharacterLink link;
    // Writes nothing when KDuzCharacterGetNodeName succeeds for the id or when the link is unset.
    if (KDuzCharacterGetNodeName(id, role) || !character.GetCharacterLink(id, &link)) return;
    if (link.mNode == nullptr || link.mNode->GetScene() != scene) return;
    // The node is written under its prefixed name.
    GetFieldFile()->FieldWriteNamedString("MODEL", link.mNode->GetNameWithPrefix().Buffer());
}

void KDuzWriterDuz6::WriteCharacterLinkOffsets(KDuzCharacter* character, int id, KDuzScene* scene) {
    KDuzCharacterLink link;
    // With a null character or a rejected link nothing is written, so the caller's block stays
    // empty.
    if (character == nullptr || !LinkIsWritten(*character, id, scene, link)) return;
    KDuz& duz = *GetFieldFile();
    // NAME appears only when a template name is set.
    if (!link.mTemplateName.IsEmpty()) duz.FieldWriteNamedString("NAME", link.mTemplateName.Buffer());
    const char* axes[3] = {"X", "Y", "Z"};
    const struct {
        const char* prefix;
        const KgeTVector* vector;
    } offsets[] = {{"TOFFSET", &link.mOffsetT}, {"ROFFSET", &link.mOffsetR}, {"SOFFSET", &link.mOffsetS}};
    for (const auto& offset : offsets) {
        for (int axis = 0; axis < 3; ++axis) {
            // Builds nine field names in order, TOFFSETX to TOFFSETZ, then ROFFSET and SOFFSET
            // likewise; for example, the translation prefix with axis 1 gives TOFFSETY.
            const KString name = KString(offset.prefix) + axes[axis];
            KDuz6WriteDoubleField(duz, name.Buffer(), offset.vector->GetElement(axis));
        }
    }
    // The shared helper adds the link's remaining fields after the nine offsets.
    KDuzWriteParentOffsetAndRotationSpace(duz, link);
}

}  // namespace duzsdk
