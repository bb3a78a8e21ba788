/*
 * Builds a large JSON sheet, zips and encrypts it into a temporary folder, then times two ways of
 * getting the text back. Input does the preparation once and is shared through input(), whose
 * first call comes before the timed loop; it also sets the bundle root and the key for
 * readDataFile. Each pass checks its result, and a mismatch marks the run as failed.
 */
#include "data/DataFiles.h"
#include "framework/App.h"
#include "io/Roots.h"
#include "kestra/io/ZipWriter.h"
#include "util/AesCipher.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

// Reading an encoded sheet of about 4 MB as stored: ours (open, read, decrypt, open the archive, read
// entry 0) against the bare library calls on the same file: OpenSSL's AES-256-CBC and zlib's inflate of
// the zip entry's deflate stream. Rates are of encoded bytes.
namespace {

using Bytes = std::vector<uint8_t>;

// AES-256 takes a key of 32 bytes. The cipher, the data reader and OpenSSL all get this one.
const Bytes KEY = [] {
    Bytes key(32);
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<uint8_t>(i * 29 + 3);
    return key;
}();

// Frames with scattered numbers, so that the sheet deflates about as much as real ones do.
std::string sheetJSON(size_t targetBytes) {
    std::string json =
        R"({"meta": {"app": "Sheetwright", "image": "big.png", "size": {"w": 4096, "h": 4096}}, "frames": [)";
    // A linear congruential generator with a fixed seed, so each run builds the same sheet. The
    // low 8 bits are dropped because they repeat after short periods.
    uint32_t seed = 12345;
    const auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    // Stops at the first whole entry that reaches the target, so the text ends slightly above it.
    for (int i = 0; json.size() < targetBytes; ++i) {
        if (i) json += ",";
        json += R"({"filename": "sprite_)" + std::to_string(next()) + R"(", "frame": {"x": )" +
                std::to_string(next() % 4096) + R"(, "y": )" + std::to_string(next() % 4096) + R"(, "w": )" +
                std::to_string(next() % 512) + R"(, "h": )" + std::to_string(next() % 512) +
                R"(}, "pivot": {"x": )" + std::to_string(next() % 256) + "." + std::to_string(next() % 100) +
                R"(, "y": )" + std::to_string(next() % 256) + "}}";
    }
    return json + "]}";
}

class BenchApp : public framework::App {
public:
    BenchApp() : framework::App(nullptr, "") {}
    void update(gr::Context*, float) override {}
};

struct Input {
    Input() {
        char pattern[] = "/tmp/kestra-bench-data-XXXXXX";
        root = std::string(mkdtemp(pattern)) + "/";
        io::setBundleRoot(root);
        setDataDecryptionKey(KEY);
        // About 4 MB once deflated and encrypted.
        plain = sheetJSON(21 << 20);
        const Bytes zip = kestra_test::makeZip({{"big.sheet.json", plain}});
        util::AesCipher cipher(KEY, util::AesCipher::KEY_LENGTH_FROM_KEY, util::AesCipher::PAD_MODE_PKCS7);
        cipher.encrypt(zip, encoded);
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before anyone reads it.
        std::ofstream(root + "big.dat", std::ios::binary)
            .write(reinterpret_cast<const char*>(encoded.data()),
                   static_cast<std::streamsize>(encoded.size()));
    }
    ~Input() { std::filesystem::remove_all(root); }

    std::string root;
    std::string plain;
    Bytes encoded;
    BenchApp app;
};

Input& input() {
    static Input in;
    return in;
}

Bytes readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

// AES-256-CBC with a zero IV, then the first local entry's raw deflate stream inflated.
Bytes decodeWithLibraries(const Bytes& encoded, size_t plainSize) {
    // Decryption may need up to one 16-byte block beyond the input.
    Bytes zip(encoded.size() + 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const unsigned char iv[16] = {};
    int first = 0, last = 0;
    EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, KEY.data(), iv);
    EVP_DecryptUpdate(ctx, zip.data(), &first, encoded.data(), static_cast<int>(encoded.size()));
    const bool ok = EVP_DecryptFinal_ex(ctx, zip.data() + first, &last) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) throw std::runtime_error("decryption failed");
    // The final call removes the padding, so first + last is the archive's true size.
    zip.resize(size_t(first + last));

    // A zip local header is 30 bytes, with the little-endian lengths of the name and extra field
    // at 26 and 28, and the data follows both. For big.sheet.json, 14 characters, the data starts
    // at 44 if there is no extra field.
    const size_t nameLength = zip[26] | (zip[27] << 8), extraLength = zip[28] | (zip[29] << 8);
    const size_t offset = 30 + nameLength + extraLength;
    Bytes out(plainSize);
    z_stream z{};
    // Negative window bits mean raw deflate, as zip entries have no zlib header.
    inflateInit2(&z, -MAX_WBITS);
    z.next_in = zip.data() + offset;
    // Includes the archive's directory behind the entry; inflate stops by itself where the stream
    // ends.
    z.avail_in = static_cast<uInt>(zip.size() - offset);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    // Also thrown when the text does not fit in plainSize bytes.
    if (result != Z_STREAM_END) throw std::runtime_error("inflate failed");
    return out;
}

void BM_ReadDataFile(benchmark::State& state) {
    Input& in = input();
    for (auto _ : state) {
        const Bytes content = readDataFile("big.dat");
        if (content.size() != in.plain.size()) state.SkipWithError("wrong size");
        benchmark::DoNotOptimize(content.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.encoded.size()));
    state.counters["encoded_MB"] = double(in.encoded.size()) / (1 << 20);
}

void BM_EvpAesAndInflate(benchmark::State& state) {
    Input& in = input();
    for (auto _ : state) {
        const Bytes content = decodeWithLibraries(readFile(in.root + "big.dat"), in.plain.size());
        if (std::memcmp(content.data(), in.plain.data(), content.size()) != 0)
            state.SkipWithError("wrong content");
        benchmark::DoNotOptimize(content.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.encoded.size()));
}

BENCHMARK(BM_ReadDataFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EvpAesAndInflate)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
