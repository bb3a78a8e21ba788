#pragma once

#include <cstdint>
#include <vector>

namespace pf::libav {

// The movie's sound: 16-bit stereo at MovieSource::SAMPLE_RATE streamed into one OpenAL source
// through a ring of queued buffers. Without an audio device it only counts nothing and stays quiet.
class MovieAudio {
public:
    MovieAudio();
    ~MovieAudio();
    MovieAudio(const MovieAudio&) = delete;
    MovieAudio& operator=(const MovieAudio&) = delete;

    void queue(const std::vector<int16_t>& samples);
    void play();
    void pause();
    bool hasDevice() const { return m_source != 0; }
    // Sample frames handed to OpenAL so far.
    int64_t getSamplesQueued() const { return m_queued; }

private:
    void* m_device = nullptr;
    void* m_context = nullptr;
    unsigned m_source = 0;
    std::vector<unsigned> m_all;
    std::vector<unsigned> m_free;
    std::vector<int16_t> m_pending;
    int64_t m_queued = 0;
    bool m_playing = false;
};

} // namespace pf::libav
