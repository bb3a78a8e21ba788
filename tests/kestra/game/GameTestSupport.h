#pragma once

#include "ChunkWriter.h"
#include "io/Roots.h"
#include "kestra/gr/RecordingContext.h"
#include "lang/Log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace game::test {

// A fresh bundle root for one test, removed at its end.
class Bundle {
public:
    Bundle() {
        char pattern[] = "/tmp/kestra-game-XXXXXX";
        m_root = mkdtemp(pattern);
        m_saved = io::getBundleRoot();
        io::setBundleRoot(m_root + "/");
    }
    ~Bundle() {
        io::setBundleRoot(m_saved);
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;

    void write(const std::string& path, const std::string& content) const {
        const std::filesystem::path full = std::filesystem::path(m_root) / path;
        std::filesystem::create_directories(full.parent_path());
        std::ofstream(full, std::ios::binary) << content;
    }
    const std::string& root() const { return m_root; }

private:
    std::string m_root;
    std::string m_saved;
};

// Log records at or above WARNING while it lives.
class LogCapture : public lang::log::Listener {
public:
    LogCapture() { lang::log::addListener(this); }
    ~LogCapture() override { lang::log::removeListener(this); }
    void onLog(const lang::log::Record& record) override {
        if (record.level <= lang::log::WARNING) messages.push_back(record.message);
    }
    std::vector<std::string> messages;
};

// The text of what f throws, "no exception" when it returns.
inline std::string thrown(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no exception";
}

// Every prefix of the file and every single-byte change of it (a few values per position) go to read,
// which may throw a std::exception but must not crash; the count of inputs that threw comes back.
inline int feedDamaged(const std::string& file, const std::function<void(const std::string&)>& read) {
    int failures = 0;
    auto attempt = [&](const std::string& input) {
        try {
            read(input);
        } catch (const std::exception&) {
            ++failures;
        }
    };
    for (size_t n = 0; n < file.size(); ++n)
        attempt(file.substr(0, n));
    for (size_t i = 0; i < file.size(); ++i)
        for (uint8_t value : {uint8_t(0x00), uint8_t(0x7F), uint8_t(0x80), uint8_t(0xFF)}) {
            std::string changed = file;
            changed[i] = char(value);
            attempt(changed);
        }
    return failures;
}

// The rectangle a TEX_COORDS blit was asked to draw.
struct BlitRect {
    float x, y, width, height;
    bool operator==(const BlitRect&) const = default;
};
inline BlitRect rectOf(const gr::test::RecordedBlit& b) {
    return {b.x, b.y, b.width, b.height};
}
inline std::ostream& operator<<(std::ostream& out, const BlitRect& r) {
    return out << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}

} // namespace game::test
