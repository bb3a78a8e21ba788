/*
 * Plays a list of clips one after another as if they were one. The caller's cursor holds the whole
 * playing state, the clip index and the position within that clip, so several cursors can go
 * through the same list. Format questions are answered through fromFirst.
 */
#include "audio/CompositeAudioClip.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace audio {

CompositeAudioClip::CompositeAudioClip(const std::vector<lang::Ptr<AudioClip>>& clips) : m_clips(clips) {}

CompositeAudioClip::~CompositeAudioClip() = default;

// Position is left for the clip to advance. If 100 bytes remain and 300 are wanted, the call
// returns 100 and moves to the next clip, which starts with the next call. A return of 0 may
// therefore just mark a change of clip.
int32_t CompositeAudioClip::read(void* destination, int32_t count, AudioClipCursor& cursor) {
    int32_t gathered = 0;
    while (gathered < count) {
        if (cursor.clipIndex < 0 || static_cast<size_t>(cursor.clipIndex) >= m_clips.size()) break;
        AudioClip* clip = m_clips[static_cast<size_t>(cursor.clipIndex)].get();
        const int32_t n =
            clip ? clip->read(static_cast<uint8_t*>(destination) + gathered, count - gathered, cursor) : 0;
        if (n == 0) {
            // On the last clip the cursor stays put, so the index remains valid.
            if (static_cast<size_t>(cursor.clipIndex) + 1 < m_clips.size()) {
                cursor.position = 0;
                ++cursor.clipIndex;
            }
            break;
        }
        gathered += n;
    }
    return gathered;
}

int32_t CompositeAudioClip::getAudioEncoding() const {
    return fromFirst(&AudioClip::getAudioEncoding);
}

int32_t CompositeAudioClip::getChannels() const {
    return fromFirst(&AudioClip::getChannels);
}

int32_t CompositeAudioClip::getSampleRate() const {
    return fromFirst(&AudioClip::getSampleRate);
}

int32_t CompositeAudioClip::getByteRate() const {
    return fromFirst(&AudioClip::getByteRate);
}

int32_t CompositeAudioClip::getBlockAlign() const {
    return fromFirst(&AudioClip::getBlockAlign);
}

int32_t CompositeAudioClip::getBitsPerSample() const {
    return fromFirst(&AudioClip::getBitsPerSample);
}

// One clip of unknown length (negative) makes the whole unknown; null clips count as 0.
int32_t CompositeAudioClip::getDataSize() const {
    int64_t total = 0;
    for (const auto& clip : m_clips) {
        const int32_t size = clip ? clip->getDataSize() : 0;
        if (size < 0) return -1;
        total += size;
    }
    return static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
}

bool CompositeAudioClip::isEmpty() const {
    return !first() || first()->isEmpty();
}

} // namespace audio
