#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace nbx {

// The one error type of the cloud library: a text and a code (an HTTP status, or -1).
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message, int32_t code = -1)
        : std::runtime_error(message), m_code(code) {}

    int32_t getCode() const { return m_code; }

private:
    int32_t m_code;
};

} // namespace nbx
