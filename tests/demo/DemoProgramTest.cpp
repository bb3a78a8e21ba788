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
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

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

} // namespace
