/*
 * Bundles a pattern with its arguments so that format() can build the text later. Each argument
 * becomes an Arg, which holds either a double or its own copy of a string, tagged by kind. The
 * pattern is copied too, so nothing refers back to the caller's strings.
 */
#pragma once

#include <string>
#include <type_traits>
#include <utility>

namespace lang {

// A message pattern with numbered placeholders ("{0}", "{1,x}", "{0,0.00}") and up to ten arguments.
class Format {
public:
    class Arg {
    public:
        enum Kind { UNSET = 0, NUMBER = 1, STRING = 2 };

        Arg() = default;
        // Numbers of any arithmetic type become a double, so 'A' is stored as 65 and integers
        // beyond 2^53 may be rounded.
        template <class T, std::enable_if_t<std::is_arithmetic_v<T>, int> = 0>
        Arg(T value) : m_number(static_cast<double>(value)), m_kind(NUMBER) {}
        Arg(const std::string& text) : m_text(text), m_kind(STRING) {}
        // A null pointer becomes empty text of kind STRING, not an UNSET argument.
        Arg(const char* text) : m_text(text ? text : ""), m_kind(STRING) {}
        Arg(const char* first, const char* last) : m_text(first, last), m_kind(STRING) {}

        int kind() const { return m_kind; }
        double number() const { return m_number; }
        const std::string& text() const { return m_text; }

    private:
        double m_number = 0.0;
        std::string m_text;
        int m_kind = UNSET;
    };

    static constexpr int MAX_ARGS = 10;

    Format() = default;
    explicit Format(const std::string& pattern) : m_pattern(pattern) {}
    Format(const std::string& pattern, Arg a0) : m_pattern(pattern), m_count(1) { m_args[0] = std::move(a0); }
    Format(const std::string& pattern, Arg a0, Arg a1);
    Format(const std::string& pattern, Arg a0, Arg a1, Arg a2);
    Format(const std::string& pattern, Arg a0, Arg a1, Arg a2, Arg a3);

    // The formatted text; throws lang::FormatException for a malformed pattern.
    std::string format() const;

    const std::string& pattern() const { return m_pattern; }
    int count() const { return m_count; }
    // The index is not checked and must lie in 0 to MAX_ARGS - 1.
    const Arg& arg(int index) const { return m_args[index]; }

private:
    std::string m_pattern;
    int m_count = 0;
    Arg m_args[MAX_ARGS];
};

} // namespace lang
