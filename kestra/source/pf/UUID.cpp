/*
 * Makes random version 4 UUIDs in their text form.
 */
#include "pf/UUID.h"

#include "linux/Random.h"
#include "util/BaseN.h"

#include <cstdint>

namespace pf {

struct UUID::Impl {};

UUID::UUID() : m_impl(std::make_unique<Impl>()) {}

UUID::~UUID() = default;

std::string UUID::generate() {
    uint8_t bytes[16];
    linux::fillRandom(bytes, sizeof bytes);
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80); // the RFC 4122 variant
    std::string text = util::Base16::encode(std::string(bytes, bytes + sizeof bytes));
    // Each position counts the hyphens already inserted, so they must go in ascending order: 32
    // digits become 36 characters, grouped 8-4-4-4-12.
    for (size_t at : {8, 13, 18, 23})
        text.insert(at, 1, '-');
    return text;
}

} // namespace pf
