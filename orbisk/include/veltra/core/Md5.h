#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace nbx {

// MD5 over pieces of input.
class Md5 {
public:
    Md5();
    ~Md5();
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;

    // Ignored once finalize has run.
    void update(const void* data, size_t length);
    void finalize();
    // 32 lower-case hexadecimal digits, or "" before finalize.
    std::string hexDigest() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace nbx
