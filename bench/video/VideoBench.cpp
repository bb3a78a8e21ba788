// Decoding and uploading a 1280 x 720 clip: the player's worker and texture upload against a plain
// libavcodec decode loop with sws_scale to RGBA of the same clip.
#include "pf/libav/MovieScreen.h"
#include "gr/egl/ContextMaker.h"
#include "gr/gles2/GL_Dispatch.h"
#include "kestra/pf/media/MovieClips.h"
#include "pf/libav/MovieSource.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The size and rate of the generated clip: 2 seconds at 25 frames per second, about 50 pictures
// for each pass.
constexpr int WIDTH = 1280;
constexpr int HEIGHT = 720;
constexpr int FPS = 25;
constexpr double SECONDS = 2;

// The clip is written on the first call and reused by both benchmarks. The process id in its name
// keeps runs at the same time from overwriting each other's file.
const std::string& clipPath() {
    static const std::string path = [] {
        std::string p = "/tmp/kestra-video-bench-" + std::to_string(getpid()) + ".mp4";
        pf::test::writeColourBarClip(p, WIDTH, HEIGHT, SECONDS, FPS, false);
        return p;
    }();
    return path;
}

gr::egl::ContextMaker& glContext() {
    static std::unique_ptr<gr::egl::ContextMaker> maker = gr::egl::ContextMaker::makeHeadless(64, 64);
    return *maker;
}

// Ours: the movie source's worker decodes and converts, the main thread uploads each picture.
void BM_PlayerDecodeAndUpload(benchmark::State& state) {
    // Called for its effect: the context is made before the screen, and as a static it outlives
    // it.
    glContext();
    pf::libav::MovieScreen screen;
    int64_t frames = 0;
    for (auto _ : state) {
        // A new source for each iteration, so opening the clip is timed, as it is in the plain
        // loop.
        pf::libav::MovieSource source(clipPath(), true, 0, nullptr);
        pf::libav::VideoFrame frame;
        uint64_t seen = 0;
        for (;;) {
            // The time 1e9 lies far past the end of the clip, so no picture is later than it.
            if (source.takeFrame(1e9, frame)) {
                screen.upload(frame);
                ++frames;
            }
            const auto status = source.getStatus();
            if (status.loadState == pf::libav::MovieSource::FAILED) {
                state.SkipWithError("the clip does not decode");
                return;
            }
            // The stream can have ended while pictures still wait; leaving on the flag alone would
            // drop them from the upload and the count. Times start at 0, so -1 asks for any
            // picture.
            if (status.endOfStream && !source.hasFrameAfter(-1)) break;
            // The returned value goes into the next wait, so that a change made while this thread
            // was uploading is not slept through.
            seen = source.waitForChange(seen, 100);
        }
        // Waits until GL has carried out the uploads, so their cost falls in the iteration that
        // issued them.
        gr::gles2::gl().Finish();
    }
    // The count is divided by the elapsed time: 500 pictures in 2 seconds give 250.
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
// With real time the worker's decoding counts; the main thread's CPU time would miss it.
BENCHMARK(BM_PlayerDecodeAndUpload)->Unit(benchmark::kMillisecond)->UseRealTime();

// The alternative: one thread reads, decodes and converts with sws_scale, nothing uploaded.
void BM_PlainDecodeWithSwsScale(benchmark::State& state) {
    int64_t frames = 0;
    for (auto _ : state) {
        AVFormatContext* format = nullptr;
        avformat_open_input(&format, clipPath().c_str(), nullptr, nullptr);
        avformat_find_stream_info(format, nullptr);
        const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const AVCodecParameters* par = format->streams[index]->codecpar;
        AVCodecContext* codec = avcodec_alloc_context3(avcodec_find_decoder(par->codec_id));
        avcodec_parameters_to_context(codec, par);
        // Has to be set before avcodec_open2, which sets up the decoder's threads.
        codec->thread_count = 1;
        avcodec_open2(codec, codec->codec, nullptr);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        SwsContext* sws = nullptr;
        // 1280 x 720 x 4 = 3,686,400 bytes for the picture and 256 spare bytes behind the last
        // row.
        std::vector<uint8_t> rgba(static_cast<size_t>(WIDTH) * HEIGHT * 4 + 256);
        // Takes every picture that is ready: one packet may yield none or several, because
        // decoders can hold pictures back for reordering.
        auto drain = [&] {
            while (avcodec_receive_frame(codec, frame) == 0) {
                // The converter is made at the first picture, when size and pixel format are
                // known, and reused while they stay the same.
                sws = sws_getCachedContext(
                    sws, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
                    frame->height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
                uint8_t* planes[4] = {rgba.data()};
                int strides[4] = {frame->width * 4};
                sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
                benchmark::DoNotOptimize(rgba.data());
                ++frames;
            }
        };
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == index && avcodec_send_packet(codec, packet) >= 0) drain();
            av_packet_unref(packet);
        }
        // A null packet starts the flush; without it the pictures still held in the decoder would
        // be missing from the count.
        avcodec_send_packet(codec, nullptr);
        drain();
        sws_freeContext(sws);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainDecodeWithSwsScale)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
