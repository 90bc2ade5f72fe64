// The connection list must read exactly like a vector after any mix of
// inserts and erases at the front, the back and in between, including after
// its dead slots are reused or dropped, and find each plug's last entry.
#include "sdk/object/KPlugConnectionList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <random>
#include <vector>

namespace duzsdk {
namespace {

KPlug* FakePlug(int n) { return reinterpret_cast<KPlug*>(static_cast<std::uintptr_t>(n + 1) * 16); }

template <class Model = std::vector<KPlugConnection>>
void ExpectSame(const KPlugConnectionList& list, const Model& model) {
    ASSERT_EQ(list.size(), model.size());
    for (std::size_t i = 0; i < model.size(); ++i) {
        EXPECT_EQ(list[i].plug, model[i].plug) << i;
        EXPECT_EQ(list[i].flags, model[i].flags) << i;
    }
    std::size_t walked = 0;
    for (const KPlugConnection& entry : list) EXPECT_EQ(entry.plug, model[walked++].plug);
    EXPECT_EQ(walked, model.size());
}

template <class Model>
int ModelFindLast(const Model& model, const KPlug* plug) {
    for (std::size_t i = model.size(); i > 0; --i)
        if (model[i - 1].plug == plug) return static_cast<int>(i - 1);
    return -1;
}

// A list and the vector it must read as, edited alike; each new entry names
// a plug of its own.
struct ListBesideModel {
    KPlugConnectionList list;
    // A deque: a vector model would move all of itself for each erase at the
    // front, most of a long test's time.
    std::deque<KPlugConnection> model;
    int next = 0;

