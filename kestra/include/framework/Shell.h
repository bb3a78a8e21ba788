#pragma once

#include "framework/App.h"
#include "framework/Configuration.h"
#include "framework/Host.h"
#include "framework/LaunchOptions.h"
#include "gr/Context.h"
#include "lang/Ptr.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace framework {

class GLView;
class GLViewController;
class LinuxOSInterface;
class VlxGameControllerHandler;

// The game's two entry points: its configuration hook and the factory of its App.
struct GameHooks {
    std::function<void(Configuration&, OSInterface*)> configure;
    std::function<App*(OSInterface*, gr::Context*)> factory;
    // Called first at launch, once the file roots and settings are known.
    std::function<void(const LaunchOptions&)> launch;
};

// Where the shell's file roots are and what the bundle says about the application.
struct ShellSettings {
    std::string appDataRoot;
    std::string cacheRoot;
    std::string bundleRoot;
    std::string bundleIdentifier;
    // The name a user sees, from the bundle.
    std::string displayName;
    // The application's version text from the bundle.
    std::string version;
    // URL schemes the application handles; other URLs are dropped.
    std::vector<std::string> urlSchemes;
    // The orientation the window starts in, 1 to 4 as the device reports them.
    int statusBarOrientation = 1;
    LaunchOptions launchOptions;
};

// The application delegate: builds everything at launch in a fixed order, runs one tick per
// display-link firing and turns the lifecycle callbacks of the front end into App calls and events.
class Shell {
public:
    Shell(Host& host, GameHooks hooks, ShellSettings settings);
    // Tears down what launch built, unless terminate already did.
    ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // Lifecycle callbacks of the front end.
    void didFinishLaunching();
    void didBecomeActive();
    void willResignActive();
    void willTerminate();
    // Builds the application first when launch has not run; URLs of other schemes are dropped.
    void openURL(const std::string& url);
    // A device orientation 1 to 4; others, and those not allowed, change nothing.
    void orientationChanged(int deviceOrientation);
    // A key of the desktop keyboard: the App's hook, its key state, then the key event.
    void keyChanged(KeyType key, bool down);

    // The display-link target: a tick's escaping exception goes on to the runner, which ends the
    // program with it.
    void updateCallback();
    // One tick; an escaping exception is logged and rethrown.
    void update();
    void startUpdate();
    void stopUpdate();
    void present();

    bool isAllowedContextOrientation(int orientation) const;
    bool isAllowedDeviceOrientation(int deviceOrientation) const;
    // Interface-orientation mask: 30 on a pad, 26 otherwise.
    int supportedInterfaceOrientationsForWindow() const;
    PixelSize getScreenBoundsInPortraitOrientation() const;

    std::string getCrashLogFilePath() const;
    // The crash description left by the previous run, removed once read.
    std::optional<std::string> logForCrashManager();

    // The platform's orientation numbers as context orientations; nullopt outside 1 to 4.
    static std::optional<gr::Context::OrientationType> toContextOrientation(int platformOrientation);

    Host& getHost() { return m_host; }
    App* getApp() const { return m_app; }
    gr::Context* getContext() const { return m_context.get(); }
    LinuxOSInterface* getOS() const { return m_os.get(); }
    GLView* getView() const { return m_contentView.get(); }
    GLViewController* getViewController() const { return m_viewController.get(); }
    // Null before launch and after teardown.
    VlxGameControllerHandler* getControllerHandler() const { return m_controllerHandler.get(); }
    // The context's orientation as the platform numbers it (1 to 4), the launch setting without one.
    int getStatusBarOrientation() const;
    const Configuration& getConfiguration() const { return m_config; }
    bool isUpdateAllowed() const { return m_allowUpdate; }
    bool hasDisplayLink() const { return m_displayLink; }
    bool isLaunched() const { return m_launched; }
    bool isTerminated() const { return m_terminated; }
    int getFrameInterval() const;
    int getBadgeNumber() const { return m_badgeNumber; }
    void setBadgeNumber(int number) { m_badgeNumber = number; }

private:
    void setUpRoots();
    void setUpCrashLog();
    void reportPreviousCrash();
    void setActivation(bool active);
    bool isOwnURL(const std::string& url) const;
    void teardown();

    Host& m_host;
    GameHooks m_hooks;
    ShellSettings m_settings;
    std::unique_ptr<GLView> m_contentView;
    std::unique_ptr<GLViewController> m_viewController;
    std::unique_ptr<VlxGameControllerHandler> m_controllerHandler;
    lang::Ptr<gr::Context> m_context;
    bool m_displayLink = false;
    int64_t m_oldtime = 0;
    App* m_app = nullptr;
    std::unique_ptr<LinuxOSInterface> m_os;
    Configuration m_config;
    bool m_allowUpdate = false;
    bool m_insideUpdate = false;
    bool m_launched = false;
    bool m_terminated = false;
    int m_badgeNumber = 0;
};

} // namespace framework
