/*
 * Gives each input to a sheet loader in three ways: as a sheet stream, as a stream of composites,
 * and as a file in the scratch folder. The first way fills the map of sheets that the second
 * resolves its parts against, so their order matters. Each has its own try, so a refusal by one
 * does not skip the next. The loader and the matching seeds are chosen when the target is built,
 * and the recording context lasts for the whole process.
 */
#include "FuzzSupport.h"
#include "game/CompoSpriteSet.h"
#include "game/SheetLoaderDAT.h"
#include "game/SheetLoaderJSON.h"
#include "game/SpriteSheet.h"
#include "io/MemoryAliasInputStream.h"
#include "io/Roots.h"
#include "kestra/game/ChunkWriter.h"
#include "kestra/gr/RecordingContext.h"
#include "lang/Exception.h"
#include "util/JSON.h"

#include <memory>

// One target per sheet format: FUZZ_SHEET_JSON reads JSON sheets, composite sets and indexes, otherwise
// chunked sheets and composite files. Every input loads or throws an engine exception; sprites that
// load lie on the sheet that made them, and composite parts point at sprites of the given sheets.
namespace {

using game::test::container;
using game::test::Writer;

// The one place where the entry point depends on the format: everything after it works through the
// SheetLoader base.
lang::Ptr<game::SheetLoader> makeLoader() {
#ifdef FUZZ_SHEET_JSON
    return new game::SheetLoaderJSON;
#else
    return new game::SheetLoaderDAT;
#endif
}

// Every sprite belongs to its sheet and draws in each anchor and through a transform.
void checkSheet(const game::SpriteSheet& sheet, gr::Context* context) {
    // The corners of the unit square row by row, not around its edge.
    const math::float2 corners[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (const auto& [name, sprite] : sheet.getSprites()) {
        // The key in the map has to equal the sprite's own name, and the sheet is compared by
        // address.
        fuzz::check(sprite->getSheet() == &sheet && sprite->getName() == name,
                    "sprites belong to their sheet");
        sprite->draw(context, game::Anchor{game::Anchor::VPIVOT, game::Anchor::HPIVOT}, nullptr, nullptr, 1,
                     2);
        sprite->drawScaled(context, game::Anchor{game::Anchor::VCENTER, game::Anchor::RIGHT}, nullptr,
                           nullptr, 1, 2, 3, 4);
        // The draws have no result to check; they only have to come back or throw an engine
        // exception.
        sprite->draw(context, math::Transform::flat(1, 2, 3, 4, 5, 6), corners, nullptr, nullptr);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static lang::Ptr<gr::test::RecordingContext> context = [] {
        io::setBundleRoot(fuzz::scratchFolder());
        // A sheet that names a.png finds a file there, though its content is just three letters.
        fuzz::writeFile(fuzz::scratchFolder() + "a.png", "png");
        return lang::Ptr<gr::test::RecordingContext>(new gr::test::RecordingContext);
    }();
    lang::Ptr<game::SheetLoader> loader = makeLoader();
    game::SheetLoader::SheetMap sheets;
    try {
        io::MemoryAliasInputStream in(data, size, "fuzz"), image("", 0, "image");
        // The right side of an assignment is evaluated first since C++17, so when loadSheet
        // throws, the map gets no entry and the composites are read against an empty map.
        sheets["s"] = loader->loadSheet(context.ptr(), &in, &image);
        checkSheet(*sheets["s"], context.ptr());
    } catch (const lang::Exception&) {
    }
    try {
        // A new stream over the same bytes, so that reading starts at the beginning again.
        io::MemoryAliasInputStream in(data, size, "fuzz");
        lang::Ptr<game::CompoSpriteSet> set(loader->loadCompositeSet(&in, sheets));
        // A null set is treated as an empty one. The conditional yields a temporary map, which the
        // range-for keeps alive for the whole loop. If no sheet was loaded, the lookup of "s" adds
        // an empty pointer, and a part that has a sprite on any sheet then fails the check.
        for (const auto& [name, compo] : set ? set->getCompoSprites() : game::CompoSpriteSet::CompoMap())
            for (int i = 0; i < compo->getEntryCount(); ++i)
                fuzz::check(compo->getEntry(i)->sprite->getSheet() == sheets["s"].ptr(),
                            "parts use given sprites");
    } catch (const lang::Exception&) {
    }
    try {
        // The scratch folder is not emptied between inputs; writeFile truncates the file, so
        // nothing of a longer earlier input remains.
        fuzz::writeFile(fuzz::scratchFolder() + "sheet",
                        std::string_view(reinterpret_cast<const char*>(data), size));
        for (const lang::Ptr<game::SpriteSheet>& sheet : loader->loadSheets(context.ptr(), "sheet"))
            checkSheet(*sheet, context.ptr());
        // The caller owns the index that comes back, so it is held in a unique_ptr. It is not read
        // when loadSheets or checkSheet throws, as they share this try.
        std::unique_ptr<util::JSON> index(loader->readCompositeIndex("sheet"));
    } catch (const lang::Exception&) {
    }
    // The context is shared by all inputs, so recorded blits would otherwise pile up.
    context->blits.clear();
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
#ifdef FUZZ_SHEET_JSON
    for (const char* word :
         {"\"meta\"", "\"app\"", "\"image\"", "\"frames\"", "\"filename\"", "\"frame\"", "\"rotated\"",
          "\"pivot\"", "\"compo\"", "\"compos\"", "\"items\"", "\"sprites\"", "\"scale\"", "\"flip\"",
          "\"angle\"", "\"spriteSheets\"", "\"sheet\"", "Sheetwright", "Adobe"})
        seeds.word(word);
    // The first frame has a folder in its name, a rotation and a pivot, and the second leaves the
    // last two out.
    seeds.add("sheet", R"({"meta": {"app": "Sheetwright", "image": "a.png"}, "frames": [
        {"filename": "d/s.png", "frame": {"x": 1, "y": 2, "w": 3, "h": 4}, "rotated": true, "pivot": {"x": 1, "y": 2}},
        {"filename": "t", "frame": {"x": 0, "y": 0, "w": 5, "h": 5}}]})");
    // Wraps a whole sheet document in a list; the sheet has no frames.
    seeds.add("list", R"({"spriteSheets": [{"meta": {"app": "Adobe", "image": "a.png"}, "frames": []}]})");
    // One text for two steps: it has a frame "s" to load as a sheet, and a composite whose item
    // names that frame. The sheet key is "s" as well, which matches the entry point's map.
    seeds.add("composites", R"({"meta": {"app": "Adobe", "sheet": "s", "image": "a.png"}, "frames": [
        {"filename": "s", "frame": {"x": 1, "y": 2, "w": 3, "h": 4}}], "compo": [{"name": "c", "items": [
        {"name": "s", "x": 1, "y": 2, "id": "1", "scale": [1, 2], "flip": [-1, 1], "angle": 90}]}]})");
