#pragma once

#include "AdsTestSupport.h"

#include "AdsImpl.h"
#include "pf/DeviceInfo.h"
#include "util/JSON.h"
#include "veltra/ads/Ads.h"
#include "veltra/ads/AdsSdkView.h"
#include "veltra/ads/Clock.h"
#include "veltra/ui/ScreenStack.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>

namespace nbx::test {

// The ads backend as the service tests script it: fetch answers per placement (its "ctx"), the
// tracking answers in order, the other calls answered as the backend does.
class AdsBackend {
public:
    using Answer = ScriptServer::Answer;

    void ad(const std::string& placement, std::vector<Answer> answers) {
        std::lock_guard lock(m_mutex);
        auto& queue = m_ads[placement];
        queue.insert(queue.end(), answers.begin(), answers.end());
    }
    void ad(const std::string& placement, const std::map<std::string, std::string>& reply) {
        ad(placement, {{200, util::JSON::fromMap(reply).toString(false)}});
    }
    void track(std::vector<Answer> answers) {
        std::lock_guard lock(m_mutex);
        m_track.insert(m_track.end(), answers.begin(), answers.end());
    }
    void conversion(Answer answer) {
        std::lock_guard lock(m_mutex);
        m_conversion = answer;
    }

    ScriptServer::Router router() {
        return [this](const Seen& request) -> std::optional<Answer> {
            std::lock_guard lock(m_mutex);
            if (request.path == "/ads/1.0/ad") return next(m_ads[request.formValue("ctx")], {200, "{}"});
            if (request.path == "/ads/1.0/gameList") return Answer{200, R"({"gameCount":0,"ttl":3600})"};
            if (request.path == "/ads/1.0/track/download") return m_conversion;
            if (request.path.rfind("/ads/1.0/track/", 0) == 0) return next(m_track, {200, "OK"});
            return std::nullopt;
        };
    }

private:
    static Answer next(std::deque<Answer>& queue, Answer fallback) {
        if (queue.empty()) return fallback;
        Answer answer = queue.front();
        queue.pop_front();
        return answer;
    }

    std::mutex m_mutex;
    std::map<std::string, std::deque<Answer>> m_ads;
    std::deque<Answer> m_track;
    Answer m_conversion{200, "OK"};
};

// An adapter in a list of the live ones.
struct ListedAdapter : ScriptedAdapter {
    ListedAdapter(bool banner, std::vector<ScriptedAdapter*>& list) : ScriptedAdapter(banner), list(list) {}
    ~ListedAdapter() override { list.erase(std::find(list.begin(), list.end(), this)); }
    std::vector<ScriptedAdapter*>& list;
};

// The facade with the service behind it in reach.
struct TestAds : Ads {
    using Ads::Ads;
    using Ads::impl;
};

// A service over the scripted backend on a 640 x 1136 screen of scale 2, a clock of the test's own,
// ad-network views over scripted adapters and web views over test pages.
class AdsServiceFixture : public AdsFixture {
protected:
    using Params = std::map<std::string, std::string>;

    void SetUp() override {
        AdsFixture::SetUp();
        pf::DeviceInfo::setScreenScale(2);
        ads::setMonotonicClock([this] { return clock.load(); });
        server.route(backend.router());
        ads::AdsSdkRegistry::add("TestNetSdk", [this](bool banner) {
            auto adapter = std::make_unique<ListedAdapter>(banner, adapters);
            adapters.push_back(adapter.get());
            return adapter;
        });
        ui::ScreenStack::main().reset();
        pf::WebView::setPageFactory([this](float x, float y, float w, float h, bool) {
            auto page = std::make_unique<pf::test::TestPage>();
            page->answers["navigator.userAgent"] = USER_AGENT;
            page->frame = {x, y, w, h};
            pages.push_back(page.get());
            return page;
        });
        service = std::make_unique<TestAds>(identity);
        service->setStateChangedCallback([this](const std::string& name, Ads::State state) {
            states.push_back(std::string(name).append(" ").append(std::to_string(state)));
        });
    }
    void TearDown() override {
        service.reset();
        // The service goes at an update once its worker is done; it holds the identity till then.
        EXPECT_TRUE(settle([&] { return identity.use_count() == 1; }));
        ui::ScreenStack::main().reset();
        ads::AdsSdkRegistry::remove("TestNetSdk");
        ads::setMonotonicClock({});
        pf::DeviceInfo::setScreenScale(1);
        AdsFixture::TearDown();
    }

    Ads::Impl& impl() { return service->impl(); }
    ads::Ad& ad(const std::string& name) { return impl().placements.at(name); }
    ads::View* view(const std::string& name) { return ad(name).view.get(); }

    // The fetches the backend has seen for the placement.
    std::vector<Seen> fetches(const std::string& name) {
        std::vector<Seen> out;
        for (const Seen& request : server.seen())
            if (request.path == "/ads/1.0/ad" && request.formValue("ctx") == name) out.push_back(request);
        return out;
    }
    std::vector<Seen> tracked(const std::string& path) {
        std::vector<Seen> out;
        for (const Seen& request : server.seen())
            if (request.path == "/ads/1.0/" + path) out.push_back(request);
        return out;
    }
    // Updates without frame time until pred holds, so no timer moves meanwhile.
    static bool settle(const std::function<bool()>& pred) {
        return eventually([&] {
            frame(0);
            return pred();
        });
    }
    // Waits until the placement's count-th fetch is answered and its report handled.
    void fetched(const std::string& name, size_t count) {
        ASSERT_TRUE(settle([&] {
            return fetches(name).size() >= count && ad(name).requester->getState() != ads::AdRequester::LOADING;
        })) << name << " fetch " << count;
        frame(0);
        EXPECT_EQ(fetches(name).size(), count) << name;
    }
    // Adds the placement with its first reply and waits for it.
    void added(const std::string& name, const Params& reply) {
        backend.ad(name, reply);
        service->addPlacement(name);
        fetched(name, 1);
    }
    // A reply of the test's ad network, whose adapter knows the placement as its zone.
    static Params sdkReply(const std::string& name, const std::string& adType, Params more = {}) {
        more["type"] = "otherSDK";
        more["adType"] = adType;
        more["sdkConfig"] = std::string(R"([{"sdk":"TestNet","config":{"zone":")")
                                .append(name)
                                .append(R"("},"adId":"ad-)")
                                .append(name)
                                .append(R"(","linkId":"link-)")
                                .append(name)
                                .append(R"("}])");
        return more;
    }
    static Params richMediaReply(const std::string& adType, Params more = {}) {
        more["type"] = "ad";
        more["adType"] = adType;
        more["contentType"] = "inline-rich-media";
        more["content"] = "<p>ad</p>";
        more["width"] = "320";
        more["height"] = "50";
        return more;
    }
    // The placement's latest adapter.
    ScriptedAdapter& adapterOf(const std::string& name) {
        for (auto it = adapters.rbegin(); it != adapters.rend(); ++it)
            if ((*it)->config.count("zone") && (*it)->config.at("zone") == name) return **it;
        throw std::runtime_error("no adapter for " + name);
    }
    std::vector<std::string> takeStates() { return std::exchange(states, {}); }
    // Frame time in steps short enough for animations.
    static void runFor(double seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 30 + 0.5); ++i)
            frame(1.0f / 30);
    }

    AdsBackend backend;
    std::atomic<int64_t> clock{1000000};
    std::vector<ScriptedAdapter*> adapters;
    std::vector<pf::test::TestPage*> pages;
    std::unique_ptr<TestAds> service;
    std::vector<std::string> states;
};

} // namespace nbx::test
