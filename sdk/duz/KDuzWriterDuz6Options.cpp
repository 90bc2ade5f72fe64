// The blocks that frame a version 6 file: "Definitions", the password, the
// "Summary" at the end of a plain binary file, "SceneInfo" and "Thumbnail".
#include <cstring>

#include "sdk/base/KDynamicArray.h"
#include "sdk/duz/KDuz6RecordNames.h"
#include "sdk/duz/KDuz6FieldHelpers.h"
#include "sdk/duz/KDuzSharedWriteRecords.h"
#include "sdk/duz/KDuzWriterDuz6.h"
#include "sdk/io/IDuzObject.h"
#include "sdk/io/KDuzStreamOptionsDuz.h"
#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNodeAttribute.h"
#include "sdk/scene/KDuzScene.h"
#include "sdk/scene/KDuzSceneInfo.h"
#include "sdk/scene/KDuzTakeDescription.h"
#include "sdk/scene/KDuzThumbnail.h"

namespace duzsdk {

namespace {

// Writes one "ObjectType" record: the kind's name as its text, then a block holding only a "Count"
// field with the given number.
void WriteObjectType(KDuz& duz, const char* kind, int count) {
    duz.FieldWriteBegin(duz6::kObjectType);
    duz.FieldWriteString(kind);
    duz.FieldWriteBlockBegin();
    KDuz6WriteIntField(duz, duz6::kCount, count);
    duz.FieldWriteBlockEnd();
    duz.FieldWriteEnd();
}

}  // namespace

// Counts each kind of object the later sections will write, then writes the "Definitions" block: a
// version, the grand total, one "ObjectType" record per kind with a nonzero count, and always
// "Model" and "GlobalSettings". Each count must be taken under the same option tests the writing
// code uses, or the declared counts and the written records would disagree.
bool KDuzWriterDuz6::WriteDefinitions(KDuzScene* scene) {
    KDuz& duz = *GetFieldFile();
    WriteBanner(" Object definitions", 66);
    duz.FieldWriteBegin(duz6::kDefinitions);
    duz.FieldWriteBlockBegin();

    const int models = SourceCount(scene, KDuzNode::ClassId()) + 7;
    // Shared attributes are added whether or not "MODEL" is set. For example, 3 geometries and 2
    // shared attributes give 5 with "MODEL" and 2 without it.
    int geometries = Option("MODEL") ? SourceCount(scene, KDuzClassIdOf(eDuzClassGeometry)) : 0;
    // Attributes on several nodes have "Geometry" records of their own.
    for (KDuzObject* attribute : Sources(scene, KDuzNodeAttribute::ClassId()))
        if (IsSharedAttribute(attribute)) ++geometries;
    const int weightedMaps =
        Option("MODEL") ? SourceCount(scene, KDuzClassIdOf(eDuzClassGeometryWeightedMap)) : 0;
    const int genericNodes = SourceCount(scene, KDuzClassIdOf(eDuzClassGenericNode));
    const int materials = Option("MATERIAL") ? SourceCount(scene, KDuzClassIdOf(eDuzClassSurfaceMaterial)) : 0;
    const int textures = Option("TEXTURE") ? SourceCount(scene, KDuzClassIdOf(eDuzClassTexture)) : 0;
    const int videos = Option("MEDIA") ? SourceCount(scene, KDuzClassIdOf(eDuzClassVideo)) : 0;
    // The "Cache" records are counted: one per cache object.
    const int deformers = Option("LINK") ? SourceCount(scene, KDuzClassIdOf(eDuzClassDeformer)) +
                                               SourceCount(scene, KDuzClassIdOf(eDuzClassSubDeformer))
                                         : 0;
    const int caches = Option("LINK") ? SourceCount(scene, KDuzClassIdOf(eDuzClassCache)) : 0;
    // A scene with no scene info declares no "SceneInfo" type; otherwise it declares exactly one.
    const int sceneInfo = scene->GetSceneInfo() != nullptr ? 1 : 0;
    const bool character = Option("CHARACTER");
    // Character poses have "Pose" records of their own when characters are
    // written.
    const int poses = SourceCount(scene, KDuzClassIdOf(eDuzClassPose)) + (character ? SourceCount(scene, KDuzClassIdOf(eDuzClassCharacterPose)) : 0);
    const bool constraint = Option("CONSTRAINT");
    const int characters = character ? SourceCount(scene, KDuzClassIdOf(eDuzClassCharacter)) : 0;
    const int plugs = character ? SourceCount(scene, KDuzClassIdOf(eDuzClassControlSetPlug)) : 0;
    const int allConstraints = SourceCount(scene, KDuzClassIdOf(eDuzClassConstraint));
    // Takes the first option case that matches. With 4 constraints and 1 character: both options
    // give 4, "CHARACTER" alone gives 1, "CONSTRAINT" alone gives 3, and neither gives 0.
    const int constraints = character && constraint ? allConstraints
                            : character             ? SourceCount(scene, KDuzClassIdOf(eDuzClassCharacter))
                            : constraint            ? allConstraints - SourceCount(scene, KDuzClassIdOf(eDuzClassCharacter))
                                                    : 0;
    // Sums the per-kind counts above. The constraint count is not part of it; that count only
    // sizes its own "ObjectType" record.
    const int total = models + genericNodes + geometries + weightedMaps + materials + textures + videos + deformers +
                      caches + sceneInfo + poses + characters + plugs;

    KDuz6WriteIntField(duz, duz6::kVersion, duz6::kDefinitionsVersion);
    // The total is written before the per-kind records.
    KDuz6WriteIntField(duz, duz6::kCount, total);
    // Written with no test: models is the node count plus a constant, so it is never zero.
    WriteObjectType(duz, duz6::kModel, models);
    if (geometries > 0) WriteObjectType(duz, duz6::kGeometry, geometries);
    if (weightedMaps > 0) WriteObjectType(duz, duz6::kGeometryWeightedMap, weightedMaps);
    if (genericNodes > 0) WriteObjectType(duz, duz6::kGenericNode, genericNodes);
    if (materials > 0) WriteObjectType(duz, duz6::kMaterial, materials);
    if (textures > 0) WriteObjectType(duz, duz6::kTexture, textures);
    if (videos > 0) WriteObjectType(duz, duz6::kVideo, videos);
    if (sceneInfo > 0) WriteObjectType(duz, duz6::kSceneInfo, 1);
    if (deformers > 0) WriteObjectType(duz, duz6::kDeformer, deformers);
    if (caches > 0) WriteObjectType(duz, duz6::kCache, caches);
    if (poses > 0) WriteObjectType(duz, duz6::kPose, poses);
    if (plugs > 0) WriteObjectType(duz, duz6::kControlSetPlug, plugs);
    if (constraints > 0) WriteObjectType(duz, duz6::kConstraint, constraints);
    // The count is fixed at 1, even though the global settings record is skipped when the scene
    // has none.
    WriteObjectType(duz, duz6::kGlobalSettings, 1);

    duz.FieldWriteBlockEnd();
    // The call succeeds only when closing the block's field returns zero.
    return duz.FieldWriteEnd() == 0;
}

void KDuzWriterDuz6::WritePassword() {
    KDuzWritePasswordOption(*GetFieldFile(), mOptions);
}

bool KDuzWriterDuz6::WriteSummary(KDuzScene* scene, int mediaCount) {
    // A null scene writes nothing and reports failure.
    if (scene == nullptr) return false;
    // Only a plain binary file has a summary: nothing is gathered for others.
    const KDuz* duz = GetFieldFile();
    // Encrypted or text files get no gathered sources. The summary writer is then handed null in
    // place of them.
    const bool summarized = duz->IsBinary() && !duz->IsEncrypted();
    KPointerArray<KString> takeNames;
    const KDuzOwnedTakeNames owned(takeNames);
    std::vector<KDuzObject*> nodes;
    KDuzSummarySources sources;
    if (summarized) {
        // These are filled only for a summarized file. sources keeps pointers to the locals nodes
        // and takeNames, which stay alive until the summary has been written below.
        FillTakeNames(scene, takeNames);
        nodes = Sources(scene, KDuzNode::ClassId());
        sources.nodes = &nodes;
        sources.takeNames = &takeNames;
        sources.characterCount = SourceCount(scene, KDuzClassIdOf(eDuzClassCharacter));
    }
    // The constraint count is passed in every case, whether or not sources were gathered.
    const bool written = KDuzWriteSummaryRecord(*GetFieldFile(), scene, mOptions, mediaCount,
                                                SourceCount(scene, KDuzClassIdOf(eDuzClassConstraint)),
                                                summarized ? &sources : nullptr);
    return written;
}

void KDuzWriterDuz6::WriteSceneInfo(const KDuzSceneInfo* info) {
    KDuzWriteSceneInfo(*GetFieldFile(), info);
}

// Returns true whatever the thumbnail writer does, including for a null thumbnail.
bool KDuzWriterDuz6::WriteThumbnail(const KDuzThumbnail* thumbnail) {
    KDuzWriteThumbnail(*GetFieldFile(), thumbnail);
    return true;
}

}  // namespace duzsdk
