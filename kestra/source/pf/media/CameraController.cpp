/*
 * Runs a V4L2 camera away from the caller's thread and hands its pictures to a listener and a
 * preview. Opening, starting, stopping and resizing are tasks that one queue thread runs in order,
 * each holding its Session so that close can let go of it while tasks still wait. A running
 * session has a second thread that reads I420 frames, converts them to NV12 and posts them to the
 * default EventProcessor, where the preview and listener receive them. Status messages take the
 * same route, and the shared m_alive flag turns events left over after destruction into no-ops.
 */
#include "pf/CameraController.h"

#include "CameraPreview.h"
#include "lang/Log.h"
#include "lang/event/EventProcessor.h"

#include <pthread.h>

#include <chrono>
#include <cstring>

namespace pf {

namespace {

// The timeout given to readFrame, so captureLoop can look at the capturing flag between frames and
// stopSession need not wait for a picture.
constexpr int FRAME_WAIT_MILLIS = 100;

// I420 (Y, then all Cb, then all Cr) to NV12 (Y, then Cb and Cr interleaved), of even sizes.
std::vector<uint8_t> toNV12(const std::vector<uint8_t>& i420, int width, int height) {
    const size_t ySize = static_cast<size_t>(width) * static_cast<size_t>(height);
    // Each chroma plane has a quarter of the luma samples. A 4x2 picture has 8 Y, 2 Cb and 2 Cr
    // bytes, and its output ends in Cb0 Cr0 Cb1 Cr1 from offset 8.
    const size_t cSize = ySize / 4;
    std::vector<uint8_t> nv12(ySize + 2 * cSize);
    std::memcpy(nv12.data(), i420.data(), ySize);
    const uint8_t* cb = i420.data() + ySize;
    const uint8_t* cr = cb + cSize;
    uint8_t* uv = nv12.data() + ySize;
    for (size_t i = 0; i < cSize; ++i) {
        uv[2 * i] = cb[i];
        uv[2 * i + 1] = cr[i];
    }
    return nv12;
}

} // namespace

const char* const CameraController::QUEUE_LABEL = "com.veltra.kestra.pf.Camera";

const std::map<std::string, Camera::Size>& CameraController::presetSizes() {
    static const std::map<std::string, Camera::Size> sizes{
        {"AVCaptureSessionPreset352x288", {352, 288}},
        {"AVCaptureSessionPreset640x480", {640, 480}},
        {"AVCaptureSessionPreset1280x720", {1280, 720}},
        {"AVCaptureSessionPreset1920x1080", {1920, 1080}},
        {"AVCaptureSessionPresetiFrame960x540", {960, 540}}};
    return sizes;
}

// The reverse of presetSizes, built once: "640x480" leads to AVCaptureSessionPreset640x480.
const std::map<std::string, std::string>& CameraController::presetsByText() {
    static const std::map<std::string, std::string> texts = [] {
        std::map<std::string, std::string> out;
        for (const auto& [preset, size] : presetSizes())
            out[std::to_string(size.width) + "x" + std::to_string(size.height)] = preset;
        return out;
    }();
    return texts;
}

std::shared_ptr<v4l2::CaptureDevice> CameraController::getCameraDeviceWithPosition(int position) {
    const auto devices = v4l2::listDevices();
    if (devices.empty()) return nullptr;
    // No device reports a position here, so only 0 (unspecified) matches: the others take the last.
    return position == 0 ? devices.front() : devices.back();
}

// Values from 1 to 4 pass unchanged; anything else, 0 included, becomes 1.
int CameraController::convertDeviceOrientation(int orientation) {
    return orientation >= 1 && orientation <= 4 ? orientation : 1;
}

int CameraController::convertInterfaceOrientation(int orientation) {
    return orientation >= 1 && orientation <= 4 ? orientation : 1;
}

CameraController::CameraController(CameraListener* listener) : m_listener(listener) {
    // Started in the body, when the members that queueLoop uses are already initialised.
    m_queueThread = std::thread([this] {
        // Linux refuses thread names over 15 characters, so the label is cut to "com.veltra.kest".
        pthread_setname_np(pthread_self(), std::string(QUEUE_LABEL).substr(0, 15).c_str());
        queueLoop();
    });
}

CameraController::~CameraController() {
    *m_alive = false;
    // Queues the stopping and closing of the device. This must come before m_quit, because the
    // queue thread finishes the waiting tasks and then leaves.
    close();
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_cv.notify_all();
    }
    m_queueThread.join();
}

