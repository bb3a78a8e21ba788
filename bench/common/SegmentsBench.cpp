/*
 * Times installing, verifying and opening a segment, each beside a plain library or system call
 * doing comparable work. The benchmarks share one fixture, built on first use and kept until the
 * process ends, which holds the temporary data root, the archive and its MD5. Those that need
 * installed files go through installedRecord(), which installs the archive if necessary, so each
 * can also run alone. The libarchive side extracts into a folder of its own under the same root.
 */
#include "DataPack.h"
#include "cloud/Assets/InstallRecord.h"
#include "cloud/Assets/InstalledSegments.h"
#include "data/DataFiles.h"
#include "io/Roots.h"

#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/sha.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// A pack of 300 files, about 20 MB: ours installs it (MD5 of the download, unpack into a staging
// folder with a digest of each file, hash file, verification, one rename) against libarchive's
// archive_read_extract of the same archive into a folder; our verification of that install against
// OpenSSL's one-shot SHA-256 of the same files; and opening installed paths through the segmented
// file system against open(2) of the same files.
namespace {

using Bytes = std::vector<uint8_t>;

// Used both to build the pack and as the data decryption key; the two must agree.
const Bytes KEY(32, 0x42);
constexpr int FILES = 300;

struct Fixture {
    std::string root;
    Bytes archive;
    std::string hash;
    std::vector<std::string> paths;
    std::shared_ptr<CloudAssets::InstalledSegments> segments;

    Fixture() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "kestra-segments-XXXXXX").string();
        // mkdtemp writes the unique name into the string itself, hence the mutable buffer. A
        // failure aborts before anything is written.
        if (!mkdtemp(tmpl.data())) std::abort();
        root = tmpl + "/";
        // Later calls pass paths such as assets_service/bench.7z relative to this root, so it has
        // to be set before the first install.
        io::setAppDataRoot(root);
        setDataDecryptionKey(KEY);
        // Scattered bytes, so that the archive is about as large as its files.
        std::vector<std::pair<std::string, Bytes>> files;
        // A fixed seed gives the same contents on each run, 300 * 70000 = 21,000,000 bytes in all.
        // The shift drops the low bits, which repeat with short periods in such a generator.
        uint32_t seed = 12345;
        for (int i = 0; i < FILES; ++i) {
            Bytes content(70000);
            for (auto& b : content)
                b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
            // Spreads the files over ten folders: number 123 becomes d3/f123.bin.
            paths.push_back(
                std::string("d").append(std::to_string(i % 10)).append("/f").append(std::to_string(i)).append(".bin"));
            files.emplace_back(paths.back(), std::move(content));
        }
        archive = datapack::cloudPack(files, "bench.7z", "6.6.0", true, KEY);
        hash = datapack::md5Hex(archive);
        std::filesystem::create_directories(root + "assets_service");
        std::ofstream(root + "assets_service/bench.7z", std::ios::binary)
            .write(reinterpret_cast<const char*>(archive.data()), std::streamsize(archive.size()));
        segments = std::make_shared<CloudAssets::InstalledSegments>();
        // Connects the process-wide file system to these segments; BM_OpenInstalled opens its
        // paths through it.
        CloudAssets::SegmentedFileSystem::instance().setBacking(segments);
    }
    ~Fixture() { std::filesystem::remove_all(root); }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_InstallSegment(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state)
        if (!f.segments->installSegment("bench.7z", "assets_service/bench.7z", f.hash)) state.SkipWithError("install");
    // Counts archive bytes rather than unpacked ones, as the libarchive benchmark does, so the two
    // rates compare directly.
    state.SetBytesProcessed(int64_t(state.iterations() * f.archive.size()));
}
BENCHMARK(BM_InstallSegment)->Unit(benchmark::kMillisecond);

