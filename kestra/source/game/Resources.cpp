/*
 * Keeps a game's sprites, composites, fonts, texts and audio clips under string keys, and draws,
 * measures or plays them by name. Creating a sheet, composite set, font or text set gives back
 * what is stored under its key unless a reload is asked for; otherwise the new object is loaded,
 * stored and lent to the caller. An index by sprite name holds raw pointers into the stored sheets
 * and sets, so entries are taken out before the object they point into is let go. Sheets have to
 * be loaded before the composite sets built from their sprites, and playing, pausing or stopping a
 * clip needs an audio output created first.
 */
#include "game/Resources.h"

#include "audio/AudioClip.h"
#include "audio/AudioInput.h"
#include "audio/AudioOutput.h"
#include "audio/AudioReader.h"
#include "audio/CompositeAudioClip.h"
#include "game/BitmapFont.h"
#include "game/CompoSprite.h"
#include "game/CompoSpriteSet.h"
#include "game/SheetLoaderDAT.h"
#include "game/SheetLoaderJSON.h"
#include "game/SpriteSheet.h"
#include "game/SystemFont.h"
#include "game/TextGroupSet.h"
#include "gr/Context.h"
#include "gr/Image.h"
#include "io/BundleInputStream.h"
#include "io/FileFormat.h"
#include "lang/Exception.h"
#include "lang/Log.h"

#include <algorithm>
#include <exception>

