#include "FuzzSupport.h"
#include "io/Roots.h"
#include "pf/linux/SystemInfo.h"

#include <filesystem>

// The input, split at NUL bytes, is the os-release file, the DMI vendor file and the stored vendor
// identifier; a missing piece is a missing file. Every read answers, and the identifier is a UUID
// that the next read gives again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string root = [] {
        pf::linux::SystemFiles& files = pf::linux::systemFiles();
        files.osRelease = fuzz::scratchFolder() + "os-release";
        files.vendor = fuzz::scratchFolder() + "sys_vendor";
        io::setAppDataRoot(fuzz::scratchFolder() + "appdata/");
        return fuzz::scratchFolder();
    }();
    fuzz::emptyFolder(root);
    std::filesystem::create_directories(root + "appdata");
    const std::vector<std::string_view> parts = fuzz::split(data, size, '\0', 3);
    const char* const paths[] = {"os-release", "sys_vendor", "appdata/kestra.vendorid"};
    for (size_t i = 0; i < parts.size(); ++i)
        fuzz::writeFile(root + paths[i], parts[i]);

    fuzz::check(pf::linux::readOSVersion().size() <= size, "the version comes from the file");
    const std::string vendor = pf::linux::readVendor();
    fuzz::check(!vendor.empty() && vendor.find('\n') == std::string::npos, "the vendor is one line", "",
                vendor);
    const std::optional<std::string> id = pf::linux::identifierForVendor();
    fuzz::check(id && id->size() == 36, "an identifier is read or made", "", id.value_or(""));
    fuzz::check(pf::linux::identifierForVendor() == id, "the identifier is kept", *id,
                pf::linux::identifierForVendor().value_or(""));
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    using namespace std::string_literals;
    seeds.add("debian", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
                        "VERSION_ID=\"12\"\nID=debian\n\0QEMU\n\0"
                        "0f8fad5b-d9cb-469f-a165-70867728950e\n"s);
    seeds.add("quoted", "VERSION_ID='1\\'2'\n\0 \0not a uuid"s);
    seeds.add("bare", "VERSION_ID=");
    seeds.word("VERSION_ID=");
}
