#include "img/ImageReader.h"
#include "io/FileInputStream.h"
#include "io/Roots.h"
#include "kestra/framework/DamagedBundle.h"
#include "kestra/framework/RunProgram.h"
#include "kestra/io/TempRoots.h"
#include "pf/linux/KeychainStore.h"
#include "util/RegistryAccessor.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>
// Last: its macros (None, Status, ...) would clash with the headers above.
#include <X11/Xlib.h>

namespace {

// The demo program as scripts/run.sh runs it, with fresh XDG folders and its output in a file.
class DemoProgramTest : public TempRoots {
protected:
    int run(std::vector<std::string> args, std::vector<std::string> env) {
        args.insert(args.begin(), KESTRA_DEMO_PROGRAM);
        // The leak checker trips over the GL driver's thread-local storage in a spawned program.
        env.insert(env.end(), {"XDG_DATA_HOME=" + dir + "xdg-data", "XDG_CACHE_HOME=" + dir + "xdg-cache",
                               "ASAN_OPTIONS=detect_leaks=0", "ALSOFT_DRIVERS=null"});
        return kestra_test::runProgram(args, env, dir + "output.txt", output);
    }

    std::string output;
};

using Rgb = std::array<int, 3>;

bool near(const Rgb& a, const Rgb& b) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > 6) return false;
    return true;
}

TEST_F(DemoProgramTest, headlessFramesDrawTheThemeAndTheLevel) {
    const std::string capture = dir + "out.png";
    // Escape near the end quits through the shell, saving the settings and the best scores.
    writeFile(dir + "quit.jsonl", "{\"frame\":290,\"type\":\"key\",\"key\":\"ESCAPE\",\"down\":true}\n");
    ASSERT_EQ(
        run({"--headless", "--frames", "300", "--script", dir + "quit.jsonl", "--capture", capture}, {}), 0)
        << output;
    std::filesystem::copy_file(capture, "DemoProgramTest-out.png",
                               std::filesystem::copy_options::overwrite_existing);
    img::ImageReader reader(new io::FileInputStream(capture), io::FILEFORMAT_PNG);
    std::vector<uint8_t> rgba;
    reader.readSurface(rgba, SurfaceFormat::A8B8G8R8);
    const size_t pixels = rgba.size() / 4;
    ASSERT_GT(pixels, 0u);
    // The theme's colour, and the fill colours of the sheet's ground, boxes, plank and ball.
    const Rgb theme{150, 200, 240};
    const Rgb sprites[] = {{70, 150, 60}, {110, 80, 50}, {196, 140, 70}, {210, 160, 90}, {220, 40, 40}};
    size_t themed = 0, drawn = 0;
    for (size_t i = 0; i < pixels; ++i) {
        const Rgb p{rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2]};
        if (near(p, theme)) ++themed;
        for (const Rgb& s : sprites)
            if (near(p, s)) {
                ++drawn;
                break;
            }
    }
    EXPECT_GT(themed, pixels / 2) << themed << " of " << pixels;
    EXPECT_GT(drawn, pixels / 100) << drawn << " of " << pixels;
    // The top corners are sky.
    const size_t width = reader.getWidth();
    EXPECT_TRUE(near({rgba[(width - 1) * 4], rgba[(width - 1) * 4 + 1], rgba[(width - 1) * 4 + 2]}, theme));
    // The game saved its settings and best scores under its identifier.
    EXPECT_TRUE(exists(dir + "xdg-data/org.kestra.demo/highscores.lua")) << output;
    EXPECT_TRUE(exists(dir + "xdg-data/org.kestra.demo/settings.lua")) << output;
}

TEST_F(DemoProgramTest, theWindowedFrontEndPlaysSixtyFrames) {
    EXPECT_EQ(run({"--frames", "60"}, {"SDL_VIDEODRIVER=offscreen"}), 0) << output;
}

// A packed file of the bundle under another data key: it no longer decrypts to what it was.
void packUnderAnotherKey(const std::string& path) {
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    char bytes[32];
    file.read(bytes, sizeof bytes);
    for (char& byte : bytes)
        byte = char(byte ^ 0x5a);
    file.seekp(0);
    file.write(bytes, file.gcount() > 0 ? file.gcount() : 0);
}

