/*
 * Builds a theme's layers from a Lua table, decides which of them are active and keeps the sprites
 * placed on them. The constructor reads either one "layers" list or separate background and
 * foreground lists, drops entries that ask for higher device scores, and queues the assets of a
 * dynamic theme. Active tags and the level's water level sit in a state shared by the ThemeData
 * objects. applyLevelSettings fills it, so it has to come before applyWaterLevelOffset. Sprites
 * are addressed by a layer number starting at 1 and a name.
 */
#include "theme/ThemeData.h"

#include "assets/DynamicHandler.h"
#include "gr/Context.h"
#include "lang/Log.h"
#include "lua/LuaState.h"
#include "lua/StackGuard.h"
#include "objects/GameSpriteWrapper.h"

#include <cmath>
#include <cstdio>

namespace {

// Pushes table[key] (no metamethods) and returns its Lua type.
int pushField(const lua::LuaTable& table, const char* key) {
    // Leaves one value on the stack, the field or nil, since the table is removed from below it.
    // The callers rely on a StackGuard to drop that value.
    lua_State* L = table.getState()->getState();
    table.push();
    lua_pushstring(L, key);
    lua_rawget(L, -2);
    lua_remove(L, -2);
    return lua_type(L, -1);
}
int pushField(const lua::LuaTable& table, int key) {
    lua_State* L = table.getState()->getState();
    table.push();
    lua_rawgeti(L, -1, key);
    lua_remove(L, -2);
    return lua_type(L, -1);
}

// Strings, and numbers as their "%.9g" text.
template <class K> bool readString(const lua::LuaTable& table, K key, std::string& out) {
    lua_State* L = table.getState()->getState();
    lua::StackGuard guard(L);
    // The type is checked before lua_tolstring, which would convert a number on the stack in place
    // and with Lua's own format. When false is returned, out keeps its value, so callers can
    // preset a default.
    const int type = pushField(table, key);
    if (type == LUA_TNUMBER) {
        char text[32];
        std::snprintf(text, sizeof text, "%.9g", double(lua_tonumber(L, -1)));
        out = text;
        return true;
    }
    if (type != LUA_TSTRING) return false;
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    // The explicit length keeps zero bytes inside the string.
    out.assign(text, length);
    return true;
}

// Numbers, and strings that convert to one.
template <class K> bool readNumber(const lua::LuaTable& table, K key, double& out) {
    lua_State* L = table.getState()->getState();
    lua::StackGuard guard(L);
    pushField(table, key);
    // A string such as "12" passes too and is read as 12. On failure out is left untouched.
    if (!lua_isnumber(L, -1)) return false;
    out = lua_tonumber(L, -1);
    return true;
}

template <class K> float numberOr(const lua::LuaTable& table, K key, float fallback) {
    double value;
    return readNumber(table, key, value) ? float(value) : fallback;
}

template <class K> bool boolOr(const lua::LuaTable& table, K key, bool fallback) {
    lua_State* L = table.getState()->getState();
    lua::StackGuard guard(L);
    // Only a real boolean counts: a number, a string or nil gives the fallback, not its Lua truth
    // value.
    if (pushField(table, key) != LUA_TBOOLEAN) return fallback;
    return lua_toboolean(L, -1) != 0;
}

template <class K> bool isTable(const lua::LuaTable& table, K key) {
    lua::StackGuard guard(table.getState()->getState());
    return pushField(table, key) == LUA_TTABLE;
}

// The integer part, saturated: scripts may hand any number.
int64_t integerPart(double value) {
    if (std::isnan(value)) return 0;
    // The limits lie just inside the range of int64_t, about 9.22e18, because casting a double
    // from outside it is undefined.
    if (value >= 9.2e18) return INT64_MAX;
    if (value <= -9.2e18) return INT64_MIN;
    return int64_t(value);
}

// Truncated toward zero, low 8 bits kept.
uint8_t byteOf(double value) {
    // 300 gives 44 and -1 gives 255.
    return uint8_t(uint64_t(integerPart(value)) & 0xFF);
}

int pairCount(const lua::LuaTable& table) {
    lua_State* L = table.getState()->getState();
    lua::StackGuard guard(L);
    table.push();
    // Keys of any kind are counted, not only 1 to n: {"a", "b", activeIndex = 1} gives 3. A loop
    // up to this count must therefore cope with missing entries.
    int count = 0;
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
        // Pops the value only; lua_next needs the key on top to find the next pair.
        lua_pop(L, 1);
        ++count;
    }
    return count;
}

