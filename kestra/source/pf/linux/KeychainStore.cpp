/*
 * Keeps account items in one encrypted file per service under the app data root. A request
 * decrypts the whole file into a map; add, update and remove then go through modify, which changes
 * the map and writes the whole file back, while copyMatching only looks up. setKey must have
 * supplied a 32-byte key first, or requests with a valid service name answer NOT_AVAILABLE. The
 * mutex is held only while the key is set or copied.
 */
#include "pf/linux/KeychainStore.h"

#include "Files.h"
#include "Random.h"
#include "io/PathName.h"
#include "io/Roots.h"
#include "lang/Log.h"
#include "lang/Mutex.h"
#include "util/AesCipher.h"
#include "util/BaseN.h"
#include "util/JSON.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>

namespace pf::linux {

namespace {

using Items = std::map<std::string, KeychainStore::Item>;

const char* const TAG = "Keychain";
// Far more than a store of a few strings needs; a bigger file is not one of ours.
const size_t MAX_FILE_SIZE = 16 * 1024 * 1024;

struct Settings {
    lang::Mutex mutex;
    std::vector<uint8_t> key;
};

// Built on first use, so it is ready even when called during the static initialisation of another
// file.
Settings& settings() {
    static Settings instance;
    return instance;
}

std::string pathOf(const std::string& name) {
    return PathName(io::getAppDataRoot(), name).path();
}

// Renames without replacing anything; 0 or the errno of the failure.
int renameWithoutReplacing(const std::string& from, const std::string& to) {
    // The kernel checks and renames in one step, answering EEXIST if the target is there. A
    // separate check beforehand would leave a gap in which another process could create the target
    // and lose it.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    return errno;
}

// An unreadable file is kept, never written over: "<file>.corrupt", later ones numbered.
bool keepCorruptFile(const std::string& name) {
    const std::string from = pathOf(name);
    // For "a.keychain" this tries "a.keychain.corrupt", then "a.keychain.corrupt.1" and so on up
    // to ".999". Only a taken name leads to the next try; another error ends the search.
    for (unsigned number = 0; number < 1000; ++number) {
        std::string to = from + ".corrupt";
        if (number > 0) to += '.' + std::to_string(number);
        const int e = renameWithoutReplacing(from, to);
        if (e == EEXIST) continue;
        if (e == 0) {
            KESTRA_LOG(TAG, lang::log::ERROR, "Unreadable keychain file %s kept as %s; starting a new one",
                       from.c_str(), to.c_str());
            return true;
        }
        KESTRA_LOG(TAG, lang::log::ERROR, "Unreadable keychain file %s could not be kept aside: %s",
                   from.c_str(), std::strerror(e));
        return false;
    }
    return false;
}

bool haveKey(const std::vector<uint8_t>& key) {
    return key.size() == 32;
}

// Encrypts one random block followed by the JSON text {"items": {account: {"data": base64,
// "accessible": text}}}. With 100 bytes of text, the 16-byte block makes 116 and the padding
// brings that to 128. decode relies on this layout, so the two must change together.
std::vector<uint8_t> encode(const Items& items, const std::vector<uint8_t>& key) {
    util::JSON members(util::JSON::Object);
    for (const auto& [account, item] : items) {
        util::JSON& entry = members[account];
        // Base64, because item data may be bytes that a JSON string cannot carry.
        entry["data"] = util::Base64::encode(item.data);
        entry["accessible"] = item.accessible;
    }
    util::JSON document(util::JSON::Object);
    document["items"] = std::move(members);
    const std::string text = document.toString(false);
    // A random first block: with the cipher's fixed initialisation vector, equal contents would
    // otherwise give equal files.
    std::vector<uint8_t> plain(util::AesCipher::BLOCK_SIZE);
    fillRandom(plain.data(), plain.size());
    plain.insert(plain.end(), text.begin(), text.end());
    util::AesCipher cipher(key, util::AesCipher::KEY_LENGTH_256, util::AesCipher::PAD_MODE_PKCS7);
    std::vector<uint8_t> bytes;
    cipher.encrypt(plain, bytes);
    return bytes;
}

// Reads the service's items. ITEM_NOT_FOUND (no file) counts as an empty store.
int32_t load(const std::string& service, std::string& path, Items& items) {
    const std::string name = KeychainStore::fileName(service);
    if (name.empty()) return KeychainStore::PARAM;
    std::vector<uint8_t> key;
    {
        // The key is copied so that the lock is not held during file access and decryption.
        lang::MutexLock lock(settings().mutex);
        key = settings().key;
    }
    if (!haveKey(key)) return KeychainStore::NOT_AVAILABLE;
    path = pathOf(name);
    std::vector<char> bytes;
    const int e = readWholeFile(path, bytes, MAX_FILE_SIZE);
    if (e == ENOENT) return KeychainStore::SUCCESS;
    if (e != 0) {
        KESTRA_LOG(TAG, lang::log::ERROR, "Cannot read keychain file %s: %s", path.c_str(), std::strerror(e));
        return KeychainStore::IO_ERROR;
    }
    std::vector<std::pair<std::string, KeychainStore::Item>> decoded;
    // readWholeFile stops at the limit without an error, so a size equal to MAX_FILE_SIZE may mean
    // a cut file and counts as unreadable.
    if (bytes.size() < MAX_FILE_SIZE &&
        KeychainStore::decode(std::vector<uint8_t>(bytes.begin(), bytes.end()), key, decoded)) {
        items.insert(decoded.begin(), decoded.end());
        return KeychainStore::SUCCESS;
    }
    KESTRA_LOG(TAG, lang::log::ERROR, "Keychain file %s is truncated, corrupted or of another key",
               path.c_str());
    // With the bad file moved aside, the service counts as empty and a following save may create a
    // new file. If it could not be moved, IO_ERROR stops modify before it would write over it.
    return keepCorruptFile(name) ? KeychainStore::SUCCESS : KeychainStore::IO_ERROR;
}

int32_t save(const std::string& name, const Items& items) {
    const std::string path = pathOf(name);
    std::vector<uint8_t> key;
    {
        lang::MutexLock lock(settings().mutex);
        key = settings().key;
    }
    std::vector<uint8_t> bytes;
    try {
        bytes = encode(items, key);
    } catch (const std::exception& e) {
        KESTRA_LOG(TAG, lang::log::ERROR, "Cannot encrypt keychain file %s: %s", path.c_str(), e.what());
        return KeychainStore::IO_ERROR;
    }
    try {
        saveAppDataFile(name, bytes.data(), bytes.size());
        return KeychainStore::SUCCESS;
    } catch (const std::exception& e) {
        KESTRA_LOG(TAG, lang::log::ERROR, "Cannot save keychain file %s: %s", path.c_str(), e.what());
        return KeychainStore::IO_ERROR;
    }
}

// Loads, changes and saves one service's items; change answers the status and whether to save.
template <class Change> int32_t modify(const std::string& service, Change change) {
    std::string path;
    Items items;
    int32_t status = load(service, path, items);
    if (status != KeychainStore::SUCCESS) return status;
    status = change(items);
    // A refused change, such as DUPLICATE_ITEM, returns its status without a save, so the file
    // keeps its old bytes.
    return status == KeychainStore::SUCCESS ? save(KeychainStore::fileName(service), items) : status;
}

} // namespace

// Accepts a key of any length, but load goes on only with 32 bytes. Setting an empty one therefore
// makes the store unavailable again.
void KeychainStore::setKey(const std::vector<uint8_t>& key) {
    lang::MutexLock lock(settings().mutex);
    settings().key = key;
}

std::string KeychainStore::fileName(const std::string& service) {
    // The result becomes a file name under the app data root, so separators and a leading dot must
    // not pass: "game.save" gives "game.save.keychain", while "a/b" and ".a" give an empty string,
    // which load answers with PARAM. At 200 characters, the longest name kept aside, ending in
    // ".keychain.corrupt.999", has 221 and still fits the usual limit of 255.
    if (service.empty() || service.size() > 200 || service[0] == '.') return std::string();
    // Read as unsigned char because isalnum is undefined for negative values other than EOF.
    for (unsigned char c : service)
        if (!std::isalnum(c) && c != '.' && c != '-' && c != '_') return std::string();
    return service + ".keychain";
}

bool KeychainStore::decode(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& key,
                           std::vector<std::pair<std::string, Item>>& items) {
    try {
        util::AesCipher cipher(key, util::AesCipher::KEY_LENGTH_256, util::AesCipher::PAD_MODE_PKCS7);
        std::vector<uint8_t> plain;
        // Anything shorter lacks the random first block, and the start pointer for the parser
        // would lie beyond the end of the data.
        if (!cipher.decrypt(bytes, plain) || plain.size() < util::AesCipher::BLOCK_SIZE) return false;
        const char* text = reinterpret_cast<const char*>(plain.data());
        const util::JSON document =
            util::JSON::parse(text + util::AesCipher::BLOCK_SIZE, text + plain.size());
        const auto members = document.findObject("items");
        if (!members) return false;
        // Entries are gathered here and moved to items only when all of them are good, so a
        // failure leaves the caller's items as they were.
        std::vector<std::pair<std::string, Item>> read;
        for (const util::JSON::Member& member : members->getObject()) {
            const auto data = member.value.findString("data");
            const auto accessible = member.value.findString("accessible");
            if (!data || !accessible) return false;
            read.emplace_back(member.key, Item{util::Base64::decode(*data), *accessible});
        }
        items = std::move(read);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

int32_t KeychainStore::copyMatching(const std::string& service, const std::string& account, Item* item) {
    std::string path;
    Items items;
    const int32_t status = load(service, path, items);
    if (status != SUCCESS) return status;
    const auto found = items.find(account);
    if (found == items.end()) return ITEM_NOT_FOUND;
    // A null item asks only whether the account exists.
    if (item) *item = found->second;
    return SUCCESS;
}

int32_t KeychainStore::add(const std::string& service, const std::string& account, const Item& item) {
    return modify(service, [&](Items& items) -> int32_t {
        // emplace does not replace: an account already present keeps its old item.
        return items.emplace(account, item).second ? SUCCESS : DUPLICATE_ITEM;
    });
}

int32_t KeychainStore::update(const std::string& service, const std::string& account, const Item& item) {
    return modify(service, [&](Items& items) -> int32_t {
        const auto found = items.find(account);
        if (found == items.end()) return ITEM_NOT_FOUND;
        found->second = item;
        return SUCCESS;
    });
}

int32_t KeychainStore::remove(const std::string& service, const std::string& account) {
    return modify(service,
                  [&](Items& items) -> int32_t { return items.erase(account) ? SUCCESS : ITEM_NOT_FOUND; });
}

} // namespace pf::linux
