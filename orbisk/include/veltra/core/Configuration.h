#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace util {
class JSON;
}

namespace nbx {

class IdentitySessionBase;

// The session configuration the backend hands to this installation: named properties as text,
// kept in the "cloud" registry node so that the previous run's values are known before it answers.
class Configuration {
public:
    class ConfigurationImpl;

    // The identity is not owned and must outlive the object and its running fetches. Nothing is loaded
    // or fetched yet.
    explicit Configuration(IdentitySessionBase* identity);
    // The identity is kept until the last fetch has ended, also one still running after the object.
    explicit Configuration(std::shared_ptr<IdentitySessionBase> identity);
    Configuration(const Configuration&) = delete;
    Configuration& operator=(const Configuration&) = delete;
    virtual ~Configuration();

    // Refreshes first when nothing was fetched in this run; "" for an absent key. Blocking.
    virtual std::string getValue(const std::string& key);
    // Never touches the network; waits for a refresh that is running.
    virtual std::string getStoredValue(const std::string& key);
    // getValue on the service's worker; the callbacks run on the main thread.
    virtual void fetch(const std::string& key,
                       const std::function<void(const std::string& key, const std::string& value)>& onSuccess,
                       const std::function<void(const std::string& message)>& onError);
    // Throws nbx::Exception; the properties stay as they were when the request fails.
    virtual void refresh();
    // Replaces the properties with the stored copy; a missing or unreadable copy is ignored.
    virtual void loadStored();
    // The "config" object of a login reply; throws on a member that is no Bool, Number or String.
    virtual void setConfiguration(const util::JSON& config);

    // The properties of a stored or fetched text: those of its "config" object, none without one.
    // Throws the JSON errors, or nbx::Exception for a member of an unsupported type.
    static std::map<std::string, std::string> parseProperties(const std::string& text);

private:
    ConfigurationImpl* m_impl;
};

} // namespace nbx
