#pragma once

#include <string>

namespace nbx::assets {

// The "assets#" keys of the "cloud" registry node: the MD5 of each stored file, and under
// name + ".part" the server hash that a partial file belongs to.
class AssetRegistry {
public:
    // The key of that file ("name" or "name.part"), or "" when the file is not in the assets folder.
    std::string get(const std::string& fileName) const;
    void set(const std::string& name, const std::string& value);
    // Sets the key of name and removes that of removed in one registry write.
    void replace(const std::string& removed, const std::string& name, const std::string& value);
    void remove(const std::string& name);

private:
    std::string m_prefix = "assets#";
};

} // namespace nbx::assets
