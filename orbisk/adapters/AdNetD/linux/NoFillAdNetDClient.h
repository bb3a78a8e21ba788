#pragma once

#include "AdNetD/AdNetDClient.h"

namespace nbx::adapters {

// There is no AdNetD client on this platform: every placement answers "no fill" a frame later.
class NoFillAdNetDClient : public AdNetDClient {
public:
    void initialize(const std::string&, Listener* listener) override { m_listener = listener; }
    void load(const std::string& placement) override;
    bool isReady(const std::string&) override { return false; }
    // Never asked: no placement is ever ready.
    void show(const std::string&) override {}

private:
    Listener* m_listener = nullptr;
};

} // namespace nbx::adapters
