/*
 * Offers the game's resources to Lua scripts as the global table res. The constructor binds script
 * names to methods, and a script call then reads its arguments from the Lua stack, passes them to
 * m_resources, pushes the results and returns how many there are. A few methods take plain C++
 * parameters instead of the stack. Composite parts are read and changed in place through their
 * entries, and the bounds are recomputed afterwards. Playing sounds go to scripts as light
 * userdata, which keeps them apart from clip names in the later stop, pause and resume calls.
 */
#include "game/LuaResources.h"

#include "audio/AudioClip.h"
#include "game/CompoSprite.h"
#include "game/SystemFont.h"
#include "lang/Exception.h"
#include "lang/Format.h"
#include "lang/Log.h"
#include "pf/Launcher.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace game {
namespace {

// The length comes from Lua and not from a terminator, so a string with zero bytes inside arrives
// whole.
std::string readString(lua::LuaState* s, int index) {
    const char* text = s->toString(index);
    return std::string(text, lua_objlen(s->getState(), index));
}

// *if boolean*: anything but a boolean leaves the default.
bool optionalBoolean(lua::LuaState* s, int index, bool fallback) {
    return s->isBoolean(index) ? s->toBoolean(index) : fallback;
}

// *if present*: a present argument must have the type.
bool presentBoolean(lua::LuaState* s, int index, bool fallback) {
    // getTop counts an explicit nil as an argument, so a trailing nil goes to toBoolean while
    // leaving the argument out gives the fallback. presentNumber follows the same rule.
    return s->getTop() >= index ? s->toBoolean(index) : fallback;
}

float presentNumber(lua::LuaState* s, int index, float fallback) {
    return s->getTop() >= index ? s->toNumber(index) : fallback;
}

// Reads at most two names and stops at the last argument. The caller fills anchor with its
// defaults first, since with no names given it stays as it came.
void applyAnchorNames(lua::LuaState* s, int first, Anchor& anchor) {
    for (int i = first; i < first + 2 && i <= s->getTop(); ++i)
        Anchor::parse(anchor, readString(s, i).c_str());
}

// Four components 0..255, truncated and clamped, packed as 0xAARRGGBB.
gr::Color readColor(lua::LuaState* s, int first) {
    // The first argument ends up in the top byte: 255, 128, 0, 300 gives 0xFF8000FF, with 300 held
    // at 255.
    uint32_t packed = 0;
    for (int i = 0; i < 4; ++i)
        packed = (packed << 8) | uint32_t(std::clamp(s->toInt(first + i), 0, 255));
    return gr::Color(packed);
}

// The name argument of the queries that take it alone or after the table.
int nameIndex(lua::LuaState* s) {
    // A call with a dot passes the name alone, at 1; a call with a colon puts the table at 1 and
    // the name at 2.
    return s->getTop() == 1 ? 1 : 2;
}

// The first value pushed is the first result the script sees. The caller must return the same
// count.
void pushNumbers(lua::LuaState* s, std::initializer_list<int> values) {
    for (int v : values)
        s->pushInteger(v);
}

// Expects the table on top of the stack. The pushed value moves it to -2, and lua_setfield pops
// the value, so the table is on top again for the next field.
void setField(lua_State* L, const char* key, lua_Number value) {
    lua_pushnumber(L, value);
    lua_setfield(L, -2, key);
}

// A string literal passed as value would pick this overload, because pointer to bool is a built-in
// conversion and beats std::string. An int would be ambiguous between number and bool. Callers
// therefore pass exact types.
void setField(lua_State* L, const char* key, bool value) {
    lua_pushboolean(L, value);
    lua_setfield(L, -2, key);
}

void setField(lua_State* L, const char* key, const std::string& value) {
    lua_pushlstring(L, value.data(), value.size());
    lua_setfield(L, -2, key);
}

// A string or a number as text, without changing the value on the stack.
std::string textOf(lua_State* L, int index) {
    // Values that are neither string nor number give an empty string, so a caller that must tell
    // them from empty text has to check the type itself.
    const int type = lua_type(L, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) return std::string();
    // lua_tolstring turns a number into a string in its own slot, so it works on a pushed copy.
    // The text is copied out before the pop, as Lua may free it afterwards.
    lua_pushvalue(L, index);
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    std::string result(text, length);
    lua_pop(L, 1);
    return result;
}

// A voice handle carries the voice id widened with its sign.
void* voiceHandle(int32_t voice) {
    // Voice -1 becomes a pointer with all bits set, and voiceOf narrows it back to -1.
    return reinterpret_cast<void*>(intptr_t(voice));
}

int32_t voiceOf(lua::LuaState* s, int index) {
    // lua_touserdata gives null for other types, which would read as voice 0, so callers check for
    // light userdata first.
    return int32_t(reinterpret_cast<intptr_t>(lua_touserdata(s->getState(), index)));
}

} // namespace

