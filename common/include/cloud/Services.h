#pragma once

namespace framework {
class BundleSettings;
}

namespace cloud {

// Installs the game's cloud services as the cloud manager's table of service makers, with the settings
// they read, and the adapters of the tracking SDKs. Called by the program before the game starts.
void installServices(const framework::BundleSettings& settings);

} // namespace cloud
