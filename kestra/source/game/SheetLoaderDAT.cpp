/*
 * Reads sprite sheets and composites from binary chunk files. A stream becomes a MemoryFile, its
 * magic and length are checked, and walkChunks hands each chunk to a lambda that reads the ids it
 * knows. SPRT chunks fill a sheet and COMP chunks a composite set, whose parts are found by name
 * in sheets the caller has already loaded. The fields carry no tags, so each read must follow the
 * file's order exactly.
 */
#include "game/SheetLoaderDAT.h"

#include "ChunkFile.h"
#include "game/CompoSpriteSet.h"
#include "game/SpriteSheet.h"
#include "io/IOException.h"
#include "io/PathName.h"
#include "io/VirtualFileSystem.h"
#include "lang/Exception.h"

#include <memory>

namespace game {

using detail::fourCC;
using detail::MemoryFile;

namespace {

constexpr int32_t CHUNK_SPRT = fourCC("SPRT");
constexpr int32_t CHUNK_COMP = fourCC("COMP");

lang::Ptr<io::InputStream> openBundle(const std::string& path) {
    return VirtualFileSystem::createInputStream(path, VirtualFileSystem::SCHEME_BUNDLE);
}

// Reads every version-1 "SPRT" chunk into the sheet. With a sheet path, each chunk's image is taken from
// the sheet file's folder (loaded when there is a context); without one the image names are ignored.
void readSprites(io::InputStream& stream, SpriteSheet& sheet, gr::Context* context, const std::string& path) {
    MemoryFile file(stream);
    // Another magic is not an error here: the function returns and the sheet gets no sprites.
    // loadCompositeSet throws in the same case.
    if (file.readMagic() != detail::MAGIC_VO3Z) return;
    file.checkLength("Malformed VO3Z file: {0}");
    io::DataInputStream& in = file.in();
    detail::walkChunks(file, [&](int32_t id, int32_t size) {
        if (id != CHUNK_SPRT) return false;
        // Only version 1 is read. Any other gives 0, and the chunk counts as handled without
        // adding a sprite.
        if (!detail::readVersion(file, size, [](int v) { return v == 1; })) return true;
        // The name is read even when it is not used, since the sprite count follows it in the
        // stream. For images/menu.dat and the name menu.png the image is images/menu.png.
        const std::string imageName = in.readUTF();
        if (!path.empty())
            sheet.loadImage(context, PathName(PathName(path).getParent().path(), imageName).path());
        const int count = in.readShort();
        for (int i = 0; i < count; ++i) {
            const std::string name = in.readUTF();
            // Each value has its own declarator, which fixes the order of the reads. As arguments
            // of one call they could be evaluated in any order and mix up the fields.
            const int x = in.readShort(), y = in.readShort(), w = in.readShort(), h = in.readShort();
            const int px = in.readShort(), py = in.readShort();
            sheet.createSprite(name, x, y, w, h, px, py, Sprite::UPRIGHT);
        }
        return true;
    });
}

// A composite with a missing sprite fails the whole load, so sheets must be complete before
// composites are read.
Sprite* requireSprite(const SheetLoader::SheetMap& sheets, const std::string& name, MemoryFile& file) {
    Sprite* sprite = SheetLoader::findSprite(sheets, name);
    if (!sprite)
        throw lang::Exception(lang::Format("Sprite \"{0}\" not loaded while loading {1}", name, file.name()));
    return sprite;
}

// One composite of the chunked layout: plain parts, and in version 2 extra records that are not used.
CompoSprite* readPlainComposite(MemoryFile& file, int version, const SheetLoader::SheetMap& sheets) {
    io::DataInputStream& in = file.in();
    // Held by a unique_ptr because requireSprite may throw halfway through the parts.
    auto compo = std::make_unique<CompoSprite>();
    const int parts = in.readShort();
    for (int i = 0; i < parts; ++i) {
        const std::string spriteName = in.readUTF();
        const int x = in.readShort(), y = in.readShort();
        compo->addPart(spriteName, requireSprite(sheets, spriteName, file), float(x), float(y));
    }
    if (version == 2) {
        const int extras = in.readShort();
        for (int i = 0; i < extras; ++i) {
            // The values are dropped, but they must be read so that the next composite starts at
            // its own first field.
            in.readUTF();
            in.readShort();
            in.readShort();
        }
    }
    return compo.release();
}

// One composite of the older layout, whose parts carry ids, scale, mirroring and an angle in degrees.
CompoSprite* readFullComposite(MemoryFile& file, const SheetLoader::SheetMap& sheets) {
    io::DataInputStream& in = file.in();
    auto compo = std::make_unique<CompoSprite>();
    const int parts = in.readShort();
    for (int i = 0; i < parts; ++i) {
        const std::string spriteName = in.readUTF();
        const std::string partId = in.readUTF();
        const float x = float(in.readShort()), y = float(in.readShort());
        const float sx = in.readFloat(), sy = in.readFloat(), degrees = in.readFloat();
        const bool flipX = in.readBoolean(), flipY = in.readBoolean();
        // Mirroring becomes a factor of -1 or 1 per axis, passed apart from the scale. The angle
        // is turned into radians, so 90 degrees gives about 1.5708.
        compo->addPart(spriteName, partId, requireSprite(sheets, spriteName, file), {x, y}, {sx, sy},
                       {flipX ? -1.0f : 1.0f, flipY ? -1.0f : 1.0f}, degrees * 0.017453292f);
    }
    return compo.release();
}

} // namespace

SpriteSheet* SheetLoaderDAT::loadSheet(gr::Context* context, const std::string& path) {
    auto sheet = std::make_unique<SpriteSheet>();
    // The temporary stream lives until the end of this statement, so it stays open while the
    // sprites are read.
    readSprites(*openBundle(path), *sheet, context, path);
    return sheet.release();
}

SpriteSheet* SheetLoaderDAT::loadSheet(gr::Context* context, io::InputStream* sheetStream,
                                       io::InputStream* imageStream) {
    auto sheet = std::make_unique<SpriteSheet>();
    sheet->loadImage(context, imageStream);
    // The image came from its own stream, so the empty path makes readSprites ignore the image
    // names in the file.
    readSprites(*sheetStream, *sheet, context, "");
    return sheet.release();
}

std::vector<lang::Ptr<SpriteSheet>> SheetLoaderDAT::loadSheets(gr::Context* context,
                                                               const std::string& path) {
    // One file makes one sheet in this format, so the list has exactly one element.
    return {lang::Ptr<SpriteSheet>(loadSheet(context, path))};
}

// Adds the sprites to the caller's sheet and leaves its image alone, so no context is needed.
void SheetLoaderDAT::loadSprites(const std::string& path, SpriteSheet* sheet) {
    readSprites(*openBundle(path), *sheet, nullptr, "");
}

CompoSpriteSet* SheetLoaderDAT::loadCompositeSetFile(const std::string& path, const SheetMap& sheets) {
    return loadCompositeSet(openBundle(path).ptr(), sheets);
}

CompoSpriteSet* SheetLoaderDAT::loadCompositeSet(io::InputStream* stream, const SheetMap& sheets) {
    MemoryFile file(*stream);
    const int32_t magic = file.readMagic();
    if (magic != detail::MAGIC_VO3Z && magic != detail::MAGIC_VLTR)
        throw io::IOException(lang::Format("Malformed Composite Sprite file: {0}", file.name()));
    // The magic picks the layout for the whole file. The older one takes any version above 0 and
    // has full part records; the other takes versions 1 and 2.
    const bool older = magic == detail::MAGIC_VLTR;
    file.checkLength(older ? "Malformed Composprite file: {0}" : "Malformed VO3Z file: {0}");
    auto set = std::make_unique<CompoSpriteSet>();
    io::DataInputStream& in = file.in();
    detail::walkChunks(file, [&](int32_t id, int32_t size) {
        if (id != CHUNK_COMP) return false;
        const int version =
            detail::readVersion(file, size, [older](int v) { return older ? v > 0 : v == 1 || v == 2; });
        if (!version) return true;
        const int count = in.readShort();
        for (int i = 0; i < count; ++i) {
            const std::string name = in.readUTF();
            // The set collects the composites of all COMP chunks. The reader gives up ownership of
            // each composite as it is passed to the set.
            set->add(name,
                     older ? readFullComposite(file, sheets) : readPlainComposite(file, version, sheets));
        }
        return true;
    });
    return set.release();
}

// This format has no composite index, so callers must expect null.
util::JSON* SheetLoaderDAT::readCompositeIndex(const std::string&) {
    return nullptr;
}

} // namespace game
