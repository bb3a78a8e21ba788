/*
 * Loads the systems, sprite sheets, composite indexes, fonts and audio clips named in a JSON
 * description and keeps them for lookup by name. Deserializing runs one loader per section in a
 * fixed order; systems go to Host, while the other resources stay in maps owned by the scope. In
 * those maps the first entry under a key wins and later ones are skipped with a warning.
 * Components reach the scope by searching upwards from their entity, then ask it for sprites or
 * clips.
 */
#include "game/legacy/ResourceScope.h"

#include "audio/AudioClip.h"
#include "audio/AudioFormat.h"
#include "audio/AudioOutput.h"
#include "audio/AudioReader.h"
#include "game/BitmapFont.h"
#include "game/SheetLoaderDAT.h"
#include "game/SheetLoaderJSON.h"
#include "game/SpriteSheet.h"
#include "game/SystemFont.h"
#include "game/legacy/AudioSystemComponent.h"
#include "game/legacy/Entity.h"
#include "game/legacy/Host.h"
#include "game/legacy/PropertyDescription.h"
#include "game/legacy/animation/Resource.h"
#include "gr/Color.h"
#include "io/BundleInputStream.h"
#include "io/FileFormat.h"
#include "io/PathName.h"
#include "lang/Log.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace game {

using util::JSON;

namespace {

// Nothing needs the value: the initialiser runs during static initialisation and registers the
// class with Host.
[[maybe_unused]] const bool g_registered =
    Host::registerComponentClass<ResourceScope>({&ResourceScope::registeredTypeName});

// A macro, so that __LINE__ is the line of the warning itself. The function name is fixed to
// "deserialize", whichever helper warns.
#define SCOPE_WARNING(...)                                                                                   \
    lang::log::log("", __FILE__, "deserialize", __LINE__, lang::log::WARNING, __VA_ARGS__)

// For required members: the type is checked here, so callers can read the value directly. Optional
// ones are looked up with find, findArray, findObject or findString instead.
const JSON& member(const JSON& object, const char* key, JSON::Type type) {
    const JSON& value = object.at(key);
    value.expectType(type);
    return value;
}

const std::string& stringMember(const JSON& object, const char* key) {
    return member(object, key, JSON::String).getString();
}

// The loader of a path's extension, or null when there is none for it.
lang::Ptr<SheetLoader> loaderFor(const std::string& path) {
    // The comparison is exact, so ".JSON" finds no loader. Callers treat null as an entry to skip,
    // since the warning is already logged here.
    const std::string extension = PathName(path).extension();
    if (extension == ".dat") return lang::Ptr<SheetLoader>(new SheetLoaderDAT());
    if (extension == ".json") return lang::Ptr<SheetLoader>(new SheetLoaderJSON());
    SCOPE_WARNING("No loader for %s, skipped", path.c_str());
    return {};
}

// The first of the names the platform offers; a plain string as it stands.
std::string platformFontName(const JSON& entry) {
    auto name = entry.find("name");
    if (!name) return {};
    // A plain string is not compared with the available fonts; only a list of candidates is.
    if (name->getType() != JSON::Array) {
        name->expectType(JSON::String);
        return name->getString();
    }
    const std::vector<std::string>& available = SystemFont::getAvailableFonts();
    // The order of the entry decides, not that of the platform: if only the second of two
    // candidates is available, the second is taken. With no match the name is empty.
    for (const JSON& candidate : name->getArray()) {
        candidate.expectType(JSON::String);
        if (std::find(available.begin(), available.end(), candidate.getString()) != available.end())
            return candidate.getString();
    }
    return {};
}

// The whole sound decoded into memory.
audio::AudioClip* decodeClip(const lang::Ptr<io::InputStream>& stream, io::FileFormat format) {
    constexpr int32_t BLOCK = 4096;
    lang::Ptr<audio::AudioReader> reader(new audio::AudioReader(stream, format));
    std::vector<uint8_t> bytes;
    // With a size known in advance one read is enough. The second resize cuts the buffer to what
    // was really read, and a negative result counts as nothing.
    if (reader->getDataSize() >= 0) {
        bytes.resize(size_t(reader->getDataSize()));
        bytes.resize(size_t(std::max(0, reader->readData(bytes.data(), 0, reader->getDataSize()))));
    } else {
        size_t used = 0;
        // Without a known size, blocks are read until one comes back short. A sound of 10000 bytes
        // arrives as 4096, 4096 and 1808, and the last ends the loop.
        for (int32_t got = BLOCK; got == BLOCK;) {
            // Room for a full block must exist before each read. Doubling keeps the copying low:
            // the buffer grows from 0 to 4096, 8192 and 16384 bytes, and at 16384 with 12288 used
            // it still has room for one more block.
            if (bytes.size() - used < size_t(BLOCK))
                bytes.resize(std::max(bytes.size() * 2, bytes.size() + BLOCK));
            got = std::max(0, reader->readData(bytes.data() + used, int32_t(used), BLOCK));
            used += size_t(got);
        }
        // Cuts off the unused tail, which would otherwise become part of the clip.
        bytes.resize(used);
    }
    const audio::AudioFormat pcm{reader->getChannels(), reader->getBitsPerSample(), reader->getSampleRate()};
    return new audio::AudioClip(bytes.data(), int32_t(bytes.size()), pcm);
}

} // namespace

