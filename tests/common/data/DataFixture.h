/*
 * Builds encoded data files and the process-wide surroundings that the data tests need. The free
 * functions turn text into the stored form step by step: bytesOf, then makeZip, then encrypt with
 * testKey. DataRoots points the bundle root, keys, cloud folders and segment backing at test
 * values in its constructor and takes most of them back in its destructor, so its lifetime has to
 * enclose the code under test. LogRecorder does the same for the log listener.
 */
#pragma once

#include "cloudassets/SegmentedFileSystem.h"
#include "data/DataFiles.h"
#include "framework/App.h"
#include "game/SheetLoader.h"
#include "img/ImageWriter.h"
#include "io/ByteArrayInputStream.h"
#include "io/ByteArrayOutputStream.h"
#include "io/Roots.h"
#include "kestra/io/SevenZipWriter.h"
#include "kestra/io/TempRoots.h"
#include "kestra/io/ZipWriter.h"
#include "lang/Log.h"
#include "util/AesCipher.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace common_test {

using Bytes = std::vector<uint8_t>;
using Entries = std::vector<std::pair<std::string, std::string>>;

// Gives a fixed 32-byte key, built on first use. Byte i is i * 37 + 11 cut to 8 bits: byte 0 is
// 11, and byte 7 is 270 - 256 = 14.
inline const Bytes& testKey() {
    static const Bytes key = [] {
        Bytes k(32);
        for (size_t i = 0; i < k.size(); ++i)
            k[i] = static_cast<uint8_t>(i * 37 + 11);
        return k;
    }();
    return key;
}

inline Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// PKCS7 adds 1 to 16 bytes, so a 3-byte text is filled up to 16 before it is encrypted, and empty
// input still gives output.
inline Bytes encrypt(const Bytes& plain, const Bytes& key = testKey()) {
    util::AesCipher cipher(key, util::AesCipher::KEY_LENGTH_FROM_KEY, util::AesCipher::PAD_MODE_PKCS7);
    Bytes out;
    cipher.encrypt(plain, out);
    return out;
}

// The stored form of a game data file: a zip of the entries, AES-encrypted.
inline Bytes encodeEntries(const Entries& entries) {
    return encrypt(kestra_test::makeZip(entries));
}

// Wraps the text as the single entry, which is the one the readers return; its name does not
// matter to them.
inline Bytes encode(const std::string& content) {
    return encodeEntries({{"content", content}});
}

using Pixel = std::array<int, 4>;

// A PNG of w x h whose pixel colours come from colour(x, y).
inline Bytes pngOf(int w, int h, const std::function<Pixel(int, int)>& colour) {
    Bytes rgba;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Components are cut to 8 bits below, so colour has to return values from 0 to 255.
            const Pixel p = colour(x, y);
            rgba.insert(rgba.end(), {uint8_t(p[0]), uint8_t(p[1]), uint8_t(p[2]), uint8_t(p[3])});
        }
    io::ByteArrayOutputStream png;
    // In an A8B8G8R8 word red is the lowest byte, which on a little-endian machine matches the R,
    // G, B, A byte order built above.
    img::ImageWriter::write(png, io::FILEFORMAT_PNG, rgba.data(), unsigned(w), unsigned(h),
                            SurfaceFormat::A8B8G8R8);
    return Bytes(png.buffer().begin(), png.buffer().end());
}

class PlainApp : public framework::App {
public:
    PlainApp() : framework::App(nullptr, "") {}
    void update(gr::Context*, float) override {}
};

// Records the log lines of one test.
class LogRecorder : public lang::log::Listener {
public:
    // The log is handed this object's address, so the recorder must stay in place until its
    // destructor unregisters it.
    LogRecorder() { lang::log::addListener(this); }
    ~LogRecorder() override { lang::log::removeListener(this); }
    void onLog(const lang::log::Record& record) override {
        lines.push_back({record.level, record.tag, record.message});
    }
    // Compares level and whole message; the tag is ignored and a partial text does not match.
    bool has(int level, const std::string& text) const {
        for (const auto& line : lines)
            if (line.level == level && line.message == text) return true;
        return false;
    }
    // Counts equal messages at any level.
    int count(const std::string& text) const {
        int n = 0;
        for (const auto& line : lines)
            n += line.message == text;
        return n;
    }

