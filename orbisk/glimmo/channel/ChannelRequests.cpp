/*
 * Runs the channel's cloud calls as tasks on the m_pool workers and brings their outcome back
 * through callbacks. What a call needs from the config and the device is gathered on the calling
 * thread and copied into the task, so no task touches the ChannelRequests object itself. Answers
 * for the front address and the video content are posted through m_owner, which the destructor
 * closes. Playback logs bypass it and use queueCall, so their callbacks still arrive after the
 * object is destroyed. An exception inside a task is logged and ends in onFailure.
 */
#include "glimmo/channel/ChannelRequests.h"

#include "MainThreadGate.h"

#include "glimmo/channel/ChannelConfig.h"
#include "glimmo/channel/ChannelPlatform.h"
#include "lang/Log.h"
#include "lang/event/EventProcessor.h"
#include "net/HttpResponse.h"
#include "pf/DeviceInfo.h"
#include "pf/Locale.h"
#include "veltra/core/Exception.h"
#include "veltra/core/Hooks.h"
#include "veltra/core/HttpCloudClient.h"
#include "veltra/core/IdentitySessionBase.h"
#include "veltra/core/Request.h"
#include "veltra/core/ServiceRequest.h"
#include "veltra/core/TaskDispatcher.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <utility>

namespace glimmotv {

namespace {

const char* const TAG = "GlimmoTV";

// Runs on the main thread even after the requests are gone.
void queueCall(std::function<void()> call) {
    lang::event::EventProcessor::getDefault()->enqueue(0, 0.0f, lang::event::RUN, std::move(call));
}

// A cloud call whose query is sent exactly as the playback address had it.
class PlaybackRequest : public nbx::ServiceRequest {
public:
    explicit PlaybackRequest(const ChannelRequests::PlaybackCall& call)
        : ServiceRequest(call.service, call.version, call.path) {
        // Joins the pairs with "&" between them and none in front: (a, 1) and (b, 2) become
        // "a=1&b=2".
        for (const auto& [name, value] : call.query) {
            if (!m_query.empty()) m_query += "&";
            m_query += name + "=" + value;
        }
    }
    // The query goes behind the finished URL instead of through addParameter, which would encode
    // its texts a second time. A call without a query gets no bare "?".
    nbx::Request buildRequest(const nbx::IdentitySessionBase& identity) const override {
        nbx::Request request = ServiceRequest::buildRequest(identity);
        if (!m_query.empty()) request.setUrl(request.getUrl() + "?" + m_query);
        return request;
    }

private:
    std::string m_query;
};

// Default for Settings::device. It is stored as a function, so the device is read anew for each
// request that asks for it.
DeviceFacts platformDevice() {
    pf::DeviceInfo device;
    return {device.getOSName(), device.getOSVersion(), device.getModel()};
}

// The list may be empty, and front() on an empty vector is undefined, hence the fixed fallback.
std::string firstPreferredLocale() {
    const std::vector<std::string> locales = pf::Locale().getPreferredLocales();
    return locales.empty() ? "en_EN" : locales.front();
}

// Empty pieces are kept, so the result has at least one element: "a&&b" gives "a", "" and "b", and
// an empty text gives one empty piece. parsePlaybackAddress counts on this to tell "k=" (two
// parts) from "k" (one part).
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        pieces.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return pieces;
        start = end + 1;
    }
}

} // namespace

// The key the requests' callbacks are posted under.
class ChannelRequestsOwner : public MainThreadGate {};

std::string ChannelRequests::defaultPlaybackLogDomain() {
    return ORBISK_CHANNEL_LOG_DOMAIN;
}

ChannelRequests::ChannelRequests(ChannelConfig* config, std::shared_ptr<nbx::IdentitySessionBase> identity)
    : ChannelRequests(config, std::move(identity), Settings()) {}

// The config is held as a plain pointer and must outlive this object, while the identity is shared
// with the tasks. A workers setting of 0 is raised to 1.
ChannelRequests::ChannelRequests(ChannelConfig* config, std::shared_ptr<nbx::IdentitySessionBase> identity,
                                 Settings settings)
    : m_config(config), m_identity(std::move(identity)), m_settings(std::move(settings)),
      m_owner(std::make_shared<ChannelRequestsOwner>()) {
    if (!m_config) throw nbx::Exception("ChannelRequests::ChannelRequests: Invalid 'config' argument.");
    // Tests the member, because the parameter of the same meaning was already moved from in the
    // initializer list.
    if (!m_identity) throw nbx::Exception("ChannelRequests::ChannelRequests: Invalid 'identity' in config.");
    // Filled in before any request can run: getChannelFrontBaseUrl and makeContentTarget call the
    // function without testing it.
    if (!m_settings.device) m_settings.device = platformDevice;
    // Not joined: a destroyed channel never waits for the network, and queued playback logs still go.
    m_pool = std::make_unique<nbx::TaskDispatcher>(false, false, std::max<size_t>(m_settings.workers, 1), 0);
}

