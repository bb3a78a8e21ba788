/*
 * Mixes the playing clips into one block of PCM output per call of mix. play queues a voice in
 * m_pending; the next mix moves it to m_active, drops stopped voices, adds each voice's samples to
 * the float buffer m_accumulator and converts the sums to output samples. Pausing, stopping and
 * voice volume changes only set members of the voice under m_lock. mix walks m_active and uses its
 * buffers without the lock, so it must run on one thread at a time and nothing else may add or
 * remove active voices meanwhile.
 */
#include "audio/AudioMixer.h"

#include "lang/Exception.h"
#include "lang/Format.h"
#include "lang/Log.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>

namespace audio {

namespace {

constexpr float kScale8 = 1.0f / 128.0f;
// This is 1 / 32767, the inverse of toSigned16's factor: 32767 reads as 1, and -32768 lands just
// below -1, which toSigned16 turns back into -32768.
constexpr float kScale16 = 3.0518509e-05f;
// Beyond these a voice cannot be mixed: its speed or its frame size is not a sound's.
constexpr int64_t kMaxClipFrameBytes = 4096;
constexpr int64_t kMaxReadBytes = int64_t(1) << 26;

void checkTrack(int32_t track) {
    if (static_cast<uint32_t>(track) >= static_cast<uint32_t>(AudioMixer::TRACK_COUNT))
        throw lang::Exception(
            lang::Format("Track {0} out of bounds! Range [0-{1}]", track, AudioMixer::TRACK_COUNT - 1));
}

// One sample of the read buffer as a value from -1 to 1; 8-bit samples are centred at 128.
float sampleAt(const uint8_t* p, int32_t bitsClass) {
    if (bitsClass == 8) return static_cast<float>(static_cast<int>(p[0]) - 128) * kScale8;
    return static_cast<float>(static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)))) * kScale16;
}

