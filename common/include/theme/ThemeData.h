#pragma once

#include "lang/Object.h"
#include "lang/Ptr.h"
#include "lua/LuaTable.h"
#include "objects/GameSpriteWrapper.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class DynamicHandler;

namespace gr {
class Context;
}

// A sprite the scripts place on a theme layer.
struct ThemeSprite {
    std::string name;
    lang::Ptr<GameSpriteWrapper> sprite;
    float speed = 0;
    float scaleX = 1;
    float scaleY = 1;
    float angle = 0;
    float x = 0;
    float y = 0;
    float scrollX = 0;
};

// One image layer of a theme, with what the game application reads to draw it.
class ThemeLayerData {
public:
    void setMirrorFlipped(bool flipped) { mirrorFlipped = flipped; }
    bool isMirrorFlipped() const { return mirrorFlipped; }
    void setMirrorPosition(float position) { mirrorPosition = position; }
    float getMirrorPosition() const { return mirrorPosition; }

    // Draws the theme sprites after the layer image, from the game's camera offsets (cx, cy), its
    // world scale pair and its position factor k.
    void drawThemeSprites(gr::Context* context, float cy, float cx, float sx, float sy, float k) const;

    std::string spriteName;
    std::string dynamicGroup;
    float parallax = 1;
    float scale = 1;
    // 1 ground, 2 water, 0 anything else.
    int32_t layerType = 0;
    std::string tag;
    bool repeat = true;
    bool mirrored = false;
    bool drawWithAdditiveBlending = false;
    uint8_t tint[4] = {255, 255, 255, 255};
    float v = 0;
    float scaleWobbleY = 0;
    float x = 4;
    float yPos = 0;
    float offsetY = 0;
    float lastWaterLevel = 0;
    int32_t index = 0;
    bool fillBelow = false;
    float fillOffsetY = 1;
    uint8_t fillColour[4] = {0, 0, 0, 0};
    bool mirrorFlipped = false;
    float mirrorPosition = 0;
    std::vector<ThemeSprite> themeSprites;
    bool active = true;
};

// The native model of a level theme read from its script table: colour, layers split into background
// and foreground, the tags that switch layers, and the theme sprites on them.
class ThemeData : public lang::Object {
public:
    using Layers = std::vector<std::shared_ptr<ThemeLayerData>>;

    // What all themes share: the current and the previous theme during a cross-fade.
    struct SharedState {
        std::set<std::string> activeLayerTags;
        bool waterOffsetEnabled = false;
        float levelWaterLevel = 0;
        std::set<std::string> dynamicThemeHolders;
    };
    static SharedState& shared();

    // Layers whose "allowedAtPerformanceScore" (or "allowedAtMemoryScore") is above the device's
    // scores are dropped. A dynamic theme packs its layers' images through the handler; without one it
    // is logged and built without its atlas. Throws lua::LuaException for a "color" that is no table
    // and, in the split form, for missing "bgLayers" or "fgLayers".
    ThemeData(const lua::LuaTable& table, int32_t performanceScore, int32_t memoryScore, bool dynamic,
              DynamicHandler* handler);

    const Layers& getForegroundLayers() const { return foregroundLayers; }
    const Layers& getBackgroundLayers() const { return backgroundLayers; }
    const Layers& getLayers() const { return layers; }

    void applyLevelSettings(const lua::LuaTable& level);
    void setThemeLayerTags(const std::set<std::string>& tags);
    void clearThemeLayerTags();
    void resetThemeLayerTags();
    void applyWaterLevelOffset();

    // Layer numbers are 1-based positions in getLayers(); a bad one is logged and ignored.
    void addThemeSprite(int layer, const ThemeSprite& sprite);
    void removeThemeSprite(int layer, const std::string& name);
    void replaceThemeSprite(const std::string& name, float x, float y, float scaleX, float scaleY,
                            float angle, float layer);
    // (parallax x viewport x, viewport y) when the layer has the sprite, (0, 0) otherwise.
    std::pair<float, float> getThemeSpriteDrawCoords(int layer, const std::string& name) const;

    void setViewport(float x, float y, float width, float height);
    void setWorldScale(float scale) { worldScale = scale; }

    float colour[3] = {0, 0, 0};
    float alpha = 1;
    std::map<int, std::string> tags;
    std::set<std::string> dynamicLoadgroups;
    std::set<std::string> layerTags;
    float viewport[4] = {0, 0, 0, 0};
    float worldScale = 0;

private:
    std::shared_ptr<ThemeLayerData> readLayer(const lua::LuaTable& entry) const;
    bool dropped(const lua::LuaTable& entry, bool withMemory) const;
    void updateActive();
    void queueDynamicTheme(DynamicHandler* handler);
    ThemeLayerData* layerAt(int layer, const char* message) const;

    int32_t performanceScore;
    int32_t memoryScore;
    Layers layers;
    Layers foregroundLayers;
    Layers backgroundLayers;
};