    struct Line {
        int level;
        std::string tag;
        std::string message;
    };
    std::vector<Line> lines;
};

// A segment of installed packs held in memory.
class MemorySegments : public CloudAssets::SegmentedFileSystem::Backing {
public:
    bool exists(const std::string& path) override { return files.count(path) != 0; }
    // The lookup is exact, so keys in files are stored without a leading slash. A missing path
    // gives null, not an exception.
    lang::Ptr<io::InputStream> open(const std::string& path) override {
        const auto found = files.find(path);
        if (found == files.end()) return nullptr;
        return new io::ByteArrayInputStream(found->second.data(), found->second.size());
    }
    std::map<std::string, Bytes> files;
};

// A fresh bundle root, the application object, the test key and empty process-wide tables. The
// bundle root is set when the fixture is made, so a GL fixture made before it keeps its own folder.
class DataRoots {
public:
    DataRoots() : DataRoots(newFolder(), true) {}
    // Over a bundle root that another fixture owns.
    explicit DataRoots(const std::string& bundleRoot) : DataRoots(bundleRoot, false) {}
    // Members are built in declaration order before the body runs, so app is made while the
    // previous bundle root is still set.
    DataRoots(const std::string& bundleRoot, bool owned) : root(bundleRoot), m_owned(owned) {
        m_savedRoot = io::getBundleRoot();
        io::setBundleRoot(root);
        // Data files and sheets keep separate keys; both get the same one, so encrypt serves
        // either reader.
        setDataDecryptionKey(testKey());
        game::SheetLoader::setSharedKey(testKey());
        game::SheetLoader::setSharedArchive(true);
        clearCloudDataDirs();
        CloudAssets::SegmentedFileSystem::instance().setBacking(segments);
    }
    ~DataRoots() {
        // The file system is a process-wide instance and would otherwise keep serving this test's
        // segments to the next.
        CloudAssets::SegmentedFileSystem::instance().setBacking(nullptr);
        clearCloudDataDirs();
        game::SheetLoader::setSharedKey(game::SheetLoader::Key());
        game::SheetLoader::setSharedArchive(false);
        io::setBundleRoot(m_savedRoot);
        // The overload with an error code does not throw on a failed deletion; an exception
        // leaving a destructor would end the program.
        std::error_code ignored;
        if (m_owned) std::filesystem::remove_all(root, ignored);
    }
    // A copy would reset the shared state and delete the folder a second time.
    DataRoots(const DataRoots&) = delete;
    DataRoots& operator=(const DataRoots&) = delete;

    void write(const std::string& path, const Bytes& bytes) const {
        // Joining with an absolute path would discard root, so path has to be relative.
        const std::filesystem::path full = std::filesystem::path(root) / path;
        std::filesystem::create_directories(full.parent_path());
        // Opening truncates an existing file, and the temporary stream closes at the end of the
        // statement, so the bytes can be read on return.
        std::ofstream(full, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void write(const std::string& path, const std::string& text) const { write(path, bytesOf(text)); }
    void writeEncoded(const std::string& path, const std::string& content) const {
        write(path, encode(content));
    }
    void remove(const std::string& path) const {
        std::filesystem::remove(std::filesystem::path(root) / path);
    }

    // Ends in a slash when made by newFolder; tests append names to it directly.
    std::string root;
    PlainApp app;
    std::shared_ptr<MemorySegments> segments = std::make_shared<MemorySegments>();

private:
    static std::string newFolder() {
        // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
        // literal.
        char pattern[] = "/tmp/kestra-data-XXXXXX";
        return std::string(mkdtemp(pattern)) + "/";
    }

    bool m_owned;
    std::string m_savedRoot;
};

inline std::string textOf(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

using ::thrownText;
using kestra_test::make7z;

} // namespace common_test