    void Append() { Insert(model.size()); }
    void Insert(std::size_t pos) {
        list.insert(pos, {FakePlug(next), next});
        model.insert(model.begin() + static_cast<std::ptrdiff_t>(pos), {FakePlug(next), next});
        ++next;
    }
    void Erase(std::size_t pos) {
        list.erase(pos);
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(pos));
    }
    void ExpectSameAndFound() const {
        ExpectSame(list, model);
        for (const KPlugConnection& entry : model)
            ASSERT_EQ(list.find_last(entry.plug), ModelFindLast(model, entry.plug));
    }
};

TEST(KPlugConnectionListTest, MatchesAVectorUnderMixedEdits) {
    // Each pattern picks the position of the next edit from the step number.
    struct Case {
        const char* name;
        int (*erasePos)(int step, int size);
        int (*insertPos)(int step, int size);
    };
    const Case cases[] = {
        {"front", [](int, int) { return 0; }, [](int, int) { return 0; }},
        {"back", [](int, int size) { return size - 1; }, [](int, int size) { return size; }},
        {"middle", [](int, int size) { return size / 3; }, [](int, int size) { return size / 2; }},
        {"mixed", [](int step, int size) { return (step * 7) % size; },
         [](int step, int size) { return step % 3 == 0 ? 0 : (step * 5) % (size + 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KPlugConnectionList list;
        std::vector<KPlugConnection> model;
        int next = 0;
        for (int i = 0; i < 200; ++i, ++next) {
            list.insert(list.size(), {FakePlug(next), next});
            model.push_back({FakePlug(next), next});
        }
        for (int step = 0; step < 600; ++step) {
            const int size = static_cast<int>(model.size());
            if (size > 0 && (step % 4 != 3 || size > 150)) {
                const int pos = c.erasePos(step, size);
                list.erase(static_cast<std::size_t>(pos));
                model.erase(model.begin() + pos);
            } else {
                const int pos = c.insertPos(step, size);
                list.insert(static_cast<std::size_t>(pos), {FakePlug(next), next});
                model.insert(model.begin() + pos, {FakePlug(next), next});
                ++next;
            }
            ExpectSame(list, model);
            if (testing::Test::HasFailure()) return;
        }
    }
}

TEST(KPlugConnectionListTest, ShortListsMatchAVectorThroughEveryInsertOrder) {
    // Every order of five inserts (each at any position the list has then),
    // so entries held in the list itself move to the heap at every point,
    // with their flags; then erased by position from the front, the middle
    // or the back, and filled again after it empties.
    constexpr int kInserts = 5;
    int orders = 1;
    for (int n = 1; n <= kInserts; ++n) orders *= n;
    for (int order = 0; order < orders; ++order) {
        for (int eraseFrom = 0; eraseFrom < 3; ++eraseFrom) {
            SCOPED_TRACE(testing::Message() << "order " << order << " erase " << eraseFrom);
            KPlugConnectionList list;
            std::vector<KPlugConnection> model;
            int rest = order;
            for (int n = 0; n < kInserts; ++n) {
                const auto pos = static_cast<std::size_t>(rest % (n + 1));
                rest /= n + 1;
                // A plug listed twice now and then, and flags unlike the plug.
                const KPlugConnection entry{FakePlug(n % 4), 100 + n};
                list.insert(pos, entry);
                model.insert(model.begin() + static_cast<std::ptrdiff_t>(pos), entry);
                ExpectSame(list, model);
                for (int p = 0; p < 5; ++p) {
                    ASSERT_EQ(list.find_last(FakePlug(p)), ModelFindLast(model, FakePlug(p)));
                    ASSERT_EQ(list.contains(FakePlug(p)), ModelFindLast(model, FakePlug(p)) >= 0);
                }
            }
            while (!model.empty()) {
                const std::size_t pos = eraseFrom == 0 ? 0 : eraseFrom == 1 ? model.size() / 2 : model.size() - 1;
                list.erase(pos);
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(pos));
                ExpectSame(list, model);
            }
            EXPECT_EQ(list.begin(), list.end());
            list.insert(0, {FakePlug(9), 7});
            list.insert(0, {FakePlug(8), 6});
            ExpectSame(list, {{FakePlug(8), 6}, {FakePlug(9), 7}});
            if (testing::Test::HasFailure()) return;
        }
    }
}

TEST(KPlugConnectionListTest, NeverListsNullWhileDeadSlotsRemain) {
    // A gap opened in the middle of a long list, then the list shrunk from
    // the back to a few entries: the dead slot stays, the count per plug
    // goes, and asking for null walks the slots. Null is never listed.
    KPlugConnectionList list;
    for (int i = 0; i < 40; ++i) list.insert(list.size(), {FakePlug(i), 0});
    list.erase(3);
    while (list.size() > 6) list.erase(list.size() - 1);
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(list[3].plug, FakePlug(4));
    EXPECT_FALSE(list.contains(nullptr));
    EXPECT_EQ(list.count(nullptr), 0);
    EXPECT_EQ(list.find_last(nullptr), -1);
    EXPECT_EQ(list.find_last(FakePlug(5)), 4);
}

TEST(KPlugConnectionListTest, EmptiesAndRefillsAfterFrontErases) {
    KPlugConnectionList list;
    for (int i = 0; i < 40; ++i) list.insert(list.size(), {FakePlug(i), 0});
    for (int i = 0; i < 39; ++i) list.erase(0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].plug, FakePlug(39));
    list.erase(0);
    EXPECT_TRUE(list.empty());
    list.insert(5, {FakePlug(1), 3});   // clamped to the end
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].flags, 3);
    list.erase(4);                       // past the end: nothing happens
    EXPECT_EQ(list.size(), 1u);
}

