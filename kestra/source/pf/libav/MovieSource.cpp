#include "pf/libav/MovieSource.h"

#include "lang/Log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>

namespace pf::libav {

namespace {

// Decoded pictures kept ahead of playback, at most this many bytes.
constexpr size_t MAX_QUEUED_BYTES = 64u << 20;
// A network movie can play through once this much is decoded ahead.
constexpr double PLAY_THROUGH_SECONDS = 2.0;
constexpr size_t SWS_OUTPUT_SLACK = 256;
// What a network load reads to learn the streams before decoding.
constexpr int64_t NETWORK_PROBE_BYTES = 256 << 10;
constexpr int64_t NETWORK_PROBE_SECONDS = 1;
// A stalled stream: no byte for as long as libav's network reads wait between looks at the interrupt.
constexpr std::chrono::milliseconds PROBE_IDLE{100};
// A file whose packets end more than this short of its declared length was cut.
constexpr double CUT_TOLERANCE_SECONDS = 1.0;
// Bytes of sound kept ahead before the worker waits for playback.
constexpr size_t MAX_QUEUED_SAMPLES = MovieSource::SAMPLE_RATE * 2 * 4;

struct Resources {
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    SwsContext* sws = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    ~Resources() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&swr);
        sws_freeContext(sws);
        avcodec_free_context(&audio);
        avcodec_free_context(&video);
        avformat_close_input(&format);
    }
};

double seconds(int64_t pts, AVRational base) {
    if (pts == AV_NOPTS_VALUE) return -1;
    return static_cast<double>(pts) * av_q2d(base);
}

AVCodecContext* openDecoder(AVStream* stream, int& error) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) {
        error = AVERROR_DECODER_NOT_FOUND;
        return nullptr;
    }
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context) {
        error = AVERROR(ENOMEM);
        return nullptr;
    }
    error = avcodec_parameters_to_context(context, stream->codecpar);
    if (error >= 0) {
        context->thread_count = 1;
        error = avcodec_open2(context, codec, nullptr);
    }
    if (error < 0) avcodec_free_context(&context);
    return context;
}

// Whether the file ends before the data its index names: a cut download or copy. Containers without
// an index, or a source of unknown size, cannot tell.
bool endsBeforeItsIndex(AVFormatContext* format, const AVStream* stream) {
    const int64_t size = format->pb ? avio_size(format->pb) : -1;
    const int count = stream ? avformat_index_get_entries_count(stream) : 0;
    if (size <= 0 || count <= 0) return false;
    const AVIndexEntry* last = avformat_index_get_entry(const_cast<AVStream*>(stream), count - 1);
    return last && last->pos >= 0 && last->pos + last->size > size;
}

// Where a packet ends, in seconds from its stream's start; -1 when it carries no time.
double packetEnd(const AVPacket* packet, const AVStream* stream) {
    const int64_t at = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (at == AV_NOPTS_VALUE) return -1;
    double end = seconds(at + std::max<int64_t>(packet->duration, 0), stream->time_base);
    if (stream->start_time != AV_NOPTS_VALUE) end -= seconds(stream->start_time, stream->time_base);
    return end;
}

// Whether the file's packets end well short of the length its header declares: a cut file whose
// container keeps no index before its data to tell (a Matroska file's is at its end). A length
// libav estimated rather than read declares nothing.
bool endsBeforeItsLength(const AVFormatContext* format, double demuxedUntil) {
    if (format->duration_estimation_method != AVFMT_DURATION_FROM_STREAM ||
        format->duration == AV_NOPTS_VALUE || format->duration <= 0 || demuxedUntil < 0)
        return false;
    return demuxedUntil + CUT_TOLERANCE_SECONDS < static_cast<double>(format->duration) / AV_TIME_BASE;
}

} // namespace

int interruptCallback(void* opaque) {
    auto* source = static_cast<MovieSource*>(opaque);
    if (source->m_abort.load()) return 1;
    // An ended probe stops only once the stream stalls, so that every byte that arrived is used.
    return source->m_probeEnded.load() && source->probeIsIdle() ? 1 : 0;
}

bool MovieSource::probeIsIdle() {
    const int64_t bytes = m_probed && m_probed->pb ? m_probed->pb->bytes_read : 0;
    const auto now = std::chrono::steady_clock::now();
    if (bytes != m_probedBytes) {
        m_probedBytes = bytes;
        m_probedProgress = now;
        return false;
    }
    return now - m_probedProgress >= PROBE_IDLE;
}

