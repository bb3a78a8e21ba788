/*
 * Turns a profile reply into a User and hands its parts back. fromJsonString parses the text, and
 * fromJson fills one Impl in a fixed order: identifiers, attribute maps, image assets, social
 * accounts, then the external network, which borrows from the accounts. Missing parts leave their
 * field empty, while text that is no JSON throws. Each User owns its Impl and moves by swapping
 * it, so m_impl is never null.
 */
#include "veltra/identity/User.h"

#include "util/JSON.h"
#include "veltra/core/Exception.h"
#include "veltra/core/Utils.h"

#include <utility>

namespace nbx {

namespace {

// The index is the SocialNetwork value, so a new network needs its name at the matching position,
// and the DIGITS bound in the two lookups at the end has to move with it.
const char* const NETWORK_NAMES[] = {"", "facebook", "gamecenter", "digits"};

// A string stays as it is, a boolean becomes "true" or "false", anything else "".
std::string attributeText(const util::JSON& value) {
    if (value.getType() == util::JSON::String) return value.getString();
    if (value.getType() == util::JSON::Bool) return value.getBool() ? "true" : "false";
    return "";
}

// Members are written over what the map already holds, so a second object read into the same map
// adds its keys and wins where both have one.
void readAttributes(const util::JSON& profile, const char* key, User::Attributes& into) {
    const auto object = profile.findObject(key);
    if (!object) return;
    for (const auto& member : object->getObject())
        into[member.key] = attributeText(member.value);
}

std::string stringOr(const util::JSON& object, const char* key, const std::string& fallback) {
    const auto text = object.findString(key);
    return text ? *text : fallback;
}

// A field an element lacks keeps the value of the element before it.
std::vector<User::ImageAsset> readImageAssets(const util::JSON& profile) {
    std::vector<User::ImageAsset> assets;
    const auto personal = profile.findObject("personal");
    if (!personal) return assets;
    const auto list = personal->findArray("imageAssets");
    if (!list) return assets;
    User::ImageAsset current;
    current.avatarId = stringOr(*personal, "avatarId", "");
    for (const auto& element : list->getArray()) {
        const auto url = element.findString("url");
        const auto hash = element.findString("hash");
        // url and hash are taken only as a pair, so a new url never sits beside an old hash. After
        // {url a, hash h, size 10}, an element {url b, size 20} yields url a, hash h, size 20.
        if (url && hash) {
            current.url = *url;
            current.hash = *hash;
        }
        // The casts keep the low 32 bits of the number: 4294967297 would be stored as 1.
        if (const auto dimension = element.find("dimension"); dimension && dimension->getType() == util::JSON::Number)
            current.dimension = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(dimension->getInt())));
        if (const auto size = element.find("size"); size && size->getType() == util::JSON::Number)
            current.size = size->getInt();
        assets.push_back(current);
    }
    return assets;
}

std::vector<User::SocialAccount> readSocialAccounts(const util::JSON& profile) {
    std::vector<User::SocialAccount> accounts;
    const auto list = profile.findArray("socialNetworks");
    if (!list) return accounts;
    for (const auto& element : list->getArray()) {
        const auto provider = element.findString("provider");
        const auto id = element.findString("id");
        // An entry needs both texts. A provider outside the name table still makes an account,
        // with the network NONE.
        if (!provider || !id) continue;
        User::SocialAccount account;
        account.network = User::socialNetworkFromName(*provider);
        account.id = *id;
        if (const auto attributes = element.findObject("socialAttributes")) {
            account.avatarUrl = stringOr(*attributes, "avatarUrl", "");
            account.name = stringOr(*attributes, "name", "");
        }
        if (account.avatarUrl.empty()) account.avatarUrl = getAvatarUrl(account.network, account.id);
        accounts.push_back(std::move(account));
    }
    return accounts;
}

// Only the first list entry counts. It supplies network and id, while name and avatar come from
// the social account with the same pair and stay unset when there is none.
User::SocialAccount readExternalNetwork(const util::JSON& profile, const std::vector<User::SocialAccount>& accounts) {
    User::SocialAccount external;
    const auto list = profile.findArray("externalNetworks");
    if (!list || list->getArray().empty()) return external;
    const util::JSON& first = list->getArray().front();
    if (const auto provider = first.findString("provider")) external.network = User::socialNetworkFromName(*provider);
    external.id = stringOr(first, "id", "");
    for (const auto& account : accounts)
        if (account.network == external.network && account.id == external.id) {
            external.name = account.name;
            external.avatarUrl = account.avatarUrl;
            break;
        }
    return external;
}

bool listed(const std::vector<User::SocialAccount>& accounts, const User::SocialAccount& external) {
    for (const auto& account : accounts)
        if (account.network == external.network && account.id == external.id) return true;
    return false;
}

} // namespace

