#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace kestra_test {

// One way to damage a program's bundle, and the file that the program's one line of error must name.
struct BundleDamage {
    const char* what;
    std::function<void(const std::string& bundle)> damage;
    std::string file;
};

inline void truncateFile(const std::string& path, size_t size) {
    std::string text;
    {
        std::ifstream in(path, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    text.resize(std::min(size, text.size()));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Damages a fresh copy of the bundle for each case and runs the program on it (run gets the copy's
// path and fills the output and standard error): it must end with exit code 1 and exactly one line on
// standard error naming the file, never with a signal or a sanitizer report.
inline void expectRefusals(const std::string& bundle, const std::string& folder,
                           const std::vector<BundleDamage>& cases,
                           const std::function<int(const std::string&, std::string&, std::string&)>& run) {
    for (const BundleDamage& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string copy = folder + "damaged/";
        std::filesystem::remove_all(copy);
        std::filesystem::copy(bundle, copy, std::filesystem::copy_options::recursive);
        c.damage(copy);
        std::string output, errors;
        EXPECT_EQ(run(copy, output, errors), 1) << output << errors;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_NE(errors.find(c.file), std::string::npos) << errors;
        for (const char* report : {"Sanitizer", "runtime error", "terminate called"})
            EXPECT_EQ((output + errors).find(report), std::string::npos) << output << errors;
    }
}

} // namespace kestra_test
