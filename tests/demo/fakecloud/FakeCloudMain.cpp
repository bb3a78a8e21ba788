// kestra_fake_cloud --bundle DIR --store FILE: the demo's cloud on 127.0.0.1 at a free port until SIGTERM
// or SIGINT (or the end of the program that started it). It first prints "Fake cloud at <address>", then a
// line for each request it answers. The client secret and the data key are the bundle's (DIR/Info.json)
// unless the environment overrides them as it does the demo's; FILE receives what the test store sells.
#include "DemoCloud.h"

#include "DataPack.h"
#include "util/JSON.h"

#include <sys/prctl.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

namespace {

using demo_test::DemoCloud;

// The board of each level the demo plays, the pack's included.
const char* const BOARDS[] = {"demo1", "tower", "water", "demo3"};

std::string setting(const util::JSON& info, const char* name) {
    if (const char* value = std::getenv(name); value && *value) return value;
    return info.at(name).getString();
}

std::mutex printing;

void answered(const char* server, const nbx::test::Seen& seen, int status) {
    std::lock_guard lock(printing);
    std::printf("%s %s %s%s%s %d\n", server, seen.method.c_str(), seen.path.c_str(), seen.query.empty() ? "" : "?",
                seen.query.c_str(), status);
}

int usage() {
    std::fprintf(stderr, "usage: kestra_fake_cloud --bundle DIR --store FILE\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string bundle, store;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--bundle")
            bundle = argv[i + 1];
        else if (option == "--store")
            store = argv[i + 1];
        else
            return usage();
    }
    if (bundle.empty() || store.empty() || argc % 2 == 0) return usage();
    // Signals are waited for here, never handled on the servers' threads, which inherit the mask.
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGTERM);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
    // A script killed before it could end the backend still ends it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    try {
        std::ifstream in(bundle + "/Info.json", std::ios::binary);
        if (!in) throw std::runtime_error("Cannot read " + bundle + "/Info.json");
        const util::JSON info = util::JSON::parse(std::string(std::istreambuf_iterator<char>(in), {}));
        const DemoCloud::Bytes dataKey = datapack::keyFromHex(setting(info, "KESTRA_DATA_KEY"), "KESTRA_DATA_KEY");
        std::ofstream(store, std::ios::binary) << demo_test::STORE_PRODUCTS;

        DemoCloud cloud(setting(info, "KESTRA_CLIENT_SECRET"), KESTRA_PLAYFAB_TITLE);
        for (const char* board : BOARDS)
            cloud.serveBoard(board);
        cloud.servePack(dataKey, dataKey);
        cloud.serveShelf();
        cloud.backend.setHooks(nullptr, [](const nbx::test::Seen& seen, const nbx::test::Reply& reply) {
            answered("cloud", seen, reply.status);
        });
        cloud.files.setAnswered([](const nbx::test::Seen& seen, int status) { answered("files", seen, status); });
        {
            std::lock_guard lock(printing);
            std::printf("Fake cloud at %s\n", cloud.backend.base().c_str());
        }
        int signal = 0;
        sigwait(&stopping, &signal);
        cloud.backend.setHooks(nullptr, nullptr);
        cloud.files.release();
        cloud.backend.release();
        cloud.backend.stop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestra_fake_cloud: %s\n", e.what());
        return 1;
    }
    return 0;
}
