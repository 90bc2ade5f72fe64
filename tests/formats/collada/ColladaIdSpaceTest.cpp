// The ids of a Collada document: ids held by group (a curve's stem and its
// tails) and ids held whole see each other, whichever way an id is split,
// so the ids come out as one set of strings would give them; and an export
// of many animated nodes holds its ids in little memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "formats/collada/ColladaWriterFixture.h"
#include "platform/ThreadMemory.h"
#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/formats/collada/ColladaIdSpace.h"
#include "sdk/io/KDuzRenamingStrategy.h"

namespace colladatest {
namespace {

// The ids as a set of strings holds them: what the id space must give.
class IdSetModel {
public:
    void Hold(const std::string& id) { mHeld.insert(id); }
    std::string Take(std::string wanted, const std::string& suffix) {
        if (!Free(wanted, suffix)) {
            int& count = mNext.try_emplace(wanted, 1).first->second;
            std::string numbered;
            do {
                numbered = KDuzRenamingStrategy::EqualNameNumbered(wanted, count++);
            } while (!Free(numbered, suffix));
            wanted = numbered;
        }
        mHeld.insert(wanted);
        if (!suffix.empty()) mHeld.insert(wanted + suffix);
        return wanted;
    }

private:
    bool Free(const std::string& id, const std::string& suffix) const {
        return mHeld.count(id) == 0 && (suffix.empty() || mHeld.count(id + suffix) == 0);
    }
    std::set<std::string> mHeld;
    std::map<std::string, int> mNext;
};

std::string Text(const KString& text) { return text.Buffer(); }

// Groups and tails that split the same ids in several ways ("a-b" + "X" is
// "a" + "-bX"), tails that are the ends of others ("X", "-inX") and an id
// with the suffix spelled as a tail.
TEST(ColladaIdSpace, IdsByGroupAndWholeComeOutAsOneSetOfStringsGivesThem) {
    const std::vector<std::string> groups = {"a", "a-", "a-b", "ab", "b", "b-in", "a-inX"};
    const std::vector<std::string> tails = {"", "X", "-bX", "-inX", "inX", "-in", "-inX-array", "-array", "b"};
    const std::vector<std::string> suffixes = {"", "-array"};
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const auto pick = [&random](const std::vector<std::string>& from) { return from[random() % from.size()]; };
        ColladaIdSpace ids;
        IdSetModel model;
        std::string steps;
        for (int step = 0; step < 300; ++step) {
            const std::string group = pick(groups);
            const std::string tail = pick(tails);
            const std::string suffix = pick(suffixes);
            std::string got, wanted;
            switch (random() % 4) {
                case 0:
                    steps += "hold " + group + tail + "\n";
                    ids.Hold(group + tail);
                    model.Hold(group + tail);
                    continue;
                case 1:
                    steps += "take " + group + tail + " " + suffix + "\n";
                    got = Text(ids.Take(KString((group + tail).c_str()), suffix));
                    break;
                default:
                    steps += "take " + group + " + " + tail + " " + suffix + "\n";
                    got = Text(ids.TakeInGroup(KString(group.c_str()), KString(tail.c_str()), suffix));
                    break;
            }
            wanted = model.Take(group + tail, suffix);
            ASSERT_EQ(got, wanted) << steps;
        }
        // Cleared, every id is free again.
        ids.Clear();
        EXPECT_EQ(Text(ids.TakeInGroup("a", "-inX", "-array")), "a-inX");
        EXPECT_EQ(Text(ids.Take("a-inX-array")), KDuzRenamingStrategy::EqualNameNumbered("a-inX-array", 1));
    }
}

// A group with more tails than one entry has bits for.
TEST(ColladaIdSpace, AGroupOfManyTailsHoldsEachOfThem) {
    ColladaIdSpace ids;
    for (int t = 0; t < 200; ++t)
        EXPECT_EQ(Text(ids.TakeInGroup("g", KString(("-t" + std::to_string(t)).c_str()))), "g-t" + std::to_string(t));
    for (int t : {0, 63, 64, 127, 199})
        EXPECT_EQ(Text(ids.Take(KString(("g-t" + std::to_string(t)).c_str()))),
                  KDuzRenamingStrategy::EqualNameNumbered("g-t" + std::to_string(t), 1));
    EXPECT_EQ(Text(ids.Take("g-t200")), "g-t200");
    EXPECT_EQ(Text(ids.TakeInGroup("h", "-t64")), "h-t64");
}

KTime AtSecond(double seconds) {
    KTime time;
    time.SetSecondDouble(seconds);
    return time;
}

// The export of nodes with a two-key position track each takes 35 ids a
// node (its sources, their arrays, the samplers). Held as a hash each, the
// ids of 2,000 nodes took 1 MiB, 1.5 at the table's last growth, and the
// export's peak was 3.6 MiB; by group 2.3, most of it the export's buffers,
// which do not grow with the nodes.
TEST_F(ColladaWriterTest, TheIdsOfManyAnimatedNodesTakeLittleMemory) {
    constexpr int kNodes = 2000;
    for (int i = 0; i < kNodes; ++i) {
        KDuzNode* node = AddNode(("o" + std::to_string(i)).c_str(), nullptr);
        KDuzTakeNode* take = node->CreateTakeNode("Walk");
        ASSERT_NE(take, nullptr);
        for (KFCurve* curve : {take->GetTranslationXCurve(), take->GetTranslationYCurve(), take->GetTranslationZCurve()}) {
            ASSERT_NE(curve, nullptr);
            curve->KeySet(0, AtSecond(0), 0.0f, kFCurveInterpolationLinear);
            curve->KeySet(1, AtSecond(1), float(i), kFCurveInterpolationLinear);
        }
        ASSERT_TRUE(node->SetCurrentTakeNodeByName("Walk"));
    }
    duzplatform::ThreadMemoryAccount account;
    account.Begin();
    const std::string path = Write();
    account.End();
    ASSERT_FALSE(path.empty());
    const std::string text = ReadFile(path);
    const std::string last = "o" + std::to_string(kNodes - 1);
    EXPECT_NE(text.find("<float_array id=\"" + last + "-translate-animation-inputZ-array\" count=\"2\">"),
              std::string::npos);
    std::printf("export peak %.1f KiB\n", double(account.Peak()) / 1024);
    EXPECT_LT(account.Peak(), int64_t{2900} << 10);
}

}  // namespace
}  // namespace colladatest
