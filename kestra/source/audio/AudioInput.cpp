/*
 * Stores an input's format and runs checkDeviceFormat on it at construction.
 */
#include "audio/AudioInput.h"

#include "FormatCheck.h"

namespace audio {

AudioInput::AudioInput(const AudioFormat& format) : m_format(format) {
    checkDeviceFormat(format, "AudioInput");
}

} // namespace audio