TEST_F(DemoProgramTest, aDamagedBundleEndsTheProgramWithOneLineNamingTheFile) {
    using kestra_test::truncateFile;
    kestra_test::expectRefusals(
        KESTRA_DEMO_BUNDLE, dir,
        {{"Info.json cut", [](const std::string& b) { truncateFile(b + "Info.json", 40); }, "Info.json"},
         {"the game logic under another key",
          [](const std::string& b) { packUnderAnotherKey(b + "scripts/gamelogic.lua"); },
          "scripts/gamelogic.lua"},
         {"the effects missing", [](const std::string& b) { std::filesystem::remove_all(b + "shaders"); },
          "shaders/gles2/"},
         {"a font missing", [](const std::string& b) { std::filesystem::remove(b + "fonts/FONT_BODY.fnt"); },
          "fonts/FONT_BODY.fnt"}},
        [&](const std::string& bundle, std::string& out, std::string& errors) {
            return kestra_test::runProgram(
                {KESTRA_DEMO_PROGRAM, "--headless", "--frames", "30", "--bundle", bundle},
                {"XDG_DATA_HOME=" + dir + "xdg-data", "XDG_CACHE_HOME=" + dir + "xdg-cache",
                 "ASAN_OPTIONS=detect_leaks=0", "ALSOFT_DRIVERS=null"},
                dir + "damaged.txt", out, &errors);
        });
}

// The lines of a log that report a fault.
std::string faultLines(const std::string& log) {
    std::istringstream lines(log);
    std::string line, faults;
    while (std::getline(lines, line))
        if (line.rfind("[ERROR]", 0) == 0 || line.rfind("[WARNING]", 0) == 0) faults += line + "\n";
    return faults;
}

TEST_F(DemoProgramTest, aSecondStartReadsWhatTheFirstStoredAndNeitherLogsAFault) {
    // The store keys come from the environment, over the bundle's, so that the test can read the stores.
    const std::string registryKey(64, 'a'), keychainKey(64, 'b');
    const std::vector<std::string> keys = {"KESTRA_REGISTRY_KEY=" + registryKey,
                                           "KESTRA_KEYCHAIN_KEY=" + keychainKey};
    const std::string folder = dir + "xdg-data/org.kestra.demo/";
    util::RegistryAccessor::setKey(std::vector<uint8_t>(32, 0xaa));
    io::setAppDataRoot(folder);
    pf::linux::KeychainStore::setKey(std::vector<uint8_t>(32, 0xbb));
    struct Stored {
        std::string installation, vendor, keychainVendor;
    } stored[2];
    for (Stored& start : stored) {
        ASSERT_EQ(run({"--headless", "--frames", "60"}, keys), 0) << output;
        EXPECT_EQ(faultLines(output), "") << output;
        {
            util::RegistryAccessor accessor;
            const util::JSON& registry = accessor.getRegistry();
            ASSERT_EQ(registry.getType(), util::JSON::Object) << output;
            start.installation = registry.at("kestra").at("installationID").getString();
            start.vendor = registry.at("Veltra_identifierForVendor").getString();
        }
        pf::linux::KeychainStore::Item item;
        ASSERT_EQ(pf::linux::KeychainStore::copyMatching("org.kestra.GenericKeychainSuite",
                                                         "Veltra_identifierForVendor", &item),
                  pf::linux::KeychainStore::SUCCESS);
        start.keychainVendor = item.data;
    }
    util::RegistryAccessor::setKey({});
    pf::linux::KeychainStore::setKey({});
    EXPECT_EQ(stored[0].installation.size(), 36u);
    EXPECT_EQ(stored[1].installation, stored[0].installation);
    EXPECT_EQ(stored[0].vendor.size(), 36u);
    EXPECT_EQ(stored[1].vendor, stored[0].vendor);
    EXPECT_EQ(stored[0].keychainVendor, stored[0].vendor);
    EXPECT_EQ(stored[1].keychainVendor, stored[0].vendor);
    struct stat registryFile;
    ASSERT_EQ(::stat((folder + "kestra.registry").c_str(), &registryFile), 0);
    EXPECT_EQ(registryFile.st_mode & 0777, 0600u);
}

