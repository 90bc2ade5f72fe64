#include "sdk/object/KDuzObjectName.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace duzsdk {
namespace {

TEST(KDuzObjectNameTest, NamesAndCopies) {
    KDuzObjectName name("Model::Cube");
    EXPECT_STREQ(name.GetInitialName(), "Model::Cube");
    EXPECT_STREQ(name.GetCurrentName(), "Model::Cube");
    EXPECT_STREQ(name.GetExtraName(), "");

    name.SetCurrentName("Model::Cube_ncl1_1");
    name.SetExtraName("Rig");
    EXPECT_STREQ(name.GetInitialName(), "Model::Cube");
    EXPECT_STREQ(name.GetCurrentName(), "Model::Cube_ncl1_1");
    EXPECT_STREQ(name.GetExtraName(), "Rig");

    // A copy takes both names but not the name space.
    KDuzObjectName copy(name);
    EXPECT_STREQ(copy.GetInitialName(), "Model::Cube");
    EXPECT_STREQ(copy.GetCurrentName(), "Model::Cube_ncl1_1");
    EXPECT_STREQ(copy.GetExtraName(), "");

    // Assigning keeps the target's own name space.
    KDuzObjectName target("Material::Wood");
    target.SetExtraName("Lib");
    target.AssignNames(name);
    EXPECT_STREQ(target.GetInitialName(), "Model::Cube");
    EXPECT_STREQ(target.GetCurrentName(), "Model::Cube_ncl1_1");
    EXPECT_STREQ(target.GetExtraName(), "Lib");

    target.SetName("Model::Sphere");
    EXPECT_STREQ(target.GetInitialName(), "Model::Sphere");
    EXPECT_STREQ(target.GetCurrentName(), "Model::Sphere");

    KDuzObjectName empty(nullptr);
    EXPECT_STREQ(empty.GetCurrentName(), "");
    empty.SetName(nullptr);
    empty.SetCurrentName(nullptr);
    empty.SetExtraName(nullptr);
    EXPECT_STREQ(empty.GetInitialName(), "");
    EXPECT_STREQ(empty.GetExtraName(), "");
}

// Names are set from the record's own texts (a rename to the initial name,
// a reset to the current one): each must be read before its block goes.
TEST(KDuzObjectNameTest, SetFromItsOwnTexts) {
    KDuzObjectName name("Model::Cube");
    name.SetCurrentName("Model::Cube 1");
    name.SetExtraName("Rig");
    name.SetCurrentName(name.GetCurrentName());
    name.SetExtraName(name.GetExtraName());
    EXPECT_STREQ(name.GetCurrentName(), "Model::Cube 1");
    EXPECT_STREQ(name.GetExtraName(), "Rig");
    name.SetCurrentName(name.GetInitialName());
    EXPECT_STREQ(name.GetCurrentName(), "Model::Cube");
    name.SetCurrentName("Model::Cube 2");
    name.SetName(name.GetCurrentName());
    EXPECT_STREQ(name.GetInitialName(), "Model::Cube 2");
    EXPECT_STREQ(name.GetCurrentName(), "Model::Cube 2");
    name.SetName(name.GetInitialName());
    name.AssignNames(name);
    EXPECT_STREQ(name.GetInitialName(), "Model::Cube 2");
    EXPECT_STREQ(name.GetCurrentName(), "Model::Cube 2");
    name.SetCurrentName("");
    EXPECT_STREQ(name.GetCurrentName(), "");
    EXPECT_STREQ(name.GetInitialName(), "Model::Cube 2");
}

// Short names are kept in the record itself and long ones in blocks of their
// own: every change reads the same on both sides of the bound, including
// changes made from the record's own texts.
TEST(KDuzObjectNameTest, ShortAndLongNamesChangeAlike) {
    for (const char* start : {"C", "Cube1234567890a", "Cube1234567890ab", "Model::A long name of a node"}) {
        SCOPED_TRACE(start);
        const std::string text(start);
        KDuzObjectName name(start);
        EXPECT_EQ(name.GetInitialName(), text);
        EXPECT_EQ(name.GetCurrentName(), text);
        EXPECT_STREQ(name.GetExtraName(), "");
        name.SetCurrentName(start);   // no change
        name.SetExtraName("");
        EXPECT_EQ(name.GetCurrentName(), text);

        KDuzObjectName copy(name);
        EXPECT_EQ(copy.GetInitialName(), text);
        name.SetCurrentName("Renamed");
        EXPECT_EQ(name.GetInitialName(), text);
        EXPECT_STREQ(name.GetCurrentName(), "Renamed");
        name.SetCurrentName(name.GetInitialName());
        EXPECT_EQ(name.GetCurrentName(), text);
        // Renamed and named back again, with and without an extra name (a
        // writer's renaming and its undoing, over and over).
        KDuzObjectName again(start);
        for (const char* extra : {"", "Ns", ""}) {
            again.SetExtraName(extra);
            again.SetCurrentName("Again");
            EXPECT_STREQ(again.GetCurrentName(), "Again");
            again.SetCurrentName(start);
            EXPECT_EQ(again.GetCurrentName(), text);
            EXPECT_EQ(again.GetInitialName(), text);
            EXPECT_STREQ(again.GetExtraName(), extra);
        }

        // An extra name sets a short name apart; the names stay.
        copy.SetExtraName("Rig");
        EXPECT_EQ(copy.GetInitialName(), text);
        EXPECT_EQ(copy.GetCurrentName(), text);
        EXPECT_STREQ(copy.GetExtraName(), "Rig");
        copy.SetName(copy.GetCurrentName());
        EXPECT_EQ(copy.GetInitialName(), text);
        EXPECT_STREQ(copy.GetExtraName(), "Rig");

        // Assigned from a short or a long record, over either.
        KDuzObjectName other("x");
        other = name;
        EXPECT_EQ(other.GetInitialName(), text);
        EXPECT_EQ(other.GetCurrentName(), text);
        name = copy;
        EXPECT_EQ(name.GetCurrentName(), text);
        EXPECT_STREQ(name.GetExtraName(), "");
        name.SetName(name.GetInitialName());
        name.SetName("");
        EXPECT_STREQ(name.GetInitialName(), "");
        EXPECT_STREQ(name.GetCurrentName(), "");
        name.SetName(start);
        EXPECT_EQ(name.GetInitialName(), text);
    }
}

// A trade moves every text both ways, whether kept in the record (short) or
// in blocks; each side then changes on its own, and a trade back restores
// both.
TEST(KDuzObjectNameTest, SwapTradesShortAndLongRecords) {
    struct Record { const char* initial; const char* current; const char* extra; };
    const Record records[] = {
        {"Cube", "Cube", ""},                                    // short, in the record
        {"Cube", "Cube_ncl1_1", ""},                             // renamed
        {"Model::A long name of a node", "Model::A long name of a node", ""},
        {"Hand", "Hand", "Rig"},                                 // with a name space
        {"", "", ""},
    };
    const auto fill = [](KDuzObjectName& name, const Record& r) {
        name.SetName(r.initial);
        name.SetCurrentName(r.current);
        name.SetExtraName(r.extra);
    };
    const auto expect = [](const KDuzObjectName& name, const Record& r) {
        EXPECT_STREQ(name.GetInitialName(), r.initial);
        EXPECT_STREQ(name.GetCurrentName(), r.current);
        EXPECT_STREQ(name.GetExtraName(), r.extra);
    };
    for (const Record& a : records) {
        for (const Record& b : records) {
            SCOPED_TRACE(std::string(a.current) + " / " + b.current);
            KDuzObjectName first;
            KDuzObjectName second;
            fill(first, a);
            fill(second, b);
            first.Swap(second);
            expect(first, b);
            expect(second, a);
            // Neither side reads the other's storage any more.
            second.SetCurrentName("changed");
            expect(first, b);
            second.SetCurrentName(a.current);
            first.Swap(second);
            expect(first, a);
            expect(second, b);
        }
    }
}

TEST(KDuzObjectNameTest, SplitNameSpaceGivesComponentsLastFirst) {
    struct Case { const char* extra; char separator; std::vector<std::string> expected; };
    const Case cases[] = {
        {"a:b:c", ':', {"c", "b", "a"}},
        {"", ':', {}},
        {"Rig", ':', {"Rig"}},
        {"a::b", ':', {"b", "", "a"}},
        {":a", ':', {"a", ""}},
        {"a:", ':', {"", "a"}},
        {"a.b:c", '.', {"b:c", "a"}},
    };
    KStringList list;
    list.Append("stale");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        KDuzObjectName name("Model::Hand");
        name.SetExtraName(c.extra);
        EXPECT_EQ(name.SplitNameSpace(c.separator, list), static_cast<int>(c.expected.size()));
        ASSERT_EQ(list.Count(), static_cast<int>(c.expected.size()));
        for (int i = 0; i < list.Count(); ++i) EXPECT_EQ(list.GetStringAt(i), c.expected[i]);
    }
}

}  // namespace
}  // namespace duzsdk
