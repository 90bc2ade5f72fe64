#include "sdk/formats/collada/ColladaTopLevelScan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using duzsdk::ColladaScanTopLevel;
using duzsdk::ColladaScanTopLevelText;

using Names = std::vector<std::string>;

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

// A file is read in pieces: constructs that straddle two pieces are followed.
TEST(ColladaTopLevelScan, FilesAreFollowedAcrossTheirPieces) {
    const std::string tail =
        "<!-- <x> --><a v=\"<y>\"/><![CDATA[<z>]]><library_visual_scenes id=\"v/\"></library_visual_scenes><b/></C>";
    for (size_t pad = 65460; pad < 65545; ++pad) {
        SCOPED_TRACE(pad);
        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        const std::string text = "<C>" + std::string(pad, ' ') + tail;
        ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), file), text.size());
        std::rewind(file);
        Names names;
        EXPECT_TRUE(ColladaScanTopLevel(file, names));
        EXPECT_EQ(names, (Names{"a", "library_visual_scenes", "b"}));
        std::fclose(file);
    }
}

}  // namespace
