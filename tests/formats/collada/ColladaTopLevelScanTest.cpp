#include "sdk/formats/collada/ColladaTopLevelScan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

using duzsdk::ColladaScanFacts;
using duzsdk::ColladaScanTopLevel;
using duzsdk::ColladaScanTopLevelText;

using Names = std::vector<std::string>;
using Uses = std::vector<std::pair<std::string, int>>;

Uses UsesOf(const ColladaScanFacts& facts) { return Uses(facts.geometryUses.begin(), facts.geometryUses.end()); }

TEST(ColladaTopLevelScan, FindsTheNamesUnderTheRootPastWhatHidesTags) {
    struct Case {
        std::string text;
        Names names;
    };
    const Case cases[] = {
        {"<?xml version=\"1.0\"?><!-- <x> --><COLLADA><asset/><scene></scene></COLLADA>", {"asset", "scene"}},
        // Markup inside comments, CDATA, instructions and quoted values.
        {"<C><a t=\"<b/>\" u='>'/><!-- <c> --><d><![CDATA[</d><e>]]></d><?p <f> ?><g/></C>", {"a", "d", "g"}},
        // Deeper elements, empty and full, and a '/' in a value.
        {"<C>\n<lib id=\"x/\"><g><m/></g></lib >\n<scene/></C>", {"lib", "scene"}},
        // Empty and full elements however their tags end.
        {"<C><a / ><b x='1' /><c x=\"/\" ><d/></c><e\n\tx=\"1\"\n>text</e ><f/></C>", {"a", "b", "c", "e", "f"}},
        {"<!DOCTYPE COLLADA SYSTEM \"c.dtd\"><C><a/></C>", {"a"}},
        {"<C/>", {}},
        // What follows the root is not looked at.
        {"<C><a/></C><junk", {"a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Names names;
        EXPECT_TRUE(ColladaScanTopLevelText(c.text.data(), c.text.size(), names));
        EXPECT_EQ(names, c.names);
    }
}

TEST(ColladaTopLevelScan, TextItCannotFollowIsSaidSo) {
    for (const std::string& text : std::vector<std::string>{
             "<C><a></C>x",                                     // the root does not close
             "<C><a/>",                                         // ends inside the root
             "<!DOCTYPE C [<!ENTITY e \"<a>\">]><C><b/></C>",  // declarations of its own
             "</a><C/>",                                        // closes what it never opened
             "<C>< a/></C>",                                    // a tag without a name
             "<C><" + std::string(100000, 'n') + "/></C>",      // a name no library has
         }) {
        SCOPED_TRACE(text);
        Names names;
        EXPECT_FALSE(ColladaScanTopLevelText(text.data(), text.size(), names));
    }
}

// What the reader plans with besides the names: watched names below the top
// level, the scene's instances and how often each geometry is instanced, as
// written; values the parse would have to read for us are said unknown.
TEST(ColladaTopLevelScan, NotesWatchedNamesSceneInstancesAndGeometryUses) {
    struct Case {
        std::string text;
        std::vector<bool> seen;   // of {"instance_node", "skeleton"}
        Names sceneUrls;
        bool sceneUrlsKnown;
        Uses uses;   // in the order the values first appear
        bool usesKnown;
    };
    const Case cases[] = {
        {"<C><v><n><instance_geometry url=\"#g\"/></n><n><instance_geometry  url = '#g' /><instance_geometry "
         "url=\"#h\"/></n></v><scene><instance_visual_scene url=\"#vs\"/></scene></C>",
         {false, false}, {"#vs"}, true, {{"#g", 2}, {"#h", 1}}, true},
        {"<C><v><instance_geometry url=\"#h\"/><instance_geometry url=\"#g\"/><instance_geometry url=\"#h\"/></v></C>",
         {false, false}, {}, true, {{"#h", 2}, {"#g", 1}}, true},
        // Names at the top level are not watched; ones below it are, at any depth.
        {"<C><instance_node/><v><n><n><skeleton>#a</skeleton></n></n></v></C>", {false, true}, {}, true, {}, true},
        {"<C><v><instance_node url=\"#x\"/></v></C>", {true, false}, {}, true, {}, true},
        // Only "url" counts, and only instances of the top-level scene.
        {"<C><v><instance_visual_scene url=\"#no\"/></v><scene><instance_visual_scene name=\"#no\" "
         "url=\"#a\"/><instance_visual_scene url=\"#b\"/></scene><scene/></C>",
         {false, false}, {"#a", "#b"}, true, {}, true},
        // A reference or a line end in a value is left to the parse.
        {"<C><scene><instance_visual_scene url=\"&#35;vs\"/></scene></C>", {false, false}, {}, false, {}, true},
        {"<C><v><instance_geometry url=\"#a\n\"/><instance_geometry url=\"#b\"/></v></C>",
         {false, false}, {}, true, {{"#b", 1}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Names names;
        ColladaScanFacts facts;
        facts.watched = {"instance_node", "skeleton"};
        EXPECT_TRUE(ColladaScanTopLevelText(c.text.data(), c.text.size(), names, &facts));
        EXPECT_EQ(facts.seen, c.seen);
        EXPECT_EQ(facts.sceneUrls, c.sceneUrls);
        EXPECT_EQ(facts.sceneUrlsKnown, c.sceneUrlsKnown);
        EXPECT_EQ(UsesOf(facts), c.uses);
        EXPECT_EQ(facts.urlsKnown, c.usesKnown);
    }
}

// A file is read in pieces: constructs that straddle two pieces are followed.
TEST(ColladaTopLevelScan, FilesAreFollowedAcrossTheirPieces) {
    const std::string tail =
        "<!-- <x> --><a v=\"<y>\"/><![CDATA[<z>]]><library_visual_scenes id=\"v/\"></library_visual_scenes><b>"
        "<instance_geometry sid=\"s\" url=\"#geometry\"/><skeleton/></b><scene><instance_visual_scene url=\"#vs\"/>"
        "</scene></C>";
    for (size_t pad = 65400; pad < 65545; ++pad) {
        SCOPED_TRACE(pad);
        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        const std::string text = "<C>" + std::string(pad, ' ') + tail;
        ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), file), text.size());
        std::rewind(file);
        Names names;
        ColladaScanFacts facts;
        facts.watched = {"skeleton", "instance_node"};
        EXPECT_TRUE(ColladaScanTopLevel(file, names, &facts));
        EXPECT_EQ(names, (Names{"a", "library_visual_scenes", "b", "scene"}));
        EXPECT_EQ(facts.seen, (std::vector<bool>{true, false}));
        EXPECT_EQ(facts.sceneUrls, (Names{"#vs"}));
        EXPECT_EQ(UsesOf(facts), (Uses{{"#geometry", 1}}));
        std::fclose(file);
    }
}

}  // namespace
