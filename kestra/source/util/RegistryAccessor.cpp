#include "util/RegistryAccessor.h"

#include "io/AppDataFileSystem.h"
#include "io/AppDataInputStream.h"
#include "io/AppDataOutputStream.h"
#include "io/IOException.h"
#include "lang/Exception.h"
#include "lang/Format.h"
#include "lang/Log.h"
#include "lang/Mutex.h"
#include "util/AesCipher.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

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
    // False while the file could not be read, or could not be moved aside: it is never written over
    // then. Set again by the next outermost accessor.
    bool writable = true;
};

Registry& registry() {
    // Never destroyed: a worker (an ad conversion report, say) may still read or write it while the
    // process exits.
    static Registry* instance = new Registry;
    return *instance;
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

// Renames without ever replacing an existing file; 0 or the errno of the failure.
int renameWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL) return errno;
    // A file system without the flag: a hard link refuses an existing name just as well.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    return ::unlink(from.c_str()) == 0 ? 0 : errno;
}

// Moves a file that could not be loaded aside, so that the next save does not destroy its content.
// Earlier copies stay: the first is "kestra.registry.corrupt", later ones are numbered.
void keepCorruptFile() {
    Registry& r = registry();
    try {
        const std::string from = io::AppDataFileSystem::abspath(FILE_NAME);
        for (unsigned number = 0;; ++number) {
            std::string name = CORRUPT_FILE_NAME;
            if (number > 0) name += '.' + std::to_string(number);
            const std::string to = io::AppDataFileSystem::abspath(name);
            const int e = renameWithoutReplacing(from, to);
            if (e == EEXIST) continue;
            // Gone meanwhile: nothing left to lose.
            if (e == ENOENT && !io::AppDataFileSystem::exists(FILE_NAME)) return;
            if (e != 0)
                throw io::IOException(lang::Format("Failed to rename '{0}' to '{1}' with errno {2} ({3})",
                                                   from, to, e, std::strerror(e)));
            REGISTRY_LOG("keepCorruptFile", "Unreadable registry kept as %s; starting a new one",
                         name.c_str());
            return;
        }
    } catch (const std::exception& e) {
        r.writable = false;
        REGISTRY_LOG("keepCorruptFile", "Unreadable registry could not be kept aside, not saving: %s",
                     e.what());
    }
}

// Only a file that is not there means a first start; whatever else failed may pass.
bool registryFileMissing() {
    try {
        const std::string path = io::AppDataFileSystem::abspath(FILE_NAME);
        struct stat st;
        return ::stat(path.c_str(), &st) != 0 && errno == ENOENT;
    } catch (const std::exception&) {
        return false;
    }
}

// The file's bytes; false when there is none yet (a first start, nothing to report) or when they
// could not be read, the reason logged.
bool readRegistryBytes(std::vector<uint8_t>& bytes) {
    if (registryFileMissing()) return false;
    try {
        io::AppDataInputStream stream(FILE_NAME);
        bytes = io::InputStream::readAll(stream);
        return true;
    } catch (const std::exception& e) {
        if (registryFileMissing()) {
            // Removed while it was being opened.
            REGISTRY_LOG("readRegistryFromFile",
                         "Registry load failed because the file seems to be corrupted: %s", e.what());
        } else {
            // The file may be intact: it is neither kept aside nor written over by this accessor.
            registry().writable = false;
            REGISTRY_LOG("readRegistryFromFile", "Registry could not be read, not saving it: %s", e.what());
        }
        return false;
    }
}

void readRegistryFromFile() {
    Registry& r = registry();
    std::vector<uint8_t> bytes;
    if (!readRegistryBytes(bytes)) return;
    bool corrupt = false;
    try {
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

void writeRegistryToFile() {
    Registry& r = registry();
    const std::string text = r.value.toString(false);
    AesCipher cipher(r.key, AesCipher::KEY_LENGTH_FROM_KEY, AesCipher::PAD_MODE_RANDOM);
    std::vector<uint8_t> bytes;
    cipher.encrypt(std::vector<uint8_t>(text.begin(), text.end()), bytes);
    if (bytes.empty()) return;
    io::AppDataOutputStream stream(FILE_NAME, true);
    stream.write(bytes.data(), bytes.size());
}

void saveRegistryToFile() {
    Registry& r = registry();
    if (!r.writable) return;
    try {
        writeRegistryToFile();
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
    if (!m_flushed) saveRegistryToFile();
    --r.nesting;
    r.mutex.unlock();
}

JSON& RegistryAccessor::getRegistry() {
    return registry().value;
}

void RegistryAccessor::flush() {
    Registry& r = registry();
    m_flushed = true;
    if (!r.writable) throw lang::Exception("The registry file is not written: it could not be read");
    writeRegistryToFile();
}

} // namespace util
