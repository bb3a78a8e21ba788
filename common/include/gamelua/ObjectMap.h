#pragma once

#include "objects/GameObject.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace gamelua {

// The level's game objects by name. The frame walks them in name order several times and the drawing looks
// them up once per draw entry; for those the map keeps, beside the tree, the objects in name order as a vector,
// made again after a change, and a generation that changes with every insertion, replacement and removal,
// so that a pointer kept with the generation is known to still be the object of its name.
class ObjectMap {
public:
    using Map = std::map<std::string, std::unique_ptr<GameObject>>;
    using const_iterator = Map::const_iterator;

    struct Entry {
        std::string name;
        GameObject* object;
    };
    // Shared, so that a walk keeps its list while a script it calls changes the map and another walk makes
    // the next list.
    using Ordered = std::shared_ptr<const std::vector<Entry>>;

    const_iterator begin() const { return m_map.begin(); }
    const_iterator end() const { return m_map.end(); }
    const_iterator find(const std::string& name) const { return m_map.find(name); }
    size_t count(const std::string& name) const { return m_map.count(name); }
    size_t size() const { return m_map.size(); }
    bool empty() const { return m_map.empty(); }

    // std::out_of_range when no object has the name.
    const std::unique_ptr<GameObject>& at(const std::string& name) const { return m_map.at(name); }
    // The object of the name, or null.
    GameObject* get(const std::string& name) const {
        const auto found = m_map.find(name);
        return found == m_map.end() ? nullptr : found->second.get();
    }

    // The slot of a name, made empty when there is none; the map counts as changed whatever the caller puts
    // there.
    std::unique_ptr<GameObject>& operator[](const std::string& name) {
        changed();
        return m_map[name];
    }
    // Nothing changes when the name is taken.
    bool emplace(const std::string& name, std::unique_ptr<GameObject> object) {
        const bool inserted = m_map.emplace(name, std::move(object)).second;
        if (inserted) changed();
        return inserted;
    }
    // Removes the entry and hands its object over.
    std::unique_ptr<GameObject> take(const_iterator entry) {
        changed();
        return std::move(m_map.extract(entry).mapped());
    }
    size_t erase(const std::string& name) {
        changed();
        return m_map.erase(name);
    }
    void clear() {
        changed();
        m_map.clear();
    }

    uint64_t generation() const { return m_generation; }
    // The objects in name order as of now (empty slots left out).
    Ordered inNameOrder() const {
        if (!m_ordered) {
            auto ordered = std::make_shared<std::vector<Entry>>();
            ordered->reserve(m_map.size());
            for (const auto& [name, object] : m_map)
                if (object) ordered->push_back({name, object.get()});
            m_ordered = std::move(ordered);
        }
        return m_ordered;
    }

    // Calls visit(name, object) for each object in name order. When a visit (a script it calls) changes the
    // map, the walk goes on after the last visited name in the changed map, as a walk of the tree would: a
    // removed object is not visited, one added further on is. A visit that goes on using its object after
    // a script call checks that the name still names it.
    template <class Visit> void forEach(Visit&& visit) const {
        Ordered ordered = inNameOrder();
        uint64_t generation = m_generation;
        for (size_t i = 0; i < ordered->size(); ++i) {
            if (generation != m_generation) {
                const Ordered before = std::move(ordered);
                ordered = inNameOrder();
                generation = m_generation;
                i = nextAfter(*ordered, (*before)[i - 1].name);
                if (i == ordered->size()) break;
            }
            const Entry& entry = (*ordered)[i];
            visit(entry.name, *entry.object);
        }
    }

private:
    static size_t nextAfter(const std::vector<Entry>& ordered, const std::string& name) {
        const auto after = std::upper_bound(ordered.begin(), ordered.end(), name,
                                            [](const std::string& n, const Entry& e) { return n < e.name; });
        return size_t(after - ordered.begin());
    }

    void changed() {
        ++m_generation;
        m_ordered.reset();
    }

    Map m_map;
    // Never 0, which stands for "not looked up".
    uint64_t m_generation = 1;
    mutable Ordered m_ordered;
};

} // namespace gamelua
