/*
 * Loads a resource-scope description taken from the input against a small fixed bundle in the
 * scratch folder. The bundle and the recording graphics context are made once, on the first input,
 * and serve the later ones. Each input is parsed, deserialized into a fresh scope, compared with
 * what the scope serializes, and probed with two lookups. The scope is released before the Host's
 * systems are cleared, so that one input leaves no systems to the next.
 */
#include "FuzzSupport.h"
#include "game/legacy/Host.h"
#include "game/legacy/ResourceScope.h"
#include "game/legacy/SystemComponent.h"
#include "io/Roots.h"
#include "kestra/gr/RecordingContext.h"
#include "util/JSON.h"

#include <fstream>

// A resource-scope description read by a scope over a bundle of a few good and bad files: each input
// loads or throws an engine exception, and whatever it registered or loaded goes with the scope.
namespace {

// The path is joined without a separator, so the scratch folder's name has to end in one. Binary
// mode keeps the WAV bytes from being changed on platforms that translate line ends.
void writeFile(const std::string& path, const std::string& content) {
    std::ofstream(fuzz::scratchFolder() + path, std::ios::binary) << content;
}

// A minimal valid sound: PCM, one channel, 8000 samples a second of 16 bits, hence 16000 bytes a
// second and 2 bytes a frame. The fmt fields add up to the 16 bytes declared for them, and 64 zero
// bytes make 32 silent samples. The body is 100 bytes, the whole file 108.
const std::string WAV = [] {
    // Writes the lowest byte first, as RIFF needs: 8000 is 0x1F40, so four bytes come out as 40 1F
    // 00 00.
    auto le = [](uint32_t v, int bytes) {
        std::string s;
        for (int i = 0; i < bytes; ++i)
            s.push_back(char(v >> (8 * i)));
        return s;
    };
    const std::string fmt = le(1, 2) + le(1, 2) + le(8000, 4) + le(16000, 4) + le(2, 2) + le(16, 2);
    const std::string body = "WAVEfmt " + le(16, 4) + fmt + "data" + le(64, 4) + std::string(64, '\0');
    return "RIFF" + le(uint32_t(body.size()), 4) + body;
}();

gr::Context* bundle() {
    static gr::test::RecordingContext context;
    // A static initializer runs once per process, so the files are written on the first call and
    // stay the same for later inputs.
    static const bool written = [] {
        io::setBundleRoot(fuzz::scratchFolder());
        writeFile("a.png", "png");
        writeFile("s.json", R"({"meta": {"app": "Sheetwright", "image": "a.png"}, "frames": [
            {"filename": "x", "frame": {"x": 0, "y": 0, "w": 2, "h": 2}}]})");
        // Refers to the sheet s and its frame x, both supplied by s.json; renaming either there
        // breaks this composition.
        writeFile("c.json", R"({"meta": {"app": "Sheetwright", "sheet": "s"}, "compo": [{"name": "t",
            "items": [{"name": "x", "x": 0, "y": 0}]}]})");
        // Stops in the middle of a key, so it cannot parse as JSON.
        writeFile("bad.json", R"({"meta": {"app": "Sheetwright", "image": "a.png"}, "frames": [{"fi)");
        writeFile("s.dat", "VO3Z\0\0\0\x04SPRT");
        writeFile("f.font.json", R"({"meta": {"type": "font"}, "image": "a.png", "leading": 0, "tracking": 0,
            "chars": []})");
        writeFile("b.wav", WAV);
        // The cut at 30 bytes falls inside the fmt chunk: its fields start at byte 20, so only 10
        // of the declared 16 remain, while the RIFF size still says 100.
        writeFile("t.wav", WAV.substr(0, 30));
        return true;
    }();
    (void)written;
    return &context;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    game::Host::setContext(bundle());
    const char* text = reinterpret_cast<const char*>(data);
    util::JSON description;
    // Text that is not JSON never reaches a scope, so the run stops here.
    try {
        description = util::JSON::parse(text, text + size);
    } catch (const lang::Exception&) {
        return 0;
    }
    {
        // The enclosing block ends the scope's life before the systems are cleared below.
        lang::Ptr<game::ResourceScope> scope(new game::ResourceScope);
        try {
            scope->deserialize(description);
            fuzz::check(scope->serialize().toString() == description.toString(), "the description is kept");
        } catch (const lang::Exception&) {
        }
        // These lookups also run after a failed deserialize, when the scope may be partly filled.
        // Their results are ignored and they stand outside the try, so an exception from them
        // fails the run. The names match the frame in s.json and a clip id in the first seed.
        scope->findSprite("x");
        scope->findAudioClip("a");
    }
    // The systems are reached through the Host and not through the scope, so they would otherwise
    // carry over into the next input.
    game::Host::getSystems().clear();
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    for (const char* word : {"\"systems\"",
                             "\"sheets\"",
                             "\"compos\"",
                             "\"fonts\"",
                             "\"audioclips\"",
                             "\"type\"",
                             "\"data\"",
                             "\"name\"",
                             "\"id\"",
                             "\"stream\"",
                             "\"filename\"",
                             "\"bitmap\"",
                             "\"color\"",
                             "\"strokeColor\"",
                             "\"strokeSize\"",
                             "\"size\"",
                             "\"game::GraphicsSystemComponent\"",
                             "\"game::TagSystemComponent\"",
                             "\"s.json\"",
                             "\"bad.json\"",
                             "\"s.dat\"",
                             "\"c.json\"",
                             "\"b.wav\"",
                             "\"t.wav\"",
                             "\"f.font.json\""})
        seeds.word(word);
    // Lists s.json twice to meet a repeated sheet, and opens b.wav both streamed and not streamed.
    seeds.add("scope", R"({"systems": [{"type": "game::GraphicsSystemComponent", "name": "g"},
        {"type": "game::TagSystemComponent", "data": {}}], "sheets": ["s.json", "s.json"], "compos": ["c.json"],
        "fonts": [{"type": "bitmap", "id": "f", "filename": "f.font.json", "color": [1, 2, 3]}],
        "audioclips": [{"id": "a", "stream": false, "filename": "b.wav"},
                       {"id": "b", "stream": true, "filename": "b.wav"}]})");
    // Combines a broken sheet, a number in place of a file name, the cut sound and a system type
    // that does not exist.
    seeds.add("bad", R"({"sheets": ["bad.json", "s.dat", 3], "audioclips": [{"id": "t", "stream": false,
        "filename": "t.wav"}], "systems": [{"type": "game::Nope"}]})");
}
