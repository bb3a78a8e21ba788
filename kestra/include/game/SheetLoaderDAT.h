#pragma once

#include "game/SheetLoader.h"

namespace game {

// Sheets from "SPRT" chunks and composite sets from "COMP" chunks of chunked files (and of the
// older "VLTR" composite files). Files are read as they are, without the decode settings.
class SheetLoaderDAT : public SheetLoader {
public:
    SpriteSheet* loadSheet(gr::Context* context, const std::string& path) override;
    SpriteSheet* loadSheet(gr::Context* context, io::InputStream* sheet, io::InputStream* image) override;
    // Always exactly one sheet.
    std::vector<lang::Ptr<SpriteSheet>> loadSheets(gr::Context* context, const std::string& path) override;
    void loadSprites(const std::string& path, SpriteSheet* sheet) override;
    CompoSpriteSet* loadCompositeSetFile(const std::string& path, const SheetMap& sheets) override;
    CompoSpriteSet* loadCompositeSet(io::InputStream* stream, const SheetMap& sheets) override;
    // These files carry no index: always null.
    util::JSON* readCompositeIndex(const std::string& path) override;
};

} // namespace game