TEST(KPlugConnectionListTest, MatchesAVectorUnderRandomEditsReadsAndFinds) {
    // Lists edited anywhere, with index reads and finds in between that must
    // see every gap. Some plugs are listed twice. Phases that mostly shrink
    // or mostly grow the list take it from long (dead slots kept) to short
    // (entries moved) and back, through front-only gaps, middle gaps,
    // gaps dropped at the back and compaction. The last seeds start long
    // enough that plugs asked about away from the back are walked for before
    // a tally is kept.
    for (unsigned seed = 1; seed <= 14; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 random(seed);
        auto below = [&random](std::size_t n) {
            return static_cast<std::size_t>(std::uniform_int_distribution<std::size_t>(0, n - 1)(random));
        };
        KPlugConnectionList list;
        std::vector<KPlugConnection> model;
        int next = 0;
        const std::size_t start = seed > 12 ? 1030 + below(100) : 20 + below(300);
        for (std::size_t i = 0; i < start; ++i, ++next) {
            list.insert(list.size(), {FakePlug(next), next});
            model.push_back({FakePlug(next), next});
        }
        for (int step = 0; step < 3000; ++step) {
            const std::size_t size = model.size();
            const std::size_t kind = below(10);
            const bool shrinking = (step / 250) % 2 == 0;
            if (size > 0 && (kind < 3 || (shrinking && kind < 7))) {
                // Erase: anywhere, or near the front or the back.
                std::size_t pos = below(size);
                if (kind == 1) pos = below(std::min<std::size_t>(size, 3));
                if (kind == 2) pos = size - 1 - below(std::min<std::size_t>(size, 3));
                list.erase(pos);
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(pos));
            } else if (kind < 9 || size == 0) {
                // Insert: mostly at the back, sometimes a plug already listed.
                std::size_t pos = kind < 7 ? size : below(size + 1);
                if (kind == 8 && size > 0) pos = 0;
                KPlugConnection entry{FakePlug(next), next};
                if (size > 0 && below(8) == 0) entry.plug = model[below(size)].plug;
                ++next;
                list.insert(pos, entry);
                model.insert(model.begin() + static_cast<std::ptrdiff_t>(pos), entry);
            }
            ASSERT_EQ(list.size(), model.size());
            // Reads between edits, by index and by plug.
            for (int probe = 0; probe < 3 && !model.empty(); ++probe) {
                const std::size_t i = below(model.size());
                ASSERT_EQ(list[i].plug, model[i].plug) << "index " << i;
                ASSERT_EQ(list[i].flags, model[i].flags) << "index " << i;
                const KPlug* plug = model[below(model.size())].plug;
                ASSERT_EQ(list.find_last(plug), ModelFindLast(model, plug));
                ASSERT_EQ(list.count(plug), static_cast<int>(std::count_if(
                                                model.begin(), model.end(),
                                                [plug](const KPlugConnection& e) { return e.plug == plug; })));
            }
            const KPlug* gone = FakePlug(next + 5);
            ASSERT_EQ(list.find_last(gone), -1);
            ASSERT_FALSE(list.contains(gone));
            if (step % 97 == 0) {
                ExpectSame(list, model);
                if (testing::Test::HasFailure()) return;
            }
        }
        ExpectSame(list, model);
    }
}

TEST(KPlugConnectionListTest, ReadsRightAfterItsGapsLeaveFromTheBack) {
    // A gap in the middle, then the entries after it erased from the back
    // until the gap goes too, down to a short list edited in the middle and
    // grown again past a 64-slot word.
    ListBesideModel edits;
    for (int i = 0; i < 40; ++i) edits.Append();
    edits.Erase(30);
    while (edits.model.size() > 12) edits.Erase(edits.model.size() - 1);
    ExpectSame(edits.list, edits.model);
    edits.Erase(5);
    ExpectSame(edits.list, edits.model);
    for (int i = 0; i < 70; ++i) edits.Append();
    ExpectSame(edits.list, edits.model);
    edits.Erase(20);
    for (int i = 0; i < 70; ++i) edits.Append();
    edits.ExpectSameAndFound();
}

