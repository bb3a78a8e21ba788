/*
 * Parses input as an install record, writes it out, parses that again and finally verifies it
 * against a folder that holds no such segment. Input refused with a lang::Exception ends the run
 * early; an exception after that point escapes. The data root is set once per process, before the
 * first verify needs it.
 */
#include "FuzzSupport.h"
#include "cloud/Assets/InstallRecord.h"
#include "io/Roots.h"
#include "lang/Exception.h"

// A segment's hash file: read, or refused with a clear error; what is read writes back to itself, and
// verifying it against an empty folder never leaves the folder.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        io::setAppDataRoot(fuzz::scratchFolder());
        return true;
    }();
    (void)ready;
    CloudAssets::InstallRecord record;
    try {
        record = CloudAssets::InstallRecord::parse(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const lang::Exception&) {
        return 0;
    }
    const std::string text = record.toJson();
    // The input itself may differ in spacing or key order, so the comparison starts from the
    // record's own text.
    fuzz::check(CloudAssets::InstallRecord::parse(text).toJson() == text, "a record reads back as written");
    for (const auto& [path, file] : record.files)
        fuzz::check(CloudAssets::segmentEntryPath(path).value_or("") == path, "recorded paths stay inside", path);
    std::string failure;
    // With no files on disk, verify must succeed exactly when the record lists none.
    fuzz::check(record.files.empty() == record.verify("segment", failure), "only an empty record verifies nothing");
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    const std::string digest(64, 'a');
    seeds.add("record", "{\"unpackedHash\":\"0123\",\"installedBy\":\"6.6.0\",\"sourceGameVersion\":\"6.6.0\","
                        "\"installedFiles\":{\"a.json\":{\"size\":2,\"sha256\":\"" + digest + "\"}}}");
    seeds.add("empty", std::string("{\"unpackedHash\":\"\",\"installedFiles\":{}}"));
    seeds.add("outside", "{\"unpackedHash\":\"h\",\"installedFiles\":{\"../x\":{\"size\":1,\"sha256\":\"" + digest + "\"}}}");
    for (const char* word : {"unpackedHash", "installedBy", "installedFiles", "size", "sha256", "../"})
        seeds.word(word);
}
