/*
 * Runs Lua snippets against the res object and checks what reaches the C++ side: recorded blits,
 * resource state, pooled labels, audio handles and opened URLs. The fixture builds resources over
 * a recording context, fills them with one sprite sheet and one composite, and swaps the
 * launcher's opener for one that stores URLs. run executes code, values turns Lua results into a
 * comparable string, and failure returns the text of an error. Snippets within a test share the
 * Lua state, so globals such as e and h carry over from one call to the next.
 */
#include "game/LuaResources.h"
#include "GameTestSupport.h"
#include "TestFonts.h"
#include "game/CompoSprite.h"
#include "game/CompoSpriteSet.h"
#include "game/IFont.h"
#include "game/LabelPool.h"
#include "game/SpriteSheet.h"
#include "kestra/lua/LuaFixture.h"
#include "pf/Launcher.h"

#include <gmock/gmock.h>

#include <cstdlib>

namespace game {
namespace {

using gr::test::RecordingContext;
using gr::test::RecordingImage;
using ::testing::HasSubstr;

// Set during static initialisation, ahead of the tests that open audio: OpenAL Soft then picks its
// null driver and no sound device is needed. The final 1 overwrites a value already in the
// environment.
const bool nullAudio = [] { return setenv("ALSOFT_DRIVERS", "null", 1) == 0; }();

// res over a recording context with a sheet of 4 x 4 sprites (pivot 1, 2) and a composite "tree".
class LuaResourcesTest : public LuaFixture {
protected:
    LuaResourcesTest() {
        lang::Ptr<SpriteSheet> sheet(
            new SpriteSheet(new RecordingImage(context.ptr(), 16, 16, &context->blits)));
        // The pivot comes last here, as floats. "65" is a name that Lua could also convert to a
        // number.
        for (const char* name : {"star", "wing", "65"})
            sheet->createSprite(name, 0, 0, 4, 4, 0, 1.f, 2.f);
        resources().addSpriteSheet("sheet", sheet.ptr());
        lang::Ptr<CompoSprite> tree(new CompoSprite);
        tree->addPart("star", sheet->getSprite("star"), 0, 0);
        tree->addPart("wing", sheet->getSprite("wing"), 10, 6);
        tree->updateBounds();
        lang::Ptr<CompoSpriteSet> set(new CompoSpriteSet);
        set->add("tree", tree.ptr());
        resources().addCompoSpriteSet("set", set.ptr());
        // The opener captures this, so the destructor has to clear it; otherwise the launcher
        // would keep a dangling pointer after the test.
        pf::Launcher::setOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
    }
    ~LuaResourcesTest() override { pf::Launcher::setOpener(nullptr); }

    Resources& resources() { return res->getResources(); }
    // The results of a Lua expression list, each through tostring, joined by ",".
    std::string values(const std::string& expressions) {
        // ipairs stops at the first nil, so a nil result cuts the string short, down to "" when it
        // comes first. Lua keeps one result of each call in the list except the last, which
        // contributes all of its results; that is how a single call can give "4,4".
        run("local t = {" + expressions + "} local s = {} for i, v in ipairs(t) do s[i] = tostring(v) end " +
            "result = table.concat(s, ',')");
        return state.getGlobals()->get<std::string>("result");
    }
    std::string failure(const std::string& code) {
        return test::thrown([&] { run(code); });
    }
    std::vector<test::BlitRect> blitRects() const {
        std::vector<test::BlitRect> rects;
        for (const auto& b : context->blits)
            rects.push_back(test::rectOf(b));
        return rects;
    }