namespace game {
namespace {

// images/menu.png.dat and images/menu.dat both give menu.
std::string sheetKey(const std::string& file) {
    // Two extensions come off, so menu.a.dat and menu.b.dat share the key menu, and the one stored
    // later replaces the other.
    return PathName(std::string(PathName(file).basename())).basename();
}

// fonts/title.font.json gives title.font.
std::string fileKey(const std::string& file) {
    return PathName(file).basename();
}

// The case must match: ".DAT" finds no loader and throws.
lang::Ptr<SheetLoader> loaderFor(const std::string& file) {
    const std::string extension = PathName(file).extension();
    if (extension == ".dat") return lang::Ptr<SheetLoader>(new SheetLoaderDAT);
    if (extension == ".json") return lang::Ptr<SheetLoader>(new SheetLoaderJSON);
    throw lang::Exception(lang::Format("No sprite sheet loader for file {0}", file));
}

// Looks up without inserting, unlike operator[], and lends the raw pointer: the map keeps its
// reference and the caller gets none.
template <class Map> auto* findIn(const Map& map, const std::string& key) {
    const auto found = map.find(key);
    return found == map.end() ? nullptr : found->second.ptr();
}

const char* const NO_FONT = "No font is set while trying to ";

// A value of the composite or the sprite an index entry holds; 0 without an entry.
template <class Entry>
int entryValue(const Entry* entry, int (CompoSprite::*compoValue)() const,
               int (Sprite::*spriteValue)() const) {
    if (!entry) return 0;
    // The item is a void pointer, so the composite flag alone decides which type it is cast back
    // to. storeSheet files sprites with false and storeCompoSet files composites with true; a
    // wrong flag would call a method on an object of another type.
    return entry->composite ? (static_cast<const CompoSprite*>(entry->item)->*compoValue)()
                            : (static_cast<const Sprite*>(entry->item)->*spriteValue)();
}

} // namespace

Resources::Resources(gr::Context* context) : m_context(context) {}

Resources::~Resources() {
    // The index goes first because it points into the sheets and sets without holding them. The
    // sets then go before the sheets whose sprites they were built from.
    m_spriteIndex.clear();
    m_audioClips.clear();
    m_font = nullptr;
    m_fonts.clear();
    m_compoSets.clear();
    m_sheets.clear();
    m_textGroupSets.clear();
    m_audioInput = nullptr;
    m_audioOutput = nullptr;
}

// The root affects only where files are read from. Keys come from the file name alone, so after a
// change of folder an already stored name is still returned unless a reload is asked for.
void Resources::setPath(const std::string& folder) {
    m_root = PathName(folder);
}

std::string Resources::fullPath(const std::string& file) const {
    // With no root set the file name is used unchanged; otherwise it is joined to the root folder.
    if (!*m_root.path()) return file;
    return PathName(std::string(m_root.path()), file).path();
}

// ---- The sprite-name index

const Resources::IndexItem* Resources::lastEntry(const std::string& name) const {
    // The result points into the map, so it must be used before the index changes again.
    const auto found = m_spriteIndex.find(name);
    return found == m_spriteIndex.end() ? nullptr : &found->second.visible;
}

// Takes one item out of the list for a name and makes the newest remaining entry visible. If
// sheets a and b both hold coin and b was stored last, coin means b's sprite; once b is released
// it means a's again.
void Resources::unindex(const std::string& name, bool composite, const void* item) {
    const auto list = m_spriteIndex.find(name);
    if (list == m_spriteIndex.end()) return;
    std::vector<IndexEntry>& entries = list->second.entries;
    // Kind and address must both match, so that entries of the same name from other sheets or sets
    // stay.
    std::erase_if(entries,
                  [&](const IndexEntry& e) { return e.what.composite == composite && e.what.item == item; });
    // An empty list is no list.
    if (entries.empty())
        m_spriteIndex.erase(list);
    else
        list->second.visible = entries.back().what;
}

// Entries stay in the order they were stored, and visible always equals the last one. Anything
// that changes the list must keep the two in step, because look-ups read only visible.
void Resources::addEntry(const std::string& name, const IndexEntry& entry) {
    IndexList& list = m_spriteIndex[name];
    list.entries.push_back(entry);
    list.visible = entry.what;
}

void Resources::unindexSheet(const SpriteSheet& sheet) {
    // The names come from the sheet itself, so the sheet must still be alive and hold the same
    // sprites as when it was indexed.
    for (const auto& [name, sprite] : sheet.getSprites())
        unindex(name, false, sprite.ptr());
}

void Resources::unindexCompoSet(const CompoSpriteSet& set) {
    for (const auto& [name, compo] : set.getCompoSprites())
        unindex(name, true, compo.ptr());
}

// Puts a sheet under a key and makes its sprites the visible ones for their names, hiding older
// sprites or composites of the same name. The sheet must not be null, as its sprites are read
// without a check.
void Resources::storeSheet(const std::string& key, SpriteSheet* sheet) {
    lang::Ptr<SpriteSheet> kept(sheet);
    // The old sheet leaves the index before the new names go in. If the same sheet is stored
    // again, the other order would remove the entries just added.
    if (SpriteSheet* old = findIn(m_sheets, key)) unindexSheet(*old);
    for (const auto& [name, sprite] : sheet->getSprites())
        addEntry(name, {{false, sprite.ptr()}, key});
    // This assignment drops the map's reference to the old sheet, which may destroy its sprites;
    // by now no index entry points to them.
    m_sheets[key] = kept;
}

// Works as storeSheet does, but files its entries as composites. Both kinds share one index, so a
// composite stored later hides a sprite of the same name.
void Resources::storeCompoSet(const std::string& key, CompoSpriteSet* set) {
    lang::Ptr<CompoSpriteSet> kept(set);
    if (CompoSpriteSet* old = findIn(m_compoSets, key)) unindexCompoSet(*old);
    for (const auto& [name, compo] : set->getCompoSprites())
        addEntry(name, {{true, compo.ptr()}, key});
    m_compoSets[key] = kept;
}

// Gives null when the newest entry for the name is a composite, even if an older plain sprite lies
// beneath it.
Sprite* Resources::getSprite(const std::string& name) {
    const IndexItem* entry = lastEntry(name);
    return entry && !entry->composite ? static_cast<Sprite*>(const_cast<void*>(entry->item)) : nullptr;
}

CompoSprite* Resources::getCompoSprite(const std::string& name) const {
    const IndexItem* entry = lastEntry(name);
    return entry && entry->composite ? static_cast<CompoSprite*>(const_cast<void*>(entry->item)) : nullptr;
}

SpriteSheet* Resources::getSpriteSheetOfSprite(const std::string& name) const {
    const auto found = m_spriteIndex.find(name);
    if (found == m_spriteIndex.end() || found->second.visible.composite) return nullptr;
    // The owner is the key the sheet was stored under. The last entry is the visible one, so this
    // is the sheet getSprite takes its sprite from.
    return findIn(m_sheets, found->second.entries.back().owner);
}

// ---- Loading

SpriteSheet* Resources::createSpriteSheet(const std::string& file, bool reload) {
    // The key is looked up before the extension is checked, so a stored sheet is found under any
    // extension; only a real load needs .dat or .json.
    const std::string key = sheetKey(file);
    if (!reload)
        if (SpriteSheet* stored = findIn(m_sheets, key)) return stored;
    lang::Ptr<SheetLoader> loader = loaderFor(file);
    // The old sheet is replaced only after loading has succeeded. If the loader throws, the stored
    // sheet and its index entries stay as they were.
    lang::Ptr<SpriteSheet> sheet(loader->loadSheet(m_context, fullPath(file)));
    storeSheet(key, sheet.ptr());
    return sheet.ptr();
}

CompoSpriteSet* Resources::createCompoSpriteSet(const std::string& file, bool reload) {
    const std::string key = sheetKey(file);
    if (!reload)
        if (CompoSpriteSet* stored = findIn(m_compoSets, key)) return stored;
    lang::Ptr<SheetLoader> loader = loaderFor(file);
    // Part names are resolved against the sheets stored at this moment, so the sheets a set needs
    // must be created before it.
    lang::Ptr<CompoSpriteSet> set(loader->loadCompositeSetFile(fullPath(file), m_sheets));
    // A file without composites replaces nothing: the caller gets the set already stored under the
    // key, or null if there is none.
    if (!set || set->getCompoSprites().empty()) return findIn(m_compoSets, key);
    storeCompoSet(key, set.ptr());
    return set.ptr();
}

void Resources::addSpriteSheet(const std::string& name, SpriteSheet* sheet) {
    storeSheet(name, sheet);
}

void Resources::addCompoSpriteSet(const std::string& name, CompoSpriteSet* set) {
    storeCompoSet(name, set);
}

// Copies the current frame into a sheet of the given name. The first capture makes a sheet with
// one sprite covering the whole image; later ones write into that sheet's image, so its sprite
// stays valid and the index needs no change.
void Resources::captureSprite(const std::string& name) {
    if (SpriteSheet* stored = findIn(m_sheets, name)) {
        lang::Ptr<gr::Image> target(stored->getImage());
        m_context->captureToImage(target);
        return;
    }
    // A null target asks the context for a new image, which is then used to make the sheet.
    lang::Ptr<gr::Image> none;
    lang::Ptr<gr::Image> image = m_context->captureToImage(none);
    lang::Ptr<SpriteSheet> sheet(new SpriteSheet(image.ptr()));
    // Captured frames are stored bottom row first.
    sheet->createSprite(name, 0, 0, image->getWidth(), image->getHeight(),
                        image->isCaptured() ? Sprite::MIRRORED_Y : Sprite::UPRIGHT, 0.f, 0.f);
    storeSheet(name, sheet.ptr());
}

// Replacing a font does not change the one in use: m_font holds its own reference to the old font
// until useFont is called again.
IFont* Resources::storeFont(const std::string& id, IFont* font) {
    m_fonts[id] = font;
    return font;
}

IFont* Resources::createBitmapFont(const std::string& file, bool reload) {
    const std::string key = fileKey(file);
    if (!reload)
        if (IFont* stored = findIn(m_fonts, key)) return stored;
    return storeFont(key, new BitmapFont(m_context, fullPath(file)));
}

// Leaves out the stroke by passing a stroke size of 0.
IFont* Resources::createSystemFont(const std::string& id, const std::string& fontName, int size,
                                   const gr::Color& fill, int style, bool reload) {
    return createSystemFont(id, fontName, size, fill, style, 0, gr::Color(0xFF000000u), reload);
}

IFont* Resources::createSystemFont(const std::string& id, const std::string& fontName, int size,
                                   const gr::Color& fill, int style, int strokeSize,
                                   const gr::Color& strokeColor, bool reload) {
    // Only the id is compared. Asking for id title at size 20 when it was stored at size 12
    // returns the size 12 font unless reload is set.
    if (!reload)
        if (IFont* stored = findIn(m_fonts, id)) return stored;
    return storeFont(id, new SystemFont(m_context, fontName, size, fill, style, strokeSize, strokeColor));
}

TextGroupSet* Resources::createTextGroupSet(const std::string& file, bool reload) {
    const std::string key = fileKey(file);
    if (!reload)
        if (TextGroupSet* stored = findIn(m_textGroupSets, key)) return stored;
    // Stored only once its language list was read whole.
    lang::Ptr<TextGroupSet> set(new TextGroupSet(fullPath(file)));
    // If this throws, nothing is stored, an older set under the key stays, and the new one is
    // freed by its pointer.
    set->loadLanguageList();
    m_textGroupSets[key] = set;
    return set.ptr();
}

audio::AudioClip* Resources::createAudio(const std::string& file, const std::string& name, bool streamed) {
    lang::Ptr<io::InputStream> stream(new io::BundleInputStream(fullPath(file)));
    return createAudio(stream.ptr(), name, streamed);
}

// Makes a clip from a stream. A streamed clip is given the stream itself; any other clip is read
// to the end here and built from the sample bytes. No stored clip is returned early: each call
// makes a new one and replaces what has that name.
audio::AudioClip* Resources::createAudio(io::InputStream* stream, const std::string& name, bool streamed) {
    // Takes a reference first, so that the stream lives through the format check and is let go if
    // a later step throws.
    lang::Ptr<io::InputStream> source(stream);
    const io::FileFormat format = io::detectFileFormat(*stream);
    if (streamed) return storeAudio(name, new audio::AudioClip(source, format));
    lang::Ptr<audio::AudioReader> reader(new audio::AudioReader(source, format));
    std::vector<uint8_t> bytes;
    if (reader->getDataSize() >= 0) {
        bytes.resize(size_t(reader->getDataSize()));
        // The buffer shrinks to what was really read: 1000 bytes announced and 900 delivered leave
        // 900. A negative result counts as 0.
        bytes.resize(size_t(std::max(0, reader->readData(bytes.data(), 0, reader->getDataSize()))));
    } else {
        // With a negative data size the length is unknown, so the data is read in pieces until one
        // comes back short. For 10000 bytes the reads give 4096, 4096 and 1808, and the last ends
        // the loop. For exactly 8192 bytes a third read giving 0 ends it.
        constexpr int32_t PIECE = 4096;
        int32_t got = PIECE;
        while (got == PIECE) {
            const size_t offset = bytes.size();
            bytes.resize(offset + PIECE);
            got = std::max(0, reader->readData(bytes.data() + offset, int32_t(offset), PIECE));
            // Cuts off the unfilled part of the piece, so that the buffer ends at the last byte
            // read.
            bytes.resize(offset + size_t(got));
        }
    }
    const audio::AudioFormat pcm{reader->getChannels(), reader->getBitsPerSample(), reader->getSampleRate()};
    return storeAudio(name, new audio::AudioClip(bytes.data(), int32_t(bytes.size()), pcm));
}

audio::AudioClip* Resources::createCompositeAudio(const std::string& name,
                                                  const std::vector<lang::Ptr<audio::AudioClip>>& clips) {
    return storeAudio(name, new audio::CompositeAudioClip(clips));
}

// Stores a clip under a name. A clip already there is stopped on the output before the map lets go
// of it, so a replaced sound does not play on.
audio::AudioClip* Resources::storeAudio(const std::string& name, audio::AudioClip* clip) {
    lang::Ptr<audio::AudioClip> kept(clip);
    const auto old = m_audioClips.find(name);
    if (old != m_audioClips.end() && m_audioOutput) m_audioOutput->stop(old->second);
    m_audioClips[name] = kept;
    return clip;
}

// ---- Release

void Resources::releaseSpriteSheet(const std::string& fileOrName, bool keep) {
    const auto found = m_sheets.find(sheetKey(fileOrName));
    if (found == m_sheets.end()) return;
    // The names must leave the index first, since erasing the sheet may destroy the sprites the
    // entries point to. With keep the sheet stays under its key without its image, but its sprites
    // are no longer found by name.
    unindexSheet(*found->second);
    if (keep)
        found->second->releaseImage();
    else
        m_sheets.erase(found);
}

void Resources::releaseCompoSpriteSet(const std::string& fileOrName) {
    const auto found = m_compoSets.find(sheetKey(fileOrName));
    if (found == m_compoSets.end()) return;
    unindexCompoSet(*found->second);
    m_compoSets.erase(found);
}

// A font chosen with useFont stays in use after its release, because m_font holds a reference of
// its own.
void Resources::releaseFont(const std::string& id) {
    m_fonts.erase(fileKey(id));
}

void Resources::releaseTextGroupSet(const std::string& fileOrName) {
    m_textGroupSets.erase(fileKey(fileOrName));
}

void Resources::releaseAudio(const std::string& name) {
    const auto found = m_audioClips.find(name);
    if (found == m_audioClips.end()) return;
    // The clip is stopped while the map still holds it; after the erase the iterator would no
    // longer be valid.
    if (m_audioOutput) m_audioOutput->stop(found->second);
    m_audioClips.erase(found);
}

// ---- Look-up

SpriteSheet* Resources::getSpriteSheet(const std::string& name) const {
    return findIn(m_sheets, name);
}

CompoSpriteSet* Resources::getCompoSpriteSet(const std::string& name) const {
    return findIn(m_compoSets, name);
}

TextGroupSet* Resources::getTextGroupSet(const std::string& name) const {
    return findIn(m_textGroupSets, name);
}

audio::AudioClip* Resources::getAudio(const std::string& name) const {
    return findIn(m_audioClips, name);
}

// An unknown name measures 0, so a caller can't tell it from an empty sprite by this value.
int Resources::getSpriteWidth(const std::string& name) const {
    return entryValue(lastEntry(name), &CompoSprite::getWidth, &Sprite::getWidth);
}

int Resources::getSpriteHeight(const std::string& name) const {
    return entryValue(lastEntry(name), &CompoSprite::getHeight, &Sprite::getHeight);
}

// For a composite the origin takes the place of the pivot.
int Resources::getSpritePivotX(const std::string& name) const {
    return entryValue(lastEntry(name), &CompoSprite::getOriginX, &Sprite::getPivotX);
}

int Resources::getSpritePivotY(const std::string& name) const {
    return entryValue(lastEntry(name), &CompoSprite::getOriginY, &Sprite::getPivotY);
}

// ---- Drawing and text

void Resources::drawSprite(const std::string& name, Anchor anchor, float x, float y) {
    const IndexItem* e = lastEntry(name);
    // Drawing an unknown name does nothing.
    if (!e) return;
    if (e->composite)
        static_cast<const CompoSprite*>(e->item)->draw(m_context, anchor, x, y);
    else
        static_cast<const Sprite*>(e->item)->draw(m_context, anchor, nullptr, nullptr, x, y);
}

void Resources::drawSprite(const std::string& name, Anchor anchor, float x, float y, float width,
                           float height) {
    const IndexItem* e = lastEntry(name);
    if (!e) return;
    if (e->composite)
        static_cast<const CompoSprite*>(e->item)->draw(m_context, anchor, x, y);
    else
        static_cast<const Sprite*>(e->item)->drawSized(m_context, anchor, nullptr, nullptr, x, y, width,
                                                       height);
}

// The action completes the message, as in "No font is set while trying to draw string". Callers
// use the result without a null check.
IFont* Resources::requireFont(const char* action) const {
    if (!m_font) throw lang::Exception((std::string(NO_FONT) + action).c_str());
    return m_font.ptr();
}

void Resources::drawString(const std::string& setName, const std::string& text, Anchor anchor, float x,
                           float y) {
    // The font is checked before the text is looked up, so a missing font throws whether or not
    // the set exists.
    IFont* font = requireFont("draw string");
    if (TextGroupSet* set = getTextGroupSet(setName))
        font->draw(m_context, set->getTextGroup(m_locale)->get(text), anchor, x, y, 1, 1);
    else
        font->draw(m_context, text, anchor, x, y, 1, 1);
}

// Without a set of that name the key itself comes back, just as drawString draws its text
// unchanged in that case.
std::string Resources::getString(const std::string& setName, const std::string& key) const {
    TextGroupSet* set = getTextGroupSet(setName);
    return set ? set->getTextGroup(m_locale)->get(key) : key;
}

void Resources::useFont(const std::string& id) {
    // An unknown id leaves the current font in place instead of clearing it.
    if (IFont* font = findIn(m_fonts, id)) m_font = font;
}

int Resources::getStringWidth(const std::string& text) {
    return requireFont("get string width")->getStringWidth(text, 0, IFont::WHOLE_TEXT);
}

int Resources::getFontMaxAscending() {
    return requireFont("get font max ascending")->getMaxAscending();
}

int Resources::getFontMaxDescending() {
    return requireFont("get font max descending")->getMaxDescending();
}

int Resources::getFontLeading() {
    return requireFont("get font leading")->getLeading();
}

int Resources::getFontTracking() {
    return requireFont("get font tracking")->getTracking();
}

int Resources::getFontHeight() {
    IFont* font = requireFont("get font height!");
    // The descent is added, so it has to be a positive distance below the baseline: 12 up and 4
    // down give 16. Leading is not included.
    return font->getMaxAscending() + font->getMaxDescending();
}

void Resources::loadLocale(const std::string& setName, const std::string& locale) {
    TextGroupSet* set = getTextGroupSet(setName);
    if (!set) return;
    // Releasing comes before loading, so that it can't reach the language asked for here. An
    // unknown set is ignored.
    set->releaseLanguage("ALL");
    set->loadLanguage(locale);
}

void Resources::setClipRect(const gr::Rect& rect) {
    // The rectangle is kept here and also written to the draw state, which is the copy the context
    // holds.
    m_clipRect = rect;
    m_context->getDrawState().clipRect = rect;
}

// ---- Audio

audio::AudioOutput* Resources::createAudioOutput(const audio::AudioFormat& format) {
    m_defaultFormat = format;
    // The old output is let go before the new one is made, so the two never exist side by side. If
    // making it fails, the member stays null, the result is null, and calls that go through
    // requireOutput throw.
    m_audioOutput = nullptr;
    try {
        m_audioOutput = new audio::AudioOutput(format);
    } catch (const audio::NoAudioDeviceException&) {
        KESTRA_LOG("", lang::log::WARNING, "No audio device: playing without sound");
    } catch (const std::exception& e) {
        KESTRA_LOG("", lang::log::ERROR, "Could not create the audio output: %s", e.what());
    }
    return m_audioOutput.ptr();
}

audio::AudioOutput* Resources::createAudioOutput() {
    // A copy is passed because the other overload takes a reference and assigns it to this same
    // member. The format is the one last asked for, even if creating that output failed.
    return createAudioOutput(audio::AudioFormat(m_defaultFormat));
}

audio::AudioInput* Resources::createAudioInput(const audio::AudioFormat& format) {
    m_audioInput = nullptr;
    // Unlike the output, a failure here reaches the caller. The old input is already gone by then,
    // so the member stays null.
    m_audioInput = new audio::AudioInput(format);
    return m_audioInput.ptr();
}

audio::AudioOutput& Resources::requireOutput(const char* action) const {
    if (!m_audioOutput)
        throw lang::Exception(
            (std::string("Trying to ") + action + " but no audio output has been created").c_str());
    return *m_audioOutput;
}

int32_t Resources::playAudio(const std::string& name, bool loop, int32_t track, float volume, float speed,
                             float delay, float fadeIn, float fadeOut) {
    // The output is required before the name is looked up: without one this throws even for an
    // unknown clip, while with one an unknown clip gives -1.
    audio::AudioOutput& output = requireOutput("play audio clip");
    const auto found = m_audioClips.find(name);
    if (found == m_audioClips.end()) return -1;
    return output.play(found->second, loop, track, 0, volume, speed, delay, fadeIn, fadeOut);
}

void Resources::stopAudio(const std::string& name) {
    audio::AudioOutput& output = requireOutput("stop audio clip");
    // An unknown name is ignored; only a missing output throws.
    if (audio::AudioClip* clip = getAudio(name)) output.stop(clip);
}

void Resources::stopAudio(int32_t voice) {
    requireOutput("stop audio clip").stop(voice);
}

void Resources::pauseAudio(const std::string& name) {
    audio::AudioOutput& output = requireOutput("pause audio clip");
    if (audio::AudioClip* clip = getAudio(name)) output.pause(clip);
}

void Resources::pauseAudio(int32_t voice) {
    requireOutput("pause audio clip").pause(voice);
}

void Resources::resumeAudio(const std::string& name) {
    audio::AudioOutput& output = requireOutput("resume audio clip");
    if (audio::AudioClip* clip = getAudio(name)) output.resume(clip);
}

void Resources::resumeAudio(int32_t voice) {
    requireOutput("resume audio clip").resume(voice);
}

void Resources::stopAllAudio() {
    requireOutput("stop all audio clips").stopAll();
}

bool Resources::isAudioPlaying(const std::string& name) {
    // Asking is allowed without an output and gives false, whereas starting or stopping a clip
    // without one throws.
    const auto found = m_audioClips.find(name);
    return m_audioOutput && found != m_audioClips.end() && m_audioOutput->isPlaying(found->second);
}

bool Resources::isAudioPlaying(int32_t voice) {
    return m_audioOutput && m_audioOutput->isPlaying(voice);
}

void Resources::setMasterVolume(float volume) {
    // Without an output the volume is dropped, not saved for one created later. The getter gives 0
    // in that case.
    if (m_audioOutput) m_audioOutput->setMasterVolume(volume);
}

float Resources::getMasterVolume() {
    return m_audioOutput ? m_audioOutput->getMasterVolume() : 0.f;
}

void Resources::setTrackVolume(int32_t track, float volume) {
    if (m_audioOutput) m_audioOutput->setTrackVolume(track, volume);
}

float Resources::getTrackVolume(int32_t track) {
    return m_audioOutput ? m_audioOutput->getTrackVolume(track) : 0.f;
}

// The result is true whenever the call returns; a missing output is reported by an exception, not
// by false.
bool Resources::startAudioOutput() {
    requireOutput("start audio output").start();
    return true;
}

void Resources::stopAudioOutput() {
    if (m_audioOutput) m_audioOutput->stop();
}

bool Resources::startAudioInput() {
    if (!m_audioInput)
        throw lang::Exception("Trying to start audio input but no audio input has been created");
    m_audioInput->start();
    return true;
}

void Resources::stopAudioInput() {
    // Stopping without an input is allowed, so shutdown code need not know whether one was
    // created.
    if (m_audioInput) m_audioInput->stop();
}

} // namespace game
