#pragma once

#include "lang/Object.h"
#include "lang/Ptr.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace nbx::ads {

// What an ad-network adapter reports, on the main thread.
class AdsSdkInterfaceDelegate {
public:
    virtual void onAdReady(bool ready) = 0;
    virtual void onAdShown() = 0;
    virtual void onAdHidden(bool completed) = 0;
    virtual void onClick() = 0;
    virtual void onAdSizeChanged(int width, int height) = 0;
    virtual void onCachingRequest(const std::string& url, const std::string& extension) = 0;
    virtual void onUrlOpenRequest(const std::string& url) = 0;

protected:
    ~AdsSdkInterfaceDelegate() = default;
};

// An adapter to one ad network's client.
class AdsSdkInterface {
public:
    virtual ~AdsSdkInterface() = default;
    // Null detaches it.
    virtual void setDelegate(AdsSdkInterfaceDelegate* delegate) = 0;
    virtual void load(const std::map<std::string, std::string>& config) = 0;
    // The ad has not become ready for 60 seconds.
    virtual void poke() = 0;
    virtual void present() = 0;
    virtual void dismiss() = 0;
    // Whether the adapter takes the answers of its caching requests.
    virtual bool takesCachingResults() const { return false; }
    virtual void setCachingResult(const std::string& /*path*/, bool /*success*/) {}
};

// The adapters the program has, under their class names (the network's name followed by "Sdk").
class AdsSdkRegistry {
public:
    // A new adapter for a banner or an interstitial; null when it cannot make one.
    using Factory = std::function<std::unique_ptr<AdsSdkInterface>(bool banner)>;

    // Replaces a factory of the same name.
    static void add(const std::string& className, Factory factory);
    static void remove(const std::string& className);
    static std::unique_ptr<AdsSdkInterface> create(const std::string& className, bool banner);
};

// The bridge between the SDK ad view and the adapter of the network a reply names.
class AdsSdk : public lang::Object {
public:
    class Listener {
    public:
        virtual void onAdReady(AdsSdk& sdk, bool ready) = 0;
        virtual void onAdShown(AdsSdk& sdk) = 0;
        virtual void onAdHidden(AdsSdk& sdk, bool completed) = 0;
        virtual void onClick(AdsSdk& sdk) = 0;
        virtual void onAdSizeChanged(AdsSdk& sdk, int width, int height) = 0;
        virtual void onCachingRequest(AdsSdk& sdk, const std::string& url, const std::string& extension) = 0;
        virtual void onUrlOpenRequest(AdsSdk& sdk, const std::string& url) = 0;

    protected:
        ~Listener() = default;
    };

    explicit AdsSdk(bool banner);
    ~AdsSdk() override;

    bool isBanner() const;
    // Null stops every report.
    void setListener(Listener* listener);
    // A fresh adapter of the named network, loading the configuration; a name without an adapter
    // reports not ready at once.
    void load(const std::string& networkName, const std::string& configJson);
    void poke();
    void present();
    void dismiss();
    void setCachingResult(const std::string& path, bool success);

    class Impl;

private:
    lang::Ptr<Impl> m_impl;
};

// The members of a JSON object as texts: strings as they are, other values as compact JSON. What a
// text that is not an object gives is logged and empty (or what was read before the fault).
std::map<std::string, std::string> jsonToDictionary(const std::string& configJson);

} // namespace nbx::ads