TEST(KPlugConnectionListTest, ReadsRightWhenEntriesLeaveInPairsFromNearTheBack) {
    // An object destroyed before the attribute made after it: the last but
    // one entry leaves, then the last, so every pair leaves a gap that goes
    // again from the back. Appends, an insert at the front and in the
    // middle, and a shrink to a short list edited in the middle follow.
    ListBesideModel edits;
    auto erasePairAtBack = [&edits] {
        edits.Erase(edits.model.size() - 2);
        edits.Erase(edits.model.size() - 1);
    };
    for (int i = 0; i < 400; ++i) edits.Append();
    for (int round = 0; round < 60; ++round) {
        erasePairAtBack();
        if (round % 3 == 0) edits.Append();
        if (round % 10 == 9) edits.ExpectSameAndFound();
    }
    edits.Insert(0);
    erasePairAtBack();
    edits.Insert(edits.model.size() / 2);
    edits.ExpectSameAndFound();
    while (edits.model.size() > 10) erasePairAtBack();
    edits.Erase(3);
    for (int i = 0; i < 70; ++i) edits.Append();
    edits.Erase(edits.model.size() - 2);
    edits.ExpectSameAndFound();
}

TEST(KPlugConnectionListTest, ReadsAndFindsRightAfterEntriesLeaveNearTheFront) {
    // A manager's registry: the scene registers after the objects its
    // constructor makes and leaves first, a little way behind the front.
    // Such an entry leaves by moving the ones before it; their remembered
    // slots go stale and must still be found. A plug listed twice, an insert
    // at the front (into the dead slot there) and the edges of the moving
    // reach are read the same way.
    ListBesideModel edits;
    for (int i = 0; i < 1000; ++i) edits.Append();
    const KPlugConnection twice = edits.model[10];
    edits.list.insert(2, twice);
    edits.model.insert(edits.model.begin() + 2, twice);
    edits.ExpectSameAndFound();   // the finds make the list's tally
    for (const std::size_t pos : {18, 0, 64, 65, 63, 1, 200}) {
        edits.Erase(pos);
        edits.ExpectSameAndFound();
    }
    edits.Insert(0);
    edits.Erase(30);
    for (int i = 0; i < 300; ++i) edits.Erase(edits.model.size() - 1);
    edits.ExpectSameAndFound();
    while (edits.model.size() > 40) edits.Erase(edits.model.size() > 100 ? 20 : edits.model.size() - 1);
    edits.ExpectSameAndFound();
}

TEST(KPlugConnectionListTest, FindsEveryPlugAfterErasesInShuffledOrder) {
    // What destroying a scene in any order does to its list: each plug is
    // found, then erased, with the rest still found at the right index.
    std::vector<int> order(2000);
    for (int i = 0; i < 2000; ++i) order[static_cast<std::size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    KPlugConnectionList list;
    std::vector<KPlugConnection> model;
    for (int i = 0; i < 2000; ++i) {
        list.insert(list.size(), {FakePlug(i), i});
        model.push_back({FakePlug(i), i});
    }
    for (std::size_t k = 0; k < order.size(); ++k) {
        const KPlug* plug = FakePlug(order[k]);
        const int index = list.find_last(plug);
        ASSERT_EQ(index, ModelFindLast(model, plug)) << "step " << k;
        list.erase(static_cast<std::size_t>(index));
        model.erase(model.begin() + index);
        if (k % 101 == 0 && !model.empty()) {
            const KPlug* other = model[model.size() / 2].plug;
            ASSERT_EQ(list.find_last(other), static_cast<int>(model.size() / 2));
        }
    }
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.begin(), list.end());
}

