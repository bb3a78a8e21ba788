#pragma once

#include "veltra/core/IdentitySessionBase.h"
#include "veltra/identity/IdentityLevel1.h"
#include "veltra/identity/User.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace nbx {

// The identity of a user account, over the device identity it owns and keeps logged in: the refresh
// token that survives restarts (in the registry's "cloud" node, which is stored encrypted), the profile
// with its cached copy and avatar images, and the identity service's requests. The level above gives
// the refresh token's key, the account login and what happens when no refresh token is left.
class IdentityLevel2 : public IdentityBase {
public:
    // Reads the cached profile of the name "default" when there is one.
    explicit IdentityLevel2(std::unique_ptr<IdentityLevel1> device);
    ~IdentityLevel2() override;

    std::string getAccountId() const override;
    std::string getPublicAccountId() const override;
    // The device identity's.
    std::vector<std::string> getAppParameters() const override;
    const Identity::Params& getParams() const;
    // The refresh-token login.
    void login() override;
    // Also the device's bundle, the stored refresh token and the cached profile.
    void clearTokens() override;
    // With the flag, the device's token when the account must log in interactively.
    std::string getValidAccessToken(bool allowDeviceToken = false) override;
    // Also stores the refresh token, under the identity lock.
    void setTokens(const Tokens& tokens) override;

    // The profile held now; a reader keeps it alive while a worker replaces it.
    virtual std::shared_ptr<const User> getProfile() const;
    virtual void updateProfile(const User& profile);
    virtual void refreshProfile();
    virtual void setName(const std::string& name);
    virtual std::string getName() const;
    virtual std::string getRefreshTokenKey() const = 0;
    virtual std::string getCachedProfile() const;
    virtual IdentityLevel1* getLevel1Identity() const;
    virtual void onLoginRequired() = 0;
    virtual void fetchProfile(const std::string& accessToken);
    virtual void fetchAvatarAssets();
    virtual void clearCachedProfile();
    virtual Tokens refresh(const std::string& refreshToken);

protected:
    // Replaces the profile whole.
    void setProfile(User profile);

private:
    std::string profileKey() const;
    void storeProfile(std::shared_ptr<const User> profile);
    // Keeps the paths recorded so far: a copy of a profile starts without them.
    void recordAvatarPath(int32_t dimension, const std::string& path);
    void fetchAvatarAsset(const User::ImageAsset& asset);

    std::unique_ptr<IdentityLevel1> m_device;
    mutable std::mutex m_nameMutex;
    std::string m_name = "default";
    // Held only to copy or swap the pointer: a reader keeps the profile it got alive.
    mutable std::mutex m_profileMutex;
    std::shared_ptr<const User> m_profile;
    // Writers of the profile one at a time, so that none loses another's change.
    std::mutex m_profileWriteMutex;
};

} // namespace nbx
