/*
 * Keeps a session's configuration as a flat map of strings, filled from the backend, from the copy
 * in CloudRegistry or from JSON passed in. The facade forwards to ConfigurationImpl, whose mutex
 * guards the map and the fetch time. While that time is zero, getValue asks the backend before it
 * looks up the key; getStoredValue just reads what is there. An asynchronous fetch runs getValue
 * on the dispatcher and posts the outcome back as a callback.
 */
#include "veltra/core/Configuration.h"

#include "util/JSON.h"
#include "veltra/core/CloudRegistry.h"
#include "veltra/core/Exception.h"
#include "veltra/core/HttpCloudClient.h"
#include "veltra/core/ServiceImplBase.h"
#include "veltra/core/ServiceRequest.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace nbx {

namespace {

const char* const STORED_KEY = "session_configuration";

// The whole part of a number as decimal digits; beyond the 64-bit range from the double.
std::string numberText(const util::JSON& value) {
    const double real = value.getDouble();
    // The bound lies just below 2^63, about 9.223e18, so a value that passes fits a signed 64-bit
    // integer. NaN fails the comparison and takes the text path.
    if (std::fabs(real) < 9.2e18) return std::to_string(value.getInt());
    // The largest double has 309 digits before the point, so sign and terminator fit too.
    char text[400];
    std::snprintf(text, sizeof text, "%.0f", std::trunc(real));
    return text;
}

// Accepts booleans, numbers and strings; one value of another type, such as a nested object,
// throws and discards the whole result. The map is local, so a caller's m_properties keeps its old
// contents then.
std::map<std::string, std::string> convertMembers(const util::JSON& config) {
    config.expectType(util::JSON::Object);
    std::map<std::string, std::string> properties;
    for (const auto& [key, value] : config.getObject()) {
        switch (value.getType()) {
        case util::JSON::Bool:
            properties[key] = value.getBool() ? "true" : "false";
            break;
        case util::JSON::Number:
            properties[key] = numberText(value);
            break;
        case util::JSON::String:
            properties[key] = value.getString();
            break;
        default:
            throw Exception(
                "JSON parse error when parsing session configuration: unsupported property value type");
        }
    }
    return properties;
}

} // namespace

class Configuration::ConfigurationImpl : public ServiceImplBase {
public:
    explicit ConfigurationImpl(IdentitySessionBase* identity) : m_identity(identity) {}
    // m_identity is declared before m_keptIdentity, so get() runs before the move empties the
    // argument. Swapping the two members would leave m_identity null.
    explicit ConfigurationImpl(std::shared_ptr<IdentitySessionBase> identity)
        : m_identity(identity.get()), m_keptIdentity(std::move(identity)) {}

    std::string getValue(const std::string& key) {
        std::lock_guard lock(m_configMutex);
        // If refresh throws, the time stays zero and the next call asks again.
        if (m_fetchTime == 0) refresh();
        return lookUp(key);
    }

    std::string getStoredValue(const std::string& key) {
        std::lock_guard lock(m_configMutex);
        return lookUp(key);
    }

    void fetch(const std::string& key,
               const std::function<void(const std::string&, const std::string&)>& onSuccess,
               const std::function<void(const std::string&)>& onError) {
        // Key and callbacks are captured by copy, since the caller's references may be gone when
        // the worker runs.
        dispatcher.dispatch([this, key, onSuccess, onError] {
            std::string message;
            try {
                const std::string value = getValue(key);
                postCallback([onSuccess, key, value] {
                    if (onSuccess) onSuccess(key, value);
                });
                return;
            } catch (const Exception& e) {
                message = e.what();
            } catch (const util::JSON::JSONException& e) {
                message = e.what();
            }
            postCallback([onError, message] {
                if (onError) onError(message);
            });
        });
    }

    void refresh() {
        std::lock_guard lock(m_configMutex);
        // Held through the request: readers wait for the answer rather than see the old values.
        const ServiceRequest request("configuration", "1.0", "sessions/my");
        // Stands outside the try block, so a failed request keeps its own exception and is not
        // reported as a parse error.
        const std::string body = HttpCloudClient().get(*m_identity, request).body;
        try {
            // The order matters: text that fails to parse throws before it can replace the stored
            // copy, and the time is set last, after both steps have succeeded.
            m_properties = parseProperties(body);
            CloudRegistry::setString(STORED_KEY, body);
            m_fetchTime = std::time(nullptr);
        } catch (const std::exception&) {
            throw Exception("Unable to parse configuration response");
        }
    }

    void loadStored() {
        std::lock_guard lock(m_configMutex);
        try {
            // The fetch time is left alone, so values loaded here serve getStoredValue while
            // getValue still asks the backend if it has not done so.
            m_properties = parseProperties(CloudRegistry::getString(STORED_KEY));
        } catch (const std::exception&) {
            // The previous run's copy is only a head start; without it the backend is asked.
        }
    }

    void setConfiguration(const util::JSON& config) {
        std::lock_guard lock(m_configMutex);
        m_properties = convertMembers(config);
        // From here on getValue answers from the given values without a request.
        m_fetchTime = std::time(nullptr);
        try {
            // Wraps the object the way parseProperties expects it, so loadStored can read it back:
            // {"a":1} is stored as {"config":{"a":1}}.
            util::JSON stored(util::JSON::Object);
            stored["config"] = config;
            CloudRegistry::setString(STORED_KEY, stored.toString());
        } catch (const std::exception&) {
            throw Exception("Unable to parse configuration response");
        }
    }

private:
    // Call with m_configMutex held. An unknown key and a key with an empty value give the same
    // result.
    std::string lookUp(const std::string& key) const {
        const auto found = m_properties.find(key);
        return found == m_properties.end() ? std::string() : found->second;
    }

    IdentitySessionBase* m_identity;
    // Lives with the implementation, which outlives the facade until its worker is done.
    std::shared_ptr<IdentitySessionBase> m_keptIdentity;
    // Recursive because getValue calls refresh, which locks it again.
    std::recursive_mutex m_configMutex;
    std::map<std::string, std::string> m_properties;
    time_t m_fetchTime = 0;
};

Configuration::Configuration(IdentitySessionBase* identity) : m_impl(new ConfigurationImpl(identity)) {}

Configuration::Configuration(std::shared_ptr<IdentitySessionBase> identity)
    : m_impl(new ConfigurationImpl(std::move(identity))) {}

Configuration::~Configuration() {
    // Queued fetches hold a pointer to the implementation, so it is not deleted directly here.
    m_impl->deleteLater();
}

std::string Configuration::getValue(const std::string& key) {
    return m_impl->getValue(key);
}

std::string Configuration::getStoredValue(const std::string& key) {
    return m_impl->getStoredValue(key);
}

void Configuration::fetch(const std::string& key,
                          const std::function<void(const std::string&, const std::string&)>& onSuccess,
                          const std::function<void(const std::string&)>& onError) {
    m_impl->fetch(key, onSuccess, onError);
}

void Configuration::refresh() {
    m_impl->refresh();
}

void Configuration::loadStored() {
    m_impl->loadStored();
}

void Configuration::setConfiguration(const util::JSON& config) {
    m_impl->setConfiguration(config);
}

std::map<std::string, std::string> Configuration::parseProperties(const std::string& text) {
    const util::JSON root = util::JSON::parse(text);
    const auto config = root.find("config");
    // Text without this member is no error: refresh then stores an empty map and counts it as
    // fetched.
    if (!config) return {};
    return convertMembers(*config);
}

} // namespace nbx
