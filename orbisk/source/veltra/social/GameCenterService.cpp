/*
 * Answers profile and friend-list requests from a process-wide adapter that is installed from
 * outside. The installed adapter sits behind a mutex, and a service takes its own reference when
 * it is constructed, so setAdapter has to run before the service is created. Logins and requests
 * go to that adapter, and its answers come back through the completion, as either a result or an
 * error. The callbacks handed to the adapter refer to it weakly, so a pending answer does not keep
 * it alive.
 */
#include "veltra/social/GameCenterService.h"

#include "lang/Log.h"
#include "pf/GameCenter.h"
#include "veltra/social/SocialServiceUtils.h"
#include "veltra/ui/ScreenStack.h"

#include <mutex>
#include <typeinfo>

namespace nbx {

namespace {

const char* const NAME = "Platform";

std::mutex g_adapterMutex;
std::shared_ptr<GameCenterAdapter> g_adapter;

// Copies the pointer under the lock, so the caller's adapter stays valid even if setAdapter
// replaces the installed one right afterwards.
std::shared_ptr<GameCenterAdapter> installedAdapter() {
    std::lock_guard lock(g_adapterMutex);
    return g_adapter;
}

SocialServiceResponse failure(int code) {
    SocialServiceResponse response;
    response.serviceName = NAME;
    response.error = SocialError{NAME, code, ""};
    return response;
}

} // namespace

bool GameCenterService::isAvailable() {
    return pf::GameCenter::isCreated() && installedAdapter() != nullptr;
}

void GameCenterService::setAdapter(std::shared_ptr<GameCenterAdapter> adapter) {
    std::lock_guard lock(g_adapterMutex);
    g_adapter = std::move(adapter);
}

// A later setAdapter reaches only services built after it. The pointer may be null here, which
// isLoggedIn and loginWithParams test for.
GameCenterService::GameCenterService() : m_adapter(installedAdapter()) {}

bool GameCenterService::onOpenUrl(const SocialUrl&, Social::AppLinkData*, const std::string&) {
    return false;
}

bool GameCenterService::isLoggedIn() {
    return m_adapter && m_adapter->isAuthenticated();
}

void GameCenterService::loginWithParams(const std::map<std::string, std::string>&,
                                        const LoginCompletion& completion) {
    if (!m_adapter) {
        if (completion) completion(std::nullopt, SocialError{NAME, SocialError::NotLoggedIn, ""});
        return;
    }
    if (m_adapter->isAuthenticated()) {
        if (completion) completion(m_adapter->playerId(), std::nullopt);
        return;
    }
    // If the adapter keeps its handler, a shared pointer captured here would form a cycle and
    // neither would be freed.
    std::weak_ptr<GameCenterAdapter> weak = m_adapter;
    m_adapter->setAuthenticationHandler([weak, completion](const std::shared_ptr<ui::ViewController>& screen) {
        // A call that brings a screen is not the answer yet: the screen is shown and completion
        // stays untouched until a call without a screen arrives.
        if (screen) {
            ui::ScreenStack::main().present(SocialServiceUtils::topViewController(), screen, true);
            return;
        }
        const auto adapter = weak.lock();
        if (!completion) return;
        if (adapter && adapter->isAuthenticated())
            completion(adapter->playerId(), std::nullopt);
        else
            completion(std::nullopt, SocialError{NAME, SocialError::NotLoggedIn, ""});
    });
}

void GameCenterService::startRequest(const std::shared_ptr<const SocialServiceRequest>& request,
                                     const RequestCompletion& completion) {
    // Past this check m_adapter is set and authenticated; the branches below and friends
    // dereference it without testing again.
    if (!isLoggedIn()) {
        if (completion) completion(failure(SocialError::NotLoggedIn));
        return;
    }
    if (dynamic_cast<const SocialGetUserProfileRequest*>(request.get())) {
        if (!completion) return;
        auto profile = std::make_shared<SocialUserProfile>();
        profile->userId = m_adapter->playerId();
        profile->name = m_adapter->alias();
        profile->userName = m_adapter->alias();
        SocialServiceResponse response;
        response.serviceName = NAME;
        response.result = profile;
        completion(response);
        return;
    }
    if (const auto* friendsRequest = dynamic_cast<const SocialGetFriendsRequest*>(request.get())) {
        if (completion) friends(*friendsRequest, completion);
        return;
    }
    // A null request fails both casts and ends up here. Testing raw matters because typeid on a
    // dereferenced null pointer throws std::bad_typeid.
    const SocialServiceRequest* raw = request.get();
    KESTRA_LOG("Social", lang::log::WARNING, "GameCenterService - Unknown request type: %s",
               raw ? typeid(*raw).name() : "none");
    if (completion) completion(failure(SocialError::UnsupportedRequest));
}

// Relies on startRequest having checked both the adapter and the completion. With friendsType 0 a
// single load yields users that hold just an id; with another value the ids feed a second load
// that supplies names and aliases. A failed load at either step answers FriendsFailed.
void GameCenterService::friends(const SocialGetFriendsRequest& request, const RequestCompletion& completion) {
    const bool withNames = request.friendsType != 0;
    std::weak_ptr<GameCenterAdapter> weak = m_adapter;
    m_adapter->loadFriendIds([weak, withNames, completion](const std::optional<std::vector<std::string>>& ids) {
        if (!ids) {
            completion(failure(SocialError::FriendsFailed));
            return;
        }
        SocialServiceResponse response;
        response.serviceName = NAME;
        auto result = std::make_shared<SocialGetFriendsResult>();
        if (!withNames) {
            for (const std::string& id : *ids) result->friends.emplace_back().userId = id;
            response.result = result;
            completion(response);
            return;
        }
        const auto adapter = weak.lock();
        if (!adapter) {
            completion(failure(SocialError::FriendsFailed));
            return;
        }
        // The lambda is mutable because it attaches the result to its own copy of the response,
        // and does so only once the players have arrived.
        adapter->loadPlayers(*ids, [completion, response, result](
                                       const std::optional<std::vector<GameCenterAdapter::Player>>& players) mutable {
            if (!players) {
                completion(failure(SocialError::FriendsFailed));
                return;
            }
            for (const auto& player : *players) {
                SocialUser& user = result->friends.emplace_back();
                user.userId = player.playerId;
                user.name = player.displayName;
                user.userName = player.alias;
            }
            response.result = result;
            completion(response);
        });
    });
}

} // namespace nbx
