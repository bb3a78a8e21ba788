/*
 * Checks the state App keeps apart from drawing: key names, the single instance, touches and keys,
 * resource paths and the exit request. PlainApp adds an empty update() so that App can be created,
 * and the tests call the input handlers directly instead of running a main loop. The current
 * instance is static state shared by the tests, so no app may outlive the test that made it.
 */
#include "framework/App.h"
#include "framework/LinuxOSInterface.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace framework {
namespace {

class PlainApp : public App {
public:
    using App::App;
    void update(gr::Context*, float) override {}
};

class AppTest : public ::testing::Test {
protected:
    LinuxOSInterface os{nullptr};
};

TEST_F(AppTest, KeyNamesFollowTheTable) {
    // The rows pin both ends of the runs, such as 1 to 26 for the letters and 94 to 109 for the
    // numbered gamepad buttons, so an entry added or lost in between shifts a checked name. Keys
    // outside the table give an empty string, not null.
    const std::pair<int, const char*> rows[] = {{0, "NONE"},
                                                {1, "A"},
                                                {26, "Z"},
                                                {27, "PAGEDOWN"},
                                                {40, "ESCAPE"},
                                                {41, "F1"},
                                                {52, "F12"},
                                                {53, "LEFT"},
                                                {57, "LBUTTON"},
                                                {59, "RBUTTON"},
                                                {60, "0"},
                                                {69, "9"},
                                                {70, "MULTIPLY"},
                                                {82, "VOLUME_UP"},
                                                {93, "REPLAY"},
                                                {94, "GAMEPAD_1"},
                                                {109, "GAMEPAD_16"},
                                                {110, "GAMEPAD_A"},
                                                {119, "GAMEPAD_START"},
                                                {126, "GAMEPAD_DPAD_DOWN"},
                                                {130, "GAMEPAD_DPAD_CENTER"},
                                                {131, ""},
                                                {-1, ""}};
    for (auto [key, name] : rows)
        EXPECT_STREQ(App::getKeyName(KeyType(key)), name) << key;

    // findKey() can undo getKeyName() only if no two keys share a name, so the names are also
    // collected in a set whose size must equal KEY_COUNT.
    std::set<std::string> names;
    for (int key = 0; key < KEY_COUNT; ++key) {
        const std::string name = App::getKeyName(KeyType(key));
        EXPECT_FALSE(name.empty()) << key;
        names.insert(name);
        EXPECT_EQ(App::findKey(name), key) << name;
    }
    EXPECT_EQ(names.size(), size_t(KEY_COUNT));
    EXPECT_EQ(App::findKey("NOT_A_KEY"), KEY_NONE);
}

TEST_F(AppTest, OneInstanceAtATime) {
    EXPECT_FALSE(App::hasInstance());
    // Made with new because deleteInstance() destroys it. The second deleteInstance() below must
    // cope with there being no instance.
    App* app = new PlainApp(&os, "");
    EXPECT_EQ(App::getInstance(), app);
    App::deleteInstance();
    EXPECT_FALSE(App::hasInstance());
    EXPECT_EQ(App::getInstance(), nullptr);
    App::deleteInstance();
}

TEST_F(AppTest, TouchListKeepsBeginOrderAndMatchesById) {
    PlainApp app(&os, "");
    app.onTouchBegan({1, 1, 7});
    app.onTouchBegan({2, 2, 8});
    app.onTouchBegan({3, 3, 7}); // began twice without an end
    app.onTouchMoved({9, 9, 7});
    ASSERT_EQ(app.getTouches().size(), 3u);
    EXPECT_EQ(app.getTouches()[0].x, 9); // the first entry of the id only
    EXPECT_EQ(app.getTouches()[2].x, 3);

    // The end of a touch removes every entry with its id, here both entries of 7, whereas a move
    // changes only the first.
    app.onTouchEnded({0, 0, 7});
    ASSERT_EQ(app.getTouches().size(), 1u);
    EXPECT_EQ(app.getTouches()[0].id, 8u);

    app.resetTouches();
    // A move or an end for an id that is no longer listed is ignored and must not add an entry.
    app.onTouchMoved({5, 5, 8});
    app.onTouchEnded({5, 5, 8});
    EXPECT_TRUE(app.getTouches().empty());
}

TEST_F(AppTest, ActivateReleasesEveryKeyAndTouch) {
    PlainApp app(&os, "");
    app.setKeyState(KEY_LBUTTON, true);
    // Key 130, the last name in the table, so a clearing loop that stopped one short would leave
    // it down.
    app.setKeyState(KEY_GAMEPAD_DPAD_CENTER, true);
    app.setKeyState(KeyType(500), true); // outside the table: ignored
    app.onTouchBegan({1, 2, 3});
    EXPECT_TRUE(app.isKeyDown(KEY_LBUTTON));
    EXPECT_FALSE(app.isKeyDown(KeyType(500)));
    for (bool active : {true, false}) {
        app.activate(active);
        EXPECT_FALSE(app.isKeyDown(KEY_LBUTTON));
        EXPECT_FALSE(app.isKeyDown(KEY_GAMEPAD_DPAD_CENTER));
        EXPECT_TRUE(app.getTouches().empty());
        app.setKeyState(KEY_A, true);
    }
}

TEST_F(AppTest, ResourcePathJoinsBasePathAndName) {
    // Base and name are joined by exactly one slash, and an empty base leaves the name alone, so
    // "/x" stays absolute. Backslashes in the base become slashes, and ".." is resolved: "data"
    // with "a/../b.png" gives "data/b.png".
    const struct {
        const char* base;
        const char* name;
        const char* path;
    } rows[] = {
        {"data", "x", "data/x"},
        {"data", "/x", "data/x"},
        {"data/", "x", "data/x"},
        {"", "x", "x"},
        {"", "/x", "/x"},
        {"data", "a/../b.png", "data/b.png"},
        {"data\\sub", "x", "data/sub/x"},
    };
    PlainApp app(&os, "");
    for (const auto& row : rows) {
        app.setBasePath(row.base);
        EXPECT_EQ(app.getResourcePath(row.name), row.path) << row.base << " + " << row.name;
    }
}

TEST_F(AppTest, ExitIsOnlyRecorded) {
    PlainApp app(&os, "");
    EXPECT_FALSE(app.isExitRequested());
    // The call stores the code and returns. Ending the program is left to whoever asks
    // isExitRequested().
    app.exit(3);
    EXPECT_TRUE(app.isExitRequested());
    EXPECT_EQ(app.getExitCode(), 3);
}

} // namespace
} // namespace framework
