#pragma once

#include "audio/AudioClip.h"
#include "lang/Ptr.h"

#include <cstdint>
#include <vector>

namespace audio {

// Several clips played one after another as if they were one; they share their first clip's format.
class CompositeAudioClip : public AudioClip {
public:
    explicit CompositeAudioClip(const std::vector<lang::Ptr<AudioClip>>& clips);
    ~CompositeAudioClip() override;

    int32_t read(void* destination, int32_t count, AudioClipCursor& cursor) override;
    int32_t getAudioEncoding() const override;
    int32_t getChannels() const override;
    int32_t getSampleRate() const override;
    int32_t getByteRate() const override;
    int32_t getBlockAlign() const override;
    int32_t getBitsPerSample() const override;
    int32_t getDataSize() const override;
    // Also true for an empty list, so that such a composite is never played.
    bool isEmpty() const override;

    const std::vector<lang::Ptr<AudioClip>>& getClips() const { return m_clips; }

private:
    const AudioClip* first() const { return m_clips.empty() ? nullptr : m_clips.front().get(); }
    int32_t fromFirst(int32_t (AudioClip::*query)() const) const { return first() ? (first()->*query)() : 0; }

    std::vector<lang::Ptr<AudioClip>> m_clips;
};

} // namespace audio
