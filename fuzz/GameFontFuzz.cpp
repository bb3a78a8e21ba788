/*
 * Gives the same bytes to both font readers, first as a chunked stream and then as a JSON file in
 * the scratch folder. A font that loads goes through exercise, which checks its glyphs, then
 * measures and draws a fixed text. The recording context is made once, so its blits are cleared
 * after each input.
 */
#include "FuzzSupport.h"
#include "game/BitmapFont.h"
#include "io/MemoryAliasInputStream.h"
#include "io/Roots.h"
#include "kestra/game/ChunkWriter.h"
#include "kestra/gr/RecordingContext.h"
#include "lang/Exception.h"

// Chunked fonts from a stream and ".font.json" documents from a file: each loads or throws an engine
// exception, and a loaded font measures and draws a text with every glyph it has on one of its sheets.
namespace {

using game::test::container;
using game::test::Writer;

void exercise(game::BitmapFont& font, gr::Context* context) {
    // Compares addresses: each sprite has to point back at the very sheet that lists it.
    for (const lang::Ptr<game::SpriteSheet>& sheet : font.getSheets())
        for (const auto& [name, sprite] : sheet->getSprites())
            fuzz::check(sprite->getSheet() == sheet.ptr(), "glyphs lie on the font's sheets");
    // Mixes ASCII, a three-byte and a four-byte UTF-8 sequence and a line break, so that text is
    // covered whether or not the font has the glyphs.
    const std::string text = "Ab\xE2\x82\xAC \n\xF0\x9F\x98\x80";
    font.getStringBounds(text, game::Anchor{game::Anchor::VCENTER, game::Anchor::HCENTER}, 0, 99);
    font.getStringHeight(text, 1, 3);
    font.draw(context, text, game::Anchor{game::Anchor::TOP, game::Anchor::RIGHT}, 5, 5, 2, 2);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static lang::Ptr<gr::test::RecordingContext> context = [] {
        io::setBundleRoot(fuzz::scratchFolder());
        // A font that names a.png finds a file there, though its content is just three letters.
        fuzz::writeFile(fuzz::scratchFolder() + "a.png", "png");
        return lang::Ptr<gr::test::RecordingContext>(new gr::test::RecordingContext);
    }();
    try {
        // The image stream is empty. Both streams are declared before the font and so are
        // destroyed after it.
        io::MemoryAliasInputStream in(data, size, "fuzz"), image("", 0, "image");
        lang::Ptr<game::BitmapFont> font(new game::BitmapFont(context.ptr(), &in, &image));
        exercise(*font, context.ptr());
    } catch (const lang::Exception&) {
    }
    // A try of its own, so that a refusal by the stream reader does not skip the JSON reader.
    try {
        fuzz::writeFile(fuzz::scratchFolder() + "f.font.json",
                        std::string_view(reinterpret_cast<const char*>(data), size));
        lang::Ptr<game::BitmapFont> font(new game::BitmapFont(context.ptr(), "f.font.json"));
        exercise(*font, context.ptr());
    } catch (const lang::Exception&) {
    }
    context->blits.clear();
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    for (const char* word :
         {"VO3Z", "FONT", "\"meta\"", "\"type\"", "\"font\"", "\"image\"", "\"sheets\"", "\"leading\"",
          "\"tracking\"", "\"chars\"", "\"codePoint\"", "\"baseline\"", "\"sheetIndex\""})
        seeds.word(word);
    // Two layouts of the chunk, told apart by their first value, 1 or 2. The second writes 0x1F600
    // with i32, as it does not fit in 16 bits.
    Writer v1, v2;
    v1.i16(1)
        .str("a.png")
        .i16(30)
        .i16(2)
        .i16(2)
        .i16(65)
        .i16(0)
        .i16(0)
        .i16(8)
        .i16(10)
        .i16(7)
        .i16(0xFFFF)
        .i16(8)
        .i16(0)
        .i16(4)
        .i16(4)
        .i16(4);
    v2.i16(2).str("a.png").i16(0).i16(-1).i16(1).i32(0x1F600).i16(0).i16(0).i16(9).i16(9).i16(6);
    // Both layouts go into one container as two FONT chunks.
    seeds.add("chunked", container(Writer().chunk("FONT", v1.bytes).chunk("FONT", v2.bytes).bytes));
    // The first character gives a sheetIndex and the second leaves it out.
    seeds.add("json",
              R"({"meta": {"type": "font"}, "sheets": ["a.png", "a.png"], "leading": 12, "tracking": 1,
        "chars": [{"codePoint": 65, "x": 0, "y": 0, "width": 8, "height": 10, "baseline": 7, "sheetIndex": 2},
                  {"codePoint": 98, "x": 8, "y": 0, "width": 6, "height": 12, "baseline": 10}]})");
}
