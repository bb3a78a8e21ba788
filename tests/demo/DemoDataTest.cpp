#include "DataPack.h"
#include "DemoFixture.h"
#include "lua/LuaException.h"
#include "util/AesCipher.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using ::testing::HasSubstr;

// The demo game on levels and save tables that hold values it cannot use.
class DemoDataTest : public demo_test::DemoGameTest {
protected:
    // The bundle's first level replaced by a Lua level of that text, packed under the bundle's key.
    void replaceLevel(const std::string& text) {
        start();
        const Bytes key = dataDecryptionKey();
        stop();
        forgetSettings();
        std::filesystem::remove(bundle + "levels/demo1.json");
        const Bytes packed = datapack::packDataFile(Bytes(text.begin(), text.end()), "demo1.lua", key);
        writeFile(bundle + "levels/demo1.lua", std::string(packed.begin(), packed.end()));
    }
    // A save table of that text, encrypted under the bundle's save key.
    void writeSaveTable(const std::string& name, const std::string& text) {
        start();
        const Bytes key = gamelua::saveDataKey();
        stop();
        forgetSettings();
        util::AesCipher cipher(key, util::AesCipher::KEY_LENGTH_FROM_KEY, util::AesCipher::PAD_MODE_PKCS7);
        Bytes out;
        cipher.encrypt(Bytes(text.begin(), text.end()), out);
        writeFile(appData + name, std::string(out.begin(), out.end()));
    }
    // Starts the game and plays some frames; the error a frame threw, or "".
    std::string play() {
        try {
            start();
            for (int i = 0; i < 60; ++i)
                frame();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
};

TEST_F(DemoDataTest, levelValuesTheGameCannotUseLeaveTheLevelUnloaded) {
    const char* const levels[] = {
        "world = { ground = { definition = 'GROUND', x = 25, y = 30 }, ball = { definition = 'BALL', x = 1e308 } }",
        "world = { ground = { definition = 'GROUND', x = 25, y = 30 }, ball = 5 }",
        "world = { ground = { definition = 'GROUND', x = 25, y = { 30 } } }",
    };
    for (const char* text : levels) {
        SCOPED_TRACE(text);
        TearDown();
        SetUp();
        replaceLevel(text);
        demo_test::LogLines log;
        EXPECT_EQ(play(), "");
        EXPECT_TRUE(log.has("Unable to load level."));
        EXPECT_TRUE(log.has("Level levels/demo1 did not load"));
        EXPECT_TRUE(game().objects.empty());
    }
}

TEST_F(DemoDataTest, saveTableValuesTheGameCannotUseCountAsUnset) {
    writeSaveTable("highscores.lua", "best = {1, 2, 3}");
    writeSaveTable("settings.lua", "volume = 0/0");
    demo_test::LogLines log;
    EXPECT_EQ(play(), "");
    EXPECT_TRUE(log.has("Ignored the saved best: table"));
    EXPECT_TRUE(log.has("Ignored the saved volume: "));
    EXPECT_TRUE(isTrue("gamelua.highscores.best == 0 and gamelua.settings.volume == 1"));
    // The last shot settles: the level ends and its score is kept as the best.
    run("gamelua.state, gamelua.shotsLeft, gamelua.flyingProjectile, gamelua.shotTime = 'flying', 0, nil, 1");
    EXPECT_NO_THROW(frame());
    EXPECT_TRUE(isTrue("gamelua.state == 'result' and type(gamelua.highscores.best) == 'number'"));
}

TEST_F(DemoDataTest, aScriptsOwnErrorInUpdateStillEndsTheFrame) {
    start();
    frame();
    run("function gamelua.update(dt) error('the script broke') end");
    EXPECT_THROW(
        {
            try {
                frame();
            } catch (const lua::LuaException& e) {
                EXPECT_THAT(e.what(), HasSubstr("the script broke"));
                throw;
            }
        },
        lua::LuaException);
}

} // namespace
