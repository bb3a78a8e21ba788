#pragma once

#include "io/Roots.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace gr::gles2::test {

// A fresh bundle root for one test, removed at its end. Files are written by the test itself.
class BundleFolder {
public:
    BundleFolder() {
        char pattern[] = "/tmp/kestra-gles2-XXXXXX";
        m_root = mkdtemp(pattern);
        m_savedRoot = io::getBundleRoot();
        io::setBundleRoot(m_root + "/");
    }
    ~BundleFolder() {
        io::setBundleRoot(m_savedRoot);
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    BundleFolder(const BundleFolder&) = delete;
    BundleFolder& operator=(const BundleFolder&) = delete;

    // Writes a file under the root, making its folders.
    void write(const std::string& path, const std::string& content) const {
        std::filesystem::path full = std::filesystem::path(m_root) / path;
        std::filesystem::create_directories(full.parent_path());
        std::ofstream(full, std::ios::binary) << content;
    }

    // Copies the engine's own effect folder into the root as "shaders/gles2".
    void copyEngineEffects() const {
        std::filesystem::path from = std::filesystem::path(KESTRA_SOURCE_DIR) / "data/shaders/gles2";
        std::filesystem::path to = std::filesystem::path(m_root) / "shaders/gles2";
        std::filesystem::create_directories(to);
        std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
    }

    const std::string& root() const { return m_root; }

private:
    std::string m_root;
    std::string m_savedRoot;
};

} // namespace gr::gles2::test
