/*
 * Fuzzes the sheet loader by writing each input to images/s.json and reading that one file in
 * three passes. The scratch folder, keys and recording context are set up on the first input and
 * kept for the whole process. A sheet loaded by the first pass is handed to the third as the entry
 * "s" of its sheet map, which ties the composite check to the earlier result. Each pass has its
 * own try block, so when one reader rejects the input the others still run.
 */
#include "FuzzSupport.h"
#include "GameDataSupport.h"
#include "data/DataFiles.h"
#include "data/SheetLoaderJSONOverload.h"
#include "game/CompoSpriteSet.h"
#include "game/SpriteSheet.h"
#include "io/Roots.h"
#include "kestra/gr/RecordingContext.h"
#include "lang/Exception.h"
#include "util/JSON.h"

// The game's sheet loader: the input is a sheet or composite-set JSON, stored encoded as the game
// stores it, read as a sheet, as a sheet description and as a composite set. Every input loads or
// throws an engine exception; composite parts point at sprites of the given sheet.
namespace {

// Used both to encode the input and to set up the loader; the two must agree, or the mutated JSON
// would not reach the parsers as written.
const std::vector<uint8_t> KEY(32, 0x71);

std::string encode(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> out = fuzz::storedContent(KEY, data, size);
    return std::string(out.begin(), out.end());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static lang::Ptr<gr::test::RecordingContext> context = [] {
        io::setBundleRoot(fuzz::scratchFolder());
        setDataDecryptionKey(KEY);
        game::SheetLoader::setSharedKey(KEY);
        game::SheetLoader::setSharedArchive(true);
        new fuzz::HeadlessApp;
        // The seed names a.png as its image, so a file of that name exists, though it holds just
        // the three letters "png".
        fuzz::writeFile(fuzz::scratchFolder() + "images/a.png", "png");
        return lang::Ptr<gr::test::RecordingContext>(new gr::test::RecordingContext);
    }();
    fuzz::writeFile(fuzz::scratchFolder() + "images/s.json", encode(data, size));
    game::SheetLoaderJSONOverload loader;
    // Declared outside the try block because the third pass needs it; it stays null when loadSheet
    // throws.
    lang::Ptr<game::SpriteSheet> sheet;
    try {
        sheet = loader.loadSheet(context.ptr(), "images/s.json");
    } catch (const lang::Exception&) {
    }
    try {
        const game::SheetInfo info = loader.readSheetInfo("images/s.json");
        for (const auto& [name, frame] : info.frames)
            fuzz::check(frame.filename == name, "frames are stored under their names");
    } catch (const lang::Exception&) {
    }
    try {
        game::SheetLoader::SheetMap sheets;
        // After a failed first pass the map stays empty rather than holding a null sheet.
        if (sheet) sheets["s"] = sheet;
        const lang::Ptr<game::CompoSpriteSet> set = loader.loadCompositeSetFile("images/s.json", sheets);
        // Looking a part's sprite up by name in the sheet must give the part's own sprite. Testing
        // sheet first avoids a null access and makes any part found without a sheet fail the
        // check.
        if (set)
            for (const auto& [name, compo] : set->getCompoSprites())
                for (int i = 0; i < compo->getEntryCount(); ++i)
                    fuzz::check(sheet && sheet->getSprite(compo->getEntry(i)->sprite->getName()) ==
                                             compo->getEntry(i)->sprite,
                                "parts use the given sheet's sprites");
    } catch (const lang::Exception&) {
    }
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    // One text serves all three passes: the composite "c" has a part "p" that matches the frame's
    // filename. The pivot's y of 1e9 lies far outside the 4 by 4 frame.
    seeds.add(
        "sheet",
        R"({"meta": {"app": "Sheetwright", "image": "a.png", "size": {"w": 8, "h": 8}, "format": "RGBA"},
        "frames": [{"filename": "p", "frame": {"x": 0, "y": 0, "w": 4, "h": 4}, "pivot": {"x": 2.5, "y": 1e9},
                    "stream": {"atlas": 0, "length": 16, "position": 0, "width": 4, "height": 4}}],
        "compo": [{"name": "c", "sprites": [{"name": "p", "x": 1, "y": 2, "scale": [2, 3], "flip": [-1, 1],
                                             "angle": 90, "id": "k"}]}]})");
    seeds.word("\"Adobe\"");
    seeds.word("\"pivot\"");
    seeds.word("\"stream\"");
}
