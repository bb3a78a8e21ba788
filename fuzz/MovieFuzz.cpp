#include "FuzzSupport.h"
#include "kestra/pf/media/MovieClips.h"
#include "pf/libav/MovieSource.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

// A movie file opens and plays to its end, or is refused with an error: never a crash or a hang.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/kestra-movie-fuzz-" + std::to_string(getpid()) + ".bin";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    pf::libav::MovieSource source(path, true, 0, nullptr);
    pf::libav::VideoFrame frame;
    uint64_t seen = 0;
    double time = 0;
    for (;;) {
        const auto status = source.getStatus();
        if (status.loadState == pf::libav::MovieSource::FAILED || status.error != 0) break;
        // Playback takes what is due, so the decoder never waits on a full queue.
        time += 1.0;
        source.takeFrame(time, frame);
        source.takeAudio();
        if (status.endOfStream && !source.hasFrameAfter(time)) break;
        seen = source.waitForChange(seen, 50);
    }
    return 0;
}

void fuzz::writeSeeds(fuzz::Seeds& seeds) {
    const std::string path = "/tmp/kestra-movie-seed-" + std::to_string(getpid()) + ".mp4";
    pf::test::writeColourBarClip(path, 32, 16, 0.3, 10, true);
    std::ifstream in(path, std::ios::binary);
    const std::string clip{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::remove(path.c_str());
    seeds.add("clip.mp4", clip);
    seeds.add("y4m", "YUV4MPEG2 W8 H8 F25:1 Ip A1:1 C420jpeg\nFRAME\n" + std::string(96, '\x80'));
    seeds.word("moov");
    seeds.word("mdat");
    seeds.word("YUV4MPEG2");
}
