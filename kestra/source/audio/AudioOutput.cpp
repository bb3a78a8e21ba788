/*
 * Forwards the calls of the public audio output to an AudioOutputImpl, so that the OpenAL side
 * stays out of the public header's users. Calls split in two: starting, stopping, the running
 * state and the master volume go to the implementation object itself, while playing, pausing,
 * track volumes and voice limits go to the mixer it hands out through getMixer(). No state is kept
 * here besides m_impl, and arguments pass through unchecked, so limits and special values are
 * decided behind it.
 */
#include "audio/AudioOutput.h"

#include "openal/AudioOutputImpl.h"

namespace audio {

AudioOutput::AudioOutput(const AudioFormat& format) : m_impl(std::make_unique<AudioOutputImpl>(format)) {}

// Defined here rather than in the header because std::unique_ptr can delete only a complete type,
// and AudioOutputImpl is complete in this file.
AudioOutput::~AudioOutput() = default;

bool AudioOutput::start() {
    return m_impl->start();
}

// Acts on the output itself; stopAll() and the overloads taking a clip or id go to the mixer
// instead.
void AudioOutput::stop() {
    m_impl->stop();
}

bool AudioOutput::isRunning() {
    return m_impl->isRunning();
}

int32_t AudioOutput::play(const lang::Ptr<AudioClip>& clip, bool loop, int32_t track, int32_t repeatCount,
                          float volume, float speed, float delay, float fadeIn, float fadeOut) {
    return m_impl->getMixer().play(clip, loop, track, repeatCount, volume, speed, delay, fadeIn, fadeOut);
}

void AudioOutput::pause(const lang::Ptr<AudioClip>& clip) {
    m_impl->getMixer().pause(clip);
}

void AudioOutput::pause(int32_t id) {
    m_impl->getMixer().pause(id);
}

void AudioOutput::resume(const lang::Ptr<AudioClip>& clip) {
    m_impl->getMixer().resume(clip);
}

void AudioOutput::resume(int32_t id) {
    m_impl->getMixer().resume(id);
}

void AudioOutput::stop(const lang::Ptr<AudioClip>& clip) {
    m_impl->getMixer().stop(clip);
}

void AudioOutput::stop(int32_t id) {
    m_impl->getMixer().stop(id);
}

bool AudioOutput::isPlaying(const lang::Ptr<AudioClip>& clip) {
    return m_impl->getMixer().isPlaying(clip);
}

bool AudioOutput::isPlaying(int32_t id) {
    return m_impl->getMixer().isPlaying(id);
}

void AudioOutput::stopAll() {
    m_impl->getMixer().stopAll();
}

void AudioOutput::setVolume(const lang::Ptr<AudioClip>& clip, float volume) {
    m_impl->getMixer().setVolume(clip, volume);
}

void AudioOutput::setTrackVolume(int32_t track, float volume) {
    m_impl->getMixer().setTrackVolume(track, volume);
}

float AudioOutput::getTrackVolume(int32_t track) {
    return m_impl->getMixer().getTrackVolume(track);
}

void AudioOutput::setTrackVoiceLimit(int32_t track, int32_t limit) {
    m_impl->getMixer().setTrackVoiceLimit(track, limit);
}

int32_t AudioOutput::getTrackVoiceLimit(int32_t track) {
    return m_impl->getMixer().getTrackVoiceLimit(track);
}

void AudioOutput::setMasterVolume(float volume) {
    m_impl->setMasterVolume(volume);
}

float AudioOutput::getMasterVolume() {
    return m_impl->getMasterVolume();
}

} // namespace audio
