/*
 * Measures two jobs of the content cache against plain counterparts: trimming a folder down to a
 * byte budget, and finding the local path of a URL already cached. The trim pair works on a folder
 * of small files that is refilled, with the clock paused, before each pass. The lookup pair shares
 * one cache, prepared on first use with a file already on disk. Everything lives below a temporary
 * folder that root() creates once and registers as the cache root.
 */
#include "io/CacheFileSystem.h"
#include "io/Roots.h"
#include "lang/event/EventProcessor.h"
#include "veltra/core/ContentCache.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// 10000 files of 100 bytes make 1000000 bytes against a budget of 900000, so a full folder is 1000
// files over.
constexpr int kFiles = 10000;
constexpr int kFileSize = 100;
// The oldest tenth of the folder goes on each trim.
constexpr uint64_t kBudget = uint64_t(kFiles) * kFileSize * 9 / 10;

// A cache root of its own under the temporary folder.
const std::string& root() {
    static const std::string folder = [] {
        // mkdtemp replaces the X characters in place, so it needs this writable string, which
        // afterwards holds the real folder name.
        std::string tmpl = (fs::temp_directory_path() / "cache-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        io::setCacheRoot(tmpl + "/");
        return tmpl + "/";
    }();
    return folder;
}

std::string fileName(int i) {
    return root() + "trim/" + std::to_string(i) + ".png";
}

// Puts back every file that a trim removed, each a second younger than the one before.
void fillFolder() {
    fs::create_directories(root() + "trim");
    // In a fresh folder the first file is dated 10010 seconds back and the last, with i = 9999, 11
    // seconds back, so none lies in the future.
    const auto start = fs::file_time_type::clock::now() - std::chrono::seconds(kFiles + 10);
    for (int i = 0; i < kFiles; ++i) {
        const std::string path = fileName(i);
        if (fs::exists(path)) continue;
        std::ofstream(path, std::ios::binary) << std::string(kFileSize, 'c');
        fs::last_write_time(path, start + std::chrono::seconds(i));
    }
}

void BM_TrimCacheFolder(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        fillFolder();
        state.ResumeTiming();
        nbx::detail::trimCacheFolder("trim", kBudget, [] { return std::set<std::string>(); });
    }
}
BENCHMARK(BM_TrimCacheFolder)->Unit(benchmark::kMillisecond);

// The alternative: a std::filesystem walk, a sort by time and the removal of the same files.
void BM_TrimFilesystemWalk(benchmark::State& state) {
    struct File {
        fs::path path;
        fs::file_time_type time;
        uint64_t size;
    };
    for (auto _ : state) {
        state.PauseTiming();
        fillFolder();
        state.ResumeTiming();
        std::vector<File> files;
        uint64_t total = 0;
        for (const auto& entry : fs::directory_iterator(root() + "trim")) {
            if (!entry.is_regular_file()) continue;
            files.push_back({entry.path(), entry.last_write_time(), entry.file_size()});
            total += files.back().size;
        }
        std::stable_sort(files.begin(), files.end(),
                         [](const File& a, const File& b) { return a.time < b.time; });
        for (const File& file : files) {
            // Checked before each removal: from 1000000 the total falls by 100 a file, and the
            // loop stops at 900000, after 1000 files.
            if (total <= kBudget) break;
            fs::remove(file.path);
            total -= file.size;
        }
    }
}
BENCHMARK(BM_TrimFilesystemWalk)->Unit(benchmark::kMillisecond);

// A cache holding one downloaded file (put on disk first, so nothing is fetched).
struct CachedUrl {
    CachedUrl() : cache(new nbx::ContentCache("lookup", 1 << 20)) {
        const std::string url = "http://127.0.0.1:1/picture.png";
        fs::create_directories(root() + "lookup");
        // The cache itself names the path, so the file lies where it will look for this URL.
        std::ofstream(root() + cache->getRelativePath(url, ""), std::ios::binary) << std::string(1000, 'p');
        bool done = false;
        // The listener is in place before cacheContent is called, so the signal cannot be missed.
        // The loop below keeps updating the default processor until the callback has set done.
        auto link = lang::event::EventProcessor::getDefault()->doListen(
            cache->downloadFinished, [&](const std::string&, bool) { done = true; }, true);
        cache->cacheContent(url, "");
        while (!done)
            lang::event::EventProcessor::updateDefault(0);
        this->url = url;
        path = cache->getPath(url);
    }
    lang::Ptr<nbx::ContentCache> cache;
    std::string url;
    std::string path;
};

CachedUrl& cached() {
    static CachedUrl c;
    return c;
}

void BM_GetPathOfCachedUrl(benchmark::State& state) {
    // Fetched before the loop, which keeps the cache's setup and the wait for its signal out of
    // the timing.
    CachedUrl& c = cached();
    for (auto _ : state)
        benchmark::DoNotOptimize(c.cache->getPath(c.url));
}
BENCHMARK(BM_GetPathOfCachedUrl);

// The alternative: a plain stat of the same file.
void BM_StatOfTheFile(benchmark::State& state) {
    CachedUrl& c = cached();
    struct stat st {};
    for (auto _ : state)
        benchmark::DoNotOptimize(::stat(c.path.c_str(), &st));
}
BENCHMARK(BM_StatOfTheFile);

} // namespace

BENCHMARK_MAIN();