    // res takes the address of state, which belongs to the LuaFixture base and so is built before
    // these members and destroyed after them.
    lang::Ptr<RecordingContext> context{new RecordingContext};
    lang::Ptr<LuaResources> res{new LuaResources(&state, context.ptr())};
    std::vector<std::string> opened;
};

TEST_F(LuaResourcesTest, DrawSpriteInBothCallStyles) {
    run(R"(
        res.drawSprite("star", 10, 20)
        res:drawSprite("star", 10, 20)
        res.drawSprite("star", 10, 20, "RIGHT")
        res.drawSprite("star", 10, 20, "", "", 99)
        res.drawSprite("star", 10, 20, "TOP", "LEFT", 8, 6)
        res:drawCompoSprite("star", 10, 20, "TOP", "LEFT", 8, 6)
        res:drawSprite("65", 1, 2)
        res.drawSprite("65", 1, 2)
        res.drawSprite("nothing", 1, 2)
    )");
    using R = test::BlitRect;
    // The default anchor is the pivot: (10 - 1, 20 - 2) = (9, 18). "RIGHT" alone puts the right
    // edge on 10, so x = 6 while y stays on the pivot. A width of 99 without a height is ignored,
    // drawCompoSprite falls back to the plain sprite "star", and the unknown name draws nothing,
    // so nine calls leave eight blits.
    EXPECT_EQ(blitRects(), (std::vector<R>{{9, 18, 4, 4},
                                           {9, 18, 4, 4},
                                           {6, 18, 4, 4},
                                           {9, 18, 4, 4},
                                           {10, 20, 8, 6},
                                           {10, 20, 8, 6},
                                           {0, 0, 4, 4},
                                           {0, 0, 4, 4}}));
    context->blits.clear();
    run(R"(res.drawCompoSprite("tree", 0, 0, "TOP", "LEFT"))");
    // One blit for each part of the tree.
    EXPECT_EQ(blitRects().size(), 2u);
    EXPECT_EQ(failure(R"(res.drawSprite("star", 1, 2, "MIDDLE"))"), "Invalid anchor: MIDDLE");
}

TEST_F(LuaResourcesTest, ArgumentTypesAreStrict) {
    // Lua's usual conversions do not apply: '1' is not taken as a number nor 5 as a string, and an
    // explicit nil counts as a wrong type for releaseSpriteSheet.
    const char* const typeErrors[] = {
        "res.drawSprite()",
        "res.drawSprite('star', '1', 2)",
        "res.setPath(5)",
        "res.releaseSpriteSheet('sheet', nil)",
        "res.createSystemFont('f', 'DejaVuSans', 12, 255, 255, 255, 255, '1')",
        "res.stopAudio(5)",
        "res.setClipRect(1, 2, 3)",
        "res.getCompoSpriteData({})",
        "res.setCompoSpriteEntry('tree', 0, 'x')",
        "res.createCompositeAudio('c')",
    };
    for (const char* code : typeErrors)
        EXPECT_THAT(failure(code), HasSubstr("Excepted type")) << code;
    // With no arguments there is nothing at position 1, which is reported as INVALID.
    EXPECT_THAT(failure("res.drawSprite()"), HasSubstr("at stack position 1 but found INVALID"));
    // Optional arguments of the wrong type fall back to their default where the method says so.
    EXPECT_EQ(failure("res.stopAudio({}) res.createCompoSpriteSet('x.json', nil)").find("Excepted"),
              std::string::npos);
}

TEST_F(LuaResourcesTest, QueriesOfSpritesAndTheClipRectangle) {
    EXPECT_EQ(values("res.getSpriteBounds('star')"), "4,4");
    EXPECT_EQ(values("res:getSpriteBounds('star')"), "4,4");
    EXPECT_EQ(values("res:getSpritePivot('star')"), "1,2");
    EXPECT_EQ(values("res.getSpriteBounds('nothing')"), "0,0");
    CompoSprite* tree = resources().getCompoSprite("tree");
    // The results are left, top, right and bottom about the origin. star covers -1..3 by -2..2 and
    // wing 9..13 by 4..8, so the string is "-1,-2,13,8".
    EXPECT_EQ(values("res.getCompoSpriteBounds('tree')"),
              std::to_string(-tree->getOriginX()) + "," + std::to_string(-tree->getOriginY()) + "," +
                  std::to_string(tree->getWidth() - tree->getOriginX()) + "," +
                  std::to_string(tree->getHeight() - tree->getOriginY()));
    // Lua sees x, y, width and height, while gr::Rect holds the edges; the default reaches from
    // -10000 to 10000 on both axes.
    EXPECT_EQ(values("res.getClipRect()"), "-10000,-10000,20000,20000");
    run("res.setClipRect(1.5, 2, 10.6, 3)");
    // The edges are converted, not the size: 1.5 becomes 1 and 1.5 + 10.6 = 12.1 becomes 12, which
    // leaves a width of 11.
    EXPECT_EQ(values("res.getClipRect()"), "1,2,11,3");
    EXPECT_EQ(context->getDrawState().clipRect, gr::Rect(1, 2, 12, 5));
    // Numbers beyond the int range saturate.
    run("res.setClipRect(-1e300, 0, 1e300, -1e300)");
    // The right edge is summed before the conversion, and -1e300 + 1e300 is exactly 0. Saturating
    // x and width first would have given -1.
    EXPECT_EQ(resources().getClipRect(), gr::Rect(INT32_MIN, 0, 0, INT32_MIN));
    run("res.setClipRect(0, 0, 1e300, 0/0)");
    // 0/0 is NaN in Lua, and the bottom edge computed from it becomes 0.
    EXPECT_EQ(resources().getClipRect(), gr::Rect(0, 0, INT32_MAX, 0));
}

TEST_F(LuaResourcesTest, CompositeEntries) {
    // Parts are counted from 0 here and from 1 in the data table.
    EXPECT_EQ(values("res.getCompoSpriteEntry('tree', 0).name, res.getCompoSpriteData('tree')[1][1]"),
              "star,star");
    // A data row holds the name first, then x and y.
    EXPECT_EQ(values("res.getCompoSpriteData('tree')[2][2], res.getCompoSpriteData('tree')[2][3]"), "10,6");
    run(R"(e = res.getCompoSpriteEntry("tree", "wing"))");
    EXPECT_EQ(values("e.name, e.x, e.y, e.scaleX, e.scaleY, e.flipX, e.flipY, e.angle, e.visible"),
              "wing,10,6,1,1,false,false,0,true");
    // The numeric string is converted, the table given for y turns into 0 instead of keeping the
    // old 6, and flipX = 1 counts as true. The sprite is found by the part of the name before '#',
    // while the whole name becomes the key.
    run(R"(res.setCompoSpriteEntry("tree", "wing", {name = "wing#2", x = "7", y = {}, flipX = 1, visible = false}))");
    const CompoSprite::Entry* part = resources().getCompoSprite("tree")->getEntry(1);
    EXPECT_EQ(part->key, "wing#2");
    EXPECT_EQ(part->sprite, resources().getSprite("wing"));
    // flipX is a factor here, 1 or -1, and a boolean on the Lua side.
    EXPECT_EQ((std::vector<float>{part->x, part->y, part->flipX}), (std::vector<float>{7, 0, -1}));
    EXPECT_FALSE(part->visible);
    EXPECT_EQ(values("res.getCompoSpriteEntry('tree', 1).flipX"), "true");

    // Out-of-range indices and unknown sprites are errors; unknown composites and kinds are logged or
    // ignored.
    EXPECT_NE(failure("res.getCompoSpriteEntry('tree', 2)"), "no exception");
    // Negative indices do not count from the end as they do on the Lua stack.
    EXPECT_NE(failure("res.getCompoSpriteEntry('tree', -1)"), "no exception");
    EXPECT_NE(failure("res.setCompoSpriteEntry('tree', 9, {x = 1})"), "no exception");
    EXPECT_EQ(failure("res.setCompoSpriteEntry('tree', 0, {name = 'ghost'})"),
              "Sprite ghost not found for composite part ghost");
    // The failed call must leave the part under its old key.
    EXPECT_EQ(resources().getCompoSprite("tree")->getEntry(0)->key, "star");
    // Capture starts after the error cases, so the list checked below holds just the messages of
    // the calls in between.
    test::LogCapture log;
    EXPECT_EQ(values("res.getCompoSpriteEntry('nope', 0), res.getCompoSpriteBounds('nope')"), "");
    run("res.setCompoSpriteEntry('nope', 0, {})");
    // The unknown composite gives an empty table, hence 0. The entry call without an index then
    // gives nil, which ends the string there.
    EXPECT_EQ(values("#res.getCompoSpriteData('nope'), res.getCompoSpriteEntry('tree'), "
                     "res.getCompoSpriteEntry('tree', true)"),
              "0");
    EXPECT_EQ(log.messages, (std::vector<std::string>{"Could not find composprite (for get): nope",
                                                      "Could not find composprite (for get): nope",
                                                      "Could not find composprite (for set): nope"}));
}

TEST_F(LuaResourcesTest, SystemFontsColoursAndText) {
    run(R"(
        res.createSystemFont("plain", "DejaVuSans", 12, 255, 300, -5, 128.9)
        res.createSystemFontWithStroke("outlined", "DejaVuSans", 12, 255, 0, 0, 0, 0, 2, 255, 0, 0, 255)
        res.useFont("plain")
        res.drawString("", "Hi", 0, 0)
        res.useFont("outlined")
        res.drawString("", "Hi", 10, 10, "BASELINE", "RIGHT")
    )");
    LabelPool& pool = LabelPool::getInstance();
    // Colour parts are clamped to 0..255 and lose their fraction: 300 becomes 255, -5 becomes 0
    // and 128.9 becomes 128. Packed in argument order, 255, 255, 0, 128 is 0xFFFF0080.
    EXPECT_NE(pool.find({"DejaVuSans", "Hi", 12, int32_t(0xFFFF0080u), 0, int32_t(0xFF000000u), 0}), nullptr);
    // Stroke width and colour are part of the key, so the same text in the two fonts makes two
    // labels.
    EXPECT_NE(pool.find({"DejaVuSans", "Hi", 12, int32_t(0xFF000000u), 2, int32_t(0xFF0000FFu), 0}), nullptr);
    IFont* font = resources().getFont();
    EXPECT_EQ(values("res.getStringWidth('Hi'), res.getFontHeight(), res.getFontTracking()"),
              std::to_string(font->getStringWidth("Hi", 0, IFont::WHOLE_TEXT)) + "," +
                  std::to_string(font->getHeight()) + ",0");
    ASSERT_EQ(context->blits.size(), 2u);
    // "RIGHT" puts the end of the text on x = 10; the blit starts 2 further left than the text,
    // for the stroke of width 2.
    EXPECT_EQ(context->blits[1].x, float(10 - 2 - font->getStringWidth("Hi", 0, IFont::WHOLE_TEXT)));
    EXPECT_EQ(values("res.getAvailableSystemFonts()[1] ~= nil"), "true");
    EXPECT_EQ(failure("res.createSystemFont('x', 'NoSuchFont', 12, 255, 0, 0, 0)"),
              "Font NoSuchFont is not available.");
    // The test loads no strings, so getString gives back the key it was asked for.
    EXPECT_EQ(values("res.getLocale(), res.getString('menu', 'title')"), "en_EN,title");
    run("res.useLocale('fr_FR')");
    EXPECT_EQ(resources().getLocale(), "fr_FR");
}

TEST_F(LuaResourcesTest, AudioHandlesAndTracks) {
    // Must come before createAudioOutput, as the error depends on there being no output yet.
    EXPECT_EQ(failure("res.playAudio('none')"),
              "Trying to play audio clip but no audio output has been created");
    run(R"(
        res.createAudioOutput(2, 16, 44100)
        res.startAudioOutput()
        h = res.playAudio("none", 0.5, true, 1)
        playing = res.isAudioPlaying(h)
        res.setTrackVolume(0.5, 2)
        res.stopAudio(h) res.pauseAudio("none") res.resumeAudio({})
    )");
    lua_getglobal(state.getState(), "h");
    ASSERT_TRUE(lua_islightuserdata(state.getState(), -1));
    // An unknown clip still yields a handle, a light userdata with the value -1, which then counts
    // as not playing.
    EXPECT_EQ(intptr_t(lua_touserdata(state.getState(), -1)), -1);
    // Takes off the value lua_getglobal pushed, so the stack is balanced for the calls that
    // follow.
    lua_pop(state.getState(), 1);
    EXPECT_FALSE(state.getGlobals()->get<bool>("playing"));
    // A table in place of a handle gives false, not a type error.
    EXPECT_EQ(values("res.getTrackVolume(2), res.isAudioPlaying({})"), "0.5,false");
    EXPECT_EQ(failure("res.setTrackVolume(0.5, 9)"), "Track 9 out of bounds! Range [0-7]");
    run("res.stopAudioOutput()");
}

TEST_F(LuaResourcesTest, URLsReachTheLauncher) {
    EXPECT_EQ(values("res.openURL('https://example.com/?a=1'), res.openURL('file:///etc/passwd')"),
              "true,false");
    // The file URL was turned down before it got to the opener, which accepts whatever it is
    // given.
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/?a=1"});
}

} // namespace
} // namespace game
