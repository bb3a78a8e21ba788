// What the demo's benchmarks share: the headless screen the frames are drawn on and a clock of their
// wall and CPU time.
#pragma once

#include "gr/Context.h"
#include "gr/egl/ContextMaker.h"
#include "gr/gles2/GL_Context.h"
#include "gr/gles2/GL_StateCache.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>

namespace demo_bench {

constexpr int WIDTH = 1024, HEIGHT = 768;

struct Screen {
    Screen() {
        gr::gles2::GL_StateCache::current() = gr::gles2::GL_StateCache();
        context = gr::gles2::createContext(
            WIDTH, HEIGHT, gr::Context::PORTRAIT, [this] { drawCalls = context->getStatistics().drawCalls; },
            nullptr);
    }
    std::unique_ptr<gr::egl::ContextMaker> maker = gr::egl::ContextMaker::makeHeadless(WIDTH, HEIGHT);
    lang::Ptr<gr::gles2::GL_Context> context;
    // Of the last presented frame.
    uint64_t drawCalls = 0;
};

inline double cpuMs(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Wall time, the calling thread's CPU time and the whole process's CPU time (the rasteriser's and every
// other thread's too) of the timed frames, which end with the driver's work done.
class FrameClock {
public:
    void start() {
        m_start = std::chrono::steady_clock::now();
        m_threadStart = cpuMs(CLOCK_THREAD_CPUTIME_ID);
        m_processStart = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
    }
    void stop(int frames) {
        m_total += std::chrono::steady_clock::now() - m_start;
        m_threadMs += cpuMs(CLOCK_THREAD_CPUTIME_ID) - m_threadStart;
        m_processMs += cpuMs(CLOCK_PROCESS_CPUTIME_ID) - m_processStart;
        m_frames += frames;
    }
    // Per frame.
    double frameMs() const { return std::chrono::duration<double, std::milli>(m_total).count() / m_frames; }
    double threadCpuMs() const { return m_threadMs / m_frames; }
    double processCpuMs() const { return m_processMs / m_frames; }

private:
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::duration m_total{};
    double m_threadStart = 0, m_threadMs = 0, m_processStart = 0, m_processMs = 0;
    int m_frames = 0;
};

} // namespace demo_bench
