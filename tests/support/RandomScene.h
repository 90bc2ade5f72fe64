// A seeded random scene: node trees with node attributes, meshes with every
// kind of layer element, materials, textures, videos, poses, user properties
// of every data type and animated takes; behind options, every other class
// the SDK has (curved geometry, shared meshes, deformers, characters and
// constraints, every key kind) and attributes that several nodes share.
// The same seed builds the same scene on every platform.
#pragma once

#include <cstdint>
#include <vector>

namespace duzsdk {
class KDuzScene;
class KDuzSdkManager;
}

namespace duztest {

struct RandomSceneOptions {
    int maxNodes = 40;
    int maxDepth = 6;
    bool meshes = true;
    bool materials = true;
    bool takes = true;
    bool userProperties = true;
    bool nonAsciiNames = true;
    bool extremeValues = true;
    // Off by default, so that a seed builds the scene it built before these
    // were added (the random draws of the kinds above stay the same).
    bool curvedGeometry = false;  // NURBs, patches, NURBS surfaces and curves, trimmed surfaces
    bool sharedGeometry = false;  // one geometry on several nodes
    // One null, marker, skeleton, camera or light on several nodes. Not part
    // of EveryClass, whose seeds keep the scenes they were picked for.
    bool sharedAttributes = false;
    bool deformers = false;       // skins of several clusters, shapes, weighted maps, vertex caches
    bool characters = false;      // characters, control-set plugs, character poses, constraints of every kind
    bool everyKeyKind = false;    // 1 to 3 takes; constant-next, clamped and velocity keys; shape channels
    // Layer elements whose mapping, reference mode and array sizes agree
    // with their mesh (and edges that name polygon vertices), as files keep
    // them; off, elements mix sizes and modes freely.
    bool coherentLayers = false;
    // Now and then an object is named as an earlier object of its kind is
    // (a clone): nodes, materials, textures, videos, poses, deformers,
    // characters, constraints and the like.
    bool equalNames = false;

    // Every class the SDK has.
    static RandomSceneOptions EveryClass() {
        RandomSceneOptions options;
        options.curvedGeometry = options.sharedGeometry = options.deformers = options.characters =
            options.everyKeyKind = options.coherentLayers = true;
        return options;
    }
};

void BuildRandomScene(duzsdk::KDuzSdkManager& manager, duzsdk::KDuzScene& scene, uint32_t seed,
                      const RandomSceneOptions& options = {});

// The seeds a test runs: `fallback`, or those DUZ_RANDOM_SEEDS names
// (N for 1 .. N, A-B for A .. B), for longer runs by hand.
std::vector<uint32_t> RandomSeeds(std::vector<uint32_t> fallback);

}  // namespace duztest
