/*
 * Builds small films of known content with libav, so tests can compare decoded pictures with the
 * bars. One RGBA picture is painted, converted to YUV and encoded again for each frame, and a sine
 * tone may follow as a second stream. The order is fixed by the muxer: streams and encoders are
 * set up first, then comes the header, then packets from both encoders, then the trailer. Negative
 * libav results passed to check become exceptions.
 */
#include "MovieClips.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace pf::test {

std::vector<uint8_t> colourBars(int width, int height) {
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Multiplying before dividing spreads the bars evenly. At width 64, x = 7 gives bar 0,
            // x = 8 gives bar 1 and x = 63 gives bar 7, so the index stays below 8.
            const auto& c = barColours()[static_cast<size_t>(x * 8 / width)];
            uint8_t* p =
                &rgba[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
            p[0] = static_cast<uint8_t>(c[0]);
            p[1] = static_cast<uint8_t>(c[1]);
            p[2] = static_cast<uint8_t>(c[2]);
            p[3] = 255;
        }
    return rgba;
}

namespace {

void check(int result, const char* what) {
    if (result < 0) throw std::runtime_error(std::string("encoding the clip failed at ") + what);
}

void drain(AVCodecContext* codec, AVStream* stream, AVFormatContext* format, AVPacket* packet) {
    // An encoder may return no packet or several for one frame. A nonzero result ends the loop, be
    // it a need for more input or the end after a flush.
    while (avcodec_receive_packet(codec, packet) == 0) {
        // Encoder and container may count time in different units: at 25 fps, timestamp 1 becomes
        // 3600 in a stream that counts in 1/90000 s.
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // The muxer takes over the packet's data and leaves the packet blank, so the loop can
        // reuse it.
        check(av_interleaved_write_frame(format, packet), "write");
    }
}

} // namespace

