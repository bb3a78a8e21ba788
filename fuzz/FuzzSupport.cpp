/*
 * Implements the helpers that the targets share, and the hook that libFuzzer calls before the
 * first input. That hook either lets fuzzing begin or, when a seeds folder is given, calls the
 * target's writeSeeds and ends the process. The scratch folder is made on first use and stays the
 * same from then on.
 */
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fuzz {

Seeds::Seeds(std::string folder) : m_folder(std::move(folder)) {
    std::filesystem::create_directories(m_folder);
}

void Seeds::add(const std::string& name, const void* bytes, size_t size) {
    writeFile(m_folder + "/" + name, std::string_view(static_cast<const char*>(bytes), size));
}

void Seeds::word(std::string_view token) {
    std::string line = "\"";
    // The unsigned type matters: as a signed char, 0xC3 would widen to a negative int and print as
    // FFFFFFC3. Quotes, backslashes and bytes outside printable ASCII are escaped, so a newline
    // becomes \x0A.
    for (unsigned char c : token) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, c == '"' || c == '\\' || c < 32 || c > 126 ? "\\x%02X" : "%c",
                      c);
        line += escaped;
    }
    // Appends, so words from earlier calls stay. The temporary stream closes at the end of the
    // statement, before the next call opens the file.
    std::ofstream(m_folder + ".dict", std::ios::app) << line << "\"\n";
}

void check(bool condition, const char* what, std::string_view expected, std::string_view actual) {
    if (condition) return;
    std::fprintf(stderr, "\nfuzz check failed: %s\n", what);
    if (!expected.empty() || !actual.empty())
        std::fprintf(stderr, "expected (%zu bytes): %.*s\nactual (%zu bytes): %.*s\n", expected.size(),
                     static_cast<int>(expected.size()), expected.data(), actual.size(),
                     static_cast<int>(actual.size()), actual.data());
    // Abort skips exit handlers, so the scratch folder stays on disk after a failed check.
    std::abort();
}

const std::string& scratchFolder() {
    // Never destroyed, so that the exit handler still finds it.
    static const std::string* folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "kestra-fuzz-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs the string's own writable
        // buffer.
        if (!mkdtemp(pattern.data())) check(false, "a scratch folder can be made");
        auto* made = new std::string(pattern + "/");
        // By the time this runs the folder is set, so the nested call just returns it. The
        // error_code form keeps a failed removal from throwing during exit.
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratchFolder(), ignored);
        });
        return made;
    }();
    return *folder;
}

void emptyFolder(const std::string& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        std::filesystem::remove_all(entry.path());
}

void writeFile(const std::string& path, std::string_view bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    check(out.good(), "a scratch file can be written");
}

// The pieces are views into data and live no longer than it does. There is at least one, even for
// empty input: "a,b,c" split at commas with count 2 gives "a" and "b,c".
std::vector<std::string_view> split(const uint8_t* data, size_t size, char separator, size_t count) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> pieces;
    while (pieces.size() + 1 < count) {
        const size_t at = rest.find(separator);
        if (at == std::string_view::npos) break;
        pieces.push_back(rest.substr(0, at));
        rest.remove_prefix(at + 1);
    }
    pieces.push_back(rest);
    return pieces;
}

} // namespace fuzz

// Run with KESTRA_FUZZ_SEEDS=<folder>, a target writes its seeds there instead of fuzzing.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* folder = std::getenv("KESTRA_FUZZ_SEEDS")) {
        fuzz::Seeds seeds(folder);
        fuzz::writeSeeds(seeds);
        std::exit(0);
    }
    return 0;
}
