/*
 * Converts data into the forms in which the game's files are stored. packDataFile zips content
 * through makeZip and then encrypts the archive, while fontChunks checks a font's JSON and writes
 * it out through ChunkWriter as a chunk within an outer container. Chunk sizes are known only at
 * the end, so they are first written as zeros and patched later. Failures surface as
 * lang::Exception.
 */
#include "DataPack.h"

#include "ZipWriter.h"
#include "lang/Exception.h"
#include "lang/Format.h"
#include "util/AesCipher.h"
#include "util/HexKey.h"
#include "util/JSON.h"

#include <limits>

namespace datapack {

namespace {

// Big-endian, as the engine's data input stream reads them.
class ChunkWriter {
public:
    void int32(int64_t value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(uint8_t(uint32_t(value) >> shift));
    }
    // Values outside -32768 to 32767 throw, with what naming the field; -1 is stored as FF FF.
    void int16(int64_t value, const char* what) {
        if (value < std::numeric_limits<int16_t>::min() || value > std::numeric_limits<int16_t>::max())
            throw lang::Exception(lang::Format("{0} {1} does not fit the font file", what, double(value)));
        bytes.push_back(uint8_t(uint16_t(value) >> 8));
        bytes.push_back(uint8_t(uint16_t(value)));
    }
    // The prefix counts bytes, not characters, so a UTF-8 name with accents has a larger count
    // than its letters.
    void text(const std::string& value) {
        int16(int64_t(value.size()), "A name of length");
        bytes.insert(bytes.end(), value.begin(), value.end());
    }
    // The array's fifth element is the terminating null, which is not written.
    void fourCC(const char (&id)[5]) { bytes.insert(bytes.end(), id, id + 4); }
    // Overwrites four bytes that must already exist; nothing is appended.
    void patch32(size_t at, size_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + size_t(i)] = uint8_t(uint32_t(value) >> (24 - 8 * i));
    }

    std::vector<uint8_t> bytes;
};

} // namespace

std::vector<uint8_t> keyFromHex(const std::string& text, const std::string& what) {
    std::string digits = text;
    // A key file usually ends in a line break, which would otherwise count as part of the key.
    // Leading blanks stay.
    while (!digits.empty() && (digits.back() == '\n' || digits.back() == '\r' || digits.back() == ' '))
        digits.pop_back();
    return util::keyFromHex(digits, what);
}

std::vector<uint8_t> packDataFile(const std::vector<uint8_t>& content, const std::string& entryName,
                                  const std::vector<uint8_t>& key) {
    const std::vector<uint8_t> zip = makeZip({{entryName, std::string(content.begin(), content.end())}});
    // makeZip reports failure as an empty vector. Empty content still yields a non-empty archive,
    // so it passes.
    if (zip.empty()) throw lang::Exception(lang::Format("Could not archive {0}", entryName));
    util::AesCipher cipher(key, util::AesCipher::KEY_LENGTH_FROM_KEY, util::AesCipher::PAD_MODE_PKCS7);
    std::vector<uint8_t> out;
    cipher.encrypt(zip, out);
    return out;
}

std::vector<uint8_t> fontChunks(const std::string& json, const std::string& source) {
    // The whole conversion is inside the try, so that parse errors and ChunkWriter's range errors
    // also name the source.
    try {
        const util::JSON document = util::JSON::parse(json);
        const auto meta = document.findObject("meta");
        const auto type = meta ? meta->findString("type") : lang::Optional<const std::string&>();
        if (!type || *type != "font") throw lang::Exception("meta.type is not \"font\"");
        const auto image = document.findString("image");
        if (!image) throw lang::Exception("it names no image");
        const util::JSON& chars = document.at("chars");
        chars.expectType(util::JSON::Array);

        ChunkWriter out;
        out.fourCC("VO3Z");
        out.int32(0);
        out.fourCC("FONT");
        out.int32(0);
        // 16 here: two identifiers and two sizes of four bytes each.
        const size_t chunkStart = out.bytes.size();
        out.int16(2, "Version");
        out.text(*image);
        out.int16(document.at("leading").getInt(), "Leading");
        out.int16(document.at("tracking").getInt(), "Tracking");
        out.int16(int64_t(chars.getArray().size()), "A glyph count of");
        // Each glyph takes 14 bytes: a 32-bit code point and five 16-bit values, in the order of
        // the key list.
        for (const util::JSON& c : chars.getArray()) {
            out.int32(c.at("codePoint").getInt());
            for (const char* key : {"x", "y", "width", "height", "baseline"})
                out.int16(c.at(key).getInt(), key);
        }
        // Neither size counts its own field or what precedes it. With image "a.png" and two glyphs
        // the chunk holds 2 + 7 + 2 + 2 + 2 + 28 = 43 bytes; the outer size is then 59 - 8 = 51.
        out.patch32(chunkStart - 4, out.bytes.size() - chunkStart);
        out.patch32(4, out.bytes.size() - 8);
        return out.bytes;
    } catch (const lang::Exception& e) {
        throw lang::Exception(lang::Format("Font {0}: {1}", source, e.what()));
    }
}

} // namespace datapack