void writeColourBarClip(const std::string& path, int width, int height, double seconds, int fps,
                        bool withSound, bool indexFirst) {
    AVFormatContext* format = nullptr;
    const auto endsWith = [&path](const char* end) {
        const size_t n = std::strlen(end);
        // The size check keeps the subtraction from wrapping for short paths; a path that is
        // nothing but the ending does not match.
        return path.size() > n && path.compare(path.size() - n, n, end) == 0;
    };
    const char* container = endsWith(".ts") ? "mpegts" : endsWith(".mkv") ? "matroska" : "mp4";
    check(avformat_alloc_output_context2(&format, nullptr, container, path.c_str()), "container");
    const AVCodec* videoCodec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    AVStream* videoStream = avformat_new_stream(format, nullptr);
    AVCodecContext* video = avcodec_alloc_context3(videoCodec);
    video->width = width;
    video->height = height;
    video->pix_fmt = AV_PIX_FMT_YUV420P;
    video->time_base = {1, fps};
    video->framerate = {fps, 1};
    video->gop_size = 12;
    // Allows half a bit per pixel: 64 x 48 at 25 fps gives 38400 bits per second. The cast comes
    // first so that the product is formed in 64 bits.
    video->bit_rate = static_cast<int64_t>(width) * height * fps / 2;
    // Containers such as MP4 keep the codec's setup data in their own header instead of in the
    // packets. The flag works only if set before avcodec_open2.
    if (format->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    check(avcodec_open2(video, videoCodec, nullptr), "video encoder");
    check(avcodec_parameters_from_context(videoStream->codecpar, video), "video parameters");
    // This is only a wish: writing the header may replace it, which is why drain reads the
    // stream's value for each packet.
    videoStream->time_base = video->time_base;

    AVCodecContext* audio = nullptr;
    AVStream* audioStream = nullptr;
    if (withSound) {
        const AVCodec* audioCodec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        audioStream = avformat_new_stream(format, nullptr);
        audio = avcodec_alloc_context3(audioCodec);
        audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
        audio->sample_rate = 44100;
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        av_channel_layout_copy(&audio->ch_layout, &mono);
        audio->bit_rate = 64000;
        audio->time_base = {1, 44100};
        if (format->oformat->flags & AVFMT_GLOBALHEADER) audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        check(avcodec_open2(audio, audioCodec, nullptr), "audio encoder");
        check(avcodec_parameters_from_context(audioStream->codecpar, audio), "audio parameters");
        audioStream->time_base = audio->time_base;
    }
    check(avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE), "open");
    AVDictionary* options = nullptr;
    if (indexFirst) av_dict_set(&options, "movflags", "+faststart", 0);
    const int written = avformat_write_header(format, &options);
    // Options the muxer did not take are left in the dictionary. Freeing it before the check also
    // covers a failed header.
    av_dict_free(&options);
    check(written, "header");

    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    // The buffer's size is worked out from the format, width and height, so those have to be set
    // before this call.
    check(av_frame_get_buffer(frame, 0), "frame");
    const std::vector<uint8_t> rgba = colourBars(width, height);
    SwsContext* sws = sws_getContext(width, height, AV_PIX_FMT_RGBA, width, height, AV_PIX_FMT_YUV420P,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr);
    const uint8_t* src[1] = {rgba.data()};
    const int srcStride[1] = {width * 4};
    // The fraction is cut off: 0.4 s at 25 fps gives 10 frames.
    const int frames = static_cast<int>(seconds * fps);
    for (int i = 0; i < frames; ++i) {
        // The encoder may still hold a reference to the last picture, so the frame needs a buffer
        // of its own before it is drawn again.
        check(av_frame_make_writable(frame), "writable");
        sws_scale(sws, src, srcStride, 0, height, frame->data, frame->linesize);
        frame->pts = i;
        check(avcodec_send_frame(video, frame), "video frame");
        drain(video, videoStream, format, packet);
    }
    // A null frame tells the encoder that the input has ended, and the drain then collects what it
    // held back. No frame may be sent after this.
    check(avcodec_send_frame(video, nullptr), "video flush");
    drain(video, videoStream, format, packet);

    if (audio) {
        AVFrame* sound = av_frame_alloc();
        sound->format = AV_SAMPLE_FMT_FLTP;
        sound->nb_samples = audio->frame_size;
        av_channel_layout_copy(&sound->ch_layout, &audio->ch_layout);
        sound->sample_rate = 44100;
        check(av_frame_get_buffer(sound, 0), "sound frame");
        const int64_t total = static_cast<int64_t>(seconds * 44100);
        // Blocks are always full, so the tone can run slightly past the end: 0.4 s is 17640
        // samples, which takes 18 blocks of 1024.
        for (int64_t at = 0; at < total; at += audio->frame_size) {
            check(av_frame_make_writable(sound), "sound writable");
            auto* samples = reinterpret_cast<float*>(sound->data[0]);
            // Counting from at + i keeps the 440 Hz wave continuous from one block to the next.
            for (int i = 0; i < audio->frame_size; ++i)
                samples[i] = 0.25f * static_cast<float>(
                                         std::sin(2 * M_PI * 440 * static_cast<double>(at + i) / 44100));
            // The audio time base is 1/44100, so the sample position serves as the timestamp.
            sound->pts = at;
            check(avcodec_send_frame(audio, sound), "sound");
            drain(audio, audioStream, format, packet);
        }
        check(avcodec_send_frame(audio, nullptr), "sound flush");
        drain(audio, audioStream, format, packet);
        av_frame_free(&sound);
    }
    // Has to follow both flushes and come before the file is closed, as the muxer may still write
    // held packets and its index here.
    check(av_write_trailer(format), "trailer");
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&video);
    // Without sound this pointer is null, which avcodec_free_context accepts.
    avcodec_free_context(&audio);
    // The file was opened here by hand, and avformat_free_context does not close it.
    avio_closep(&format->pb);
    avformat_free_context(format);
}

} // namespace pf::test
