#include "lang/Identifier.h"

#include "lang/Exception.h"
#include "lang/MurmurHash.h"

#include <atomic>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lang {

namespace {

struct TextHash {
    std::size_t operator()(std::string_view text) const { return murmurHash3(text.data(), text.size(), 4); }
};

struct Table {
    std::atomic<uint64_t> next{1};
    // Allocated once and never resized, so the stored texts never move.
    std::vector<std::string> texts;
    // Keys are views of the texts stored in the slots.
    std::unordered_map<std::string_view, uint16_t, TextHash> index;

    Table() : texts(Identifier::CAPACITY) {
        texts[0] = "<na>";
        index.max_load_factor(1.0f);
    }

    uint16_t issueHandle(const std::string& text) {
        uint64_t handle = next.load();
        do {
            if (handle >= Identifier::CAPACITY)
                throw Exception(Format("Identifier table full, cannot intern '{0}'", text));
        } while (!next.compare_exchange_weak(handle, handle + 1));
        return static_cast<uint16_t>(handle);
    }
};

Table& table() {
    static Table instance;
    return instance;
}

} // namespace

Identifier::Identifier(const std::string& text)
    : m_handle(intern(text)), m_text(getString(m_handle).c_str()) {}

uint16_t Identifier::intern(const std::string& text) {
    if (text.empty()) return 0;
    Table& t = table();
    auto found = t.index.find(std::string_view(text));
    if (found != t.index.end() && found->second != 0) return found->second;

    const uint16_t handle = t.issueHandle(text);
    const std::string& stored = t.texts[handle] = text;
    t.index.insert_or_assign(std::string_view(stored), handle);
    return handle;
}

const std::string& Identifier::getString(uint16_t handle) {
    Table& t = table();
    if (handle < t.next.load()) return t.texts[handle];
    // Local, so that lookups made during static initialisation of other units find it made.
    static const std::string outOfRange = "<identifier handle out of range>";
    return outOfRange;
}

} // namespace lang
