#pragma once

#include "audio/AudioClip.h"
#include "audio/AudioOutput.h"
#include "glimmo/channel/ChannelAudioEngine.h"
#include "lang/Object.h"
#include "lang/Ptr.h"

#include <map>
#include <string>

namespace glimmotv {

// The UI sounds mixed into the game's own audio output. Main thread only.
class ChannelKestraAudioEngine : public ChannelAudioEngine, public lang::Object {
public:
    // The output is not owned and must outlive the engine.
    explicit ChannelKestraAudioEngine(audio::AudioOutput* output);
    ~ChannelKestraAudioEngine() override;
    ChannelKestraAudioEngine(const ChannelKestraAudioEngine&) = delete;
    ChannelKestraAudioEngine& operator=(const ChannelKestraAudioEngine&) = delete;

    // The path is a file of the application bundle; a clip loaded before under the name is replaced.
    void loadSound(const std::string& path, const std::string& name) override;
    // Stops every voice of the clip.
    void unloadSound(const std::string& name) override;
    // A new voice each time, on track 0; an unknown name is logged and nothing plays.
    void playAudio(const std::string& name) override;

private:
    audio::AudioOutput* m_output;
    std::map<std::string, lang::Ptr<audio::AudioClip>> m_clips;
};

} // namespace glimmotv
