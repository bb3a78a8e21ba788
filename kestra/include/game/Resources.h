#pragma once

#include "audio/AudioFormat.h"
#include "game/Anchor.h"
#include "game/SpriteProvider.h"
#include "gr/Color.h"
#include "gr/Rect.h"
#include "io/PathName.h"
#include "lang/Object.h"
#include "lang/Ptr.h"

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace audio {
class AudioClip;
class AudioInput;
class AudioOutput;
} // namespace audio

namespace gr {
class Context;
}

namespace io {
class InputStream;
}

namespace game {

class CompoSprite;
class CompoSpriteSet;
class IFont;
class Sprite;
class SpriteSheet;
class TextGroupSet;

// The game's content by name: sprite sheets, composite sets, fonts, text groups and sounds, with a
// global index that finds any sprite or composite by its own name (the one added last wins), the
// current font and locale, the 2D clip rectangle and the audio output. Main thread only. Pointers it
// hands out are borrowed and live while their entry stays in its table.
class Resources : public lang::Object, public SpriteProvider {
public:
    explicit Resources(gr::Context* context);
    ~Resources() override;
    Resources(const Resources&) = delete;
    Resources& operator=(const Resources&) = delete;

    Sprite* getSprite(const std::string& name) override;

    // File names are joined to this folder.
    void setPath(const std::string& folder);
    const PathName& getPath() const { return m_root; }

    // Loaders return what is stored under the key; without reload a stored key reads nothing.
    SpriteSheet* createSpriteSheet(const std::string& file, bool reload = false);
    CompoSpriteSet* createCompoSpriteSet(const std::string& file, bool reload = false);
    IFont* createBitmapFont(const std::string& file, bool reload = false);
    IFont* createSystemFont(const std::string& id, const std::string& fontName, int size,
                            const gr::Color& fill, int style, bool reload = false);
    IFont* createSystemFont(const std::string& id, const std::string& fontName, int size,
                            const gr::Color& fill, int style, int strokeSize, const gr::Color& strokeColor,
                            bool reload = false);
    TextGroupSet* createTextGroupSet(const std::string& file, bool reload = false);
    audio::AudioClip* createAudio(const std::string& file, const std::string& name, bool streamed);
    audio::AudioClip* createAudio(io::InputStream* stream, const std::string& name, bool streamed);
    audio::AudioClip* createCompositeAudio(const std::string& name,
                                           const std::vector<lang::Ptr<audio::AudioClip>>& clips);
    void addSpriteSheet(const std::string& name, SpriteSheet* sheet);
    void addCompoSpriteSet(const std::string& name, CompoSpriteSet* set);
    void captureSprite(const std::string& name);

    // With keep the sheet stays in its table without its image, and its sprites leave the index.
    void releaseSpriteSheet(const std::string& fileOrName, bool keep = false);
    void releaseCompoSpriteSet(const std::string& fileOrName);
    void releaseFont(const std::string& id);
    void releaseTextGroupSet(const std::string& fileOrName);
    void releaseAudio(const std::string& name);

    CompoSprite* getCompoSprite(const std::string& name) const;
    SpriteSheet* getSpriteSheet(const std::string& name) const;
    SpriteSheet* getSpriteSheetOfSprite(const std::string& name) const;
    CompoSpriteSet* getCompoSpriteSet(const std::string& name) const;
    TextGroupSet* getTextGroupSet(const std::string& name) const;
    audio::AudioClip* getAudio(const std::string& name) const;
    IFont* getFont() const { return m_font.ptr(); }
    const std::string& getLocale() const { return m_locale; }
    void useLocale(const std::string& locale) { m_locale = locale; }
    int getSpriteWidth(const std::string& name) const;
    int getSpriteHeight(const std::string& name) const;
    int getSpritePivotX(const std::string& name) const;
    int getSpritePivotY(const std::string& name) const;
    audio::AudioOutput* getAudioOutput() const { return m_audioOutput.ptr(); }
    audio::AudioInput* getAudioInput() const { return m_audioInput.ptr(); }
    const gr::Rect& getClipRect() const { return m_clipRect; }