TEST_F(DemoProgramTest, aStartWithoutASoundDeviceSaysSoOnceAndNothingElse) {
    // ALSA alone, on a card no machine has: the sound library tries its device and fails, as without one.
    std::vector<std::string> env = {"XDG_DATA_HOME=" + dir + "xdg-data", "XDG_CACHE_HOME=" + dir + "xdg-cache",
                                    "ASAN_OPTIONS=detect_leaks=0", "ALSOFT_DRIVERS=alsa",
                                    "ALSA_CARD=kestra-no-such-card"};
    std::string errors;
    ASSERT_EQ(kestra_test::runProgram({KESTRA_DEMO_PROGRAM, "--headless", "--frames", "60"}, env,
                                      dir + "output.txt", output, &errors),
              0)
        << output << errors;
    EXPECT_EQ(errors, "");
    EXPECT_EQ(faultLines(output), "[WARNING]: No audio device: playing without sound\n") << output;
#ifdef NDEBUG
    EXPECT_EQ(output.find("[DEBUG]"), std::string::npos) << output;
#endif
    // A log level the user gives the sound library is theirs.
    env.push_back("ALSOFT_LOGLEVEL=1");
    ASSERT_EQ(kestra_test::runProgram({KESTRA_DEMO_PROGRAM, "--headless", "--frames", "2"}, env,
                                      dir + "output.txt", output, &errors),
              0)
        << output << errors;
    EXPECT_NE(errors.find("AL lib: (EE)"), std::string::npos) << errors;
}

// The lines of a log that hold all the words.
size_t linesWith(const std::string& log, std::initializer_list<const char*> words) {
    std::istringstream lines(log);
    std::string line;
    size_t count = 0;
    while (std::getline(lines, line)) {
        bool all = true;
        for (const char* word : words)
            all = all && line.find(word) != std::string::npos;
        count += all ? 1 : 0;
    }
    return count;
}

TEST_F(DemoProgramTest, aDataFolderThatTakesNoFileIsNamedOnceAndTheProgramEnds) {
    // A file where the folder should be: no store of the game can write, whoever runs the test.
    writeFile(dir + "xdg-data/org.kestra.demo", "");
    std::string errors;
    EXPECT_EQ(kestra_test::runProgram({KESTRA_DEMO_PROGRAM, "--headless", "--frames", "30"},
                                      {"XDG_DATA_HOME=" + dir + "xdg-data", "XDG_CACHE_HOME=" + dir + "xdg-cache",
                                       "ASAN_OPTIONS=detect_leaks=0", "ALSOFT_DRIVERS=null"},
                                      dir + "output.txt", output, &errors),
              1);
    EXPECT_EQ(errors, "The data folder " + dir + "xdg-data/org.kestra.demo/ cannot be written: Not a directory\n")
        << output;
    EXPECT_EQ(faultLines(output), "") << output;
}

// Whether the program listens for SIGUSR1 yet, which its run loop does.
bool catchesResume(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGUSR1 - 1)) & 1;
    return false;
}

