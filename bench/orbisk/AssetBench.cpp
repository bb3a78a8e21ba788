/*
 * Compares the checksum and download code of nbx::assets with plain OpenSSL and libcurl on one
 * block of generated bytes. folder() stores that block as a file and computes its MD5, and
 * server() sends the same block at "/asset", so the stored hash is also the one a download must
 * match. Both are function-local statics, and each benchmark calls those it needs before its loop,
 * which keeps the setup out of the timing.
 */
#include "io/Roots.h"
#include "kestra/net/TestServer.h"
#include "util/RegistryAccessor.h"
#include "veltra/assets/AssetFiles.h"
#include "veltra/assets/LoadAssetFromBeginning.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// The asset loaders over 64 MiB: the checksum of a stored file against OpenSSL's MD5 with 64 KiB
// reads of the same file, and a whole download over loopback (transfer, size and MD5 check, sync and
// move into place) against a plain libcurl transfer into a file.

namespace {

constexpr size_t SIZE = 64 << 20;

const std::string& content() {
    static const std::string bytes = [] {
        std::string out(SIZE, '\0');
        // Only the low byte is kept: i = 7 gives 917 + 1 = 918, which is stored as 150. The i / 7
        // term shifts the pattern, so it does not simply repeat every 256 bytes.
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<char>(i * 131 + i / 7);
        return out;
    }();
    return bytes;
}

// Expects the 16 bytes of an MD5 digest and writes the high half of each byte first, in lower
// case: 0x5a becomes "5a".
std::string md5Hex(const unsigned char* digest) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 16; ++i) {
        text += DIGITS[digest[i] >> 4];
        text += DIGITS[digest[i] & 15];
    }
    return text;
}

// App data in a folder of its own for the whole run, holding the stored asset.
class Folder {
public:
    Folder() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "asset-bench-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so afterwards tmpl holds the name of the
        // folder it made.
        if (!mkdtemp(tmpl.data())) std::abort();
        // Ends in a slash because paths are formed by appending straight to root.
        root = tmpl + "/";
        io::setAppDataRoot(root);
        util::RegistryAccessor::setKey(std::vector<uint8_t>(32, 0x5a));
        std::filesystem::create_directories(root + "assets_service");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before anything reads it.
        std::ofstream(root + "assets_service/stored", std::ios::binary) << content();
        unsigned char digest[16];
        EVP_Digest(content().data(), content().size(), digest, nullptr, EVP_md5(), nullptr);
        hash = md5Hex(digest);
    }
    ~Folder() { std::filesystem::remove_all(root); }

    std::string root;
    std::string hash;
};

Folder& folder() {
    static Folder instance;
    return instance;
}

// The loopback server of the tests, alive for the whole run.
net::test::TestServer& server() {
    static net::test::TestServer instance;
    // The initializer of a local static runs once, so later calls neither add the route again nor
    // restart the server. The route is in place before start, ready for the first request.
    static const bool started = [] {
        instance.server().Get("/asset", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(content(), "application/octet-stream");
        });
        instance.start();
        return true;
    }();
    (void)started;
    return instance;
}

void BM_Checksum_Assets(benchmark::State& state) {
    // Called for its effect alone: the stored file has to exist before the timed loop.
    folder();
    for (auto _ : state)
        benchmark::DoNotOptimize(nbx::assets::calculateChecksum({"stored", "", "", 0}));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * SIZE));
}

void BM_Checksum_OpenSSL(benchmark::State& state) {
    const std::string path = folder().root + "assets_service/stored";
    // 64 KiB, so one pass over the file takes 1024 full reads.
    std::vector<char> block(64 << 10);
    for (auto _ : state) {
        FILE* file = std::fopen(path.c_str(), "rb");
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        EVP_DigestInit_ex(context, EVP_md5(), nullptr);
        // fread returns 0 at the end of the file, which ends the loop; a short last block is
        // hashed with its real length.
        while (const size_t got = std::fread(block.data(), 1, block.size(), file))
            EVP_DigestUpdate(context, block.data(), got);
        unsigned char digest[16];
        EVP_DigestFinal_ex(context, digest, nullptr);
        EVP_MD_CTX_free(context);
        std::fclose(file);
        benchmark::DoNotOptimize(md5Hex(digest));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * SIZE));
}

void BM_Download_Assets(benchmark::State& state) {
    // The loader checks size and MD5, so both must describe exactly what the server sends.
    const nbx::Assets::Info info{"downloaded", folder().hash, server().url("/asset"), static_cast<int64_t>(SIZE)};
    nbx::assets::LoadAssetFromBeginning loader;
    for (auto _ : state)
        loader.load(info);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * SIZE));
}

// libcurl treats any return value other than the number of bytes offered as a write error and
// stops the transfer. It passes 1 as size, so the item count from fwrite is that number.
size_t writeToFile(char* data, size_t size, size_t count, void* file) {
    return std::fwrite(data, size, count, static_cast<FILE*>(file));
}

void BM_Download_Curl(benchmark::State& state) {
    const std::string url = server().url("/asset");
    const std::string path = folder().root + "curl-download";
    for (auto _ : state) {
        FILE* file = std::fopen(path.c_str(), "wb");
        // A new handle per iteration, so no connection is carried over from the previous transfer.
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &writeToFile);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
        // Marks the run as failed without leaving the body, so the handle and the file are still
        // closed below.
        if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("transfer failed");
        curl_easy_cleanup(curl);
        std::fclose(file);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * SIZE));
}

BENCHMARK(BM_Checksum_Assets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Checksum_OpenSSL)->Unit(benchmark::kMillisecond);
// The downloads use wall-clock time because they wait on the server; the checksums above keep the
// default CPU time.
BENCHMARK(BM_Download_Assets)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Download_Curl)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
