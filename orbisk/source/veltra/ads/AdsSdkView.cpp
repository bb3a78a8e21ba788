/*
 * Shows interstitials and banners of third-party networks as a View, with AdsSdk as the bridge to
 * the adapter. load() picks the network from the reply and starts the bridge; its reports come
 * back as listener calls and become state changes for the view's own listener. If the adapter asks
 * for a file, the content cache fetches it and the path goes back before the ad is ready. show()
 * works only between a READY report and the next presentation. After an ad has closed, reset()
 * must come before another load, because onAdReady() ignores reports while m_closed is set.
 */
#include "veltra/ads/AdsSdkView.h"

#include "lang/Log.h"
#include "lang/event/EventProcessor.h"
#include "util/JSON.h"
#include "veltra/ads/ReplyValues.h"
#include "veltra/core/ContentCache.h"

#include <cctype>

namespace nbx::ads {

namespace {

const char* const TAG = "Ads/AdsSdkView";

// The extension becomes part of a file name: 1 to 8 letters or digits only.
bool isSafeExtension(const std::string& extension) {
    if (extension.empty() || extension.size() > 8) return false;
    for (unsigned char c : extension)
        if (!std::isalnum(c)) return false;
    return true;
}

} // namespace

AdsSdkView::AdsSdkView(ViewListener* listener, ContentCache* cache) : View(listener), m_cache(cache) {
    // The watchdog only pokes the adapter; it does not fail the load itself.
    m_watchdog.setCallback([this] {
        if (m_bridge) m_bridge->poke();
    });
    m_reuseTest = &AdsSdkView::isSupported;
}

AdsSdkView::~AdsSdkView() {
    m_watchdog.stop();
    if (m_bridge) m_bridge->setListener(nullptr);
    if (m_cache && !m_cachingUrl.empty()) m_cache->release(m_cachingUrl);
}

bool AdsSdkView::isSupported(const Params& params) {
    const std::string adType = replyValue(params, "adType");
    return replyValue(params, "type") == "otherSDK" && (adType == "interstitial" || adType == "banner") &&
           params.count("sdkConfig") > 0;
}

void AdsSdkView::load(const Params& params) {
    const std::string adType = replyValue(params, "adType");
    if (adType != "interstitial" && adType != "banner") return;
    m_adKind = adType == "banner" ? 1 : 0;
    // A bridge of the other kind would present the ad as what it is not.
    if (m_bridge && m_bridge->isBanner() != isBanner()) {
        // The old bridge loses its listener before it is let go, so a late report from it cannot
        // be taken for one of the new bridge.
        m_bridge->setListener(nullptr);
        m_bridge = nullptr;
    }
    if (!m_bridge) {
        m_bridge = new AdsSdk(isBanner());
        m_bridge->setListener(this);
    }
    m_rewardable = replyValue(params, "rewardable") == "true";
    const std::string uiProperties = replyValue(params, "uiProperties");
    const auto sdkConfig = params.find("sdkConfig");
    if (sdkConfig == params.end()) return;
    try {
        const util::JSON networks = util::JSON::parse(sdkConfig->second);
        networks.expectType(util::JSON::Array);
        if (networks.getArray().empty()) {
            if (m_listener) m_listener->onAdStateChanged(this, FAILED);
            return;
        }
        m_ready = false;
        m_networkName.clear();
        m_networkConfig.clear();
        m_adId.clear();
        m_linkId.clear();
        // Only the first network of the list is used. Its config is copied so that the reply's
        // rewardable and uiProperties can be added: {"a":1} of a rewardable ad reaches the adapter
        // as {"a":1,"rewardable":true}.
        const util::JSON& network = networks.getArray().front();
        network.expectType(util::JSON::Object);
        if (const auto sdk = network.find("sdk")) m_networkName = sdk->getString();
        if (const auto config = network.find("config")) {
            util::JSON copy = *config;
            if (m_rewardable) copy["rewardable"] = true;
            if (!uiProperties.empty()) copy["uiProperties"] = uiProperties;
            m_networkConfig = copy.toString(false);
        }
        if (const auto adId = network.find("adId")) m_adId = adId->getString();
        if (const auto linkId = network.find("linkId")) m_linkId = linkId->getString();
    } catch (const std::exception& e) {
        KESTRA_LOG(TAG, lang::log::ERROR, "Error parsing sdkConfig: %s", e.what());
    }
    // Both are set before the bridge loads, because AdsSdk::load() reports a missing adapter
    // within the call. Started afterwards, the watchdog would keep running for a load that had
    // already ended.
    m_loading = true;
    m_watchdog.start(WATCHDOG_SECONDS);
    m_bridge->load(m_networkName, m_networkConfig);
}

bool AdsSdkView::show() {
    if (!m_bridge || !m_ready || m_presenting) return false;
    if (!m_cachingUrl.empty() && m_cache && m_cache->getPath(m_cachingUrl).empty()) {
        // The file went: fetch it again, the adapter hears of the new path.
        m_ready = false;
        m_loading = true;
        onCachingRequest(*m_bridge, m_cachingUrl, m_cachingExtension);
        return false;
    }
    // The flags change before present(), since an adapter may report from inside it and
    // onAdHidden() must have the last word on them.
    m_presenting = true;
    m_closed = false;
    m_bridge->present();
    return true;
}

// An interstitial cannot be taken down from here. The false tells Ads::Impl::canShow() that the
// display stays occupied.
bool AdsSdkView::hide() {
    if (!m_bridge || !isBanner()) return false;
    if (m_presenting) {
        m_bridge->dismiss();
        m_presenting = false;
    }
    return true;
}

// Dropping the bridge means the next load() builds a new one, and dropping the link ends the
// download reports. The cached file is released here so that the cache does not hold it for an ad
// that is gone.
void AdsSdkView::reset() {
    m_watchdog.stop();
    m_ready = false;
    m_closed = false;
    if (m_bridge) m_bridge->setListener(nullptr);
    m_bridge = nullptr;
    m_cachingLink = nullptr;
    if (!m_cachingUrl.empty() && m_cache) m_cache->release(m_cachingUrl);
    m_cachingUrl.clear();
    m_cachingExtension.clear();
}

void AdsSdkView::onAdReady(AdsSdk&, bool ready) {
    m_watchdog.stop();
    // A report for an ad that is on screen or already closed must not make it READY or FAILED
    // again.
    if (m_visible || m_closed) {
        KESTRA_LOG(TAG, lang::log::ERROR, "onAdReady while ad is %s", m_visible ? "visible" : "hidden");
        return;
    }
    endLoad(ready);
}

void AdsSdkView::endLoad(bool ready) {
    m_watchdog.stop();
    // The state is complete before the listener is called, so the listener can call show()
    // straight from READY.
    m_ready = ready;
    m_loading = false;
    m_presenting = false;
    if (m_listener) m_listener->onAdStateChanged(this, ready ? READY : FAILED);
}

void AdsSdkView::onAdShown(AdsSdk&) {
    m_visible = true;
    if (!m_listener) return;
    // A rewardable ad sends no impression here; its result goes out as a video end from
    // onAdHidden().
    if (!m_rewardable) m_listener->onAdImpression(this, m_adId);
    m_listener->onAdStateChanged(this, SHOWN);
}

void AdsSdkView::onAdHidden(AdsSdk&, bool completed) {
    const bool wasVisible = m_visible;
    // The adapter knows only completed or not, so the percentage is 100 or 0: with the default
    // threshold of 96 the first earns the reward and the second does not.
    if (m_rewardable && wasVisible && m_listener) m_listener->onVideoEnded(this, completed ? 100 : 0, m_adId);
    m_ready = false;
    m_presenting = false;
    m_closed = wasVisible;
    // An ad that is hidden without ever having been shown counts as a failed one.
    if (m_listener) m_listener->onAdStateChanged(this, wasVisible ? HIDDEN : FAILED);
    m_visible = false;
}

void AdsSdkView::onClick(AdsSdk&) {
    if (m_listener) m_listener->onAdClicked(this, m_linkId);
}

void AdsSdkView::onAdSizeChanged(AdsSdk&, int width, int height) {
    if (m_listener) m_listener->onAdSizeChanged(this, width, height);
}

void AdsSdkView::onCachingRequest(AdsSdk& sdk, const std::string& url, const std::string& extension) {
    if (!m_cache || url.empty() || !isSafeExtension(extension)) {
        // The adapter may answer this call with onAdReady(), which ends the load and clears
        // m_loading. The test below then keeps the failure from being reported twice.
        sdk.setCachingResult("", false);
        // No download will end this load, and the adapter may not answer: it fails here.
        if (m_loading) endLoad(false);
        return;
    }
    // The link is in place before cacheContent() is called, so a download that finishes at once is
    // still heard.
    m_cachingLink = lang::event::EventProcessor::getDefault()->doListen(
        m_cache->downloadFinished, [this](const std::string& done, bool success) { onDownloadFinished(done, success); },
        true);
    // The view holds one cached address at a time: another one releases the former, and the same
    // one, as when show() asks again, keeps it.
    if (m_cachingUrl != url) {
        if (!m_cachingUrl.empty()) m_cache->release(m_cachingUrl);
        m_cachingUrl = url;
    }
    m_cachingExtension = extension;
    m_cache->cacheContent(url, extension);
}

void AdsSdkView::onDownloadFinished(const std::string& url, bool success) {
    // The cache's event tells of downloads for anyone, so other addresses are passed over.
    // Clearing m_loading also stops a second event for the same file; READY or FAILED then depends
    // on the adapter's onAdReady().
    if (!m_bridge || !m_loading || url != m_cachingUrl) return;
    m_loading = false;
    m_bridge->setCachingResult(success ? m_cache->getPath(url) : std::string(), success);
}

void AdsSdkView::onUrlOpenRequest(AdsSdk&, const std::string& url) {
    if (m_listener) m_listener->onUrlOpenRequest(this, url, false);
}

} // namespace nbx::ads
