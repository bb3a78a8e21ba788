/*
 * Maps class names to factories, so that adapters can be created by name without the caller
 * knowing their types. One mutex guards the map.
 */
#include "veltra/apptrack/AppTrackSdkRegistry.h"

#include <map>
#include <mutex>

namespace nbx {

namespace {

struct Factories {
    std::mutex mutex;
    std::map<std::string, AppTrackSdkRegistry::Factory> byName;
};

Factories& factories() {
    // Built on first use, so adapters can register even during static initialisation.
    static Factories instance;
    return instance;
}

} // namespace

void AppTrackSdkRegistry::add(const std::string& className, Factory factory) {
    auto& f = factories();
    std::lock_guard lock(f.mutex);
    // Adding a name again replaces its earlier factory.
    f.byName[className] = std::move(factory);
}

void AppTrackSdkRegistry::remove(const std::string& className) {
    auto& f = factories();
    std::lock_guard lock(f.mutex);
    f.byName.erase(className);
}

std::unique_ptr<AppTrackSdkInterface> AppTrackSdkRegistry::create(const std::string& className) {
    Factory factory;
    {
        auto& f = factories();
        std::lock_guard lock(f.mutex);
        const auto found = f.byName.find(className);
        if (found == f.byName.end()) return nullptr;
        // Copied, so the factory stays usable if its entry is removed once the lock is released.
        factory = found->second;
    }
    // Outside the lock: a factory may itself register or look up adapters.
    return factory ? factory() : nullptr;
}

} // namespace nbx