void logError(const char* message) {
    lang::log::log("", __FILE__, __func__, __LINE__, lang::log::ERROR, "%s", message);
}

} // namespace

// Note the order of the arguments: cy comes before cx. Only the horizontal offset is multiplied by
// the layer's parallax.
void ThemeLayerData::drawThemeSprites(gr::Context* context, float cy, float cx, float sx, float sy,
                                      float k) const {
    for (const ThemeSprite& sprite : themeSprites) {
        gr::DrawState& state = context->getDrawState();
        // These fields are written anew for each sprite, so none inherits a value from the one
        // before; they are not restored after the loop.
        state.alphaFactor = 1;
        state.scale[0] = sx * sprite.scaleX;
        state.scale[1] = sy * sprite.scaleY;
        // The sprite's own scale is already part of state.scale, so offsets and positions are
        // divided by it: an x of 100 at scaleX 2 is passed as 50 when k is 1. Neither scale may be
        // zero.
        state.translation[0] = parallax * cx / sprite.scaleX;
        state.translation[1] = cy / sprite.scaleY;
        state.pivot[0] = sprite.sprite ? float(sprite.sprite->getPivotX()) : 0.f;
        state.pivot[1] = sprite.sprite ? float(sprite.sprite->getPivotY()) : 0.f;
        state.angle = sprite.angle;
        // The angle is in radians; an angle of 0 gives the identity matrix.
        const float c = std::cos(sprite.angle), s = std::sin(sprite.angle);
        state.rotation[0] = c;
        state.rotation[1] = s;
        state.rotation[2] = -s;
        state.rotation[3] = c;
        if (sprite.sprite)
            sprite.sprite->draw(context, k * sprite.x / sprite.scaleX, k * sprite.y / sprite.scaleY);
    }
}

ThemeData::SharedState& ThemeData::shared() {
    // Created on first use and kept until the program ends, so tags and water level set through
    // one theme still apply to the next one built.
    static SharedState state;
    return state;
}

