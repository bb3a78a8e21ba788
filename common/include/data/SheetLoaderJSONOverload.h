#pragma once

#include "game/SheetLoaderJSON.h"

#include <cstdint>
#include <map>
#include <string>

namespace game {

// One frame of a sheet described without its image.
struct SheetFrame {
    // -1 when the frame has no block in the stream file.
    int32_t atlas = -1;
    int32_t length = 0;
    int32_t position = 0;
    int32_t x = 0, y = 0;
    int32_t pivotX = 0, pivotY = 0;
    // Filled from the stream block's header by the streamed sheets.
    int32_t padX = 0, padY = 0;
    int32_t w = 0, h = 0;
    std::string format;
    std::string group;
    int32_t streamWidth = 0, streamHeight = 0;
    std::string filename;
    std::string image;
};

struct SheetInfo {
    int32_t width = 0, height = 0;
    std::string name;
    std::string format;
    std::string image;
    std::map<std::string, SheetFrame> frames;
};

// The game's JSON sheet loader: every file comes through the game data files, so the cloud packs are
// searched before the bundle, and sheets can be described without loading their images.
class SheetLoaderJSONOverload : public SheetLoaderJSON {
public:
    SheetLoaderJSONOverload() = default;

    SpriteSheet* loadSheet(gr::Context* context, const std::string& path) override;
    using SheetLoaderJSON::loadSheet;
    CompoSpriteSet* loadCompositeSetFile(const std::string& path, const SheetMap& sheets) override;

    // Null when the document has no "compo".
    CompoSpriteSet* parseCompositeSet(const util::JSON& document, const SheetMap& sheets);
    SheetInfo readSheetInfo(const std::string& path);
    // The data file decoded by the shared read settings and parsed.
    util::JSON readJSONFile(const std::string& path);
};

} // namespace game
