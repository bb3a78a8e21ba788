#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace nbx {

class LocalStorageImpl;

// One text kept encrypted in a file under the app data root. One owner, one thread at a time.
class LocalStorage {
public:
    // Loads the file; throws nbx::Exception when it exists but cannot be read. A file that does not
    // decrypt is kept aside as "<name>.corrupt" and the storage starts empty.
    explicit LocalStorage(const std::string& fileName);
    // Saves when changed; a failed save is dropped here.
    ~LocalStorage();
    LocalStorage(const LocalStorage&) = delete;
    LocalStorage& operator=(const LocalStorage&) = delete;

    std::string& getData();
    // Nothing is written until save.
    void setData(const std::string& text);
    // Writes the file when changed; throws nbx::Exception when it cannot.
    void save();

    // The application's 32-byte storage key; set at launch before the first storage is made.
    static void setKey(const std::vector<uint8_t>& key);

private:
    std::unique_ptr<LocalStorageImpl> m_impl;
};

} // namespace nbx
