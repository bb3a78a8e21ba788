#pragma once

#include "veltra/apptrack/AppTrackSdkInterface.h"

#include <functional>
#include <memory>
#include <string>

namespace nbx {

// The adapters the program knows, by class name (the SDK's name followed by "Sdk"); filled at start-up.
class AppTrackSdkRegistry {
public:
    using Factory = std::function<std::unique_ptr<AppTrackSdkInterface>()>;

    // Replaces a factory of the same name.
    static void add(const std::string& className, Factory factory);
    static void remove(const std::string& className);
    // A new adapter, or null when no factory has that name or it made none.
    static std::unique_ptr<AppTrackSdkInterface> create(const std::string& className);
};

} // namespace nbx