    void drawSprite(const std::string& name, Anchor anchor, float x, float y);
    // Composites are drawn at their own size.
    void drawSprite(const std::string& name, Anchor anchor, float x, float y, float width, float height);
    void drawString(const std::string& setName, const std::string& text, Anchor anchor, float x, float y);
    std::string getString(const std::string& setName, const std::string& key) const;
    void useFont(const std::string& id);
    int getStringWidth(const std::string& text);
    int getFontMaxAscending();
    int getFontMaxDescending();
    int getFontLeading();
    int getFontTracking();
    int getFontHeight();
    void loadLocale(const std::string& setName, const std::string& locale);
    void setClipRect(const gr::Rect& rect);

    // Never throws: a failure is logged and leaves no output.
    audio::AudioOutput* createAudioOutput(const audio::AudioFormat& format);
    audio::AudioOutput* createAudioOutput();
    audio::AudioInput* createAudioInput(const audio::AudioFormat& format);
    // -1 when no clip has the name.
    int32_t playAudio(const std::string& name, bool loop, int32_t track, float volume, float speed,
                      float delay, float fadeIn, float fadeOut);
    void stopAudio(const std::string& name);
    void stopAudio(int32_t voice);
    void pauseAudio(const std::string& name);
    void pauseAudio(int32_t voice);
    void resumeAudio(const std::string& name);
    void resumeAudio(int32_t voice);
    void stopAllAudio();
    bool isAudioPlaying(const std::string& name);
    bool isAudioPlaying(int32_t voice);
    void setMasterVolume(float volume);
    float getMasterVolume();
    void setTrackVolume(int32_t track, float volume);
    float getTrackVolume(int32_t track);
    bool startAudioOutput();
    void stopAudioOutput();
    bool startAudioInput();
    void stopAudioInput();

private:
    // A sheet sprite or a composite of the sprite index.
    struct IndexItem {
        bool composite;
        const void* item;
    };
    // One owner of a name in the sprite index.
    struct IndexEntry {
        IndexItem what;
        std::string owner;
    };

    std::string fullPath(const std::string& file) const;
    // The entries of one name in order of addition, with a copy of the last one beside them, so that a
    // look-up reads only the map's node.
    struct IndexList {
        IndexItem visible;
        std::vector<IndexEntry> entries;
    };

    const IndexItem* lastEntry(const std::string& name) const;
    void addEntry(const std::string& name, const IndexEntry& entry);
    void storeSheet(const std::string& key, SpriteSheet* sheet);
    void storeCompoSet(const std::string& key, CompoSpriteSet* set);
    void unindex(const std::string& name, bool composite, const void* item);
    void unindexSheet(const SpriteSheet& sheet);
    void unindexCompoSet(const CompoSpriteSet& set);
    IFont* storeFont(const std::string& id, IFont* font);
    IFont* requireFont(const char* action) const;
    audio::AudioOutput& requireOutput(const char* action) const;
    audio::AudioClip* storeAudio(const std::string& name, audio::AudioClip* clip);

    gr::Context* m_context;
    gr::Rect m_clipRect{-10000, -10000, 10000, 10000};
    lang::Ptr<audio::AudioOutput> m_audioOutput;
    lang::Ptr<audio::AudioInput> m_audioInput;
    audio::AudioFormat m_defaultFormat;
    // Counted, so releasing or reloading the current font leaves nothing dangling.
    lang::Ptr<IFont> m_font;
    PathName m_root;
    std::string m_locale = "en_EN";
    std::map<std::string, lang::Ptr<TextGroupSet>> m_textGroupSets;
    std::map<std::string, lang::Ptr<SpriteSheet>> m_sheets;
    std::map<std::string, lang::Ptr<CompoSpriteSet>> m_compoSets;
    std::map<std::string, lang::Ptr<IFont>> m_fonts;
    std::map<std::string, lang::Ptr<audio::AudioClip>> m_audioClips;
    // Never walked in order, so hashed: every draw by name looks it up.
    std::unordered_map<std::string, IndexList> m_spriteIndex;
};

} // namespace game
