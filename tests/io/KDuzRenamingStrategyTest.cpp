#include "sdk/io/KDuzRenamingStrategy.h"

#include "sdk/io/KDuzSceneRenamer.h"
#include "sdk/io/KRenamingStrategy.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"
#include "support/SceneTestFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace duzsdk {
namespace {

// Encodes the names in order with one strategy; the results.
std::vector<std::string> EncodeAll(KDuzRenamingStrategy& strategy, const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const std::string& name : names) {
        KDuzObjectName record(name.c_str());
        strategy.EncodeName(record);
        out.emplace_back(record.GetCurrentName());
    }
    return out;
}

std::string Decode(const std::string& name, const char* outSymbol = ":") {
    KDuzRenamingStrategy strategy(KDuzRenamingStrategy::eDecode);
    strategy.SetOutNameSpaceSymbol(outSymbol);
    KDuzObjectName record(name.c_str());
    strategy.DecodeName(record);
    return record.GetCurrentName();
}

TEST(KNumberRenamingStrategyTest, NumbersRepeatedNamesAndKeepsThemUnique) {
    KNumberRenamingStrategy strategy;
    KDuzObjectName first("Box");
    EXPECT_FALSE(strategy.Rename(first));
    EXPECT_STREQ(first.GetCurrentName(), "Box");

    std::vector<std::string> names;
    for (const char* text : {"Box", "Box", "Box1x", "Box3", "Box"}) {
        KDuzObjectName record(text);
        strategy.Rename(record);
        names.emplace_back(record.GetCurrentName());
    }
    // The fourth Box skips Box3, which is taken already.
    EXPECT_EQ(names, (std::vector<std::string>{"Box1", "Box2", "Box1x", "Box3", "Box4"}));

    std::unique_ptr<KRenamingStrategy> clone(strategy.Clone());
    ASSERT_NE(clone, nullptr);
    KDuzObjectName again("Box");
    EXPECT_FALSE(clone->Rename(again));
    strategy.Clear();
    EXPECT_EQ(strategy.GetUseRecordCount(), 0);
    EXPECT_FALSE(strategy.Rename(again));
}

TEST(KNumberRenamingStrategyTest, ManyNamesStayUniqueAsTheTableGrows) {
    // Thousands of names, most of them alike, some of them numbered already
    // by the file: every name handed out is new, and a first use keeps its
    // name, across the table's growth.
    KNumberRenamingStrategy strategy;
    std::set<std::string> given;
    for (int i = 0; i < 3000; ++i) {
        const std::string name = i % 3 == 0 ? "Box" : i % 3 == 1 ? "Box" + std::to_string(i) : "Part" + std::to_string(i % 7);
        bool renamed = true;
        const std::string unique = strategy.MakeUnique(name, &renamed);
        EXPECT_TRUE(given.insert(unique).second) << unique;
        if (!renamed) {
            EXPECT_EQ(unique, name);
        }
    }
    EXPECT_EQ(strategy.GetUseRecordCount(), 3000);
    // A NUL ends a name, as it ends the text of an object's name.
    KDuzObjectName part("Part0");
    EXPECT_TRUE(strategy.Rename(part));
    EXPECT_FALSE(given.count(part.GetCurrentName()));
    EXPECT_EQ(std::string(strategy.MakeUnique(std::string_view("Zed\0Box", 7))), "Zed");
    EXPECT_EQ(std::string(strategy.MakeUnique("Zed")), "Zed1");
}

// Numbering as it is defined: every name handed out is remembered with a
// count of its own, and a name met again tries its next numbers until one
// is free.
class NumberingModel {
public:
    std::string MakeUnique(const std::string& name) {
        auto [at, added] = mCounts.try_emplace(name, 0);
        if (added) return name;
        for (;;) {
            const std::string candidate = name + std::to_string(++mCounts[name]);
            if (mCounts.try_emplace(candidate, 0).second) return candidate;
        }
    }

private:
    std::map<std::string, int> mCounts;
};

