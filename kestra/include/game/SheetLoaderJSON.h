#pragma once

#include "game/SheetLoader.h"

namespace game {

// Sheets in the sheet packers' JSON array form, "spriteSheets" lists of them, and JSON composite
// sets. Its own operations read files as plain JSON; derived loaders read through readJSON.
class SheetLoaderJSON : public SheetLoader {
public:
    using SheetLoader::SheetLoader;

    SpriteSheet* loadSheet(gr::Context* context, const std::string& path) override;
    SpriteSheet* loadSheet(gr::Context* context, io::InputStream* sheet, io::InputStream* image) override;
    std::vector<lang::Ptr<SpriteSheet>> loadSheets(gr::Context* context, const std::string& path) override;
    void loadSprites(const std::string& path, SpriteSheet* sheet) override;
    CompoSpriteSet* loadCompositeSetFile(const std::string& path, const SheetMap& sheets) override;
    // Null when the document has neither "compo" nor "compos".
    CompoSpriteSet* loadCompositeSet(io::InputStream* stream, const SheetMap& sheets) override;
    // Composite name -> {"items", "sheet"}; null without composites.
    util::JSON* readCompositeIndex(const std::string& path) override;

protected:
    // Fills the sheet from one sheet document; with a path, its "meta"."image" is loaded relative to it.
    static void readSheet(gr::Context* context, const util::JSON& document, SpriteSheet& sheet,
                          const std::string& path);
    static SpriteSheet* loadSheetFrom(gr::Context* context, const util::JSON& document,
                                      const std::string& path);
    static CompoSpriteSet* readCompositeSet(const util::JSON& document, const SheetMap& sheets);
    static util::JSON* readIndex(const util::JSON& document);
};

} // namespace game
