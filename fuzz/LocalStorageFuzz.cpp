#include "FuzzSupport.h"
#include "io/Roots.h"
#include "util/AesCipher.h"
#include "veltra/core/Exception.h"
#include "veltra/core/LocalStorage.h"

#include <string>
#include <vector>

namespace {

std::vector<uint8_t> key() {
    std::vector<uint8_t> bytes(32);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(0x5D ^ (i * 11));
    return bytes;
}

std::string encrypted(const std::string& text) {
    util::AesCipher cipher(key(), util::AesCipher::KEY_LENGTH_256, util::AesCipher::PAD_MODE_RANDOM);
    std::vector<uint8_t> bytes;
    cipher.encrypt(std::vector<uint8_t>(text.begin(), text.end()), bytes);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

// The first byte says whether the rest is the file itself or the text to encrypt into it. Any file
// loads (one that does not decrypt is kept aside), an encrypted text reads back as it was, and
// what a storage saves the next one reads.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const std::string root = [] {
        nbx::LocalStorage::setKey(key());
        io::setAppDataRoot(fuzz::scratchFolder());
        return fuzz::scratchFolder();
    }();
    fuzz::emptyFolder(root);
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const bool raw = data[0] % 2;
    fuzz::writeFile(root + "channel.data", raw ? rest : encrypted(rest));
    std::string text;
    {
        nbx::LocalStorage storage("channel.data");
        text = storage.getData();
        if (!raw) fuzz::check(text == rest, "an encrypted text reads back", rest, text);
        storage.setData(text + "!");
    }
    nbx::LocalStorage again("channel.data");
    fuzz::check(again.getData() == text + "!", "a saved text reads back", text + "!", again.getData());
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    seeds.add("text", "0{\"channel\":\"state\",\"seen\":[1,2,3]}");
    seeds.add("empty", "0");
    seeds.add("raw", "1" + encrypted("saved state"));
    seeds.add("truncated", "1" + encrypted("saved state").substr(1));
}
