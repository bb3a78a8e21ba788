/*
 * Keeps one text in an AES-encrypted file. Construction copies the configured key and loads the
 * file; setData changes memory alone, and save or the destructor writes the text back. A file that
 * does not decrypt is renamed and the storage starts empty, whereas an exception while reading it
 * makes construction fail.
 */
#include "veltra/core/LocalStorage.h"

#include "io/AppDataFileSystem.h"
#include "io/AppDataInputStream.h"
#include "io/AppDataOutputStream.h"
#include "lang/Log.h"
#include "util/AesCipher.h"
#include "veltra/core/Exception.h"

#include <mutex>

namespace nbx {

namespace {

// Function-local statics are built on first use, so setKey also works while other static objects
// are being initialised.
std::mutex& keyMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<uint8_t>& configuredKey() {
    static std::vector<uint8_t> key;
    return key;
}

std::vector<uint8_t> currentKey() {
    std::lock_guard lock(keyMutex());
    return configuredKey();
}

} // namespace

class LocalStorageImpl {
public:
    // The key is copied here, so setKey must come before construction; a later key does not reach
    // an existing storage.
    explicit LocalStorageImpl(const std::string& fileName) : m_key(currentKey()), m_fileName(fileName) {
        load();
    }

    void load() {
        // A missing file is no error: the text stays empty.
        if (!io::AppDataFileSystem::exists(m_fileName)) return;
        bool decrypted = false;
        try {
            io::AppDataInputStream in(m_fileName);
            const std::vector<uint8_t> encrypted = io::InputStream::readAll(in);
            std::vector<uint8_t> plain;
            // Key length and padding mode must match those in save. If one side changed alone,
            // files written so far might no longer decrypt and would be moved aside.
            util::AesCipher cipher(m_key, util::AesCipher::KEY_LENGTH_256, util::AesCipher::PAD_MODE_RANDOM);
            decrypted = cipher.decrypt(encrypted, plain);
            if (decrypted) m_data.assign(plain.begin(), plain.end());
        } catch (const std::exception&) {
            throw Exception("LocalStorageImpl: file could not be loaded.");
        }
        // Done after the try block, when the input stream is closed and the file can be renamed.
        if (!decrypted) keepAside();
    }

    void save() {
        // The flag is set by setData, so a storage that was merely opened and read leaves its file
        // untouched.
        if (!m_dirty) return;
        try {
            std::vector<uint8_t> encrypted;
            util::AesCipher cipher(m_key, util::AesCipher::KEY_LENGTH_256, util::AesCipher::PAD_MODE_RANDOM);
            cipher.encrypt(std::vector<uint8_t>(m_data.begin(), m_data.end()), encrypted);
            // The target is replaced when the stream goes, and only when every write succeeded.
            io::AppDataOutputStream out(m_fileName);
            if (!encrypted.empty() && out.write(encrypted.data(), encrypted.size()) != encrypted.size())
                throw Exception("short write");
        } catch (const std::exception&) {
            throw Exception("LocalStorageImpl: file could not be saved.");
        }
    }

    std::string& data() { return m_data; }
    void setData(const std::string& text) {
        m_data = text;
        m_dirty = true;
    }

private:
    // An undecryptable file is moved out of the way so that the next save does not destroy it.
    void keepAside() {
        const std::string aside = m_fileName + ".corrupt";
        try {
            io::AppDataFileSystem::rename(m_fileName, aside);
            KESTRA_LOG("LocalStorage", lang::log::ERROR, "%s could not be decrypted, kept as %s",
                       m_fileName.c_str(), aside.c_str());
        } catch (const std::exception& e) {
            // A failed rename is logged and not thrown, so the storage still opens with an empty
            // text.
            KESTRA_LOG("LocalStorage", lang::log::ERROR, "%s could not be decrypted nor kept aside: %s",
                       m_fileName.c_str(), e.what());
        }
    }

    std::vector<uint8_t> m_key;
    std::string m_data;
    std::string m_fileName;
    bool m_dirty = false;
};

LocalStorage::LocalStorage(const std::string& fileName)
    : m_impl(std::make_unique<LocalStorageImpl>(fileName)) {}

// A destructor must not throw, so a failed save goes unreported here. Callers that need to know
// should call save themselves first.
LocalStorage::~LocalStorage() {
    try {
        m_impl->save();
    } catch (const Exception&) {
    }
}

std::string& LocalStorage::getData() {
    return m_impl->data();
}

void LocalStorage::setData(const std::string& text) {
    m_impl->setData(text);
}

void LocalStorage::save() {
    m_impl->save();
}

void LocalStorage::setKey(const std::vector<uint8_t>& key) {
    std::lock_guard lock(keyMutex());
    configuredKey() = key;
}

} // namespace nbx
