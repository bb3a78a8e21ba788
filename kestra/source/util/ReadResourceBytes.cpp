/*
 * Reads a whole stream into memory and then undoes up to two layers in a fixed order: decryption
 * when a key is given, then extraction of archive entry 0 when asked for. A failed decryption or
 * an entry that cannot be opened throws, with the stream's description in the message.
 */
#include "util/ReadResourceBytes.h"

#include "io/IOException.h"
#include "io/MemoryAliasInputStream.h"
#include "io/ZipFileInputStream.h"
#include "lang/Exception.h"
#include "lang/Ptr.h"
#include "util/AesCipher.h"

namespace util {

std::vector<uint8_t> readResourceBytes(io::InputStream& stream,
                                       const lang::Optional<std::vector<uint8_t>>& key, bool openAsArchive) {
    std::vector<uint8_t> bytes = io::InputStream::readAll(stream);
    if (key) {
        AesCipher cipher(*key, AesCipher::KEY_LENGTH_FROM_KEY, AesCipher::PAD_MODE_PKCS7);
        std::vector<uint8_t> plain;
        // Garbage handed on as content would only fail later, far from the cause.
        if (!cipher.decrypt(bytes, plain))
            throw lang::Exception(lang::Format("Decrypting resource {0} failed", stream.toString()));
        bytes = std::move(plain);
    }
    if (openAsArchive) {
        io::MemoryAliasInputStream memory(bytes.data(), bytes.size(), "");
        io::ZipFileInputStream archive(&memory);
        lang::Ptr<io::InputStream> entry(archive.openEntry(0));
        if (!entry)
            throw io::IOException(
                lang::Format("Archive entry 0 of {0} cannot be extracted", stream.toString()));
        // The entry is read completely into a new vector before the assignment replaces bytes, the
        // buffer the archive was opened on.
        bytes = io::InputStream::readAll(*entry);
    }
    return bytes;
}

} // namespace util
