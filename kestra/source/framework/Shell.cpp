/*
 * Runs the application on a host through launch, activation, frames, input, URLs and termination.
 * didFinishLaunching builds the parts in the order they depend on each other and ends with the
 * application from the factory; teardown releases them. Frames pass through update, which runs
 * while m_displayLink is set, and finished ones go through present. startUpdate and stopUpdate
 * switch that flag together with the application's activation, and they are reached both from the
 * host's activity changes and from the application's own pauses.
 */
#include "framework/Shell.h"

#include "CrashSignals.h"
#include "framework/GLView.h"
#include "framework/GLViewController.h"
#include "framework/LinuxOSInterface.h"
#include "framework/Overlay.h"
#include "framework/VlxGameControllerHandler.h"
#include "io/IOException.h"
#include "io/PathName.h"
#include "io/Roots.h"
#include "lang/Exception.h"
#include "lang/Log.h"
#include "lang/event/EventProcessor.h"
#include "loggers/CrashLogger.h"
#include "net/HttpTaskQueue.h"
#include "pf/AppSettings.h"
#include "pf/DeviceInfo.h"
#include "pf/KeychainAccessController.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <unistd.h>

namespace framework {

namespace {

const char* TAG = "AppController";
// The previous run's description goes to the log; a longer one keeps its latest lines.
const std::streamoff MAX_CRASH_TEXT = 256 * 1024;

std::string withTrailingSlash(std::string path) {
    // An empty path stays empty instead of becoming "/", the file system root; setUpRoots then
    // makes no folder for it.
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

std::string toLower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

void makeFolder(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    // A folder that already exists sets no error here, so calling this on every launch is fine.
    if (error)
        throw io::IOException(lang::Format("Could not create folder {0} ({1})", path, error.message()));
}

// A folder the program's stores write into: made when missing and tried with a file of its own, so that
// one that takes no file is named once, here, rather than by each store that then fails in it.
void makeWritableFolder(const std::string& path, const char* what) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    std::string reason;
    // When something already exists at the path, the verdict is left to the probe below, which
    // finds out whether a file can be made there.
    if (error && error != std::errc::file_exists) {
        reason = error.message();
    } else {
        // mkstemp writes the unique name over the X's, hence a modifiable string. The path must
        // end in a slash, as setUpRoots ensures, or the probe would land beside the folder instead
        // of in it.
        std::string probe = path + ".write-test-XXXXXX";
        const int fd = mkstemp(probe.data());
        if (fd >= 0) {
            close(fd);
            unlink(probe.c_str());
            return;
        }
        reason = std::strerror(errno);
    }
    throw io::IOException(lang::Format("The {0} {1} cannot be written: {2}", what, path, reason));
}

lang::event::EventProcessor& events() {
    return *lang::event::EventProcessor::getDefault();
}

} // namespace

Shell::Shell(Host& host, GameHooks hooks, ShellSettings settings)
    : m_host(host), m_hooks(std::move(hooks)), m_settings(std::move(settings)) {}

Shell::~Shell() {
    // Covers a shell destroyed without willTerminate; m_terminated keeps the teardown from running
    // twice.
    if (m_launched && !m_terminated) teardown();
}

int Shell::getStatusBarOrientation() const {
    if (!m_context) return m_settings.statusBarOrientation;
    // The context knows just its own orientation type, so the platform number is found by trying 1
    // to 4 through toContextOrientation until one matches.
    for (int platform = 1; platform <= 4; ++platform)
        if (toContextOrientation(platform) == m_context->getOrientation()) return platform;
    return m_settings.statusBarOrientation;
}

// Other numbers give no value, and callers must allow for that: launch falls back to portrait, and
// orientationChanged ignores the turn.
std::optional<gr::Context::OrientationType> Shell::toContextOrientation(int platformOrientation) {
    switch (platformOrientation) {
    case 1:
        return gr::Context::PORTRAIT;
    case 2:
        return gr::Context::PORTRAIT_UPSIDE_DOWN;
    case 3:
        return gr::Context::LANDSCAPE_RIGHT;
    case 4:
        return gr::Context::LANDSCAPE_LEFT;
    default:
        return std::nullopt;
    }
}

PixelSize Shell::getScreenBoundsInPortraitOrientation() const {
    return m_host.getScreenSizeInPortrait();
}

void Shell::didFinishLaunching() {
    m_badgeNumber = 0;
    m_displayLink = false;
    m_allowUpdate = true;
    m_insideUpdate = false;
    m_launched = true;
    net::HttpTaskQueue::applicationDidFinishLaunching();

    const PixelSize screen = getScreenBoundsInPortraitOrientation();
    m_os = std::make_unique<LinuxOSInterface>(this);
    // Comes before the hooks and the crash log, whose path is built from the cache root. A folder
    // that cannot be written ends the launch here, before any window is shown.
    setUpRoots();
    // What the platform services answer for this application: its keychain service and density.
    pf::KeychainAccessController::setBundleIdentifier(m_settings.bundleIdentifier);
    pf::AppSettings::configure(m_settings.bundleIdentifier, m_settings.version);
    pf::DeviceInfo::setScreenScale(m_host.getContentScale());
    if (m_hooks.launch) m_hooks.launch(m_settings.launchOptions);

    m_config.width = screen.width;
    m_config.height = screen.height;
    m_config.orientation =
        toContextOrientation(m_settings.statusBarOrientation).value_or(gr::Context::PORTRAIT);
    if (m_hooks.configure) m_hooks.configure(m_config, m_os.get());
    // Checked after the configure hook so that the hook's values are covered. Starting in PORTRAIT
    // with LANDSCAPE_RIGHT and LANDSCAPE_LEFT listed ends in LANDSCAPE_RIGHT; an empty list leaves
    // the orientation alone.
    if (!m_config.autoOrientations.empty() && !isAllowedContextOrientation(m_config.orientation))
        m_config.orientation = m_config.autoOrientations.front();

    m_contentView = std::make_unique<GLView>(m_host, m_config.bits, m_config.depthbuffer, m_config.renderer);
    m_viewController =
        std::make_unique<GLViewController>(*m_contentView, m_config.autoOrientations, m_host.getIdiom());
    // Must precede viewDidAppear below, which leads to GLView::rebuildFramebuffer, and that does
    // nothing when a render thread is in use.
    m_contentView->setRenderThread(m_config.renderThread);
    // The size is the portrait one whatever the orientation. The callback captures this shell, so
    // the context must not present after the shell is gone.
    m_context = m_contentView->createContext(screen.width, screen.height,
                                             static_cast<gr::Context::OrientationType>(m_config.orientation),
                                             [this] { present(); });
    m_viewController->setContext(m_context.get());
    if (m_config.orientation != gr::Context::PORTRAIT)
        m_host.rotateView(static_cast<gr::Context::OrientationType>(m_config.orientation));
    m_host.showWindow();
    m_viewController->viewDidAppear();

    // Set up before the factory runs, so a crash while the application is being made is already
    // recorded.
    setUpCrashLog();
    reportPreviousCrash();

    m_controllerHandler = std::make_unique<VlxGameControllerHandler>();
    if (!m_hooks.factory) throw lang::Exception("No application factory");
    m_app = m_hooks.factory(m_os.get(), m_context.get());
    if (!m_app) throw lang::Exception("The application factory made no application");
    m_app->start();
}

void Shell::setUpRoots() {
    io::setAppDataRoot(withTrailingSlash(m_settings.appDataRoot));
    io::setCacheRoot(withTrailingSlash(m_settings.cacheRoot));
    io::setBundleRoot(withTrailingSlash(m_settings.bundleRoot));
    // A phone keeps these folders ready for every application; here the first launch makes them.
    if (!io::getAppDataRoot().empty()) makeWritableFolder(io::getAppDataRoot(), "data folder");
    if (!io::getCacheRoot().empty()) makeWritableFolder(io::getCacheRoot(), "cache folder");
}

// setUpCrashLog and logForCrashManager both take the path from here, so the report is looked for
// where the last run wrote it.
std::string Shell::getCrashLogFilePath() const {
    const PathName folder(io::getCacheRoot(), m_settings.bundleIdentifier);
    return PathName(folder.path(), "errors.log").path();
}

void Shell::setUpCrashLog() {
    try {
        const std::string path = getCrashLogFilePath();
        makeFolder(PathName(path).getParent().path());
        CrashLogger::install(path);
        detail::installCrashSignalHandlers();
    } catch (const lang::Exception& e) {
        // Launch goes on without a crash log.
        KESTRA_LOG("", lang::log::ERROR, "Unable to initialize crash log saving (%s)", e.what());
    }
}

std::optional<std::string> Shell::logForCrashManager() {
    const std::string path = getCrashLogFilePath();
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    // Opened at its end so that tellg gives the size.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = in.is_open() ? std::streamoff(in.tellg()) : -1;
    // A file of 300 KiB (307200 bytes) starts at 45056, which leaves its last 262144 bytes; one
    // within the limit starts at 0.
    const std::streamoff start = size > MAX_CRASH_TEXT ? size - MAX_CRASH_TEXT : 0;
    std::string text(size > 0 ? static_cast<size_t>(size - start) : 0, '\0');
    in.seekg(start);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Cuts the buffer to what was really read, in case the read came up short.
    text.resize(static_cast<size_t>(in.gcount()));
    const bool readFailed = size < 0 || in.bad();
    // Removed whether or not the reading worked, so that the next launch does not report the same
    // crash again.
    std::filesystem::remove(path, error);
    if (readFailed) return std::nullopt;
    // A cut description starts at its first whole line.
    const size_t firstLine = start > 0 ? text.find('\n') : std::string::npos;
    if (firstLine != std::string::npos) text.erase(0, firstLine + 1);
    return text;
}

// Nothing here sends crash reports, so the previous run's description goes to the log.
void Shell::reportPreviousCrash() {
    if (std::optional<std::string> text = logForCrashManager())
        KESTRA_LOG(TAG, lang::log::WARNING, "The previous run crashed:\n%s", text->c_str());
}

int Shell::getFrameInterval() const {
    // The interval counts refreshes of a 60 Hz display: 30 frames per second gives 2, and 25 also
    // gives 2 by integer division. A rate of 120 gives 0, which the next line raises to 1; a rate
    // below 1 counts as every refresh.
    const int interval = m_config.framerate >= 1 ? 60 / m_config.framerate : 1;
    return interval < 1 ? 1 : interval;
}

void Shell::updateCallback() {
    update();
}

void Shell::update() {
    // A call made from inside a running update returns at once, as does one arriving after
    // stopUpdate.
    if (m_insideUpdate || !m_displayLink) return;
    m_insideUpdate = true;
    try {
        const int64_t now = m_host.nowMicros();
        float dt = static_cast<float>(now - m_oldtime) * 1e-6f;
        // Stored even when the context cannot render, so that time is dropped rather than handed
        // to the next frame.
        m_oldtime = now;
        if (m_context->canRender()) {
            // A clock that went backwards counts as no time, and a gap of 2 s counts as 0.1 s, so
            // the game does not leap ahead after a stall.
            if (!(dt >= 0)) dt = 0;
            if (dt > 0.1f) dt = 0.1f;
            m_context->setTime(m_context->getTime() + dt);
            // The order within a frame is fixed: queued events, then the application, then
            // overlays, then EVENT_UPDATE, all with the same limited dt.
            lang::event::EventProcessor::updateDefault(dt);
            m_app->update(m_context.get(), dt);
            Overlay::updateAll(dt);
            events().fire(App::EVENT_UPDATE, dt, m_context.get());
        }
    } catch (const std::exception& e) {
        KESTRA_LOG("", lang::log::ERROR, "Unhandled exception, terminating. Exception message: %s", e.what());
        throw;
    } catch (...) {
        KESTRA_LOG("", lang::log::ERROR, "Unhandled exception, terminating");
        throw;
    }
    m_insideUpdate = false;
}

void Shell::present() {
    // Overlays are drawn just before the host shows the frame, so they lie on top of what the game
    // drew.
    if (m_contentView && m_context)
        Overlay::drawAll(m_context->getWidth(), m_context->getHeight(), m_host.getContentScale());
    if (m_contentView) m_contentView->present();
}

void Shell::setActivation(bool active) {
    // Activation can arrive before the factory has made the application, and then there is nobody
    // to tell.
    if (!m_app) return;
    m_app->activate(active);
    events().fire(App::EVENT_ACTIVATE, active);
    m_app->activateAudio(active);
    events().fire(App::EVENT_ACTIVATE_AUDIO, active);
}

void Shell::startUpdate() {
    if (m_viewController) m_viewController->resetTouches();
    setActivation(true);
    // Just the display link is guarded: the touches are reset and the application is told it is
    // active even if updates were already running.
    if (m_displayLink) return;
    m_displayLink = true;
    m_host.startDisplayLink(getFrameInterval());
}

void Shell::stopUpdate() {
    if (m_viewController) m_viewController->resetTouches();
    // The link stops before the application is deactivated, the reverse of startUpdate, so no
    // frame runs for an inactive application.
    if (m_displayLink) m_host.stopDisplayLink();
    m_displayLink = false;
    setActivation(false);
}

void Shell::didBecomeActive() {
    m_badgeNumber = 0;
    m_allowUpdate = true;
    // Without this the first frame would count the whole time spent inactive.
    m_oldtime = m_host.nowMicros();
    // If the application paused its updates itself, they stay off until
    // LinuxOSInterface::resumeUpdates.
    if (m_os && !m_os->areUpdatesPaused()) startUpdate();
    if (m_viewController) m_viewController->appDidBecomeActive();
    Overlay::didBecomeActiveAll();
}

void Shell::willResignActive() {
    m_allowUpdate = false;
    net::HttpTaskQueue::applicationWillResignActive();
    // pauseUpdates has already called stopUpdate, so a paused application is not deactivated a
    // second time.
    if (m_os && !m_os->areUpdatesPaused()) stopUpdate();
}

void Shell::willTerminate() {
    if (m_terminated) return;
    m_allowUpdate = false;
    if (m_os && !m_os->areUpdatesPaused()) stopUpdate();
    m_config = Configuration();
    teardown();
}

void Shell::teardown() {
    m_terminated = true;
    // Whatever the servers do, nothing the game ends waits for them: their workers are joined below.
    net::HttpTaskQueue::applicationWillTerminate();
    // The application goes first, while the context and OS interface handed to its factory still
    // exist. The view controller holds a reference to the view, so it must go before
    // m_contentView.
    if (App::hasInstance()) App::deleteInstance();
    m_app = nullptr;
    m_controllerHandler.reset();
    m_context = nullptr;
    m_viewController.reset();
    m_contentView.reset();
    m_os.reset();
}

bool Shell::isOwnURL(const std::string& url) const {
    const size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    // Case is ignored on both sides: "Demo:start" matches a listed "demo" or "DEMO". Text without
    // a colon, or starting with one, has no scheme and is refused.
    const std::string scheme = toLower(url.substr(0, colon));
    return std::any_of(m_settings.urlSchemes.begin(), m_settings.urlSchemes.end(),
                       [&](const std::string& own) { return toLower(own) == scheme; });
}

void Shell::openURL(const std::string& url) {
    if (m_terminated) return;
    // A URL may be what starts the program, so launch comes first. It precedes the scheme test, so
    // a URL that is then dropped still leaves the application running.
    if (!m_app) didFinishLaunching();
    if (!isOwnURL(url)) {
        KESTRA_LOG(TAG, lang::log::WARNING, "Dropped a URL of a scheme this application does not handle: %s",
                   url.c_str());
        return;
    }
    // Nothing on a desktop vouches for the application that opened the URL.
    const std::string source;
    m_app->setSourceApplication(source);
    m_app->loadFromURL(url);
    events().fire(App::EVENT_LOAD_FROM_URL, url, source);
}

bool Shell::isAllowedContextOrientation(int orientation) const {
    // An empty list allows nothing here, so the device turning has no effect then, and a phone
    // refuses upside-down portrait even when it is listed.
    const auto& allowed = m_config.autoOrientations;
    const bool listed = std::find(allowed.begin(), allowed.end(), orientation) != allowed.end();
    return listed && (orientation != gr::Context::PORTRAIT_UPSIDE_DOWN || m_host.getIdiom() != Idiom::PHONE);
}

bool Shell::isAllowedDeviceOrientation(int deviceOrientation) const {
    const auto orientation = toContextOrientation(deviceOrientation);
    return orientation && isAllowedContextOrientation(*orientation);
}

int Shell::supportedInterfaceOrientationsForWindow() const {
    return m_host.getIdiom() == Idiom::PAD ? 30 : 26;
}

void Shell::orientationChanged(int deviceOrientation) {
    if (!m_os || !isAllowedDeviceOrientation(deviceOrientation)) return;
    // The dereference relies on the test above, which passes just when the number has an
    // orientation.
    m_os->setOrientation(*toContextOrientation(deviceOrientation));
}

void Shell::keyChanged(KeyType key, bool down) {
    App* app = App::getInstance();
    if (!app) return;
    // A key taken by an overlay reaches neither the application nor the event listeners, whether
    // it goes down or up.
    if (Overlay::keyAll(key, down)) return;
    if (down) {
        app->keyDown(key);
        app->setKeyState(key, true);
        events().fire(App::EVENT_KEY_DOWN, key);
    } else {
        app->keyUp(key);
        app->setKeyState(key, false);
        events().fire(App::EVENT_KEY_UP, key);
    }
}

} // namespace framework
