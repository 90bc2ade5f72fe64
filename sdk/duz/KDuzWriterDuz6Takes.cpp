// The "Takes" section of version 6 files: the current take's name and one
// "Take" block per exported take with the animation of every animated object.
#include <memory>
#include <new>
#include <string>
#include <unordered_set>

#include "sdk/animation/KDuzTakeNodeContainer.h"
#include "sdk/base/KDynamicArray.h"
#include "sdk/duz/KDuz6RecordNames.h"
#include "sdk/character/KDuzConstraint.h"
#include "sdk/duz/KDuzSharedWriteRecords.h"
#include "sdk/duz/KDuzWriterDuz6.h"
#include "sdk/io/IDuzObject.h"
#include "sdk/object/KDuzClassTree.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/scene/KDuzGenericNode.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"
#include "sdk/scene/KDuzTakeDescription.h"

namespace duzsdk {

// Returns true only when the closing FieldWriteEnd of the Takes block reports 0. A stop seen
// through FileInError ends the take loop early, but the Takes block is still closed. The results
// of the animation writers are not checked.
bool KDuzWriterDuz6::WriteTakes(KDuzScene* scene) {
    // kept is a local built from the scene before anything is written, so its destructor runs only
    // after the Takes block has been closed and the return value computed, on every path out of
    // the function.
    const KDuzKeptCurrentTakes kept(scene);
    KDuz& duz = *GetFieldFile();
    duz.WriteComment("Takes and animation section");
    duz.WriteComment("----------------------------------------------------");
    duz.WriteComment("");
    duz.FieldWriteBegin(duz6::kTakes);
    duz.FieldWriteBlockBegin();
    duz.FieldWriteNamedString("Current", scene->GetCurrentTakeName());

    // The running span starts empty once and widens over the takes.
    mSpanStart = KTime::kTicksPerSecond;
    mSpanStop = 0;
    mSpanStarted = true;
    KPointerArray<KString> names;
    // owned is built over names before FillTakeNames adds any pointer, so it already exists when
    // the list is being filled.
    const KDuzOwnedTakeNames owned(names);
    FillTakeNames(scene, names);
    for (int t = 0; t < names.Count(); ++t) {
        const KString name = *names[t];
        // The take named "Default" is never exported.
        if (name == KString("Default")) continue;
        KDuzTakeDescription* description = scene->GetTakeDescription(name);
        // A take without a stored description gets a fresh one carrying only its name, and because
        // of the else-if it is exported without checking select. A take with a stored description
        // is exported only when select is set.
        if (description == nullptr) {
            KDuzTakeDescription fresh;
            fresh.name = name;
            scene->SetTakeDescription(fresh);
            description = scene->GetTakeDescription(name);
            // If the lookup still finds nothing after the set, the take is skipped without writing
            // its block.
            if (description == nullptr) continue;
        } else if (!description->select) {
            continue;
        }
        KString status("Storing take ");
        status += name;
        ReportProgress(status.Buffer(), 0.0f);
        // Stopped: the takes' walk ends, touching none of the objects.
        if (FileInError()) break;

        duz.FieldWriteBegin("Take");
        duz.FieldWriteKString(name);
        duz.FieldWriteBlockBegin();
        KDuzWriteTakeHead(duz, scene, name, description, mSpanStart, mSpanStop, false);

        WriteBanner("Models animation", 52);
        // The camera switcher goes first under the model field name. WriteModelsAnimation skips
        // it, so it is written only once per take.
        if (KDuzNode* switcher = scene->GetCameraSwitcherNode())
            WriteObjectAnimation(switcher, name.Buffer(), duz6::kModel);
        WriteModelsAnimation(scene, name.Buffer());
        WriteBanner("Generic nodes animation", 52);
        // WriteObjectAnimation returns false and writes nothing for an object that is not a
        // take-node container, or that has no take of this name. Such objects simply add no block.
        for (KDuzObject* node : Sources(scene, KDuzGenericNode::ClassId()))
            WriteObjectAnimation(node, name.Buffer(), duz6::kGenericNode);
        WriteBanner("Textures animation", 52);
        for (KDuzObject* texture : Sources(scene, KDuzTexture::ClassId()))
            WriteObjectAnimation(texture, name.Buffer(), duz6::kTexture);
        WriteBanner("Materials animation", 52);
        duz.WriteComment("");
        for (KDuzObject* material : Sources(scene, KDuzSurfaceMaterial::ClassId()))
            WriteObjectAnimation(material, name.Buffer(), duz6::kMaterial);
        WriteBanner("Constraints animation", 52);
        for (KDuzObject* constraint : Sources(scene, KDuzConstraint::ClassId()))
            WriteObjectAnimation(constraint, name.Buffer(), duz6::kConstraint);
        duz.FieldWriteBlockEnd();
        duz.FieldWriteEnd();
    }
    duz.FieldWriteBlockEnd();
    return duz.FieldWriteEnd() == 0;
}

// Collects each distinct take name over all take-node containers, in the order first seen. For
// example, containers holding {A, B} and {B, C} give A, B, C. Null names are skipped, and
// duplicates are detected by string value.
void KDuzWriterDuz6::FillTakeNames(KDuzScene* scene, KPointerArray<KString>& names) const {
    std::unordered_set<std::string> seen;
    for (KDuzObject* object : Sources(scene, KDuzClassIdOf(eDuzClassTakeNodeContainer))) {
        auto* container = dynamic_cast<KDuzTakeNodeContainer*>(object);
        const int takes = container != nullptr ? container->GetTakeNodeCount() : 0;
        for (int t = 0; t < takes; ++t) {
            const char* name = container->GetTakeNodeName(t);
            if (name == nullptr || !seen.insert(name).second) continue;
            // A name the list cannot take is not left out: memory ran out.
            auto text = std::make_unique<KString>(name);
            // A negative result from Add is treated as running out of memory. Until release runs,
            // the unique_ptr still owns the string, so the throw frees it. After a successful Add,
            // ownership passes to the list.
            if (names.Add(text.get()) < 0) throw std::bad_alloc();
            text.release();
        }
    }
}

// Returns false if any node other than the switcher got no block, for example a node without this
// take. WriteTakes ignores the result.
bool KDuzWriterDuz6::WriteModelsAnimation(KDuzScene* scene, const char* takeName) {
    bool all = true;
    KDuzNode* switcher = scene->GetCameraSwitcherNode();
    for (KDuzObject* node : Sources(scene, KDuzNode::ClassId())) {
        // The switcher's block came first.
        if (node == switcher) continue;
        if (!WriteObjectAnimation(node, takeName, duz6::kModel)) all = false;
    }
    return all;
}

}  // namespace duzsdk
