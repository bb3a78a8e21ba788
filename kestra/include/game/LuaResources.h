/*
 * Exposes one Resources object to Lua scripts. Calls whose arguments vary take the LuaState and
 * read the stack themselves, while calls with a fixed argument list are typed methods, most of
 * them a one-line forward to the same object. All content, the current font, the locale and the
 * audio state live in that object, so C++ code that reaches it through getResources sees what
 * scripts have loaded or changed.
 */
#pragma once

#include "game/Resources.h"
#include "lua/LuaObject.h"

namespace gr {
class Context;
}

namespace game {

// The resource manager published to scripts as the global table res.
class LuaResources : public lua::LuaObject {
public:
    // Resources has no default constructor and cannot be copied, so the context must be given
    // here, when the member is built.
    LuaResources(lua::LuaState* state, gr::Context* context);

    // The reference is valid only while this object lives.
    Resources& getResources() { return m_resources; }
    float getMasterVolume() { return m_resources.getMasterVolume(); }

private:
    void bindSheetMethods();
    void bindFontMethods();
    void bindTextMethods();
    void bindAudioMethods();

    // Methods that read the stack themselves.
    int createSpriteSheet(lua::LuaState* s);
    int createCompoSpriteSet(lua::LuaState* s);
    int releaseSpriteSheet(lua::LuaState* s);
    int drawSprite(lua::LuaState* s);
    int getSpriteBounds(lua::LuaState* s);
    int getSpritePivot(lua::LuaState* s);
    int getCompoSpriteBounds(lua::LuaState* s);
    int getCompoSpriteData(lua::LuaState* s);
    int getCompoSpriteEntry(lua::LuaState* s);
    int setCompoSpriteEntry(lua::LuaState* s);
    int getClipRect(lua::LuaState* s);
    int createBitmapFont(lua::LuaState* s);
    int createSystemFont(lua::LuaState* s);
    int createSystemFontWithStroke(lua::LuaState* s);
    int getAvailableSystemFonts(lua::LuaState* s);
    int drawString(lua::LuaState* s);
    int createTextGroupSet(lua::LuaState* s);
    int createAudio(lua::LuaState* s);
    int createCompositeAudio(lua::LuaState* s);
    int playAudio(lua::LuaState* s);
    // Resources overloads stop, pause, resume and the playing test on a clip name or a voice
    // number; one fixed signature could take only one of them.
    int stopAudio(lua::LuaState* s);
    int pauseAudio(lua::LuaState* s);
    int resumeAudio(lua::LuaState* s);
    int isAudioPlaying(lua::LuaState* s);

    // Methods with fixed arguments.
    void setPath(const std::string& folder) { m_resources.setPath(folder); }
    void captureSprite(const std::string& name) { m_resources.captureSprite(name); }
    void releaseCompoSpriteSet(const std::string& name) { m_resources.releaseCompoSpriteSet(name); }
    void setClipRect(float x, float y, float width, float height);
    void releaseFont(const std::string& id) { m_resources.releaseFont(id); }
    void useFont(const std::string& id) { m_resources.useFont(id); }
    int getStringWidth(const std::string& text) { return m_resources.getStringWidth(text); }
    int getFontMaxAscending() { return m_resources.getFontMaxAscending(); }
    int getFontMaxDescending() { return m_resources.getFontMaxDescending(); }
    int getFontLeading() { return m_resources.getFontLeading(); }
    int getFontTracking() { return m_resources.getFontTracking(); }
    int getFontHeight() { return m_resources.getFontHeight(); }
    void releaseTextGroupSet(const std::string& name) { m_resources.releaseTextGroupSet(name); }
    void loadLocale(const std::string& set, const std::string& locale) {
        m_resources.loadLocale(set, locale);
    }
    // Only stores the name and reads no file: after useLocale("fr_FR") getLocale returns "fr_FR"
    // even if no texts were loaded for it.
    void useLocale(const std::string& locale) { m_resources.useLocale(locale); }
    std::string getLocale() { return m_resources.getLocale(); }
    std::string getString(const std::string& set, const std::string& key) {
        return m_resources.getString(set, key);
    }
    void createAudioOutput(int channels, int bits, int rate);
    void createAudioInput(int channels, int bits, int rate);
    void releaseAudio(const std::string& name) { m_resources.releaseAudio(name); }
    void stopAllAudio() { m_resources.stopAllAudio(); }
    bool startAudioOutput() { return m_resources.startAudioOutput(); }
    void stopAudioOutput() { m_resources.stopAudioOutput(); }
    // The bool result is dropped here, unlike in startAudioOutput.
    void startAudioInput() { m_resources.startAudioInput(); }
    void stopAudioInput() { m_resources.stopAudioInput(); }
    void setMasterVolume(float volume) { m_resources.setMasterVolume(volume); }
    // Scripts pass the volume first, Resources takes the track first: (0.5, 3) becomes
    // setTrackVolume(3, 0.5). Both are numbers that convert silently, so a mix-up would still
    // compile.
    void setTrackVolume(float volume, int track) { m_resources.setTrackVolume(track, volume); }
    float getTrackVolume(int track) { return m_resources.getTrackVolume(track); }
    bool openURL(const std::string& url);

    // Held by value, so it is destroyed before the LuaObject base, whose destructor must not reach
    // it.
    Resources m_resources;
};

} // namespace game
