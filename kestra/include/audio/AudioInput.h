#pragma once

#include "audio/AudioFormat.h"
#include "lang/Object.h"

namespace audio {

// Sound capture: the format is checked as for an output, but nothing is captured on this platform.
class AudioInput : public lang::Object {
public:
    explicit AudioInput(const AudioFormat& format);

    bool start() { return true; }
    void stop() {}

private:
    AudioFormat m_format;
};

} // namespace audio
