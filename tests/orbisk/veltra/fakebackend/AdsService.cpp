/*
 * Plays the ads endpoints on the fake backend, with replies a test can change while requests run.
 * setPlacement() and setGameList() write under the same mutex the handlers read under. Tracking
 * calls are not stored here: tracked() filters the backend's own record of requests. The handlers
 * hold a pointer to this object, so the backend has to stop before it goes.
 */
#include "orbisk/veltra/fakebackend/AdsService.h"

namespace nbx::test {

AdsService::~AdsService() {
    m_backend.stop();
}

AdsService::AdsService(FakeBackend& backend) : m_backend(backend) {
    backend.endpoint("POST", AD, FakeBackend::Access::Token, [this](const Seen& seen) {
        std::lock_guard lock(m_mutex);
        const auto found = m_placements.find(seen.formValue("ctx"));
        return Reply{200, found == m_placements.end() ? "{}" : found->second};
    });
    backend.endpoint("POST", GAME_LIST, FakeBackend::Access::Token, [this](const Seen&) {
        std::lock_guard lock(m_mutex);
        return Reply{200, m_gameList};
    });
    for (const char* path : {CONVERSION, IMPRESSION, CLICK, VIDEO})
        backend.endpoint("POST", path, FakeBackend::Access::Token,
                         [](const Seen&) { return Reply{200, "OK", "text/plain"}; });
}

void AdsService::setPlacement(const std::string& placement, const std::string& replyJson) {
    std::lock_guard lock(m_mutex);
    m_placements[placement] = replyJson;
}

void AdsService::setGameList(const std::string& listJson) {
    std::lock_guard lock(m_mutex);
    m_gameList = listJson;
}

std::vector<std::string> AdsService::tracked(const std::string& path, const std::string& placement,
                                             const std::string& name) const {
    std::vector<std::string> values;
    for (const Seen& seen : m_backend.seen("POST", path))
        if (seen.formValue("ctx") == placement) values.push_back(seen.formValue(name));
    return values;
}

} // namespace nbx::test
