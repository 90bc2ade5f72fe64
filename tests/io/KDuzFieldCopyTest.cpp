// Copies of written fields: a field written again from its copy gives the
// bytes its calls give, in both encodings, and a copy that does not fit
// where it is asked to go writes nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "DuzTestSupport.h"
#include "platform/Clock.h"
#include "sdk/base/KMemory.h"
#include "sdk/io/KDuz.h"

using namespace duzsdk;

namespace {

// The bytes of a project written in memory by `body`, with the clock held.
std::string WriteProject(bool binary, const std::function<void(KDuz&)>& body)
{
    const duzplatform::ScopedFixedLocalDateTime still(duztest::HeldDate());
    KDuz duz;
    EXPECT_TRUE(duz.ProjectCreate(nullptr, 0, binary, false));
    body(duz);
    EXPECT_LT(duz.GetLastErrorID(), 0);
    void* buffer = nullptr;
    size_t size = 0;
    duz.ProjectClose(&buffer, &size);
    std::string bytes(static_cast<const char*>(buffer), size);
    KMemFree(buffer);
    return bytes;
}

void Open(KDuz& duz, int depth)
{
    for (int d = 0; d < depth; ++d) {
        duz.FieldWriteBegin("Level");
        duz.FieldWriteBlockBegin();
    }
}

void Close(KDuz& duz, int depth)
{
    for (int d = 0; d < depth; ++d) {
        duz.FieldWriteBlockEnd();
        duz.FieldWriteEnd();
    }
}

// A property row: its name and texts, then three values; a wide name makes
// an ASCII line wrap inside the texts and the values.
void Opening(KDuz& duz, const std::string& name)
{
    duz.FieldWriteBegin("Property");
    const char* texts[] = {name.c_str(), "Vector3D", "A+"};
    duz.FieldWriteStrings(texts, 3);
}

void Values(KDuz& duz, double x)
{
    duz.FieldWriteDouble(x);
    duz.FieldWriteDouble(0.142857142857143);
    duz.FieldWriteDouble(-x);
}

}  // namespace

TEST(KDuzFieldCopy, CopiesWriteWhatTheirCallsWrite)
{
    struct Case {
        const char* what;
        int depth;
        std::string name;
    };
    const Case cases[] = {
        {"a row at the top", 0, "Lcl Translation"},
        {"a row three blocks deep", 3, "Lcl Translation"},
        {"a row whose line wraps", 2, std::string(110, 'w')},
    };
    for (const Case& c : cases) {
        for (const bool binary : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (binary ? ", binary" : ", ascii"));
            // Four rows, the last one a block deeper, written by their calls.
            auto rows = [&](KDuz& duz, const std::function<void(KDuz&, int)>& row) {
                Open(duz, c.depth);
                for (int i = 0; i < 3; ++i) row(duz, i);
                Open(duz, 1);
                row(duz, 3);
                Close(duz, 1);
                Close(duz, c.depth);
            };
            const std::string expected = WriteProject(binary, [&](KDuz& duz) {
                rows(duz, [&](KDuz& d, int i) {
                    Opening(d, c.name);
                    Values(d, i == 2 ? 2.5 : 1.0);
                    d.FieldWriteEnd();
                });
            });
            // The first row's opening and whole field taken; the second row
            // is its whole copy, the third its opening with other values, the
            // fourth (deeper) is refused both and written by its calls.
            KDuzFieldCopy opening;
            KDuzFieldCopy whole;
            std::vector<bool> written;
            const std::string got = WriteProject(binary, [&](KDuz& duz) {
                rows(duz, [&](KDuz& d, int i) {
                    if (i == 1 || i == 3) {
                        const bool copied = d.FieldWriteCopy(whole);
                        written.push_back(copied);
                        if (copied) {
                            d.FieldWriteEnd();
                            return;
                        }
                    }
                    const KDuzFieldMark start = d.FieldCopyMark();
                    const bool opened = i > 0 && d.FieldWriteCopy(opening);
                    if (i > 0) written.push_back(opened);
                    if (!opened) Opening(d, c.name);
                    if (i == 0) {
                        EXPECT_TRUE(d.FieldCopyTake(start, opening));
                    }
                    Values(d, i == 2 ? 2.5 : 1.0);
                    if (i == 0) {
                        EXPECT_TRUE(d.FieldCopyTake(start, whole));
                    }
                    d.FieldWriteEnd();
                });
            });
            EXPECT_EQ(got, expected);
            EXPECT_EQ(written, (std::vector<bool>{true, true, false, false}));
        }
    }
}

TEST(KDuzFieldCopy, CopiesOnlyGoWhereTheyFit)
{
    for (const bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "ascii");
        WriteProject(binary, [&](KDuz& duz) {
            KDuzFieldCopy opening;
            KDuzFieldCopy values;
            EXPECT_FALSE(duz.FieldWriteCopy(opening)) << "a copy never taken";
            KDuzFieldMark start = duz.FieldCopyMark();
            Opening(duz, "Row");
            ASSERT_TRUE(duz.FieldCopyTake(start, opening));
            const KDuzFieldMark between = duz.FieldCopyMark();
            Values(duz, 1.0);
            ASSERT_TRUE(duz.FieldCopyTake(between, values));
            EXPECT_FALSE(duz.FieldWriteCopy(opening)) << "an opening inside an open field";
            EXPECT_FALSE(duz.FieldWriteCopy(values)) << "values after other values";
            duz.FieldWriteEnd();
            EXPECT_FALSE(duz.FieldWriteCopy(values)) << "values with no field open";

            // Bytes that left the buffer on the way make no copy.
            start = duz.FieldCopyMark();
            duz.FieldWriteBegin("Run");
            const std::vector<double> many(100000, 0.25);
            duz.FieldWriteDoubles(many.data(), many.size());
            KDuzFieldCopy run;
            EXPECT_FALSE(duz.FieldCopyTake(start, run));
            EXPECT_FALSE(run.valid);
            duz.FieldWriteEnd();

            // Nor does a field that moved on into a block.
            start = duz.FieldCopyMark();
            duz.FieldWriteBegin("Block");
            duz.FieldWriteBlockBegin();
            KDuzFieldCopy block;
            EXPECT_FALSE(duz.FieldCopyTake(start, block));
            duz.FieldWriteBlockEnd();
            duz.FieldWriteEnd();
        });
    }
}

TEST(KDuzFieldCopy, ACopyOfTheOtherEncodingIsRefused)
{
    KDuzFieldCopy opening;
    WriteProject(true, [&](KDuz& duz) {
        const KDuzFieldMark start = duz.FieldCopyMark();
        Opening(duz, "Row");
        ASSERT_TRUE(duz.FieldCopyTake(start, opening));
        duz.FieldWriteEnd();
    });
    WriteProject(false, [&](KDuz& duz) {
        EXPECT_FALSE(duz.FieldWriteCopy(opening));
    });
}