int finishReasonOf(int error) {
    if (error == AVERROR(ENETUNREACH) || error == AVERROR(ENETDOWN)) return 4;
    return 6;
}

MovieSource::MovieSource(std::string url, bool local, double startPosition, std::function<void()> onChange,
                         Whitelists whitelists)
    : m_url(std::move(url)), m_local(local), m_startPosition(std::max(0.0, startPosition)),
      m_onChange(std::move(onChange)), m_whitelists(std::move(whitelists)) {
    m_thread = std::thread([this] { run(); });
}

MovieSource::~MovieSource() {
    abort();
    if (m_thread.joinable()) m_thread.join();
}

void MovieSource::abort() {
    m_abort = true;
    std::lock_guard lock(m_mutex);
    m_cv.notify_all();
}

bool MovieSource::endProbe() {
    std::lock_guard lock(m_mutex);
    if (!m_probing) return false;
    m_probeEnded = true;
    return true;
}

bool MovieSource::isProbing() const {
    std::lock_guard lock(m_mutex);
    return m_probing;
}

MovieSource::Status MovieSource::getStatus() const {
    std::lock_guard lock(m_mutex);
    return m_status;
}

bool MovieSource::takeFrame(double time, VideoFrame& frame) {
    std::lock_guard lock(m_mutex);
    bool found = false;
    while (!m_frames.empty() && m_frames.front().time <= time) {
        frame = std::move(m_frames.front());
        m_frames.pop_front();
        found = true;
    }
    if (found) m_cv.notify_all();
    return found;
}

bool MovieSource::hasFrameAfter(double time) const {
    std::lock_guard lock(m_mutex);
    return !m_frames.empty() && m_frames.back().time > time;
}

std::vector<int16_t> MovieSource::takeAudio() {
    std::lock_guard lock(m_mutex);
    std::vector<int16_t> out;
    out.swap(m_audio);
    m_cv.notify_all();
    return out;
}

uint64_t MovieSource::waitForChange(uint64_t seen, int timeoutMillis) const {
    std::unique_lock lock(m_mutex);
    m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMillis), [&] { return m_changes != seen; });
    return m_changes;
}

uint64_t MovieSource::getChangeCount() const {
    std::lock_guard lock(m_mutex);
    return m_changes;
}

void MovieSource::changed() {
    ++m_changes;
    m_cv.notify_all();
}

void MovieSource::fail(int error) {
    {
        std::lock_guard lock(m_mutex);
        if (m_status.loadState != PLAYABLE && m_status.loadState != PLAY_THROUGH) m_status.loadState = FAILED;
        m_status.error = error;
    }
    report();
}

void MovieSource::report() {
    // The main thread hears of it before a waiter wakes, so a waiter's next tick sees the report.
    if (m_onChange) m_onChange();
    std::lock_guard lock(m_mutex);
    changed();
}

