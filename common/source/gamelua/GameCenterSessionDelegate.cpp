/*
 * Connects the game to the platform's sign-in and overlay events and turns Game Center errors into
 * alerts. setGameCenter supplies the game and OS pointers and
 * registerForAuthenticationNotification starts the listening; from then on a sign-in change goes
 * to the score area and a closed overlay resumes updates. One process-wide instance holds the
 * pointers, listener links and alert box, so a game must be cleared with a null owner before it is
 * destroyed.
 */
#include "gamelua/GameCenterSessionDelegate.h"

#include "framework/OSInterface.h"
#include "gamelua/GameLua.h"
#include "gamelua/Scores.h"
#include "gamerservices/GamerService.h"
#include "lang/event/EventProcessor.h"
#include "pf/AlertBox.h"

namespace gamelua {

namespace {

using gamerservices::GamerService;

} // namespace

const char* const GameCenterSessionDelegate::GAME_CENTER_DOMAIN = "GKErrorDomain";

GameCenterSessionDelegate& GameCenterSessionDelegate::instance() {
    static GameCenterSessionDelegate delegate;
    return delegate;
}

void GameCenterSessionDelegate::setGameCenter(GameLua* owner, framework::OSInterface* platform) {
    game = owner;
    os = platform;
    // A null owner ends the session: the links are dropped with the pointer, so no later event is
    // handled for a game that is gone.
    if (game) return;
    removeAuthenticationNotification();
    alertBox = nullptr;
}

void GameCenterSessionDelegate::alert(const std::string& title) {
    // The box keeps its alert waiting until the frame shows it.
    if (!alertBox) {
        alertBox = new pf::AlertBox();
        alertBox->setButtons({"OK"});
    }
    alertBox->show(title, "", pf::AlertBox::CUSTOM, nullptr);
}

void GameCenterSessionDelegate::registerForAuthenticationNotification() {
    // Dropping the old links first keeps a second registration from handling each event twice.
    removeAuthenticationNotification();
    auto* processor = lang::event::EventProcessor::getDefault();
    links.push_back(processor->doListen(
        GamerService::EVENT_AUTHENTICATION_STATUS,
        [this](GamerService::AuthenticationStatus status) {
            authenticationChanged(status == GamerService::SIGNED_IN);
        },
        true));
    links.push_back(processor->doListen(
        GamerService::EVENT_OVERLAY_STATE,
        [this](GamerService::OverlayState state) {
            if (state == GamerService::OVERLAY_CLOSED) viewDidFinish();
        },
        true));
}

void GameCenterSessionDelegate::removeAuthenticationNotification() {
    links.clear();
}

void GameCenterSessionDelegate::authenticationChanged(bool signedIn) {
    if (!game) return;
    // The score area turns Game Center off for a player who left; only a missed change is done here.
    if (!signedIn && game->isTrue("gameCenterEnabled")) game->scores->disableGameCenter();
    game->scores->hideLoadingInitGameCenter();
}

void GameCenterSessionDelegate::viewDidFinish() {
    if (os) os->resumeUpdates();
}

void GameCenterSessionDelegate::showAlert(const GameCenterError& error, bool show) {
    if (error.domain == GAME_CENTER_DOMAIN) {
        // Decided before show is looked at, so even a silent call turns the feature off where it
        // is unsupported.
        if (error.code == NOT_SUPPORTED) {
            removeAuthenticationNotification();
            if (game) game->scores->disableUnsupportedGameCenter();
            return;
        }
        if (error.code == CANCELLED || !show || error.code == AUTHENTICATION_IN_PROGRESS) return;
        if (!error.localizedDescription.empty()) alert(error.localizedDescription);
        return;
    }
    if (!show || error.localizedDescription.empty()) return;
    // An empty description has already returned, so the general sentence replaces only a text that
    // describedByError does not vouch for.
    alert(error.describedByError ? error.localizedDescription : "Error occured, when accessing Game Center.");
}

} // namespace gamelua
