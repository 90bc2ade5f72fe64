/*
 * Reads a scene's node tree by following child links from the root, to check it and to print it in
 * a form that ignores sibling order. Walk does an iterative pre-order with each node's depth and
 * steps into a node's children only the first time it meets it. NodeTreeFaults counts how often
 * the walk meets each node and compares that with the node's parent links. TreeText rebuilds each
 * subtree's text bottom up from the same pre-order, using a stack of unfinished nodes, and sorts
 * children so equal trees give equal text.
 */
#include "tests/support/NodeTree.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

namespace duztest {

using namespace duzsdk;

namespace {

// Pre-order from the root, with the depth of each node met; a node met again
// (in a loop) is not entered twice.
template <class Visit>
void Walk(KDuzNode* root, Visit visit) {
    struct Frame {
        KDuzNode* node;
        int depth;
    };
    std::vector<Frame> stack;
    std::unordered_map<const KDuzNode*, int> met;
    // The root itself is not visited. Its children start at depth 1 and are pushed last first, so
    // GetChild(0) is visited first.
    for (int i = root->GetChildCount() - 1; i >= 0; --i) stack.push_back({root->GetChild(i), 1});
    while (!stack.empty()) {
        const Frame frame = stack.back();
        stack.pop_back();
        // Null children are skipped.
        if (frame.node == nullptr) continue;
        visit(frame.node, frame.depth);
        // visit runs before this test, so a node reached twice is reported twice but expanded only
        // once, which ends any loop.
        if (met[frame.node]++ > 0) continue;
        for (int i = frame.node->GetChildCount() - 1; i >= 0; --i)
            stack.push_back({frame.node->GetChild(i), frame.depth + 1});
    }
}

// Each node's subtree text with its children sorted, made bottom up from the
// pre-order: the name of each node (or "node" without names), leaves that
// `skip` names left out.
std::string TreeText(KDuzScene& scene, bool names, const std::function<bool(const KDuzNode&)>& skip) {
    KDuzNode* root = scene.GetRootNode();
    if (root == nullptr) return std::string();
    struct Entry {
        KDuzNode* node;
        int depth;
        std::vector<std::string> children;
    };
    std::vector<Entry> path;
    std::vector<std::string> top;
    // close(keep) finishes every unfinished node deeper than keep and appends its text to the node
    // now on top of the path, or to top when none is left. In pre-order, when a node of depth d
    // arrives, all open nodes of depth d or more are finished, so keep is d-1. After A(1) and
    // B(2), the arrival of C(2) finishes B into A's children.
    auto close = [&](size_t keep) {
        while (path.size() > keep) {
            Entry done = std::move(path.back());
            path.pop_back();
            // Only a node that ends with no children is offered to skip. A skipped leaf that left
            // its parent childless therefore lets the parent be tested too.
            if (skip && done.children.empty() && skip(*done.node)) continue;
            std::sort(done.children.begin(), done.children.end());
            // Each line is indented two spaces a level, and a subtree's text holds its children's
            // texts. Sorting whole texts thus orders siblings by name and then by what hangs below
            // them.
            std::string text = std::string(2 * done.depth, ' ') + (names ? done.node->GetName() : "node") + "\n";
            for (const std::string& child : done.children) text += child;
            (path.empty() ? top : path.back().children).push_back(std::move(text));
        }
    };
    Walk(root, [&](KDuzNode* node, int depth) {
        close(static_cast<size_t>(depth - 1));
        path.push_back({node, depth, {}});
    });
    // Finishes whatever is still open at the end of the walk.
    close(0);
    std::sort(top.begin(), top.end());
    std::string text;
    for (const std::string& subtree : top) text += subtree;
    return text;
}

}  // namespace

std::string NodeTreeFaults(KDuzScene& scene) {
    std::string faults;
    KDuzNode* root = scene.GetRootNode();
    // A missing root is the only fault reported.
    if (root == nullptr) return "no root\n";
    std::unordered_map<const KDuzNode*, int> met;
    Walk(root, [&](KDuzNode* node, int) { ++met[node]; });
    for (int i = 0; i < scene.GetNodeCount(); ++i) {
        KDuzNode* node = scene.GetNode(i);
        // The root and the camera switcher's node are not checked.
        if (node == nullptr || node == root || node == scene.GetCameraSwitcherNode()) continue;
        const std::string name = node->GetName();
        // A node's parents are the objects of the node class it is connected to as a source,
        // counted as its destination objects.
        const int parents = node->GetDstObjectCount(KDuzNode::ClassId());
        if (parents != 1) faults += "node " + name + " has " + std::to_string(parents) + " parents\n";
        const auto found = met.find(node);
        // A node the walk never reached counts as met 0 times.
        const int times = found != met.end() ? found->second : 0;
        if (times != 1) faults += "node " + name + " met " + std::to_string(times) + " times from the root\n";
    }
    return faults;
}

std::string NodeTree(KDuzScene& scene) { return TreeText(scene, true, nullptr); }

std::string NodeTreeShape(KDuzScene& scene, const std::function<bool(const KDuzNode&)>& skip) {
    return TreeText(scene, false, skip);
}

}  // namespace duztest
