// What a fake backend answers the demo's cloud side at its start, shared by the cloud runs of the tests
// and the idle-cloud benchmark: the identity, the session and its configuration, analytics, time, the
// game's server date and the catalogue that sells "demo.unlock".
#pragma once

#include "gamelua/VeltraCloudManager.h"

#include "orbisk/veltra/fakebackend/FakeBackend.h"

#include <string>

namespace demo_test {

inline const std::string CLIENT_ID = gamelua::VeltraCloudManager::CLIENT_ID;
inline const std::string CONFIGURATION = "/configuration/1.0/sessions/my";
// The video channel's content of its default group, asked for once the channel is made.
inline const std::string CHANNEL_CONTENT = "/channel/1.2.1/content/videos";

inline void serveDemoCloudStart(nbx::test::FakeBackend& backend, const std::string& secret) {
    using nbx::test::FakeBackend;
    backend.addApp(CLIENT_ID, secret);
    backend.addDeviceLogin();
    backend.addSessionLogin(CLIENT_ID);
    backend.endpoint("GET", CONFIGURATION, FakeBackend::Access::Token,
                     [](const nbx::test::Seen&) { return nbx::test::Reply{200, R"({"config": {}})"}; });
    backend.addAnalytics(CLIENT_ID);
    backend.addTime(CLIENT_ID);
    backend.addFile("/content/feature/time2014/", "today,2026-12-27,seconds-to-next,3600");
    backend.addCatalog(R"([{"productId":"demo.unlock","providerProductId":"store.demo.unlock",)"
                       R"("productToken":"token-demo.unlock","productType":"NON_CONSUMABLE",)"
                       R"("referencePrice":0.99,"clientData":"{}"}])");
}

} // namespace demo_test
