/*
 * Plays one movie by moving a clock over the frames of a MovieSource. The owner calls tick with
 * the elapsed time; it advances the clock, takes the frame due and reports how playback ended.
 */
#include "veltra/ads/libav/MediaItem.h"

#include <algorithm>

namespace nbx::ads::libav {

using pf::libav::MovieSource;

MediaItem::MediaItem(const std::string& url, bool local, MovieSource::Whitelists whitelists)
    : m_source(std::make_unique<MovieSource>(url, local, 0, nullptr, std::move(whitelists))) {}

MediaItem::Status MediaItem::status() const {
    const auto s = m_source->getStatus();
    if (s.loadState == MovieSource::FAILED) return FAILED;
    // An error during loading already counts as failure, before the source itself reports FAILED.
    if (s.loadState == MovieSource::LOADING) return s.error != 0 ? FAILED : UNKNOWN;
    return READY_TO_PLAY;
}

int MediaItem::error() const { return m_source->getStatus().error; }

// Gives 0 until the movie has loaded. If the header says 30 seconds but an error ends the stream
// at 12, the result is 12.
double MediaItem::duration() const {
    const auto s = m_source->getStatus();
    if (s.loadState == MovieSource::FAILED || s.loadState == MovieSource::LOADING) return 0;
    // A cut movie lasts as long as its pictures, not the length its header claims.
    if (s.endOfStream) return s.error != 0 ? s.bufferedUntil : std::max(s.duration, s.bufferedUntil);
    return s.duration;
}

MediaItem::Notice MediaItem::tick(double dt) {
    // Once m_ended is set further ticks do nothing, so an ending is reported once.
    if (m_ended || status() != READY_TO_PLAY) return NONE;
    const auto s = m_source->getStatus();
    if (m_playing) {
        // An error without end of stream stops playback at once. With end of stream, the frames
        // already decoded play out first and the failure is reported at the end.
        if (s.error != 0 && !s.endOfStream) {
            m_ended = true;
            return FAILED_TO_PLAY_TO_END;
        }
        // Playback waits while the decoder is behind, as a stalled stream does.
        m_stalled = !s.endOfStream && !m_source->hasFrameAfter(m_time);
        if (!m_stalled && dt > 0) m_time += dt;
    }
    if (m_source->takeFrame(m_time, m_frame)) m_frameChanged = true;
    if (s.endOfStream && !m_source->hasFrameAfter(m_time - 1e-6)) {
        const double end = duration();
        // Running out of frames is not enough: the clock must also reach the duration, so the last
        // picture keeps its time on screen.
        if (m_time >= end) {
            m_time = end;
            m_ended = true;
            return s.error != 0 ? FAILED_TO_PLAY_TO_END : PLAYED_TO_END;
        }
    }
    return NONE;
}

bool MediaItem::takeFrameChanged() {
    const bool changed = m_frameChanged;
    m_frameChanged = false;
    return changed;
}

// True only while playback wants a frame that may still arrive, not after an error or the end of
// the stream.
bool MediaItem::isStarving() const {
    if (!m_playing || m_ended || status() != READY_TO_PLAY) return false;
    const auto s = m_source->getStatus();
    return !s.endOfStream && s.error == 0 && !m_source->hasFrameAfter(m_time);
}

// The value kept in m_seen is handed back on the next wait as the last change already noticed.
void MediaItem::waitForDecoder(int timeoutMillis) { m_seen = m_source->waitForChange(m_seen, timeoutMillis); }

} // namespace nbx::ads::libav
