#pragma once

#include <string>

namespace nbx::ads::linux {

// The device facts that the shell knows and the library cannot ask for itself, with the system files
// read for the network type. The game's glue fills it at launch; tests set their own.
struct DeviceSettings {
    // There is no advertising identifier on this platform: empty, and tracking off.
    std::string advertisingId;
    bool advertisingTrackingEnabled = false;
    std::string bundleIdentifier;
    // The screen in pixels as held upright, the points-to-pixels scale and the interface orientation.
    int screenWidthInPortrait = 0;
    int screenHeightInPortrait = 0;
    float screenScale = 1;
    bool landscape = false;
    std::string routeTable = "/proc/net/route";
    // Holds one folder per network interface, each with its "uevent" file.
    std::string networkInterfaces = "/sys/class/net";
};

// A copy, under the record's lock.
DeviceSettings getDeviceSettings();
void setDeviceSettings(const DeviceSettings& settings);

// The network type of a route table's text and the interfaces' folder, as getNetworkType reads them.
std::string networkTypeOf(const std::string& routeTable, const std::string& networkInterfaces);

} // namespace nbx::ads::linux
