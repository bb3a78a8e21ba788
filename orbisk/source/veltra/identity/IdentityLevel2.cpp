/*
 * Manages an account's tokens and profile on top of a device identity that it owns. login() trades
 * the stored refresh token for new tokens, fetches the profile with them and then stores them. The
 * profile is an immutable snapshot behind a shared pointer: m_profileMutex guards the pointer, and
 * m_profileWriteMutex, taken before it, puts writers in sequence. Refresh token, profile text and
 * avatar hashes persist in CloudRegistry. Avatar images are downloaded to a staging file and
 * checked before they replace the local copy.
 */
#include "veltra/identity/IdentityLevel2.h"

#include "io/AppDataFileSystem.h"
#include "io/BasicFileSystem.h"
#include "io/FileOutputStream.h"
#include "io/InputStream.h"
#include "lang/Log.h"
#include "util/JSON.h"
#include "veltra/core/Body.h"
#include "veltra/core/CloudRegistry.h"
#include "veltra/core/ContentCache.h"
#include "veltra/core/Exception.h"
#include "veltra/core/HttpClient.h"
#include "veltra/core/HttpCloudClient.h"
#include "veltra/core/Md5.h"
#include "veltra/core/Request.h"
#include "veltra/core/Tokens.h"
#include "veltra/identity/IdentityRequest.h"
#include "veltra/identity/VeltraLoginRequiredException.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace nbx {

namespace {

const char* const TAG = "Identity";
const char* const AVATAR_FOLDER = "avatarAssets/";
// How much of a refused download's body goes into the error.
constexpr size_t REPLY_TEXT_LIMIT = 512;
// A download may exceed the announced size by this much (an error page) before it is cut.
constexpr uint64_t OVERRUN_LIMIT = 64 * 1024;

// A name taken from a server's URL must stay a plain file inside the avatar folder.
bool isPlainFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    // A '/' is not looked for because the caller passes just what follows the last one.
    return std::none_of(name.begin(), name.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f || c == '\\'; });
}

bool isMd5Text(const std::string& hash) {
    return hash.size() == 32 && std::all_of(hash.begin(), hash.end(), [](unsigned char c) { return std::isxdigit(c); });
}

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Writes a download into its file, hashing it on the way; far more bytes than announced cancel it.
struct AvatarWriter {
    AvatarWriter(const lang::Ptr<io::OutputStream>& stream, int64_t size) : writer(stream), size(size) {}

    // Taking fewer bytes than offered cancels the transfer. The two flags keep the reason, which
    // fetchAvatarAsset() turns into the matching error.
    size_t write(const void* data, size_t length) {
        // The limit is on the total. With 1000 bytes announced, up to 66536 are accepted (1000 +
        // 65536); a negative size counts as 0 here.
        if (writer.written + length > static_cast<uint64_t>(std::max<int64_t>(size, 0)) + OVERRUN_LIMIT) {
            tooLong = true;
            return 0;
        }
        const size_t taken = writer.writeFunc(data, length);
        if (taken != length) {
            writeFailed = true;
            return 0;
        }
        // Hashed after the write has succeeded, so the digest covers just the bytes in the file.
        md5.update(data, length);
        return taken;
    }

    HttpDataWriter writer;
    int64_t size;
    Md5 md5;
    bool tooLong = false;
    bool writeFailed = false;
};

// Supplies text for an error message, so any failure to read gives an empty string instead of a
// second error.
std::string readStart(const std::string& path) {
    try {
        auto stream = io::AppDataFileSystem::createInputStream(path);
        std::string text(REPLY_TEXT_LIMIT, '\0');
        text.resize(stream->read(text.data(), text.size()));
        return text;
    } catch (const std::exception&) {
        return "";
    }
}

// Used while another error is on its way to the caller, which a failed clean-up must not replace.
void removeQuietly(const std::string& path) {
    try {
        if (io::AppDataFileSystem::exists(path)) io::AppDataFileSystem::remove(path);
    } catch (const std::exception&) {
    }
}

