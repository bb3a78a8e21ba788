#pragma once

#include <string>
#include <vector>

namespace nbx::adapters {

// The calls AdNetB's adapter makes of the network's client, by role. The client takes one delegate
// for the whole process, and one per ad it plays; it calls them on the main thread.
class AdNetBClient {
public:
    class Delegate {
    public:
        virtual void onAvailabilityChanged(bool available, const std::string& zone) = 0;

    protected:
        ~Delegate() = default;
    };
    class AdDelegate {
    public:
        virtual void onAdStarted() = 0;
        virtual void onAdFinished(bool shown) = 0;

    protected:
        ~AdDelegate() = default;
    };

    virtual ~AdNetBClient() = default;
    virtual void configure(const std::string& appId, const std::vector<std::string>& zones, Delegate* delegate,
                           bool logging) = 0;
    virtual bool isAdAvailable(const std::string& zone) = 0;
    // Asks the client to report the zone's availability to the process's delegate.
    virtual void checkAvailability(const std::string& zone) = 0;
    virtual void play(const std::string& zone, AdDelegate* delegate) = 0;
    virtual void cancelAd() = 0;
};

} // namespace nbx::adapters