TEST(KNumberRenamingStrategyTest, NumberedNamesThatAreNotKeptStillCollideAsDefined) {
    // Numbered names are not kept, only counts: a name that a count stands
    // for, or that splits into another base and its count, is still taken.
    const std::vector<std::vector<std::string>> cases = {
        {"Box", "Box", "Box1", "Box1", "Box", "Box"},              // Box1 given after it was made
        {"Box1", "Box", "Box", "Box"},                             // Box1 given before it is made
        {"Box", "Box1", "Box", "Box1", "Box1", "Box", "Box11"},    // Box11 from Box1 and from Box
        {"A1", "A", "A1", "A1", "A", "A", "A", "A", "A", "A", "A", "A", "A", "A", "A", "A", "A11"},
        {"A", "A", "A01", "A0", "A0", "A", "A10", "A1", "A1"},     // leading zeros are no counts
        {"7", "7", "", "", "1", "", "71", "7"},                    // bases of digits, the empty name
        {"B99999999999", "B99999999999", "B", "B9"},                // past a count's range
    };
    for (const std::vector<std::string>& names : cases) {
        SCOPED_TRACE(testing::PrintToString(names));
        KNumberRenamingStrategy strategy;
        NumberingModel model;
        for (const std::string& name : names) EXPECT_EQ(std::string(strategy.MakeUnique(name)), model.MakeUnique(name));
    }
    // Random runs over bases that number into one another.
    const char* bases[] = {"N", "N1", "N11", "N2", "N10", "N0", "1", "M", "M1x"};
    std::mt19937 random(7);
    for (int run = 0; run < 20; ++run) {
        KNumberRenamingStrategy strategy;
        NumberingModel model;
        std::set<std::string> given;
        for (int i = 0; i < 400; ++i) {
            std::string name = bases[random() % std::size(bases)];
            if (random() % 4 == 0) name += std::to_string(random() % 30);
            const std::string unique = strategy.MakeUnique(name);
            ASSERT_EQ(unique, model.MakeUnique(name)) << "run " << run << " step " << i;
            ASSERT_TRUE(given.insert(unique).second) << unique;
        }
    }
}

TEST(KDuzRenamingStrategyTest, EqualNamesAreNumberedAndDecodeBack) {
    KDuzRenamingStrategy strategy;
    strategy.SetClashMode(KDuzRenamingStrategy::eClashNoCaseCheck);
    const auto names = EncodeAll(strategy, {"Arm", "Arm", "Arm", "Arm_ncl1_3", "Arm"});
    EXPECT_EQ(names, (std::vector<std::string>{"Arm", "Arm_ncl1_1", "Arm_ncl1_2", "Arm_ncl1_3",
                                               "Arm_ncl1_4"}));
    EXPECT_EQ(Decode("Arm_ncl1_1"), "Arm");
    EXPECT_EQ(Decode("Arm_ncl1_3_ncl1_1"), "Arm_ncl1_3");
}

TEST(KDuzRenamingStrategyTest, CaseClashesRecordTheCaseAndDecodeBack) {
    KDuzRenamingStrategy strategy;
    strategy.SetClashMode(KDuzRenamingStrategy::eClashNoNumbering);
    const auto names = EncodeAll(strategy, {"Arm", "arm", "ARM", "Arm"});
    // Equal names are left alone in this mode.
    EXPECT_EQ(names, (std::vector<std::string>{"Arm", "Arm_ncl2_ul1", "Arm_ncl2_lu6", "Arm"}));
    EXPECT_EQ(Decode("Arm_ncl2_ul1"), "arm");
    EXPECT_EQ(Decode("Arm_ncl2_lu6"), "ARM");
    // Numbered after the case pass, both markers come off.
    EXPECT_EQ(Decode("Arm_ncl2_ul1_ncl1_1"), "arm");

    KDuzRenamingStrategy noCase;
    noCase.SetNoCaseCheck(true);
    EXPECT_EQ(EncodeAll(noCase, {"Arm", "arm"}), (std::vector<std::string>{"Arm", "arm"}));
}

TEST(KDuzRenamingStrategyTest, DecodingLeavesNamesThatOnlyLookEncoded) {
    struct Case {
        const char* name;
        const char* decoded;
    };
    const Case cases[] = {
        {"Skull", "Skull"},                        // "ul" in the name itself
        {"Blue_ncl2_ul1", "blue"},
        {"Skull_ncl2_lu1", "Skull"},               // 'S' is upper case already
        {"Arm_ncl1_", "Arm_ncl1_"},                // no count
        {"Arm_ncl1_x", "Arm_ncl1_x"},
        {"_ncl1_1", "_ncl1_1"},                    // nothing before the marker
        {"Arm_ncl2_ulx", "Arm_ncl2_ulx"},
        {"Arm_ncl2_ul99999999999", "Arm_ncl2_ul99999999999"},   // beyond 32 bits
        {"Ab_ncl2_ul4294967295", "ab"},            // bits past the name are ignored
    };
    for (const Case& c : cases) EXPECT_EQ(Decode(c.name), c.decoded) << c.name;
}

