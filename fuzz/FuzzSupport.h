#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What every fuzz target shares: its seeds, checks that fail the run, and a scratch folder.
namespace fuzz {

// Writes the small inputs a target starts from, one file each.
class Seeds {
public:
    explicit Seeds(std::string folder);

    void add(const std::string& name, const void* bytes, size_t size);
    void add(const std::string& name, std::string_view bytes) { add(name, bytes.data(), bytes.size()); }
    void add(const std::string& name, const std::vector<uint8_t>& bytes) {
        add(name, bytes.data(), bytes.size());
    }

    // A token for the mutator's dictionary, written beside the folder as "<folder>.dict".
    void word(std::string_view token);

private:
    std::string m_folder;
};

// Defined by each target: its seeds.
void writeSeeds(Seeds& seeds);

// A property every input must keep: a failure prints both texts and aborts, which libFuzzer reports
// with the input that caused it.
void check(bool condition, const char* what, std::string_view expected = {}, std::string_view actual = {});

// A folder of this process under the temporary folder, ending in "/", removed when the process exits.
const std::string& scratchFolder();
// Removes everything inside the folder, keeping the folder.
void emptyFolder(const std::string& folder);
void writeFile(const std::string& path, std::string_view bytes);

// The input split at each separator byte into at most count pieces (the last keeps the rest).
std::vector<std::string_view> split(const uint8_t* data, size_t size, char separator, size_t count);

} // namespace fuzz
