/*
 * Feeds each input to KeySettings::read as text and checks the length of every key when the read
 * succeeds.
 */
#include "FuzzSupport.h"
#include "gamelua/GameApp.h"
#include "lang/Exception.h"

#include <string>

// Any Info.json text either names what is wrong or gives six keys of the right lengths.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gamelua::KeySettings keys;
    try {
        // The lookup passed in answers null for every name, so it supplies no value and the keys
        // have to come from the text.
        keys = gamelua::KeySettings::read(std::string(reinterpret_cast<const char*>(data), size),
                                          [](const char*) -> const char* { return nullptr; });
    } catch (const lang::Exception&) {
        // On an exception keys is still default-made, so the length checks must not run.
        return 0;
    }
    fuzz::check(keys.dataKey.size() == 32, "the data key has 32 bytes");
    fuzz::check(keys.saveKey.size() == 32, "the save key has 32 bytes");
    fuzz::check(keys.clientSecret.size() == 32, "the client secret has 32 characters");
    for (const auto* key : {&keys.registryKey, &keys.keychainKey, &keys.storageKey})
        fuzz::check(key->size() == 32, "each store key has 32 bytes");
    return 0;
}

// The 64 letters "a" are hex digits that make 32 bytes, while the client secret is 32 plain
// characters. The object is closed only when "keys" is added; "short" holds a key of a single
// byte.
void fuzz::writeSeeds(Seeds& seeds) {
    const char* const keyNames[] = {"KESTRA_DATA_KEY", "KESTRA_SAVE_KEY", "KESTRA_REGISTRY_KEY",
                                    "KESTRA_KEYCHAIN_KEY", "KESTRA_STORAGE_KEY"};
    seeds.word("\"KESTRA_CLIENT_SECRET\":");
    std::string keys =
        "{\"identifier\": \"org.kestra.game\", \"KESTRA_CLIENT_SECRET\": \"" + std::string(32, 's') + "\"";
    for (const char* name : keyNames) {
        seeds.word(std::string("\"") + name + "\":");
        keys += std::string(", \"") + name + "\": \"" + std::string(64, 'a') + "\"";
    }
    seeds.add("keys", keys + "}");
    seeds.add("short", "{\"KESTRA_DATA_KEY\": \"0f\"}");
}
