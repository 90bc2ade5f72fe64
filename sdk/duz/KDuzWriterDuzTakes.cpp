// The version 5 "Takes" section: one "Take" block per exported take with the
// animated channels of the camera switcher, every node, texture and material.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KDuzTakeNodeContainer.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/animation/KFCurveNode.h"
#include "sdk/base/KDynamicArray.h"
#include "sdk/base/KProgress.h"
#include "sdk/duz/KDuzSharedWriteRecords.h"
#include "sdk/duz/KDuz5RecordNames.h"
#include "sdk/duz/KDuzWriterDuz.h"
#include "sdk/io/IDuzObject.h"
#include "sdk/io/KFCurveNodeDuzStorage.h"
#include "sdk/object/KDuzClassTree.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"
#include "sdk/scene/KDuzTakeDescription.h"

namespace duzsdk {

bool KDuzWriterDuz::WriteTakes(KDuzScene* scene) {
    const KDuzKeptCurrentTakes kept(scene);
    KDuz& duz = *GetFieldFile();
    duz.WriteComment("Takes and animation section");
    duz.WriteComment("----------------------------------------------------");
    duz.WriteComment("");
    duz.FieldWriteBegin(duz5::kTakes);
    duz.FieldWriteBlockBegin();
    duz.FieldWriteNamedString("Current", scene->GetCurrentTakeName());

    // The running span starts empty once and widens over the takes.
    mSpanStart = std::numeric_limits<int64_t>::max();
    mSpanStop = std::numeric_limits<int64_t>::min() + 1;
    KDuzNode* root = scene->GetRootNode();
    const std::vector<KDuzNode*> detached = DetachedNodes(scene);
    const std::vector<KDuzObject*> textures = Collect(scene, eDuzClassTexture);
    // A reader keeps the materials in the order it meets their records:
    // those of the models first, in the order written, then the rest.
    std::vector<KDuzObject*> materials = Collect(scene, eDuzClassSurfaceMaterial);
    {
        // Materials met earlier take their place in mMaterialsMet, and all others get SIZE_MAX.
        // Because the sort is stable, the unmet ones keep their Collect order after the met ones.
        // For example, met [M2, M1] and collected [M1, M3, M2] give [M2, M1, M3].
        std::unordered_map<const KDuzObject*, size_t> place;
        for (size_t i = 0; i < mMaterialsMet.size(); ++i) place.emplace(mMaterialsMet[i], i);
        std::stable_sort(materials.begin(), materials.end(), [&place](const KDuzObject* a, const KDuzObject* b) {
            const auto pa = place.find(a), pb = place.find(b);
            const size_t ia = pa != place.end() ? pa->second : SIZE_MAX;
            const size_t ib = pb != place.end() ? pb->second : SIZE_MAX;
            return ia < ib;
        });
    }
    KPointerArray<KString> names;
    const KDuzOwnedTakeNames owned(names);
    scene->FillTakeNameList(names);
    for (int t = 0; t < names.Count(); ++t) {
        const KString name = *names[t];
        // The take named "Default" is never written as a Take block.
        if (name == KString("Default")) continue;
        KDuzTakeDescription* description = scene->GetTakeDescription(name);
        // A take with no description gets a fresh one holding only its name, which is stored in
        // the scene and then written. A take whose description exists is written only while its
        // select flag is set.
        if (description == nullptr) {
            KDuzTakeDescription fresh;
            fresh.name = name;
            scene->SetTakeDescription(fresh);
            description = scene->GetTakeDescription(name);
            if (description == nullptr) continue;
        } else if (!description->select) {
            continue;
        }
        KString status("Storing take ");
        status += name;
        ReportProgress(status.Buffer(), 0.0f);
        // Stopped: the takes' walk ends, touching none of the objects.
        if (FileInError()) break;
        // Progress restarts for each take. The total is root->GetChildCount(true) plus the
        // textures and materials, and each written object advances mModelsStored.
        mModelsStored = 0;
        mModelsTotal = (root != nullptr ? root->GetChildCount(true) : 0) + static_cast<int>(textures.size()) +
                       static_cast<int>(materials.size());

        duz.FieldWriteBegin("Take");
        duz.FieldWriteKString(name);
        duz.FieldWriteBlockBegin();
        KDuzWriteTakeHead(duz, scene, name, description, mSpanStart, mSpanStop, true);

        duz.WriteComment("Models animation");
        duz.WriteComment("----------------------------------------------------");
        duz.WriteComment("");
        // The camera switcher is written first, under the "Model" kind, ahead of the nodes under
        // the root.
        if (KDuzNode* switcher = scene->GetCameraSwitcherNode())
            WriteObjectTakeAnimation(switcher, name.Buffer(), "Model", false);
        if (root != nullptr) WriteModelTakeAnimation(root, name.Buffer());
        if (FileInError()) break;
        // Nodes in the detached list are walked pre-order, and the visitor always returns true.
        // They do not advance progress and are not checked for a stopped file between nodes.
        for (KDuzNode* top : detached)
            VisitPreOrder(top, [&](KDuzNode* node) {
                WriteObjectTakeAnimation(node, name.Buffer(), "Model", false);
                return true;
            });
        duz.WriteComment("Textures animation");
        duz.WriteComment("----------------------------------------------------");
        duz.WriteComment("");
        for (KDuzObject* texture : textures) {
            ReportProgress(nullptr, KDuzWriteSteps::Percentage(mModelsStored++, mModelsTotal));
            // This break leaves only the texture loop. The check after StepProgress is what stops
            // the walk over the takes.
            if (FileInError()) break;
            WriteObjectTakeAnimation(texture, name.Buffer(), "Texture", false);
        }
        duz.WriteComment("Materials animation");
        duz.WriteComment("----------------------------------------------------");
        duz.WriteComment("");
        for (KDuzObject* material : materials) {
            ReportProgress(nullptr, KDuzWriteSteps::Percentage(mModelsStored++, mModelsTotal));
            if (FileInError()) break;
            WriteObjectTakeAnimation(material, name.Buffer(), "Material", true);
        }
        duz.FieldWriteBlockEnd();
        duz.FieldWriteEnd();
        // The global progress steps once for each take written, after its block is closed.
        StepProgress(KProgressGetGlobal());
        if (FileInError()) break;
    }
    duz.FieldWriteBlockEnd();
    duz.FieldWriteEnd();
    return true;
}

// Only objects that are take-node containers with a take node of this name are written; any other
// object gets no record and the call returns false. A written record holds the kind, the prefixed
// name, Version 1.1, then the channels.
bool KDuzWriterDuz::WriteObjectTakeAnimation(KDuzObject* object, const char* takeName, const char* kindName,
                                             bool isMaterial) {
    auto* container = dynamic_cast<KDuzTakeNodeContainer*>(object);
    if (container == nullptr || !container->SetCurrentTakeNodeByName(takeName)) return false;
    KDuz& duz = *GetFieldFile();
    duz.FieldWriteBegin(kindName);
    duz.FieldWriteKString(object->GetNameWithPrefix());
    duz.FieldWriteBlockBegin();
    duz.FieldWriteBegin("Version");
    duz.FieldWriteDouble(1.1);
    duz.FieldWriteEnd();
    // Read without keeping a waiting take filled: an object pays for its
    // curves only while it is written.
    container->ReadCurrentTake([&](KDuzTakeNode* take) {
        // A take that is the default take node, or that has no curve node, still leaves a record
        // holding only its Version.
        if (take == nullptr || take == container->GetDefaultTakeNode() || take->GetCurveNode() == nullptr) return;
        // The layout stores shininess in percent. The curve is scaled for the
        // write and then restored from a copy, so its values do not drift.
        KFCurve* shininess = nullptr;
        std::unique_ptr<KFCurve> saved;
        if (isMaterial) {
            KFCurveNode* node = KDuzTakeNodeContainer::FindPropertyCurveNode(take, "Shininess");
            shininess = node != nullptr ? node->GetCurve() : nullptr;
            // If there is no curve, or Clone gives nothing back, shininess is cleared. The curve
            // is then never scaled without a copy to restore it from.
            if (shininess != nullptr) saved.reset(shininess->Clone());
            if (saved == nullptr) shininess = nullptr;
            // The curve is scaled by 100 only for this write, and CopyFrom at the end of the
            // lambda puts back the saved values.
            if (shininess != nullptr) shininess->ScaleValues(false, 100.0f);
        }
        // The old layout is chosen only when a target exists and its property format flag is set.
        // The same choice is passed to every channel of the take.
        const bool oldLayout = mTarget != nullptr && mTarget->GetPropertyFormatFlag();
        KFCurveNode* root = take->GetCurveNode();
        for (int i = 0; i < root->GetChildCount(); ++i)
            KFCurveNodeWriteDuz(*root->GetChild(i), duz, false, true, true, "Channel", true, oldLayout);
        if (shininess != nullptr) shininess->CopyFrom(*saved, true);
    });
    duz.FieldWriteBlockEnd();
    duz.FieldWriteEnd();
    return true;
}

// The start node itself is not written; it is the scene root when WriteTakes calls this. It still
// counts one progress step, and the visitor returns false once the file is in error.
void KDuzWriterDuz::WriteModelTakeAnimation(KDuzNode* start, const char* takeName) {
    VisitPreOrder(start, [this, start, takeName](KDuzNode* node) {
        if (node != start) WriteObjectTakeAnimation(node, takeName, "Model", false);
        ReportProgress(nullptr, KDuzWriteSteps::Percentage(mModelsStored++, mModelsTotal));
        return !FileInError();
    });
}

}  // namespace duzsdk
