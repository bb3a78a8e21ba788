/*
 * Passes parsed lists to one InstallTracker that lives as long as the process, and watches its
 * report and the number of probes. The probe is replaced by a function that counts its calls and
 * checks each scheme. Since the report carries over between runs, each run compares it with the
 * text it found at its own start.
 */
#include "FuzzSupport.h"
#include "io/Roots.h"
#include "pf/Launcher.h"
#include "util/JSON.h"
#include "util/RegistryAccessor.h"
#include "veltra/ads/InstallTracker.h"
#include "veltra/core/IdentitySessionBase.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

const size_t MOST = 100;
// Shared by the probe and the test function, which sets it to zero before each update so that the
// limit holds per run.
size_t probes = 0;

// One tracker over a fresh stored list, so that it never fetches.
nbx::ads::InstallTracker& tracker() {
    // The data root, the key and the stored list are put in place before the tracker is built, so
    // it can't start from other data.
    static nbx::ads::InstallTracker* instance = [] {
        io::setAppDataRoot(fuzz::scratchFolder());
        util::RegistryAccessor::setKey(std::vector<uint8_t>(32, 0x21));
        {
            util::RegistryAccessor accessor;
            accessor.getRegistry() = util::JSON::parse(
                R"({"ads":{"installTracker":{"gameCount":0,"ttl":1000000,"ts":9000000000000}}})");
        }
        nbx::ads::InstallTracker::setProbe([](const std::string& scheme) {
            ++probes;
            fuzz::check(pf::Launcher::isValidScheme(scheme), "only valid schemes are probed", "", scheme);
            // The answer depends only on the scheme's length, so a list gets the same answers on
            // every run and both outcomes occur: "alpha" has five letters and gives false, "be"
            // has two and gives true.
            return scheme.size() % 2 == 0;
        });
        auto* made = new nbx::ads::InstallTracker(nullptr);
        // This reference is never given back, which keeps the static instance alive.
        made->addRef();
        return made;
    }();
    return *instance;
}

} // namespace

// Any list rebuilds the report or throws util::JSON's errors, leaving the report as it was; no more
// than the setting's entries are probed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto& installed = tracker();
    const std::string before = installed.getInstalledApps();
    probes = 0;
    try {
        installed.updateInstalledApps(util::JSON::parse(std::string(reinterpret_cast<const char*>(data), size)));
    } catch (const lang::Exception&) {
        // A text that fails to parse ends here too, before the tracker has seen anything.
        fuzz::check(installed.getInstalledApps() == before, "a refused list keeps the report", before,
                    installed.getInstalledApps());
    }
    fuzz::check(probes <= MOST, "at most the setting's entries are walked");
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    seeds.add("two", std::string_view(R"({"gameCount":2,"game_0":{"name":"Alpha","scheme":"alpha"},)"
                                      R"("game_1":{"name":"Beta","scheme":"be"},"ttl":1})"));
    seeds.add("bad_scheme", std::string_view(R"({"gameCount":1,"game_0":{"name":"A","scheme":"a/b c"}})"));
    // Claims a thousand million entries but holds one, so a walk that trusted the count would take
    // very long.
    seeds.add("huge", std::string_view(R"({"gameCount":1000000000,"game_0":{"name":"A","scheme":"ab"}})"));
    seeds.add("negative", std::string_view(R"({"gameCount":-3})"));
    seeds.add("wrong", std::string_view(R"({"gameCount":"1","game_0":[]})"));
    for (const char* word : {"\"gameCount\"", "\"game_0\"", "\"game_1\"", "\"name\"", "\"scheme\"", "\"ttl\"", "\"ts\""})
        seeds.word(word);
}
