#include "cloud/Services.h"
#include "framework/BundleSettings.h"
#include "framework/Main.h"
#include "gamelua/AppController.h"
#include "gamelua/GameApp.h"

#ifdef KESTRA_DEMO_TEST_STORE
#include "TestStore.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#endif

int main(int argc, char** argv) {
#ifdef KESTRA_DEMO_TEST_STORE
    // The test reads the scripts' lines while the run goes on.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
#endif
    const auto launch = [](const framework::LaunchOptions& options) {
        gamelua::AppController::handleAppSpecificLaunchingOptions(options);
        gamelua::AppController::registerDefaultsFromSettingsBundle();
        cloud::installServices(framework::BundleSettings::fromBundle());
#ifdef KESTRA_DEMO_TEST_STORE
        // The test build buys from the test store; its state file outlives a killed run.
        const char* storeFile = std::getenv("KESTRA_TEST_STORE_FILE");
        const char* stateFile = std::getenv("KESTRA_TEST_STORE_STATE");
        if (storeFile && stateFile) {
            std::ifstream in(storeFile, std::ios::binary);
            const std::string text{std::istreambuf_iterator<char>(in), {}};
            nbx::payment::store::installStore(std::make_shared<nbx::test::TestStore>(text, stateFile));
        }
#endif
    };
    return framework::runMain(argc, argv, {gamelua::GameApp::configure, gamelua::GameAppFactory, launch});
}