#else
    for (const char* word : {"VO3Z", "VLTR", "SPRT", "COMP"})
        seeds.word(word);
    // The sprites s and t, shared by the two seeds below.
    const std::string sprites =
        game::test::spriteChunk(1, "a.png", {{"s", 1, 2, 3, 4, 1, 2}, {"t", 0, 0, 8, 8, 4, 4}});
    // The chunk XXXX follows the sprites to cover a tag that is not in the dictionary.
    seeds.add("sheet", container(Writer().chunk("SPRT", sprites).chunk("XXXX", "abc").bytes));
    const std::string parts =
        Writer().i16(2).i16(1).str("c").i16(1).str("s").i16(1).i16(2).i16(1).str("e").i16(0).i16(0).bytes;
    // With both chunks in one container, the first step can load the sprites and the second can
    // read parts that name s.
    seeds.add("composites", container(Writer().chunk("SPRT", sprites).chunk("COMP", parts).bytes));
    // Starts with 1 where the parts above start with 2, and has floats and single bytes among its
    // fields. The order of the calls is the byte layout, so none can be moved.
    const std::string older = Writer()
                                  .i16(1)
                                  .i16(1)
                                  .str("c")
                                  .i16(1)
                                  .str("s")
                                  .str("2")
                                  .i16(1)
                                  .i16(2)
                                  .f32(1)
                                  .f32(2)
                                  .f32(90)
                                  .i8(1)
                                  .i8(0)
                                  .bytes;
    // Has no sprite chunk, so its part names a sprite that no sheet here provides. It also passes
    // a container tag, which the other seeds leave to the default.
    seeds.add("older", container(Writer().chunk("COMP", older).bytes, "VLTR"));
#endif
}