ChannelRequests::~ChannelRequests() {
    // Tasks still running hold their own shared_ptr to the owner, so a post after this point still
    // reaches a live object.
    m_owner->close();
}

// Reads the config and the device, so it belongs on the caller's thread. The front URL must not
// carry a query of its own, as "?" is added here. A locale set in the params wins over the
// device's preferred one.
std::string ChannelRequests::getChannelFrontBaseUrl() {
    const ChannelConfig::Params params = m_config->getParams();
    const DeviceFacts device = m_settings.device();
    const std::string locale = params.locale.empty() ? firstPreferredLocale() : params.locale;
    return m_config->getFrontUrl() + "?" +
           ChannelConfig::makeDeviceQuery(device.osName, device.osVersion, device.model, params.width,
                                          params.height) +
           "&locale=" + locale;
}

void ChannelRequests::requestChannelFrontUrl(const std::string& groupId, BodyCallback onSuccess,
                                             DoneCallback onFailure) {
    // Built before the dispatch, so an exception from here goes to the caller and not to
    // onFailure. ChannelView::loadChannelView catches it for that reason.
    const std::string base = getChannelFrontBaseUrl();
    m_pool->dispatch([owner = m_owner, base, groupId, onSuccess, onFailure] {
        try {
            // The page gets the access token in its start-up object, never in its address.
            const std::string address = base + "&bundleId=" + getBundleIdentifier() + "&groupId=" + groupId;
            owner->post([onSuccess, address] {
                if (onSuccess) onSuccess(address);
            });
        } catch (const std::exception& e) {
            KESTRA_LOG(TAG, lang::log::ERROR, "ChannelRequests::getChannelFrontUrlRequest exception: %s", e.what());
            owner->post([onFailure] {
                if (onFailure) onFailure();
            });
        }
    });
}

// A snapshot by value of all that a content request needs, so that the worker reads neither
// m_config nor m_settings.
ChannelRequests::ContentTarget ChannelRequests::makeContentTarget() {
    const ChannelConfig::Params params = m_config->getParams();
    ContentTarget target;
    target.service = m_config->getServiceName();
    target.version = m_config->getServiceVersion();
    target.zdkEnabled = m_config->isZdkEnabled();
    target.zdkGroupId = m_config->getZdkGroupId();
    target.device = m_settings.device();
    target.width = params.width;
    target.height = params.height;
    return target;
}

// The zdk group is tested first and only while zdk is enabled; otherwise its id is treated like
// that of an ordinary group. Group "abc" with suffix "x" gives "abc/videos/x", and "glimmotv"
// without a suffix gives "content/videos".
std::string ChannelRequests::getVideosContentPath(const ContentTarget& target, const std::string& groupId,
                                                  const std::string& pathSuffix) {
    std::string path;
    if (target.zdkEnabled && groupId == target.zdkGroupId)
        path = "gaming/videos";
    else if (groupId == "glimmotv")
        path = "content/videos";
    else
        path = groupId + "/videos";
    if (!pathSuffix.empty()) path += "/" + pathSuffix;
    return path;
}

void ChannelRequests::addPlatformParameters(nbx::ServiceRequest& request, const ContentTarget& target) {
    // Plain texts: the request encodes them once.
    request.addParameter({"on", target.device.osName});
    request.addParameter({"ov", target.device.osVersion});
    request.addParameter({"dm", target.device.model});
    request.addParameter({"sw", std::to_string(target.width)});
    request.addParameter({"sh", std::to_string(target.height)});
}

void ChannelRequests::requestVideosContent(const std::string& groupId, BodyCallback onSuccess,
                                           DoneCallback onFailure) {
    requestVideosContent("", groupId, std::move(onSuccess), std::move(onFailure));
}

