/*
 * Stands in for the network's client with ad objects that load nothing and answer onFailed through
 * the frame queue. Each object keeps its listener in a shared cell; a queued answer holds that
 * cell weakly, so replacing the listener or destroying the object cancels it.
 */
#include "AdNetC/linux/NoFillAdNetCClient.h"

#include "AdNetSupport.h"

namespace nbx::adapters {

namespace {

// Answers a load a frame later unless the listener changed meanwhile.
template <class Listener> void failLater(const std::shared_ptr<Listener*>& listener) {
    std::weak_ptr<Listener*> current = listener;
    runNextFrame([current] {
        // Lock fails once setListener has made a new cell or the ad object is gone; a cell holding
        // null is a detached adapter.
        if (const auto l = current.lock(); l && *l) (*l)->onFailed(NoFillAdNetCClient::NO_FILL);
    });
}

class NoFillBanner : public AdNetCBanner {
public:
    // A real view of the asked size, since the banner adapter uses view() without a null check.
    explicit NoFillBanner(ui::Size points) : m_view(std::make_shared<ui::View>(ui::Rect{0, 0, points.width, points.height})) {}
    void setListener(Listener* listener) override { m_listener = std::make_shared<Listener*>(listener); }
    void load(const AdNetCRequest&) override { failLater(m_listener); }
    const std::shared_ptr<ui::View>& view() override { return m_view; }

private:
    std::shared_ptr<Listener*> m_listener = std::make_shared<Listener*>(nullptr);
    std::shared_ptr<ui::View> m_view;
};

class NoFillInterstitial : public AdNetCInterstitial {
public:
    void setListener(Listener* listener) override { m_listener = std::make_shared<Listener*>(listener); }
    void load(const AdNetCRequest&) override { failLater(m_listener); }
    bool isReady() override { return false; }
    void present(ui::ViewController&) override {}

private:
    std::shared_ptr<Listener*> m_listener = std::make_shared<Listener*>(nullptr);
};

} // namespace

std::unique_ptr<AdNetCBanner> NoFillAdNetCClient::createBanner(const std::string&, ui::Size points) {
    return std::make_unique<NoFillBanner>(points);
}

std::unique_ptr<AdNetCInterstitial> NoFillAdNetCClient::createInterstitial(const std::string&) {
    return std::make_unique<NoFillInterstitial>();
}

} // namespace nbx::adapters
