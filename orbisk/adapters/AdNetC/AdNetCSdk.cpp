/*
 * Adapts the network's banner and interstitial objects to the engine's ad interface. Registration
 * enters a factory, which makes a banner or an interstitial adapter; load reads the config map,
 * asks the one installed client for an ad object, attaches itself as listener and sends the
 * request. The client's callbacks come back through the adapter to its delegate. The banner moves
 * its own view in and out of the root view, while the interstitial leaves the showing to the
 * client.
 */
#include "AdNetC/AdNetCSdk.h"

#include "AdNetC/linux/NoFillAdNetCClient.h"
#include "AdNetSupport.h"
#include "lang/Log.h"
#include "veltra/ads/DeviceFacts.h"
#include "veltra/ads/linux/AdsUtils.h"
#include "veltra/core/Md5.h"
#include "veltra/ui/Animation.h"
#include "veltra/ui/Screen.h"
#include "veltra/ui/ScreenStack.h"

#include <algorithm>

namespace nbx::adapters {

namespace {

// Built on first use with the no-fill client. Null may be installed too: both loads check for it
// and report not ready.
std::shared_ptr<AdNetCClient>& installed() {
    static std::shared_ptr<AdNetCClient> client = std::make_shared<NoFillAdNetCClient>();
    return client;
}

// A missing key reads as empty text, so load refuses an absent appId just as it does an empty one.
std::string value(const std::map<std::string, std::string>& config, const char* key) {
    const auto it = config.find(key);
    return it == config.end() ? std::string() : it->second;
}

} // namespace

void AdNetCSdk::registerAdapter() {
    ads::AdsSdkRegistry::add(CLASS_NAME, &AdNetCSdk::createSdk);
}

void AdNetCSdk::installClient(std::shared_ptr<AdNetCClient> client) {
    installed() = std::move(client);
}

AdNetCClient* AdNetCSdk::client() {
    return installed().get();
}

std::unique_ptr<ads::AdsSdkInterface> AdNetCSdk::createSdk(bool banner) {
    if (banner) return std::make_unique<AdNetCSdkBanner>();
    return std::make_unique<AdNetCSdkInterstitial>();
}

AdNetCRequest AdNetCSdk::createRequest(const std::string& zone, bool childDirected) {
    AdNetCRequest request;
    request.zone = zone;
    request.childDirected = childDirected;
    if (zone == "demo-banners" || zone == "demo-interstitials") request.testDevices.push_back(md5HashedAdId());
    return request;
}

std::string AdNetCSdk::md5HashedAdId() {
    const std::string id = ads::getAdvertisingId();
    Md5 md5;
    md5.update(id.data(), id.size());
    md5.finalize();
    return md5.hexDigest();
}

bool AdNetCSdk::coppaFlag(const std::map<std::string, std::string>& config) {
    // Only the exact text counts: "True", "1" or a missing key gives false.
    return value(config, "coppaEnabled") == "true";
}

AdNetCSdkBanner::~AdNetCSdkBanner() {
    // Dismiss's completion captures this adapter, so the slide is cancelled before the members it
    // uses go away.
    if (m_slide) m_slide->cancel();
    if (m_banner) {
        m_banner->setListener(nullptr);
        m_banner->view()->removeFromSuperview();
    }
}

void AdNetCSdkBanner::setDelegate(ads::AdsSdkInterfaceDelegate* delegate) {
    m_delegate = delegate;
    // Only load attaches the listener again, so a delegate set after null hears no client callback
    // until the next load.
    if (!delegate && m_banner) m_banner->setListener(nullptr);
}

void AdNetCSdkBanner::load(const std::map<std::string, std::string>& config) {
    const std::string appId = value(config, "appId");
    AdNetCClient* client = AdNetCSdk::client();
    if (appId.empty() || !client) {
        KESTRA_LOG("Ads/AdNetCSdkBanner", lang::log::ERROR, "invalid appId");
        if (m_delegate) m_delegate->onAdReady(false);
        return;
    }
    const auto zones = splitZones(value(config, "zoneId"));
    // A zoneId of "main,HD" gives the zones main and HD: the banner is 728 by 90 and the request
    // goes out for main, the first.
    const bool hd = std::find(zones.begin(), zones.end(), "HD") != zones.end();
    // Detached first, so a late answer to the previous load is not taken for this one's.
    if (m_banner) m_banner->setListener(nullptr);
    m_banner = client->createBanner(appId, hd ? ui::Size{728, 90} : ui::Size{320, 50});
    if (!m_banner) {
        if (m_delegate) m_delegate->onAdReady(false);
        return;
    }
    m_banner->setListener(this);
    m_banner->load(AdNetCSdk::createRequest(zones.empty() ? std::string() : zones.front(), AdNetCSdk::coppaFlag(config)));
}

void AdNetCSdkBanner::poke() {
    if (m_delegate) m_delegate->onAdReady(false);
}

// Moves the view from its present y to the given one, t being the part of the way done: from -50
// to 0, t = 0.5 puts it at -25. A slide still running is cancelled first, or two would set the
// same frame; the new one carries on from where the old stopped.
void AdNetCSdkBanner::slide(double to, std::function<void()> done) {
    if (m_slide) m_slide->cancel();
    std::weak_ptr<ui::View> view = m_banner->view();
    const ui::Rect start = m_banner->view()->frame();
    m_slide = ui::Animation::start(
        SLIDE_SECONDS,
        [view, start, to](double t) {
            if (auto v = view.lock()) v->setFrame({start.x, start.y + (to - start.y) * t, start.width, start.height});
        },
        std::move(done));
}

void AdNetCSdkBanner::present() {
    if (!m_banner || m_banner->view()->superview()) return;
    const std::shared_ptr<ui::View>& view = m_banner->view();
    const double scale = ui::Screen::main().info().scale;
    const ui::Rect frame = view->frame();
    if (m_delegate) {
        // Reported in pixels: 320 by 50 points at scale 2 become 640 by 100.
        m_delegate->onAdSizeChanged(static_cast<int>(frame.width * scale), static_cast<int>(frame.height * scale));
        m_delegate->onAdShown();
    }
    ui::View& root = ads::AdsUtils::getRootViewController().view();
    root.addSubview(view);
    // Flush right and just above the top edge: in a root 1024 wide, a 320 by 50 banner starts at x
    // 704, y -50, and slides down to y 0.
    view->setFrame({root.frame().width - frame.width, -frame.height, frame.width, frame.height});
    slide(0, {});
}

void AdNetCSdkBanner::dismiss() {
    if (!m_banner || !m_banner->view()->superview()) return;
    // The view stays in the root until the slide ends; only then is it removed, its y put back to
    // 0 and the delegate told. Being without a superview again is what lets present show it once
    // more.
    slide(-m_banner->view()->frame().height, [this] {
        const std::shared_ptr<ui::View>& view = m_banner->view();
        view->removeFromSuperview();
        ui::Rect frame = view->frame();
        frame.y = 0;
        view->setFrame(frame);
        if (m_delegate) m_delegate->onAdHidden(true);
    });
}

void AdNetCSdkBanner::onReceived() {
    if (m_delegate) m_delegate->onAdReady(true);
}

void AdNetCSdkBanner::onFailed(int code) {
    KESTRA_LOG("Ads/AdNetCSdkBanner", lang::log::ERROR, "failed to receive a banner. code: %d", code);
    if (m_delegate) m_delegate->onAdReady(false);
}

void AdNetCSdkBanner::onLeaveApplication() {
    if (m_delegate) m_delegate->onClick();
}

AdNetCSdkInterstitial::~AdNetCSdkInterstitial() {
    if (m_interstitial) m_interstitial->setListener(nullptr);
}

void AdNetCSdkInterstitial::setDelegate(ads::AdsSdkInterfaceDelegate* delegate) {
    m_delegate = delegate;
    if (!delegate && m_interstitial) m_interstitial->setListener(nullptr);
}

void AdNetCSdkInterstitial::load(const std::map<std::string, std::string>& config) {
    const std::string appId = value(config, "appId");
    AdNetCClient* client = AdNetCSdk::client();
    if (appId.empty() || !client) {
        KESTRA_LOG("Ads/AdNetCSdkInterstitial", lang::log::ERROR, "invalid appid");
        if (m_delegate) m_delegate->onAdReady(false);
        return;
    }
    if (m_interstitial) m_interstitial->setListener(nullptr);
    m_interstitial = client->createInterstitial(appId);
    if (!m_interstitial) {
        if (m_delegate) m_delegate->onAdReady(false);
        return;
    }
    m_interstitial->setListener(this);
    m_interstitial->load(AdNetCSdk::createRequest(value(config, "zoneId"), AdNetCSdk::coppaFlag(config)));
}

void AdNetCSdkInterstitial::poke() {
    if (m_delegate) m_delegate->onAdReady(m_interstitial && m_interstitial->isReady());
}

void AdNetCSdkInterstitial::present() {
    // Readiness is asked again at the moment of showing. When there is nothing to show,
    // onAdHidden(false) ends the attempt; onAdShown is sent only from onWillPresent.
    if (m_interstitial && m_interstitial->isReady())
        m_interstitial->present(ads::AdsUtils::getRootViewController());
    else if (m_delegate)
        m_delegate->onAdHidden(false);
}

void AdNetCSdkInterstitial::onReceived() {
    if (m_delegate) m_delegate->onAdReady(true);
}

void AdNetCSdkInterstitial::onFailed(int code) {
    KESTRA_LOG("Ads/AdNetCSdkInterstitial", lang::log::ERROR, "failed to receive an interstitial. code: %d", code);
    if (m_delegate) m_delegate->onAdReady(false);
}

void AdNetCSdkInterstitial::onWillPresent() {
    if (m_delegate) m_delegate->onAdShown();
}

void AdNetCSdkInterstitial::onDidDismiss() {
    if (m_delegate) m_delegate->onAdHidden(true);
}

void AdNetCSdkInterstitial::onLeaveApplication() {
    if (m_delegate) m_delegate->onClick();
}

} // namespace nbx::adapters