// The methods are bound to this object's address, so it must stay in place for as long as scripts
// can reach res. The table is filled before it is published under that name.
LuaResources::LuaResources(lua::LuaState* state, gr::Context* context)
    : LuaObject(state), m_resources(context) {
    bindSheetMethods();
    bindFontMethods();
    bindTextMethods();
    bindAudioMethods();
    setMethod("openURL", this, &LuaResources::openURL);
    state->getGlobals()->set("res", *this);
}

// The strings are the names scripts call. A C++ method can be renamed freely, but changing a
// string breaks the scripts that use it.
void LuaResources::bindSheetMethods() {
    setMethod("setPath", this, &LuaResources::setPath);
    setMethod("createSpriteSheet", this, &LuaResources::createSpriteSheet);
    setMethod("createCompoSpriteSet", this, &LuaResources::createCompoSpriteSet);
    setMethod("captureSprite", this, &LuaResources::captureSprite);
    setMethod("releaseSpriteSheet", this, &LuaResources::releaseSpriteSheet);
    setMethod("releaseCompoSpriteSet", this, &LuaResources::releaseCompoSpriteSet);
    setMethod("drawSprite", this, &LuaResources::drawSprite);
    // One handler serves both script names, and nothing in it depends on which was called.
    setMethod("drawCompoSprite", this, &LuaResources::drawSprite);
    setMethod("getSpriteBounds", this, &LuaResources::getSpriteBounds);
    setMethod("getSpritePivot", this, &LuaResources::getSpritePivot);
    setMethod("getCompoSpriteBounds", this, &LuaResources::getCompoSpriteBounds);
    setMethod("getCompoSpriteData", this, &LuaResources::getCompoSpriteData);
    setMethod("getCompoSpriteEntry", this, &LuaResources::getCompoSpriteEntry);
    setMethod("setCompoSpriteEntry", this, &LuaResources::setCompoSpriteEntry);
    setMethod("setClipRect", this, &LuaResources::setClipRect);
    setMethod("getClipRect", this, &LuaResources::getClipRect);
}

void LuaResources::bindFontMethods() {
    setMethod("createBitmapFont", this, &LuaResources::createBitmapFont);
    setMethod("createSystemFont", this, &LuaResources::createSystemFont);
    setMethod("createSystemFontWithStroke", this, &LuaResources::createSystemFontWithStroke);
    setMethod("releaseFont", this, &LuaResources::releaseFont);
    setMethod("useFont", this, &LuaResources::useFont);
    setMethod("getAvailableSystemFonts", this, &LuaResources::getAvailableSystemFonts);
    setMethod("drawString", this, &LuaResources::drawString);
    setMethod("getStringWidth", this, &LuaResources::getStringWidth);
    setMethod("getFontMaxAscending", this, &LuaResources::getFontMaxAscending);
    setMethod("getFontMaxDescending", this, &LuaResources::getFontMaxDescending);
    setMethod("getFontLeading", this, &LuaResources::getFontLeading);
    setMethod("getFontTracking", this, &LuaResources::getFontTracking);
    setMethod("getFontHeight", this, &LuaResources::getFontHeight);
}

void LuaResources::bindTextMethods() {
    setMethod("createTextGroupSet", this, &LuaResources::createTextGroupSet);
    setMethod("releaseTextGroupSet", this, &LuaResources::releaseTextGroupSet);
    setMethod("loadLocale", this, &LuaResources::loadLocale);
    setMethod("useLocale", this, &LuaResources::useLocale);
    setMethod("getLocale", this, &LuaResources::getLocale);
    setMethod("getString", this, &LuaResources::getString);
}

