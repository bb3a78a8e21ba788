/*
 * Keeps audio clips under names and plays them on the output it was given. A sound is loaded from
 * the bundle first and then played or unloaded by its name; playing an unknown name is logged as
 * an error, while unloading one does nothing.
 */
#include "glimmo/channel/ChannelKestraAudioEngine.h"

#include "io/BundleInputStream.h"
#include "io/FileFormat.h"
#include "io/PathName.h"
#include "lang/Log.h"

#include <stdexcept>

namespace glimmotv {

ChannelKestraAudioEngine::ChannelKestraAudioEngine(audio::AudioOutput* output) : m_output(output) {
    // Refused here because the methods below use m_output without a check.
    if (!output) throw std::invalid_argument("ChannelKestraAudioEngine needs an audio output");
}

ChannelKestraAudioEngine::~ChannelKestraAudioEngine() = default;

// Loading under a name already in use replaces the clip, so later plays use the new one.
void ChannelKestraAudioEngine::loadSound(const std::string& path, const std::string& name) {
    const PathName normalised(path);
    lang::Ptr<io::InputStream> stream(new io::BundleInputStream(normalised.path()));
    const io::FileFormat format = io::detectFileFormat(*stream);
    lang::Ptr<audio::AudioClip> clip(new audio::AudioClip(stream, format));
    auto found = m_clips.find(name);
    if (found == m_clips.end()) {
        m_clips.emplace(name, clip);
        return;
    }
    // Voices of the clip replaced keep it alive until they end.
    found->second = clip;
}

void ChannelKestraAudioEngine::unloadSound(const std::string& name) {
    auto found = m_clips.find(name);
    if (found == m_clips.end()) return;
    // Stopped before the entry is erased, since the clip is reached through it.
    m_output->stop(found->second);
    m_clips.erase(found);
}

void ChannelKestraAudioEngine::playAudio(const std::string& name) {
    auto found = m_clips.find(name);
    if (found == m_clips.end()) {
        KESTRA_LOG("ChannelKestraAudioEngine", lang::log::ERROR, "Error when playing audioClip with id: %s",
                   name.c_str());
        return;
    }
    m_output->play(found->second, false, 0, 0, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f);
}

} // namespace glimmotv
