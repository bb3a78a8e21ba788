/*
 * Runs the Facebook and guest logins that scripts start; it also shortens names, fetches the
 * avatar address and picks the text locale. A Facebook login is a chain of callbacks: social
 * login, user profile, PlayFab login and, if that last step fails, a fresh PlayFab session that is
 * then linked. The silent flag travels down the chain and mutes the success and failure calls into
 * the script. The asynchronous steps hold weak pointers, so an answer arriving after the Login is
 * destroyed does nothing. The outcome lands in the script's settings table and in the game's
 * facebookUserName and facebookUserId.
 */
#include "gamelua/Login.h"

#include "game/LuaResources.h"
#include "game/Resources.h"
#include "game/TextGroupSet.h"
#include "gamelua/Binding.h"
#include "gamelua/GameApp.h"
#include "gamelua/GameLua.h"
#include "gamelua/ScriptFiles.h"
#include "lang/Log.h"
#include "lua/LuaException.h"
#include "net/HttpTask.h"
#include "pf/AppSettings.h"
#include "pf/Locale.h"
#include "veltra/core/Utils.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace gamelua {

namespace {

const char* const SOURCE = "Login.cpp";
constexpr nbx::Social::Service FACEBOOK = nbx::Social::Facebook;
// In milliseconds, so the request gets a minute and a half.
constexpr int64_t AVATAR_TIMEOUT_MS = 90000;

// A static inside a function is built on first use, so the address is ready even for a call made
// while other globals are still being initialised.
std::string& graphAddressSetting() {
    static std::string address = "https://graph.facebook.com/";
    return address;
}

// A string field, or "" when it holds anything else.
std::string stringField(const lua::LuaTable& table, const char* key) {
    // The type is compared strictly: a number in the field is not converted to text but read as
    // "".
    return table.getType(key) == LUA_TSTRING ? table.get<std::string>(key) : std::string();
}

// Writes both fields together for a login or logout that took place. The failure paths set
// loggedIn alone, so lastLoginStatus can still say facebook after a failed attempt and
// silentFacebookRelogin may try again.
void setState(const lua::LuaTable& settings, const char* state) {
    settings.set("loggedIn", state);
    settings.set("lastLoginStatus", state);
}

// Clears the silent re-login's flag when its chain ends, also when a step of it throws.
class RequestEnd {
public:
    // The constructor does not raise the flag; silentFacebookRelogin does that before the chain
    // starts. With silent false the object changes nothing.
    RequestEnd(GameLua& game, bool silent) : game(game), silent(silent) {}
    ~RequestEnd() {
        if (silent) game.facebookLoginRequested = false;
    }
    // A copy would clear the flag a second time, perhaps while a newer request is running.
    RequestEnd(const RequestEnd&) = delete;
    RequestEnd& operator=(const RequestEnd&) = delete;

private:
    GameLua& game;
    bool silent;
};

// Byte offsets at which the UTF-8 characters of text begin (a stray continuation byte counts as
// part of the character before it), and the text's size at the end.
std::vector<size_t> characterStarts(const std::string& text) {
    std::vector<size_t> starts;
    // Continuation bytes have the form 10xxxxxx, which the mask 0xC0 reduces to 0x80. For "Zoë",
    // bytes 5A 6F C3 AB, the starts are 0, 1 and 2, and the closing entry is 4.
    for (size_t i = 0; i < text.size(); ++i)
        if (i == 0 || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    // With this closing entry the last character can be measured like the others.
    starts.push_back(text.size());
    return starts;
}

} // namespace

// The address must end with a slash, since getUserAvatarAsync appends the user id straight to it.
// An empty address turns the avatar requests off.
void setSocialGraphAddress(const std::string& address) {
    graphAddressSetting() = address;
}

const std::string& socialGraphAddress() {
    return graphAddressSetting();
}

// alive holds this object's address. The callbacks reach the Login through weak pointers to it,
// which expire when the Login is destroyed.
Login::Login(GameLua& game) : game(game), alive(std::make_shared<Login*>(this)) {}

Login::~Login() = default;

void Login::publish(lua::LuaObject& table) {
    setMethod(table, "relogin", this, &Login::relogin);
    setMethod(table, "getCurrentLocale", this, &Login::getCurrentLocale);
    setMethod(table, "loginWithCustomId", this, &Login::loginWithCustomId);
    setMethod(table, "loginToFacebook", this, &Login::loginToFacebook);
    setMethod(table, "logoutFromFacebook", this, &Login::logoutFromFacebook);
    setMethod(table, "getFacebookUserName", this, &Login::getFacebookUserName);
    setMethod(table, "addAvatarIdToUsername", this, &Login::addAvatarIdToUsername);
    setMethod(table, "getPlayfabId", this, &Login::getPlayfabId);
}

// If game.app is null or of another type, the cast gives null and the caller gets a Lua error
// instead of a bad reference.
GameApp& Login::app() {
    auto* gameApp = dynamic_cast<GameApp*>(game.app);
    if (!gameApp) throw lua::LuaException("The login needs the game application");
    return *gameApp;
}

// Repeats the login recorded in the settings, with silent false so that the script hears the
// outcome. Any other text, such as loggedOut, starts nothing.
void Login::relogin() {
    const lua::LuaTable settings = game.getTable("settings");
    if (settings.getType("loggedIn") != LUA_TSTRING) return;
    const std::string state = settings.get<std::string>("loggedIn");
    if (state == "facebook")
        loginToFacebook(false);
    else if (state == "guest")
        loginWithCustomId(false);
}

void Login::loginWithCustomId(bool silent) {
    const std::weak_ptr<Login*> weak = guard();
    app().startPlayFabSession(
        [weak, silent](bool success, const std::string& name) {
            if (const auto self = weak.lock()) (*self)->guestSession(success, name, silent);
        },
        false);
}

void Login::guestSession(bool success, const std::string& name, bool silent) {
    if (!success) {
        if (!silent) game.callFunction("guestLoginFailed");
        game.facebookUserName.clear();
        game.getTable("settings").set("loggedIn", "loggedOut");
        return;
    }
    const lua::LuaTable settings = game.getTable("settings");
    // A session without a name leaves the player logged out, and neither guest callback runs.
    if (name.empty()) {
        settings.set("loggedIn", "loggedOut");
        return;
    }
    app().refreshServerTime();
    game.facebookUserName = name;
    // linkAfterFallback sets this mark when it ties the account to Facebook. A guest login undoes
    // the link and then the mark, so the next guest login does not unlink again.
    if (settings.getType("linkedWithFacebook") == LUA_TBOOLEAN && settings.isTrue("linkedWithFacebook")) {
        app().unlinkFacebook();
        settings.set("linkedWithFacebook", false);
    }
    // Stored before the script is called, so that its callback already reads guest in the
    // settings.
    setState(settings, "guest");
    if (!silent) game.callFunction("guestLoginSucceeded");
}

// While a silent re-login is pending the call returns without telling the script. If the social
// layer still holds a session, the login step is skipped and the profile is requested at once.
void Login::loginToFacebook(bool silent) {
    if (game.facebookLoginRequested) return;
    nbx::Social& social = nbx::Social::getInstance();
    const std::weak_ptr<Login*> weak = guard();
    if (social.isLoggedIn(FACEBOOK)) {
        social.getUserProfile(FACEBOOK, [weak, silent](const ProfileResponse& response) {
            if (const auto self = weak.lock()) (*self)->profileResult(response, silent);
        });
        return;
    }
    social.login(FACEBOOK, [weak, silent](bool success, const std::string&) {
        if (const auto self = weak.lock()) (*self)->socialLoginResult(success, silent);
    });
}

// This callback and the three after it do what the lambdas do, with silent fixed to false or true:
// they pass the answer on to socialLoginResult or profileResult.
void Login::facebookLoginCallback(bool success, const std::string&) {
    socialLoginResult(success, false);
}

void Login::facebookLoginSilentCallback(bool success, const std::string&) {
    socialLoginResult(success, true);
}

void Login::getFacebookUserProfileCallback(const ProfileResponse& response) {
    profileResult(response, false);
}

void Login::getFacebookUserProfileSilentCallback(const ProfileResponse& response) {
    profileResult(response, true);
}

void Login::socialLoginResult(bool success, bool silent) {
    if (!success) {
        socialLoginFailed(silent);
        return;
    }
    const std::weak_ptr<Login*> weak = guard();
    nbx::Social::getInstance().getUserProfile(FACEBOOK, [weak, silent](const ProfileResponse& response) {
        if (const auto self = weak.lock()) (*self)->profileResult(response, silent);
    });
}

// A guest whose Facebook attempt fails stays a guest and keeps the name; anyone else ends up
// logged out and without a name. lastLoginStatus is left alone, and the emptied name is one of the
// conditions under which silentFacebookRelogin tries again.
void Login::socialLoginFailed(bool silent) {
    const lua::LuaTable settings = game.getTable("settings");
    if (stringField(settings, "loggedIn") != "guest") {
        settings.set("loggedIn", "loggedOut");
        game.facebookUserName.clear();
    }
    if (!silent) game.callFunction("facebookLoginFailed");
}

// Any result but 1 counts as a failure. The request flag is cleared here on that path alone: after
// a success the chain goes on, and playFabFacebookLogin clears it.
void Login::profileResult(const ProfileResponse& response, bool silent) {
    if (response.result != 1) {
        const RequestEnd end(game, silent);
        socialLoginFailed(silent);
        return;
    }
    // Stored before the PlayFab login, because finishFacebookLogin and the avatar reply read it
    // later.
    game.facebookUserId = response.user.userId;
    const std::weak_ptr<Login*> weak = guard();
    // The lambda holds its own copy of response: the later steps need the access token and the
    // name after this call has returned.
    app().loginWithFacebook(response.accessToken, [weak, silent, response](bool success, const std::string&) {
        if (const auto self = weak.lock()) (*self)->playFabFacebookLogin(success, silent, response);
    });
}

void Login::playFabFacebookLogin(bool success, bool silent, const ProfileResponse& profile) {
    const RequestEnd end(game, silent);
    if (success) {
        // State and name are in place before the script is told, so its callback can read both.
        setState(game.getTable("settings"), "facebook");
        finishFacebookLogin(profile);
        if (!silent) game.callFunction("facebookLoginSucceeded");
        return;
    }
    // A fresh guest account, linked to the Facebook account once it exists.
    const std::weak_ptr<Login*> weak = guard();
    // In the lambda, linked only says that the session started; the linking itself happens in
    // linkAfterFallback.
    app().startPlayFabSession(
        [weak, silent, profile](bool linked, const std::string& name) {
            if (const auto self = weak.lock()) (*self)->linkAfterFallback(linked, name, silent, profile);
        },
        true);
}

void Login::linkAfterFallback(bool success, const std::string& name, bool silent,
                              const ProfileResponse& profile) {
    if (!success) return;
    if (!name.empty()) {
        app().refreshServerTime();
        // Provisional: after a successful link finishFacebookLogin replaces it with the shortened
        // Facebook name. Without the link it stays as the guest's name.
        game.facebookUserName = name;
    }
    const bool linked = app().linkFacebook(profile.accessToken);
    const lua::LuaTable settings = game.getTable("settings");
    // The new session goes on without the link, so the state becomes guest although the script
    // hears of a failed Facebook login.
    if (!linked) {
        setState(settings, "guest");
        if (!silent) game.callFunction("facebookLoginFailed");
        return;
    }
    settings.set("linkedWithFacebook", true);
    setState(settings, "facebook");
    finishFacebookLogin(profile);
    if (!silent) game.callFunction("facebookLoginSucceeded");
}

// Needs a PlayFab session and a facebookUserId already set, because the avatar is filed under the
// PlayFab id and requested by the Facebook one.
void Login::finishFacebookLogin(const ProfileResponse& profile) {
    GameApp& gameApp = app();
    getUserAvatarAsync(profile.accessToken, game.facebookUserId, gameApp.getPlayFabPlayerId());
    gameApp.getFriendAvatars(profile.accessToken);
    const std::string name = makeShortName(profile.user.name);
    gameApp.setUserName(name, game.facebookUserId);
    game.facebookUserName = name;
}

// Completes a Facebook login on a session the social layer still holds. It goes ahead if the last
// recorded login was Facebook, no name is known yet and no request is pending, and it never calls
// social.login itself.
void Login::silentFacebookRelogin() {
    if (game.getType("settings") != LUA_TTABLE) return;
    if (stringField(game.getTable("settings"), "lastLoginStatus") != "facebook") return;
    if (!game.facebookUserName.empty() || game.facebookLoginRequested) return;
    nbx::Social& social = nbx::Social::getInstance();
    if (!social.isLoggedIn(FACEBOOK)) return;
    // Raised before the request, because the answer's path is what clears it. Until then
    // loginToFacebook returns at once.
    game.facebookLoginRequested = true;
    const std::weak_ptr<Login*> weak = guard();
    social.getUserProfile(FACEBOOK, [weak](const ProfileResponse& response) {
        if (const auto self = weak.lock()) (*self)->profileResult(response, true);
    });
}

// Ends a guest login as well as a Facebook one. Both branches also overwrite lastLoginStatus,
// which keeps silentFacebookRelogin from logging the player back in.
void Login::logoutFromFacebook(bool silent) {
    const lua::LuaTable settings = game.getTable("settings");
    if (settings.getType("loggedIn") == LUA_TSTRING) {
        const std::string state = settings.get<std::string>("loggedIn");
        if (state == "facebook") {
            nbx::Social::getInstance().logout(FACEBOOK);
            game.facebookUserName.clear();
            setState(settings, "loggedOut");
            if (!silent) game.callFunction("facebookLoggedOut");
        } else if (state == "guest") {
            game.facebookUserName.clear();
            setState(settings, "loggedOut");
            if (!silent) game.callFunction("guestLoggedOut");
        }
    } else {
        game.facebookUserName.clear();
        settings.set("loggedIn", "loggedOut");
    }
    // Reached from every branch, so the settings are saved even if nobody was logged in.
    game.scriptFiles->saveLuaFile("settings.lua", "settings", true);
}

std::string Login::getFacebookUserName() {
    return game.facebookUserName;
}

void Login::addAvatarIdToUsername() {
    const std::string status = stringField(game.getTable("settings"), "lastLoginStatus");
    if (status == "loggedOut") return;
    // The user id goes along for a facebook status; a guest or a missing status sends an empty
    // one.
    app().setUserName(game.facebookUserName, status == "facebook" ? game.facebookUserId : std::string());
}

std::string Login::getPlayfabId() {
    return app().getPlayFabPlayerId();
}

void Login::getUserAvatarAsync(const std::string& accessToken, const std::string& facebookUserId,
                               const std::string& playFabAccountId) {
    if (socialGraphAddress().empty()) {
        lang::log::log("", SOURCE, "getUserAvatarAsync", __LINE__, lang::log::WARNING,
                       "No social picture address is set; the avatar is not requested");
        return;
    }
    // Ids and tokens come from the network: encoded, they stay one path segment and one query value.
    const std::string url = socialGraphAddress() + nbx::urlEncode(facebookUserId) +
                            "/picture?access_token=" + nbx::urlEncode(accessToken);
    net::HttpTask task(net::HttpTask::GET, url, AVATAR_TIMEOUT_MS);
    const std::weak_ptr<Login*> weak = guard();
    task.setOnComplete([weak, playFabAccountId, facebookUserId](net::HttpResponse&& response) {
        const auto self = weak.lock();
        if (!self) return;
        Login& login = **self;
        if (response.status == 401) {
            login.game.callFunction("handleAuthenticationFailure", false);
        } else if (response.status == 200 && !response.url.empty()) {
            // The picture is queued for the PlayFab account it was requested for, but becomes this
            // player's AvatarUrl only if the same Facebook user is still set when the reply
            // arrives.
            GameApp& gameApp = login.app();
            gameApp.queueAvatarDownload(playFabAccountId, response.url);
            if (facebookUserId == login.game.facebookUserId) gameApp.setUserData("AvatarUrl", response.url);
        }
    });
    // A failed transfer leaves the avatar data as it was.
    task.setOnFail([](net::HttpError&&) {});
    // Only the picture's final address is wanted: its bytes are not held.
    task.setOnReceive([](const void*, size_t) {});
    task.start();
}

// Takes a fixed locale from the app settings or, failing that, the device's preferred list in its
// order. The first candidate that TEXTS_BASIC offers wins, and en_EN if none does. With pt_BR and
// ja wanted, and en_EN and ja_JP available, the result is ja_JP.
void Login::getCurrentLocale() {
    std::vector<std::string> candidates;
    lang::Ptr<pf::AppSettings> settings = game.appSettings;
    if (!settings) settings = new pf::AppSettings;
    if (settings->hasString("locale") && settings->getString("locale") != "auto")
        candidates.push_back(settings->getString("locale"));
    else
        candidates = lang::Ptr<pf::Locale>(new pf::Locale)->getPreferredLocales();

    game::Resources& resources = game.resources->getResources();
    std::vector<std::string> available;
    if (const game::TextGroupSet* basic = resources.getTextGroupSet("TEXTS_BASIC"))
        available = basic->getLanguages();

    std::string chosen = "en_EN";
    for (std::string candidate : candidates) {
        // The search below needs an exact match, so a bare ja would miss ja_JP. The loop variable
        // is a copy and can be changed.
        if (candidate.compare(0, 2, "ja") == 0) candidate = "ja_JP";
        if (std::find(available.begin(), available.end(), candidate) != available.end()) {
            chosen = candidate;
            break;
        }
    }
    // TEXTS_BASIC alone decided the choice; the other sets follow it, so that the texts stay in
    // one language.
    for (const char* set : {"TEXTS_BASIC", "TEXTS_APPRATER", "TEXTS_VETCHMOOR_NAMES"})
        resources.loadLocale(set, chosen);
    resources.useLocale(chosen);
}

// Keeps the first word and the initial of the last: "Anna Maria Berg" becomes "Anna B.". One
// trailing blank is dropped first, and a name with no other blank comes back whole.
std::string Login::makeShortName(const std::string& fullName) {
    std::string name = fullName;
    if (name.empty()) return name;
    if (name.back() == ' ') name.pop_back();
    const size_t first = name.find(' ');
    if (first == std::string::npos) return name;

    const std::vector<size_t> starts = characterStarts(name);
    // The character at byte offset at, whole.
    const auto character = [&](size_t at) {
        // upper_bound finds where the next character starts. In "Ann Émile" the É begins at byte 4
        // and the next character at 6, so both of its bytes are taken.
        return name.substr(at, *std::upper_bound(starts.begin(), starts.end(), at) - at);
    };
    const auto charactersAfter = [&](size_t blank) {
        // The entries beyond the blank are the characters after it plus the closing size, which
        // the minus one takes off.
        return size_t(starts.end() - std::upper_bound(starts.begin(), starts.end(), blank)) - 1;
    };
    // One letter after the blank is short enough: "Anna B" stays as it is. Past this check there
    // is a character at first + 1.
    if (charactersAfter(first) < 2) return name;

    const std::string firstWord = name.substr(0, first);
    const size_t last = name.rfind(' ');
    // A last word of a single letter is passed over for the text after the first blank: "Anna
    // Maria B" becomes "Anna M.".
    if (last != first && charactersAfter(last) >= 2) return firstWord + " " + character(last + 1) + ".";
    return firstWord + " " + character(first + 1) + ".";
}

} // namespace gamelua
