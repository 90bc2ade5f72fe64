#include "sdk/io/KDuzSceneRenamer.h"

#include "sdk/object/KDuzClassTree.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

#include <iterator>
#include <memory>
#include <vector>

namespace duzsdk {

struct KDuzSceneRenamer::Settings {
    int direction;
    bool noCaseCheck;
    bool replaceCharacters;
    bool digitPrefix;
    const char* inSymbol;
    const char* outSymbol;
    bool resolveNameSpaceClashes;
    bool removeClashMarkers;
};

namespace {

struct ModeRow {
    int mode;
    int direction;
    bool noCaseCheck;
    bool replaceCharacters;
    bool digitPrefix;
    const char* inSymbol;
    const char* outSymbol;
    bool resolveNameSpaceClashes;
    bool removeClashMarkers;
};

constexpr ModeRow kModes[] = {
    {1, 0, false, true, false, ":", ":", true, false},
    {2, 0, false, true, false, ":", ":", false, false},
    {3, 0, false, true, false, ":", ":", true, false},
    {4, 0, true, false, false, ":", ":", true, false},
    {6, 0, false, true, false, ":", ":", false, false},
    {7, 1, false, true, false, ":", ":", false, true},
    {10, 0, true, true, false, ".", ":", false, true},
    {11, 1, false, true, false, ":", ".", true, false},
    {12, 0, true, false, false, ":", ":", false, false},
    {13, 1, true, false, false, ":", ":", false, true},
    {16, 0, true, true, false, ":", ":", false, false},
    {17, 0, true, true, true, ":", "_", false, true},
};

// The classes renamed, in this order; names are made unique within a class.
constexpr EDuzClass kRenamedClasses[] = {
    eDuzClassNode,           eDuzClassNodeAttribute, eDuzClassPose,    eDuzClassGlobalSettings,
    eDuzClassSurfaceMaterial, eDuzClassTexture,      eDuzClassVideo,   eDuzClassDeformer,
    eDuzClassSubDeformer,    eDuzClassConstraint,
};

void RenameObject(KRenamingStrategy& strategy, KDuzObject* object) {
    KDuzObjectName name(object->GetName());
    strategy.Rename(name);
    object->SetNameExtra(name.GetExtraNameString());
    object->SetName(name.GetCurrentName());
}

}  // namespace

void KDuzSceneRenamer::RenameFor(int mode, KDuzRenamingStrategy::ENameCharacters characters) {
    for (const ModeRow& row : kModes) {
        if (row.mode != mode) continue;
        Run(Settings{row.direction, row.noCaseCheck, row.replaceCharacters, row.digitPrefix,
                     row.inSymbol, row.outSymbol, row.resolveNameSpaceClashes, row.removeClashMarkers},
            characters);
        return;
    }
}

void KDuzSceneRenamer::Run(const Settings& settings, KDuzRenamingStrategy::ENameCharacters characters) {
    if (mScene == nullptr) return;
    auto strategy = std::make_unique<KDuzRenamingStrategy>(settings.direction, false);
    mStrategy = strategy.get();
    strategy->SetNoCaseCheck(settings.noCaseCheck);
    strategy->SetInNameSpaceSymbol(KString(settings.inSymbol));
    strategy->SetOutNameSpaceSymbol(KString(settings.outSymbol));
    strategy->SetReplaceCharacters(settings.replaceCharacters);
    strategy->SetDigitPrefix(settings.digitPrefix);
    strategy->SetNameCharacters(characters);

    // The objects of every class renamed, each class in the scene's order,
    // found in one walk over the scene (renaming changes no connection).
    constexpr std::size_t kClassCount = std::size(kRenamedClasses);
    std::vector<KDuzObject*> byClass[kClassCount];
    KClassId classIds[kClassCount];
    for (std::size_t c = 0; c < kClassCount; ++c) {
        const KClassId id = KDuzClassIdOf(kRenamedClasses[c]);
        classIds[c] = id.IsValid() ? id : KDuzObject::ClassId();
    }
    const KPlug* sources = mScene->GetInternalPlug();
    const int sourceCount = sources != nullptr ? sources->GetSourceCount() : 0;
    for (int i = 0; i < sourceCount; ++i) {
        KDuzObject* object = KDuzGetPublicObject(sources->GetSource(i));
        if (object == nullptr) continue;
        for (std::size_t c = 0; c < kClassCount; ++c)
            if (object->IsRuntime(classIds[c])) byClass[c].push_back(object);
    }
    for (const std::vector<KDuzObject*>& objects : byClass) {
        if (settings.direction == KDuzRenamingStrategy::eDecode) {
            for (KDuzObject* object : objects) RenameObject(*strategy, object);
            continue;
        }
        // Case clashes first, then equal names; each mode change forgets the
        // names used so far.
        strategy->SetClashMode(KDuzRenamingStrategy::eClashNoNumbering);
        for (KDuzObject* object : objects) RenameObject(*strategy, object);
        strategy->SetClashMode(KDuzRenamingStrategy::eClashNoCaseCheck);
        for (KDuzObject* object : objects) RenameObject(*strategy, object);
    }

    if (settings.resolveNameSpaceClashes) strategy->ResolveNameSpaceClashes(mScene->GetRootNode(), true);
    if (settings.removeClashMarkers) strategy->RemoveNameSpaceClashMarkers(mScene->GetRootNode());
    mStrategy = nullptr;
}

}  // namespace duzsdk