uint8_t toUnsigned8(float x) {
    // NaN would pass through std::clamp and cannot be cast, so it becomes the midpoint, silence.
    // Otherwise 0.5 gives floor(64.5) + 128 = 192, and 1 gives 256, which the clamp cuts to 255
    // before the cast.
    if (std::isnan(x)) return 128;
    const float v = std::floor(x * 128.0f + 0.5f) + 128.0f;
    return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

int16_t toSigned16(float x) {
    // The limits come before the cast, since converting a float outside the int16_t range is
    // undefined. Within them 0.5 gives 16383 and exactly -1 gives -32767.
    if (x > 1.0f) return 32767;
    if (x < -1.0f) return -32768;
    if (std::isnan(x)) return 0;
    return static_cast<int16_t>(std::trunc(x * 32767.0f));
}

// One voice's share of a pass: where its frames come from and go to, and how loud they are.
struct Span {
    const uint8_t* source;
    size_t sourceBytes;
    float* target;
    size_t targetSize;
    int32_t frames, srcFrames, outChannels, clipChannels, sampleBytes, channelLoop, delayFrames;
    float speed, gain;
    // Fades are measured in bytes of the clip, from fadeBase on.
    bool fading;
    float fadeIn, fadeOut, bytesPerSecond;
    int64_t fadeBase, clipFrameBytes;
    int32_t dataSize;
};

// The fade factor of source frame k; 0 or less leaves the frame out.
float fadeAt(const Span& m, int32_t k) {
    const auto z = static_cast<float>(m.fadeBase + k * m.clipFrameBytes);
    const float t = z / m.bytesPerSecond;
    // A fadeIn of 0 takes the first branch for any t from 0 on, so nothing is divided by 0. With
    // fadeIn 2 and t 0.5 the factor is 0.25.
    float fade = t >= m.fadeIn ? 1.0f : t / m.fadeIn;
    // The end of a clip of unknown length is not known: it only fades in.
    if (m.dataSize >= 0) {
        const float r = (static_cast<float>(m.dataSize) - z) / m.bytesPerSecond;
        if (r < m.fadeOut) fade = (r / m.fadeOut) * fade;
    }
    return fade > 0.0f ? fade : 0.0f;
}

// Adds source frame k, scaled by p, to output frame j: a mono clip to every output channel, a clip
// with more channels than the output folded onto them.
template <int BitsClass> void addFrame(const Span& m, int32_t k, int32_t j, float p) {
    const size_t sourceFrame = static_cast<size_t>(k) * m.clipChannels;
    const size_t targetFrame = static_cast<size_t>(j) * m.outChannels;
    for (int32_t n = 0; n < m.channelLoop; ++n) {
        const int32_t c = n < m.outChannels ? n : n % m.outChannels;
        const int32_t fromChannel = c < m.clipChannels ? c : c % m.clipChannels;
        const size_t from = (sourceFrame + fromChannel) * m.sampleBytes;
        const size_t to = targetFrame + c;
        if (from >= m.sourceBytes || to >= m.targetSize) break;
        const float value = sampleAt(m.source + from, BitsClass);
        // Silence is skipped so that an infinite gain does not turn it into NaN, as 0 times
        // infinity would.
        if (value != 0.0f) m.target[to] += value * p;
    }
}

// At speed 1 source frame k is output frame k after the delay, whole. Channels is the clip's and the
// output's count when they are equal, 0 otherwise.
template <int BitsClass, int Channels> void addRun(const Span& m) {
    const int32_t count = std::min(m.srcFrames, m.frames - m.delayFrames);
    const int32_t bytes = BitsClass / 8;
    // An infinite or NaN gain goes to the loop below, which skips silent samples.
    if (Channels != 0 && !m.fading && std::isfinite(m.gain)) {
        // One gain for the whole run, and a silent sample adds 0 at any finite gain.
        const size_t samples = static_cast<size_t>(std::max(count, 0)) * Channels;
        float* to = m.target + static_cast<size_t>(m.delayFrames) * Channels;
        for (size_t i = 0; i < samples; ++i)
            to[i] += sampleAt(m.source + i * bytes, BitsClass) * m.gain;
        return;
    }
    for (int32_t k = 0; k < count; ++k) {
        const float fade = m.fading ? fadeAt(m, k) : 1.0f;
        if (!(fade > 0.0f)) continue;
        const float p = m.gain * fade;
        if constexpr (Channels == 0) {
            addFrame<BitsClass>(m, k, k + m.delayFrames, p);
        } else {
            const uint8_t* from = m.source + static_cast<size_t>(k) * Channels * bytes;
            float* to = m.target + static_cast<size_t>(k + m.delayFrames) * Channels;
            for (int c = 0; c < Channels; ++c) {
                const float value = sampleAt(from + c * bytes, BitsClass);
                if (value != 0.0f) to[c] += value * p;
            }
        }
    }
}

template <int BitsClass> void accumulate(const Span& m) {
    if (m.speed == 1.0f) {
        if (m.clipChannels == m.outChannels && m.clipChannels == 2)
            addRun<BitsClass, 2>(m);
        else if (m.clipChannels == m.outChannels && m.clipChannels == 1)
            addRun<BitsClass, 1>(m);
        else
            addRun<BitsClass, 0>(m);
        return;
    }
    const auto delay = static_cast<float>(m.delayFrames);
    for (int32_t k = 0; k < m.srcFrames; ++k) {
        const auto fk = static_cast<float>(k);
        // Source frame k covers output time from k / speed to (k + 1) / speed after the delay. At
        // speed 0.5 frame 0 spans outputs 0 to 2, where output 2 gets weight 0 and is skipped; at
        // speed 2 frames 0 and 1 both land on output 0.
        const float first = std::max(std::trunc(fk / m.speed + delay), 0.0f);
        const float last =
            std::min(std::trunc((fk + 1.0f) / m.speed + delay), static_cast<float>(m.frames - 1));
        if (!(first <= last)) continue;
        const float fade = m.fading ? fadeAt(m, k) : 1.0f;
        if (!(fade > 0.0f)) continue;
        for (auto j = static_cast<int32_t>(first), end = static_cast<int32_t>(last); j <= end; ++j) {
            // s and e bound output frame j in source frames. At speed 2 output 0 spans 0 to 2, so
            // frames 0 and 1 weigh 1 each and the gain's 1 / 2 averages them.
            const float s = (static_cast<float>(j) - delay) * m.speed;
            const float e = (static_cast<float>(j + 1) - delay) * m.speed;
            // How much of source frame k the output frame spans; with the gain's 1 / speed the
            // weights of one output frame add up to 1 at any speed.
            const float w = std::min(e, fk + 1.0f) - std::max(s, fk);
            if (w > 0.0f) addFrame<BitsClass>(m, k, j, m.gain * w * fade);
        }
    }
}

} // namespace

