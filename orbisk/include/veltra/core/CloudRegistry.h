#pragma once

#include <string>

namespace nbx {

// String values of the library in the "cloud" node of the persistent registry; each call is one
// registry access, saved when it ends.
class CloudRegistry {
public:
    static void setString(const std::string& key, const std::string& value);
    // "" when the node or the key is missing or the value is no string.
    static std::string getString(const std::string& key);
    // Only a string value is removed.
    static void remove(const std::string& key);
    // setString(key, value) and remove(removed) in one access, so that no saved registry holds one
    // without the other.
    static void replaceString(const std::string& removed, const std::string& key, const std::string& value);
};

} // namespace nbx
