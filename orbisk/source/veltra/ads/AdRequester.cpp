/*
 * Fetches the ad of one placement and sends its tracking calls, both as blocking posts on the
 * calling thread. A fetch moves the state to LOADING and then to LOADED or FAILED, and each change
 * is queued as a stateEvent with the reply's values, if there are any. Tracking calls leave that
 * state alone and answer with a trackingEvent. The mutex guards the state and the tracking
 * parameters and is not held during a post, so another thread can ask for the state meanwhile.
 */
#include "veltra/ads/AdRequester.h"

#include "FlatJson.h"

#include "lang/Log.h"
#include "lang/event/EventProcessor.h"
#include "util/JSON.h"
#include "veltra/ads/AdsRequest.h"
#include "veltra/ads/Config.h"
#include "veltra/ads/DeviceFacts.h"
#include "veltra/core/HttpCloudClient.h"
#include "veltra/core/IdentitySessionBase.h"
#include "veltra/core/Utils.h"

#include <limits>

namespace nbx::ads {

namespace {

const char* const TAG = "Ads/Ad";

struct UserAgentLine {
    std::recursive_mutex mutex;
    std::string line;
};

UserAgentLine& userAgentLine() {
    static UserAgentLine shared;
    return shared;
}

// Written once, the first time the web view gives a user agent.
void learnUserAgent() {
    auto& shared = userAgentLine();
    std::lock_guard lock(shared.mutex);
    if (!shared.line.empty()) return;
    const std::string agent = getUserAgent();
    if (!agent.empty()) shared.line = "User-Agent: " + agent;
}

lang::event::EventProcessor& processor() {
    return *lang::event::EventProcessor::getDefault();
}

} // namespace

AdRequester::AdRequester(const std::string& placement, Config* config)
    : stateEvent(lang::event::newEventId(), "nbx::ads::AdRequester::stateEvent"),
      trackingEvent(lang::event::newEventId(), "nbx::ads::AdRequester::trackingEvent"),
      m_placement(placement), m_config(config) {
    // Each new requester tries again until one gets a user agent. Ads::Impl::getContentCache reads
    // the line once, when it creates the cache, so a requester has to exist before that.
    learnUserAgent();
}

AdRequester::~AdRequester() = default;

std::string AdRequester::getUserAgentHeader() {
    auto& shared = userAgentLine();
    std::lock_guard lock(shared.mutex);
    return shared.line;
}

AdRequester::State AdRequester::getState() const {
    std::lock_guard lock(m_mutex);
    return m_state;
}

// Replaces the whole map. A tracking call already queued but not yet run picks up the new values
// too.
void AdRequester::setTrackingParameters(const std::map<std::string, std::string>& parameters) {
    std::lock_guard lock(m_mutex);
    m_trackingParameters = parameters;
}

// The caller holds m_mutex. Queuing under the same lock keeps the events in the order of the state
// changes.
void AdRequester::setState(State state, const Reply& params) {
    m_state = state;
    processor().enqueue(0, 0.0f, stateEvent, m_placement, state, params);
}

// Takes m_mutex itself, so the caller must not hold it; in fetch the lock inside the try block is
// released before the handler runs.
void AdRequester::fail(const char* what) {
    KESTRA_LOG(TAG, lang::log::ERROR, "%s failed: %s", m_placement.c_str(), what);
    std::lock_guard lock(m_mutex);
    if (m_state != FAILED) setState(FAILED, {});
}

void AdRequester::fetch(int viewWidth, int viewHeight, bool usePassback, bool lastAdSeen) {
    {
        // Check and change share one lock, so of two overlapping fetches only the first goes on.
        // The lock ends before the post, which may take long.
        std::lock_guard lock(m_mutex);
        if (m_state == LOADING) return;
        setState(LOADING, {});
    }
    std::string body;
    try {
        m_config->addDeviceParameters();
        const auto identity = m_config->getIdentity();
        Parameters form = m_config->getParameters(m_placement);
        addParameter(form, "ctx", m_placement);
        // With usePassback the last reply's passback moves into m_sentPassback; without it
        // m_sentPassback keeps its value and goes out again. After a reply with passback A, a
        // fetch with usePassback sends pi=A and leaves m_passback empty until a later reply brings
        // another.
        if (usePassback) m_sentPassback = std::exchange(m_passback, std::string());
        if (!m_sentPassback.empty()) addParameter(form, "pi", m_sentPassback);
        if (!m_passback.empty() || !m_sentPassback.empty()) addParameter(form, "ps", lastAdSeen ? "true" : "false");
        if (viewWidth > 0 && viewHeight > 0) {
            addParameter(form, "vw", std::to_string(viewWidth));
            addParameter(form, "vh", std::to_string(viewHeight));
        }
        AdsRequest request("ad");
        request.setForm(form);
        body = HttpCloudClient().post(*identity, request).body;
    } catch (const std::exception& e) {
        fail(e.what());
        return;
    }
    try {
        const Reply reply = flattenReply(body);
        const auto passback = reply.find("passback");
        m_passback = passback == reply.end() ? std::string() : passback->second;
        const bool hasAd = reply.count("type") > 0;
        const auto category = reply.find("category");
        if (hasAd && category != reply.end() && category->second == "direct-ad") m_config->countDirectAd();
        std::lock_guard lock(m_mutex);
        // A reply without a type counts as a failure, yet its values still go out: Ads::Impl reads
        // the retry delay nextAvailableSeconds from them.
        setState(hasAd ? LOADED : FAILED, reply);
    } catch (const std::exception& e) {
        fail(e.what());
    }
}

void AdRequester::sendTrackingEvent(const std::string& path, const std::string& idKey, const std::string& id,
                                    int percentComplete, int unseenAds) {
    // No trackingEvent follows here, unlike after a failed post, so a listener hears nothing of
    // this call.
    if (id.empty()) {
        KESTRA_LOG(TAG, lang::log::ERROR, "%s called with an empty id", path.c_str());
        return;
    }
    std::string body;
    try {
        Parameters form{{"ctx", m_placement}, {"did", getDeviceId()}, {idKey, id}};
        if (percentComplete != notGiven) addParameter(form, "percentComplete", std::to_string(percentComplete));
        if (unseenAds != notGiven) addParameter(form, "unseenAds", std::to_string(unseenAds));
        auto values = Config::getDeviceParameters();
        {
            std::lock_guard lock(m_mutex);
            // insert keeps existing keys, so a device value wins over a tracking parameter of the
            // same name; width and height are assigned afterwards and win over both.
            values.insert(m_trackingParameters.begin(), m_trackingParameters.end());
        }
        values["width"] = std::to_string(m_config->getScreenWidth());
        values["height"] = std::to_string(m_config->getScreenHeight());
        addParameter(form, "cs", Config::toJsonText(values));
        addParameter(form, "sdk", Config::SDK_VERSION);
        AdsRequest request(path);
        request.setForm(form);
        body = HttpCloudClient().post(*m_config->getIdentity(), request).body;
    } catch (const std::exception& e) {
        processor().enqueue(0, 0.0f, trackingEvent, m_placement, path, false, std::string(), int(notGiven));
        KESTRA_LOG(TAG, lang::log::ERROR, "%s for %s failed: %s", path.c_str(), m_placement.c_str(), e.what());
        return;
    }
    const TrackingReply reply = readTrackingReply(body);
    processor().enqueue(0, 0.0f, trackingEvent, m_placement, path, true, reply.voucherId, reply.unseenAds);
}

void AdRequester::trackImpression(const std::string& adId, int unseenAds) {
    sendTrackingEvent("track/image", "adId", adId, notGiven, unseenAds);
}

void AdRequester::trackLink(const std::string& linkId) {
    sendTrackingEvent("track/link", "linkId", linkId, notGiven, notGiven);
}

void AdRequester::trackVideo(const std::string& adId, int percentComplete) {
    sendTrackingEvent("track/video", "adId", adId, percentComplete, notGiven);
}

void AdRequester::trackVideoLink(const std::string& linkId, int percentComplete) {
    sendTrackingEvent("track/link", "linkId", linkId, percentComplete, notGiven);
}

AdRequester::Reply AdRequester::flattenReply(const std::string& body) {
    return flattenObject(util::JSON::parse(body));
}

// The body is either the plain text OK, which is not JSON, or an object in which both members are
// optional.
AdRequester::TrackingReply AdRequester::readTrackingReply(const std::string& body) {
    TrackingReply reply;
    if (body == "OK") return reply;
    try {
        const util::JSON json = util::JSON::parse(body);
        if (const auto voucher = json.find("voucher")) {
            voucher->expectType(util::JSON::Object);
            if (const auto id = voucher->find("id")) reply.voucherId = id->getString();
        }
        if (const auto unseen = json.find("unseenAds")) {
            const int64_t count = unseen->getInt();
            // A count such as 3000000000 does not fit an int; throwing before the cast leaves the
            // reply's initial value in place.
            if (count < std::numeric_limits<int>::min() || count > std::numeric_limits<int>::max())
                throw util::JSON::BadType("unseenAds out of range");
            reply.unseenAds = static_cast<int>(count);
        }
    } catch (const lang::Exception&) {
        // The reply is optional: what was read stands.
    }
    return reply;
}

} // namespace nbx::ads
