#pragma once

#include "lang/Object.h"

#include <cstddef>
#include <cstdint>

namespace lang {

// Reads and writes single code points in one text encoding.
class Converter : public Object {
public:
    ~Converter() override;

    // Reads one code point from the bytes [first, last); `used` receives the bytes consumed, also on
    // failure, where it tells how far a caller must skip.
    virtual bool decode(const uint8_t* first, const uint8_t* last, std::size_t& used,
                        uint32_t& codePoint) const = 0;
    // Writes one code point into the buffer [first, last); `written` receives the bytes written
    // (0 on failure).
    virtual bool encode(uint8_t* first, uint8_t* last, std::size_t& written, uint32_t codePoint) const = 0;
};

} // namespace lang