// The reason goes to the log alone; the caller gets a fixed message with code -1.
[[noreturn]] void cannotSave(const std::string& reason) {
    KESTRA_LOG(TAG, lang::log::WARNING, "Unable to save file to device: %s", reason.c_str());
    throw Exception("Unable to save file to device", -1);
}

} // namespace

// Starts with an empty user, so getProfile() has something to return even when the cache is empty
// or cannot be read.
IdentityLevel2::IdentityLevel2(std::unique_ptr<IdentityLevel1> device)
    : m_device(std::move(device)), m_profile(std::make_shared<const User>()) {
    const std::string cached = getCachedProfile();
    if (cached.empty()) return;
    try {
        setProfile(User::fromJsonString(cached));
    } catch (const Exception& e) {
        KESTRA_LOG(TAG, lang::log::WARNING, "Cached user profile not read: %s", e.what());
    }
}

IdentityLevel2::~IdentityLevel2() = default;

std::string IdentityLevel2::getAccountId() const {
    return getProfile()->getAccountId();
}

std::string IdentityLevel2::getPublicAccountId() const {
    return getProfile()->getPublicAccountId();
}

std::vector<std::string> IdentityLevel2::getAppParameters() const {
    return m_device->getAppParameters();
}

const Identity::Params& IdentityLevel2::getParams() const {
    return m_device->getParams();
}

void IdentityLevel2::login() {
    LoginTurn turn = takeLoginTurn();
    // The stored token comes back into the bundle; the registry is not written.
    IdentityBase::setTokens(Tokens(CloudRegistry::getString(getRefreshTokenKey()), ""));
    // Called for its effect, the result is not used. If it throws, the login ends with the
    // account's stored refresh token untouched.
    m_device->getValidAccessToken();
    const std::string refreshToken = getStoredRefreshToken();
    if (!refreshToken.empty()) {
        try {
            const Tokens tokens = refresh(refreshToken);
            // The tokens are stored after the profile has been fetched with them, so a failed
            // fetch leaves them out of the bundle and the registry.
            if (!tokens.accessToken.empty()) fetchProfile(tokens.accessToken);
            setTokens(tokens);
            return;
        } catch (const Exception& e) {
            // Anything but a 403, such as a network failure, goes to the caller and leaves the
            // stored token for the next attempt.
            if (e.getCode() != 403) throw;
            // Refused for good: the next start must not send it again.
            CloudRegistry::setString(getRefreshTokenKey(), "");
        }
    }
    // Reached without a stored refresh token or after a refused one. The subclass decides what
    // follows; IdentityImpl throws.
    onLoginRequired();
}

void IdentityLevel2::clearTokens() {
    // A login running meanwhile ends first, so that it cannot store its tokens after the logout.
    LoginTurn turn = takeLoginTurn();
    // Login turn first, identity lock second, as in login(), which calls setTokens() while it
    // holds the turn. The opposite order could deadlock with it.
    Lock lock = lockIdentity();
    IdentityBase::clearTokens();
    m_device->clearTokens();
    CloudRegistry::setString(getRefreshTokenKey(), "");
    clearCachedProfile();
}

// Only a missing account login leads to the device's token. Other errors pass through even when
// the device token is allowed.
std::string IdentityLevel2::getValidAccessToken(bool allowDeviceToken) {
    try {
        return IdentityBase::getValidAccessToken(allowDeviceToken);
    } catch (const VeltraLoginRequiredException&) {
        if (!allowDeviceToken) throw;
        return m_device->getValidAccessToken();
    }
}

void IdentityLevel2::setTokens(const Tokens& tokens) {
    // Held over both steps, so that the registry cannot end up with one thread's token and the
    // bundle with another's.
    Lock lock = lockIdentity();
    IdentityBase::setTokens(tokens);
    CloudRegistry::setString(getRefreshTokenKey(), getStoredRefreshToken());
}

// The snapshot a caller gets stays valid and unchanged when the profile is replaced meanwhile.
std::shared_ptr<const User> IdentityLevel2::getProfile() const {
    std::lock_guard lock(m_profileMutex);
    return m_profile;
}

