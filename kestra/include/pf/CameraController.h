#pragma once

#include "pf/Camera.h"
#include "pf/v4l2/CaptureDevice.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pf {

class CameraPreview;

struct CameraRect {
    float x = 0, y = 0, width = 0, height = 0;
    bool operator==(const CameraRect&) const = default;
};

// Opens a capture device, hands its frames (repacked from I420 to NV12) and status reports to a
// listener on the main thread (queue 0 of the default event processor) and switches among the fixed
// resolutions. Session changes run in order on the camera queue, a thread of its own.
class CameraController {
public:
    // The session presets: the sizes by preset name, and the texts ("640x480") naming them.
    static const std::map<std::string, Camera::Size>& presetSizes();
    static const std::map<std::string, std::string>& presetsByText();
    static const char* const QUEUE_LABEL;

    // Position 0 takes the first device; any other the first with that position, which no device
    // has here, so the last one. Null without devices.
    static std::shared_ptr<v4l2::CaptureDevice> getCameraDeviceWithPosition(int position);
    static int convertDeviceOrientation(int orientation);
    static int convertInterfaceOrientation(int orientation);

    explicit CameraController(CameraListener* listener);
    ~CameraController();
    CameraController(const CameraController&) = delete;
    CameraController& operator=(const CameraController&) = delete;

    void open(const std::shared_ptr<v4l2::CaptureDevice>& device);
    void close();
    void startCapture();
    void stopCapture();
    std::vector<Camera::Size> getSupportedImageResolutions() const;
    bool setImageResolution(const std::string& text);
    void setPreviewBounds(const CameraRect& pixels, float screenScale);
    CameraRect getPreviewBounds() const { return m_previewBounds; }

    CameraListener* m_listener;
    bool m_enableListener = true;

    // Waits until every task queued so far has run on the camera queue.
    void drainQueue();
    bool isRunning() const;
    // Sessions started so far (a resolution change restarts a running one).
    int getStartCount() const;
    // Waits until count frames have been posted to the main thread in all; false after timeoutMillis.
    bool waitForFramesPosted(int64_t count, int timeoutMillis) const;

private:
    struct Session {
        std::shared_ptr<v4l2::CaptureDevice> device;
        bool inputAdded = false;
        bool hasOutput = false;
        std::atomic<bool> running{false};
        Camera::Size size{640, 480};
        std::thread capture;
        std::atomic<bool> capturing{false};
    };

    void queue(std::function<void()> task);
    void queueLoop();
    void captureLoop(Session* session);
    void reportStatus(int code, const std::string& message);
    void startSession(const std::shared_ptr<Session>& session);
    void stopSession(const std::shared_ptr<Session>& session);

    std::shared_ptr<Session> m_captureSession;
    bool m_previewLayer = false;
    // The preview layer: drawn by the shell at the preview bounds while capturing.
    std::unique_ptr<CameraPreview> m_preview;
    CameraRect m_previewBounds{0, 0, 1, 1};
    // Ends deliveries to the main thread once the controller is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_tasks;
    bool m_busy = false;
    bool m_quit = false;
    int m_starts = 0;
    int64_t m_framesPosted = 0;
    mutable std::condition_variable m_framesCv;
    std::thread m_queueThread;
};

} // namespace pf