ResourceScope::ResourceScope() = default;

ResourceScope::~ResourceScope() {
    // The animation resource is told before the maps are destroyed, so it no longer has this scope
    // as a sprite provider when they go.
    animation::Resource::get().forgetSpriteProvider(this);
}

util::JSON ResourceScope::describeProperties() {
    JSON d;
    describeProperty(d, "systems", "Systems", "ObjectArray", "ObjectArray");
    describeProperty(d, "sheets", "Sprite Sheets", "StringArray", "StringArray");
    // The item layout is written inside the "array" member of the property's own description,
    // hence the references into d.
    JSON& font = describeProperty(d, "fonts", "Fonts", "ObjectArray", "ObjectArray")["array"];
    font["prettyname"] = "Font";
    font["type"] = "Object";
    font["datatype"] = "Object";
    JSON& items = font["items"];
    describeProperty(items, "type", "Type", "String", "String");
    describeProperty(items, "id", "ID", "String", "String");
    describeProperty(d, "audioclips", "Audio Clips", "StringArray", "ObjectArray");
    return d;
}

void ResourceScope::deserialize(const util::JSON& data) {
    // Kept as a whole, because getOrCreateSystem later appends to its "systems" list. The resource
    // maps are not cleared, so a second call adds to what is already loaded.
    description = data;
    using Section = void (ResourceScope::*)(const JSON&);
    // The table sets the order, not the data. Systems come first, so an audio system listed in the
    // same description is already with Host when the clips load.
    static const std::pair<const char*, Section> sections[] = {
        {"systems", &ResourceScope::loadSystems},       {"sheets", &ResourceScope::loadSheets},
        {"compos", &ResourceScope::loadComposites},     {"fonts", &ResourceScope::loadFonts},
        {"audioclips", &ResourceScope::loadAudioClips},
    };
    for (const auto& [key, load] : sections)
        if (auto list = data.findArray(key)) (this->*load)(*list);
}

void ResourceScope::loadSystems(const JSON& list) {
    const auto& factories = Host::getComponentFactories();
    for (const JSON& entry : list.getArray()) {
        const std::string& type = stringMember(entry, "type");
        auto factory = factories.find(type);
        // An unknown type and a component that is no system both end as a null system, and so in
        // the same exception. Systems added by earlier entries stay with Host.
        lang::Ptr<Component> made = factory != factories.end() ? factory->second() : nullptr;
        lang::Ptr<SystemComponent> system(dynamic_cast<SystemComponent*>(made.get()));
        if (!system) throw lang::Exception(lang::Format("Failed to find system: \"{0}\"", type));
        // Settings are applied before the system is registered, so Host receives it configured.
        if (auto data = entry.findObject("data")) system->deserialize(*data);
        // Without a name of its own, the system is registered under its type name.
        auto name = entry.findString("name");
        Host::addSystem(name ? *name : std::string(system->getTypeName()), system.get());
    }
}

void ResourceScope::loadSheets(const JSON& list) {
    for (const JSON& entry : list.getArray()) {
        entry.expectType(JSON::String);
        const std::string& path = entry.getString();
        // Sheets are keyed by base name, not by path, so "ui/hero.json" and "fx/hero.json" collide
        // and only the first is loaded.
        const std::string key = PathName(path).basename();
        if (sheets.count(key)) {
            SCOPE_WARNING("Sheet with a same name (%s) already exists, preventing overwrite", key.c_str());
            continue;
        }
        if (lang::Ptr<SheetLoader> loader = loaderFor(path))
            sheets[key] = lang::Ptr<SpriteSheet>(loader->loadSheet(Host::getContext(), path));
    }
}

void ResourceScope::loadComposites(const JSON& list) {
    for (const JSON& entry : list.getArray()) {
        entry.expectType(JSON::String);
        const std::string& path = entry.getString();
        // Indexes are stored under their path: that is the key a repeated entry would overwrite.
        if (composites.count(path)) {
            SCOPE_WARNING("Sheet with a same name already exists, preventing overwrite");
            continue;
        }
        lang::Ptr<SheetLoader> loader = loaderFor(path);
        if (!loader) continue;
        std::unique_ptr<JSON> index(loader->readCompositeIndex(path));
        // A missing or empty index is not stored, so the same path further down the list is tried
        // again.
        if (index && index->getType() == JSON::Object && !index->getObject().empty())
            composites[path] = std::shared_ptr<JSON>(std::move(index));
    }
}

void ResourceScope::loadFonts(const JSON& list) {
    for (const JSON& entry : list.getArray())
        loadFont(entry);
}