AudioMixer::Voice::Voice(const Voice& other) {
    *this = other;
}

// Written out because the atomic members cannot be copied by a defaulted operator. A member added
// to Voice must be added here too, or it is lost when mix copies pending voices into m_active.
AudioMixer::Voice& AudioMixer::Voice::operator=(const Voice& other) {
    clip = other.clip;
    cursor = other.cursor;
    volume = other.volume.load();
    fadeIn = other.fadeIn;
    fadeOut = other.fadeOut;
    delayLeft = other.delayLeft;
    delay = other.delay;
    speed = other.speed;
    id = other.id;
    track = other.track;
    loop = other.loop;
    paused = other.paused.load();
    stopped = other.stopped.load();
    repeatCount = other.repeatCount;
    loopsDone = other.loopsDone;
    clipBytes = other.clipBytes;
    return *this;
}

AudioMixer::AudioMixer() {
    for (auto& volume : m_trackVolume)
        volume = 1.0f;
    for (auto& limit : m_voiceLimit)
        limit = -1;
}

AudioMixer::~AudioMixer() {
    lang::MutexLock lock(m_lock);
    m_enabled = false;
    m_active.clear();
    m_pending.clear();
}

int32_t AudioMixer::play(const lang::Ptr<AudioClip>& clip, bool loop, int32_t track, int32_t repeatCount,
                         float volume, float speed, float delay, float fadeIn, float fadeOut) {
    // A refusal returns -1 and leaves no voice behind. With the mixer enabled, a bad track throws
    // instead, from getTrackVoiceCount, before it can index m_voiceLimit.
    if (!m_enabled) return -1;
    // Compared as unsigned, so a limit of -1 allows any number.
    if (static_cast<uint32_t>(getTrackVoiceCount(track)) >= static_cast<uint32_t>(m_voiceLimit[track].load()))
        return -1;
    if (!clip || clip->isEmpty()) return -1;

    lang::MutexLock lock(m_lock);
    Voice voice;
    voice.clip = clip;
    voice.cursor = new AudioClipCursor();
    voice.volume = volume;
    voice.fadeIn = fadeIn;
    voice.fadeOut = fadeOut;
    voice.delayLeft = delay;
    voice.delay = delay;
    voice.speed = speed;
    voice.id = m_nextId;
    voice.track = track;
    voice.loop = loop;
    voice.repeatCount = repeatCount;
    // Ids wrap to 0 instead of overflowing, which keeps them clear of -1, the refusal value.
    m_nextId = m_nextId == INT32_MAX ? 0 : m_nextId + 1;
    m_pending.push_back(voice);
    return voice.id;
}

// Pending voices are included, so a voice can be paused or stopped before its first pass. Both
// callbacks run with m_lock held.
template <class Match, class Change> void AudioMixer::forEachVoice(Match match, Change change) {
    lang::MutexLock lock(m_lock);
    for (auto* list : {&m_active, &m_pending})
        for (Voice& voice : *list)
            if (match(voice)) change(voice);
}

int32_t AudioMixer::getTrackVoiceCount(int32_t track) {
    checkTrack(track);
    int32_t count = 0;
    // Paused voices still count toward the limit; stopped ones free their place at once, even
    // before mix removes them.
    forEachVoice([track](const Voice& v) { return v.track == track && !v.stopped; },
                 [&count](Voice&) { ++count; });
    return count;
}

