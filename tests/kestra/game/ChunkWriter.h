/*
 * Builds binary test input in memory. The Writer calls append to one byte string and return the
 * writer, so a record reads as one chain in file order. spriteChunk makes a body, Writer::chunk
 * puts an id and size before it, and container wraps the joined chunks in a file header.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace game::test {

// Big-endian fields as the chunked files hold them.
class Writer {
public:
    Writer& i8(int v) { return byte(uint8_t(v)); }
    Writer& i16(int v) { return byte(uint8_t(v >> 8)).byte(uint8_t(v)); }
    // Shifts the unsigned value so that no sign bits are dragged in: 0x01020304 goes out as 01 02
    // 03 04.
    Writer& i32(int32_t v) { return i16(int16_t(uint32_t(v) >> 16)).i16(int16_t(v)); }
    Writer& f32(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return i32(int32_t(bits));
    }
    Writer& boolean(bool v) { return byte(v ? 1 : 0); }
    Writer& str(const std::string& s) {
        // The prefix has 16 bits, so s must stay under 65536 bytes for the length to match.
        i16(int(s.size()));
        return raw(s);
    }
    Writer& raw(const std::string& s) {
        bytes += s;
        return *this;
    }
    // id, size of the body, body.
    Writer& chunk(const char* id, const std::string& body) {
        raw(std::string(id, 4)).i32(int32_t(body.size()));
        return raw(body);
    }

    std::string bytes;

private:
    Writer& byte(uint8_t b) {
        bytes.push_back(char(b));
        return *this;
    }
};

// A chunked file: magic, the length of what follows (plus lengthError), the chunks.
inline std::string container(const std::string& chunks, const char* magic = "VO3Z", int lengthError = 0) {
    // Exactly four bytes of magic are copied, so it must have at least that many.
    return Writer().raw(std::string(magic, 4)).i32(int32_t(chunks.size()) + lengthError).raw(chunks).bytes;
}

struct SpriteRecord {
    std::string name;
    int x, y, width, height, pivotX, pivotY;
};

// A "SPRT" chunk body.
inline std::string spriteChunk(int version, const std::string& imageName,
                               const std::vector<SpriteRecord>& sprites) {
    Writer w;
    w.i16(version).str(imageName).i16(int(sprites.size()));
    for (const SpriteRecord& s : sprites)
        w.str(s.name).i16(s.x).i16(s.y).i16(s.width).i16(s.height).i16(s.pivotX).i16(s.pivotY);
    return w.bytes;
}

} // namespace game::test
