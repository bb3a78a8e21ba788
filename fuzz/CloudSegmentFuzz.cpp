/*
 * Builds an archive from the input, installs it through InstalledSegments and inspects both the
 * folder and the state that result. Input with a meta part is packed into a 7z here, so the fuzzer
 * can vary names and contents without having to produce valid compressed data; other input is used
 * as the archive bytes directly. After the install, lookups are tried on the same object, and a
 * second object then has to reach the same state from the disk. The data key and the scratch root
 * are process-wide and set once, before the first install.
 */
#include "DataPack.h"
#include "FuzzSupport.h"
#include "cloud/Assets/InstalledSegments.h"
#include "data/DataFiles.h"
#include "io/Roots.h"
#include "io/ZipFileInputStream.h"

#include <filesystem>

// An archive, with a meta file made from the second part of the input, installed as a pack and
// looked up: the install succeeds or fails, and nothing is ever written outside its segment.
namespace {

const std::vector<uint8_t>& key() {
    static const std::vector<uint8_t> k(32, 0x42);
    return k;
}

// Walks the whole root and compares paths relative to it. The rfind from position 0 is a test for
// a prefix, which admits the segment's folder and what lies in it.
void checkNothingOutside(const std::string& root) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string path = std::filesystem::relative(entry.path(), root).generic_string();
        fuzz::check(path == "assets_service" || path == "assets_service/p.7z" || path == "cloud_fs" ||
                        path.rfind("cloud_fs/p.7z", 0) == 0,
                    "every file stays inside the segment", "cloud_fs/p.7z/...", path);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        io::setAppDataRoot(fuzz::scratchFolder());
        setDataDecryptionKey(key());
        io::ZipFileInputStream::setMaxEntrySize(8 << 20);
        return true;
    }();
    (void)ready;
    const std::string root = fuzz::scratchFolder();
    // Files left by the previous input would otherwise be found by the walk and the lookups below.
    fuzz::emptyFolder(root);
    // "<archive>\xff<meta JSON>": the meta part is packed as the game's data files are; without it the
    // archive stands alone.
    const auto parts = fuzz::split(data, size, '\xff', 2);
    // The first part is read without a test, so split has to give at least one part even for empty
    // input.
    std::vector<uint8_t> archive(parts[0].begin(), parts[0].end());
    if (parts.size() == 2) {
        const std::vector<uint8_t> meta(parts[1].begin(), parts[1].end());
        try {
            // Entries of the archive part, one per line "name=content", joined by the meta file.
            std::vector<std::pair<std::string, std::vector<uint8_t>>> entries;
            size_t start = 0;
            const std::string text(parts[0]);
            // A missing final newline sets end to the text's size, and start then moves past it
            // and stops the loop. Lines without "=" are dropped, and only the first "=" divides:
            // "b/c.lua=return 1" splits at 7 into "b/c.lua" and "return 1".
            while (start < text.size()) {
                size_t end = text.find('\n', start);
                if (end == std::string::npos) end = text.size();
                const std::string line = text.substr(start, end - start);
                const size_t eq = line.find('=');
                if (eq != std::string::npos)
                    entries.emplace_back(line.substr(0, eq), std::vector<uint8_t>(line.begin() + long(eq) + 1, line.end()));
                start = end + 1;
            }
            entries.emplace_back("p.meta.json", datapack::packDataFile(meta, "p.meta.json", key()));
            archive = datapack::make7z(entries);
        } catch (const std::exception&) {
            return 0;
        }
    }
    fuzz::writeFile(root + "assets_service/p.7z", std::string_view(reinterpret_cast<const char*>(archive.data()), archive.size()));
    CloudAssets::InstalledSegments segments;
    // The hash is taken from the very bytes just written, so it matches the archive and the
    // contents decide the outcome.
    const bool installed = segments.installSegment("p.7z", "assets_service/p.7z", datapack::md5Hex(archive));
    checkNothingOutside(root);
    const int state = segments.getSegmentState("p.7z");
    // States 3 and 4 both stand for an installed segment, and zero or less for a failed install; 1
    // and 2 are wrong in either case.
    fuzz::check(installed ? state == 3 || state == 4 : state <= 0, "the state follows the install's outcome");
    for (const std::string path : {"a.json", "/a.json", "../p.7z/a.json", "p.meta.json", "p.hash.json"}) {
        if (segments.exists(path)) fuzz::check(segments.open(path) != nullptr, "exists and open agree", path);
    }
    // The next run examines what the install left.
    CloudAssets::InstalledSegments restarted;
    // This object took no part in the install, so it has to be told of the segment and can judge
    // it only by the files on disk.
    restarted.addSegment("p.7z");
    if (state == 3 || state == 4)
        fuzz::check(restarted.getSegmentState("p.7z") == state, "an install is found again as it was left");
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    seeds.add("listed", std::string("a.json={\"x\":1}\nb/c.lua=return 1\xff{\"files\":[\"a.json\",\"b/c.lua\"],"
                                    "\"sourceGameVersion\":\"6.6.0\"}"));
    seeds.add("unlisted", std::string("a.json={}\xff{\"sourceGameVersion\":\"6.6.0\"}"));
    seeds.add("escaping", std::string("../a.json=x\xff{}"));
    seeds.add("foreign", std::string("a.json=1\xff{\"sourceGameVersion\":\"1.0\"}"));
    seeds.add("raw", datapack::cloudPack({{"a.json", {'{', '}'}}}, "p.7z", "6.6.0", true, key()));
    for (const char* word : {"files", "sourceGameVersion", "6.6.0", "../", "\\", "/", "p.meta.json"})
        seeds.word(word);
}