// The cursor stays where it is, so resume goes on from the same byte; a remaining delay does not
// run down while paused.
void AudioMixer::pause(const lang::Ptr<AudioClip>& clip) {
    forEachVoice([&clip](const Voice& v) { return v.clip == clip; }, [](Voice& v) { v.paused = true; });
}

void AudioMixer::pause(int32_t id) {
    forEachVoice([id](const Voice& v) { return v.id == id; }, [](Voice& v) { v.paused = true; });
}

void AudioMixer::resume(const lang::Ptr<AudioClip>& clip) {
    forEachVoice([&clip](const Voice& v) { return v.clip == clip; }, [](Voice& v) { v.paused = false; });
}

void AudioMixer::resume(int32_t id) {
    forEachVoice([id](const Voice& v) { return v.id == id; }, [](Voice& v) { v.paused = false; });
}

// Only the flag is set: a pass already mixing this voice may still finish it, and the next mix
// removes it from the list.
void AudioMixer::stop(const lang::Ptr<AudioClip>& clip) {
    forEachVoice([&clip](const Voice& v) { return v.clip == clip; }, [](Voice& v) { v.stopped = true; });
}

void AudioMixer::stop(int32_t id) {
    forEachVoice([id](const Voice& v) { return v.id == id; }, [](Voice& v) { v.stopped = true; });
}

// A paused or still pending voice counts as playing.
bool AudioMixer::isPlaying(const lang::Ptr<AudioClip>& clip) {
    bool playing = false;
    forEachVoice([&clip](const Voice& v) { return v.clip == clip && !v.stopped; },
                 [&playing](Voice&) { playing = true; });
    return playing;
}

bool AudioMixer::isPlaying(int32_t id) {
    bool playing = false;
    forEachVoice([id](const Voice& v) { return v.id == id && !v.stopped; },
                 [&playing](Voice&) { playing = true; });
    return playing;
}

void AudioMixer::setVolume(const lang::Ptr<AudioClip>& clip, float volume) {
    forEachVoice([&clip](const Voice& v) { return v.clip == clip; },
                 [volume](Voice& v) { v.volume = volume; });
}

void AudioMixer::stopAll() {
    forEachVoice([](const Voice&) { return true; }, [](Voice& v) { v.stopped = true; });
}

void AudioMixer::setTrackVolume(int32_t track, float volume) {
    checkTrack(track);
    // std::clamp would let NaN through, so it is replaced first; 1.5 is stored as 1.
    m_trackVolume[track] = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
}

float AudioMixer::getTrackVolume(int32_t track) {
    checkTrack(track);
    return m_trackVolume[track];
}

// Only play looks at the limit: lowering it stops no running voice, and 0 refuses new ones.
void AudioMixer::setTrackVoiceLimit(int32_t track, int32_t limit) {
    checkTrack(track);
    m_voiceLimit[track] = limit;
}

int32_t AudioMixer::getTrackVoiceLimit(int32_t track) const {
    checkTrack(track);
    return m_voiceLimit[track];
}

void AudioMixer::setMasterVolume(float volume) {
    m_masterVolume = volume;
}

// play checks this flag but mix does not, so voices already queued go on after disabling.
void AudioMixer::setEnabled(bool enabled) {
    m_enabled = enabled;
}

