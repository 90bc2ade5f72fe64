#include "sdk/base/KLikelyCast.h"

#include <gtest/gtest.h>

#include <string>

namespace duzsdk {
namespace {

struct Root {
    virtual ~Root() = default;
};
struct Mixin {
    virtual ~Mixin() = default;
};
struct Likely : Root, Mixin {};
struct BelowLikely : Likely {};
struct Beside : Root {};

// Whatever the object's dynamic type, the answer is dynamic_cast's: the
// expected type answers from its type alone, every other one (a class
// derived from it included) takes the general way.
template <class To>
void ExpectAsDynamicCast(Root* object, const std::string& what)
{
    SCOPED_TRACE(what);
    EXPECT_EQ((KLikelyCast<To, Likely>(object)), dynamic_cast<To*>(object));
    const Root* constant = object;
    EXPECT_EQ((KLikelyCast<const To, Likely>(constant)), dynamic_cast<const To*>(constant));
}

TEST(KLikelyCast, AnswersAsDynamicCast)
{
    Likely likely;
    BelowLikely below;
    Beside beside;
    struct Case {
        Root* object;
        const char* what;
    };
    for (const Case& c : {Case{&likely, "likely"}, Case{&below, "below likely"}, Case{&beside, "beside"},
                          Case{nullptr, "null"}}) {
        ExpectAsDynamicCast<Root>(c.object, std::string(c.what) + " as root");
        ExpectAsDynamicCast<Likely>(c.object, std::string(c.what) + " as likely");
        ExpectAsDynamicCast<Mixin>(c.object, std::string(c.what) + " as a second base");
        ExpectAsDynamicCast<BelowLikely>(c.object, std::string(c.what) + " as derived");
        ExpectAsDynamicCast<Beside>(c.object, std::string(c.what) + " as a sibling");
    }
    // The second base sits at an offset inside the object: the pointer is
    // adjusted as dynamic_cast adjusts it.
    EXPECT_NE(static_cast<void*>(KLikelyCast<Mixin, Likely>(static_cast<Root*>(&likely))),
              static_cast<void*>(static_cast<Root*>(&likely)));
}

}  // namespace
}  // namespace duzsdk