ThemeData::ThemeData(const lua::LuaTable& table, int32_t performanceScore, int32_t memoryScore, bool dynamic,
                     DynamicHandler* handler)
    : performanceScore(performanceScore), memoryScore(memoryScore) {
    if (isTable(table, "tags")) {
        const lua::LuaTable list = table.getTable("tags");
        const int count = pairCount(list);
        for (int i = 1; i <= count; ++i) {
            std::string tag;
            readString(list, i, tag);
            // An entry that is neither string nor number is stored as an empty tag, which keeps
            // the numbers of the following ones.
            tags[i] = tag;
        }
    }
    const lua::LuaTable color = table.getTable("color");
    colour[0] = numberOr(color, "r", 0);
    colour[1] = numberOr(color, "g", 0);
    colour[2] = numberOr(color, "b", 0);

    if (isTable(table, "layers")) {
        if (isTable(table, "dynamicLoadgroups")) {
            const lua::LuaTable groups = table.getTable("dynamicLoadgroups");
            std::string name;
            for (int i = 1; readString(groups, i, name); ++i)
                dynamicLoadgroups.insert(name);
        }
        double waterLevel = 0;
        const bool hasWaterLevel = readNumber(table, "waterLevel", waterLevel);
        const lua::LuaTable entries = table.getTable("layers");
        bool foreground = false;
        int n = 0;
        for (int e = 1; isTable(entries, e); ++e) {
            const lua::LuaTable entry = entries.getTable(e);
            {
                lua::StackGuard guard(entry.getState()->getState());
                // An entry without field 1 is not a layer but a divider: the layers after it go to
                // the foreground. It takes no number.
                if (pushField(entry, 1) == LUA_TNIL) {
                    foreground = true;
                    continue;
                }
            }
            // Counted before the drop test, so index keeps the script's numbering. If the second
            // of three layers is dropped, the others have index 1 and 3, while layerAt finds them
            // as 1 and 2.
            ++n;
            if (dropped(entry, true)) continue;
            std::shared_ptr<ThemeLayerData> layer = readLayer(entry);
            layer->index = n;
            // A waterLevel of 3 puts a water layer at offsetY -60.
            if (layer->layerType == 2 && hasWaterLevel) layer->offsetY = float(waterLevel * -20);
            layers.push_back(layer);
            (foreground ? foregroundLayers : backgroundLayers).push_back(layer);
        }
    } else {
        const lua::LuaTable background = table.getTable("bgLayers");
        const lua::LuaTable front = table.getTable("fgLayers");
        for (int c = 1; isTable(background, c); ++c) {
            const lua::LuaTable entry = background.getTable(c);
            if (dropped(entry, false)) continue;
            std::shared_ptr<ThemeLayerData> layer = readLayer(entry);
            layer->index = c;
            layers.push_back(layer);
            backgroundLayers.push_back(layer);
        }
        const int backgroundCount = int(backgroundLayers.size());
        for (int e = 1; isTable(front, e); ++e) {
            const lua::LuaTable entry = front.getTable(e);
            if (dropped(entry, false)) continue;
            std::shared_ptr<ThemeLayerData> layer = readLayer(entry);
            layer->index = backgroundCount + e;
            layers.push_back(layer);
            foregroundLayers.push_back(layer);
        }
    }
    for (const auto& layer : layers)
        if (!layer->tag.empty()) layerTags.insert(layer->tag);
    // With no tag chosen yet, layers tagged "ground" are shown. This has to precede updateActive,
    // which reads the set.
    if (shared().activeLayerTags.empty()) shared().activeLayerTags.insert("ground");
    // Sets the active flags that queueDynamicTheme uses to pick layers, so it must run first.
    updateActive();
    if (dynamic) queueDynamicTheme(handler);
}

bool ThemeData::dropped(const lua::LuaTable& entry, bool withMemory) const {
    // A layer without a threshold stays, and so does one equal to the score. The fraction is cut
    // first, so a threshold of 2.9 still passes a score of 2.
    double threshold;
    if (readNumber(entry, "allowedAtPerformanceScore", threshold) &&
        integerPart(threshold) > performanceScore)
        return true;
    // The memory threshold is compared with the device's memory score.
    return withMemory && readNumber(entry, "allowedAtMemoryScore", threshold) &&
           integerPart(threshold) > memoryScore;
}

std::shared_ptr<ThemeLayerData> ThemeData::readLayer(const lua::LuaTable& entry) const {
    auto layer = std::make_shared<ThemeLayerData>();
    readString(entry, 2, layer->spriteName);
    readString(entry, "dynamicGroup", layer->dynamicGroup);
    layer->parallax = numberOr(entry, 3, 1);
    layer->scale = numberOr(entry, 4, 1);
    std::string type;
    // An unknown type gives 0; a missing one leaves the layer's default.
    if (readString(entry, "layerType", type))
        layer->layerType = type == "ground" ? 1 : type == "water" ? 2 : 0;
    layer->repeat = boolOr(entry, 5, true);
    layer->mirrored = boolOr(entry, "mirrored", false);
    layer->drawWithAdditiveBlending = boolOr(entry, "drawWithAdditiveBlending", false);
    layer->v = numberOr(entry, "v", 0);
    layer->scaleWobbleY = numberOr(entry, "scaleWobbleY", 0);
    layer->x = numberOr(entry, 6, 4);
    layer->yPos = numberOr(entry, "yPos", 0);
    if (isTable(entry, "fillBelow")) {
        const lua::LuaTable fill = entry.getTable("fillBelow");
        layer->fillBelow = true;
        const char* keys[] = {"r", "g", "b", "a"};
        for (int i = 0; i < 4; ++i)
            layer->fillColour[i] = byteOf(numberOr(fill, keys[i], 0));
        layer->fillOffsetY = numberOr(fill, "offsetY", 1);
    }
    readString(entry, "tag", layer->tag);
    return layer;
}

