/*
 * Checks GameOrderSkyBoxes, which reorders a list of object pointers in place. Each listed object
 * is built as a sky box when its name starts with "sky" and as a static object otherwise, with at
 * most one part whose two corners span a box of the given size. The resulting names are then
 * compared with the expected order. The cases expect scenery to keep its slots, while the sky
 * boxes are sorted by size among the slots that sky boxes held.
 */
#include "game/CGStaticObject.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A model of one part: the two opposite corners of a box of the given size
// around the origin, which is all the order looks at.
template <class Object>
std::unique_ptr<CGObject> Model(const std::string& name, float size) {
    auto object = std::make_unique<Object>("");
    object->name = name;
    // A size of 0 or less leaves the object with no part at all, which is the "skyEmpty" case that
    // is expected to go first.
    if (size > 0) {
        CGPart part;
        // Two points, one at each corner: for size 4 that is (-2, -2, -2) and (2, 2, 2).
        part.vertices = {-size / 2, -size / 2, -size / 2, size / 2, size / 2, size / 2};
        object->parts.push_back(std::move(part));
    }
    return object;
}

// Turns the reordered pointers back into names so that a whole order compares in one EXPECT_EQ.
std::vector<std::string> Names(const std::vector<CGObject*>& objects) {
    std::vector<std::string> names;
    for (const CGObject* o : objects) names.push_back(o->name);
    return names;
}

TEST(GameOrderSkyBoxes, SkyBoxesGoSmallestFirstInTheirOwnPlaces) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, float>> objects;   // "sky..." names a sky box
        std::vector<std::string> expected;
    };
    // In the second case the sky slots 0, 2 and 4 hold sizes 900, 800 and 850 and come out as 800,
    // 850 and 900. Box and tree stay at 1 and 3.
    const Case cases[] = {
        {"nested skies after the scenery, largest first as the files name them",
         {{"box", 4}, {"ground", 400}, {"sky1", 880}, {"sky2", 860}, {"sky3", 840}},
         {"box", "ground", "sky3", "sky2", "sky1"}},
        {"scenery between the skies stays where it was",
         {{"sky1", 900}, {"box", 4}, {"sky2", 800}, {"tree", 1000}, {"sky3", 850}},
         {"sky2", "box", "sky3", "tree", "sky1"}},
        {"skies of one size keep their order; a sky without corners goes first",
         {{"skyA", 500}, {"skyB", 500}, {"skyEmpty", 0}, {"skyC", 100}},
         {"skyEmpty", "skyC", "skyA", "skyB"}},
        {"no skies", {{"b", 2}, {"a", 1}}, {"b", "a"}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // owned keeps every object alive while objects, the plain pointers handed to the ordering,
        // is reordered.
        std::vector<std::unique_ptr<CGObject>> owned;
        std::vector<CGObject*> objects;
        for (const auto& [name, size] : c.objects) {
            // rfind from position 0 is a prefix test, and it is case-sensitive.
            owned.push_back(name.rfind("sky", 0) == 0 ? Model<CGSkyBox>(name, size)
                                                      : Model<CGStaticObject>(name, size));
            objects.push_back(owned.back().get());
        }
        GameOrderSkyBoxes(objects);
        EXPECT_EQ(Names(objects), c.expected);
    }
}

}  // namespace