TEST_F(DemoProgramTest, aSaveThatFailsDuringPlayIsOneErrorAndPlayGoesOn) {
    // Once the data folder is gone, M saves the settings; Escape saves them and the best scores, and quits.
    writeFile(dir + "saves.jsonl", "{\"frame\":0,\"type\":\"wait\"}\n"
                                   "{\"frame\":5,\"type\":\"key\",\"key\":\"M\",\"down\":true}\n"
                                   "{\"frame\":6,\"type\":\"key\",\"key\":\"M\",\"down\":false}\n"
                                   "{\"frame\":20,\"type\":\"key\",\"key\":\"ESCAPE\",\"down\":true}\n");
    const pid_t pid = kestra_test::spawnProgram(
        {KESTRA_DEMO_PROGRAM, "--headless", "--frames", "100000000", "--script", dir + "saves.jsonl"},
        {"XDG_DATA_HOME=" + dir + "xdg-data", "XDG_CACHE_HOME=" + dir + "xdg-cache", "ASAN_OPTIONS=detect_leaks=0",
         "ALSOFT_DRIVERS=null"},
        dir + "output.txt");
    ASSERT_NE(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!catchesResume(pid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The folder becomes a file, as a folder turned read-only would be to anyone but root.
    const std::string folder = dir + "xdg-data/org.kestra.demo";
    std::filesystem::rename(folder, folder + ".moved");
    writeFile(folder, "");
    ASSERT_EQ(kill(pid, SIGUSR1), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    output = readFile(dir + "output.txt");
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    EXPECT_EQ(linesWith(output, {"[ERROR]", "settings.lua", "Not a directory"}), 2u) << output;
    EXPECT_EQ(linesWith(output, {"[ERROR]", "highscores.lua", "Not a directory"}), 1u) << output;
    EXPECT_EQ(output.find("Unhandled exception"), std::string::npos) << output;
}

// A viewable window of that title, and where it lies on the root window.
struct PlacedWindow {
    bool found = false;
    int x = 0, y = 0, width = 0, height = 0;
};

PlacedWindow findWindow(Display* display, Window window, const std::string& title) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        const bool named = title == name;
        XFree(name);
        XWindowAttributes attributes;
        if (named && XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable) {
            PlacedWindow placed{true, 0, 0, attributes.width, attributes.height};
            Window child;
            XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &placed.x, &placed.y, &child);
            return placed;
        }
    }
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    PlacedWindow placed;
    if (XQueryTree(display, window, &root, &parent, &children, &count))
        for (unsigned i = 0; i < count && !placed.found; ++i)
            placed = findWindow(display, children[i], title);
    if (children) XFree(children);
    return placed;
}

TEST_F(DemoProgramTest, theWindowBearsTheGamesNameAndLiesWholeOnTheDisplay) {
    // An X server of the test's own, 1024 x 768: a 640 x 960 screen is taller than it.
    const std::string xvfb = std::string("sh ") + KESTRA_SOURCE_DIR + "/tests/kestra/pf/webkitgtk/xvfb.sh ";
    const std::string displayFile = dir + "xvfb-display";
    ASSERT_EQ(std::system((xvfb + "start " + displayFile).c_str()), 0);
    struct Stop {
        std::string command;
        ~Stop() { (void)!std::system(command.c_str()); }
    } stop{xvfb + "stop " + displayFile};
    std::string name = readFile(displayFile);
    name.erase(name.find_last_not_of("\n") + 1);
    Display* display = XOpenDisplay(name.c_str());
    ASSERT_NE(display, nullptr) << name;
    // Windows come and go while the test looks through them: one that vanished meanwhile is passed over.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const int displayWidth = DisplayWidth(display, DefaultScreen(display));
    const int displayHeight = DisplayHeight(display, DefaultScreen(display));
    // The demo turns to landscape: the window is made in one orientation and shown in the other.
    const std::vector<std::string> cases[] = {
        {"--screen", "640x960"}, {"--screen", "640x960", "--orientation", "3"}, {"--screen", "960x640"}, {}};
    for (const auto& screen : cases) {
        std::vector<std::string> args = {KESTRA_DEMO_PROGRAM, "--frames", "120"};
        args.insert(args.end(), screen.begin(), screen.end());
        SCOPED_TRACE(screen.empty() ? "the default screen" : screen[1] + (screen.size() > 2 ? " turned" : ""));
        const pid_t pid = kestra_test::spawnProgram(
            args,
            {"DISPLAY=" + name, "XDG_DATA_HOME=" + dir + "xdg-data", "XDG_CACHE_HOME=" + dir + "xdg-cache",
             "ASAN_OPTIONS=detect_leaks=0", "ALSOFT_DRIVERS=null"},
            dir + "window.txt");
        ASSERT_NE(pid, 0);
        // Every look while the program runs finds the window whole on the display.
        int looks = 0, status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            const PlacedWindow window = findWindow(display, DefaultRootWindow(display), "Kestra Demo");
            if (window.found) {
                ++looks;
                EXPECT_TRUE(window.x >= 0 && window.y >= 0 && window.x + window.width <= displayWidth &&
                            window.y + window.height <= displayHeight)
                    << window.width << " x " << window.height << " at " << window.x << ", " << window.y;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(dir + "window.txt");
        EXPECT_GT(looks, 0) << readFile(dir + "window.txt");
    }
    XCloseDisplay(display);
}

} // namespace
