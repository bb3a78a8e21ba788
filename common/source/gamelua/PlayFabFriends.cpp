// The friends' avatars and the native player-data write of the PlayFab client.
#include "assets/DynamicHandler.h"
#include "gamelua/GameLua.h"
#include "gamelua/Login.h"
#include "gamelua/Platform.h"
#include "gamelua/PlayFabWrapper.h"
#include "io/IOException.h"
#include "lang/Log.h"
#include "lang/LogText.h"
#include "playfab/Replies.h"
#include "playfab/Requests.h"

#include <optional>
#include <utility>

namespace gamelua {

namespace {

// Collects the Facebook pictures of a player's friends and writes single player-data values. One
// reply leads to the next request: the friends list yields ids, each accepted id gets an
// account-info request, and a Facebook id found there goes to the login object together with the
// friend's id. Downloads are queued in a separate step, and cached pictures are offered to the
// avatar sheet in another. The reply callbacks hold the wrapper's address, so the wrapper has to
// exist when they run.
void warn(const char* function, const char* message) {
    lang::log::log("", __FILE__, function, __LINE__, lang::log::WARNING, "%s", message);
}

// The id comes from the server: the line shows it escaped and cut.
void warnSkippedId(const char* function, const char* message, const std::string& id) {
    lang::log::log("", __FILE__, function, __LINE__, lang::log::WARNING, "%s: \"%s\"", message,
                   lang::log::printable(id, 64).c_str());
}

} // namespace

// True only for a DATA outcome. Every other kind becomes false, so the caller cannot tell a failed
// login from a failed request.
bool PlayFabWrapper::setUserData(const std::string& key, const std::string& value) {
    return client.call(playfab::path::UPDATE_USER_DATA, playfab::userDataWriteBody({{key, value}}), "setUserData",
                       false)
               .kind == playfab::Client::Outcome::DATA;
}

// Gives data only for status 200. A 401 is reported first and then still ends as nothing, so
// callers just return on an empty result.
std::optional<util::JSON> PlayFabWrapper::answeredData(const net::HttpResponse& response) {
    if (response.status == 401) reportAuthenticationFailure(response.body);
    return response.status == 200 ? playfab::replyData(response.body) : std::nullopt;
}

void PlayFabWrapper::getFriendAvatars(const std::string& accessToken) {
    // The token is captured by value because the caller's string may be gone when the reply
    // arrives.
    client.postAsync(
        playfab::path::GET_FRIENDS_LIST, playfab::friendsListBody(),
        [this, accessToken](net::HttpResponse&& response) { friendsReply(accessToken, std::move(response)); },
        nullptr);
}

void PlayFabWrapper::friendsReply(const std::string& accessToken, net::HttpResponse&& response) {
    const std::optional<util::JSON> data = answeredData(response);
    if (!data) return;
    size_t skipped = 0;
    for (const std::string& id : playfab::readFriendIds(*data, skipped)) {
        // Tested before the request, so a refused id costs no account lookup, and the loop goes on
        // with the remaining friends.
        if (!DynamicHandler::isPlainAvatarId(id)) {
            warnSkippedId("getFriendAvatars", "A friend whose id is no plain name is skipped", id);
            continue;
        }
        client.postAsync(
            playfab::path::GET_ACCOUNT_INFO, playfab::accountInfoBody(id),
            [this, accessToken, id](net::HttpResponse&& info) { accountInfoReply(accessToken, id, std::move(info)); },
            nullptr);
    }
    // Logged once after the loop, however many entries were skipped.
    if (skipped) warn("getFriendAvatars", "Friends of other shapes are skipped");
}

void PlayFabWrapper::accountInfoReply(const std::string& accessToken, const std::string& friendId,
                                      net::HttpResponse&& response) {
    const std::optional<util::JSON> data = answeredData(response);
    if (!data) return;
    bool malformed = false;
    const std::optional<std::string> facebookId = playfab::readFacebookId(*data, malformed);
    if (malformed) warn("getFriendAvatars", "A friend's account info of another shape is skipped");
    // A friend without a Facebook account has no picture.
    if (facebookId) game.login->getUserAvatarAsync(accessToken, *facebookId, friendId);
}

// Repeats the id test of friendsReply, because an id can reach this method without passing through
// there.
void PlayFabWrapper::queueAvatarDownload(const std::string& playFabId, const std::string& url) {
    if (!DynamicHandler::isPlainAvatarId(playFabId)) {
        warnSkippedId("queueAvatarDownload", "An avatar whose id is no plain name is skipped", playFabId);
        return;
    }
    avatars.queue(playFabId, url);
}

void PlayFabWrapper::offerAvatar(const std::string& id) {
    DynamicHandler* handler = Platform::dynamicHandler();
    // Without a handler the picture stays cached, as nothing is forgotten on this path.
    if (!handler) return;
    try {
        handler->addAvatarToSheet(id);
    } catch (const io::IOException&) {
        // A cached picture that cannot be read would fail every frame.
        avatars.forget(id);
        lang::log::log("", __FILE__, "update", __LINE__, lang::log::WARNING,
                       "The cached avatar picture of %s cannot be read", id.c_str());
    }
}

} // namespace gamelua
