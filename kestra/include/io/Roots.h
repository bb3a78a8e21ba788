#pragma once

#include <string>

namespace io {

// The folders that relative engine paths resolve against; the application shell sets them at launch.
const std::string& getBundleRoot();
void setBundleRoot(const std::string& root);
const std::string& getAppDataRoot();
void setAppDataRoot(const std::string& root);
// Without a cache root of its own, the first call fixes it to the app data root plus "Kestra-Cache/".
const std::string& getCacheRoot();
void setCacheRoot(const std::string& root);

} // namespace io
