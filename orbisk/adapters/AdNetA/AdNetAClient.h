#pragma once

#include <functional>
#include <string>

namespace nbx::adapters {

// The calls AdNetA's adapter makes of the network's client, by role. Answers may come from any
// thread; the adapter brings them to the main thread.
class AdNetAClient {
public:
    virtual ~AdNetAClient() = default;
    virtual void initialize(const std::string& distributorId, const std::string& propertyId,
                            const std::string& userId) = 0;
    // Whether an offer can be displayed now.
    virtual void checkInventory(std::function<void(bool available)> answer) = 0;
    // Displays the offer; closed tells whether it was completed.
    virtual void display(std::function<void(bool completed)> closed) = 0;
};

} // namespace nbx::adapters
