/*
 * Connects the social interface to Facebook through an installed adapter for login and dialogs and
 * through Graph HTTP calls for data. startRequest checks the login and picks a handler by the
 * request's runtime type. Profile, friends and sharing go through graph, which runs the HTTP call
 * on a worker, has readGraphReply judge the answer and calls back on the main queue; dialogs
 * answer through dialogAnswer. The adapter is taken once at construction, so replacing it affects
 * services made afterwards.
 */
#include "veltra/social/FacebookService.h"

#include "lang/Log.h"
#include "lang/String.h"
#include "lang/event/EventProcessor.h"
#include "net/HttpRequest.h"
#include "veltra/core/TaskDispatcher.h"
#include "veltra/core/Utils.h"
#include "veltra/social/SocialServiceUtils.h"

#include <cstdlib>
#include <mutex>
#include <typeinfo>

namespace nbx {

namespace {

const char* const NAME = "Facebook";
const char* const PUBLISH = "publish_actions";
// Graph replies beyond this are not read.
const size_t MAX_REPLY_BYTES = 8 << 20;
// Must equal the limit in the path that friends requests, since readFriends compares the entry
// count with it to recognise a full page.
const size_t FRIENDS_PAGE = 500;

// Guards the global pointer, not the adapter's own work. Readers leave the lock with their own
// shared reference, so replacing the adapter does not destroy one still in use.
std::mutex g_adapterMutex;
std::shared_ptr<FacebookAdapter> g_adapter;

std::shared_ptr<FacebookAdapter> installedAdapter() {
    std::lock_guard lock(g_adapterMutex);
    return g_adapter;
}

SocialServiceResponse failure(int code, std::string message = "") {
    SocialServiceResponse response;
    response.serviceName = NAME;
    response.error = SocialError{NAME, code, std::move(message)};
    return response;
}

// Graph failures carry code 0 and the reply's text. The result is left empty for the caller to
// fill.
SocialServiceResponse withGraphError(const FacebookService::GraphReply& reply) {
    SocialServiceResponse response;
    response.serviceName = NAME;
    if (reply.error) response.error = SocialError{NAME, 0, *reply.error};
    return response;
}

// Missing members and members of another type both give an empty string, so a numeric id reads as
// empty instead of raising an error.
std::string stringMember(const util::JSON& object, const char* key) {
    const auto found = object.find(key);
    return found && found->getType() == util::JSON::String ? found->getString() : std::string();
}

// A whole-number version part; none for anything else.
std::optional<long> versionPart(const std::string& text) {
    // Nine digits at most keep the value within a 32-bit long: 999999999 fits, while ten digits
    // might not. Signs and spaces are refused too.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::strtol(text.c_str(), nullptr, 10);
}

// A dialog's end as a response; a failed dialog is never cancelled.
SocialServiceResponse dialogAnswer(const FacebookAdapter::DialogResult& result, bool canceled) {
    SocialServiceResponse response;
    response.serviceName = NAME;
    if (result.end == FacebookAdapter::DialogResult::Failed) {
        KESTRA_LOG("Social", lang::log::WARNING, "didFailWithError: %s", result.error.c_str());
        response.error = SocialError{NAME, 0, result.error};
        canceled = false;
    }
    // The result is attached even to a failed dialog, so a caller must look at the error before
    // trusting canceled being false.
    auto answer = std::make_shared<SocialAppRequestResult>();
    answer->canceled = canceled;
    response.result = answer;
    return response;
}

} // namespace

bool FacebookService::isAvailable() {
    const auto adapter = installedAdapter();
    if (!adapter) {
        KESTRA_LOG("Social", lang::log::INFO, "FacebookService: FacebookAppID not set, service unavailable!");
        return false;
    }
    const bool hasId = !adapter->appId().empty();
    if (!hasId)
        KESTRA_LOG("Social", lang::log::WARNING, "FacebookService: FacebookAppID not set, service unavailable!");
    // Evaluated even when the id is missing, so both problems reach the log in one call.
    const bool compatible = isCompatibleWithFacebookSdk(adapter->sdkVersion());
    return hasId && compatible;
}

void FacebookService::setAdapter(std::shared_ptr<FacebookAdapter> adapter) {
    std::lock_guard lock(g_adapterMutex);
    g_adapter = std::move(adapter);
}

bool FacebookService::isCompatibleWithFacebookSdk(const std::optional<std::string>& version) {
    bool compatible = false;
    if (version) {
        const std::vector<std::string> parts = lang::split(*version, ".");
        // A version needs at least major and minor, so "5" alone is refused. Parts after the
        // second are ignored.
        const auto major = parts.size() >= 2 ? versionPart(parts[0]) : std::nullopt;
        const auto minor = parts.size() >= 2 ? versionPart(parts[1]) : std::nullopt;
        // Compared as numbers, not text: "4.10" passes because 10 >= 2, "4.1" fails, and "5.0"
        // passes on its major part alone.
        compatible = major && minor && (*major > 4 || (*major == 4 && *minor >= 2));
    }
    if (!compatible)
        KESTRA_LOG("Social", lang::log::WARNING, "FacebookService: the client in use (%s) is older than %s",
                   version ? version->c_str() : "UNKNOWN", "4.2");
    return compatible;
}

std::string FacebookService::facebookAvatarImageURLFromUserId(const std::string& userId, bool large) {
    return getGraphApiHost().append("v2.7/").append(userId).append("/picture?type=").append(large ? "large" : "normal");
}

int FacebookService::sharingTypeFromAction(const std::string& action) {
    return action == "video.watches" ? 1 : 0;
}

std::vector<std::string> FacebookService::readPermissions(const std::map<std::string, std::string>& params) {
    std::vector<std::string> permissions = {"public_profile", "email", "user_friends"};
    const auto birthday = params.find("permission_request_birthday");
    // The birthday is requested by default. A parameter that is present must say "true", in
    // whatever case, to keep it; another value drops the permission.
    if (birthday == params.end() || lang::toLower(birthday->second) == "true") permissions.push_back("user_birthday");
    return permissions;
}

// Sets exactly one of error and result on each path. Callers rely on this when they dereference
// the result after seeing no error.
FacebookService::GraphReply FacebookService::readGraphReply(int status, const std::string& body) {
    GraphReply reply;
    // Checked before parsing, so an oversized body costs no parse.
    if (body.size() > MAX_REPLY_BYTES) {
        reply.error = "Graph reply too large";
        return reply;
    }
    try {
        util::JSON parsed = util::JSON::parse(body);
        if (status < 200 || status > 299) {
            const auto error = parsed.find("error");
            reply.error = error ? stringMember(*error, "message") : std::string();
            // An error body without a usable message still needs a non-empty text: status 500 with
            // "{}" becomes "Graph status 500".
            if (reply.error->empty()) reply.error = std::string("Graph status ").append(std::to_string(status));
            return reply;
        }
        if (parsed.getType() != util::JSON::Object) {
            reply.error = "Graph reply is no object";
            return reply;
        }
        reply.result = std::move(parsed);
    } catch (const lang::Exception& e) {
        reply.error = std::string("Graph reply unreadable: ").append(e.what());
        // A failed status says more than the parse error, since such a body need not be JSON at
        // all. Status 502 with an HTML page gives "Graph status 502"; the parse text remains for
        // 2xx replies.
        if (status < 200 || status > 299) reply.error = std::string("Graph status ").append(std::to_string(status));
    }
    return reply;
}

// Reads one page of friends. A reply without a data array gives an empty list, not an error.
std::shared_ptr<SocialGetFriendsResult> FacebookService::readFriends(const util::JSON& result, bool withNames) {
    auto friends = std::make_shared<SocialGetFriendsResult>();
    const auto data = result.find("data");
    if (data && data->getType() == util::JSON::Array) {
        for (const util::JSON& entry : data->getArray()) {
            // The reference points into the list being built and is used only until the next entry
            // is appended, which may move the elements.
            SocialUser& user = friends->friends.emplace_back();
            user.userId = stringMember(entry, "id");
            if (!withNames) continue;
            user.name = stringMember(entry, "name");
            user.profileImageURL = facebookAvatarImageURLFromUserId(*user.userId, false);
        }
    }
    // A page with fewer than 500 entries is taken as the last, and its next link is ignored. With
    // exactly 500 the link is passed on, so the following page may turn out empty.
    if (friends->friends.size() >= FRIENDS_PAGE) {
        const auto paging = result.find("paging");
        if (paging) friends->nextPage = stringMember(*paging, "next");
    }
    return friends;
}

// Reads the app link from the URL's fragment. False means there was no target, and the record is
// then untouched.
bool FacebookService::parseUrl(const io::URI& url, Social::AppLinkData& record) {
    const std::string& fragment = url.getFragment();
    const size_t at = fragment.find("target_url=");
    if (at == std::string::npos) return false;
    // 11 is the length of "target_url=".
    const std::string rest = fragment.substr(at + 11);
    const std::vector<std::string> parts = lang::split(rest, "?");
    // For "page?fb_action_types=video.watches" the value becomes "page" and the type 1; with
    // another action, or none, the type is 0. The query itself is not kept in the value.
    if (parts.size() >= 2) {
        const auto query = SocialServiceUtils::parseURLQueryString(parts[1]);
        const auto action = query.find("fb_action_types");
        const std::string actionText = action == query.end() ? "" : action->second;
        KESTRA_LOG("Social", lang::log::INFO, "FacebookService: URL = %s, action = %s", parts[0].c_str(),
                   actionText.c_str());
        record.type = sharingTypeFromAction(actionText);
        record.value = parts[0];
        return true;
    }
    // Without a query the whole rest is the value, and the type is 1, unlike a query that names no
    // action.
    record.type = 1;
    record.value = rest;
    return true;
}

FacebookService::FacebookService()
    : m_adapter(installedAdapter()), m_graphWorker(new TaskDispatcher(true, true)) {}

FacebookService::~FacebookService() = default;

bool FacebookService::onOpenUrl(const SocialUrl& url, Social::AppLinkData* appLinkData,
                                const std::string& sourceApplication) {
    if (!m_adapter) return false;
    // The adapter sees the URL first. If it takes it, true is returned with appLinkData unchanged,
    // so true alone does not mean the record was filled.
    if (url && m_adapter->openUrl(url->toString(), sourceApplication)) return true;
    if (!appLinkData || !url) return false;
    // Only our own scheme carries app links; other links are the channel's to read.
    if (url->getScheme() != std::string("fb").append(m_adapter->appId())) return false;
    return parseUrl(*url, *appLinkData);
}

// A non-empty token is what counts as logged in. True also implies that an adapter exists, which
// the request handlers rely on.
bool FacebookService::isLoggedIn() {
    return m_adapter && !m_adapter->currentToken().empty();
}

void FacebookService::loginWithParams(const std::map<std::string, std::string>& params,
                                      const LoginCompletion& completion) {
    if (!m_adapter) {
        // With no adapter the answer comes at once, inside this call; answers from the adapter are
        // queued on the event processor instead.
        if (completion) completion(std::nullopt, SocialError{NAME, SocialError::NotLoggedIn, ""});
        return;
    }
    // The client may answer after the service is gone.
    std::weak_ptr<FacebookService> weak = weak_from_this();
    m_adapter->logInWithReadPermissions(readPermissions(params), [weak, completion](const auto& result) {
        std::optional<SocialError> error;
        if (result.error) {
            KESTRA_LOG("Social", lang::log::ERROR, "FacebookService: error logging in: %s", result.error->c_str());
            error = SocialError{NAME, 0, *result.error};
            // Drops a session that may be left from before the failed login. A cancelled login
            // keeps it.
            if (const auto self = weak.lock()) self->logout();
        } else if (result.cancelled) {
            KESTRA_LOG("Social", lang::log::INFO, "FacebookService: request was cancelled by user");
            error = SocialError{NAME, SocialError::Cancelled, ""};
        } else {
            KESTRA_LOG("Social", lang::log::INFO, "FacebookService: user logged in");
        }
        // The logout above has to happen with or without a completion, so this test comes after
        // it.
        if (!completion) return;
        // The task captures just the completion and the error, so the caller is answered even if
        // the service is gone. The first argument is empty on success too; success shows as an
        // absent error.
        lang::event::EventProcessor::getDefault()->enqueue(
            0, [completion, error] { completion(std::nullopt, error); }, 0.0f);
    });
}

void FacebookService::logout() {
    if (!isLoggedIn()) return;
    m_adapter->logOut();
}

void FacebookService::startRequest(const std::shared_ptr<const SocialServiceRequest>& request,
                                   const RequestCompletion& completion) {
    // This check also guards the handlers below, which use m_adapter without testing it for null.
    if (!isLoggedIn()) {
        KESTRA_LOG("Social", lang::log::WARNING,
                   "Request not processed as the user is not currently logged into Facebook");
        if (completion) completion(failure(SocialError::NotLoggedIn));
        return;
    }
    // dynamic_cast of a null pointer gives null, so a null request falls through every branch and
    // ends as unsupported, logged as "none".
    const SocialServiceRequest* raw = request.get();
    if (dynamic_cast<const SocialGetUserProfileRequest*>(raw)) {
        // Profile and friends only fetch data, so without a completion there is no point in
        // asking. Sharing and the dialogs have an effect of their own and run regardless.
        if (completion) profile(completion);
    } else if (auto sharing = std::dynamic_pointer_cast<const SocialSharingRequest>(request)) {
        // Passed as a shared pointer because sharing may have to wait for a permission login,
        // after this call has returned.
        share(sharing, completion);
    } else if (const auto* friendsRequest = dynamic_cast<const SocialGetFriendsRequest*>(raw)) {
        if (completion) friends(*friendsRequest, completion);
    } else if (const auto* app = dynamic_cast<const SocialAppRequest*>(raw)) {
        appRequest(*app, completion);
    } else if (const auto* invite = dynamic_cast<const SocialAppInviteRequest*>(raw)) {
        appInvite(*invite, completion);
    } else {
        KESTRA_LOG("Social", lang::log::WARNING, "Unknown request type: %s", raw ? typeid(*raw).name() : "none");
        if (completion) completion(failure(SocialError::UnsupportedRequest));
    }
}

void FacebookService::graph(const std::string& method, const std::string& path, const Parameters& parameters,
                            const GraphCompletion& completion) {
    const std::string url = getGraphApiHost().append("v2.7/").append(path);
    // Read on the calling thread and copied into the task, like the URL and the parameters. The
    // worker touches no member of the service, so the task can outlive it.
    const std::string token = m_adapter->currentToken();
    m_graphWorker->dispatch([method, url, token, parameters, completion] {
        GraphReply reply;
        try {
            lang::Ptr<net::HttpRequest> http(new net::HttpRequest);
            http->addHeader(std::string("Authorization: Bearer ").append(token));
            http->setTimeout(30000);
            http->setMaxBodySize(MAX_REPLY_BYTES);
            std::string body;
            // Both names and values are encoded, so an "&" or "=" inside a value cannot split the
            // form: a=1 and b="x&y" become "a=1&b=x%26y".
            for (const auto& [name, value] : parameters) {
                if (!body.empty()) body.append("&");
                body.append(urlEncode(name)).append("=").append(urlEncode(value));
            }
            if (method == "POST") http->addHeader("Content-Type: application/x-www-form-urlencoded");
            // The form body is sent with POST alone. For a GET, parameters are dropped, so callers
            // must put the query into the path.
            const net::HttpResponse response = method == "POST" ? http->post(url, body) : http->get(url);
            reply = readGraphReply(response.status, response.body);
        } catch (const std::exception& e) {
            // A network failure becomes an ordinary error reply, which keeps the promise of one
            // answer for each call.
            reply.error = e.what();
        }
        // Answered on the main queue, as the network's own client answers its Graph calls: callers such
        // as the game's login go on with script state.
        lang::event::EventProcessor::getDefault()->enqueue(0, [completion, reply] { completion(reply); }, 0.0f);
    });
}

void FacebookService::profile(const RequestCompletion& completion) {
    // The reply may arrive after the service and its adapter are gone; the callback then works
    // without a cached profile or a token.
    std::weak_ptr<FacebookAdapter> weak = m_adapter;
    graph("GET", "me?fields=id,name", {}, [weak, completion](const GraphReply& reply) {
        const auto adapter = weak.lock();
        const auto current = adapter ? adapter->currentProfile() : std::nullopt;
        SocialServiceResponse response = withGraphError(reply);
        // A user is reported if the request succeeded or the adapter has a cached profile. With
        // neither, the response carries the error alone.
        if (!reply.error || current) {
            auto user = std::make_shared<SocialUserProfile>();
            if (reply.result) {
                user->userId = stringMember(*reply.result, "id");
                user->name = stringMember(*reply.result, "name");
            } else {
                // Reached only when the reply has an error, and then the condition above
                // guarantees that current is set.
                user->userId = current->first;
                user->name = current->second;
            }
            // Taken when the reply is handled, not when the request was sent, so it reflects a
            // login that changed meanwhile.
            user->accessToken = adapter ? adapter->currentToken() : std::string();
            user->profileImageURL = facebookAvatarImageURLFromUserId(*user->userId, true);
            // The cached profile stays, but the failure is still told.
            response.result = user;
        }
        completion(response);
    });
}

void FacebookService::friends(const SocialGetFriendsRequest& request, const RequestCompletion& completion) {
    // Type 1 adds names and picture URLs; other types report ids only, though the Graph query is
    // the same for both.
    const bool withNames = request.friendsType == 1;
    graph("GET", "me/friends?limit=500&fields=id,name", {}, [withNames, completion](const GraphReply& reply) {
        SocialServiceResponse response = withGraphError(reply);
        // The result exists whenever the error is absent, as readGraphReply ensures.
        if (!reply.error) response.result = readFriends(*reply.result, withNames);
        completion(response);
    });
}

void FacebookService::share(const std::shared_ptr<const SocialSharingRequest>& request,
                            const RequestCompletion& completion) {
    // With the permission already granted the post goes out directly; otherwise a publish login
    // comes first and the post continues from its callback.
    if (m_adapter->hasGranted(PUBLISH)) {
        post(*request, completion);
        return;
    }
    std::weak_ptr<FacebookService> weak = weak_from_this();
    m_adapter->logInWithPublishPermissions({PUBLISH}, [weak, request, completion](const auto& result) {
        const auto self = weak.lock();
        // The grant is checked again because a login can end without an error while the user
        // declined this permission. A service that is gone by now gives the same failure, as there
        // is nothing left to post with.
        if (result.error || result.cancelled || !self || !self->m_adapter->hasGranted(PUBLISH)) {
            if (completion) completion(failure(SocialError::PublishPermission, result.error.value_or("")));
            return;
        }
        self->post(*request, completion);
    });
}

void FacebookService::post(const SocialSharingRequest& request, const RequestCompletion& completion) {
    Parameters parameters;
    // Absent values add no parameter at all, which differs from sending an empty one.
    const auto add = [&parameters](const char* name, const std::optional<std::string>& value) {
        if (value) parameters.emplace_back(name, *value);
    };
    const auto text = [](const SocialUrl& url) {
        return url ? std::optional<std::string>(url->toString()) : std::nullopt;
    };
    std::string path = "me/feed";
    // Type 1 posts a link, type 2 a score taken from the text. Other types become a full link post
    // if there is a URL and a plain message if not.
    if (request.sharingType == 1) {
        add("link", text(request.url));
        add("description", request.text);
    } else if (request.sharingType == 2) {
        path = "me/scores";
        add("score", request.text);
    } else if (request.url) {
        add("name", request.title);
        add("link", text(request.url));
        add("picture", text(request.imageURL));
        // The same text goes out twice, as the link's description and as the user's message.
        add("description", request.text);
        add("message", request.text);
    } else {
        if (!request.text) {
            // Nothing to post; the caller still gets its one answer.
            if (completion) completion(failure(SocialError::UnsupportedRequest));
            return;
        }
        parameters.emplace_back("message", lang::trim(*request.text));
    }
    graph("POST", path, parameters, [completion](const GraphReply& reply) {
        if (!completion) return;
        SocialServiceResponse response = withGraphError(reply);
        // The result is attached only on success; its post id is empty if the reply names none.
        if (reply.result) {
            auto result = std::make_shared<SocialSharingResult>();
            result->sharedPostId = stringMember(*reply.result, "id");
            response.result = result;
        }
        completion(response);
    });
}

// Translates the request into dialog content. Unknown keys and values are logged and skipped,
// leaving that field at its default, and the dialog is still shown.
void FacebookService::appRequest(const SocialAppRequest& request, const RequestCompletion& completion) {
    using Content = FacebookAdapter::GameRequestContent;
    Content content;
    content.title = request.title;
    content.message = request.message;
    for (const auto& [key, value] : request.customParams.value_or(std::map<std::string, std::string>())) {
        if (key == "action_type") {
            if (value == "send")
                content.actionType = Content::Send;
            else if (value == "askfor")
                content.actionType = Content::AskFor;
            else if (value == "turn")
                content.actionType = Content::Turn;
            else
                KESTRA_LOG("Social", lang::log::WARNING, "FacebookService: ### Invalid action_type: '%s'! ###",
                           value.c_str());
        } else if (key == "object_id") {
            content.objectId = value;
        } else if (key == "filters") {
            if (value == "app_users")
                content.filters = Content::AppUsers;
            else if (value == "app_non_users")
                content.filters = Content::AppNonUsers;
            else
                KESTRA_LOG("Social", lang::log::WARNING, "FacebookService: ### Invalid filters: '%s'! ###",
                           value.c_str());
        } else if (key == "data") {
            content.data = value;
        } else {
            KESTRA_LOG("Social", lang::log::WARNING, "FacebookService: ### Unknown key '%s'! ###", key.c_str());
        }
    }
    // The same user ids are fixed recipients in modes 0 and 2 and mere suggestions in mode 1. Mode
    // 2 also asks for the frictionless form. For other modes the ids are not passed on.
    switch (request.interactionMode) {
    case 0: content.recipients = request.userIds; break;
    case 1: content.recipientSuggestions = request.userIds; break;
    case 2:
        content.recipients = request.userIds;
        content.frictionless = true;
        break;
    default: break;
    }
    m_adapter->showGameRequest(content, [completion](const FacebookAdapter::DialogResult& result) {
        if (completion) completion(dialogAnswer(result, result.end == FacebookAdapter::DialogResult::Cancelled));
    });
}

void FacebookService::appInvite(const SocialAppInviteRequest& request, const RequestCompletion& completion) {
    const auto text = [](const SocialUrl& url) {
        return url ? std::optional<std::string>(url->toString()) : std::nullopt;
    };
    m_adapter->showAppInvite(
        text(request.appLinkUrl), text(request.previewImageUrl),
        [completion](const FacebookAdapter::DialogResult& result) {
            const auto done = result.results.find("didComplete");
            const auto gesture = result.results.find("completionGesture");
            // Completion must be stated: a missing didComplete, or a value other than "1" or
            // "true", counts as not completed and so as cancelled.
            const bool completed = done != result.results.end() && (done->second == "1" || done->second == "true");
            const bool cancelGesture = gesture != result.results.end() && gesture->second == "cancel";
            // Each of the three signs is enough. didComplete "1" with completionGesture "cancel"
            // is cancelled although the dialog reported completion. A failed dialog usually lacks
            // didComplete and would count as cancelled here, but dialogAnswer resets that and
            // reports the error.
            const bool canceled =
                result.end == FacebookAdapter::DialogResult::Cancelled || !completed || cancelGesture;
            if (completion) completion(dialogAnswer(result, canceled));
        });
}

} // namespace nbx
