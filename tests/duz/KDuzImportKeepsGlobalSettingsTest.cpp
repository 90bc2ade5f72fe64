// A caller holds the scene's global settings across DUZ imports into that
// scene: the object stays. A read gives it the file's unit and axes; a read
// that fails, however late, leaves it the caller's.
#include <gtest/gtest.h>

#include <string>

#include "KDuzWriterDuz6TestSupport.h"
#include "sdk/base/KProgress.h"
#include "sdk/io/KDuzImporter.h"
#include "sdk/object/KPlugHandle.h"
#include "sdk/object/PropertyDataTypeMap.h"
#include "sdk/scene/KDuzGlobalSettings.h"
#include "sdk/scene/KDuzNode.h"

using namespace duzsdk;

namespace {

struct SettingsForm {
    const char* name;
    int format;   // the registry's writer
    bool holdsSettings;   // a version 5 file holds no global settings: a read gives the defaults
    bool binary;
};
constexpr SettingsForm kSettingsForms[] = {
    {"DUZ 6 binary", 0, true, true},
    {"DUZ 6 ASCII", 1, true, false},
    {"DUZ 5 binary", 3, false, true},
    {"DUZ 5 ASCII", 4, false, false},
};

// A progress listener that stops the work at report `stopAt`, having
// counted the reports.
struct StopAtReport {
    int heard = 0;
    int stopAt = -1;
    static bool Hear(const KProgressReport&, void* data) {
        auto* self = static_cast<StopAtReport*>(data);
        return self->heard++ != self->stopAt;
    }
};

class ImportKeepsGlobalSettings : public duztest::WriterTestBase {
protected:
    void TearDown() override {
        duztest::GlobalProgress()->SetCallback(nullptr, nullptr);
        WriterTestBase::TearDown();
    }

    bool ImportInto(KDuzScene* into, const std::string& path, StopAtReport& listener, const char* password) {
        return duztest::ImportHeard(manager, into, path, listener, password, lastImportError);
    }

    // The caller's settings: left-handed Y up, inches, and a property of its own.
    static void SetCallersValues(KDuzGlobalSettings& settings) {
        settings.SetAxisSystem(KDuzGetPredefinedAxisSystem(eDuzAxisSystemYUpLeft));
        settings.SetSystemUnit(KDuzSystemUnit(2.54));
    }
    static void ExpectValues(KDuzGlobalSettings& settings, const KDuzAxisSystem& axes, double unit) {
        EXPECT_TRUE(settings.GetAxisSystem() == axes);
        EXPECT_DOUBLE_EQ(settings.GetSystemUnit().GetScaleFactor(), unit);
    }
};

TEST_F(ImportKeepsGlobalSettings, HeldObjectTakesTheFilesValuesAndKeepsTheCallersOnFailure) {
    // The files: Z up in metres, protected where the form can be.
    KDuzNode* body = KDuzNode::Create(manager, "Body");
    scene->GetRootNode()->AddChild(body);
    scene->GetGlobalSettings()->SetAxisSystem(KDuzGetPredefinedAxisSystem(eDuzAxisSystemZUp));
    scene->GetGlobalSettings()->SetSystemUnit(kDuzUnitMeter);
    KDuzProperty::Create(scene->GetGlobalSettings(), "FromFile", PropertyDataTypeFromName("Integer"), "");
    for (const SettingsForm& form : kSettingsForms) {
        SCOPED_TRACE(form.name);
        const std::string path = PathOf(std::string("settings") + std::to_string(form.format) + ".duz");
        KDuzStreamOptionsDuzWriter* options = WriteOptions();
        if (form.binary) options->SetStringOption("PASSWORD", "secret");
        ASSERT_TRUE(Export(scene, path, form.format, options)) << lastExportError;
        options->Destroy();
        const KDuzAxisSystem fileAxes = KDuzGetPredefinedAxisSystem(form.holdsSettings ? eDuzAxisSystemZUp : eDuzAxisSystemYUp);
        const double fileUnit = form.holdsSettings ? 100.0 : 1.0;
        const char* password = form.binary ? "secret" : nullptr;

        KDuzScene* into = KDuzScene::Create(manager, "");
        KDuzGlobalSettings* held = into->GetGlobalSettings();
        const HdlKObject heldHandle = HdlKObject::FromPlug(held->GetInternalPlug());
        SetCallersValues(*held);
        KDuzProperty::Create(held, "Mine", PropertyDataTypeFromName("Integer"), "");

        StopAtReport whole;
        ASSERT_TRUE(ImportInto(into, path, whole, password)) << lastImportError;
        ASSERT_TRUE(heldHandle.IsLive());
        EXPECT_EQ(into->GetGlobalSettings(), held);
        ExpectValues(*held, fileAxes, fileUnit);
        EXPECT_FALSE(held->FindProperty("Mine").IsValid());
        EXPECT_EQ(held->FindProperty("FromFile").IsValid(), form.holdsSettings);
        ASSERT_NE(into->FindNode("Body"), nullptr);

        // Stopped at the last report before the end, when the file's
        // settings were read; or refused its password before reading any.
        struct Failure {
            const char* name;
            int stopAt;
            const char* password;
        };
        const Failure failures[] = {{"stopped", whole.heard - 2, password}, {"wrong password", -1, "wrong"}};
        for (const Failure& failure : failures) {
            if (failure.stopAt < 0 && !form.binary) continue;
            SCOPED_TRACE(failure.name);
            SetCallersValues(*held);
            StopAtReport stopping;
            stopping.stopAt = failure.stopAt;
            EXPECT_FALSE(ImportInto(into, path, stopping, failure.password));
            ASSERT_TRUE(heldHandle.IsLive());
            EXPECT_EQ(into->GetGlobalSettings(), held);
            ExpectValues(*held, KDuzGetPredefinedAxisSystem(eDuzAxisSystemYUpLeft), 2.54);
            EXPECT_FALSE(held->FindProperty("FromFile").IsValid());
            EXPECT_EQ(into->FindNode("Body"), nullptr);
        }
        into->Destroy(true);
    }
}

}  // namespace
