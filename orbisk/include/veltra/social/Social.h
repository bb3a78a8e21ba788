#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace nbx {

// The social networks the game logs in with; each network is served by an adapter that the
// platform installs. A network without one is unavailable.
class Social {
public:
    enum Service { FACEBOOK = 1, OTHERS = 2, PLATFORM = 3, DIGITS = 4 };

    struct User {
        std::string userId;
        std::string userName;
        std::string name;
        std::string profileImageURL;
        std::map<std::string, std::string> customParams;
    };

    struct GetUserProfileResponse {
        enum Result { SUCCESS = 1, ERROR = 2 };
        int result = ERROR;
        int service = 0;
        int socialNetworkReturnCode = 0;
        std::string socialNetworkMessage;
        User user;
        std::string accessToken;
        std::string appId;
    };

    struct AppLinkData {
        int type = 0;
        std::string value;
    };

    using LoginCallback = std::function<void(bool success, const std::string& message)>;
    using UserProfileCallback = std::function<void(const GetUserProfileResponse& response)>;

    // One social network as the platform provides it.
    class Adapter {
    public:
        virtual ~Adapter() = default;
        virtual bool isLoggedIn() = 0;
        virtual void login(const LoginCallback& callback) = 0;
        virtual void logout() = 0;
        virtual void getUserProfile(const UserProfileCallback& callback) = 0;
        // True when the network took the URL as the end of one of its logins.
        virtual bool onOpenUrl(const std::string& url, const AppLinkData& data,
                               const std::string& sourceApplication) = 0;
    };

    static Social& getInstance();

    // The services to offer (values of Service); a service left out is unavailable.
    void configure(const std::vector<int>& services);
    // Installs (or, with null, removes) the adapter of a network.
    void setAdapter(int service, std::shared_ptr<Adapter> adapter);

    bool isLoggedIn(int service);
    void login(int service, const LoginCallback& callback);
    void logout(int service);
    void getUserProfile(int service, const UserProfileCallback& callback);
    // Offers the URL to the available networks in turn; true once one of them took it.
    bool onOpenUrl(const std::string& url, const AppLinkData& data, const std::string& sourceApplication);

private:
    std::shared_ptr<Adapter> available(int service);
    std::vector<std::shared_ptr<Adapter>> availableAdapters();

    std::mutex m_mutex;
    std::vector<int> m_services;
    std::map<int, std::shared_ptr<Adapter>> m_adapters;
};

} // namespace nbx
