#include "util/RegistryAccessor.h"

#include "io/AppDataFileSystem.h"
#include "io/AppDataInputStream.h"
#include "io/AppDataOutputStream.h"
#include "lang/Log.h"
#include "lang/Mutex.h"
#include "util/AesCipher.h"

#include <cstdlib>
#include <exception>
#include <string>

namespace util {

namespace {

const char* const FILE_NAME = "kestra.registry";
const char* const CORRUPT_FILE_NAME = "kestra.registry.corrupt";
const char* const SOURCE = "util/RegistryAccessor";

#define REGISTRY_LOG(function, ...)                                                                          \
    ::lang::log::log("", SOURCE, function, __LINE__, ::lang::log::ERROR, __VA_ARGS__)

struct Registry {
    JSON value;
    lang::Mutex mutex;
    int32_t nesting = 0;
    std::vector<uint8_t> key;
    // False while an unreadable file has not been moved aside, so that it is never written over.
    bool writable = true;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

bool haveKey() {
    const size_t size = registry().key.size();
    return size == 16 || size == 24 || size == 32;
}

std::string decrypt(const std::vector<uint8_t>& bytes, bool& failed) {
    AesCipher cipher(registry().key, AesCipher::KEY_LENGTH_FROM_KEY, AesCipher::PAD_MODE_RANDOM);
    std::vector<uint8_t> plain;
    failed = !cipher.decrypt(bytes, plain);
    if (failed) {
        REGISTRY_LOG("decrypt", "Decrypting Registry failed (file or data corrupted?)");
        return std::string();
    }
    return std::string(plain.begin(), plain.end());
}

// Moves a file that could not be loaded aside, so that the next save does not destroy its content.
void keepCorruptFile() {
    Registry& r = registry();
    try {
        if (!io::AppDataFileSystem::exists(FILE_NAME)) return;
        io::AppDataFileSystem::rename(FILE_NAME, CORRUPT_FILE_NAME);
        REGISTRY_LOG("keepCorruptFile", "Unreadable registry kept as %s; starting a new one",
                     CORRUPT_FILE_NAME);
    } catch (const std::exception& e) {
        r.writable = false;
        REGISTRY_LOG("keepCorruptFile", "Unreadable registry could not be kept aside, not saving: %s",
                     e.what());
    }
}

void readRegistryFromFile() {
    Registry& r = registry();
    bool corrupt = false;
    try {
        io::AppDataInputStream stream(FILE_NAME);
        const std::vector<uint8_t> bytes = io::InputStream::readAll(stream);
        const std::string text = decrypt(bytes, corrupt);
        JSON value;
        if (!text.empty()) value = JSON::parse(text);
        r.value = std::move(value);
    } catch (const JSON::ParseError& e) {
        // The parser's excerpt is decrypted registry content: the log gets its reason and line only.
        const std::string text =
            "Parsing JSON failed!\nReason: " + e.reason + "\non line " + std::to_string(e.line);
        REGISTRY_LOG("readRegistryFromFile",
                     "Registry load failed because the file seems to be corrupted: %s", text.c_str());
        corrupt = true;
    } catch (const std::exception& e) {
        REGISTRY_LOG("readRegistryFromFile",
                     "Registry load failed because the file seems to be corrupted: %s", e.what());
        corrupt = true;
    } catch (...) {
        std::abort();
    }
    if (corrupt) keepCorruptFile();
}

void saveRegistryToFile() {
    Registry& r = registry();
    if (!r.writable) return;
    try {
        const std::string text = r.value.toString(false);
        AesCipher cipher(r.key, AesCipher::KEY_LENGTH_FROM_KEY, AesCipher::PAD_MODE_RANDOM);
        std::vector<uint8_t> bytes;
        cipher.encrypt(std::vector<uint8_t>(text.begin(), text.end()), bytes);
        if (bytes.empty()) return;
        io::AppDataOutputStream stream(FILE_NAME);
        stream.write(bytes.data(), bytes.size());
    } catch (const std::exception& e) {
        REGISTRY_LOG("saveRegistryToFile", "Registry flush to the file system failed: %s", e.what());
    } catch (...) {
        std::abort();
    }
}

} // namespace

void RegistryAccessor::setKey(const std::vector<uint8_t>& key) {
    Registry& r = registry();
    lang::MutexLock lock(r.mutex);
    r.key = key;
}

RegistryAccessor::RegistryAccessor() {
    Registry& r = registry();
    r.mutex.lock();
    if (r.nesting++ > 0) return;
    r.value = JSON(JSON::Object);
    r.writable = haveKey();
    // Without the configured key the file is neither read nor replaced.
    if (!r.writable)
        REGISTRY_LOG("RegistryAccessor", "Registry key not configured, registry not loaded");
    else
        readRegistryFromFile();
}

RegistryAccessor::~RegistryAccessor() {
    Registry& r = registry();
    saveRegistryToFile();
    --r.nesting;
    r.mutex.unlock();
}

JSON& RegistryAccessor::getRegistry() {
    return registry().value;
}

} // namespace util
