/*
 * Answers questions about the device and the app: advertising id, bundle id, user agent, network
 * type and screen size. Most answers derive from one mutex-guarded settings record that
 * setDeviceSettings fills and getDeviceSettings copies out, so until it is filled the getters work
 * from default settings. The network type also reads two kinds of small system text file whose
 * paths come from that record. The user agent is asked of a temporary web view and then cached,
 * and the pixel density comes straight from the platform layer.
 */
#include "veltra/ads/DeviceFacts.h"
#include "veltra/ads/linux/DeviceSettings.h"

#include "lang/Log.h"
#include "lang/Ptr.h"
#include "pf/DeviceInfo.h"
#include "pf/WebView.h"

#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

namespace nbx::ads {

namespace linux {

namespace {

const char* const TAG = "Ads/Device";
// Both files are a few lines; anything longer is not what we expect to read.
const size_t FILE_LIMIT = 64 * 1024;
// The kernel's "route is up" bit in the flags column: flags "0003" contain it, "0002" do not.
const unsigned long ROUTE_UP = 0x1;

struct Record {
    std::mutex mutex;
    DeviceSettings settings;
};

// A function-local static is built on first use, and C++ guarantees that happens once even with
// concurrent callers, so the record is usable during static initialisation too.
Record& record() {
    static Record instance;
    return instance;
}

// Reads at most FILE_LIMIT bytes and cuts off the rest; nullopt means the file could not be opened
// or read. A file shorter than the buffer sets eofbit and failbit, which is the normal case here,
// so only badbit counts as an error and gcount gives the real length.
std::optional<std::string> readSmallFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(FILE_LIMIT, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) return std::nullopt;
    text.resize(static_cast<size_t>(in.gcount()));
    return text;
}

// A name that stays one entry of the interfaces' folder.
bool isInterfaceName(const std::string& name) {
    // Linux interface names have at most 15 characters. The name becomes part of a path in
    // isMobileBroadband, so "." and "..", slashes, blanks and non-ASCII bytes are turned away.
    if (name.empty() || name.size() > 15 || name == "." || name == "..") return false;
    for (unsigned char c : name)
        if (c == '/' || c <= ' ' || c >= 0x7f) return false;
    return true;
}

// Parses a whole field as hexadecimal, so "00000000" gives 0 and "12zz" gives nullopt because
// stoul stops after two characters. Overflow and text without digits make stoul throw, which also
// ends as nullopt.
std::optional<unsigned long> readHex(const std::string& text) {
    if (text.empty() || text.size() > 16) return std::nullopt;
    size_t used = 0;
    try {
        const unsigned long value = std::stoul(text, &used, 16);
        if (used != text.size()) return std::nullopt;
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The interface of the up default route with the lowest metric; "" when there is none.
std::string defaultRouteInterface(const std::string& table) {
    std::istringstream lines(table);
    std::string line, best;
    long bestMetric = 0;
    std::getline(lines, line); // the header
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags, refCount, use, metric, mask;
        // The columns follow the kernel's route table; a line with fewer than eight fields is
        // skipped.
        if (!(fields >> iface >> destination >> gateway >> flags >> refCount >> use >> metric >> mask)) continue;
        const auto destinationValue = readHex(destination), maskValue = readHex(mask), flagValue = readHex(flags);
        if (!destinationValue || !maskValue || !flagValue) continue;
        // Destination 0 with mask 0 matches every address, which is what makes a route the default
        // one.
        if (*destinationValue != 0 || *maskValue != 0 || !(*flagValue & ROUTE_UP) || !isInterfaceName(iface))
            continue;
        long metricValue = 0;
        try {
            metricValue = std::stol(metric);
        } catch (const std::exception&) {
            continue;
        }
        // An accepted name is never empty, so an empty best reliably means nothing was found yet.
        // With metrics 600 and then 100 the second route wins; on a tie the earlier line stays.
        if (best.empty() || metricValue < bestMetric) best = iface, bestMetric = metricValue;
    }
    return best;
}

// The kernel marks mobile broadband interfaces with this exact DEVTYPE line in their uevent file.
// An unreadable file counts as not mobile.
bool isMobileBroadband(const std::string& networkInterfaces, const std::string& iface) {
    const auto uevent = readSmallFile(networkInterfaces + "/" + iface + "/uevent");
    if (!uevent) return false;
    std::istringstream lines(*uevent);
    std::string line;
    while (std::getline(lines, line))
        if (line == "DEVTYPE=wwan") return true;
    return false;
}

} // namespace

// Returns a copy, so callers work on a consistent snapshot without holding the lock.
DeviceSettings getDeviceSettings() {
    std::lock_guard lock(record().mutex);
    return record().settings;
}

// Replaces the whole record. Changing one field means get, modify and set, and those steps
// together are not atomic.
void setDeviceSettings(const DeviceSettings& settings) {
    std::lock_guard lock(record().mutex);
    record().settings = settings;
}

// An unreadable table gives "". Otherwise a wwan interface on the default route gives "cellular",
// and any other outcome, a wired link included, gives "wifi".
std::string networkTypeOf(const std::string& routeTable, const std::string& networkInterfaces) {
    const auto table = readSmallFile(routeTable);
    if (!table) return "";
    const std::string iface = defaultRouteInterface(*table);
    return !iface.empty() && isMobileBroadband(networkInterfaces, iface) ? "cellular" : "wifi";
}

} // namespace linux

namespace {

// One side of the screen in pixels: the bounds in points, their long side across in landscape.
int screenSide(bool width) {
    const auto settings = linux::getDeviceSettings();
    const float scale = settings.screenScale > 0 ? settings.screenScale : 1;
    float boundsWidth = settings.screenWidthInPortrait / scale, boundsHeight = settings.screenHeightInPortrait / scale;
    // Sides of 1080 by 1920 at scale 2 are 540 by 960 points; landscape swaps them, so the width
    // comes out as 960 * 2 = 1920. Bounds that are already wide stay as they are.
    if (settings.landscape && boundsWidth < boundsHeight) std::swap(boundsWidth, boundsHeight);
    // The cast truncates, so adding 0.5 rounds to the nearest pixel after the division and
    // multiplication by the scale.
    return static_cast<int>((width ? boundsWidth : boundsHeight) * scale + 0.5f);
}

} // namespace

std::string getAdvertisingId() {
    return linux::getDeviceSettings().advertisingId;
}

// Without an id tracking counts as disabled, whatever the flag says.
bool isAdvertisingTrackingEnabled() {
    const auto settings = linux::getDeviceSettings();
    return !settings.advertisingId.empty() && settings.advertisingTrackingEnabled;
}

std::string getBundleId() {
    return linux::getDeviceSettings().bundleIdentifier;
}

bool canGetUserAgent() {
    return true;
}

// The lock is held while the web view runs, so concurrent callers wait for one attempt instead of
// creating several views. A non-empty agent is kept for the life of the process; an empty result
// or an exception leaves the cache empty, and the next call tries again.
std::string getUserAgent() {
    static std::mutex mutex;
    static std::string agent;
    std::lock_guard lock(mutex);
    if (!agent.empty() || !pf::WebView::isSupported()) return agent;
    try {
        lang::Ptr<pf::WebView> view(new pf::WebView(0, 0, 1, 1, false));
        agent = view->executeJavaScript("navigator.userAgent").value_or("");
    } catch (const std::exception& e) {
        KESTRA_LOG(linux::TAG, lang::log::WARNING, "No web user agent: %s", e.what());
    }
    return agent;
}

// Nothing is cached: each call rereads the files, so a change of route shows up at the next call.
std::string getNetworkType() {
    const auto settings = linux::getDeviceSettings();
    return linux::networkTypeOf(settings.routeTable, settings.networkInterfaces);
}

int getScreenWidth() {
    return screenSide(true);
}

int getScreenHeight() {
    return screenSide(false);
}

int getScreenPPI() {
    return pf::DeviceInfo().getScreenDpi();
}

} // namespace nbx::ads