void MovieSource::run() {
    Resources r;
    if (!r.packet || !r.frame) return fail(AVERROR(ENOMEM));
    r.format = avformat_alloc_context();
    if (!r.format) return fail(AVERROR(ENOMEM));
    r.format->interrupt_callback = {interruptCallback, this};
    if (!m_local) {
        // libav's own probe reads up to 5 MB or 5 s of a stream before its first picture, and finds a
        // transport stream's length by reading its end, so a server that stalls after a playable start
        // would leave nothing to play: a short probe that stays at the start lets it begin.
        r.format->format_probesize = NETWORK_PROBE_BYTES;
        r.format->probesize = NETWORK_PROBE_BYTES;
        r.format->max_analyze_duration = NETWORK_PROBE_SECONDS * AV_TIME_BASE;
        r.format->skip_estimate_duration_from_pts = 1;
    }
    AVDictionary* options = nullptr;
    if (!m_whitelists.protocols.empty()) av_dict_set(&options, "protocol_whitelist", m_whitelists.protocols.c_str(), 0);
    if (!m_whitelists.formats.empty()) av_dict_set(&options, "format_whitelist", m_whitelists.formats.c_str(), 0);
    // On failure libavformat frees the context and leaves the pointer null.
    int error = avformat_open_input(&r.format, m_url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (error < 0) return fail(error);
    {
        std::lock_guard lock(m_mutex);
        m_probing = true;
        changed();
    }
    m_probed = r.format;
    // Gone before the format it points at.
    const std::unique_ptr<AVFormatContext*, void (*)(AVFormatContext**)> forgetProbed(
        &m_probed, [](AVFormatContext** probed) { *probed = nullptr; });
    error = avformat_find_stream_info(r.format, nullptr);
    // A probe ended on a stall makes what arrived the movie: later reads stop where the stream stalls
    // again, as the demuxer may go back to the network.
    const bool stalled = !m_abort && r.format->pb && r.format->pb->error == AVERROR_EXIT;
    {
        std::lock_guard lock(m_mutex);
        m_probing = false;
        if (!stalled) m_probeEnded = false;
    }
    if (error < 0) return fail(error);

    const int videoIndex = av_find_best_stream(r.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (videoIndex < 0) return fail(videoIndex);
    AVStream* videoStream = r.format->streams[videoIndex];
    const AVCodecParameters* par = videoStream->codecpar;
    if (par->width <= 0 || par->height <= 0 || par->width > MAX_DIMENSION || par->height > MAX_DIMENSION ||
        av_image_check_size(static_cast<unsigned>(par->width), static_cast<unsigned>(par->height), 0,
                            nullptr) < 0)
        return fail(AVERROR_INVALIDDATA);
    if (!(r.video = openDecoder(videoStream, error))) return fail(error);

    const int audioIndex = av_find_best_stream(r.format, AVMEDIA_TYPE_AUDIO, -1, videoIndex, nullptr, 0);
    AVStream* audioStream = audioIndex >= 0 ? r.format->streams[audioIndex] : nullptr;
    if (audioStream) {
        int audioError = 0;
        r.audio = openDecoder(audioStream, audioError);
        if (r.audio) {
            AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
            if (swr_alloc_set_opts2(&r.swr, &stereo, AV_SAMPLE_FMT_S16, SAMPLE_RATE, &r.audio->ch_layout,
                                    r.audio->sample_fmt, r.audio->sample_rate, 0, nullptr) < 0 ||
                swr_init(r.swr) < 0) {
                swr_free(&r.swr);
                avcodec_free_context(&r.audio);
            }
        }
        if (!r.audio)
            KESTRA_LOG("VideoPlayer", lang::log::WARNING, "The movie's sound cannot be decoded: %s",
                       m_url.c_str());
    }
    m_hasAudio = r.audio != nullptr;

    {
        std::lock_guard lock(m_mutex);
        if (r.format->duration != AV_NOPTS_VALUE && r.format->duration > 0)
            m_status.duration = static_cast<double>(r.format->duration) / AV_TIME_BASE;
        const size_t frameBytes = static_cast<size_t>(par->width) * static_cast<size_t>(par->height) * 4;
        m_capacity = std::clamp<size_t>(MAX_QUEUED_BYTES / frameBytes, 2, 120);
    }
    if (m_startPosition > 0)
        av_seek_frame(r.format, -1, static_cast<int64_t>(m_startPosition * AV_TIME_BASE),
                      AVSEEK_FLAG_BACKWARD);

    double frameStep = 1.0 / 30;
    if (videoStream->avg_frame_rate.num > 0 && videoStream->avg_frame_rate.den > 0)
        frameStep = 1.0 / av_q2d(videoStream->avg_frame_rate);
    double lastTime = -1;

    // Status after a picture or at the end: playable with the first, play-through when local or
    // two seconds are decoded ahead of the first, or when nothing more can be buffered.
    auto update = [&](bool end, int damage = 0) {
        bool notify = false;
        {
            std::lock_guard lock(m_mutex);
            Status& s = m_status;
            const LoadState before = s.loadState;
            const bool anyFrame = lastTime >= 0;
            if (end) s.endOfStream = true;
            if (damage != 0) s.error = damage;
            if (anyFrame && s.loadState == LOADING) s.loadState = PLAYABLE;
            if (anyFrame && s.loadState == PLAYABLE &&
                (m_local || end || m_frames.size() >= m_capacity ||
                 lastTime - m_frames.front().time >= PLAY_THROUGH_SECONDS))
                s.loadState = PLAY_THROUGH;
            if (end && !anyFrame) {
                s.loadState = FAILED;
                if (s.error == 0) s.error = AVERROR_INVALIDDATA;
            }
            s.bufferedUntil = std::max(s.bufferedUntil, lastTime);
            // Only load-state changes reach the main thread; the end is seen by polling.
            notify = before != s.loadState;
            if (!notify) changed();
        }
        if (notify) report();
    };

    auto pushPicture = [&](AVFrame* f) -> bool {
        if (f->width != par->width || f->height != par->height || f->width <= 0 || f->height <= 0)
            return true;
        double t = seconds(f->best_effort_timestamp, videoStream->time_base);
        if (t < 0) t = lastTime < 0 ? 0 : lastTime + frameStep;
        if (videoStream->start_time != AV_NOPTS_VALUE)
            t -= seconds(videoStream->start_time, videoStream->time_base);
        if (t + frameStep * 0.5 < m_startPosition) return true;
        r.sws =
            sws_getCachedContext(r.sws, f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width,
                                 f->height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!r.sws) return true;
        VideoFrame out;
        out.time = t;
        out.width = f->width;
        out.height = f->height;
        const size_t bytes = static_cast<size_t>(f->width) * static_cast<size_t>(f->height) * 4;
        // libswscale's vector code may write a little past the last row's end.
        out.rgba.resize(bytes + SWS_OUTPUT_SLACK);
        uint8_t* planes[4] = {out.rgba.data(), nullptr, nullptr, nullptr};
        int strides[4] = {f->width * 4, 0, 0, 0};
        sws_scale(r.sws, f->data, f->linesize, 0, f->height, planes, strides);
        out.rgba.resize(bytes);
        {
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [&] { return m_abort || m_frames.size() < m_capacity; });
            if (m_abort) return false;
            m_frames.push_back(std::move(out));
        }
        lastTime = std::max(lastTime, t);
        update(false);
        return true;
    };

    auto pushSound = [&](AVFrame* f) {
        // The resampler was set up for the stream's first format; frames that differ are dropped.
        if (f->format != r.audio->sample_fmt || f->sample_rate != r.audio->sample_rate ||
            f->ch_layout.nb_channels != r.audio->ch_layout.nb_channels)
            return;
        const int outCount = swr_get_out_samples(r.swr, f->nb_samples);
        if (outCount <= 0) return;
        std::vector<int16_t> samples(static_cast<size_t>(outCount) * 2);
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(samples.data())};
        const int got =
            swr_convert(r.swr, out, outCount, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
        if (got <= 0) return;
        std::unique_lock lock(m_mutex);
        // Sound waits for playback only while pictures are queued too, so neither starves the other.
        m_cv.wait(lock, [&] { return m_abort || m_audio.size() < MAX_QUEUED_SAMPLES || m_frames.empty(); });
        m_audio.insert(m_audio.end(), samples.begin(), samples.begin() + got * 2);
    };

    // Sends one packet (null flushes) and drains the decoder.
    auto decode = [&](AVCodecContext* codec, const AVPacket* packet, bool picture) -> bool {
        if (avcodec_send_packet(codec, packet) < 0 && packet) return true; // a damaged packet is skipped
        while (!m_abort) {
            const int got = avcodec_receive_frame(codec, r.frame);
            if (got < 0) break;
            bool keep = true;
            if (picture)
                keep = pushPicture(r.frame);
            else
                pushSound(r.frame);
            av_frame_unref(r.frame);
            if (!keep) return false;
        }
        return !m_abort;
    };

    int damage = 0;
    double demuxedUntil = -1;
    while (!m_abort) {
        error = av_read_frame(r.format, r.packet);
        if (error == AVERROR_EOF) break;
        if (error < 0) {
            if (m_abort) return;
            // A damaged or cut container after the first picture ends the movie where it breaks: what
            // was read plays, and the end carries the error.
            if (lastTime >= 0 && error == AVERROR_INVALIDDATA) {
                damage = error;
                break;
            }
            if (stalled) break;
            return fail(error);
        }
        demuxedUntil = std::max(demuxedUntil, packetEnd(r.packet, r.format->streams[r.packet->stream_index]));
        bool keep = true;
        if (r.packet->stream_index == videoIndex)
            keep = decode(r.video, r.packet, true);
        else if (r.audio && r.packet->stream_index == audioIndex)
            keep = decode(r.audio, r.packet, false);
        av_packet_unref(r.packet);
        if (!keep) return;
    }
    if (m_abort) return;
    if (damage == 0 && stalled) damage = AVERROR(ETIMEDOUT);
    if (damage == 0 && lastTime >= 0 &&
        (endsBeforeItsIndex(r.format, videoStream) ||
         (r.audio && endsBeforeItsIndex(r.format, audioStream)) ||
         endsBeforeItsLength(r.format, demuxedUntil)))
        damage = AVERROR_INVALIDDATA;
    if (!decode(r.video, nullptr, true)) return;
    if (r.audio) decode(r.audio, nullptr, false);
    update(true, damage);
}

} // namespace pf::libav
