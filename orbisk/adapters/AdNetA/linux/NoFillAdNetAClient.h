#pragma once

#include "AdNetA/AdNetAClient.h"

namespace nbx::adapters {

// There is no AdNetA client on this platform: no offer is ever available.
class NoFillAdNetAClient : public AdNetAClient {
public:
    void initialize(const std::string&, const std::string&, const std::string&) override {}
    void checkInventory(std::function<void(bool)> answer) override { answer(false); }
    void display(std::function<void(bool)> closed) override { closed(false); }
};

} // namespace nbx::adapters
