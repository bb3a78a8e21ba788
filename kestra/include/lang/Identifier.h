#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace lang {

// An interned name: each distinct text is stored once, process-wide, and named by a 16-bit handle.
// Handle 0 is the empty identifier. Identifiers compare by handle and carry their text, so
// printing one needs no lookup.
class Identifier {
public:
    // The number of handles the table can hold, the empty identifier's included.
    static constexpr std::size_t CAPACITY = 32768;

    Identifier() = default;
    Identifier(const std::string& text);
    Identifier(const char* text) : Identifier(std::string(text ? text : "")) {}

    // The handle of the text, registered on first use; the empty text gives 0. Throws
    // lang::Exception when the text is new and every handle is taken.
    static uint16_t intern(const std::string& text);
    // The text of a handle; a handle not yet issued gives "<identifier handle out of range>".
    static const std::string& getString(uint16_t handle);

    uint16_t getHandle() const { return m_handle; }
    // Zero-terminated and valid for the life of the process.
    const char* getText() const { return m_text; }
    bool empty() const { return m_handle == 0; }

    bool operator==(const Identifier& other) const { return m_handle == other.m_handle; }
    std::strong_ordering operator<=>(const Identifier& other) const { return m_handle <=> other.m_handle; }

private:
    uint16_t m_handle = 0;
    const char* m_text = "<na>";
};

} // namespace lang

template <> struct std::hash<lang::Identifier> {
    std::size_t operator()(const lang::Identifier& id) const noexcept { return id.getHandle(); }
};
