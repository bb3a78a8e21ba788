#pragma once

#include "lang/Object.h"

#include <mutex>
#include <string>
#include <unordered_map>

namespace CloudAssets {

// Which segment served or listed a game path, so that the next open goes straight to it.
class AsyncCache : public lang::Object {
public:
    void set(const std::string& path, const std::string& name);
    // Records the segment only for a path that no segment serves yet; false when one does.
    bool add(const std::string& path, const std::string& name);
    // Empty when the path has no segment.
    std::string get(const std::string& path) const;
    // Forgets every path of that segment.
    void removeValue(const std::string& name);

private:
    mutable std::recursive_mutex m_lock;
    std::unordered_map<std::string, std::string> m_entries;
};

} // namespace CloudAssets
