/*
 * Translates the public social calls into service requests and the services' answers back into
 * public response types. A call finds its service by name in SocialServiceManager, converts the
 * request, hands it straight to that service, and converts the answer before running the caller's
 * callback. These single-service calls do not pass through the manager's request queue, so its
 * time limit does not cover them. The singleton also forwards application resume and suspend
 * events to the services and keeps the parameters that login passes on.
 */
#include "veltra/social/Social.h"

#include "lang/Log.h"
#include "lang/event/EventProcessor.h"
#include "util/JSON.h"
#include "veltra/core/Lifecycle.h"
#include "veltra/social/SocialServiceManager.h"
#include "veltra/social/SocialServiceUtils.h"

namespace nbx {

namespace {

// The index is the Service value, so the entries must stay in the order of the enum: "Platform" at
// index 3 makes serviceFromName return Service(3). A new service needs its name here and the bound
// Digits in both lookups adjusted.
const char* const SERVICE_NAMES[] = {"", "Facebook", "Others", "Platform", "Digits"};

std::shared_ptr<BaseSocialService> serviceFor(Social::Service service) {
    return SocialServiceManager::sharedInstance().socialServiceForName(Social::nameFromService(service));
}

// The answer of a request that found no service: failed, from the service asked for.
template <class R> R unavailable(Social::Service service) {
    R response;
    // The same value that convertSocialServiceResponse writes for an answer with an error, so
    // callers see one failure code for both cases.
    response.result = 2;
    // Going through the name table means that a value outside the enum is not echoed back; the
    // response holds either 0 or a value the table knows.
    response.service = Social::serviceFromName(Social::nameFromService(service));
    return response;
}

// Sends a converted request to the service's own startRequest; fill adds the specific fields.
template <class R, class Fill>
void startRequest(Social::Service service, const std::shared_ptr<const SocialServiceRequest>& request,
                  const std::function<void(const R&)>& callback, Fill fill) {
    // The local shared pointer keeps the service alive for the duration of the call, even if the
    // manager drops it meanwhile.
    auto target = serviceFor(service);
    if (!target) {
        if (callback) callback(unavailable<R>(service));
        return;
    }
    target->startRequest(request, [callback, fill](const SocialServiceResponse& answer) {
        // The request is sent even without a callback, since a share or an invite has its effect
        // in the service; only the conversion of the answer is skipped.
        if (!callback) return;
        R response;
        SocialServiceUtils::convertSocialServiceResponse(answer, response);
        // Runs after the general conversion because fill may overrule it: markCancelled turns a
        // result of 1 into 0.
        fill(answer, response);
        callback(response);
    });
}

// Dialogs report a user's cancel as a result with the flag set.
void markCancelled(const SocialServiceResponse& answer, Social::Response& response) {
    // The cast gives null when the answer has no result or one of another type, and the response
    // then keeps the value set by the general conversion.
    auto* result = dynamic_cast<const SocialAppRequestResult*>(answer.result.get());
    if (result && result->canceled) response.result = 0;
}

} // namespace

// Registers for the lifecycle events when it is built and holds the links for as long as it
// exists. The listeners capture nothing and look up the manager when an event arrives.
class Social::Impl {
public:
    Impl() {
        auto* events = lang::event::EventProcessor::getDefault();
        m_links.push_back(events->doListen(
            EVENT_APPLICATION_RESUMED, [] { SocialServiceManager::sharedInstance().onActivate(true); }, true));
        m_links.push_back(events->doListen(
            EVENT_APPLICATION_SUSPENDED, [] { SocialServiceManager::sharedInstance().onActivate(false); }, true));
    }