struct User::Impl {
    std::string accountId;
    std::string publicAccountId;
    Attributes personal;
    Attributes facebook;
    std::map<int32_t, std::string> avatarPaths;
    std::vector<ImageAsset> imageAssets;
    SocialAccount externalNetwork;
    std::vector<SocialAccount> socialNetworks;
};

User::User() : m_impl(std::make_unique<Impl>()) {}

// A copy takes over the whole profile but not the avatar paths, which have to be set again on it.
User::User(const User& other) : m_impl(std::make_unique<Impl>(*other.m_impl)) {
    m_impl->avatarPaths.clear();
}

// The fresh Impl goes to the source in the swap, so a moved-from User is empty yet still usable.
User::User(User&& other) noexcept : m_impl(std::make_unique<Impl>()) {
    std::swap(m_impl, other.m_impl);
}

// The source receives this object's former contents. Unlike a copy, a move keeps the avatar paths.
User& User::operator=(User&& other) noexcept {
    std::swap(m_impl, other.m_impl);
    return *this;
}

User::~User() = default;

User User::fromJsonString(const std::string& text) {
    util::JSON profile;
    try {
        profile = util::JSON::parse(text);
    } catch (const util::JSON::JSONException&) {
        throw Exception("JSON parse error when parsing user profile", -1);
    }
    return fromJson(profile);
}

User User::fromJson(const util::JSON& profile) {
    User user;
    Impl& impl = *user.m_impl;
    // Valid JSON that is no object, such as a bare number or a list, gives an empty User and no
    // error.
    if (profile.getType() != util::JSON::Object) return user;
    impl.accountId = stringOr(profile, "accountId", "");
    impl.publicAccountId = stringOr(profile, "publicAccountId", "");
    readAttributes(profile, "fwid", impl.personal);
    // Read after "fwid" into the same map, so a key present in both ends with the value from
    // "personal".
    readAttributes(profile, "personal", impl.personal);
    readAttributes(profile, "facebook", impl.facebook);
    impl.imageAssets = readImageAssets(profile);
    impl.socialNetworks = readSocialAccounts(profile);
    impl.externalNetwork = readExternalNetwork(profile, impl.socialNetworks);
    const SocialAccount& external = impl.externalNetwork;
    // The external account joins the list unless it is already there, so it is not named twice.
    // Without a known network or an id it is reachable only through getExternalNetwork.
    if (external.network != NONE && !external.id.empty() && !listed(impl.socialNetworks, external))
        impl.socialNetworks.push_back(external);
    return user;
}

// Values leave as text because the map holds nothing else: a boolean true read from the profile
// goes out as the string "true".
util::JSON User::toPersonalJson() const {
    util::JSON personal;
    for (const auto& [key, value] : m_impl->personal)
        if (key != "email" && key != "isConfirmed") personal[key] = value;
    util::JSON body(util::JSON::Object);
    body["personal"] = std::move(personal);
    return body;
}

std::string User::getAccountId() const {
    return m_impl->accountId;
}

std::string User::getPublicAccountId() const {
    return m_impl->publicAccountId;
}

const User::Attributes& User::getPersonal() const {
    return m_impl->personal;
}

// A missing key and an empty value look the same here; getPersonal tells them apart.
std::string User::getPersonalValue(const std::string& key) const {
    const auto found = m_impl->personal.find(key);
    return found == m_impl->personal.end() ? std::string() : found->second;
}

const User::Attributes& User::getFacebook() const {
    return m_impl->facebook;
}

std::vector<User::ImageAsset> User::getImageAssets() const {
    return m_impl->imageAssets;
}

User::SocialAccount User::getExternalNetwork() const {
    return m_impl->externalNetwork;
}

const std::vector<User::SocialAccount>& User::getSocialNetworks() const {
    return m_impl->socialNetworks;
}

void User::setAvatarPath(int32_t dimension, const std::string& path) {
    m_impl->avatarPaths[dimension] = path;
}

const std::map<int32_t, std::string>& User::getAvatarPaths() const {
    return m_impl->avatarPaths;
}

// The range check keeps the table index within bounds; NONE and values past DIGITS give an empty
// name.
std::string User::socialNetworkName(SocialNetwork network) {
    return network > NONE && network <= DIGITS ? NETWORK_NAMES[network] : "";
}

// The match is exact, case included: "Facebook" gives NONE. The search starts at FACEBOOK, so the
// empty first name is left out.
User::SocialNetwork User::socialNetworkFromName(const std::string& name) {
    for (int32_t network = FACEBOOK; network <= DIGITS; ++network)
        if (name == NETWORK_NAMES[network]) return static_cast<SocialNetwork>(network);
    return NONE;
}

} // namespace nbx