void ThemeData::updateActive() {
    const std::set<std::string>& active = shared().activeLayerTags;
    // An untagged layer is active whatever the tags; a tagged one needs its tag in the shared set.
    for (const auto& layer : layers)
        layer->active = layer->tag.empty() || active.count(layer->tag) != 0;
}

void ThemeData::queueDynamicTheme(DynamicHandler* handler) {
    if (!handler) {
        lang::log::log("DynamicHandler", __FILE__, __func__, __LINE__, lang::log::ERROR,
                       "No dynamic handler for a dynamic theme: built without its atlas");
        return;
    }
    SharedState& state = shared();
    // Groups held for an earlier theme are released first, even when this theme has no dynamic
    // layers and returns below.
    while (!state.dynamicThemeHolders.empty()) {
        const std::string name = *state.dynamicThemeHolders.begin();
        handler->releaseImplAssetGroup(name, true);
        state.dynamicThemeHolders.erase(state.dynamicThemeHolders.begin());
    }
    std::vector<std::string> ids;
    std::set<std::string> groups;
    for (const auto& layer : layers) {
        if (!layer->active || layer->dynamicGroup.empty()) continue;
        ids.push_back(layer->spriteName);
        // The set makes a group used by several layers be asked for once.
        groups.insert(layer->dynamicGroup);
    }
    if (ids.empty()) return;
    std::vector<std::string> requirements;
    for (const std::string& group : groups) {
        const std::vector<std::string> ofGroup = handler->getAssetGroup(group);
        requirements.insert(requirements.end(), ofGroup.begin(), ofGroup.end());
    }
    handler->queueImplAssets(ids, requirements, "DYNAMIC_THEME");
    // Remembered in the shared state, so that the next dynamic theme releases this group.
    state.dynamicThemeHolders.insert("DYNAMIC_THEME");
}

void ThemeData::applyLevelSettings(const lua::LuaTable& level) {
    std::set<std::string> active;
    double number;
    // The level's own tag list takes precedence; its background number is looked at only without
    // one.
    if (isTable(level, "themeLayerTags")) {
        const lua::LuaTable list = level.getTable("themeLayerTags");
        // An activeIndex of 2 becomes "2", whereas a number 2 inside the list becomes "2.000000".
        if (readNumber(list, "activeIndex", number)) active.insert(std::to_string(integerPart(number)));
        // The activeIndex pair is counted as well, so the loop can run past the last entry, where
        // neither branch adds anything.
        const int count = pairCount(list);
        for (int i = 1; i <= count; ++i) {
            std::string tag;
            // Number entries are named by their "%f" text, as the levels were made with.
            if (list.getType(i) == LUA_TNUMBER) {
                // Large enough for the longest "%f" text of a double, which has 309 digits before
                // the point.
                char text[512];
                std::snprintf(text, sizeof text, "%f", list.get<double>(i));
                active.insert(text);
            } else if (readString(list, i, tag)) {
                active.insert(tag);
            }
        }
    } else if (readNumber(level, "background", number)) {
        const int64_t b = integerPart(number);
        // The range is tested before the cast to int. If tags[2] is "cave", background 2 activates
        // "cave"; a 7 without an entry activates "7".
        const auto found = b >= INT32_MIN && b <= INT32_MAX ? tags.find(int(b)) : tags.end();
        active.insert(found != tags.end() ? found->second : std::to_string(b));
    }
    SharedState& state = shared();
    if (isTable(level, "water")) {
        state.waterOffsetEnabled = true;
        active.insert("water");
        const lua::LuaTable water = level.getTable("water");
        // A waterLevel of 3 with physicsToWorld 20 gives -60; without physicsToWorld the product
        // is 0.
        if (readNumber(water, "waterLevel", number))
            state.levelWaterLevel = -float(number * numberOr(level, "physicsToWorld", 0));
    } else {
        state.waterOffsetEnabled = false;
        active.insert("ground");
    }
    setThemeLayerTags(active);
}

void ThemeData::setThemeLayerTags(const std::set<std::string>& tags) {
    // The set is replaced, not extended. It is shared with other themes, but only this object's
    // layers get their flags updated here.
    shared().activeLayerTags = tags;
    updateActive();
}

