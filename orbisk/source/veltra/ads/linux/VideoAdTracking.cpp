/*
 * Turns video playback callbacks into named tracking events handed to a sink. Progress reports
 * send the quartile events in order, and the end of playback sends at most one closing event,
 * "complete" or "Error". The quartile index and the completion latch are the state that keeps
 * these from repeating, and nothing here resets them. The completion threshold can be set from
 * JSON and has to be in place before ended or skipped is called.
 */
#include "veltra/ads/linux/VideoAdTracking.h"

#include "lang/Exception.h"
#include "util/JSON.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace nbx::ads {

namespace {

const char* const QUARTILES[] = {"firstQuartile", "midpoint", "thirdQuartile"};

int clampToInt(double value) {
    // The negated test also catches NaN, for which every comparison is false. Casting NaN or an
    // out-of-range double to int is undefined, so both limits are handled before the cast, which
    // drops the fraction: 79.9 becomes 79.
    if (!(value > std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    if (value >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    return static_cast<int>(value);
}

} // namespace

VideoAdTracking::VideoAdTracking(Sink sink) : m_sink(std::move(sink)) {}

// A missing key leaves its field unchanged, and the fields are assigned one at a time, so an error
// at the second does not undo the first.
void VideoAdTracking::setProperties(const std::string& json) {
    if (json.empty()) return;
    try {
        const util::JSON properties = util::JSON::parse(json);
        if (const auto value = properties.find("videoCompletePercentage"))
            m_completionThreshold = static_cast<float>(clampToInt(value->getDouble()));
        if (const auto value = properties.find("autoHideSeconds")) m_autoHideEndCard = clampToInt(value->getDouble());
    } catch (const lang::Exception&) {
        // What was read stands.
    }
}

void VideoAdTracking::started() {
    m_sink("Impression");
    m_sink("start");
}

// 15 of 60 seconds gives 25. The result is not capped, so a position past the duration gives more
// than 100.
float VideoAdTracking::percentOf(double current, double duration) {
    return duration > 0 ? static_cast<float>(current / duration) * 100 : 0;
}

void VideoAdTracking::progressed(double current, double duration) {
    if (!(duration > 0)) return;
    const float percent = percentOf(current, duration);
    // Loops so that a jump loses nothing: going from 0 to 60 percent sends "firstQuartile" and
    // "midpoint" together. The index only grows, so seeking back and replaying sends no quartile
    // twice.
    while (m_quartile < 3 && percent >= 25.0f * static_cast<float>(m_quartile + 1))
        m_sink(QUARTILES[m_quartile++]);
}

// The latch closes even when nothing is sent: with a threshold of 80, ending at 79 percent emits
// no event, and a later call cannot emit one either.
void VideoAdTracking::ended(bool error, float percent) {
    if (m_completedEmitted) return;
    m_completedEmitted = true;
    if (error)
        m_sink("Error");
    else if (percent >= m_completionThreshold)
        m_sink("complete");
}

// Closing goes through ended, so a video closed late enough still counts as "complete". A plain
// skip only closes the latch, which silences a later ended call.
void VideoAdTracking::skipped(float percent, bool isClose) {
    m_sink("skip");
    if (isClose)
        ended(false, percent);
    else
        m_completedEmitted = true;
}

} // namespace nbx::ads
