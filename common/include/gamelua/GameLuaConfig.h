#pragma once

#include <string>

namespace gamelua {

// Folder names and start options handed to GameLua; GameApp fills it from the configure hook's names.
struct GameLuaConfig {
    std::string imagePath;
    std::string fontPath;
    std::string audioPath;
    std::string localizationPath;
    std::string levelPath;
    std::string scriptPath;
    std::string commonScriptPath;
    std::string deviceModel;
    bool gfxLowQualityOverride = false;
    bool isHDVersion = false;
    // -1: no override.
    int performanceScoreOverride = -1;
    int memoryScoreOverride = -1;
};

// The base address of the maker's cloud services, published to the scripts; a setting of the build.
void setCloudDomain(const std::string& domain);
const std::string& cloudDomain();

} // namespace gamelua