TEST(KPlugConnectionListTest, KeepsEveryPlugFoundThroughLongChurn) {
    // A long list whose plugs come and go many times over, so the count per
    // plug grows, moves entries on erase and is rebuilt: after each step every
    // plug still listed is found at its index, and every plug gone is not.
    KPlugConnectionList list;
    std::vector<KPlugConnection> model;
    std::vector<int> gone;
    std::mt19937 random(5);
    auto below = [&random](std::size_t n) {
        return static_cast<std::size_t>(std::uniform_int_distribution<std::size_t>(0, n - 1)(random));
    };
    int next = 0;
    for (int step = 0; step < 6000; ++step) {
        // Grows to about 1,500 entries, then holds there while erasing anywhere.
        const bool grow = model.size() < 40 || (model.size() < 1500 && below(3) != 0) || below(2) == 0;
        if (grow) {
            // Now and then a plug that left comes back.
            int n = next++;
            if (!gone.empty() && below(4) == 0) {
                const std::size_t k = below(gone.size());
                n = gone[k];
                gone.erase(gone.begin() + static_cast<std::ptrdiff_t>(k));
            }
            list.insert(list.size(), {FakePlug(n), n});
            model.push_back({FakePlug(n), n});
        } else {
            const std::size_t pos = below(model.size());
            gone.push_back(model[pos].flags);
            list.erase(pos);
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(pos));
        }
        if (step % 500 == 0 || step == 5999) {
            ExpectSame(list, model);
            for (std::size_t i = 0; i < model.size(); ++i)
                ASSERT_EQ(list.find_last(model[i].plug), static_cast<int>(i)) << "step " << step;
            for (int n : gone) {
                ASSERT_FALSE(list.contains(FakePlug(n))) << "step " << step << " plug " << n;
                ASSERT_EQ(list.count(FakePlug(n)), 0);
            }
            // Null is never listed, though the list's dead slots hold it.
            ASSERT_EQ(list.find_last(nullptr), -1) << "step " << step;
            ASSERT_FALSE(list.contains(nullptr)) << "step " << step;
            ASSERT_EQ(list.count(nullptr), 0) << "step " << step;
        } else if (!model.empty()) {
            const std::size_t i = below(model.size());
            ASSERT_EQ(list.find_last(model[i].plug), static_cast<int>(i)) << "step " << step;
            ASSERT_EQ(list.count(model[i].plug), 1);
        }
    }
}

TEST(KPlugConnectionListTest, AnswersPlugQueriesAsItGrowsLongAndShrinksShort) {
    // Short lists walk their entries; long ones keep a count per plug. A list
    // grown well past that bound and shrunk back to a few entries, over and
    // over, with plugs listed more than once and edits at the front, the
    // middle and the back, must answer for every plug like the vector does.
    KPlugConnectionList list;
    std::vector<KPlugConnection> model;
    std::mt19937 random(11);
    auto below = [&random](std::size_t n) {
        return static_cast<std::size_t>(std::uniform_int_distribution<std::size_t>(0, n - 1)(random));
    };
    auto check = [&] {
        ExpectSame(list, model);
        for (int n = 0; n < 14; ++n) {
            const KPlug* plug = FakePlug(n);
            const auto listed = std::count_if(model.begin(), model.end(),
                                              [plug](const KPlugConnection& e) { return e.plug == plug; });
            ASSERT_EQ(list.count(plug), static_cast<int>(listed)) << "plug " << n;
            ASSERT_EQ(list.contains(plug), listed > 0) << "plug " << n;
            ASSERT_EQ(list.find_last(plug), ModelFindLast(model, plug)) << "plug " << n;
        }
    };
    // The sizes each phase runs to: past the bound, back to a few, and
    // around the bound by one either way.
    const std::size_t targets[] = {40, 3, 17, 15, 18, 8, 9, 7, 64, 0, 25, 1};
    int next = 0;
    for (std::size_t target : targets) {
        SCOPED_TRACE(testing::Message() << "towards " << target);
        while (model.size() != target) {
            const std::size_t size = model.size();
            // Positions: the front, the back or anywhere.
            const std::size_t where = below(3);
            if (size < target) {
                const std::size_t pos = where == 0 ? 0 : where == 1 ? size : below(size + 1);
                // 14 plugs over up to 64 entries: many are listed several times.
                const KPlugConnection entry{FakePlug(next % 14), next};
                ++next;
                list.insert(pos, entry);
                model.insert(model.begin() + static_cast<std::ptrdiff_t>(pos), entry);
            } else {
                const std::size_t pos = where == 0 ? 0 : where == 1 ? size - 1 : below(size);
                list.erase(pos);
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(pos));
            }
            check();
            if (testing::Test::HasFailure()) return;
        }
    }
}

