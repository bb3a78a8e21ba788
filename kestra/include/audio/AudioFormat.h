#pragma once

#include <cstdint>

namespace audio {

// The shape of PCM data: interleaved channels of bitsPerSample-bit samples.
struct AudioFormat {
    int32_t channels = 2;
    int32_t bitsPerSample = 16;
    int32_t samplesPerSecond = 44100;
};

} // namespace audio
