/*
 * Holds an identity's tokens and renews them when they have expired. The getValid readers test for
 * expiry, queue on the login mutex, test again and then call login, so waiting threads share one
 * login. That mutex is taken before the state mutex, and the state mutex is not held across login,
 * so the plain readers stay usable meanwhile.
 */
#include "veltra/core/IdentitySessionBase.h"

#include "veltra/core/Tokens.h"
#include "veltra/core/Variant.h"

#include <atomic>
#include <map>

namespace nbx {

struct IdentitySessionBase::Variables {
    std::recursive_mutex mutex;
    std::map<std::string, Variant> values;
    std::string text;
    bool changed = true;
};

IdentitySessionBase::IdentitySessionBase() : m_variables(std::make_unique<Variables>()) {}

IdentitySessionBase::~IdentitySessionBase() = default;

std::string IdentitySessionBase::getVariablesJson() const {
    std::lock_guard lock(m_variables->mutex);
    // The flag starts true, so the first call builds the text even for an empty map; later calls
    // reuse it until the flag is set again.
    if (m_variables->changed) {
        m_variables->text = variantsToJson(m_variables->values).toString();
        m_variables->changed = false;
    }
    return m_variables->text;
}

struct IdentityBase::State {
    std::recursive_mutex mutex;
    std::recursive_mutex loginMutex;
    Tokens tokens;
    // Follows every change of the access token, for the reader that must not wait.
    std::atomic<bool> loggedIn{false};

    // Call this with the state mutex held, after changing the access token. The release store
    // pairs with the acquire load in isLoggedIn.
    void tokenChanged() { loggedIn.store(!tokens.accessToken.empty(), std::memory_order_release); }
};

IdentityBase::IdentityBase() : m_state(std::make_unique<State>()) {}

IdentityBase::~IdentityBase() = default;

IdentityBase::Lock IdentityBase::lockIdentity() const {
    return Lock(m_state->mutex);
}

IdentityBase::LoginTurn IdentityBase::takeLoginTurn() const {
    return LoginTurn(m_state->loginMutex);
}

bool IdentityBase::isBundleExpired() const {
    Lock lock = lockIdentity();
    return m_state->tokens.isExpired();
}

Tokens IdentityBase::getTokens() const {
    Lock lock = lockIdentity();
    return m_state->tokens;
}

void IdentityBase::clearTokens() {
    Lock lock = lockIdentity();
    m_state->tokens.clear();
    m_state->tokenChanged();
}

// Tells whether an access token is stored, not whether it is still valid: an expired token counts
// until it is cleared.
bool IdentityBase::isLoggedIn() const {
    return m_state->loggedIn.load(std::memory_order_acquire);
}

std::string IdentityBase::getValidAccessToken(bool) {
    if (isBundleExpired()) {
        // A caller that finds another thread logging in waits for it and then normally finds the bundle fresh.
        LoginTurn turn = takeLoginTurn();
        if (isBundleExpired()) {
            // Emptying the token first makes isLoggedIn answer false while the login runs, and
            // lockIdentity is free again by the time login starts.
            clearAccessToken();
            // A failure passes on with the access token left empty.
            login();
        }
    }
    Lock lock = lockIdentity();
    return m_state->tokens.accessToken;
}

std::string IdentityBase::getValidRefreshToken() {
    if (isBundleExpired()) {
        LoginTurn turn = takeLoginTurn();
        // Unlike getValidAccessToken, this leaves the old access token in place during the login.
        if (isBundleExpired()) login();
    }
    Lock lock = lockIdentity();
    return m_state->tokens.refreshToken;
}

std::string IdentityBase::getSegments() const {
    Lock lock = lockIdentity();
    return m_state->tokens.segments;
}

std::string IdentityBase::getStoredAccessToken() const {
    Lock lock = lockIdentity();
    return m_state->tokens.accessToken;
}

std::string IdentityBase::getStoredRefreshToken() const {
    Lock lock = lockIdentity();
    return m_state->tokens.refreshToken;
}

void IdentityBase::clearAccessToken() {
    Lock lock = lockIdentity();
    m_state->tokens.clearAccessToken();
    m_state->tokenChanged();
}

void IdentityBase::setTokens(const Tokens& tokens) {
    Lock lock = lockIdentity();
    // Empty segments mean "keep the stored ones", which must be moved out before the assignment
    // below overwrites them. With "abc" stored, an incoming "" keeps "abc" and an incoming "xy"
    // replaces it.
    std::string segments = tokens.segments.empty() ? std::move(m_state->tokens.segments) : tokens.segments;
    m_state->tokens = tokens;
    m_state->tokens.segments = std::move(segments);
    m_state->tokenChanged();
}

// The logged-in flag follows the access token alone, so it needs no update here.
void IdentityBase::clearRefreshToken() {
    Lock lock = lockIdentity();
    m_state->tokens.clearRefreshToken();
}

std::vector<std::string> IdentityBase::getHeaders() const {
    // Through the virtual readers, so that a level above answers with its own token.
    return {"X-Access-Token: " + getAccessToken(), "Veltra-Sgs: " + getSegments()};
}

std::string IdentityBase::getAccessToken() const {
    return getStoredAccessToken();
}

} // namespace nbx