TEST(KPlugConnectionListTest, AnswersFirstQuestionsAfterAnyEditsUnasked) {
    // A long list keeps no count per plug until it is asked about a plug
    // away from its back: the first question may come after any edits,
    // with gaps at the front or in the middle, duplicates, or compaction.
    struct Case {
        const char* name;
        void (*edit)(ListBesideModel& lists);
    };
    const Case kCases[] = {
        {"appends only", [](ListBesideModel&) {}},
        {"front erases", [](ListBesideModel& l) { for (int i = 0; i < 30; ++i) l.Erase(0); }},
        {"middle erases", [](ListBesideModel& l) { for (int i = 0; i < 40; ++i) l.Erase(static_cast<std::size_t>(7 * i % 150)); }},
        {"near the back", [](ListBesideModel& l) { for (int i = 0; i < 10; ++i) l.Erase(l.model.size() - 3); }},
        {"inserts at the front", [](ListBesideModel& l) { for (int i = 0; i < 20; ++i) l.Insert(0); }},
        {"mostly erased", [](ListBesideModel& l) { while (l.model.size() > 40) l.Erase(l.model.size() / 2); }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ListBesideModel lists;
        for (int i = 0; i < 200; ++i) lists.Append();
        // Plugs listed again, at the back and in the middle.
        for (const std::size_t at : {std::size_t{5}, std::size_t{150}, std::size_t{199}}) {
            const KPlugConnection again{lists.model[at].plug, -1};
            lists.list.insert(lists.model.size(), again);
            lists.model.push_back(again);
        }
        c.edit(lists);
        const KPlug* absent = FakePlug(100000);
        EXPECT_FALSE(lists.list.contains(absent));
        EXPECT_EQ(lists.list.find_last(absent), -1);
        for (const KPlugConnection& entry : lists.model) {
            const auto listed = std::count_if(lists.model.begin(), lists.model.end(),
                                              [&](const KPlugConnection& e) { return e.plug == entry.plug; });
            ASSERT_EQ(lists.list.count(entry.plug), static_cast<int>(listed));
            ASSERT_TRUE(lists.list.contains(entry.plug));
        }
        lists.ExpectSameAndFound();
        // Edits after the first question keep the counts right.
        lists.Erase(0);
        lists.Erase(lists.model.size() / 2);
        lists.Append();
        lists.ExpectSameAndFound();
    }
}

TEST(KPlugConnectionListTest, ReadsRightWhileGrowingToAWholeScene) {
    // A list that grows to a scene's objects moves its block several times,
    // the largest ones kept in place and only the flags moved: every entry
    // and its flags must survive each move, with gaps, a count per plug, or
    // an emptied list refilled, while growing.
    struct Case {
        const char* name;
        // Called before each append.
        void (*edit)(ListBesideModel& lists, int step);
    };
    const Case kCases[] = {
        {"appends only", [](ListBesideModel&, int) {}},
        {"middle gaps", [](ListBesideModel& l, int step) {
             if (step % 997 == 0 && l.model.size() > 100) l.Erase(l.model.size() / 2);
         }},
        {"front gaps", [](ListBesideModel& l, int step) {
             if (step % 10 == 0 && !l.model.empty()) l.Erase(0);
         }},
        {"asked about while growing", [](ListBesideModel& l, int step) {
             if (step % 4099 == 0 && !l.model.empty()) {
                 const std::size_t at = l.model.size() / 3;
                 ASSERT_EQ(l.list.find_last(l.model[at].plug), static_cast<int>(at));
             }
         }},
        {"emptied and refilled", [](ListBesideModel& l, int step) {
             if (step == 50000) {
                 while (!l.model.empty()) l.Erase(l.model.size() - 1);
             }
         }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ListBesideModel lists;
        for (int step = 0; step < 140000; ++step) {
            c.edit(lists, step);
            if (testing::Test::HasFailure()) return;
            lists.Append();
        }
        ExpectSame(lists.list, lists.model);
        for (std::size_t at = 0; at < lists.model.size(); at += 1009)
            ASSERT_EQ(lists.list.find_last(lists.model[at].plug), static_cast<int>(at));
    }
}

}  // namespace
}  // namespace duzsdk
