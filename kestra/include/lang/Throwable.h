#pragma once

#include "lang/Format.h"

#include <exception>
#include <string>

namespace lang {

// Base of every engine exception: the message is formatted once, when the exception is made.
class Throwable : public std::exception {
public:
    Throwable() = default;
    explicit Throwable(const Format& format) : m_format(format), m_message(format.format()) {}
    // Keeps the text verbatim: no placeholder or backslash processing.
    explicit Throwable(const char* text)
        : m_format(std::string(text ? text : "")), m_message(text ? text : "") {}
    ~Throwable() override = default;

    const char* what() const noexcept override { return m_message.c_str(); }
    const Format& getFormat() const { return m_format; }

private:
    Format m_format;
    std::string m_message;
};

} // namespace lang
