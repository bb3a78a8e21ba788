#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct AVFormatContext;

namespace pf::libav {

// One decoded picture in RGBA, rows top to bottom.
struct VideoFrame {
    double time = 0;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

// Demuxes and decodes one movie on a worker thread: pictures through libswscale to RGBA, sound
// through libswresample to 16-bit stereo. Network loads end through the interrupt callback when the
// source is aborted, so a stalled server never holds the thread.
class MovieSource {
public:
    enum LoadState { LOADING = 0, PLAYABLE = 1, PLAY_THROUGH = 2, FAILED = 3 };
    static constexpr int SAMPLE_RATE = 44100;
    // Pictures larger than this in either direction are refused as damaged or hostile.
    static constexpr int MAX_DIMENSION = 8192;

    struct Status {
        LoadState loadState = LOADING;
        bool endOfStream = false;
        // The libav error that ended the load or the playback; 0 while there is none. Together with
        // endOfStream: the stream broke off, and what was decoded before still plays.
        int error = 0;
        double duration = 0;
        // Time of the last picture decoded so far.
        double bufferedUntil = 0;
    };

    // What libavformat may open, as its comma-separated lists of protocol and demuxer names; empty
    // allows everything. A source outside them fails before anything is decoded.
    struct Whitelists {
        std::string protocols;
        std::string formats;
    };

    // onChange runs on the worker thread whenever the status changes.
    MovieSource(std::string url, bool local, double startPosition, std::function<void()> onChange,
                Whitelists whitelists = {});
    // Aborts a running load or decode and joins the worker.
    ~MovieSource();
    MovieSource(const MovieSource&) = delete;
    MovieSource& operator=(const MovieSource&) = delete;

    void abort();
    // Ends a stream probe that waits for more of a stalled stream, so that what arrived plays; false
    // when no probe is under way (the source is still opening, or the probe is over).
    bool endProbe();
    // Whether a probe of the streams is under way (what endProbe would end).
    bool isProbing() const;
    Status getStatus() const;
    // Drops every picture up to time and answers the latest of them; false when none was due.
    bool takeFrame(double time, VideoFrame& frame);
    // Whether a picture after time has been decoded.
    bool hasFrameAfter(double time) const;
    // Moves the decoded sound out (interleaved stereo samples).
    std::vector<int16_t> takeAudio();
    bool hasAudio() const { return m_hasAudio; }
    // Waits until the status changed after the given change count; answers the current count.
    uint64_t waitForChange(uint64_t seen, int timeoutMillis) const;
    uint64_t getChangeCount() const;

private:
    void run();
    // Worker thread, inside libav's reads: whether the probed stream has brought no byte for a while.
    bool probeIsIdle();
    void fail(int error);
    void changed();
    void report();

    const std::string m_url;
    const bool m_local;
    const double m_startPosition;
    std::function<void()> m_onChange;
    const Whitelists m_whitelists;
    std::atomic<bool> m_abort{false};
    std::atomic<bool> m_probeEnded{false};
    bool m_probing = false;
    // The worker's own: the stream being probed and when its byte count last moved.
    AVFormatContext* m_probed = nullptr;
    int64_t m_probedBytes = -1;
    std::chrono::steady_clock::time_point m_probedProgress;
    std::atomic<bool> m_hasAudio{false};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    Status m_status;
    uint64_t m_changes = 0;
    std::deque<VideoFrame> m_frames;
    size_t m_capacity = 16;
    std::vector<int16_t> m_audio;
    std::thread m_thread;

    friend int interruptCallback(void* opaque);
};

// Finish reason of a libav error: 4 for "not connected" failures, 6 for all others.
int finishReasonOf(int error);

} // namespace pf::libav
