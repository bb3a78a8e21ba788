/*
 * Runs scripts against native.VeltraShelf and compares what they see with the shelf behind it. The
 * binding object exists from SetUp, but its shelf is made only by an update that finds a cloud
 * configuration with an identity; until then the switches are just remembered. The configuration
 * is global, so TearDown clears it and waits for the identity to be released.
 */
#include "gamelua/VeltraShelfLua.h"

#include "ShelfFixture.h"
#include "data/DataFixture.h"
#include "gamelua/VeltraCloudManager.h"
#include "lua/LuaException.h"
#include "lua/LuaState.h"
#include "native/LuaManager.h"
#include "orbisk/veltra/core/CloudClientSupport.h"
#include "orbisk/veltra/core/CoreTestSupport.h"

namespace {

using gamelua::CloudConfiguration;
using gamelua::VeltraCloudManager;
using ::testing::HasSubstr;
using veltrashelf::VeltraShelf;

class VeltraShelfLuaTest : public veltrashelf::test::ShelfTest {
protected:
    void SetUp() override {
        ShelfTest::SetUp();
        data = std::make_unique<common_test::DataRoots>(bundle);
        data->writeEncoded("scripts/commands.lua", "");
        manager = std::make_unique<LuaManager>(&state, std::vector<std::string>{"scripts"});
        object = std::make_unique<gamelua::VeltraShelfLua>(context.ptr(), nullptr, *manager, &state);
    }
    void TearDown() override {
        // The binding was built on the manager and the state, so it goes before them. The
        // configuration goes next, because it holds a share of the identity.
        object.reset();
        VeltraCloudManager::setCloudConfiguration(nullptr);
        // The shelf's ad manager goes at an update once its worker is done.
        veltrashelf::test::finishLoads();
        EXPECT_TRUE(nbx::test::eventually([&] {
            lang::event::EventProcessor::getDefault()->update(0);
            // One remaining owner is the fixture itself. In tests that never logged in the pointer
            // is empty and the count is 0, so the wait ends at once.
            return identity.use_count() <= 1;
        }));
        manager.reset();
        data.reset();
        ShelfTest::TearDown();
    }
    void run(const std::string& script) { state.doBuffer(script.data(), script.size(), "test", nullptr); }
    // Passes the answer through the script global `result`, which each call overwrites.
    bool capturing() {
        run("result = native.VeltraShelf.isCapturingInput()");
        return state.getGlobals()->get<bool>("result");
    }
    void loggedIn() {
        identity = std::make_shared<nbx::test::FakeIdentity>(server.url(""));
        VeltraCloudManager::setCloudConfiguration(std::make_shared<CloudConfiguration>(identity));
    }
    // Valid only after an update has made the shelf, since getShelf() is null before that.
    VeltraShelf::Impl& made() { return object->getShelf()->impl(); }

    std::shared_ptr<nbx::test::FakeIdentity> identity;
    std::unique_ptr<common_test::DataRoots> data;
    lua::LuaState state;
    std::unique_ptr<LuaManager> manager;
    std::unique_ptr<gamelua::VeltraShelfLua> object;
};

// A missing configuration is an error, while a configuration with a null identity only means that
// the login is still to come, so the update returns quietly without making a shelf.
TEST_F(VeltraShelfLuaTest, anUpdateWithoutConfigurationRaisesAndOneWithoutIdentityWaits) {
    EXPECT_THAT(thrownText([&] { run("native.VeltraShelf.update(0.016)"); }),
                HasSubstr("CloudConfiguration not available."));
    EXPECT_EQ(object->getShelf(), nullptr);
    VeltraCloudManager::setCloudConfiguration(std::make_shared<CloudConfiguration>(nullptr));
    run("native.VeltraShelf.update(0.016)");
    EXPECT_EQ(object->getShelf(), nullptr);
    // Nothing to draw yet, and no error.
    run("native.VeltraShelf.render()");
    EXPECT_FALSE(capturing());
}

TEST_F(VeltraShelfLuaTest, theSwitchesSetBeforeTheShelfAreAppliedWhenTheFirstUpdateMakesIt) {
    run("native.VeltraShelf.setAllowed(true) native.VeltraShelf.setInputCapturing(true)");
    // The switch is already on, but without a shelf nothing can be capturing.
    EXPECT_FALSE(capturing());
    loggedIn();
    run("native.VeltraShelf.update(0.016)");
    ASSERT_NE(object->getShelf(), nullptr);
    veltrashelf::test::finishLoads();
    EXPECT_TRUE(made().allowed);
    EXPECT_TRUE(made().capturing);
    // The creating call did not update the shelf.
    EXPECT_FALSE(made().wasAllowed);
    run("native.VeltraShelf.update(0.016)");
    EXPECT_TRUE(made().wasAllowed);
    // Capturing needs an open panel.
    for (VeltraShelf::State closed : {VeltraShelf::HIDDEN, VeltraShelf::APPEARING, VeltraShelf::COLLAPSED}) {
        made().state = closed;
        EXPECT_FALSE(capturing()) << closed;
    }
    made().state = VeltraShelf::EXPANDED;
    // Capturing is reported only when the switch is on and the panel is expanded; the closed
    // states above answered false with the same switch.
    EXPECT_TRUE(capturing());
    // The same value again is not forwarded; capturing is, every time.
    made().allowed = false;
    run("native.VeltraShelf.setAllowed(true)");
    EXPECT_FALSE(made().allowed);
    made().capturing = false;
    run("native.VeltraShelf.setInputCapturing(true)");
    EXPECT_TRUE(made().capturing);
    run("native.VeltraShelf.setAllowed(false)");
    EXPECT_FALSE(made().allowed);
    run("native.VeltraShelf.render()");
}

// A colon call passes the VeltraShelf table as the first argument, where a boolean or a number is
// expected. Numbers are not taken for booleans either, so setAllowed(1) fails too.
TEST_F(VeltraShelfLuaTest, colonCallsAndWrongTypesAreScriptErrors) {
    for (const char* script :
         {"native.VeltraShelf:setAllowed(true)", "native.VeltraShelf.setAllowed(1)",
          "native.VeltraShelf:setInputCapturing(false)", "native.VeltraShelf.update('soon')",
          "native.VeltraShelf:update(0.1)"})
        EXPECT_THROW(run(script), lua::LuaException) << script;
    // The rejected calls have left no trace: the switch is still off and no shelf was made.
    EXPECT_FALSE(object->isAllowed());
    EXPECT_EQ(object->getShelf(), nullptr);
}

} // namespace
