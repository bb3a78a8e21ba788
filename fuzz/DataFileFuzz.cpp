#include "FuzzSupport.h"
#include "GameDataSupport.h"
#include "data/DataFiles.h"
#include "io/MemoryAliasInputStream.h"
#include "io/Roots.h"
#include "lang/Exception.h"
#include "util/JSON.h"

// Game data files: the first byte picks whether the rest is the stored file itself or the archive the
// target encrypts with the data key, so the archive and JSON readers are reached as often as the
// decryption. Every input decodes or throws an engine exception.
namespace {

const std::vector<uint8_t> KEY(32, 0x5c);

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::HeadlessApp* app = [] {
        io::setBundleRoot(fuzz::scratchFolder());
        setDataDecryptionKey(KEY);
        return new fuzz::HeadlessApp;
    }();
    (void)app;
    if (size == 0) return 0;
    std::vector<uint8_t> bytes(data + 1, data + size);
    if (data[0] & 1) bytes = fuzz::encrypt(KEY, bytes);
    fuzz::writeFile(fuzz::scratchFolder() + "f.dat",
                    std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    try {
        // An archive may hold an empty file: no content is a result too.
        readDataFile("f.dat");
    } catch (const lang::Exception&) {
    }
    for (const bool plain : {false, true}) {
        try {
            io::MemoryAliasInputStream stream(bytes.data(), bytes.size(), "fuzz");
            fuzz::check(loadJSONDataFile(&stream, plain) != nullptr, "a parsed file gives a value");
        } catch (const lang::Exception&) {
        }
    }
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    std::vector<uint8_t> zip =
        kestra_test::makeZip({{"content", R"({"a": [1, 2, {"b": "c"}]})"}, {"x", "y"}});
    zip.insert(zip.begin(), 1);
    seeds.add("zip", zip);
    std::vector<uint8_t> stored = fuzz::encrypt(KEY, kestra_test::makeZip({{"content", "{}"}}));
    stored.insert(stored.begin(), 0);
    seeds.add("stored", stored);
    seeds.add("empty", std::string_view("\x01", 1));
    seeds.word("PK\x03\x04");
    seeds.word("7z\xbc\xaf\x27\x1c");
}
