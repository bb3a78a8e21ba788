#pragma once

#include "lang/Optional.h"
#include "util/JSON.h"

#include <cstdint>
#include <string>
#include <vector>

namespace gamerservices {

// The gamer-services configuration, read once per process from the bundle.
class Configuration {
public:
    static const char* const PATH;

    // The loaded value; the first call reads it with this key and packed flag, later calls reuse it.
    // A failed read keeps nothing, so the next call tries again.
    static const util::JSON& get(const lang::Optional<std::vector<uint8_t>>& key, bool packed);
    // Drops the loaded value: for a value that fails the format, and for tools and tests that read
    // another configuration.
    static void forget();
};

} // namespace gamerservices
