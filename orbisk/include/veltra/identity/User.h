#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace util {
class JSON;
}

namespace nbx {

// The profile of the account that is logged in, as the backend sends it. No lock: its owner
// replaces it whole and guards it.
class User {
public:
    enum SocialNetwork : int32_t { NONE = 0, FACEBOOK = 1, GAMECENTER = 2, DIGITS = 3 };

    struct ImageAsset {
        // The profile's avatar id, the same in every element.
        std::string avatarId;
        std::string url;
        std::string hash;
        int64_t size = 0;
        int32_t dimension = 0;
    };

    struct SocialAccount {
        SocialNetwork network = NONE;
        // The user's id on that network.
        std::string id;
        std::string avatarUrl;
        std::string name;
    };

    using Attributes = std::map<std::string, std::string>;

    User();
    // Every field but the avatar paths, which start empty.
    User(const User& other);
    User(User&& other) noexcept;
    User& operator=(User&& other) noexcept;
    ~User();

    // Throws nbx::Exception "JSON parse error when parsing user profile" (-1) for text that is not JSON.
    static User fromJsonString(const std::string& text);
    // Never fails: members that are missing or of another type leave their fields empty.
    static User fromJson(const util::JSON& profile);
    // The body of a profile update: {"personal": {...}} without "email" and "isConfirmed", or
    // {"personal": null} when nothing is left.
    util::JSON toPersonalJson() const;

    std::string getAccountId() const;
    std::string getPublicAccountId() const;
    const Attributes& getPersonal() const;
    // "" for a missing key.
    std::string getPersonalValue(const std::string& key) const;
    const Attributes& getFacebook() const;
    std::vector<ImageAsset> getImageAssets() const;
    SocialAccount getExternalNetwork() const;
    const std::vector<SocialAccount>& getSocialNetworks() const;
    // The local file of the downloaded avatar image of that dimension; replaces an earlier one.
    void setAvatarPath(int32_t dimension, const std::string& path);
    const std::map<int32_t, std::string>& getAvatarPaths() const;

    // "" for NONE; any unknown name is NONE.
    static std::string socialNetworkName(SocialNetwork network);
    static SocialNetwork socialNetworkFromName(const std::string& name);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace nbx