void CameraController::queue(std::function<void()> task) {
    std::lock_guard lock(m_mutex);
    m_tasks.push_back(std::move(task));
    m_cv.notify_all();
}

void CameraController::queueLoop() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_cv.wait(lock, [&] { return m_quit || !m_tasks.empty(); });
        // Reached with no tasks only when quitting, so tasks queued before m_quit are still run.
        if (m_tasks.empty()) return;
        std::function<void()> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        // Set under the same lock that removes the task; otherwise drainQueue could see an empty
        // queue while the last task is still running.
        m_busy = true;
        // Tasks lock m_mutex themselves, for example in startSession, so it must be free while
        // they run.
        lock.unlock();
        task();
        lock.lock();
        m_busy = false;
        m_cv.notify_all();
    }
}

// Must not be called from a task: m_busy stays true until that task returns, so the wait would
// never end.
void CameraController::drainQueue() {
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [&] { return m_tasks.empty() && !m_busy; });
}

void CameraController::reportStatus(int code, const std::string& message) {
    std::shared_ptr<bool> alive = m_alive;
    lang::event::EventProcessor::getDefault()->enqueue(
        0,
        [this, alive, code, message] {
            // Tested when the event runs, not when it is posted, so a message still waiting when
            // close is called is dropped.
            if (*alive && m_listener && m_enableListener) m_listener->onStatus(code, message);
        },
        0);
}

void CameraController::open(const std::shared_ptr<v4l2::CaptureDevice>& device) {
    auto session = std::make_shared<Session>();
    session->device = device;
    m_captureSession = session;
    m_enableListener = true;
    queue([this, session] {
        if (session->device && session->device->open()) {
            session->inputAdded = true;
            reportStatus(0, "Camera successfully initialized");
        } else {
            reportStatus(2, "Camera initialization failed, unable to add input");
        }
    });
    // Its task lands behind the opening task, so inputAdded is settled by then. A failed opening
    // therefore reports status 2 and then 3.
    startCapture();
}

void CameraController::close() {
    // Goes first so that its stop task runs before the device is closed below.
    stopCapture();
    m_enableListener = false;
    // Moving leaves m_captureSession empty, so a second close finds no session and returns.
    std::shared_ptr<Session> session = std::move(m_captureSession);
    if (!session) return;
    queue([session] {
        if (session->inputAdded && session->device) session->device->close();
        session->inputAdded = false;
    });
}

void CameraController::startCapture() {
    std::shared_ptr<Session> session = m_captureSession;
    if (!session) return;
    {
        std::lock_guard lock(m_mutex);
        m_previewLayer = true;
        if (!m_preview) m_preview = std::make_unique<CameraPreview>();
        // The bounds are kept by the controller, so a preview made after a stop gets the earlier
        // ones.
        m_preview->setBounds(m_previewBounds);
    }
    queue([this, session] {
        if (!session->hasOutput && session->inputAdded) session->hasOutput = true;
        if (session->hasOutput)
            startSession(session);
        else
            reportStatus(3, "Failed at setting the output");
    });
}

void CameraController::stopCapture() {
    {
        std::lock_guard lock(m_mutex);
        // The flag marks capture as requested, so a repeated stop returns without queueing
        // anything.
        if (!m_previewLayer) return;
        m_previewLayer = false;
        m_preview.reset();
    }
    std::shared_ptr<Session> session = m_captureSession;
    if (!session) return;
    queue([this, session] {
        session->hasOutput = false;
        if (session->running) stopSession(session);
    });
}

// Runs on the queue thread. The size is set before the device starts, and a session that is
// already running is left alone.
void CameraController::startSession(const std::shared_ptr<Session>& session) {
    if (session->running) return;
    if (!session->device->setSize(session->size) || !session->device->start()) {
        reportStatus(1, "Camera capture could not be started");
        return;
    }
    session->running = true;
    {
        std::lock_guard lock(m_mutex);
        // Restarts after a change of resolution count as well.
        ++m_starts;
    }
    // Must be true before the thread exists, or captureLoop could end at its first test.
    session->capturing = true;
    // A raw pointer is enough because stopSession joins the thread. If the thread held a shared
    // one, it could drop the last reference and destroy its own joinable std::thread, which
    // terminates the program.
    Session* raw = session.get();
    session->capture = std::thread([this, raw] { captureLoop(raw); });
}

