#pragma once

#include "util/JSON.h"

#include <cstdint>
#include <vector>

namespace util {

// Scoped access to the process-wide registry stored encrypted in "kestra.registry" under the app
// data root. The calling thread holds the registry's lock while any accessor lives; the outermost
// accessor reloads the value from the file and every accessor saves it when it goes away.
class RegistryAccessor {
public:
    RegistryAccessor();
    ~RegistryAccessor();
    RegistryAccessor(const RegistryAccessor&) = delete;
    RegistryAccessor& operator=(const RegistryAccessor&) = delete;

    // Valid while this accessor lives, on its thread.
    JSON& getRegistry();
    // Saves now, for callers that must know: throws what the write threw. The accessor does not
    // save again when it goes, so changes made after it are not kept.
    void flush();

    // The 32-byte key of the application's configuration; set at launch before the first accessor.
    static void setKey(const std::vector<uint8_t>& key);

private:
    bool m_flushed = false;
};

} // namespace util
