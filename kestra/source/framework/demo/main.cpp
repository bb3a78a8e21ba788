#include "cloud/Services.h"
#include "framework/BundleSettings.h"
#include "framework/Main.h"
#include "gamelua/AppController.h"
#include "gamelua/GameApp.h"

int main(int argc, char** argv) {
    const auto launch = [](const framework::LaunchOptions& options) {
        gamelua::AppController::handleAppSpecificLaunchingOptions(options);
        gamelua::AppController::registerDefaultsFromSettingsBundle();
        cloud::installServices(framework::BundleSettings::fromBundle());
    };
    return framework::runMain(argc, argv, {gamelua::GameApp::configure, gamelua::GameAppFactory, launch});
}