void CameraController::stopSession(const std::shared_ptr<Session>& session) {
    session->capturing = false;
    // Joined before the device is stopped, so no readFrame is under way at that moment.
    if (session->capture.joinable()) session->capture.join();
    session->device->stop();
    session->running = false;
}

void CameraController::captureLoop(Session* session) {
    std::vector<uint8_t> i420;
    const std::shared_ptr<bool> alive = m_alive;
    while (session->capturing) {
        Camera::Size size;
        if (!session->device->readFrame(i420, size, FRAME_WAIT_MILLIS)) continue;
        // Buffers that do not hold one picture of the size set are dropped.
        const Camera::Size want = session->size;
        // Chroma is halved in both directions, hence the even sizes. A 640x480 picture must have
        // 307200 * 3 / 2 = 460800 bytes; toNV12 relies on this length and does not check it.
        if (!(size == want) || want.width % 2 || want.height % 2 ||
            i420.size() != static_cast<size_t>(want.width) * static_cast<size_t>(want.height) * 3 / 2)
            continue;
        // Shared so that copies of the event do not copy the pixels, and the buffer lives until
        // the event is gone.
        auto nv12 = std::make_shared<std::vector<uint8_t>>(toNV12(i420, want.width, want.height));
        lang::event::EventProcessor::getDefault()->enqueue(
            0,
            [this, alive, nv12, want] {
                if (*alive && m_preview) m_preview->setFrame(*nv12, want.width, want.height);
                if (*alive && m_listener && m_enableListener)
                    m_listener->onFrame(nv12->data(), nv12->size(), want.width, want.height);
            },
            0);
        std::lock_guard lock(m_mutex);
        // Counted after posting: a waiter knows that the event is queued, not that the listener
        // has had it.
        ++m_framesPosted;
        m_framesCv.notify_all();
    }
}

// The count is a running total over the controller's life, not a number of further frames. Returns
// false when the time runs out first.
bool CameraController::waitForFramesPosted(int64_t count, int timeoutMillis) const {
    std::unique_lock lock(m_mutex);
    return m_framesCv.wait_for(lock, std::chrono::milliseconds(timeoutMillis),
                               [&] { return m_framesPosted >= count; });
}

std::vector<Camera::Size> CameraController::getSupportedImageResolutions() const {
    std::vector<Camera::Size> sizes;
    if (!m_captureSession || !m_captureSession->device) return sizes;
    // The map is ordered by preset name, not by size, so 1280x720 comes before 352x288.
    for (const auto& [preset, size] : presetSizes())
        if (m_captureSession->device->supportsSize(size)) sizes.push_back(size);
    return sizes;
}

// True means only that the text names a preset. Whether the device supports it is found out later
// on the queue, and a refusal arrives as status 1.
bool CameraController::setImageResolution(const std::string& text) {
    const auto found = presetsByText().find(text);
    if (found == presetsByText().end()) return false;
    const Camera::Size size = presetSizes().at(found->second);
    std::shared_ptr<Session> session = m_captureSession;
    if (!session) return true;
    queue([this, session, size] {
        if (!session->device || !session->device->supportsSize(size)) {
            reportStatus(1, "Setting camera resolution failed");
            return;
        }
        if (session->running) {
            // captureLoop reads the size without a lock, so its thread must have ended before the
            // size changes. The restart then passes the new size to the device.
            stopSession(session);
            session->size = size;
            startSession(session);
        } else {
            session->size = size;
        }
    });
    return true;
}

void CameraController::setPreviewBounds(const CameraRect& pixels, float screenScale) {
    // Turns pixels into units of the screen scale: at scale 2 a width of 640 becomes 320. A zero
    // or negative scale counts as 1, which avoids dividing by zero.
    const float scale = screenScale > 0 ? screenScale : 1;
    std::lock_guard lock(m_mutex);
    m_previewBounds = {pixels.x / scale, pixels.y / scale, pixels.width / scale, pixels.height / scale};
    if (m_preview) m_preview->setBounds(m_previewBounds);
}

// The flag is set by queue tasks, so right after open it may still be false; drainQueue waits for
// them.
bool CameraController::isRunning() const {
    return m_captureSession && m_captureSession->running;
}

int CameraController::getStartCount() const {
    std::lock_guard lock(m_mutex);
    return m_starts;
}

} // namespace pf
