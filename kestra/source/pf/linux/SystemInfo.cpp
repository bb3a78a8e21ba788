/*
 * Answers questions about the machine and the installation: OS version, hardware, memory,
 * processors, vendor and a lasting identifier. Most answers are read afresh at each call from
 * small files or system calls, and a failure becomes an empty string, -1 or a placeholder instead
 * of an exception. The identifier is the one value written back: it is made once, stored in the
 * app data and read from there afterwards.
 */
#include "pf/linux/SystemInfo.h"

#include "Files.h"
#include "io/PathName.h"
#include "io/Roots.h"
#include "lang/Log.h"
#include "lang/String.h"
#include "pf/UUID.h"

#include <cctype>
#include <cstring>
#include <limits>
#include <sstream>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

namespace pf::linux {

namespace {

const char* const VENDOR_ID_FILE = "kestra.vendorid";

// At most limit bytes of a small file; empty when it cannot be read.
std::string readSmallFile(const std::string& path, size_t limit = 64 * 1024) {
    std::vector<char> bytes;
    if (readWholeFile(path, bytes, limit) != 0) return std::string();
    return std::string(bytes.begin(), bytes.end());
}

// An os-release value: one pair of quotes taken off, backslash escapes resolved.
std::string unquote(const std::string& value) {
    if (value.size() < 2 || (value.front() != '"' && value.front() != '\'') || value.back() != value.front())
        return value;
    std::string plain;
    for (size_t i = 1; i + 1 < value.size(); ++i) {
        // A backslash just before the closing quote has nothing to escape and stays: "a\" gives
        // a\, while "a\$b" gives a$b.
        if (value[i] == '\\' && i + 2 < value.size()) ++i;
        plain += value[i];
    }
    return plain;
}

// Checks the 8-4-4-4-12 layout, with hyphens at 8, 13, 18 and 23 and hex digits of either case
// elsewhere.
bool isUUIDText(const std::string& text) {
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

} // namespace

// Returned by reference, so a change to the paths holds for later reads.
SystemFiles& systemFiles() {
    static SystemFiles files;
    return files;
}

std::string osReleaseValue(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        line = lang::trim(line);
        // The '=' must follow the key directly, so VERSION does not match VERSION_ID=12. The size
        // test comes first to keep that index within the line.
        if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == '=')
            return unquote(line.substr(key.size() + 1));
    }
    return std::string();
}

std::string readOSVersion() {
    // The system's own file: a link is followed (on Debian /etc/os-release points into /usr/lib).
    std::vector<char> bytes;
    const SystemFiles& files = systemFiles();
    for (const std::string& path : {files.osRelease, files.osReleaseFallback}) {
        bytes.clear();
        // The first readable file decides, even when it has no VERSION_ID; the fallback serves
        // only when the first cannot be read.
        if (readWholeFile(path, bytes, 64 * 1024, true) == 0)
            return osReleaseValue(std::string(bytes.begin(), bytes.end()), "VERSION_ID");
    }
    return std::string();
}

std::string readMachine() {
    struct utsname names;
    if (::uname(&names) != 0) return std::string();
    return names.machine;
}

int32_t readTotalMemoryMegabytes() {
    struct sysinfo info;
    if (::sysinfo(&info) != 0 || info.mem_unit == 0) return -1;
    // totalram counts units of mem_unit bytes, so the product is taken in 64 bits: 2097152 units
    // of 4096 bytes give 8192 megabytes.
    const uint64_t megabytes = uint64_t(info.totalram) * info.mem_unit / (1024 * 1024);
    return megabytes > uint64_t(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                     : int32_t(megabytes);
}

int32_t readOnlineProcessors() {
    const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf returns -1 on failure; anything below one is passed on as -1, meaning unknown.
    if (count < 1) return -1;
    return count > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : int32_t(count);
}

std::string readVendor() {
    std::string text = readSmallFile(systemFiles().vendor, 256);
    // Only the first line counts. Without a newline, find gives npos and substr keeps the whole
    // text.
    text = lang::trim(text.substr(0, text.find('\n')));
    return text.empty() ? "unknown" : text;
}

std::string wlanMacAddress() {
    return "02:00:00:00:00:00";
}

std::optional<std::string> identifierForVendor() {
    const std::string path = std::string(PathName(io::getAppDataRoot(), VENDOR_ID_FILE).path());
    // The limit is above the 36 characters of a UUID, so a trailing newline fits and longer text
    // is still seen as malformed.
    const std::string stored = lang::trim(readSmallFile(path, 64));
    if (isUUIDText(stored)) return stored;
    if (!stored.empty())
        KESTRA_LOG("DeviceID", lang::log::WARNING,
                   "Vendor identifier file %s is not a UUID; making a new one", path.c_str());
    std::string id;
    try {
        id = UUID().generate();
    } catch (const std::exception& e) {
        KESTRA_LOG("DeviceID", lang::log::ERROR, "Cannot make a vendor identifier: %s", e.what());
        return std::nullopt;
    }
    try {
        // The identifier is returned only after it has been saved. One that could not be stored
        // would differ at the next start, so the caller gets nullopt instead.
        saveAppDataFile(VENDOR_ID_FILE, id.data(), id.size());
        return id;
    } catch (const std::exception& e) {
        KESTRA_LOG("DeviceID", lang::log::ERROR, "Cannot write %s: %s", path.c_str(), e.what());
    }
    return std::nullopt;
}

std::string advertisingIdentifier() {
    return "unavailable";
}

} // namespace pf::linux