void AudioMixer::mix(const AudioFormat& output, void* destination, int32_t byteCount) {
    const int32_t frameBytes = output.channels * (output.bitsPerSample / 8);
    if (frameBytes <= 0 || byteCount <= 0 || output.samplesPerSecond <= 0) return;
    // A partial last frame is left unwritten: 1002 bytes at 4 bytes per frame give 250 frames and
    // 2 untouched bytes.
    const int32_t frames = byteCount / frameBytes;
    const size_t samples = static_cast<size_t>(frames) * static_cast<size_t>(output.channels);
    // Starts at silence because voices add to it; sums may leave the range -1 to 1 and are cut
    // only in writeOutput.
    m_accumulator.assign(samples, 0.0f);
    {
        // The lists change under the lock because forEachVoice may be walking them on another
        // thread. Pending voices join first, so one stopped before its first pass is dropped
        // unheard.
        lang::MutexLock lock(m_lock);
        m_active.insert(m_active.end(), m_pending.begin(), m_pending.end());
        m_pending.clear();
        std::erase_if(m_active, [](const Voice& v) { return v.stopped.load(); });
    }
    const float dt = static_cast<float>(frames) / static_cast<float>(output.samplesPerSecond);
    for (Voice& voice : m_active) {
        try {
            mixVoice(output, voice, frames, dt);
        } catch (const std::exception& e) {
            // One broken clip must not silence the others or end the thread.
            voice.stopped = true;
            KESTRA_LOG("", lang::log::ERROR, "Audio voice %d stopped: %s", voice.id, e.what());
        }
    }
    writeOutput(output, destination, samples);
}

// Gathers up to count bytes in m_readBuffer, going on past the clip's end while the voice loops.
// With repeatCount 2 and no loop the clip is heard three times, each repetition starting in a
// later pass.
void AudioMixer::readVoice(Voice& voice, int32_t count, int32_t frameBytes) {
    int32_t gathered = 0;
    // Bytes read since the clip was rewound in this pass; -1 before any rewind.
    int32_t sinceRewind = -1;
    while (gathered < count) {
        const int32_t n = voice.clip->read(m_readBuffer.data() + gathered, count - gathered, *voice.cursor);
        if (n > 0) {
            gathered += n;
            voice.clipBytes += n;
            if (sinceRewind >= 0) sinceRewind += n;
            continue;
        }
        // The clip has ended: repeat it, loop it or stop. A looping clip of less than one frame
        // would be read again and again for nothing: its reading of the pass ends like an empty one's.
        const bool emptyClip = sinceRewind >= 0 && sinceRewind < frameBytes;
        bool rewind = voice.loopsDone < voice.repeatCount;
        if (rewind) {
            ++voice.loopsDone;
        } else {
            voice.loopsDone = 0;
            rewind = voice.loop;
            // Bytes gathered before the stop are still mixed in this pass; the next mix drops the
            // voice.
            if (!rewind) voice.stopped = true;
        }
        if (rewind) {
            voice.cursor->position = 0;
            voice.cursor->clipIndex = 0;
            voice.clipBytes = 0;
            sinceRewind = 0;
        }
        voice.delayLeft = voice.delay;
        // Without the loop flag a repetition waits for the next pass.
        if (!voice.loop || emptyClip) break;
    }
}

