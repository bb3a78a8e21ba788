#pragma once

#include "MovieClips.h"
#include "framework/Overlay.h"
#include "img/ImageWriter.h"
#include "io/FileOutputStream.h"
#include "kestra/gr/gles2/BundleFolder.h"
#include "lang/event/EventProcessor.h"
#include "pf/VideoPlayer.h"
#include "pf/libav/MovieSource.h"
#include "pf/libav/VideoPlayerImpl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace pf::test {

// Writes down every listener call as one line of text.
class RecordingListener : public VideoPlayerListener {
public:
    std::vector<std::string> events;
    std::vector<std::vector<CuePoint>> cues;
    std::vector<std::vector<VideoPlayerPlayListItem>> playlists;
    std::function<void()> onClose;
    int reason = -1;
    float position = -1, duration = -1;

    void onVideoStarting(VideoPlayer*, const VideoPlayerPlayListItem& item) override {
        events.push_back("starting " + item.path);
    }
    void onVideoStarted(VideoPlayer*, const VideoPlayerPlayListItem& item) override {
        events.push_back("started " + item.path);
    }
    void onCloseButtonClicked(VideoPlayer*) override {
        events.push_back("close");
        if (onClose) onClose();
    }
    void onVideoPaused(VideoPlayer*, float) override { events.push_back("paused"); }
    void onVideoResumed(VideoPlayer*, float) override { events.push_back("resumed"); }
    void onVideoFinished(VideoPlayer*, const VideoPlayerPlayListItem& item, int r, float p,
                         float d) override {
        reason = r;
        position = p;
        duration = d;
        events.push_back("finished " + item.path + " " + std::to_string(r));
    }
    void onPlaylistFinished(VideoPlayer*, std::vector<VideoPlayerPlayListItem> playlist) override {
        playlists.push_back(playlist);
        events.push_back("playlist");
    }
    void onExtraButtonPressed(VideoPlayer*, const std::string& id) override {
        events.push_back("button " + id);
    }
    void onCuePointsReached(VideoPlayer*, const std::vector<CuePoint>& points) override {
        cues.push_back(points);
        std::string line = "cues";
        for (const CuePoint& c : points)
            line += " " + c.name;
        events.push_back(line);
    }

    size_t count(const std::string& prefix) const {
        size_t n = 0;
        for (const std::string& e : events)
            n += e.rfind(prefix, 0) == 0;
        return n;
    }
    std::string joined() const {
        std::ostringstream out;
        for (const std::string& e : events)
            out << e << "; ";
        return out.str();
    }
};

// A player over a bundle of test clips, driven in virtual time.
class PlayerFixture : public ::testing::Test {
protected:
    static constexpr float TICK = 1.0f / 30;

    PlayerFixture() { player.addListener(&listener); }
    ~PlayerFixture() override {
        player.close();
        // Lets the deferred release of the controller run.
        lang::event::EventProcessor::updateDefault(0);
        lang::event::EventProcessor::updateDefault(0);
    }

    VideoPlayerImpl& impl() { return *static_cast<VideoPlayerImpl*>(player.getImpl()); }
    KesVideoPlayerDelegate* delegate() { return impl().getDelegate(); }

    // A short colour-bar clip in the bundle; answers its "file:" path.
    std::string clip(const std::string& name, double seconds = 0.4, int width = 64, int height = 48) {
        writeColourBarClip(bundle.root() + "/" + name, width, height, seconds, 10, false);
        return "file:" + name;
    }

    // A solid PNG image of width x height in the bundle.
    void image(const std::string& name, unsigned width, unsigned height, uint32_t argb = 0xffff00ffu) {
        std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, argb);
        io::FileOutputStream out(bundle.root() + "/" + name);
        img::ImageWriter::write(out, io::FILEFORMAT_PNG, pixels.data(), width, height,
                                SurfaceFormat::A8R8G8B8);
    }

    static void tick(float dt = TICK) {
        lang::event::EventProcessor::updateDefault(dt);
        framework::Overlay::updateAll(dt);
    }

    // Advances virtual time until done() holds or limit seconds passed; while a movie loads or waits
    // for pictures the decoder is waited for first (in real time), so virtual time never outruns it.
    bool runUntil(const std::function<bool()>& done, float limit = 30) {
        for (float t = 0; t < limit; t += TICK) {
            if (done()) return true;
            if (KesVideoPlayerDelegate* d = delegate()) {
                const bool loading = d->hasMoviePlayer() && !d->isMovieViewShown() && d->isObserving();
                if (loading) d->waitForDecoder(5000);
                while (d->isStarving() && d->waitForDecoder(5000)) {
                }
            }
            tick();
        }
        return done();
    }

    // Waits in real time, without advancing virtual time, until the movie's source shows what done asks
    // for: the decoder's news wakes it. The bound only keeps a broken build from hanging.
    bool waitForSource(const std::function<bool(const libav::MovieSource&)>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (true) {
            KesVideoPlayerDelegate* d = delegate();
            const libav::MovieSource* source = d ? d->getSource() : nullptr;
            if (!source) return false;
            if (done(*source)) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            d->waitForDecoder(1000);
        }
    }

    gr::gles2::test::BundleFolder bundle;
    VideoPlayer player;
    RecordingListener listener;
};

} // namespace pf::test