void BM_ArchiveReadExtract(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string target = f.root + "extracted";
    // libarchive extracts to paths relative to the working directory, so the loop enters the
    // target and goes back afterwards. The directory belongs to the whole process, and the next
    // round deletes the target.
    const std::string cwd = std::filesystem::current_path();
    for (auto _ : state) {
        // Clearing the previous extraction is part of the timed work.
        std::filesystem::remove_all(target);
        std::filesystem::create_directories(target);
        std::filesystem::current_path(target);
        archive* a = archive_read_new();
        archive_read_support_format_7zip(a);
        archive_read_open_memory(a, f.archive.data(), f.archive.size());
        archive_entry* entry = nullptr;
        while (archive_read_next_header(a, &entry) == ARCHIVE_OK)
            archive_read_extract(a, entry, ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS);
        archive_read_free(a);
        std::filesystem::current_path(cwd);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * f.archive.size()));
}
BENCHMARK(BM_ArchiveReadExtract)->Unit(benchmark::kMillisecond);

CloudAssets::InstallRecord installedRecord() {
    Fixture& f = fixture();
    // Installs unless the segment already reports state 4, so the callers depend on neither the
    // order of the benchmarks nor a filter that leaves the install out.
    if (f.segments->getSegmentState("bench.7z") != 4)
        f.segments->installSegment("bench.7z", "assets_service/bench.7z", f.hash);
    std::ifstream in(f.root + "cloud_fs/bench.7z/bench.hash.json");
    return CloudAssets::InstallRecord::parse(std::string(std::istreambuf_iterator<char>(in), {}));
}

void BM_VerifyInstall(benchmark::State& state) {
    // Read and parsed before the loop, so only the verification is timed.
    const CloudAssets::InstallRecord record = installedRecord();
    for (auto _ : state) {
        std::string failure;
        if (!record.verify("cloud_fs/bench.7z", failure)) state.SkipWithError(failure.c_str());
    }
}
BENCHMARK(BM_VerifyInstall)->Unit(benchmark::kMillisecond);

void BM_OpenSslOneShotSha256(benchmark::State& state) {
    const CloudAssets::InstallRecord record = installedRecord();
    const std::string folder = fixture().root + "cloud_fs/bench.7z/";
    // Takes its file list from the install record. Reading each file whole is timed along with the
    // hashing, and the digest is not compared with anything.
    for (auto _ : state)
        for (const auto& [path, file] : record.files) {
            std::ifstream in(folder + path, std::ios::binary);
            const std::string bytes(std::istreambuf_iterator<char>(in), {});
            unsigned char digest[SHA256_DIGEST_LENGTH];
            SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
            benchmark::DoNotOptimize(digest);
        }
}
BENCHMARK(BM_OpenSslOneShotSha256)->Unit(benchmark::kMillisecond);

void BM_OpenInstalled(benchmark::State& state) {
    // Called for its side effect: the files must be installed before they can be opened.
    installedRecord();
    Fixture& f = fixture();
    auto& fs = CloudAssets::SegmentedFileSystem::instance();
    // One iteration makes 100,000 opens, so 1 ms per iteration means 10 ns per open. The index
    // wraps around the 300 paths, opening each 333 or 334 times.
    for (auto _ : state)
        for (int i = 0; i < 100000; ++i)
            benchmark::DoNotOptimize(fs.open(f.paths[size_t(i % FILES)]));
}
BENCHMARK(BM_OpenInstalled)->Unit(benchmark::kMillisecond);

void BM_Posix_open(benchmark::State& state) {
    installedRecord();
    Fixture& f = fixture();
    // Full paths are joined beforehand to keep string building out of the timing.
    std::vector<std::string> full;
    for (const auto& path : f.paths)
        full.push_back(f.root + "cloud_fs/bench.7z/" + path);
    for (auto _ : state)
        for (int i = 0; i < 100000; ++i) {
            const int fd = ::open(full[size_t(i % FILES)].c_str(), O_RDONLY | O_CLOEXEC);
            benchmark::DoNotOptimize(fd);
            ::close(fd);
        }
}
BENCHMARK(BM_Posix_open)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