TEST(KDuzRenamingStrategyTest, CaseDifferencesPastTheMaskStayInTheName) {
    const std::string base(40, 'a');
    std::string upperTail = base;
    upperTail[35] = 'A';
    std::string upperHead = base;
    upperHead[31] = 'A';
    KDuzRenamingStrategy strategy;
    strategy.SetClashMode(KDuzRenamingStrategy::eClashNoNumbering);
    const auto names = EncodeAll(strategy, {base, upperTail, upperHead});
    EXPECT_EQ(names[1], base + "_ncl2_");
    EXPECT_EQ(names[2], base + "_ncl2_lu2147483648");
    EXPECT_EQ(Decode(names[2]), upperHead);
    // Position 35 does not fit: the name decodes to the used name's case,
    // and nothing else in it changes.
    EXPECT_EQ(Decode(names[1]), base);
}

TEST(KDuzRenamingStrategyTest, ReplaceCharactersAndNameSpaces) {
    KDuzRenamingStrategy strategy;
    EXPECT_STREQ(strategy.ReplaceCharacters("a b:c-d", "_", true).Buffer(), "a_b:c_d");
    EXPECT_STREQ(strategy.GetNameSpace().Buffer(), "");
    EXPECT_STREQ(strategy.ReplaceCharacters("x y:a b:c-d", "_", false).Buffer(), "c_d");
    EXPECT_STREQ(strategy.GetNameSpace().Buffer(), "x_y:a_b");
    // Without a character set, a non-ASCII character is one "_", whatever its length.
    EXPECT_STREQ(strategy.ReplaceCharacters("caf\xc3\xa9", "_", true).Buffer(), "caf_");

    KDuzObjectName record("Body:Arm");
    strategy.EncodeName(record);
    EXPECT_STREQ(record.GetCurrentName(), "Body:Arm");
    EXPECT_STREQ(record.GetExtraName(), "Body");

    KDuzRenamingStrategy dots(KDuzRenamingStrategy::eDecode);
    dots.SetOutNameSpaceSymbol(".");
    KDuzObjectName dotted("Body:Left Arm");
    dots.DecodeName(dotted);
    EXPECT_STREQ(dotted.GetCurrentName(), "Body.Left_Arm");
    EXPECT_STREQ(dotted.GetExtraName(), "Body");
}

