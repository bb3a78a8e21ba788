#include "FuzzSupport.h"
#include "io/Roots.h"
#include "pf/linux/KeychainStore.h"
#include "util/AesCipher.h"

namespace {

using Store = pf::linux::KeychainStore;

const char* const SERVICE = "com.example.GenericKeychainSuite";

std::vector<uint8_t> key() {
    std::vector<uint8_t> bytes(32);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(0x5A ^ (i * 11));
    return bytes;
}

// As the store encrypts: a first block that the reader skips, then the text.
std::vector<uint8_t> encrypted(const uint8_t* data, size_t size) {
    util::AesCipher cipher(key(), util::AesCipher::KEY_LENGTH_256, util::AesCipher::PAD_MODE_PKCS7);
    std::vector<uint8_t> plain(util::AesCipher::BLOCK_SIZE, 0x11);
    plain.insert(plain.end(), data, data + size);
    std::vector<uint8_t> bytes;
    cipher.encrypt(plain, bytes);
    return bytes;
}

} // namespace

// The first byte says whether the rest is the file itself or the text to encrypt into it. Whatever
// the file, a read answers a status, and the store then takes a write and reads it back.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const std::string root = [] {
        Store::setKey(key());
        io::setAppDataRoot(fuzz::scratchFolder());
        return fuzz::scratchFolder();
    }();
    fuzz::emptyFolder(root);
    const std::vector<uint8_t> file =
        data[0] % 2 ? std::vector<uint8_t>(data + 1, data + size) : encrypted(data + 1, size - 1);
    fuzz::writeFile(root + Store::fileName(SERVICE),
                    std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
    Store::Item item;
    const int32_t status = Store::copyMatching(SERVICE, "k", &item);
    fuzz::check(status == Store::SUCCESS || status == Store::ITEM_NOT_FOUND,
                "a read answers found or not found");
    const Store::Item written{"value", "WhenUnlocked"};
    const int32_t stored =
        status == Store::SUCCESS ? Store::update(SERVICE, "k", written) : Store::add(SERVICE, "k", written);
    fuzz::check(stored == Store::SUCCESS, "the store takes a write");
    fuzz::check(Store::copyMatching(SERVICE, "k", &item) == Store::SUCCESS && item.data == "value",
                "the write reads back", "value", item.data);
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    seeds.add("item", R"(0{"items":{"k":{"data":"dmFsdWU=","accessible":"WhenUnlocked"}}})");
    seeds.add("two",
              R"(0{"items":{"a":{"data":"","accessible":"Always"},"k":{"data":"eA==","accessible":"x"}}})");
    seeds.add("empty", "0{\"items\":{}}");
    seeds.add("raw", "1{\"items\":{}}");
    seeds.word("\"items\"");
    seeds.word("\"data\"");
    seeds.word("\"accessible\"");
}
