/*
 * Checks how themes are set, cross-faded, tagged and drawn, by running gamelua script calls and
 * reading the quads and fills that the fixture's context records. A theme table becomes
 * game->theme, a cross-fade moves the old one to game->previousTheme, and fadeThemes shifts alpha
 * between the two until the old one is released. The camera, accelerometer and level time are set
 * straight on the game before a draw call, and expected positions are computed by hand from them.
 * Recorded drawing adds up, so tests that draw repeatedly call clearDrawing() in between.
 */
#include "ThemesFixture.h"

#include "level/WaterSettings.h"

#include <cmath>
#include <string>

namespace {

using themes_test::Quad;
using themes_test::ThemesTest;

// A theme of the split form with the given layer entries.
std::string theme(const std::string& background, const std::string& foreground = "",
                  const std::string& colour = "r = 1, g = 2, b = 3") {
    // The arguments are pasted in as Lua source, so several layers are passed as one
    // comma-separated string. In the layer entries of these tests the second to sixth positions
    // are sprite, parallax, scale, whether the layer repeats, and x position; other settings are
    // given by name.
    return "{color = {" + colour + "}, bgLayers = {" + background + "}, fgLayers = {" + foreground + "}}";
}

TEST_F(ThemesTest, setThemeReplacesTheThemeAndResetsTheWater) {
    run("level = {water = {waterLevel = 3}}");
    game->waterSettings.readFromLevel(state->getGlobals()->getTable("level"));
    game->waterBodyFlags.setHasWaterBodies();
    // The water has to be on first, or the checks after setTheme would pass without any reset.
    ASSERT_TRUE(game->waterSettings.hasWater());

    run("gamelua.setTheme(" + theme("{'', 'tile'}") + ")");
    // Holding the first theme keeps it alive, so the later comparison can't be fooled by a new
    // theme at the same address.
    const lang::Ptr<ThemeData> first = game->theme;
    ASSERT_TRUE(first);
    EXPECT_FALSE(game->waterSettings.hasWater());
    EXPECT_FALSE(game->waterBodyFlags.hasWaterBodies());
    EXPECT_EQ(game->theme->getBackgroundLayers().size(), 1u);

    run("gamelua.setTheme(" + theme("{'', 'tile'}, {'', 'ground'}") + ")");
    EXPECT_NE(game->theme, first);
    EXPECT_EQ(game->theme->getBackgroundLayers().size(), 2u);
    EXPECT_FALSE(game->previousTheme);
    EXPECT_FLOAT_EQ(game->theme->alpha, 1);
}

TEST_F(ThemesTest, brokenThemeTablesAreScriptErrorsThatChangeNothing) {
    run("gamelua.setTheme(" + theme("{'', 'tile'}") + ")");
    const lang::Ptr<ThemeData> kept = game->theme;
    struct Case {
        const char* table;
        const char* message;
    };
    const Case cases[] = {
        {"{}", "Tried to get a Lua table from index 'color', but type was NIL"},
        {"{color = 5, bgLayers = {}, fgLayers = {}}",
         "Tried to get a Lua table from index 'color', but type was NUMBER"},
        {"{color = {}, fgLayers = {}}", "Tried to get a Lua table from index 'bgLayers', but type was NIL"},
        {"{color = {}, bgLayers = {}, fgLayers = 'x'}",
         "Tried to get a Lua table from index 'fgLayers', but type was STRING"},
        {"5", "Excepted type TABLE at stack position 1 but found NUMBER"},
    };
    // Both functions must read the whole table before they touch the game: after each error the
    // current theme is still the same object and no fade has begun.
    for (const Case& c : cases)
        for (const char* function : {"setTheme", "setThemeWithCrossFade"}) {
            SCOPED_TRACE(std::string(function) + " " + c.table);
            const std::string message = scriptError(std::string("gamelua.") + function + "(" + c.table + ")");
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
            EXPECT_EQ(game->theme, kept);
            EXPECT_FALSE(game->previousTheme);
        }
    // Entries of the wrong type take their defaults.
    run("gamelua.setTheme({color = {r = 'x'}, bgLayers = {{'', 'tile', 'fast', {}, 3}}, fgLayers = {}})");
    // 'fast' is no number, so the parallax is 1; the table in the scale position gives 1; and the
    // 3 in the repeat position gives true.
    const ThemeLayerData& layer = *game->theme->getBackgroundLayers()[0];
    EXPECT_FLOAT_EQ(layer.parallax, 1);
    EXPECT_FLOAT_EQ(layer.scale, 1);
    EXPECT_TRUE(layer.repeat);
}

TEST_F(ThemesTest, theCrossFadeFollowsItsRuleAndEndsAtFullFade) {
    run("gamelua.setTheme(" + theme("{'', 'tile'}") + ")");
    const lang::Ptr<ThemeData> old = game->theme;
    run("gamelua.setThemeWithCrossFade(" + theme("{'', 'ground'}") + ")");
    EXPECT_EQ(game->previousTheme, old);
    EXPECT_FLOAT_EQ(game->theme->alpha, 0);

    const float dt = 0.1f;
    float a = 1;
    int steps = 0;
    while (game->previousTheme) {
        // One step takes the old theme from a to a - dt - 2 * a * a * dt. With dt = 0.1 the values
        // run 1, 0.7, 0.502, 0.352, 0.227, 0.117, 0.014 and then about -0.086, so the seventh step
        // crosses zero and ends the fade.
        const float expected = (a - dt) - 2 * a * a * dt;
        themes().fadeThemes(dt);
        ++steps;
        // The last step releases the old theme, so its alpha can't be read through the game any
        // more.
        if (game->previousTheme) {
            EXPECT_FLOAT_EQ(game->previousTheme->alpha, expected);
            EXPECT_FLOAT_EQ(game->theme->alpha, 1 - expected);
        }
        a = expected;
        // Stops the test if the fade never ends, which would otherwise loop for ever.
        ASSERT_LT(steps, 100);
    }
    EXPECT_EQ(steps, 7);
    EXPECT_FLOAT_EQ(game->theme->alpha, 1);
    // The old theme keeps the unclamped result of the last step, a little below zero; the new one
    // is set to exactly 1.
    EXPECT_FLOAT_EQ(old->alpha, a);
    // Without a fade, the frame's step does nothing.
    themes().fadeThemes(dt);
    EXPECT_FLOAT_EQ(game->theme->alpha, 1);
}

TEST_F(ThemesTest, duringAFadeBothThemesDrawWithTheirFadesOldFirst) {
    run("gamelua.setTheme(" + theme("{'', 'tile', 1, 1, false}") +
        ")\n"
        "gamelua.setThemeWithCrossFade(" +
        theme("{'', 'ground', 1, 1, false}") + ")");
    // One step of 0.1 from full alpha leaves the old theme at 0.7 and brings the new one to 0.3.
    themes().fadeThemes(0.1f);
    run("gamelua.drawBackgroundNative(true)");
    const std::vector<Quad> old = quads("tile"), fresh = quads("ground");
    ASSERT_EQ(old.size(), 1u);
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_FLOAT_EQ(old[0].alpha, 0.7f * 255);
    EXPECT_FLOAT_EQ(fresh[0].alpha, 0.3f * 255);
    // The tile sprite sits in the top row of the sheet, so a texture v of 0 on the first blit
    // means the old theme was drawn first.
    EXPECT_EQ(recording->blits.front().texCoords[1], 0);
}

TEST_F(ThemesTest, setThemeDuringAFadeReplacesOnlyTheCurrentTheme) {
    run("gamelua.setTheme(" + theme("{'', 'tile'}") + ")");
    const lang::Ptr<ThemeData> old = game->theme;
    run("gamelua.setThemeWithCrossFade(" + theme("{'', 'ground'}") + ")");
    themes().fadeThemes(0.1f);
    run("gamelua.setTheme(" + theme("{'', 'star'}") + ")");
    // The fade goes on with the same outgoing theme; only its partner has changed from ground to
    // star.
    EXPECT_EQ(game->previousTheme, old);
    EXPECT_EQ(game->theme->getBackgroundLayers()[0]->spriteName, "star");
    themes().fadeThemes(0.1f);
    // The replacement joins the running fade: after the next step it has the alpha that the
    // outgoing theme leaves over.
    EXPECT_FLOAT_EQ(game->theme->alpha, 1 - game->previousTheme->alpha);
    while (game->previousTheme)
        themes().fadeThemes(0.1f);
    EXPECT_FLOAT_EQ(game->theme->alpha, 1);
    EXPECT_EQ(game->theme->getBackgroundLayers()[0]->spriteName, "star");
}

TEST_F(ThemesTest, aCrossFadeIntoTheFirstThemeShowsItAtOnce) {
    run("gamelua.setThemeWithCrossFade(" + theme("{'', 'tile'}") + ")");
    // With no earlier theme there is nothing to fade from, so the new theme has to start at full
    // alpha; no later step would raise it.
    EXPECT_FALSE(game->previousTheme);
    EXPECT_FLOAT_EQ(game->theme->alpha, 1);
    // A second cross-fade during the first drops the theme that was fading out.
    run("gamelua.setThemeWithCrossFade(" + theme("{'', 'ground'}") + ")");
    const lang::Ptr<ThemeData> middle = game->theme;
    run("gamelua.setThemeWithCrossFade(" + theme("{'', 'star'}") + ")");
    // Only one outgoing theme is kept. The half-shown ground theme takes that place and the tile
    // theme is gone.
    EXPECT_EQ(game->previousTheme, middle);
}

TEST_F(ThemesTest, theBackgroundColourIsClampedAndTruncated) {
    run("gamelua.setTheme(" + theme("", "", "r = 255.5, g = -3, b = 128") + ")");
    run("gamelua.drawBackgroundNative(false)");
    // 255.5 is cut to 255, -3 is raised to 0 and 128 is 0x80, packed as red, green, blue.
    EXPECT_EQ(game->backgroundColor, 0xFF0080);
    run("gamelua.setTheme(" + theme("", "", "r = 0/0, g = 1e30, b = 7.9") + ")");
    run("gamelua.drawBackgroundNative(true)");
    // NaN counts as 0, 1e30 is held at 255, and 7.9 loses its fraction instead of rounding up to
    // 8.
    EXPECT_EQ(game->backgroundColor, 0x00FF07);
}

TEST_F(ThemesTest, whichListsAndLayersEachDrawingFunctionDraws) {
    run("gamelua.setTheme(" +
        theme("{'', 'tile', 1, 1, false}, {'', 'ground', 1, 1, false, layerType = 'ground'},"
              "{'', 'star', 1, 1, false, tag = 'night'}",
              "{'', 'tile', 1, 1, false}, {'', 'star', 1, 1, false}") +
        ")");
    // With false the plain tile layer is left out, while the layer of type ground is still drawn.
    run("gamelua.drawBackgroundNative(false)");
    EXPECT_EQ(quads("tile").size(), 0u);
    EXPECT_EQ(quads("ground").size(), 1u);
    clearDrawing();
    run("gamelua.drawBackgroundNative(true)");
    EXPECT_EQ(quads("tile").size(), 1u);
    EXPECT_EQ(quads("ground").size(), 1u);
    EXPECT_EQ(quads("star").size(), 0u); // tagged "night", not active
    clearDrawing();
    run("gamelua.drawForegroundNative()");
    EXPECT_EQ(quads("tile").size(), 1u);
    EXPECT_EQ(quads("ground").size(), 0u);
    EXPECT_EQ(quads("star").size(), 1u);

    struct Count {
        int count;
        size_t tiles, grounds, stars;
    };
    // All layers: tile, ground, (inactive star), tile, star.
    const Count counts[] = {{0, 0, 0, 0}, {-3, 0, 0, 0}, {1, 1, 0, 0},
                            {2, 1, 1, 0}, {4, 2, 1, 0},  {99, 2, 1, 1}};
    // drawLayer takes a number of layers, not an index, and counts background layers before
    // foreground ones. A layer with an inactive tag uses up a place although it isn't drawn: a
    // count of 4 reaches the foreground tile, having passed the star. Zero and negative counts
    // draw nothing, and a count beyond the end draws all active layers.
    for (const Count& c : counts) {
        SCOPED_TRACE(c.count);
        clearDrawing();
        run("gamelua.drawLayer(" + std::to_string(c.count) + ")");
        EXPECT_EQ(quads("tile").size(), c.tiles);
        EXPECT_EQ(quads("ground").size(), c.grounds);
        EXPECT_EQ(quads("star").size(), c.stars);
    }
}

TEST_F(ThemesTest, tagsAreSetAndReadBackSorted) {
    run("gamelua.setTheme(" +
        theme("{'', 'star', 1, 1, false, tag = 'night'}, {'', 'tile', 1, 1, false, tag = '3'}") + ")");
    run("tags = gamelua.getThemesLayerTags()");
    // "ground" is active from the start, before a script has set tags.
    EXPECT_EQ(state->getGlobals()->getTable("tags").get<std::string>(1), "ground");
    // The number 3 is stored as the text "3", so it sorts before the letters and activates the
    // layer tagged '3'.
    run("gamelua.setThemeLayerTags({'night', 'b', 3, 'a'})\n"
        "tags = table.concat(gamelua.getThemesLayerTags(), ',')");
    EXPECT_EQ(state->getGlobals()->get<std::string>("tags"), "3,a,b,night");
    run("gamelua.drawBackgroundNative(true)");
    EXPECT_EQ(quads("star").size(), 1u);
    EXPECT_EQ(quads("tile").size(), 1u);

    // The list ends at the first element that is neither a string nor a number.
    run("gamelua.setThemeLayerTags({'x', true, 'y'})\n"
        "tags = table.concat(gamelua.getThemesLayerTags(), ',')");
    EXPECT_EQ(state->getGlobals()->get<std::string>("tags"), "x");
    clearDrawing();
    run("gamelua.drawBackgroundNative(true)");
    // Setting tags replaces the whole list, so night and 3 are no longer active and their layers
    // vanish.
    EXPECT_EQ(quads("star").size(), 0u);
    EXPECT_EQ(quads("tile").size(), 0u);
}

TEST_F(ThemesTest, aTiledLayerCoversTheScreenForEveryCameraOffset) {
    const float parallaxes[] = {1, 0.3f, 0};
    const float scales[] = {1, 0.5f, 2.5f};
    const float cameras[] = {0, -13.5f, 1000.25f, -77777, 31.99f, 12345.6f};
    const float cameraScales[] = {1, 0.5f, 2};
    for (float e : parallaxes)
        for (float f : scales) {
            // The theme is set once for each parallax and scale; the camera loops below then
            // change the view without setting it again, so each draw has to work out its tiles
            // from the current camera.
            run("gamelua.setTheme(" +
                theme("{'', 'tile', " + std::to_string(e) + ", " + std::to_string(f) + "}") + ")");
            for (float cameraX : cameras)
                for (float cameraScale : cameraScales) {
                    SCOPED_TRACE(testing::Message() << "e " << e << " f " << f << " camera " << cameraX
                                                    << " scale " << cameraScale);
                    game->cameraX = cameraX;
                    game->cameraScaleX = game->cameraScaleY = cameraScale;
                    // A tilt other than zero also shifts the layers of parallax 0, which would
                    // otherwise get the same offset for each camera position.
                    game->filteredAccelerationX = 0.05f;
                    clearDrawing();
                    run("gamelua.drawBackgroundNative(true)");
                    const std::vector<Quad> tiles = sortedQuads("tile");
                    ASSERT_FALSE(tiles.empty());
                    // The three checks together rule out uncovered screen: the first tile starts
                    // at or before the left edge, the last ends at or beyond 200, and neighbours
                    // meet without gap or overlap.
                    EXPECT_LE(tiles.front().left, 0.001f);
                    EXPECT_GE(tiles.back().right, 200);
                    for (size_t i = 1; i < tiles.size(); ++i)
                        ASSERT_NEAR(tiles[i].left, tiles[i - 1].right, 0.01f) << i;
                    // Tile widths run from 40 * 0.5 * 0.5 = 10 pixels, about twenty to a screen,
                    // to 40 * 2.5 * 2 = 200, where one tile is as wide as the screen.
                    EXPECT_NEAR(tiles[0].right - tiles[0].left, 40 * f * cameraScale, 0.01f);
                }
        }
}

TEST_F(ThemesTest, mirroredTilesAlternateAndKeepTheirPatternAsTheCameraMoves) {
    run("gamelua.setTheme(" + theme("{'', 'tile', 1, 1, mirrored = true}") + ")");
    // -1 means not known yet. The first tile seen fixes the value, so either starting phase is
    // accepted as long as it then holds.
    int parity = -1;
    for (int frame = 0; frame <= 40; ++frame) {
        SCOPED_TRACE(frame);
        // Steps of 7 pixels up to 280 scroll past seven tile widths, so the leftmost drawn tile
        // changes several times. A mirror pattern counted from the screen edge would flip at such
        // a change.
        const float cameraLeft = 7.0f * frame;
        game->cameraX = -cameraLeft;
        clearDrawing();
        run("gamelua.drawBackgroundNative(true)");
        const std::vector<Quad> tiles = sortedQuads("tile");
        ASSERT_GE(tiles.size(), 2u);
        for (size_t i = 0; i < tiles.size(); ++i) {
            if (i > 0) {
                EXPECT_NE(tiles[i].mirrored, tiles[i - 1].mirrored);
            }
            // Each tile's place in the world decides whether it is mirrored, from frame to frame.
            const long index = long(std::floor((tiles[i].left + cameraLeft) / 40 + 0.25f));
            // The remainder of a negative number is negative in C++, so 2 is added first: index -3
            // gives -1, then 1. Combined with the mirror flag by exclusive or, the result is the
            // same for all tiles of one fixed pattern.
            const int tileParity = int(((index % 2) + 2) % 2) ^ int(tiles[i].mirrored);
            if (parity < 0) parity = tileParity;
            EXPECT_EQ(tileParity, parity) << "tile " << i;
        }
    }
}

TEST_F(ThemesTest, parallaxOneFollowsTheCameraAndZeroFollowsTheAccelerometer) {
    run("gamelua.setTheme(" + theme("{'', 'tile', 1, 1, false, 30}, {'', 'ground', 0, 1, false, 30}") + ")");
    struct View {
        float cameraX, acceleration;
    };
    const View views[] = {{0, 0}, {-55, 0}, {120, 0.1f}, {-3, -0.25f}};
    for (const View& view : views) {
        SCOPED_TRACE(view.cameraX);
        game->cameraX = view.cameraX;
        game->filteredAccelerationX = view.acceleration;
        clearDrawing();
        run("gamelua.drawBackgroundNative(true)");
        // Left edge = position - pivot, the positions as the untiled rule places them.
        EXPECT_FLOAT_EQ(quads("tile").at(0).left, 30 + view.cameraX - 20);
        // Parallax 0 leaves the camera out and moves 500 pixels for each unit of tilt: at 0.1 the
        // edge is 30 - 50 - 25 = -45, although the camera stands at 120.
        EXPECT_FLOAT_EQ(quads("ground").at(0).left, 30 - 500 * view.acceleration - 25);
    }

    // Tiled: with parallax 1 the tiles move one to one with the camera; with 0 only with the accelerometer.
    run("gamelua.setTheme(" + theme("{'', 'tile', 1, 1}, {'', 'ground', 0, 1}") + ")");
    game->filteredAccelerationX = 0;
    game->cameraX = 0;
    run("gamelua.drawBackgroundNative(true)");
    const float tileLeft = sortedQuads("tile")[0].left, groundLeft = sortedQuads("ground")[0].left;
    clearDrawing();
    game->cameraX = -13;
    run("gamelua.drawBackgroundNative(true)");
    // Index 1 is the right-hand neighbour of the first tile, so it lies 40 further on and has
    // moved 13 to the left with the camera.
    EXPECT_NEAR(sortedQuads("tile")[1].left, tileLeft + 40 - 13, 1e-3f);
    EXPECT_NEAR(sortedQuads("ground")[0].left, groundLeft, 1e-3f);
    clearDrawing();
    game->filteredAccelerationX = 0.01f;
    run("gamelua.drawBackgroundNative(true)");
    // A tilt of 0.01 times 500 gives the shift of 5 pixels.
    EXPECT_NEAR(sortedQuads("ground")[0].left, groundLeft - 5, 1e-3f);
}

TEST_F(ThemesTest, verticalPlacementWobbleAndOffsets) {
    run("gamelua.setTheme(" +
        theme("{'', 'tile', 1, 2, false, yPos = 10}", "{'', 'ground', 1, 1, false, scaleWobbleY = 0.5}") +
        ")");
    game->cameraY = 6;
    // At a quarter turn the sine is 1, so the wobble shows its full amplitude of 0.5.
    game->levelTime = float(M_PI / 2);
    run("gamelua.drawBackgroundNative(true)\n"
        "gamelua.drawForegroundNative()");
    // yTop = yPos + cameraY / f; the quad's top is (yTop - pivot) scaled by the camera scale times f.
    const Quad tile = quads("tile").at(0);
    // The camera's 6 is divided by the scale 2 and multiplied by it again at the end, so it moves
    // the layer by 6 screen pixels: (10 + 3 - 10) * 2 = 6.
    EXPECT_FLOAT_EQ(tile.top, (10 + 6 / 2.f - 10) * 2);
    EXPECT_FLOAT_EQ(tile.bottom - tile.top, 40);
    // Wobble: the height scale is f + amplitude * sin(levelTime).
    const Quad ground = quads("ground").at(0);
    // The ground is 10 high and its height scale is 1 + 0.5 * 1 = 1.5, which gives 15.
    EXPECT_FLOAT_EQ(ground.bottom - ground.top, 15);
    EXPECT_FLOAT_EQ(ground.top, (6 - 5) * 1.5f);

    clearDrawing();
    run("gamelua.setThemeForegroundOffsetY(0, 20)\n"
        "gamelua.setThemeRectColour(0, 300, 20, 30, 128)\n"
        "gamelua.drawBackgroundNative(true)\n"
        "gamelua.drawForegroundNative()");
    // The offset is added before scaling, so 20 moves the top by 30 pixels, from 1.5 to 31.5.
    EXPECT_FLOAT_EQ(quads("ground").at(0).top, (26 - 5) * 1.5f);
    const uint8_t* tint = game->theme->getBackgroundLayers()[0]->tint;
    // Tint parts are cut to one byte, not clamped like the background colour: 300 - 256 = 44.
    EXPECT_EQ((std::vector<int>{tint[0], tint[1], tint[2], tint[3]}), (std::vector<int>{44, 20, 30, 128}));
    EXPECT_FLOAT_EQ(quads("tile").at(0).red, 44);
    EXPECT_FLOAT_EQ(quads("tile").at(0).alpha, 128);

    // These two functions count layers from 0 within their own list, so with a single layer 1 is
    // already out of range.
    EXPECT_NE(scriptError("gamelua.setThemeRectColour(1, 1, 2, 3, 4)")
                  .find("Theme background layer 1 does not exist"),
              std::string::npos);
    EXPECT_NE(scriptError("gamelua.setThemeForegroundOffsetY(-1, 3)")
                  .find("Theme foreground layer -1 does not exist"),
              std::string::npos);
}

TEST_F(ThemesTest, fillBelowFillsFromTheLayersFootWithTheFadedColour) {
    run("gamelua.setTheme(" +
        theme("{'', 'tile', 1, 1, false, yPos = 50, fillBelow = {r = 10, g = 20, b = 30, a = 200}},"
              "{'', 'ground', 1, 1, false, yPos = 200, fillBelow = {a = 255}}") +
        ")");
    run("gamelua.drawBackgroundNative(true)");
    // Foot at (50 + 20 - 10) = 60; the fill reaches a screen height further down.
    ASSERT_EQ(recording->fills.size(), 2u);
    // The reference points into the vector, so it must not be used after clearDrawing() empties
    // it.
    const auto& fill = recording->fills[0];
    // The colour is packed as alpha, red, green, blue: 200 is C8, 10 is 0A, 20 is 14 and 30 is 1E.
    EXPECT_EQ(fill.colour, 0xC80A141Eu);
    EXPECT_EQ(fill.x, 0);
    EXPECT_EQ(fill.y, 60);
    EXPECT_EQ(fill.width, 200);
    EXPECT_EQ(fill.height, 100);
    // The foot at 205 is below the 100 pixel screen, yet the fill is still issued.
    EXPECT_EQ(recording->fills[1].y, 200 + 10 - 5);

    clearDrawing();
    game->theme->alpha = 0.5f;
    game->cameraY = -7.5f;
    run("gamelua.drawBackgroundNative(true)");
    // Only the alpha byte follows the fade: 200 * 0.5 = 100, which is 0x64.
    EXPECT_EQ(recording->fills.at(0).colour, 0x640A141Eu);
    // The camera lifts the foot from 60 to 52.5, and the fraction is dropped.
    EXPECT_EQ(recording->fills.at(0).y, 52);
    EXPECT_EQ(recording->fills.at(0).height, 99);
}

TEST_F(ThemesTest, themeSpritesAreAddedMovedRemovedAndFound) {
    run("gamelua.setTheme(" + theme("{'', 'tile', 0.5, 1, false}", "{'', 'ground', 1, 1, false}") + ")");
    game->theme->setViewport(30, 40, 200, 100);
    run("gamelua.createThemeSprite('s1', 'star', 10, 20, 0, 1, 1, 0, 1)\n"
        "gamelua.createThemeSprite('s2', 'star', 10, 20, 5, 2, 2, 0.5, 2)");
    // The last argument of createThemeSprite counts layers from 1 across background and
    // foreground, so 1 is the tile layer and 2 the ground layer.
    ASSERT_EQ(game->theme->getLayers()[0]->themeSprites.size(), 1u);
    ASSERT_EQ(game->theme->getLayers()[1]->themeSprites.size(), 1u);
    const ThemeSprite& second = game->theme->getLayers()[1]->themeSprites[0];
    EXPECT_EQ(second.name, "s2");
    EXPECT_FLOAT_EQ(second.speed, 5);
    EXPECT_FLOAT_EQ(second.scaleX, 2);
    EXPECT_FLOAT_EQ(second.angle, 0.5f);

    run("c = gamelua.getThemeSpriteDrawCoords('s1', 1)");
    EXPECT_FLOAT_EQ(state->getGlobals()->getTable("c").get<float>("x"), 15);
    EXPECT_FLOAT_EQ(state->getGlobals()->getTable("c").get<float>("y"), 40);
    // An unknown name on a valid layer is no error; the coordinates come back as 0.
    run("c = gamelua.getThemeSpriteDrawCoords('nobody', 1)");
    EXPECT_FLOAT_EQ(state->getGlobals()->getTable("c").get<float>("x"), 0);

    // Drawn after their layer, at their position.
    run("gamelua.drawLayer(1)");
    std::vector<Quad> stars = quads("star");
    ASSERT_EQ(stars.size(), 1u);
    // The star has a texture v of 0.5, so finding it on the last blit proves that it was drawn on
    // top of its layer.
    EXPECT_EQ(recording->blits.back().texCoords.at(1), 0.5f);
    clearDrawing();
    run("gamelua.modifyThemeSprite('s1', 30, 20, 1, 1, 0, 1)\n"
        "gamelua.drawLayer(1)");
    // The x position went from 10 to 30, and the quad moved by the same 20.
    EXPECT_FLOAT_EQ(quads("star").at(0).left - stars[0].left, 20);
    run("gamelua.removeThemeSprite('s1', 1)");
    EXPECT_TRUE(game->theme->getLayers()[0]->themeSprites.empty());

    run("gamelua.createThemeSprite('s3', 'star', 0, 0, 0, 1, 1, 0, 3)\n"
        "gamelua.removeThemeSprite('s2', 0)\n"
        "gamelua.modifyThemeSprite('s2', 1, 1, 1, 1, 0, 9)\n"
        "c = gamelua.getThemeSpriteDrawCoords('s2', 9)");
    EXPECT_TRUE(log.has(lang::log::ERROR, "invalid layer index when adding theme sprite -> ignored"));
    // A bad index in modifyThemeSprite is reported with the text for removing, so the remove call
    // with 0 and the modify call with 9 make two.
    EXPECT_EQ(log.count("invalid layer index when removing theme sprite -> ignored"), 2);
    EXPECT_TRUE(log.has(lang::log::ERROR, "invalid layer index when getting theme sprite -> ignored"));
    EXPECT_FLOAT_EQ(state->getGlobals()->getTable("c").get<float>("x"), 0);
    EXPECT_EQ(game->theme->getLayers()[1]->themeSprites.size(), 1u);
}

TEST_F(ThemesTest, beforeAnyThemeDrawingDoesNothingAndTheRestIsAnError) {
    run("gamelua.drawBackgroundNative(true)\n"
        "gamelua.drawForegroundNative()\n"
        "gamelua.drawLayer(5)");
    EXPECT_TRUE(recording->blits.empty());
    // Without a theme no colour is worked out, so the value from before the draw calls stays.
    EXPECT_EQ(game->backgroundColor, -1);
    themes().fadeThemes(0.1f);
    // Drawing and fading run each frame and have to tolerate a missing theme. These calls act on a
    // particular theme, so without one they raise a script error.
    const char* calls[] = {"gamelua.setThemeLayerTags({'a'})",
                           "gamelua.getThemesLayerTags()",
                           "gamelua.createThemeSprite('s', 'star', 0, 0, 0, 1, 1, 0, 1)",
                           "gamelua.removeThemeSprite('s', 1)",
                           "gamelua.modifyThemeSprite('s', 0, 0, 1, 1, 0, 1)",
                           "gamelua.getThemeSpriteDrawCoords('s', 1)",
                           "gamelua.setThemeRectColour(0, 1, 2, 3, 4)",
                           "gamelua.setThemeForegroundOffsetY(0, 1)"};
    for (const char* call : calls)
        EXPECT_NE(scriptError(call).find("No theme is set"), std::string::npos) << call;
}

TEST_F(ThemesTest, degenerateScalesDrawNothingAndNeverHang) {
    run("gamelua.setTheme(" +
        theme("{'', 'tile', 1, 1}, {'', 'tile', 1, 0}, {'', 'tile', 1, 0/0, mirrored = true},"
              "{'', 'nothing', 1, 1}") +
        ")");
    // At 1e-6 a tile would be 0.00004 pixels wide and the screen would need five million of them;
    // at zero, stepping by the tile width would never reach the far edge. Nothing may be drawn in
    // either case.
    for (float scale : {0.f, 1e-6f, -0.f}) {
        SCOPED_TRACE(scale);
        game->cameraScaleX = game->cameraScaleY = scale;
        clearDrawing();
        run("gamelua.drawBackgroundNative(true)");
        EXPECT_TRUE(quads("tile").empty());
    }
    game->cameraScaleX = game->cameraScaleY = 1;
    // Neighbouring floats near 1e30 lie far more than a tile apart, so adding 40 to such a
    // position changes nothing. The offset has to be reduced without looping from it.
    game->cameraX = 1e30f;
    game->levelTime = 1e30f;
    clearDrawing();
    run("gamelua.drawBackgroundNative(true)");
    // A 200 pixel screen needs about six tiles of 40, so 20 leaves room but still catches a
    // runaway loop.
    EXPECT_LE(quads("tile").size(), 20u);

    // An untiled layer of scale 0 has no place to be drawn at.
    run("gamelua.setTheme(" + theme("{'', 'tile', 0.5, 0, false}") + ")");
    clearDrawing();
    run("gamelua.drawBackgroundNative(true)");
    EXPECT_TRUE(quads("tile").empty());
}

TEST_F(ThemesTest, setThemePacksItsDynamicGroupThroughTheScriptsHandler) {
    const std::string dynamic = theme("{'', 'tile', dynamicGroup = 'hills'}");
    const char* const noHandler = "No dynamic handler for a dynamic theme: built without its atlas";
    run("gamelua.setThemeWithCrossFade(" + dynamic + ")");
    // The cross-fade does not ask for a dynamic handler, so the message first appears with
    // setTheme.
    EXPECT_EQ(log.count(noHandler), 0);
    run("gamelua.setTheme(" + dynamic + ")");
    EXPECT_EQ(log.count(noHandler), 1);

    run("gamelua.createDynamicHandler('assets')\n"
        "gamelua.setTheme(" +
        dynamic + ")");
    // The count is still 1 because the handler now exists, so this setTheme adds no message.
    EXPECT_EQ(log.count(noHandler), 1);
    // The holders are shared by all themes. The fixture resets that state before and after each
    // test, so the entry can only come from the calls above.
    EXPECT_EQ(ThemeData::shared().dynamicThemeHolders.count("DYNAMIC_THEME"), 1u);
    run("gamelua.releaseInGame()");
}

TEST_F(ThemesTest, theFrameRunsTheCrossFade) {
    run("gamelua.update = function() end\n"
        "gamelua.setTheme(" +
        theme("{'', 'tile'}") +
        ")\n"
        "gamelua.setThemeWithCrossFade(" +
        theme("{'', 'ground'}") + ")");
    // The empty update function leaves the script side with nothing to do, so the change of alpha
    // comes from the game's own frame code.
    game->update(0.1f);
    ASSERT_TRUE(game->previousTheme);
    EXPECT_FLOAT_EQ(game->previousTheme->alpha, 0.7f);
    EXPECT_FLOAT_EQ(game->theme->alpha, 0.3f);
    // With the update above this makes seven steps of 0.1, the number the fade needs to end.
    for (int i = 0; i < 6; ++i)
        game->update(0.1f);
    EXPECT_FALSE(game->previousTheme);
    EXPECT_FLOAT_EQ(game->theme->alpha, 1);
}

} // namespace
