#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pf::linux {

// Generic-password items kept in one encrypted file per service under the app data root
// ("<service>.keychain", mode 0600). Every call reads the file again, so changes made from outside
// the process are seen at once. Calls answer a status, never throw.
class KeychainStore {
public:
    enum Status : int32_t {
        SUCCESS = 0,
        IO_ERROR = -36,
        PARAM = -50,
        NOT_AVAILABLE = -25291,
        DUPLICATE_ITEM = -25299,
        ITEM_NOT_FOUND = -25300,
    };

    struct Item {
        std::string data;
        // Stored as given, not enforced: this platform has no lock state.
        std::string accessible;
    };

    // The 32-byte AES key from the application's configuration; without it every call answers
    // NOT_AVAILABLE.
    static void setKey(const std::vector<uint8_t>& key);

    static int32_t copyMatching(const std::string& service, const std::string& account, Item* item);
    static int32_t add(const std::string& service, const std::string& account, const Item& item);
    static int32_t update(const std::string& service, const std::string& account, const Item& item);
    static int32_t remove(const std::string& service, const std::string& account);

    // The service's file name under the app data root; empty for a service name that cannot be one.
    static std::string fileName(const std::string& service);

    // The file's items; false when the bytes are not a keychain file of this key. Never throws.
    static bool decode(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& key,
                       std::vector<std::pair<std::string, Item>>& items);
};

} // namespace pf::linux