void IdentityLevel2::updateProfile(const User& profile) {
    IdentityRequest request("profile/own");
    Parameters form;
    addParameter(form, "model", profile.toPersonalJson().toString());
    request.setBody(FormDataBody(form));
    const net::HttpResponse response = HttpCloudClient().post(*this, request);
    fetchAvatarAssets();
    setProfile(User::fromJsonString(response.body));
}

void IdentityLevel2::refreshProfile() {
    // No device token here: without an account login this throws instead of asking for a profile
    // with the device's token.
    fetchProfile(getValidAccessToken(false));
}

void IdentityLevel2::setName(const std::string& name) {
    std::lock_guard lock(m_nameMutex);
    m_name = name;
}

std::string IdentityLevel2::getName() const {
    std::lock_guard lock(m_nameMutex);
    return m_name;
}

// A name "main" gives "CloudUserProfile_main", so setName() also switches the registry entry that
// is read and written. IdentityImpl::accountLogin() builds the same key itself.
std::string IdentityLevel2::profileKey() const {
    return "CloudUserProfile_" + getName();
}

std::string IdentityLevel2::getCachedProfile() const {
    return CloudRegistry::getString(profileKey());
}

IdentityLevel1* IdentityLevel2::getLevel1Identity() const {
    return m_device.get();
}

void IdentityLevel2::fetchProfile(const std::string& accessToken) {
    IdentityRequest request("profile/own");
    // This token alone: the caller may hold one the bundle does not have yet.
    request.addHeader("X-Access-Token: " + accessToken);
    const net::HttpResponse response = HttpClient::getInstance().get(request.buildRequest(*this));
    if (response.status != 200) throw Exception("Failed to fetch user profile", response.status);
    CloudRegistry::setString(profileKey(), response.body);
    setProfile(User::fromJsonString(response.body));
    // Comes last because it takes its list of images from the profile that has just been set.
    fetchAvatarAssets();
}

void IdentityLevel2::fetchAvatarAssets() {
    for (const auto& asset : getProfile()->getImageAssets())
        fetchAvatarAsset(asset);
}

void IdentityLevel2::fetchAvatarAsset(const User::ImageAsset& asset) {
    // An address ending in "/img/a1.png" gives the name "a1.png", the file "avatarAssets/a1.png"
    // and the registry key "avatarAsset#a1.png". An address without a slash gives an empty name
    // and is refused.
    const size_t slash = asset.url.rfind('/');
    const std::string name = slash == std::string::npos ? "" : asset.url.substr(slash + 1);
    if (!isPlainFileName(name)) cannotSave("no plain file name in the image address");
    const std::string localPath = AVATAR_FOLDER + name;
    const std::string hashKey = "avatarAsset#" + name;
    const std::string storedHash = CloudRegistry::getString(hashKey);
    // A matching hash shows only what was once saved. The file must also open and have the
    // announced size; otherwise it is downloaded again.
    if (!storedHash.empty() && storedHash == asset.hash) {
        try {
            io::AppDataFileSystem::createInputStream(localPath);
            recordAvatarPath(asset.dimension, localPath);
            if (io::BasicFileSystem::getSize(io::AppDataFileSystem::abspath(localPath)) == asset.size) return;
        } catch (const std::exception& e) {
            KESTRA_LOG(TAG, lang::log::WARNING,
                       "Unable to open local file while it was supposed to exist: Failed to open file %s : %s ",
                       localPath.c_str(), e.what());
        }
    }

    // Staged beside the target and moved into place only once it is whole and right.
    const std::string staged = localPath + ".tmp";
    std::unique_ptr<AvatarWriter> writer;
    try {
        io::AppDataFileSystem::createDirectory(AVATAR_FOLDER, true);
        const lang::Ptr<io::OutputStream> file(new io::FileOutputStream(io::AppDataFileSystem::abspath(staged)));
        // The local stream pointer ends with this block, so resetting the writer later lets go of
        // the stream.
        writer = std::make_unique<AvatarWriter>(file, asset.size);
    } catch (const std::exception& e) {
        cannotSave(e.what());
    }
    net::HttpResponse response;
    try {
        response = HttpClient::getInstance().get(Request(asset.url), HttpClient::GET, {},
                                                 NetworkAccessProxy::DataCallback(writer.get(), &AvatarWriter::write));
    } catch (const Exception&) {
        // The flags are read before the writer goes, and the writer goes before the removal, so
        // that the file is closed when it is deleted.
        const bool writeFailed = writer->writeFailed;
        const bool tooLong = writer->tooLong;
        writer.reset();
        removeQuietly(staged);
        // A transfer cancelled by the writer arrives as the client's exception. The flags give it
        // its real cause; without them it is rethrown as it came.
        if (writeFailed) cannotSave("the file could not be written");
        if (tooLong) throw Exception("Incorrect filesize", -1);
        throw;
    }
    const uint64_t written = writer->writer.written;
    writer->md5.finalize();
    const std::string digest = writer->md5.hexDigest();
    // Closes the file.
    writer.reset();
    const auto fail = [&staged](const Exception& error) {
        removeQuietly(staged);
        throw error;
    };
    // Tested before size and hash, so that an error page is reported with its status and first
    // bytes, not as a wrong size. The text is read before fail() deletes the staged file.
    if (response.status != 200)
        fail(Exception("Unable to load resource " + asset.url + " : " + readStart(staged), response.status));
    // The limit in the writer is loose; here the size must match exactly, and a negative announced
    // size is refused.
    if (asset.size < 0 || written != static_cast<uint64_t>(asset.size)) fail(Exception("Incorrect filesize", -1));
    // A hash that is not 32 hex digits cannot be compared with the digest, so the size alone
    // decides. Lowering the case accepts a hash sent in capitals.
    if (isMd5Text(asset.hash) && digest != lowerCase(asset.hash)) fail(Exception("Incorrect file hash", -1));
    try {
        io::AppDataFileSystem::move(staged, localPath);
    } catch (const std::exception& e) {
        removeQuietly(staged);
        cannotSave(e.what());
    }
    // Recorded after the move: if the process ends in between, the old hash no longer matches and
    // the image is fetched again.
    CloudRegistry::setString(hashKey, asset.hash);
    recordAvatarPath(asset.dimension, localPath);
}

