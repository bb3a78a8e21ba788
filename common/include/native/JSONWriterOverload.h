#pragma once

#include "util/JSONWriter.h"

#include <string>

namespace game {

// Writes a walked JSON value as the game exports script tables: integral numbers without a decimal
// point, others with a settable number of significant digits, no text for infinities or NaN.
class JSONWriterOverload : public util::JSONWriter {
public:
    explicit JSONWriterOverload(bool pretty) : util::JSONWriter(pretty) {}

    std::string getString() const { return getText(); }
};

} // namespace game
