#pragma once

#include "lang/Object.h"

#include <cstdint>

namespace audio {

// The play position of one voice: a byte position within the current clip of a composite.
class AudioClipCursor : public lang::Object {
public:
    int32_t position = 0;
    int32_t clipIndex = 0;
};

} // namespace audio
