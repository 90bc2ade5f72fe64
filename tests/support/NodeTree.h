// The node tree of a scene, as its links hold it, for tests that must show
// that a trip through a file keeps every node in its place.
#pragma once

#include <functional>
#include <string>

namespace duzsdk {
class KDuzNode;
class KDuzScene;
}

namespace duztest {

// What is wrong with the scene's tree, one fault a line: a node of the scene
// (other than the root and the camera switcher's) below no parent or below
// several, or one a walk from the root meets other than once. Empty when
// every node hangs below exactly one parent.
std::string NodeTreeFaults(duzsdk::KDuzScene& scene);

// The tree below the root, one line a node indented by its depth, each
// node's children sorted (a file may keep siblings in another order): two
// scenes whose nodes have the same parents and names give the same text.
std::string NodeTree(duzsdk::KDuzScene& scene);

// The same without the names, and without the leaves `skip` names (nodes a
// format adds): two scenes whose nodes hang alike give the same text.
std::string NodeTreeShape(duzsdk::KDuzScene& scene, const std::function<bool(const duzsdk::KDuzNode&)>& skip = {});

}  // namespace duztest
