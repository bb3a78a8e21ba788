/*
 * Reports facts about the system and the screen. System values are passed on from the linux
 * helpers at each call, while the screen scale is one process-wide value that setScreenScale()
 * changes for all instances.
 */
#include "pf/DeviceInfo.h"

#include "pf/linux/SystemInfo.h"

#include <atomic>
#include <cmath>
#include <limits>

namespace pf {

namespace {

// Atomic, so the scale can be set on one thread and read on another; it is 1 until set.
std::atomic<float>& screenScale() {
    static std::atomic<float> scale{1.0f};
    return scale;
}

} // namespace

struct DeviceInfo::Impl {};

DeviceInfo::DeviceInfo() : m_impl(std::make_unique<Impl>()) {}

DeviceInfo::~DeviceInfo() = default;

std::string DeviceInfo::getOSName() {
    return "Linux";
}

std::string DeviceInfo::getOSVersion() {
    return linux::readOSVersion();
}

std::string DeviceInfo::getModel() {
    return linux::readMachine();
}

std::string DeviceInfo::getManufacturer() {
    return linux::readVendor();
}

int32_t DeviceInfo::getScreenDpi() {
    // A scale of 1 means 160 dots per inch, so 1.5 gives 240. The product is formed in double,
    // where no finite float can overflow.
    const double dpi = std::trunc(static_cast<double>(screenScale().load()) * 160.0);
    // A scale that is not a sane number gives no density rather than an overflow.
    if (!std::isfinite(dpi) || dpi < 0 || dpi > std::numeric_limits<int32_t>::max()) return -1;
    return static_cast<int32_t>(dpi);
}

int32_t DeviceInfo::getScreenWidthMillimetres() {
    return -1;
}

int32_t DeviceInfo::getScreenHeightMillimetres() {
    return -1;
}

int32_t DeviceInfo::getTotalMemoryMegabytes() {
    return linux::readTotalMemoryMegabytes();
}

int32_t DeviceInfo::getProcessorCount() {
    return linux::readOnlineProcessors();
}

void DeviceInfo::setScreenScale(float scale) {
    screenScale() = scale;
}

float DeviceInfo::getScreenScale() {
    return screenScale();
}

} // namespace pf