void ChannelRequests::requestVideosContent(const std::string& pathSuffix, const std::string& groupId,
                                           BodyCallback onSuccess, DoneCallback onFailure) {
    const ContentTarget target = makeContentTarget();
    m_pool->dispatch([owner = m_owner, identity = m_identity, target, pathSuffix, groupId, onSuccess, onFailure] {
        try {
            nbx::ServiceRequest request(target.service, target.version,
                                        getVideosContentPath(target, groupId, pathSuffix));
            addPlatformParameters(request, target);
            net::HttpResponse response = nbx::HttpCloudClient().get(*identity, request);
            // A 204 passed the client, but it carries no content.
            if (response.status != 200) throw nbx::Exception(response.body, response.status);
            // The body is moved into the posted call, which avoids copying a large answer;
            // response.body must not be read after this.
            owner->post([onSuccess, body = std::move(response.body)] {
                if (onSuccess) onSuccess(body);
            });
        } catch (const std::exception& e) {
            KESTRA_LOG(TAG, lang::log::ERROR, "ChannelRequests::getVideosContentRequest failed: %s", e.what());
            owner->post([onFailure] {
                if (onFailure) onFailure();
            });
        }
    });
}

// The address must already have a query, since the event is joined with "&". Without a "?" the
// event would end up in the path that parsePlaybackAddress cuts out.
std::string ChannelRequests::getPlaybackEventUrl(const std::string& address, const std::string& event) {
    return address + "&event=" + event;
}

// Splits what follows the log domain into service, version, path and query.
// "play/1.0/log/view?a=1&b" gives service "play", version "1.0", path "log/view" and the single
// pair (a, 1); the piece "b" is left out because it has no value. An address that does not fit
// gives nullopt.
std::optional<ChannelRequests::PlaybackCall> ChannelRequests::parsePlaybackAddress(const std::string& address,
                                                                                 const std::string& domain) {
    const std::string suffix = "." + domain + "/";
    const size_t at = address.find(suffix);
    // An empty domain would shrink the suffix to "./", which could match inside a path, so it is
    // refused.
    if (domain.empty() || at == std::string::npos) return std::nullopt;
    const std::string rest = address.substr(at + suffix.size());
    const size_t mark = rest.find('?');
    const std::string target = rest.substr(0, mark);
    const size_t first = target.find('/');
    const size_t second = first == std::string::npos ? first : target.find('/', first + 1);
    // Service, version and path must all be non-empty: "/1.0/x", "play/1.0", "play//x" and
    // "play/1.0/" are each refused. The path itself may contain further slashes.
    if (first == 0 || second == std::string::npos || second == first + 1 || second + 1 == target.size())
        return std::nullopt;
    PlaybackCall call;
    call.service = target.substr(0, first);
    call.version = target.substr(first + 1, second - first - 1);
    call.path = target.substr(second + 1);
    if (mark == std::string::npos) return call;
    for (const std::string& piece : split(rest.substr(mark + 1), '&')) {
        const std::vector<std::string> parts = split(piece, '=');
        if (parts.size() == 2) call.query.emplace_back(parts[0], parts[1]);
    }
    return call;
}

void ChannelRequests::sendPlaybackEvent(const std::string& address, const std::string& event,
                                        DoneCallback onSuccess, DoneCallback onFailure) {
    sendPlaybackEvent(getPlaybackEventUrl(address, event), std::move(onSuccess), std::move(onFailure));
}

void ChannelRequests::sendPlaybackEvent(const std::string& address, DoneCallback onSuccess,
                                        DoneCallback onFailure) {
    // Captures no owner, unlike the other requests. The callbacks can therefore run after this
    // object is destroyed and must not depend on it.
    m_pool->dispatch([identity = m_identity, domain = m_settings.playbackLogDomain, address, onSuccess,
                      onFailure] {
        try {
            // Parsed inside the task, so that a malformed address reaches the caller through
            // onFailure just as a network error does.
            const std::optional<PlaybackCall> call = parsePlaybackAddress(address, domain);
            if (!call) throw nbx::Exception("not a playback-log address");
            const net::HttpResponse response = nbx::HttpCloudClient().get(*identity, PlaybackRequest(*call));
            if (response.status != 200) throw nbx::Exception(response.body, response.status);
            queueCall([onSuccess] {
                if (onSuccess) onSuccess();
            });
        } catch (const std::exception& e) {
            KESTRA_LOG(TAG, lang::log::ERROR, "Failed to log PlaybackEvent: %s", e.what());
            queueCall([onFailure] {
                if (onFailure) onFailure();
            });
        }
    });
}

} // namespace glimmotv
