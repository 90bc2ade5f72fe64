// Renames the objects of a whole scene for a file format: one of seventeen
// numbered conversions, run by the writers before they write a scene and by
// the Collada reader after it read one.
#pragma once

#include <memory>
#include <unordered_set>
#include <vector>

#include "sdk/io/KDuzRenamingStrategy.h"

namespace duzsdk {

class KDuzNode;
class KDuzObject;
class KDuzScene;
class KDuzWriteProgress;

class KDuzSceneRenamer {
public:
    // The conversions the Collada reader and writer use. Modes 5, 8, 9, 14,
    // 15 and any number outside 1 to 17 do nothing.
    enum EMode {
        eColladaReader = 16,
        eColladaWriter = 17,
    };

    explicit KDuzSceneRenamer(KDuzScene* scene) : mScene(scene) {}
    // Owns nothing: the scene is the caller's.
    ~KDuzSceneRenamer() = default;
    KDuzSceneRenamer(const KDuzSceneRenamer&) = delete;
    KDuzSceneRenamer& operator=(const KDuzSceneRenamer&) = delete;

    // The objects renamed: all those a name is made unique among, or only
    // the nodes, materials and textures, for a writer that writes no other
    // object's name (the others keep theirs); there the names that renaming
    // would keep are found first, and only the others renamed one by one.
    enum EObjects {
        eAllObjects,
        eNodesAndMaterials,
    };

    // Each object of the scene looked at, and each object renamed in each
    // of its passes, from here on is a unit of work done for the progress
    // given (a read's, whose scene is renamed once built); null: none.
    void TellProgress(KDuzWriteProgress* progress) { mProgress = progress; }
    // Renames only the objects a read running now made (marked made by the
    // manager): a reader renames what it created, never what the scene held
    // before, so that a read stopped at its end leaves those as they were.
    void RenameOnlyMadeObjects() { mOnlyMade = true; }
    // Leaves the object out of the renaming: it keeps its name and no other
    // object's name is made apart from it. For an object of the scene the
    // file does not hold (the scene's camera-switcher node, for a writer
    // that writes no such node).
    void LeaveOut(const KDuzObject* object) { mLeftOut = object; }
    // Objects whose names a file gave as text of their own (beside an id
    // made from them): made unique like any other, their characters kept.
    // The set is the caller's and must outlive the renaming.
    void KeepCharactersOf(const std::unordered_set<const KDuzObject*>* objects) { mGivenNames = objects; }

    // Runs one of the numbered conversions; `characters` says what the
    // format's names may hold besides ASCII letters and digits.
    void RenameFor(int mode, KDuzRenamingStrategy::ENameCharacters characters = KDuzRenamingStrategy::eAsciiNames,
                   EObjects objects = eAllObjects);

    // For a writer whose file holds the names of the nodes given and of the
    // scene's materials and textures, and of no other object: true when
    // RenameFor(mode, characters, eNodesAndMaterials) would keep each of
    // those names (nothing to encode, no clash with another object's name,
    // no name space among the nodes). `written` gets those objects (the
    // nodes, then the materials and textures) either way. One look at each
    // node's name and no copy of it: a mesh beside a million null nodes
    // costs no renaming. Changes nothing.
    bool WrittenNamesKept(int mode, KDuzRenamingStrategy::ENameCharacters characters,
                          const std::vector<KDuzNode*>& nodes, std::vector<KDuzObject*>& written);
    // Gives the objects what the renaming of the mode gives an object whose
    // name it keeps (the name space before the last separator as the extra
    // name); for the objects of WrittenNamesKept, in place of RenameFor.
    static void KeepNames(int mode, const std::vector<KDuzObject*>& written);

private:
    struct Settings;
    static bool SettingsOf(int mode, Settings& settings);
    static std::unique_ptr<KDuzRenamingStrategy> StrategyFor(const Settings& settings,
                                                             KDuzRenamingStrategy::ENameCharacters characters);
    void Run(const Settings& settings, KDuzRenamingStrategy::ENameCharacters characters, EObjects objects);

    KDuzScene* mScene;
    KDuzWriteProgress* mProgress = nullptr;
    bool mOnlyMade = false;
    const KDuzObject* mLeftOut = nullptr;
    const std::unordered_set<const KDuzObject*>* mGivenNames = nullptr;
    // Exists only while a renaming runs.
    KDuzRenamingStrategy* mStrategy = nullptr;
};

}  // namespace duzsdk
