// The "Takes" section of a version 6 file: per take, the animation of each
// animated object, read into a take node of the take's name.
#include <cstring>
#include <memory>
#include <vector>

#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KDuzTakeNodeContainer.h"
#include "sdk/animation/KFCurveNode.h"
#include "sdk/animation/KFCurveTools.h"
#include "sdk/base/KSortedPtrMap.h"
#include "sdk/base/KProgress.h"
#include "sdk/duz/KDuzReaderDuz6.h"
#include "sdk/io/KDuzStreamOptionsDuz.h"
#include "sdk/io/KFCurveNodeDuzStorage.h"
#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzObject.h"
#include "sdk/scene/KDuzGenericNode.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

namespace duzsdk {

namespace {

// Every "Channel" field of the current block into the curve node.
void ReadCurveNodeChannels(KDuz& duz, KFCurveNode* node) {
    // With a null node no channel is read, and the caller's FieldReadBlockEnd is left to close the
    // block.
    if (node == nullptr) return;
    // Channels are read one after another until the reader returns null.
    while (KFCurveNodeReadChannelDuz(duz, node, false, true, false) != nullptr) {
    }
}

}  // namespace

// Reads only the "Take" fields whose name matches a take description that is selected; any other
// take is closed unread. The result is false when the file or scene is missing, when stopping was
// asked before the start, when a take fails, or when stopping is asked after one. The loop still
// goes on to the remaining takes.
bool KDuzReaderDuz6::ReadTakes(KDuzScene* scene) {
    KDuz* duz = GetFieldFile();
    if (duz == nullptr || scene == nullptr || StopAsked()) return false;
    bool result = true;
    if (duz->FieldReadBegin("Takes")) {
        if (duz->FieldReadBlockBegin()) {
            while (duz->FieldReadBegin("Take")) {
                // An empty take name is never looked up, so that take is skipped.
                const KString name(duz->FieldReadString());
                const KDuzTakeDescription* description =
                    name.IsEmpty() ? nullptr : FindTakeDescription(name.Buffer());
                // The block is opened only for a selected description, so the content of an
                // unselected take is not parsed.
                if (description != nullptr && description->select && duz->FieldReadBlockBegin()) {
                    // The description may live in the caller's options; the
                    // scene gets a copy of its own.
                    KDuzTakeDescription copy = *description;
                    // Only a take read without failure is stored in the scene. The copy may carry
                    // a thumbnail that ReadTakeContent set on it.
                    if (ReadTake(scene, copy))
                        scene->SetTakeDescription(copy);
                    else
                        result = false;
                    duz->FieldReadBlockEnd();
                    // One progress step per take read, whether or not it succeeded.
                    if (IProgress* progress = KProgressGetGlobal()) progress->Step(1);
                    if (StopAsked()) result = false;
                }
                duz->FieldReadEnd();
            }
            duz->FieldReadBlockEnd();
        }
        duz->FieldReadEnd();
    }
    // The current take is set after all takes are read, and only when the scene has a take of that
    // name.
    if (mReadOptions != nullptr) {
        const KString current = mReadOptions->GetStringOption("CURRENT TAKE NAME");
        if (!current.IsEmpty() && scene->HasTakeName(current)) scene->SetCurrentTake(current.Buffer());
    }
    return result;
}

// A "FileName" field names a separate file, taken relative to this file's folder, that holds the
// take's content. Without that field the content is read from the current block. The time offset
// is applied only after content was read successfully.
bool KDuzReaderDuz6::ReadTake(KDuzScene* scene, KDuzTakeDescription& description) {
    KDuz* duz = GetFieldFile();
    if (duz == nullptr) return false;
    if (!duz->FieldReadBegin("FileName"))
        return ReadTakeContent(*duz, scene, description) && ApplyTakeTimeOffset(scene, description);
    const KString fileName(duz->FieldReadString());
    duz->FieldReadEnd();

    // takeFile is owned by the unique_ptr, so it is freed on every return below.
    const KString path(duz->JoinFileFolderPath(fileName.Buffer()));
    auto takeFile = std::make_unique<KDuz>();
    if (takeFile->ProjectOpen(path.Buffer())) {
        const bool read = ReadTakeContent(*takeFile, scene, description);
        takeFile->ProjectClose();
        return read && ApplyTakeTimeOffset(scene, description);
    }
    // Files of version 2000 and above keep the take in the block as well.
    if (duz->IsVersionAbove1999())
        return ReadTakeContent(*duz, scene, description) && ApplyTakeTimeOffset(scene, description);
    // Only the corrupted and not-opened codes pass through as they are; any other code is reported
    // as eUnidentifiedError, with the take file's error text kept.
    const int code = takeFile->GetLastErrorID();
    mError.SetLastErrorWithText(code == KDuz::kErrorCorrupted || code == KDuz::kErrorFileNotOpened
                                    ? code
                                    : static_cast<int>(eUnidentifiedError),
                                takeFile->GetLastErrorString());
    return false;
}

bool KDuzReaderDuz6::ReadTakeContent(KDuz& duz, KDuzScene* scene, KDuzTakeDescription& description) {
    // With no scene nothing is read and the take counts as read.
    if (scene == nullptr) return true;
    const char* takeName = description.name.Buffer();
    // The take's time warps serve the curve readers while the take is read;
    // they are taken away again on every way out, and the warps that no
    // curve kept are freed then.
    KSortedPtrMap warps(20);
    // ReadTimeWarps fills both the sorted set and this list of the same warp nodes.
    std::vector<KFCurveNode*> warpNodes;
    ReadTimeWarps(duz, warps, warpNodes);
    // Each holder is a curve node that carries one warp. Its deleter runs when holders goes out of
    // scope, at the end of this method.
    std::vector<std::unique_ptr<KFCurveNode, void (*)(KFCurveNode*)>> holders;
    for (KFCurveNode* warp : warpNodes) {
        // The lambda has no captures, so it converts to the plain function pointer the unique_ptr
        // type names.
        holders.emplace_back(KFCurveNodeCreate("TimeWarpHolder"), [](KFCurveNode* n) { KFCurveObjectDelete(n); });
        if (holders.back() != nullptr) {
            holders.back()->SetTimeWarp(warp);
            continue;
        }
        // Without a holder the warp cannot be kept: it leaves the set first.
        for (int i = warps.GetCount() - 1; i >= 0; --i)
            if (warps.GetAt(i) == warp) warps.RemoveAt(i);
        // The warp is removed from the set before it is deleted, so the installed set holds no
        // freed pointer.
        KFCurveObjectDelete(warp);
    }
    // Installs the set as the thread's time-warp set for the rest of the method. The destructor
    // puts the previous set back, even when an exception leaves the method.
    struct InstalledWarps {
        KSortedPtrMap* previous;
        explicit InstalledWarps(KSortedPtrMap* set) : previous(KFCurveGetThreadTimeWarpSet()) {
            KFCurveSetThreadTimeWarpSet(set);
        }
        ~InstalledWarps() { KFCurveSetThreadTimeWarpSet(previous); }
    } installed(&warps);

    IProgress* progress = KProgressGetGlobal();
    // Only models, textures and materials count toward progress; generic nodes and constraints do
    // not step it.
    const int total = duz.FieldGetInstanceCount("Model") + duz.FieldGetInstanceCount("Texture") +
                      duz.FieldGetInstanceCount("Material");
    int done = 0;
    if (progress != nullptr) {
        KString text("Retrieving take ");
        text += takeName;
        progress->SetStatus(text.Buffer(), nullptr, 0.0f);
    }
    // A take read without a thumbnail keeps the one its description has.
    if (KDuzThumbnail* thumbnail = ReadThumbnailFrom(duz)) description.SetThumbnail(thumbnail);
    // Generic nodes and constraints are read without the merge whatever this option says.
    const bool merge = OptionIsSet("MERGE LAYER AND TIMEWARP");

    // Makes or selects the container's take node for this take, reads the block's channels into
    // its curve node, then selects take node 0 again. A missing container or node leaves the block
    // unread, for the caller's FieldReadEnd to close.
    auto readInto = [&](KDuzTakeNodeContainer* container, bool withMerge) {
        if (container == nullptr) return;
        // CreateTakeNode may return null for a name that already exists; then the existing node is
        // selected instead. When neither works, the field is left unread.
        if (container->CreateTakeNode(takeName) == nullptr && !container->SetCurrentTakeNodeByName(takeName))
            return;
        // Makes the newly created node current, since only the current take node is read into.
        container->SetCurrentTakeNodeByName(takeName);
        KDuzTakeNode* take = container->GetCurrentTakeNode();
        if (take != nullptr && duz.FieldReadBlockBegin()) {
            ReadCurveNodeChannels(duz, take->GetCurveNode());
            // With the merge, the take's warps are applied to the curves just read; the set is
            // installed for this thread by `installed`.
            if (withMerge) ApplyTimeWarps(take->GetCurveNode(), nullptr);
            duz.FieldReadBlockEnd();
        }
        // Leaves take node 0 current, so later code does not see this take selected.
        container->SetCurrentTakeNode(0);
    };
    // The percentage is taken before counting: with a total of 4 the calls report 0, 25, 50 and
    // 75.
    auto step = [&]() {
        if (progress != nullptr && total > 0)
            progress->SetStatus(nullptr, nullptr, static_cast<float>(done) * 100.0f / static_cast<float>(total));
        ++done;
    };

    while (duz.FieldReadBegin("Model")) {
        step();
        const KString name(duz.FieldReadString());
        KDuzTakeNodeContainer* container = nullptr;
        // The camera switcher is matched under both names and read into the scene's own switcher
        // node.
        if (std::strcmp(name.Buffer(), "Camera Switcher") == 0 ||
            std::strcmp(name.Buffer(), "Model::Camera Switcher") == 0) {
            container = scene->GetCameraSwitcherNode();
        } else {
            // Only a model takes model animation.
            container = dynamic_cast<KDuzNode*>(FindObjectByName(name.Buffer()));
        }
        readInto(container, merge);
        duz.FieldReadEnd();
    }
    while (duz.FieldReadBegin("GenericNode")) {
        const KString name = KDuzStripNamePrefix(duz.FieldReadString());
        // Generic node names are looked up after KDuzStripNamePrefix, and read without the merge.
        readInto(scene->FindGenericNode(name.Buffer()), false);
        duz.FieldReadEnd();
    }
    while (duz.FieldReadBegin("Texture")) {
        step();
        const KString name = KDuzStripNamePrefix(duz.FieldReadString());
        // The dynamic_cast yields null for an object that is not a take node container, and
        // readInto then skips it.
        readInto(dynamic_cast<KDuzTakeNodeContainer*>(scene->FindTexture(name.Buffer())), merge);
        duz.FieldReadEnd();
    }
    while (duz.FieldReadBegin("Material")) {
        step();
        const KString name = KDuzStripNamePrefix(duz.FieldReadString());
        readInto(dynamic_cast<KDuzTakeNodeContainer*>(scene->FindMaterial(name.Buffer())), merge);
        duz.FieldReadEnd();
    }
    while (duz.FieldReadBegin("Constraint")) {
        const KString name = KDuzStripNamePrefix(duz.FieldReadString());
        // Constraints are looked up by class and stripped name, and read without the merge.
        readInto(dynamic_cast<KDuzTakeNodeContainer*>(
                     scene->FindSrcObject(KDuzClassIdOf(eDuzClassConstraint), name.Buffer())),
                 false);
        duz.FieldReadEnd();
    }
    // Failures inside a take are not reported; once the scene exists the result is true.
    return true;
}

}  // namespace duzsdk
