/*
 * Converts input as a font document and checks the framing of the bytes that come out. The layout
 * expected is a magic, a length, a chunk id and a chunk size of four bytes each, followed by the
 * chunk's content. The content itself is not examined.
 */
#include "DataPack.h"
#include "FuzzSupport.h"
#include "lang/Exception.h"

#include <string>

// The data packer's font documents: a document either converts or is refused with an engine exception
// naming it, and what it converts to is one font chunk whose lengths cover the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<uint8_t> chunks;
    try {
        chunks = datapack::fontChunks(text, "fuzz.font.json");
    } catch (const lang::Exception& e) {
        // Only lang::Exception is a valid refusal, and its message must start with the name passed
        // to fontChunks.
        fuzz::check(std::string(e.what()).rfind("Font fuzz.font.json: ", 0) == 0,
                    "the refusal names the file", "Font fuzz.font.json: ...", e.what());
        return 0;
    }
    // Has to come before the reads below, which reach up to byte 15.
    fuzz::check(chunks.size() >= 16, "a converted font holds its chunk header");
    // Reads a big-endian number: 00 00 01 02 gives 258. The bytes are widened before shifting so
    // that a high first byte does not overflow a signed int.
    const auto int32At = [&](size_t at) {
        return uint32_t(chunks[at]) << 24 | uint32_t(chunks[at + 1]) << 16 | uint32_t(chunks[at + 2]) << 8 |
               uint32_t(chunks[at + 3]);
    };
    fuzz::check(std::string(chunks.begin(), chunks.begin() + 4) == "VO3Z", "the file's magic");
    // Neither length counts itself or what precedes it: a result of 40 bytes must hold 32 here and
    // 24 in the chunk's size.
    fuzz::check(int32At(4) == chunks.size() - 8, "the file's length covers the rest");
    fuzz::check(std::string(chunks.begin() + 8, chunks.begin() + 12) == "FONT", "the chunk's id");
    fuzz::check(int32At(12) == chunks.size() - 16, "the chunk's size covers the rest");
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    seeds.add("font", std::string_view(R"({"meta": {"type": "font"}, "image": "glyphs.png", "leading": 24,
        "tracking": 1, "chars": [{"codePoint": 65, "x": 0, "y": 0, "width": 10, "height": 14, "baseline": 12}]})"));
    seeds.add(
        "empty-chars",
        std::string_view(
            R"({"meta": {"type": "font"}, "image": "a.png", "leading": 1, "tracking": 0, "chars": []})"));
    for (const char* word : {"\"meta\"", "\"type\"", "\"font\"", "\"image\"", "\"leading\"", "\"tracking\"",
                             "\"chars\"", "\"codePoint\"", "\"baseline\"", "\"width\"", "\"height\""})
        seeds.word(word);
}