void AudioMixer::mixVoice(const AudioFormat& output, Voice& voice, int32_t frames, float dt) {
    if (voice.paused || voice.stopped ||
        static_cast<uint32_t>(voice.track) >= static_cast<uint32_t>(TRACK_COUNT))
        return;
    // A delay that is not a positive number is none.
    const float waited = voice.delayLeft > 0.0f ? voice.delayLeft : 0.0f;
    voice.delayLeft = std::max(waited - dt, 0.0f);
    if (waited >= dt) return;

    const float speed = voice.speed;
    // The share of the delay that falls into this pass, in output frames: at 48000 Hz, 0.25
    // seconds give 12000. In a pass of 48000 frames at speed 2, wanted is then 2 * 36000 = 72000.
    const auto delayFrames = static_cast<int32_t>(static_cast<float>(output.samplesPerSecond) * waited);
    // The source frames that the rest of the pass spans at this speed.
    const float wanted = std::ceil(speed * static_cast<float>(frames - delayFrames));
    // Also refuses NaN and speeds of 0 or less; the voice then stays in the list without moving
    // on.
    if (!(wanted >= 1.0f)) return;

    AudioClip& clip = *voice.clip;
    const int32_t clipChannels = clip.getChannels();
    const int32_t clipBits = clip.getBitsPerSample();
    const int32_t sampleBytes = clipBits / 8;
    const int64_t clipFrameBytes = int64_t(clipChannels) * sampleBytes;
    // mix catches these exceptions and stops the voice. Fewer than 8 bits give sampleBytes 0, a
    // frame without size.
    if (clipChannels < 1 || sampleBytes < 1 || clipFrameBytes > kMaxClipFrameBytes)
        throw lang::Exception(
            lang::Format("Cannot mix a clip of {0} channels of {1} bits", clipChannels, clipBits));
    // Checked in double before the casts to int32_t below, so that an infinite or very high speed
    // throws instead of overflowing them; 4-byte frames allow 16777216 frames.
    if (!(static_cast<double>(wanted) * static_cast<double>(clipFrameBytes) <=
          static_cast<double>(kMaxReadBytes)))
        throw lang::Exception(lang::Format("Playback speed {0} is out of range", speed));
    const auto srcFrames = static_cast<int32_t>(wanted);

    const int32_t outChannels = output.channels;
    // 1 / speed offsets the number of source frames that fall on one output frame. A clip with
    // more channels adds several times to each output channel; for 2 onto 1 the factor 1 / 2 makes
    // up for it.
    const float f =
        outChannels >= clipChannels
            ? 1.0f / speed
            : (static_cast<float>(outChannels) / static_cast<float>(clipChannels)) * (1.0f / speed);
    const float gain = ((m_trackVolume[voice.track] * voice.volume) * m_masterVolume) * f;

    const auto readBytes = static_cast<int32_t>(srcFrames * clipFrameBytes);
    m_readBuffer.assign(static_cast<size_t>(readBytes), 0);
    readVoice(voice, readBytes, static_cast<int32_t>(clipFrameBytes));

    // Dropping the low bits matches sampleBytes: 12 bits count as 8, with 1 byte. Other classes
    // such as 24 return only after readVoice, so the clip still advances and ends though nothing
    // is added.
    const int32_t bitsClass = clipBits & ~7;
    if (bitsClass != 8 && bitsClass != 16) return;

    Span span;
    span.source = m_readBuffer.data();
    span.sourceBytes = m_readBuffer.size();
    span.target = m_accumulator.data();
    span.targetSize = m_accumulator.size();
    span.frames = frames;
    span.srcFrames = srcFrames;
    span.outChannels = outChannels;
    span.clipChannels = clipChannels;
    span.sampleBytes = sampleBytes;
    span.channelLoop = std::max(clipChannels, outChannels);
    span.speed = speed;
    span.delayFrames = delayFrames;
    span.gain = gain;
    span.fading = voice.fadeIn > 0 || voice.fadeOut > 0;
    span.fadeIn = voice.fadeIn;
    span.fadeOut = voice.fadeOut;
    span.bytesPerSecond =
        static_cast<float>(output.samplesPerSecond) * static_cast<float>(clipFrameBytes) * speed;
    span.fadeBase = voice.clipBytes;
    span.clipFrameBytes = clipFrameBytes;
    span.dataSize = clip.getDataSize();
    if (bitsClass == 8)
        accumulate<8>(span);
    else
        accumulate<16>(span);
}

void AudioMixer::writeOutput(const AudioFormat& output, void* destination, size_t samples) const {
    auto* out = static_cast<uint8_t*>(destination);
    if (output.bitsPerSample == 8) {
        for (size_t i = 0; i < samples; ++i)
            out[i] = toUnsigned8(m_accumulator[i]);
    } else if (output.bitsPerSample == 16) {
        for (size_t i = 0; i < samples; ++i) {
            // The low byte goes first, whatever the host's order: 0x1234 is stored as 0x34, 0x12.
            const auto v = static_cast<uint16_t>(toSigned16(m_accumulator[i]));
            out[2 * i] = static_cast<uint8_t>(v & 0xFF);
            out[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        }
    }
}

} // namespace audio
