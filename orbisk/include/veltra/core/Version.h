#pragma once

#include <cstdint>
#include <string>

namespace nbx {

// The library's version, sent with the session login.
struct Version {
    static constexpr int32_t MAJOR = 3;
    static constexpr int32_t MINOR = 3;
    static constexpr int32_t PATCH = 0;
    // 3030000, as the logins send it.
    static constexpr int32_t NUMBER = MAJOR * 1000000 + MINOR * 10000 + PATCH * 100;
    // "3.3.0"
    static const std::string& getText();
};

} // namespace nbx