// Clears the profile in memory and in the registry. Avatar files and their hashes stay and can be
// used again.
void IdentityLevel2::clearCachedProfile() {
    setProfile(User());
    CloudRegistry::setString(profileKey(), "");
}

// Sent in the name of the device identity, because this one is still logging in. The device must
// be logged in first, since its own refresh token is part of the form.
Tokens IdentityLevel2::refresh(const std::string& refreshToken) {
    if (!m_device->isLoggedIn()) m_device->login();
    IdentityRequest request("refresh");
    Parameters form;
    addParameter(form, "level1RefreshToken", m_device->getValidRefreshToken());
    addParameter(form, "refreshToken", refreshToken);
    request.setBody(FormDataBody(form));
    return parseAccessResponse(HttpCloudClient().post(*m_device, request).body);
}

void IdentityLevel2::setProfile(User profile) {
    std::lock_guard lock(m_profileWriteMutex);
    storeProfile(std::make_shared<const User>(std::move(profile)));
}

void IdentityLevel2::storeProfile(std::shared_ptr<const User> profile) {
    // Declared before the lock and so destroyed after it: if this was the last reference, the old
    // user is freed with the mutex released.
    std::shared_ptr<const User> old;
    std::lock_guard lock(m_profileMutex);
    old = std::exchange(m_profile, std::move(profile));
}

void IdentityLevel2::recordAvatarPath(int32_t dimension, const std::string& path) {
    // Held from reading the current profile to storing the changed copy, so that a setProfile() in
    // between is not overwritten with older data.
    std::lock_guard lock(m_profileWriteMutex);
    const std::shared_ptr<const User> current = getProfile();
    auto next = std::make_shared<User>(*current);
    // The known paths are set again one by one, so the result does not depend on a copied User
    // carrying them.
    for (const auto& [known, knownPath] : current->getAvatarPaths())
        next->setAvatarPath(known, knownPath);
    next->setAvatarPath(dimension, path);
    storeProfile(std::move(next));
}

} // namespace nbx
