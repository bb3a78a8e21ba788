/*
 * Refuses formats outside a fixed set before a device object is made from them: 1 or 2 channels, 8
 * or 16 bits and a listed sample rate.
 */
#include "FormatCheck.h"

#include "lang/Exception.h"
#include "lang/Format.h"

#include <algorithm>
#include <iterator>

namespace audio {

namespace {

constexpr int32_t kRates[] = {8000,  11025, 12000, 16000, 22050, 24000,
                              32000, 44100, 48000, 64000, 88200, 96000};

} // namespace

void checkDeviceFormat(const AudioFormat& format, const char* owner) {
    // The first failing test picks the message, so channels are reported before bits, and bits
    // before the rate.
    const char* problem = nullptr;
    if (format.channels != 1 && format.channels != 2)
        problem = "Unsupported count of channels while creating {0}";
    else if (format.bitsPerSample != 8 && format.bitsPerSample != 16)
        problem = "Unsupported bits per sample while creating {0}";
    else if (std::find(std::begin(kRates), std::end(kRates), format.samplesPerSecond) == std::end(kRates))
        problem = "Unsupported samples per second while creating {0}";
    if (problem) throw lang::Exception(lang::Format(problem, owner));
}

} // namespace audio
