#pragma once

#include "audio/AudioFormat.h"

namespace audio {

// Throws lang::Exception unless the device takes the format; owner names the class in the message.
void checkDeviceFormat(const AudioFormat& format, const char* owner);

} // namespace audio