void LuaResources::bindAudioMethods() {
    setMethod("createAudioOutput", this, &LuaResources::createAudioOutput);
    setMethod("createAudioInput", this, &LuaResources::createAudioInput);
    setMethod("createAudio", this, &LuaResources::createAudio);
    setMethod("createCompositeAudio", this, &LuaResources::createCompositeAudio);
    setMethod("releaseAudio", this, &LuaResources::releaseAudio);
    setMethod("playAudio", this, &LuaResources::playAudio);
    setMethod("stopAudio", this, &LuaResources::stopAudio);
    setMethod("pauseAudio", this, &LuaResources::pauseAudio);
    setMethod("resumeAudio", this, &LuaResources::resumeAudio);
    setMethod("isAudioPlaying", this, &LuaResources::isAudioPlaying);
    setMethod("stopAllAudio", this, &LuaResources::stopAllAudio);
    setMethod("startAudioOutput", this, &LuaResources::startAudioOutput);
    setMethod("stopAudioOutput", this, &LuaResources::stopAudioOutput);
    setMethod("startAudioInput", this, &LuaResources::startAudioInput);
    setMethod("stopAudioInput", this, &LuaResources::stopAudioInput);
    setMethod("setMasterVolume", this, &LuaResources::setMasterVolume);
    setMethod("setTrackVolume", this, &LuaResources::setTrackVolume);
    setMethod("getTrackVolume", this, &LuaResources::getTrackVolume);
}

// ---- Sheets, sprites and composites

int LuaResources::createSpriteSheet(lua::LuaState* s) {
    m_resources.createSpriteSheet(readString(s, 1), optionalBoolean(s, 2, false));
    return 0;
}

int LuaResources::createCompoSpriteSet(lua::LuaState* s) {
    m_resources.createCompoSpriteSet(readString(s, 1), optionalBoolean(s, 2, false));
    return 0;
}

int LuaResources::releaseSpriteSheet(lua::LuaState* s) {
    m_resources.releaseSpriteSheet(readString(s, 1), presentBoolean(s, 2, false));
    return 0;
}

// Plain calls pass the name first; method calls pass the table first, so a numeric name still draws.
int LuaResources::drawSprite(lua::LuaState* s) {
    // The further arguments are counted from base: name, x, y, two anchor names and two numbers.
    // After a dot call they lie at 1 to 7, after a colon call at 2 to 8.
    const int base = s->isTable(1) ? 2 : 1;
    const std::string name = readString(s, base);
    const float x = s->toNumber(base + 1);
    const float y = s->toNumber(base + 2);
    Anchor anchor{Anchor::VPIVOT, Anchor::HPIVOT};
    applyAnchorNames(s, base + 3, anchor);
    // The last two numbers count as a pair. With just one of them given, the short form is drawn
    // and that number is ignored. Both anchor places must be filled to reach them.
    if (s->getTop() >= base + 6)
        m_resources.drawSprite(name, anchor, x, y, s->toNumber(base + 5), s->toNumber(base + 6));
    else
        m_resources.drawSprite(name, anchor, x, y);
    return 0;
}

int LuaResources::getSpriteBounds(lua::LuaState* s) {
    const std::string name = readString(s, nameIndex(s));
    pushNumbers(s, {m_resources.getSpriteWidth(name), m_resources.getSpriteHeight(name)});
    return 2;
}

int LuaResources::getSpritePivot(lua::LuaState* s) {
    const std::string name = readString(s, nameIndex(s));
    pushNumbers(s, {m_resources.getSpritePivotX(name), m_resources.getSpritePivotY(name)});
    return 2;
}

int LuaResources::getCompoSpriteBounds(lua::LuaState* s) {
    const std::string name = readString(s, nameIndex(s));
    CompoSprite* compo = m_resources.getCompoSprite(name);
    if (!compo) {
        KESTRA_LOG("", lang::log::ERROR, "Could not find composprite (for get): %s", name.c_str());
        // No results are returned here, so the script sees nil, unlike getCompoSpriteData with its
        // empty table.
        return 0;
    }
    // Entries can be changed without the bounds following, so they are recomputed before they are
    // read.
    compo->updateBounds();
    const int ox = compo->getOriginX(), oy = compo->getOriginY();
    // The results are left, top, right and bottom around the composite's zero point: width 40 with
    // origin 10 gives -10 and 30.
    pushNumbers(s, {-ox, -oy, compo->getWidth() - ox, compo->getHeight() - oy});
    return 4;
}

