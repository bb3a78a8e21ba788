#pragma once

#include "pf/libav/MovieSource.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace nbx::ads::libav {

// One video ad's movie as the player sees it: a status that turns ready or failed, a rate that is
// 1 while playback runs and 0 while paused or waiting for the decoder, the current time and duration,
// and a notice when playback reached its end or broke off. Time moves by the shell's ticks only.
// Main thread only; the decoding runs on the source's worker.
class MediaItem {
public:
    enum Status { UNKNOWN, READY_TO_PLAY, FAILED };
    enum Notice { NONE, PLAYED_TO_END, FAILED_TO_PLAY_TO_END };

    MediaItem(const std::string& url, bool local, pf::libav::MovieSource::Whitelists whitelists);

    // Advances playback by dt and answers what this step ended, once per item.
    Notice tick(double dt);

    Status status() const;
    // The libav error behind a failed status or notice; 0 while there is none.
    int error() const;
    void play() { m_playing = true; }
    void pause() { m_playing = false; }
    bool isPlaying() const { return m_playing; }
    float rate() const { return m_playing && !m_stalled ? 1.0f : 0.0f; }
    double currentTime() const { return m_time; }
    double duration() const;

    // The latest picture due, and whether it changed since the last call.
    const pf::libav::VideoFrame& frame() const { return m_frame; }
    bool takeFrameChanged();
    std::vector<int16_t> takeAudio() { return m_source->takeAudio(); }
    bool hasAudio() const { return m_source->hasAudio(); }

    // Whether playback waits for pictures the decoder has not made yet.
    bool isStarving() const;
    // Waits for the decoder to report progress, at most timeoutMillis; for callers without a shell.
    void waitForDecoder(int timeoutMillis);

private:
    std::unique_ptr<pf::libav::MovieSource> m_source;
    pf::libav::VideoFrame m_frame;
    bool m_frameChanged = false;
    double m_time = 0;
    bool m_playing = false;
    bool m_stalled = false;
    bool m_ended = false;
    uint64_t m_seen = 0;
};

} // namespace nbx::ads::libav
