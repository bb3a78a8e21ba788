#pragma once

#include "veltra/ui/View.h"

#include <memory>
#include <string>
#include <vector>

namespace nbx::ui {
class ViewController;
}

namespace nbx::adapters {

// An ad request of AdNetC's client.
struct AdNetCRequest {
    // Absent for a request without a zone.
    std::string zone;
    bool childDirected = false;
    // Devices whose requests get test ads.
    std::vector<std::string> testDevices;
};

// The calls AdNetC's adapters make of the network's client, by role; callbacks come on the main thread.
class AdNetCBanner {
public:
    class Listener {
    public:
        virtual void onReceived() = 0;
        virtual void onFailed(int code) = 0;
        virtual void onLeaveApplication() = 0;

    protected:
        ~Listener() = default;
    };
    virtual ~AdNetCBanner() = default;
    // Null detaches the adapter.
    virtual void setListener(Listener* listener) = 0;
    virtual void load(const AdNetCRequest& request) = 0;
    // The banner's view, sized as asked.
    virtual const std::shared_ptr<ui::View>& view() = 0;
};

class AdNetCInterstitial {
public:
    class Listener {
    public:
        virtual void onReceived() = 0;
        virtual void onFailed(int code) = 0;
        virtual void onWillPresent() = 0;
        virtual void onDidDismiss() = 0;
        virtual void onLeaveApplication() = 0;

    protected:
        ~Listener() = default;
    };
    virtual ~AdNetCInterstitial() = default;
    virtual void setListener(Listener* listener) = 0;
    virtual void load(const AdNetCRequest& request) = 0;
    virtual bool isReady() = 0;
    virtual void present(ui::ViewController& from) = 0;
};

// Makes the client's ad objects.
class AdNetCClient {
public:
    virtual ~AdNetCClient() = default;
    virtual std::unique_ptr<AdNetCBanner> createBanner(const std::string& adUnitId, ui::Size points) = 0;
    virtual std::unique_ptr<AdNetCInterstitial> createInterstitial(const std::string& adUnitId) = 0;
};

} // namespace nbx::adapters
