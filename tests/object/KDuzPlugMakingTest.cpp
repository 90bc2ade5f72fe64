/*
 * Checks that KDuzMakePlug, given a callable that news a FailingMadeObject, copes with a failure
 * at each making step. A std::bad_alloc from the constructor or from PostCreate is expected to
 * come back as a null result. Any other exception is expected to reach the caller. In every
 * failing case no bytes may stay held on the calling thread. A ThreadMemoryAccount opened around
 * each attempt measures what remains.
 */
#include "sdk/object/KDuzPlugMaking.h"

#include "sdk/object/KDuzObject.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/object/PropertyDataTypeMap.h"

#include "platform/ThreadMemory.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace duzsdk {
namespace {

// eNone makes the object whole; the other values choose where FailingMadeObject throws: in the
// constructor before PostCreate runs, or in PostCreate after the "Made" property exists, as a
// memory failure or as another error.
enum class MakingFailure { eNone, eConstructorMemory, eFinishingMemory, eFinishingOther };

// An object whose making fails at a chosen step; by then its finishing step
// has made its internal object and a property.
class FailingMadeObject : public KDuzObject {
public:
    FailingMadeObject(KDuzSdkManager* manager, const char* name, MakingFailure failure)
        : KDuzObject(manager, name), mFailure(failure) {
        // Throwing here leaves only the partly built base to undo, since PostCreate has not run
        // yet.
        if (mFailure == MakingFailure::eConstructorMemory) throw std::bad_alloc();
    }
    void PostCreate() override {
        KDuzObject::PostCreate();
        // The property is made before the throws below, so a failure has more than the object's
        // own bytes to give back; a held count of 0 shows the property went too.
        KDuzProperty::Create(this, "Made", PropertyDataTypeFromName("Number"), "");
        if (mFailure == MakingFailure::eFinishingMemory) throw std::bad_alloc();
        if (mFailure == MakingFailure::eFinishingOther) throw std::runtime_error("refused");
    }

private:
    MakingFailure mFailure;
};

TEST(KDuzPlugMakingTest, MemoryRunningOutGivesNullAndAnyFailureKeepsNothing) {
    KDuzSdkManager* manager = KDuzSdkManager::Create();
    // Each call builds one object through KDuzMakePlug; the inner lambda does the new, so a
    // constructor throw happens inside KDuzMakePlug.
    auto make = [manager](MakingFailure failure) {
        return KDuzMakePlug([&] { return new FailingMadeObject(manager, "made object", failure); });
    };
    // One made whole first: what the first object sets up for good is not
    // counted below.
    make(MakingFailure::eNone)->Destroy();
    struct Case {
        MakingFailure failure;
        bool thrown;  // the failure reaches the creator's caller
    };
    const Case cases[] = {
        {MakingFailure::eConstructorMemory, false},
        {MakingFailure::eFinishingMemory, false},
        {MakingFailure::eFinishingOther, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.failure));
        // A fresh account per case, begun only after the warm-up object, so each case is charged
        // just for its own attempt.
        duzplatform::ThreadMemoryAccount account;
        account.Begin();
        FailingMadeObject* made = nullptr;
        bool thrown = false;
        bool memoryEscaped = false;
        try {
            made = make(c.failure);
        } catch (const std::bad_alloc&) {
            memoryEscaped = true;
        } catch (const std::runtime_error&) {
            thrown = true;
        }
        // Read before End, while the account still covers the attempt.
        const int64_t held = account.Held();
        account.End();
        EXPECT_FALSE(memoryEscaped);
        EXPECT_EQ(thrown, c.thrown);
        // Null in every case: the memory failures are expected to return it, and the other
        // failure's throw skips the assignment.
        EXPECT_EQ(made, nullptr);
        EXPECT_EQ(held, 0) << "bytes of the failed object kept";
    }
    manager->Destroy();
}

}  // namespace
}  // namespace duzsdk
