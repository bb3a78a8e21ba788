#include "FuzzSupport.h"
#include "io/URI.h"
#include "lang/Exception.h"

namespace {

void inspect(const io::URI& uri) {
    uri.getPathSegments();
    io::URI::normalize(uri);
}

} // namespace

// The input is a base and a reference apart at the first line break: both parse (or throw), and the
// reference resolves against the base.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto pieces = fuzz::split(data, size, '\n', 2);
    try {
        const io::URI base{std::string(pieces[0])};
        inspect(base);
        if (pieces.size() < 2) return 0;
        const io::URI reference{std::string(pieces[1])};
        inspect(reference);
        inspect(io::URI::resolve(base, reference));
    } catch (const lang::Exception&) {
    }
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    seeds.add("http", "http://user:pw@example.com:8080/a/b/../c/./d?q=1&r=%20#frag\n../e/f?x#y");
    seeds.add("relative", "file:///data/levels/one.lua\npage?t=12:30");
    seeds.add("opaque", "mailto:someone@example.com\n//other.host/path");
    seeds.add("ipv6", "https://[::1]:443/\n?only-query");
    seeds.add("empty", "\n#");
}