void ResourceScope::loadFont(const JSON& entry) {
    const std::string& type = stringMember(entry, "type");
    const std::string& id = stringMember(entry, "id");
    // Checked before the type is looked at, so a bitmap font and a system font cannot share an id.
    if (fonts.count(id)) {
        SCOPE_WARNING("Font with same ID already exists, preventing overwrite");
        return;
    }
    if (type == "bitmap") {
        fonts[id] = lang::Ptr<IFont>(new BitmapFont(Host::getContext(), stringMember(entry, "filename")));
    } else if (type == "system") {
        // Only the size is required here. A missing name becomes empty, missing colours become
        // 0xFFFFFFFF and a missing stroke size becomes 0.
        const int size = int(member(entry, "size", JSON::Number).getInt());
        const gr::Color color = gr::Color(readColor(entry, "color"));
        const std::string name = platformFontName(entry);
        const gr::Color strokeColor = gr::Color(readColor(entry, "strokeColor"));
        auto strokeSize = entry.find("strokeSize");
        if (strokeSize) strokeSize->expectType(JSON::Number);
        fonts[id] = lang::Ptr<IFont>(new SystemFont(Host::getContext(), name, size, color, SystemFont::NORMAL,
                                                    strokeSize ? int(strokeSize->getInt()) : 0, strokeColor));
    }
}

void ResourceScope::loadAudioClips(const JSON& list) {
    for (const JSON& entry : list.getArray()) {
        const std::string& id = stringMember(entry, "id");
        if (audioClips.count(id)) {
            SCOPE_WARNING("Audio clip with same ID already exists, preventing overwrite");
            continue;
        }
        // Read after the duplicate check, so a repeated entry is skipped without its remaining
        // members being checked.
        const bool stream = member(entry, "stream", JSON::Bool).getBool();
        loadAudioClip(id, stream, stringMember(entry, "filename"));
    }
}

void ResourceScope::loadAudioClip(const std::string& id, bool stream, const std::string& file) {
    lang::Ptr<io::InputStream> input(new io::BundleInputStream(file));
    const io::FileFormat format = io::detectFileFormat(*input);
    // A streamed clip is given the open input itself, while any other is decoded completely before
    // this line ends.
    lang::Ptr<audio::AudioClip> clip(stream ? new audio::AudioClip(input, format)
                                            : decodeClip(input, format));
    // An id in use can only arrive by a direct call, as loadAudioClips filters those out. The old
    // clip is then stopped before the map drops its reference; without an audio system there is
    // nothing to stop.
    if (auto* system =
            dynamic_cast<AudioSystemComponent*>(Host::findSystem(AudioSystemComponent::TYPE_NAME))) {
        auto old = audioClips.find(id);
        if (old != audioClips.end()) system->getAudioOutput()->stop(old->second);
    }
    audioClips[id] = clip;
}

uint32_t ResourceScope::readColor(const JSON& entry, const char* key) {
    auto list = entry.findArray(key);
    if (!list) return 0xFFFFFFFFu;
    // Each element shifts the value up by one byte. With three elements the initial 0xFF ends in
    // the top byte: 255, 128, 0 gives 0xFFFF, 0xFFFF80, then 0xFFFF8000. With four it is shifted
    // out, and the first element takes its place.
    uint32_t value = 0xFF;
    for (const JSON& element : list->getArray()) {
        element.expectType(JSON::Number);
        // Only the low byte of an element counts, so 256 acts as 0.
        value = (value << 8) | (uint32_t(element.getInt()) & 0xFF);
    }
    return value;
}

SystemComponent* ResourceScope::getOrCreateSystem(const std::string& name) {
    if (SystemComponent* found = Host::findSystem(name)) return found;
    // A description without a "systems" array gets one here, replacing any value of another type
    // under that key.
    JSON& systems = description["systems"];
    if (systems.getType() != JSON::Array) systems = JSON(JSON::Array);
    JSON entry;
    // The new entry has the form loadSystems reads, with neither name nor data.
    entry["type"] = name;
    systems.getArray().push_back(std::move(entry));
    const auto& factories = Host::getComponentFactories();
    auto factory = factories.find(name);
    lang::Ptr<Component> made = factory != factories.end() ? factory->second() : nullptr;
    lang::Ptr<SystemComponent> system(dynamic_cast<SystemComponent*>(made.get()));
    // Unlike loadSystems, a name that yields no system is not an exception: the caller gets null
    // and has to check for it.
    if (system) Host::addSystem(name, system.get());
    return system.get();
}

Sprite* ResourceScope::findSprite(const std::string& name) const {
    return SheetLoader::findSprite(sheets, name);
}

audio::AudioClip* ResourceScope::findAudioClip(const std::string& id) const {
    auto it = audioClips.find(id);
    // The scope keeps its reference; the caller gets a plain pointer.
    return it == audioClips.end() ? nullptr : it->second.get();
}

ResourceScope* ResourceScope::findNearest(Entity* entity) {
    // The search starts at the entity itself, so its own scope comes before any of its ancestors'.
    // A null entity, or a tree without a scope, gives null.
    for (Entity* e = entity; e; e = e->getParent())
        for (const auto& component : e->getComponents())
            if (std::string_view(component->getTypeName()) == TYPE_NAME)
                return static_cast<ResourceScope*>(component.get());
    return nullptr;
}

} // namespace game
