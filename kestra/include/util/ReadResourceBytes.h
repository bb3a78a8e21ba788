#pragma once

#include "io/InputStream.h"
#include "lang/Optional.h"

#include <cstdint>
#include <vector>

namespace util {

// The whole stream, decrypted with the key when one is given (AES, PKCS#7 fill), and, when
// openAsArchive is set, the content of the first entry of the archive those bytes hold.
// Throws lang::Exception when the bytes do not decrypt, io::IOException for a bad archive.
std::vector<uint8_t> readResourceBytes(io::InputStream& stream,
                                       const lang::Optional<std::vector<uint8_t>>& key, bool openAsArchive);

} // namespace util
