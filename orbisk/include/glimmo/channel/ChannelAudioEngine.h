#pragma once

#include <string>

namespace glimmotv {

// Loads, plays and unloads the channel screen's short UI sounds by name.
class ChannelAudioEngine {
public:
    virtual ~ChannelAudioEngine() = default;

    // Throws the engine's I/O or audio exception when the file is missing or not a sound.
    virtual void loadSound(const std::string& path, const std::string& name) = 0;
    virtual void unloadSound(const std::string& name) = 0;
    virtual void playAudio(const std::string& name) = 0;
};

} // namespace glimmotv