TEST(KDuzRenamingStrategyTest, EachCharacterSetKeepsWhatItsFormatsHold) {
    struct Case {
        const char* text;
        const char* ascii;
        const char* utf8;
        const char* xml;
    };
    const Case cases[] = {
        {"Grüße", "Gr__e", "Grüße", "Grüße"},
        {"日本", "__", "日本", "日本"},
        {"smile😀", "smile_", "smile😀", "smile_"},   // past the letters XML names know
        {"€uro", "_uro", "€uro", "_uro"},
        {"a\xc2\xa0" "b\xe2\x80\xa8" "c", "a_b_c", "a_b_c", "a_b_c"},   // no-break space, line separator
        {"x\xc2\x85y\xef\xbf\xbe", "x_y_", "x_y_", "x_y_"},      // C1 control, non-character
        // Bytes that are no UTF-8: a stray lead, a cut sequence, an overlong
        // form, a surrogate; each byte one "_".
        {"W\xfcrfel", "W_rfel", "W_rfel", "W_rfel"},
        {"ab\xc3", "ab_", "ab_", "ab_"},
        {"\xc0\xafz", "__z", "__z", "__z"},
        {"\xed\xa0\x80z", "___z", "___z", "___z"},
        {"a:b é", "a:b__", "a:b_é", "a:b_é"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::pair<KDuzRenamingStrategy::ENameCharacters, const char*> sets[] = {
            {KDuzRenamingStrategy::eAsciiNames, c.ascii},
            {KDuzRenamingStrategy::eUtf8Names, c.utf8},
            {KDuzRenamingStrategy::eXmlNames, c.xml},
        };
        for (const auto& [characters, expected] : sets) {
            KDuzRenamingStrategy strategy;
            strategy.SetNameCharacters(characters);
            EXPECT_STREQ(strategy.ReplaceCharacters(c.text, "_", true).Buffer(), expected) << characters;
        }
    }
}

TEST(KDuzRenamingStrategyTest, XmlNamesStartWithALetterOrUnderscore) {
    KDuzRenamingStrategy strategy;
    strategy.SetNameCharacters(KDuzRenamingStrategy::eXmlNames);
    strategy.SetDigitPrefix(true);
    const std::pair<const char*, const char*> cases[] = {
        {"2nd", "_2nd"}, {"\xc2\xb7x", "_\xc2\xb7x"}, {"\xcc\x81x", "_\xcc\x81x"}, {"é2", "é2"}, {"_a", "_a"},
    };
    for (const auto& [given, encoded] : cases) {
        KDuzObjectName name(given);
        strategy.EncodeName(name);
        EXPECT_STREQ(name.GetCurrentName(), encoded) << given;
    }
}

// ---- whole scenes ----------------------------------------------------------------

class KDuzSceneRenamerTest : public SceneTestFixture {
protected:
    void SetUp() override {
        SceneTestFixture::SetUp();
        root = scene->GetRootNode();
        ASSERT_NE(root, nullptr);
    }

    KDuzNode* AddNode(KDuzNode* parent, const char* name, const char* nameSpace = "") {
        KDuzNode* node = KDuzNode::Create(manager, name);
        EXPECT_NE(node, nullptr);
        if (node == nullptr) return nullptr;
        node->SetNameExtra(nameSpace);
        EXPECT_TRUE(parent->AddChild(node));
        return node;
    }

    KDuzNode* root = nullptr;
};

TEST_F(KDuzSceneRenamerTest, EncodesEqualAndCaseClashingNamesAndDecodesThemBack) {
    KDuzNode* a = AddNode(root, "Arm");
    KDuzNode* b = AddNode(root, "Arm");
    KDuzNode* c = AddNode(root, "arm");
    KDuzNode* d = AddNode(root, "left arm");
    KDuzSceneRenamer renamer(scene);
    renamer.RenameFor(2);
    EXPECT_STREQ(a->GetName(), "Arm");
    EXPECT_STREQ(b->GetName(), "Arm_ncl1_1");
    EXPECT_STREQ(c->GetName(), "Arm_ncl2_ul1");
    EXPECT_STREQ(d->GetName(), "left_arm");

    renamer.RenameFor(7);
    EXPECT_STREQ(a->GetName(), "Arm");
    EXPECT_STREQ(b->GetName(), "Arm");
    EXPECT_STREQ(c->GetName(), "arm");
}

// Names that renaming keeps (as the OBJ and DXF writers rename, nodes and
// materials only) stay as they are only while nothing the renaming makes of
// another name meets them: a legal name equal to another
// name's replacement, one that holds a clash mark in any case, and names
// apart from all others (with their name spaces as extra names).
TEST_F(KDuzSceneRenamerTest, KeptNamesStayApartFromTheNamesMadeForOthers) {
    struct Case {
        std::vector<const char*> given;
        std::vector<const char*> renamed;
    };
    const Case cases[] = {
        {{"a b", "a_b"}, {"a_b", "a_b_ncl1_1"}},
        {{"a_b", "a b"}, {"a_b", "a_b_ncl1_1"}},
        {{"Box", "Box_ncl1_1", "Box"}, {"Box", "Box_ncl1_1", "Box_ncl1_2"}},
        {{"Arm", "arm", "ARM_NCL2_UL1"}, {"Arm", "Arm_ncl2_ul1", "Arm_ncl2_ul1_ncl2_lu1654"}},
        {{"Leg", "Arm", "ARM", "Hand_1"}, {"Leg", "Arm", "Arm_ncl2_lu6", "Hand_1"}},
        {{"ns:Part", "Grüße", "Part"}, {"ns:Part", "Grüße", "Part"}},
    };
    for (const Case& c : cases) {
        KDuzScene* own = KDuzScene::Create(manager, "");
        std::vector<KDuzNode*> nodes;
        for (const char* name : c.given) nodes.push_back(AddNode(own->GetRootNode(), name));
        KDuzSceneRenamer(own).RenameFor(3, KDuzRenamingStrategy::eUtf8Names, KDuzSceneRenamer::eNodesAndMaterials);
        for (size_t i = 0; i < nodes.size(); ++i) EXPECT_STREQ(nodes[i]->GetName(), c.renamed[i]) << c.given[i];
        const std::string name = nodes[0]->GetName();
        const size_t colon = name.rfind(':');
        EXPECT_EQ(nodes[0]->GetNameExtra(), colon == std::string::npos ? "" : name.substr(0, colon)) << name;
        own->Destroy();
    }
}

// A writer that writes only some nodes' names (a mesh among null nodes)
// keeps them without renaming the scene only where the whole renaming would
// give them the same names and extra names; elsewhere it is told to run the
// whole renaming. Each node of each scene is taken in turn as the one written.
TEST_F(KDuzSceneRenamerTest, WrittenNamesAreKeptOnlyWhereTheWholeRenamingKeepsThem) {
    struct Case {
        std::vector<const char*> given;
        std::vector<const char*> renamed;   // by the whole renaming
        std::vector<bool> kept;             // whether the written node's name is kept alone
    };
    const Case cases[] = {
        {{"a b", "a_b"}, {"a_b", "a_b_ncl1_1"}, {false, false}},
        {{"Box", "Box_ncl1_1", "Box"}, {"Box", "Box_ncl1_1", "Box_ncl1_2"}, {false, false, false}},
        {{"Arm", "arm", "ARM_NCL2_UL1"}, {"Arm", "Arm_ncl2_ul1", "Arm_ncl2_ul1_ncl2_lu1654"}, {false, false, false}},
        {{"Leg", "Arm", "ARM", "Hand_1"}, {"Leg", "Arm", "Arm_ncl2_lu6", "Hand_1"}, {true, false, false, true}},
        {{"ns:Part", "Grüße", "Part"}, {"ns:Part", "Grüße", "Part"}, {false, false, false}},
        {{"Null0", "Null1", "Mesh", "Null2"}, {"Null0", "Null1", "Mesh", "Null2"}, {true, true, true, true}},
    };
    for (const Case& c : cases) {
        for (size_t w = 0; w < c.given.size(); ++w) {
            SCOPED_TRACE(std::string(c.given[w]));
            KDuzScene* own = KDuzScene::Create(manager, "");
            std::vector<KDuzNode*> nodes;
            for (const char* name : c.given) nodes.push_back(AddNode(own->GetRootNode(), name, "stale"));
            std::vector<KDuzObject*> written;
            KDuzSceneRenamer renamer(own);
            const bool kept = renamer.WrittenNamesKept(3, KDuzRenamingStrategy::eUtf8Names, {nodes[w]}, written);
            EXPECT_EQ(kept, c.kept[w]);
            ASSERT_FALSE(written.empty());
            EXPECT_EQ(written[0], nodes[w]);
            for (size_t i = 0; i < nodes.size(); ++i) EXPECT_STREQ(nodes[i]->GetName(), c.given[i]);
            if (kept) {
                KDuzSceneRenamer::KeepNames(3, written);
                EXPECT_STREQ(nodes[w]->GetName(), c.renamed[w]);
                EXPECT_STREQ(nodes[w]->GetNameExtra(), "");
                // The nodes whose names are not written are not touched.
                for (size_t i = 0; i < nodes.size(); ++i) {
                    if (i != w) {
                        EXPECT_STREQ(nodes[i]->GetNameExtra(), "stale");
                    }
                }
            }
            own->Destroy();
        }
    }
}

// A name of the form the equal-name numbering makes, held by an object the
// numbering comes to later, is given to no other: its holder keeps it, in
// every renaming that numbers and whatever objects it renames.
TEST_F(KDuzSceneRenamerTest, ANumberedNameThatALaterObjectHoldsStaysItsOwn) {
    struct Mode {
        int mode;
        KDuzSceneRenamer::EObjects objects;
    };
    const Mode modes[] = {{2, KDuzSceneRenamer::eAllObjects},
                          {3, KDuzSceneRenamer::eNodesAndMaterials},
                          {KDuzSceneRenamer::eColladaReader, KDuzSceneRenamer::eAllObjects},
                          {KDuzSceneRenamer::eColladaWriter, KDuzSceneRenamer::eAllObjects}};
    const std::vector<const char*> given = {"Box", "Box", "Box_ncl1_1", "Box", "Box_ncl1_1", "Box_ncl1_3x"};
    const std::vector<const char*> renamed = {"Box", "Box_ncl1_2", "Box_ncl1_1", "Box_ncl1_3", "Box_ncl1_1_ncl1_1",
                                              "Box_ncl1_3x"};
    for (const Mode& m : modes) {
        SCOPED_TRACE("mode " + std::to_string(m.mode));
        KDuzScene* own = KDuzScene::Create(manager, "");
        std::vector<KDuzNode*> nodes;
        for (const char* name : given) nodes.push_back(AddNode(own->GetRootNode(), name));
        KDuzSceneRenamer(own).RenameFor(m.mode, KDuzRenamingStrategy::eUtf8Names, m.objects);
        for (size_t i = 0; i < nodes.size(); ++i) EXPECT_STREQ(nodes[i]->GetName(), renamed[i]) << i;
        own->Destroy();
    }
}

TEST_F(KDuzSceneRenamerTest, ColladaWriterModeFlattensNameSpacesAndPrefixesDigits) {
    KDuzNode* body = AddNode(root, "Body:Arm");
    KDuzNode* second = AddNode(root, "2nd");
    KDuzSceneRenamer(scene).RenameFor(KDuzSceneRenamer::eColladaWriter);
    EXPECT_STREQ(body->GetName(), "Body_Arm");
    EXPECT_STREQ(second->GetName(), "_2nd");
}

TEST_F(KDuzSceneRenamerTest, UnusedModesChangeNothing) {
    KDuzNode* node = AddNode(root, "a b");
    for (int mode : {0, 5, 8, 9, 14, 15, 18, -1}) {
        KDuzSceneRenamer(scene).RenameFor(mode);
        EXPECT_STREQ(node->GetName(), "a b") << mode;
    }
    KDuzSceneRenamer(nullptr).RenameFor(1);
}

TEST_F(KDuzSceneRenamerTest, NameSpaceClashesAreMarkedInUnrelatedSubtreesAndRemoved) {
    KDuzNode* arm = AddNode(root, "Body:Arm", "Body");
    KDuzNode* hand = AddNode(arm, "Body:Hand", "Body");
    KDuzNode* leg = AddNode(root, "Body:Leg", "Body");
    KDuzNode* foot = AddNode(leg, "Body:Foot", "Body");
    KDuzNode* tail = AddNode(root, "Body:Tail", "Body");
    KDuzNode* bar = AddNode(root, "Bar:Body:x", "Bar:Body");

    KDuzRenamingStrategy strategy;
    strategy.ResolveNameSpaceClashes(root, true);
    EXPECT_STREQ(arm->GetName(), "Body:Arm");
    EXPECT_STREQ(hand->GetName(), "Body:Hand");   // its parent has the name space
    EXPECT_STREQ(leg->GetName(), "Body_NSclash1:Leg");
    EXPECT_STREQ(leg->GetNameExtra(), "Body_NSclash1");
    EXPECT_STREQ(foot->GetName(), "Body_NSclash1:Foot");
    EXPECT_STREQ(tail->GetName(), "Body_NSclash2:Tail");
    // Only the whole component is replaced, not the "B" of "Bar".
    EXPECT_STREQ(bar->GetName(), "Bar:Body_NSclash3:x");

    strategy.RemoveNameSpaceClashMarkers(root);
    EXPECT_STREQ(leg->GetName(), "Body:Leg");
    EXPECT_STREQ(foot->GetName(), "Body:Foot");
    EXPECT_STREQ(foot->GetNameExtra(), "Body");
    EXPECT_STREQ(bar->GetName(), "Bar:Body:x");
}

TEST_F(KDuzSceneRenamerTest, AncestorNameSpacesAreCollectedOnce) {
    KDuzNode* top = AddNode(root, "a:b:Top", "a:b");
    KDuzNode* middle = AddNode(top, "a:c:Middle", "a:c");
    KDuzNode* leaf = AddNode(middle, "Leaf");
    KDuzRenamingStrategy strategy;
    KStringList list;
    strategy.CollectAncestorNameSpaces(leaf, list);
    std::vector<std::string> names;
    for (int i = 0; i < list.Count(); ++i) names.emplace_back(list.GetStringAt(i));
    EXPECT_EQ(names, (std::vector<std::string>{"c", "a", "b"}));
}

TEST_F(KDuzSceneRenamerTest, DeepHierarchiesAreWalkedWithoutRecursion) {
    KDuzNode* parent = root;
    KDuzNode* last = nullptr;
    for (int i = 0; i < 5000; ++i) {
        last = AddNode(parent, "ns:n", "ns");
        parent = last;
    }
    KDuzNode* other = AddNode(root, "ns:o", "ns");
    KDuzRenamingStrategy strategy;
    strategy.ResolveNameSpaceClashes(root, true);
    EXPECT_STREQ(last->GetName(), "ns:n");
    EXPECT_STREQ(other->GetName(), "ns_NSclash1:o");
    strategy.RemoveNameSpaceClashMarkers(root);
    EXPECT_STREQ(other->GetName(), "ns:o");
}

}  // namespace
}  // namespace duzsdk
