/*
 * Writes the input as a route table into a scratch folder and asks networkTypeOf for the type,
 * next to a fixed folder of interfaces. The folders are made once per process, and only the route
 * file is written anew on each run.
 */
#include "FuzzSupport.h"
#include "veltra/ads/linux/DeviceSettings.h"

#include <cstdint>
#include <fstream>
#include <string>

// Any route table reads as one of the two network types; an interface's name never leaves the
// interfaces' folder.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string root = [] {
        const std::string folder = fuzz::scratchFolder();
        fuzz::writeFile(folder + "net/wwan0/uevent", "DEVTYPE=wwan\n");
        // Bait for a name such as "../outside", which joined to the "net" folder leads here. This
        // file also says wwan, so following the name would give "cellular" for a table without
        // "wwan0", and the last check would fail.
        fuzz::writeFile(folder + "outside/uevent", "DEVTYPE=wwan\n");
        return folder;
    }();
    fuzz::writeFile(root + "route", std::string(reinterpret_cast<const char*>(data), size));
    const std::string type = nbx::ads::linux::networkTypeOf(root + "route", root + "net");
    fuzz::check(type == "wifi" || type == "cellular", "a readable table gives a type", "wifi or cellular", type);
    if (type == "cellular")
        fuzz::check(std::string(reinterpret_cast<const char*>(data), size).find("wwan0") != std::string::npos,
                    "only the mobile interface gives cellular");
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    const std::string header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    seeds.add("mobile", header + "wwan0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n");
    // Two default routes that differ in metric, 50 for eth0 and 100 for wwan0.
    seeds.add("two", header + "eth0\t00000000\t0101A8C0\t0003\t0\t0\t50\t00000000\t0\t0\t0\n"
                              "wwan0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n");
    seeds.add("outside", header + "../outside\t00000000\t0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n");
    for (const char* word : {"\t", "00000000", "0003", "wwan0", "../outside", "\n"}) seeds.word(word);
}