// An empty table for a name that is no composite.
int LuaResources::getCompoSpriteData(lua::LuaState* s) {
    // The name is read at 1 without nameIndex, so this one expects a dot call.
    CompoSprite* compo = m_resources.getCompoSprite(readString(s, 1));
    lua_State* L = s->getState();
    const int count = compo ? compo->getEntryCount() : 0;
    lua_createtable(L, count, 0);
    for (int i = 0; i < count; ++i) {
        const CompoSprite::Entry* entry = compo->getEntry(i);
        // Each part becomes a list of key, x and y. lua_rawseti pops the value it stores, so after
        // the three fields the part's table is on top and the outer one at -2.
        lua_createtable(L, 3, 0);
        lua_pushlstring(L, entry->key.data(), entry->key.size());
        lua_rawseti(L, -2, 1);
        lua_pushnumber(L, entry->x);
        lua_rawseti(L, -2, 2);
        lua_pushnumber(L, entry->y);
        lua_rawseti(L, -2, 3);
        // Parts count from 0 here and from 1 in the Lua list, while findPart takes the index from
        // 0.
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

namespace {

// The part named by argument 2: an index from 0 (checked by the composite) or a key; null otherwise.
CompoSprite::Entry* findPart(lua::LuaState* s, CompoSprite& compo) {
    // The exact type decides, so the string "3" is looked up as a key and not as an index. An
    // index out of range throws from getEntry, while an unknown key gives null.
    if (s->getType(2) == LUA_TNUMBER) return compo.getEntry(s->toInt(2));
    if (s->getType(2) == LUA_TSTRING) return compo.getSpriteEntry(readString(s, 2));
    return nullptr;
}

CompoSprite* findComposite(Resources& resources, const std::string& name, const char* use) {
    CompoSprite* compo = resources.getCompoSprite(name);
    if (!compo)
        KESTRA_LOG("", lang::log::ERROR, "Could not find composprite (for %s): %s", use, name.c_str());
    return compo;
}

} // namespace

int LuaResources::getCompoSpriteEntry(lua::LuaState* s) {
    CompoSprite* compo = findComposite(m_resources, readString(s, 1), "get");
    CompoSprite::Entry* entry = compo ? findPart(s, *compo) : nullptr;
    if (!entry) return 0;
    lua_State* L = s->getState();
    lua_createtable(L, 0, 9);
    // The name is the whole key, with its #id if it has one, and can be passed back to find the
    // same part.
    setField(L, "name", entry->key);
    setField(L, "x", lua_Number(entry->x));
    setField(L, "y", lua_Number(entry->y));
    setField(L, "scaleX", lua_Number(entry->scaleX));
    setField(L, "scaleY", lua_Number(entry->scaleY));
    // Scripts see a flip as a boolean, while the entry holds it as a factor of -1 or 1 that
    // getTransform multiplies into the scale.
    setField(L, "flipX", entry->flipX < 0);
    setField(L, "flipY", entry->flipY < 0);
    setField(L, "angle", lua_Number(entry->angle));
    setField(L, "visible", entry->visible);
    return 1;
}

int LuaResources::setCompoSpriteEntry(lua::LuaState* s) {
    CompoSprite* compo = findComposite(m_resources, readString(s, 1), "set");
    CompoSprite::Entry* entry = compo ? findPart(s, *compo) : nullptr;
    if (!entry) return 0;
    // The field reads below use the fixed stack index 3, so the table has to be there. Fields it
    // lacks leave the entry as it is.
    s->expectType(3, LUA_TTABLE);
    lua_State* L = s->getState();
    // Runs fn with the field's value on the stack top when the field is present and not nil.
    auto withField = [&](const char* key, auto fn) {
        // lua_rawget replaces the pushed key with the value and does not consult metatables. The
        // pop runs for nil too, so the stack is level before the next field.
        lua_pushstring(L, key);
        lua_rawget(L, 3);
        if (!lua_isnil(L, -1)) fn();
        lua_pop(L, 1);
    };
    // The name goes first: an unknown sprite throws before the other fields are changed.
    // renamePart keeps the same entry object, so the entry pointer remains good for the fields
    // that follow.
    withField("name", [&] {
        const std::string key = textOf(L, -1);
        if (key == entry->key) return;
        // The sprite name ends at the first #, so hero#2 uses the sprite hero. Without a # find
        // gives npos and substr takes the whole key.
        const std::string spriteName = key.substr(0, key.find('#'));
        Sprite* sprite = m_resources.getSprite(spriteName);
        if (!sprite)
            throw lang::Exception(
                lang::Format("Sprite {0} not found for composite part {1}", spriteName, key));
        compo->renamePart(entry->key, key, sprite);
    });
    const std::pair<const char*, float CompoSprite::Entry::*> numbers[] = {
        {"x", &CompoSprite::Entry::x},
        {"y", &CompoSprite::Entry::y},
        {"scaleX", &CompoSprite::Entry::scaleX},
        {"scaleY", &CompoSprite::Entry::scaleY}};
    // lua_tonumber accepts numeric strings and gives 0 for anything else that is not a number, so
    // a wrong type stores 0 and raises no error.
    for (const auto& [key, field] : numbers)
        withField(key, [&, field = field] { entry->*field = float(lua_tonumber(L, -1)); });
    // Lua treats every value but nil and false as true, so the number 0 also flips the part.
    withField("flipX", [&] { entry->flipX = lua_toboolean(L, -1) ? -1.f : 1.f; });
    withField("flipY", [&] { entry->flipY = lua_toboolean(L, -1) ? -1.f : 1.f; });
    withField("angle", [&] { entry->angle = float(lua_tonumber(L, -1)); });
    withField("visible", [&] { entry->visible = lua_toboolean(L, -1) != 0; });
    // The fields were written straight into the entry, so the box that draw anchors by has to be
    // brought up to date here.
    compo->updateBounds();
    return 0;
}

void LuaResources::setClipRect(float x, float y, float width, float height) {
    // Saturating, so script numbers out of the int range never overflow.
    using lua::detail::numberToInt;
    // The rectangle is held by its edges, not its size: x 10 with width 30 becomes left 10 and
    // right 40. The sum is made in double before the conversion. getClipRect subtracts the edges
    // to give the size back.
    m_resources.setClipRect(gr::Rect(numberToInt(x), numberToInt(y), numberToInt(double(x) + width),
                                     numberToInt(double(y) + height)));
}

int LuaResources::getClipRect(lua::LuaState* s) {
    const gr::Rect& r = m_resources.getClipRect();
    pushNumbers(s, {r.left(), r.top(), r.right() - r.left(), r.bottom() - r.top()});
    return 4;
}

// ---- Fonts and text

int LuaResources::createBitmapFont(lua::LuaState* s) {
    m_resources.createBitmapFont(readString(s, 1), optionalBoolean(s, 2, false));
    return 0;
}

int LuaResources::createSystemFont(lua::LuaState* s) {
    // Arguments: id, font name, size, four fill components at 4 to 7, then an optional style at 8
    // and an optional boolean at 9.
    const std::string id = readString(s, 1), fontName = readString(s, 2);
    const int size = s->toInt(3);
    const gr::Color fill = readColor(s, 4);
    const int style = s->isNumber(8) ? s->toInt(8) : 0;
    m_resources.createSystemFont(id, fontName, size, fill, style, optionalBoolean(s, 9, false));
    return 0;
}

int LuaResources::createSystemFontWithStroke(lua::LuaState* s) {
    const std::string id = readString(s, 1), fontName = readString(s, 2);
    const int size = s->toInt(3);
    const gr::Color fill = readColor(s, 4);
    // Here the style at 8 has no default, because the stroke size at 9 and the stroke colour at 10
    // to 13 follow it. The optional boolean moves to 14.
    const int style = s->toInt(8);
    const int strokeSize = s->toInt(9);
    const gr::Color stroke = readColor(s, 10);
    m_resources.createSystemFont(id, fontName, size, fill, style, strokeSize, stroke,
                                 optionalBoolean(s, 14, false));
    return 0;
}

int LuaResources::getAvailableSystemFonts(lua::LuaState* s) {
    const std::vector<std::string>& names = SystemFont::getAvailableFonts();
    lua_State* L = s->getState();
    lua_createtable(L, int(names.size()), 0);
    for (size_t i = 0; i < names.size(); ++i) {
        lua_pushlstring(L, names[i].data(), names[i].size());
        // Lua lists start at 1, so names[0] goes to slot 1.
        lua_rawseti(L, -2, int(i + 1));
    }
    return 1;
}

int LuaResources::drawString(lua::LuaState* s) {
    const std::string set = readString(s, 1), text = readString(s, 2);
    const float x = s->toNumber(3), y = s->toNumber(4);
    // Text hangs from its top left corner unless names are given, while drawSprite starts from the
    // pivot.
    Anchor anchor{Anchor::TOP, Anchor::LEFT};
    applyAnchorNames(s, 5, anchor);
    m_resources.drawString(set, text, anchor, x, y);
    return 0;
}

int LuaResources::createTextGroupSet(lua::LuaState* s) {
    m_resources.createTextGroupSet(readString(s, 1), optionalBoolean(s, 2, false));
    return 0;
}

// ---- Audio

void LuaResources::createAudioOutput(int channels, int bits, int rate) {
    m_resources.createAudioOutput(audio::AudioFormat{channels, bits, rate});
}

void LuaResources::createAudioInput(int channels, int bits, int rate) {
    m_resources.createAudioInput(audio::AudioFormat{channels, bits, rate});
}

int LuaResources::createAudio(lua::LuaState* s) {
    const std::string file = readString(s, 1), name = readString(s, 2);
    // The flag left out means true here, unlike the optional flags of the other create calls.
    m_resources.createAudio(file, name, presentBoolean(s, 3, true));
    return 0;
}

int LuaResources::createCompositeAudio(lua::LuaState* s) {
    const std::string name = readString(s, 1);
    s->expectType(2, LUA_TTABLE);
    lua_State* L = s->getState();
    std::vector<lang::Ptr<audio::AudioClip>> clips;
    // The list ends at the first value that is neither string nor number, such as the nil after
    // its last item. A gap therefore cuts it short: "a", nil, "b" yields just "a".
    for (int i = 1;; ++i) {
        lua_rawgeti(L, 2, i);
        // The type and text are taken before the pop, which keeps the stack level on the way out
        // of the loop too.
        const int type = lua_type(L, -1);
        const std::string clipName = textOf(L, -1);
        lua_pop(L, 1);
        if (type != LUA_TSTRING && type != LUA_TNUMBER) break;
        // A name without a clip is left out and the rest keep their order, so the composite may be
        // created from fewer clips than listed, or from none.
        if (audio::AudioClip* clip = m_resources.getAudio(clipName)) clips.emplace_back(clip);
    }
    m_resources.createCompositeAudio(name, clips);
    return 0;
}

int LuaResources::playAudio(lua::LuaState* s) {
    const std::string name = readString(s, 1);
    // Left-out arguments mean volume 1, no loop and track 0. To give a track, the script has to
    // fill the places before it.
    const float volume = presentNumber(s, 2, 1.f);
    const bool loop = presentBoolean(s, 3, false);
    const int track = s->getTop() >= 4 ? s->toInt(4) : 0;
    // The voice id goes back as light userdata, so onVoiceOrName can tell it from a clip name.
    s->pushLightUserData(voiceHandle(m_resources.playAudio(name, loop, track, volume, 1, 0, 0, 0)));
    return 1;
}

namespace {

// Calls byVoice for a voice handle and byName for a clip name (a number fails the strict read); false
// for anything else.
template <class ByVoice, class ByName> bool onVoiceOrName(lua::LuaState* s, ByVoice byVoice, ByName byName) {
    // The result is that of the called function, which matters to isAudioPlaying; stopAudio,
    // pauseAudio and resumeAudio ignore it.
    if (s->isLightUserData(1)) return byVoice(voiceOf(s, 1));
    const int type = s->getType(1);
    if (type == LUA_TSTRING || type == LUA_TNUMBER) return byName(readString(s, 1));
    return false;
}

} // namespace

int LuaResources::stopAudio(lua::LuaState* s) {
    // The comma makes each lambda return true whatever the resource call itself returns, as
    // onVoiceOrName needs a bool.
    onVoiceOrName(
        s, [&](int32_t v) { return m_resources.stopAudio(v), true; },
        [&](const std::string& n) { return m_resources.stopAudio(n), true; });
    return 0;
}

int LuaResources::pauseAudio(lua::LuaState* s) {
    onVoiceOrName(
        s, [&](int32_t v) { return m_resources.pauseAudio(v), true; },
        [&](const std::string& n) { return m_resources.pauseAudio(n), true; });
    return 0;
}

int LuaResources::resumeAudio(lua::LuaState* s) {
    onVoiceOrName(
        s, [&](int32_t v) { return m_resources.resumeAudio(v), true; },
        [&](const std::string& n) { return m_resources.resumeAudio(n), true; });
    return 0;
}

int LuaResources::isAudioPlaying(lua::LuaState* s) {
    // An argument that is neither a voice nor a name, such as nil, answers false and raises no
    // error.
    s->pushBoolean(onVoiceOrName(
        s, [&](int32_t v) { return m_resources.isAudioPlaying(v); },
        [&](const std::string& n) { return m_resources.isAudioPlaying(n); }));
    return 1;
}

// Takes and returns plain C++ values, so it does not touch the Lua stack itself.
bool LuaResources::openURL(const std::string& url) {
    return pf::Launcher().openURL(url);
}

} // namespace game
