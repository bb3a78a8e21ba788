#pragma once

#include "lang/Object.h"

#include <cstdint>
#include <memory>
#include <string>

namespace pf {

// The operating system, the hardware and the screen density.
class DeviceInfo : public lang::Object {
public:
    DeviceInfo();
    ~DeviceInfo() override;

    std::string getOSName();
    // VERSION_ID of the system's os-release file; empty when it has none.
    std::string getOSVersion();
    // The machine name of the kernel (x86_64, aarch64, ...); empty when it cannot be read.
    std::string getModel();
    // The firmware's system vendor, or "unknown".
    std::string getManufacturer();
    // The main screen's scale times 160, cut toward zero.
    int32_t getScreenDpi();
    // Not known on this platform: -1 each.
    int32_t getScreenWidthMillimetres();
    int32_t getScreenHeightMillimetres();
    // The machine's total memory and its online processors; -1 when the system does not say.
    int32_t getTotalMemoryMegabytes();
    int32_t getProcessorCount();

    // The shell sets the main screen's scale at launch (1 until then).
    static void setScreenScale(float scale);
    static float getScreenScale();

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace pf
