#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pf::linux {

// Where the system tells about itself; tests point these at files of their own.
struct SystemFiles {
    // The system's own files, read through their links; the second os-release is the fallback that
    // os-release(5) names for a system without the first.
    std::string osRelease = "/etc/os-release";
    std::string osReleaseFallback = "/usr/lib/os-release";
    std::string vendor = "/sys/class/dmi/id/sys_vendor";
};

SystemFiles& systemFiles();

// The value of a KEY=value line of an os-release text, quotes and escapes removed; empty when absent.
std::string osReleaseValue(const std::string& text, const std::string& key);
// VERSION_ID of the first os-release file that can be read; empty when neither can.
std::string readOSVersion();
// The kernel's machine name; empty when uname fails.
std::string readMachine();
// The machine's total memory in megabytes (sysinfo(2)); -1 when it cannot be read.
int32_t readTotalMemoryMegabytes();
// The number of online processors; -1 when it cannot be read.
int32_t readOnlineProcessors();
// The first line of the DMI vendor file trimmed, or "unknown" when it is missing or blank.
std::string readVendor();

// The address of the wireless interface as the platform shows it to applications: always the
// placeholder "02:00:00:00:00:00".
std::string wlanMacAddress();
// A UUID made once per installation and kept in the app data file "kestra.vendorid"; no value when
// it can neither be read nor made.
std::optional<std::string> identifierForVendor();
// There is no advertising identifier here: "unavailable".
std::string advertisingIdentifier();

} // namespace pf::linux
