/*
 * Holds what the sheet loaders share: a key and archive flag, a sprite search across sheets, and
 * the reading of JSON through those settings. A loader made without arguments looks up the shared
 * settings at each read, so changing them also affects loaders that already exist.
 */
#include "game/SheetLoader.h"

#include "game/SpriteSheet.h"
#include "io/MemoryAliasInputStream.h"
#include "util/JSON.h"
#include "util/ReadResourceBytes.h"

namespace game {

namespace {

struct SharedSettings {
    SheetLoader::Key key;
    bool archive = false;
};

SharedSettings& shared() {
    static SharedSettings settings;
    return settings;
}

} // namespace

SheetLoader::SheetLoader() = default;

SheetLoader::SheetLoader(const Key& key, bool archive) : m_key(key), m_archive(archive), m_useShared(false) {}

void SheetLoader::setSharedKey(const Key& key) {
    shared().key = key;
}

void SheetLoader::setSharedArchive(bool archive) {
    shared().archive = archive;
}

// Sheets are searched in map order and null ones are skipped, so the first sheet holding the name
// wins.
Sprite* SheetLoader::findSprite(const SheetMap& sheets, const std::string& name) {
    for (const auto& [sheetName, sheet] : sheets)
        if (Sprite* sprite = sheet ? sheet->getSprite(name) : nullptr) return sprite;
    return nullptr;
}

util::JSON SheetLoader::readJSON(io::InputStream& stream) {
    const std::vector<uint8_t> bytes = m_useShared
                                           ? util::readResourceBytes(stream, shared().key, shared().archive)
                                           : util::readResourceBytes(stream, m_key, m_archive);
    io::MemoryAliasInputStream memory(bytes.data(), bytes.size(), "");
    return util::JSON::parse(memory);
}

} // namespace game
