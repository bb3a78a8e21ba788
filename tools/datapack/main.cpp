// datapack: makes the game's data files.
//   datapack --key-file FILE pack IN OUT [IN OUT ...]   encrypted archives (entry 0: the input)
//   datapack font IN.font.json OUT                        a bitmap font in the engine's chunk form
//   datapack --key-file FILE cloudpack DIR OUT.7z [--source-version V] [--no-file-list]
//                                                         a cloud pack of DIR's files; prints its MD5
// The key file holds the data key as 64 hexadecimal digits, so that it never shows on a command line.
#include "DataPack.h"

#include "lang/Exception.h"
#include "lang/Format.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw lang::Exception(lang::Format("Cannot read {0}", path));
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Through a temporary file beside it, so that a failed run never leaves half a file.
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    const std::filesystem::path target(path);
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path());
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out.flush()) throw lang::Exception(lang::Format("Cannot write {0}", path));
    }
    std::filesystem::rename(temporary, target);
}

int usage() {
    std::fputs("usage: datapack --key-file FILE pack IN OUT [IN OUT ...]\n"
               "       datapack font IN.font.json OUT\n"
               "       datapack --key-file FILE cloudpack DIR OUT.7z [--source-version V] [--no-file-list]\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 3 && args[0] == "font") {
            const std::vector<uint8_t> json = readFile(args[1]);
            writeFile(args[2], datapack::fontChunks(std::string(json.begin(), json.end()), args[1]));
            return 0;
        }
        if (args.size() >= 5 && args[0] == "--key-file" && args[2] == "cloudpack") {
            const std::vector<uint8_t> keyText = readFile(args[1]);
            const std::vector<uint8_t> key =
                datapack::keyFromHex(std::string(keyText.begin(), keyText.end()), "The key in " + args[1]);
            std::string version;
            bool listFiles = true;
            for (size_t i = 5; i < args.size(); ++i) {
                if (args[i] == "--no-file-list")
                    listFiles = false;
                else if (args[i] == "--source-version" && i + 1 < args.size())
                    version = args[++i];
                else
                    return usage();
            }
            std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
            const std::filesystem::path folder(args[3]);
            for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
                if (entry.is_regular_file())
                    files.emplace_back(entry.path().lexically_relative(folder).generic_string(),
                                       readFile(entry.path().string()));
            std::sort(files.begin(), files.end());
            const std::string name = std::filesystem::path(args[4]).filename().string();
            const std::vector<uint8_t> pack = datapack::cloudPack(files, name, version, listFiles, key);
            writeFile(args[4], pack);
            std::printf("%s\n", datapack::md5Hex(pack).c_str());
            return 0;
        }
        if (args.size() >= 5 && args[0] == "--key-file" && args[2] == "pack" && (args.size() - 3) % 2 == 0) {
            const std::vector<uint8_t> keyText = readFile(args[1]);
            const std::vector<uint8_t> key =
                datapack::keyFromHex(std::string(keyText.begin(), keyText.end()), "The key in " + args[1]);
            for (size_t i = 3; i < args.size(); i += 2) {
                const std::string name = std::filesystem::path(args[i]).filename().string();
                writeFile(args[i + 1], datapack::packDataFile(readFile(args[i]), name, key));
            }
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "datapack: %s\n", e.what());
        return 1;
    }
    return usage();
}
