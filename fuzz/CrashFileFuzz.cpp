/*
 * Writes the input as the crash log, lets a Shell collect it and checks the returned text and the
 * file's removal. One Shell serves the whole process and is never freed, so the log is written
 * anew for each input and collected again by the same object.
 */
#include "FuzzSupport.h"
#include "framework/Shell.h"
#include "framework/headless/HeadlessHost.h"
#include "io/Roots.h"

#include <algorithm>
#include <filesystem>

namespace {

// Comes to 262144 bytes. For a file of 300000 bytes the text may be no longer than that, and a
// text of full length has to start at 300000 - 262144 = 37856.
const size_t MAX_TEXT = 256 * 1024;

} // namespace

// Whatever the previous run left as its crash description, the next launch reads at most its latest
// part once and removes the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static framework::Shell* shell = [] {
        io::setCacheRoot(fuzz::scratchFolder());
        auto* host = new framework::headless::HeadlessHost({64, 64}, 1, framework::Idiom::PHONE,
                                                           [] { return int64_t(0); });
        framework::ShellSettings settings;
        settings.bundleIdentifier = "org.kestra.fuzz";
        return new framework::Shell(*host, {}, settings);
    }();
    const std::string path = shell->getCrashLogFilePath();
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    fuzz::writeFile(path, file);
    const std::optional<std::string> text = shell->logForCrashManager();
    fuzz::check(text.has_value(), "the description is read");
    fuzz::check(text->size() <= std::min(size, MAX_TEXT), "at most the file's latest part");
    // The subtraction relies on the size check above; a text longer than the file would make it
    // wrap around.
    fuzz::check(file.substr(size - text->size()) == *text, "the text is the file's end", file, *text);
    fuzz::check(!std::filesystem::exists(path), "the file is removed");
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    seeds.add("report", "Environment:\n(empty)\nLog:\n2024-01-02 03:04:05.6: (Game) it broke\n");
    seeds.add("bare", "Environment:\n(empty)\nLog:\n(not available)");
}
