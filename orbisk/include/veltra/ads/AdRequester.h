#pragma once

#include "lang/Object.h"
#include "lang/event/Event.h"

#include <map>
#include <mutex>
#include <string>

namespace nbx::ads {

class Config;

// Fetches one placement's ad from the ads service and sends its tracking calls, both on the ad
// service's worker thread; the outcomes reach the main thread as the two events.
class AdRequester : public lang::Object {
public:
    enum State { IDLE = 0, LOADING = 1, LOADED = 2, FAILED = 3 };
    // The reply's top-level members: strings as they are, other values as compact JSON text.
    using Reply = std::map<std::string, std::string>;
    using StateEvent = lang::event::Event<void(const std::string& placement, State state, const Reply& params)>;
    using TrackingEvent = lang::event::Event<void(const std::string& placement, const std::string& path, bool success,
                                                  std::string voucherId, int unseenAds)>;

    // What a tracking reply gives back.
    struct TrackingReply {
        std::string voucherId;
        int unseenAds = -1;
    };

    const StateEvent stateEvent;
    const TrackingEvent trackingEvent;
    // A tracking number that is not given.
    static constexpr int notGiven = -1;

    // The context is the ad service's, not owned. Main thread: the first requester asks for the web
    // user agent.
    AdRequester(const std::string& placement, Config* config);
    ~AdRequester() override;

    State getState() const;
    std::string getPlacement() const { return m_placement; }
    void setTrackingParameters(const std::map<std::string, std::string>& parameters);

    // Worker thread only; returns at once while a fetch runs.
    void fetch(int viewWidth, int viewHeight, bool usePassback, bool lastAdSeen);
    // Worker thread only.
    void sendTrackingEvent(const std::string& path, const std::string& idKey, const std::string& id,
                           int percentComplete, int unseenAds);
    void trackImpression(const std::string& adId, int unseenAds);
    void trackLink(const std::string& linkId);
    void trackVideo(const std::string& adId, int percentComplete);
    void trackVideoLink(const std::string& linkId, int percentComplete);

    // "User-Agent: " and the web user agent, or "" while that is not known.
    static std::string getUserAgentHeader();

    // Throws util::JSON's errors for a body that is not a JSON object.
    static Reply flattenReply(const std::string& body);
    // Never throws: a reply of the wrong shape gives what was read before the fault.
    static TrackingReply readTrackingReply(const std::string& body);

private:
    void setState(State state, const Reply& params);
    void fail(const char* what);

    std::string m_placement;
    State m_state = IDLE;
    std::map<std::string, std::string> m_trackingParameters;
    // Touched by fetch only, on the worker thread.
    std::string m_sentPassback;
    std::string m_passback;
    mutable std::recursive_mutex m_mutex;
    Config* m_config;
};

} // namespace nbx::ads
