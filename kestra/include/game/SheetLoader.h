#pragma once

#include "lang/Object.h"
#include "lang/Optional.h"
#include "lang/Ptr.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace gr {
class Context;
}

namespace io {
class InputStream;
}

namespace util {
class JSON;
}

namespace game {

class CompoSpriteSet;
class Sprite;
class SpriteSheet;

// Reads sprite sheets and composite-sprite sets. New sheets, sets and indexes come back without a
// reference; the caller's lang::Ptr (or owner) takes the first. A loader that throws leaves nothing
// behind, except that loadSprites keeps what it added to the given sheet.
class SheetLoader : public lang::Object {
public:
    using Key = lang::Optional<std::vector<uint8_t>>;
    // Searched in key order.
    using SheetMap = std::map<std::string, lang::Ptr<SpriteSheet>>;

    // Reads through the process-wide settings.
    SheetLoader();
    // Reads with a key (when engaged) and the archive flag of its own.
    SheetLoader(const Key& key, bool archive);

    // Installed once by the application at start-up, before any loader reads.
    static void setSharedKey(const Key& key);
    static void setSharedArchive(bool archive);

    virtual SpriteSheet* loadSheet(gr::Context* context, const std::string& path) = 0;
    // The image comes from the image stream; the image name in the sheet is not used.
    virtual SpriteSheet* loadSheet(gr::Context* context, io::InputStream* sheet, io::InputStream* image) = 0;
    virtual std::vector<lang::Ptr<SpriteSheet>> loadSheets(gr::Context* context, const std::string& path) = 0;
    // Adds the file's sprites to the sheet without touching its image.
    virtual void loadSprites(const std::string& path, SpriteSheet* sheet) = 0;
    virtual CompoSpriteSet* loadCompositeSetFile(const std::string& path, const SheetMap& sheets) = 0;
    virtual CompoSpriteSet* loadCompositeSet(io::InputStream* stream, const SheetMap& sheets) = 0;
    // Null when the file holds no composites (or the format has no index).
    virtual util::JSON* readCompositeIndex(const std::string& path) = 0;

    // The sprite from the first sheet, in key order, that has it; null when none has.
    static Sprite* findSprite(const SheetMap& sheets, const std::string& name);

protected:
    // The whole stream decrypted and unpacked by this loader's settings, parsed as JSON.
    util::JSON readJSON(io::InputStream& stream);

private:
    Key m_key;
    bool m_archive = false;
    bool m_useShared = true;
};

} // namespace game
