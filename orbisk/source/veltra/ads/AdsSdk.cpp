/*
 * Connects an ad view to a network adapter that is chosen by name at run time. Factories enter a
 * process-wide registry; load() creates the matching adapter, makes Impl its delegate and passes
 * it the flattened configuration. The adapter's reports travel back through Impl to the one
 * listener, which is not owned here. Each load() drops the former adapter first, and calls made
 * while there is none do nothing.
 */
#include "veltra/ads/AdsSdk.h"

#include "FlatJson.h"
#include "lang/Log.h"
#include "util/JSON.h"

#include <mutex>

namespace nbx::ads {

namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, AdsSdkRegistry::Factory> factories;
};

// Built on first use, so an adapter can register from a static initialiser in another source file,
// whatever order those run in.
Registry& registry() {
    static Registry instance;
    return instance;
}

} // namespace

void AdsSdkRegistry::add(const std::string& className, Factory factory) {
    std::lock_guard lock(registry().mutex);
    registry().factories[className] = std::move(factory);
}

void AdsSdkRegistry::remove(const std::string& className) {
    std::lock_guard lock(registry().mutex);
    registry().factories.erase(className);
}

// The factory is copied under the lock and run after it, so it may use the registry itself; a
// std::mutex must not be locked twice by one thread. Null means that the name is unknown or its
// factory empty.
std::unique_ptr<AdsSdkInterface> AdsSdkRegistry::create(const std::string& className, bool banner) {
    Factory factory;
    {
        std::lock_guard lock(registry().mutex);
        const auto it = registry().factories.find(className);
        if (it == registry().factories.end() || !it->second) return nullptr;
        factory = it->second;
    }
    return factory(banner);
}

// Turns the adapter's reports into calls of the bridge's listener.
class AdsSdk::Impl : public lang::Object, public AdsSdkInterfaceDelegate {
public:
    Impl(AdsSdk& sdk, bool banner) : m_sdk(sdk), m_banner(banner) {}
    ~Impl() override { drop(); }

    // The delegate is cleared first, so an adapter that reports while it is being destroyed no
    // longer reaches this object.
    void drop() {
        if (m_adapter) m_adapter->setDelegate(nullptr);
        m_adapter.reset();
    }

    void onAdReady(bool ready) override {
        if (m_listener) m_listener->onAdReady(m_sdk, ready);
    }
    void onAdShown() override {
        if (m_listener) m_listener->onAdShown(m_sdk);
    }
    void onAdHidden(bool completed) override {
        if (m_listener) m_listener->onAdHidden(m_sdk, completed);
    }
    void onClick() override {
        if (m_listener) m_listener->onClick(m_sdk);
    }
    void onAdSizeChanged(int width, int height) override {
        if (m_listener) m_listener->onAdSizeChanged(m_sdk, width, height);
    }
    void onCachingRequest(const std::string& url, const std::string& extension) override {
        if (m_listener) m_listener->onCachingRequest(m_sdk, url, extension);
    }
    void onUrlOpenRequest(const std::string& url) override {
        if (m_listener) m_listener->onUrlOpenRequest(m_sdk, url);
    }

    AdsSdk& m_sdk;
    const bool m_banner;
    Listener* m_listener = nullptr;
    std::unique_ptr<AdsSdkInterface> m_adapter;
};

AdsSdk::AdsSdk(bool banner) : m_impl(new Impl(*this, banner)) {}

// Impl keeps a plain reference to this bridge, so the adapter has to go now: a report after this
// point would use a dead object.
AdsSdk::~AdsSdk() {
    m_impl->drop();
}

bool AdsSdk::isBanner() const {
    return m_impl->m_banner;
}

void AdsSdk::setListener(Listener* listener) {
    m_impl->m_listener = listener;
}

void AdsSdk::load(const std::string& networkName, const std::string& configJson) {
    m_impl->drop();
    // Only the adapters of the table: a reply never names code to run.
    m_impl->m_adapter = AdsSdkRegistry::create(networkName + "Sdk", m_impl->m_banner);
    if (!m_impl->m_adapter) {
        // The listener hears of this failure inside load(), before the call returns, so its own
        // state must be set up by then.
        m_impl->onAdReady(false);
        return;
    }
    // The delegate comes before load(), or a report made during the load would be lost.
    m_impl->m_adapter->setDelegate(m_impl.get());
    m_impl->m_adapter->load(jsonToDictionary(configJson));
}

void AdsSdk::poke() {
    if (m_impl->m_adapter) m_impl->m_adapter->poke();
}

void AdsSdk::present() {
    if (m_impl->m_adapter) m_impl->m_adapter->present();
}

void AdsSdk::dismiss() {
    if (m_impl->m_adapter) m_impl->m_adapter->dismiss();
}

void AdsSdk::setCachingResult(const std::string& path, bool success) {
    if (m_impl->m_adapter && m_impl->m_adapter->takesCachingResults()) m_impl->m_adapter->setCachingResult(path, success);
}

// Text that cannot be parsed is logged and gives an empty dictionary, which load() still hands to
// the adapter.
std::map<std::string, std::string> jsonToDictionary(const std::string& configJson) {
    std::map<std::string, std::string> dictionary;
    try {
        dictionary = flattenObject(util::JSON::parse(configJson));
    } catch (const std::exception& e) {
        KESTRA_LOG("Ads/AdsSdk", lang::log::ERROR, "Failed to parse SDK config: %s", e.what());
    }
    return dictionary;
}

} // namespace nbx::ads
