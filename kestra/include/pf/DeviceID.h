#pragma once

#include "lang/Object.h"

#include <map>
#include <memory>
#include <string>

namespace pf {

// The device's identifiers. Nothing is cached in the object: every answer is computed again.
class DeviceID : public lang::Object {
public:
    DeviceID();
    ~DeviceID() override;

    // SHA-1 of the vendor identifier (the hardware address never feeds it), 40 upper-case digits.
    std::string getUniqueDeviceId();
    // "IOS_IDFV" and "IOS_IDFA" where known, "WLAN_MAC" where the system shows a real address.
    std::map<std::string, std::string> getDeviceIds();

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace pf