void ThemeData::clearThemeLayerTags() {
    // Only untagged layers remain active. A theme built while the set is empty puts "ground" back.
    shared().activeLayerTags.clear();
    updateActive();
}

void ThemeData::resetThemeLayerTags() {
    // From here applyWaterLevelOffset does nothing; offsets it has already added stay in the
    // layers.
    shared().waterOffsetEnabled = false;
    clearThemeLayerTags();
}

void ThemeData::applyWaterLevelOffset() {
    const SharedState& state = shared();
    if (!state.waterOffsetEnabled) return;
    for (const auto& layer : layers) {
        if (layer->layerType != 2) continue;
        // Adds only the change since the last call, so repeated calls do not pile up. With
        // lastWaterLevel 0, a level of -60 moves the layer by -60, a second call by 0, and a new
        // level of -40 by +20.
        layer->offsetY += state.levelWaterLevel - layer->lastWaterLevel;
        layer->lastWaterLevel = state.levelWaterLevel;
    }
}

ThemeLayerData* ThemeData::layerAt(int layer, const char* message) const {
    // Numbers start at 1, as in Lua. The pointer returned is borrowed from layers, and null means
    // the message has been logged.
    if (layer < 1 || size_t(layer) > layers.size()) {
        logError(message);
        return nullptr;
    }
    return layers[size_t(layer - 1)].get();
}

void ThemeData::addThemeSprite(int layer, const ThemeSprite& sprite) {
    if (ThemeLayerData* found = layerAt(layer, "invalid layer index when adding theme sprite -> ignored"))
        found->themeSprites.push_back(sprite);
}

void ThemeData::removeThemeSprite(int layer, const std::string& name) {
    ThemeLayerData* found = layerAt(layer, "invalid layer index when removing theme sprite -> ignored");
    if (!found) return;
    for (auto it = found->themeSprites.begin(); it != found->themeSprites.end(); ++it)
        if (it->name == name) {
            // Only the first sprite of the name goes. The loop must end here, because erase
            // invalidates its iterator.
            found->themeSprites.erase(it);
            return;
        }
}

void ThemeData::replaceThemeSprite(const std::string& name, float x, float y, float scaleX, float scaleY,
                                   float angle, float layer) {
    // The integer part of (number - 1) is the position; anything out of range is refused, NaN included.
    const double position = std::trunc(double(layer) - 1);
    // The test is made on the double, before the cast. A layer of 2.9 gives position 1 and so
    // number 2; anything refused becomes 0, which layerAt logs.
    const int number = position >= 0 && position < double(layers.size()) ? int(position) + 1 : 0;
    ThemeLayerData* found = layerAt(number, "invalid layer index when removing theme sprite -> ignored");
    if (!found) return;
    // Changes the first sprite of the name and keeps its image and its place in the drawing order;
    // an unknown name changes nothing.
    for (ThemeSprite& sprite : found->themeSprites)
        if (sprite.name == name) {
            sprite.x = x;
            sprite.y = y;
            sprite.scaleX = scaleX;
            sprite.scaleY = scaleY;
            sprite.angle = angle;
            return;
        }
}

std::pair<float, float> ThemeData::getThemeSpriteDrawCoords(int layer, const std::string& name) const {
    const ThemeLayerData* found = layerAt(layer, "invalid layer index when getting theme sprite -> ignored");
    if (!found) return {0.f, 0.f};
    // The name only decides whether there is an answer: the result is the layer's view offset, not
    // the sprite's own x and y. With parallax 0.5 and a viewport at 200, 30 it is 100, 30.
    for (const ThemeSprite& sprite : found->themeSprites)
        if (sprite.name == name) return {found->parallax * viewport[0], viewport[1]};
    return {0.f, 0.f};
}

void ThemeData::setViewport(float x, float y, float width, float height) {
    // getThemeSpriteDrawCoords reads the first two values, so its answer follows the latest call.
    viewport[0] = x;
    viewport[1] = y;
    viewport[2] = width;
    viewport[3] = height;
}
