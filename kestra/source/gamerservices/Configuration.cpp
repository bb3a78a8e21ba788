/*
 * Reads the gamer services configuration from the bundle on first use and shares the parsed JSON
 * under a mutex until it is forgotten.
 */
#include "gamerservices/Configuration.h"

#include "io/BundleInputStream.h"
#include "util/ReadResourceBytes.h"

#include <memory>
#include <mutex>

namespace gamerservices {

namespace {

std::mutex lock;
std::unique_ptr<util::JSON> loaded;

} // namespace

const char* const Configuration::PATH = "kestra/gamerservices/config.json";

const util::JSON& Configuration::get(const lang::Optional<std::vector<uint8_t>>& key, bool packed) {
    std::lock_guard<std::mutex> hold(lock);
    // The key and the packed flag matter only while nothing is loaded. If reading or parsing
    // throws, nothing is stored and the next call tries again.
    if (!loaded) {
        io::BundleInputStream stream(PATH);
        const std::vector<uint8_t> bytes = util::readResourceBytes(stream, key, packed);
        const char* text = reinterpret_cast<const char*>(bytes.data());
        loaded = std::make_unique<util::JSON>(util::JSON::parse(text, text + bytes.size()));
    }
    return *loaded;
}

void Configuration::forget() {
    std::lock_guard<std::mutex> hold(lock);
    // References returned by get end here, so callers must not use them afterwards.
    loaded.reset();
}

} // namespace gamerservices
