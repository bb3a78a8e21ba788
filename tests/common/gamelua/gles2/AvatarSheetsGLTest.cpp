/*
 * Downloads an avatar picture from a local fake backend and checks that it ends up in the avatar
 * sheet on the GPU. The test drives the application by hand: each frame delivers waiting events
 * and then updates the PlayFab side, while the download itself goes on in the background. The
 * picture arrives before any sheet exists, so the code under test has to keep it until the script
 * loads the sheets.
 */
#include "GameAppGLFixture.h"

#include "assets/DynamicHandler.h"
#include "assets/StreamFixture.h"
#include "game/LuaResources.h"
#include "game/Resources.h"
#include "gamelua/PlayFabWrapper.h"
#include "img/ImageWriter.h"
#include "io/ByteArrayOutputStream.h"
#include "lang/event/EventProcessor.h"
#include "orbisk/veltra/fakebackend/FakeBackend.h"
#include "playfab/Avatars.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using gamelua_test::GameAppGLTest;

class AvatarSheetsGLTest : public GameAppGLTest {
protected:
    // The script replaces the one written by the base fixture and must be in place before
    // initGame, which loads the game logic.
    void SetUp() override {
        // Every callback the frames may make, doing nothing.
        data->writeEncoded("scripts/gamelogic.lua",
                           "for _, name in _G.ipairs({'updateValues', 'createStartUpAssets', 'update',\n"
                           "    'updateLoading', 'calculatePlaytime', 'gameResumed', 'gamePaused', 'dateUpdated',\n"
                           "    'notifyEventManager', 'enableGameCenter', 'disableGameCenter',\n"
                           "    'hideLoadingAchievements', 'hideLoadingInitGameCenter', 'hideLoadingLeaderboards',\n"
                           "    'postTotalHighScores', 'showAchievementPopUp', 'handleConnectionError'}) do\n"
                           "  this[name] = function() end\n"
                           "end\n");
        app = std::make_unique<gamelua::GameApp>(context.ptr(), nullptr);
        app->initGame();
    }
    // A download may still be talking to the backend. That member is destroyed before the base
    // fixture's app, so the wait has to happen here and not in a destructor.
    void TearDown() override {
        if (app && app->playFab) app->playFab->getAvatars().waitForDownload();
    }
    void run(const std::string& text) { app->luaState->doBuffer(text.data(), text.size(), "test", nullptr); }
    // Events go first, so that what the download has posted is handled before the update looks at
    // it. Both get a time of 0, as nothing here depends on elapsed time.
    void frame() {
        lang::event::EventProcessor::updateDefault(0.0f);
        app->playFab->update(0.0f);
    }
    bool downloaded(const std::string& id) {
        const std::vector<std::string> ids = app->playFab->getAvatars().downloadedIds();
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }
    // Frames until done, at most ten seconds.
    bool framesUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
        // Asked once more, so a condition met right at the deadline still counts. A condition that
        // runs a frame therefore runs one more after it has succeeded.
        return done();
    }

    nbx::test::FakeBackend backend;
};

// A picture downloaded before the avatar sheets exist is drawn into them once they do, and stays.
TEST_F(AvatarSheetsGLTest, aDownloadedPictureIsInTheSheetOnceItExists) {
    const common_test::Pixel colour{200, 60, 30, 255};
    const common_test::Bytes rgba = common_test::solid(50, 50, colour);
    io::ByteArrayOutputStream jpeg;
    // JPEG does not keep colours exactly, which is why the texels are later compared with a
    // tolerance of 8.
    img::ImageWriter::write(jpeg, io::FILEFORMAT_JPG, rgba.data(), 50, 50, SurfaceFormat::A8B8G8R8);
    backend.addFile("/final/a.jpg", std::string(jpeg.buffer().begin(), jpeg.buffer().end()));
    run("gamelua.createDynamicHandler('assets')");
    app->playFab->queueAvatarDownload("A", backend.base() + "/final/a.jpg");
    ASSERT_TRUE(framesUntil([&] {
        frame();
        return downloaded("A");
    }));
    // One more frame while there is still no sheet: the picture must neither get a sprite nor be
    // lost.
    frame();
    game::Resources& resources = app->luaResources->getResources();
    EXPECT_EQ(resources.getSprite("fbAvatarA"), nullptr);
    run("gamelua.assets.loadAvatarSheets()");
    frame();
    // The second round shows that a later frame does not wipe or move the picture.
    for (int i = 0; i < 2; ++i) {
        const game::Sprite* sprite = resources.getSprite("fbAvatarA");
        ASSERT_NE(sprite, nullptr) << "frame " << i;
        const common_test::Bytes sheet = common_test::readBack(sprite->getSheet()->getImage());
        // The first pixel, the middle and the last pixel of the 50 x 50 picture, offset by the
        // sprite's place in the sheet, which is 500 wide.
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{25, 25}, std::pair{49, 49}})
            EXPECT_TRUE(near(common_test::texel(sheet, 500, sprite->getX() + x, sprite->getY() + y), colour, 8))
                << x << " " << y;
        // Column 60 lies beyond the picture's 50 columns, so the fill colour shows that the
        // drawing did not spill over.
        EXPECT_EQ(common_test::texel(sheet, 500, sprite->getX() + 60, sprite->getY() + 10), common_test::FILL)
            << "the next slot is empty";
        frame();
    }
}

} // namespace