    std::vector<lang::Ptr<lang::event::Link>> m_links;
    std::map<std::string, std::string> m_params;
};

// The comparison is exact and case-sensitive. The search starts at 1, so the entry at index 0 is
// never matched, and Service(0) stands for a name that was not found.
Social::Service Social::serviceFromName(const std::string& name) {
    for (int value = 1; value <= Digits; ++value)
        if (name == SERVICE_NAMES[value]) return Service(value);
    return Service(0);
}

// Takes an int so that values outside the enum can be passed; the range test keeps them from
// indexing past the table.
std::string Social::nameFromService(int service) {
    return service >= Facebook && service <= Digits ? SERVICE_NAMES[service] : "";
}

std::string Social::User::toString() const {
    std::string text = std::string("userId: ")
                           .append(userId)
                           .append(", userName: ")
                           .append(userName)
                           .append(", name: ")
                           .append(name)
                           .append(", profileImageURL: ")
                           .append(profileImageURL);
    if (!customParams.empty()) text.append(", customParams: ").append(util::JSON::fromMap(customParams).toString(false));
    return text;
}

std::string Social::Response::toString() const { return std::string(); }

// The access token that the response can also carry is left out of the text.
std::string Social::GetUserProfileResponse::toString() const {
    return user.toString().append(", appId: ").append(appId);
}

std::string Social::SharingResponse::toString() const {
    return std::string("sharedPostId: ").append(sharedPostId);
}

// Each friend is followed by a space, so a single friend gives "friends: {...} . Next page: " and
// then the page value.
std::string Social::GetFriendsResponse::toString() const {
    std::string text("friends: ");
    for (const User& user : friends) text.append("{").append(user.toString()).append("} ");
    return text.append(". Next page: ").append(nextPage);
}

// Built on the first call, and that is also when the lifecycle listeners are registered; C++
// guarantees that concurrent first calls construct it once.
Social& Social::getInstance() {
    static Social instance;
    return instance;
}

Social::Social() : m_impl(new Impl) {}

Social::~Social() { delete m_impl; }

void Social::configure(const std::vector<Service>& services) {
    SocialServiceManager::sharedInstance().configure(services);
}

size_t Social::getNumOfServices() { return SocialServiceManager::sharedInstance().getNumOfServices(); }

// Lists the services that were actually registered, which can be fewer than those passed to
// configure. A registered name missing from the table appears as Service(0).
std::vector<Social::Service> Social::getServices() {
    std::vector<Service> services;
    for (const std::string& name : SocialServiceManager::sharedInstance().getServiceNames())
        services.push_back(serviceFromName(name));
    return services;
}

// Success is judged by the absence of an error alone. The parameters are copied when the call is
// made, so setParams has to come first and a later change does not affect a login under way.
void Social::login(Service service, const LoginCallback& callback) {
    auto target = serviceFor(service);
    if (!target) {
        KESTRA_LOG("Social", lang::log::WARNING, "Service: '%s' appears to be invalid or unavailable",
                   nameFromService(service).c_str());
        if (callback) callback(false, "");
        return;
    }
    target->loginWithParams(SocialServiceUtils::convertStringMap(m_impl->m_params),
                            [callback](const std::optional<std::string>& userId,
                                       const std::optional<SocialError>& error) {
                                if (callback) callback(!error, userId.value_or(""));
                            });
}

void Social::logout(Service service) {
    if (auto target = serviceFor(service)) target->logout();
}

bool Social::isLoggedIn(Service service) {
    auto target = serviceFor(service);
    return target && target->isLoggedIn();
}

void Social::share(const SharingRequest& request, Service service,
                   const std::function<void(const SharingResponse&)>& callback) {
    startRequest<SharingResponse>(service, SocialServiceUtils::convertSharingRequest(request), callback,
                                  [](const SocialServiceResponse& answer, SharingResponse& response) {
                                      // The cast yields null for a failed answer without a result;
                                      // the converter then returns at once and sharedPostId keeps
                                      // its default.
                                      SocialServiceUtils::convertSocialSharingResult(
                                          dynamic_cast<const SocialSharingResult*>(answer.result.get()), &response);
                                  });
}

void Social::getUserProfile(Service service, const std::function<void(const GetUserProfileResponse&)>& callback) {
    startRequest<GetUserProfileResponse>(
        service, std::make_shared<SocialGetUserProfileRequest>(), callback,
        [](const SocialServiceResponse& answer, GetUserProfileResponse& response) {
            SocialServiceUtils::convertSocialUserProfile(dynamic_cast<const SocialUserProfile*>(answer.result.get()),
                                                         &response);
        });
}

void Social::getFriends(const GetFriendsRequest& request, Service service,
                        const std::function<void(const GetFriendsResponse&)>& callback) {
    startRequest<GetFriendsResponse>(
        service, SocialServiceUtils::convertGetFriendsRequest(request), callback,
        [](const SocialServiceResponse& answer, GetFriendsResponse& response) {
            SocialServiceUtils::convertSocialGetFriendsResult(
                dynamic_cast<const SocialGetFriendsResult*>(answer.result.get()), &response);
        });
}

void Social::sendAppRequest(const AppRequest& request, Service service,
                            const std::function<void(const Response&)>& callback) {
    // The plain Response has no fields of its own to fill, so markCancelled is the only step after
    // the general conversion.
    startRequest<Response>(service, SocialServiceUtils::convertAppRequest(request), callback, &markCancelled);
}

void Social::sendAppInvite(const AppInviteRequest& request, Service service,
                           const std::function<void(const Response&)>& callback) {
    startRequest<Response>(service, SocialServiceUtils::convertAppInviteRequest(request), callback, &markCancelled);
}

// An address that convertUrl refuses is still passed on, as an empty optional, so the services
// have to test it before use.
bool Social::onOpenUrl(const std::string& url, AppLinkData* appLinkData, const std::string& sourceApplication) {
    return SocialServiceManager::sharedInstance().onOpenUrl(
        SocialServiceUtils::convertUrl(url), appLinkData, SocialServiceUtils::convertString(sourceApplication));
}

void Social::onActivate(bool active) { SocialServiceManager::sharedInstance().onActivate(active); }

std::map<std::string, std::string> Social::getParams() { return m_impl->m_params; }

// Replaces the whole set instead of merging, so keys absent from params are gone at the next
// login.
void Social::setParams(const std::map<std::string, std::string>& params) {
    if (&params != &m_impl->m_params) m_impl->m_params = params;
}

void handleOpenUrl(const std::string& url, const std::string& sourceApplication) {
    // The services read app links into the record; without one they take no app link at all.
    Social::AppLinkData appLinkData;
    // The record lives only for this call, so a service must copy what it wants to keep. The
    // answer whether a service handled the address is dropped.
    Social::getInstance().onOpenUrl(url, &appLinkData, sourceApplication);
}

} // namespace nbx
