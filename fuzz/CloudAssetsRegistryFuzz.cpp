/*
 * Takes a JSON document through AssetRegistry and back: parse, read, write into a fresh document,
 * read again. The records that survive the first read are checked one by one, then the second
 * registry is held against the first. Nothing outlives a call.
 */
#include "FuzzSupport.h"
#include "cloud/Assets/AssetRegistry.h"
#include "cloud/Assets/InstallRecord.h"
#include "util/JSON.h"

// The asset manager's registry node, as any registry text could hold it: read without a throw, only file
// names kept, and what is written reads back the same.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    util::JSON root;
    // Only the parse is guarded. Text that is not JSON is of no interest, while an exception from
    // the registry's own read or write would escape and end the run.
    try {
        root = util::JSON::parse(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
    } catch (const std::exception&) {
        return 0;
    }
    CloudAssets::AssetRegistry registry;
    registry.read(root);
    for (const auto& [name, record] : registry.meta) {
        fuzz::check(CloudAssets::isSegmentName(name), "only file names are kept", "a file name", name);
        fuzz::check(record.name == name, "a record carries its name", name, record.name);
    }
    util::JSON written(util::JSON::Object);
    registry.write(written);
    CloudAssets::AssetRegistry again;
    again.read(written);
    // The comparison covers the number of records and the flag, not the hashes or versions inside
    // the records.
    fuzz::check(again.meta.size() == registry.meta.size() && again.requirePackUpdates == registry.requirePackUpdates,
                "the node reads back as written");
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    seeds.add("node", std::string(R"({"tides": {"assets": {"requirePackUpdates": true, "assetsMap": {)"
                                  R"("a.7z": {"remoteHash": "h", "receivedGameVersion": "6.6.0"}}}}})"));
    seeds.add("odd", std::string(R"({"tides": {"assets": {"assetsMap": {"../x": {}, "b": 1}}}})"));
    for (const char* word : {"tides", "assets", "assetsMap", "remoteHash", "receivedGameVersion", "requirePackUpdates"})
        seeds.word(word);
}
