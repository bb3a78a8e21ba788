#pragma once

#include <string>

namespace nbx::adapters {

// The calls AdNetD's adapter makes of the network's client, by role. The client accepts one
// listener for the whole process and calls it on the main thread.
class AdNetDClient {
public:
    class Listener {
    public:
        virtual void onReady(const std::string& placement) = 0;
        virtual void onStart(const std::string& placement) = 0;
        // The client's finish states; COMPLETED is the one a rewarded ad needs.
        enum FinishState { ERROR = 0, SKIPPED = 1, COMPLETED = 2 };
        virtual void onFinish(const std::string& placement, int state) = 0;
        // The placement has no ad to give now.
        virtual void onNoFill(const std::string& placement) = 0;
        virtual void onError(int code, const std::string& message) = 0;

    protected:
        ~Listener() = default;
    };

    virtual ~AdNetDClient() = default;
    virtual void initialize(const std::string& gameId, Listener* listener) = 0;
    // Asks for an ad in the placement: onReady or onNoFill follows.
    virtual void load(const std::string& placement) = 0;
    virtual bool isReady(const std::string& placement) = 0;
    // Shows the placement's ad over the root screen.
    virtual void show(const std::string& placement) = 0;
};

} // namespace nbx::adapters
