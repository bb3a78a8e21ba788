#include "FuzzSupport.h"
#include "io/Roots.h"
#include "util/AesCipher.h"
#include "util/RegistryAccessor.h"

#include <filesystem>

namespace {

std::vector<uint8_t> key() {
    std::vector<uint8_t> bytes(32);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(0xC3 ^ (i * 7));
    return bytes;
}

std::vector<uint8_t> encrypted(const uint8_t* data, size_t size) {
    util::AesCipher cipher(key(), util::AesCipher::KEY_LENGTH_FROM_KEY, util::AesCipher::PAD_MODE_RANDOM);
    std::vector<uint8_t> bytes;
    cipher.encrypt(std::vector<uint8_t>(data, data + size), bytes);
    return bytes;
}

std::string loaded() {
    util::RegistryAccessor accessor;
    return accessor.getRegistry().toString();
}

} // namespace

// The first byte says whether the rest is the file itself or the text to encrypt into it. Any file
// loads (a bad one is kept aside), and what the registry holds then is what the next accessor reads
// back from its save.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const std::string root = [] {
        util::RegistryAccessor::setKey(key());
        io::setAppDataRoot(fuzz::scratchFolder());
        return fuzz::scratchFolder();
    }();
    fuzz::emptyFolder(root);
    const std::vector<uint8_t> file =
        data[0] % 2 ? std::vector<uint8_t>(data + 1, data + size) : encrypted(data + 1, size - 1);
    fuzz::writeFile(root + "kestra.registry",
                    std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
    const std::string first = loaded();
    const std::string second = loaded();
    fuzz::check(first == second, "the registry reads back what it saved", first, second);
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    seeds.add("values",
              R"(0{"install":{"id":"abc-123","count":3,"ratio":0.25,"flags":[true,null]},"k":"v"})");
    seeds.add("scalar", "0[1]");
    seeds.add("empty", "0");
    const std::vector<uint8_t> raw = encrypted(reinterpret_cast<const uint8_t*>("{\"a\":1}"), 7);
    std::vector<uint8_t> file{'1'};
    file.insert(file.end(), raw.begin(), raw.end());
    seeds.add("file", file);
}
