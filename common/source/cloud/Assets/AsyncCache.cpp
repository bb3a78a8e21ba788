/*
 * Maps paths to names under one lock, with get() returning a copy, or an empty text for an unknown
 * path.
 */
#include "cloud/Assets/AsyncCache.h"

namespace CloudAssets {

void AsyncCache::set(const std::string& path, const std::string& name) {
    std::lock_guard lock(m_lock);
    m_entries[path] = name;
}

// Keeps the name a path already has and returns false then, where set() would overwrite it.
bool AsyncCache::add(const std::string& path, const std::string& name) {
    std::lock_guard lock(m_lock);
    return m_entries.emplace(path, name).second;
}

std::string AsyncCache::get(const std::string& path) const {
    std::lock_guard lock(m_lock);
    const auto found = m_entries.find(path);
    return found == m_entries.end() ? std::string() : found->second;
}

// Several paths may share a name, so the whole map is walked; erase() hands back the next valid
// iterator.
void AsyncCache::removeValue(const std::string& name) {
    std::lock_guard lock(m_lock);
    for (auto it = m_entries.begin(); it != m_entries.end();)
        it = it->second == name ? m_entries.erase(it) : std::next(it);
}

} // namespace CloudAssets
