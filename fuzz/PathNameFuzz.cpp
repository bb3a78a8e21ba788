#include "FuzzSupport.h"
#include "io/PathName.h"
#include "lang/Exception.h"

// The input is a folder and a name apart at the first NUL byte; each splits into its parts, and the
// two join, whatever their length.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto pieces = fuzz::split(data, size, '\0', 2);
    const std::string directory(pieces[0]);
    try {
        const PathName path(directory);
        path.getParent();
        path.getFileName();
        if (pieces.size() < 2) return 0;
        const std::string name(pieces[1]);
        const PathName joined(directory, name);
        joined.getParent().getParent();
        PathName copy(path);
        copy = PathName(path, PathName(name));
        copy.getFileName();
    } catch (const lang::Exception&) {
    }
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    using namespace std::string_literals;
    seeds.add("unix", "/data/levels/../one.level.lua\0sub/./two.txt"s);
    seeds.add("windows", "C:\\Games\\Kestra\\save.dat\0..\\..\\x"s);
    seeds.add("dots", "./a//b/.hidden.\0."s);
}
