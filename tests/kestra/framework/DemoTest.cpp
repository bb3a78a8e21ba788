/*
 * Runs the demo program as a child process and judges it by its exit code, its printed text, the
 * PNG it captures and the folders it leaves. The fixture's run() points the child's data and cache
 * folders into the test's own folder and fills output, which is checked right after the run it
 * belongs to. pixel() decodes a capture to compare single points with the expected colours. The
 * two tests that need standard error by itself call runProgram directly.
 */
#include "DamagedBundle.h"
#include "RunProgram.h"
#include "img/ImageReader.h"
#include "io/FileInputStream.h"
#include "kestra/io/TempRoots.h"

#include <gmock/gmock.h>

namespace {

using ::testing::HasSubstr;

// Runs the demo program with its output in a file of the fixture's folder.
class DemoTest : public TempRoots {
protected:
    // Returns the program's exit code. args is a copy because the program's path has to go in
    // front of the caller's options.
    int run(std::vector<std::string> args) {
        args.insert(args.begin(), KESTRA_DEMO);
        // The leak checker trips over the GL driver's thread-local storage in a spawned program; the
        // same shell code runs with leak checking inside this test binary.
        return kestra_test::runProgram(args,
                                       {"XDG_DATA_HOME=" + dir + "xdg-data",
                                        "XDG_CACHE_HOME=" + dir + "xdg-cache", "ASAN_OPTIONS=detect_leaks=0"},
                                       dir + "output.txt", output);
    }

    // RGBA of a pixel of a PNG file.
    static std::array<int, 4> pixel(const std::string& path, unsigned x, unsigned y,
                                    unsigned* width = nullptr) {
        img::ImageReader reader(new io::FileInputStream(path), io::FILEFORMAT_PNG);
        std::vector<uint8_t> rgba;
        reader.readSurface(rgba, SurfaceFormat::A8B8G8R8);
        if (width) *width = reader.getWidth();
        // Four bytes a pixel, row after row: (30, 40) in a picture 64 wide starts at (40 * 64 +
        // 30) * 4 = 10360. x and y must lie inside the picture.
        const size_t at = (size_t(y) * reader.getWidth() + x) * 4;
        return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
    }

    std::string output;
};

const std::array<int, 4> BACKGROUND{0x20, 0x30, 0x40, 255};
const std::array<int, 4> SQUARE{0xff, 0xc0, 0x20, 255};

TEST_F(DemoTest, HeadlessFramesDrawTheSquareAtTheTouch) {
    // Frames count from 0, so a run of three frames just reaches the move in frame 2.
    writeFile(dir + "script.jsonl",
              "{\"frame\":1,\"type\":\"touch\",\"phase\":\"began\",\"x\":10,\"y\":12.5,\"id\":1}\n"
              "{\"frame\":2,\"type\":\"touch\",\"phase\":\"moved\",\"x\":15,\"y\":20,\"id\":1}\n");
    const std::string capture = dir + "out.png";
    ASSERT_EQ(run({"--headless", "--frames", "3", "--screen", "64x96", "--scale", "2", "--script",
                   dir + "script.jsonl", "--capture", capture}),
              0)
        << output;
    // At scale 2 the touch's last place (15, 20) is pixel (30, 40). The square runs from 8 pixels
    // before it, (22, 32), to (37, 47), 16 pixels a side; the checks just inside and outside its
    // corners pin that down.
    unsigned width = 0;
    EXPECT_EQ(pixel(capture, 30, 40, &width), SQUARE);
    EXPECT_EQ(width, 64u);
    EXPECT_EQ(pixel(capture, 21, 31), BACKGROUND); // the square's corner is (22, 32)
    EXPECT_EQ(pixel(capture, 37, 47), SQUARE);
    EXPECT_EQ(pixel(capture, 38, 48), BACKGROUND);
    EXPECT_EQ(pixel(capture, 20, 25), BACKGROUND); // where the touch began
    EXPECT_TRUE(exists(dir + "xdg-cache/org.kestra.demo/org.kestra.demo"));
}

TEST_F(DemoTest, LandscapeCaptureIsWide) {
    const std::string capture = dir + "wide.png";
    ASSERT_EQ(
        run({"--headless", "--frames", "2", "--screen", "64x96", "--orientation", "4", "--capture", capture}),
        0)
        << output;
    // The 64x96 screen comes out 96x64 in this orientation. Without a touch the square is at the
    // middle, (96 / 2, 64 / 2).
    unsigned width = 0;
    EXPECT_EQ(pixel(capture, 48, 32, &width), SQUARE);
    EXPECT_EQ(width, 96u);
    EXPECT_EQ(pixel(capture, 5, 5), BACKGROUND);
}

TEST_F(DemoTest, BadInputEndsWithAMessage) {
    // A wrong command line ends with code 2 and the usage text; the bad script and bundle below
    // end with code 1.
    EXPECT_EQ(run({"--headless", "--fast"}), 2);
    EXPECT_THAT(output, HasSubstr("unknown option \"--fast\""));
    EXPECT_THAT(output, HasSubstr("usage: "));

    writeFile(dir + "bad.jsonl",
              "{\"frame\":0,\"type\":\"time\",\"advance\":0}\n{\"frame\":0,\"type\":\"warp\"}\n");
    EXPECT_EQ(run({"--headless", "--script", dir + "bad.jsonl"}), 1);
    EXPECT_THAT(output, HasSubstr("event script line 2: unknown type \"warp\""));
    // Once: standard error's line is not also logged.
    EXPECT_EQ(output.find("unknown type"), output.rfind("unknown type")) << output;

    EXPECT_EQ(run({"--headless", "--bundle", dir + "nowhere"}), 1);
    EXPECT_THAT(output, HasSubstr("Info.json"));
    EXPECT_EQ(output.find("Info.json"), output.rfind("Info.json")) << output;
}

// The test's environment has no DISPLAY, WAYLAND_DISPLAY or SDL_VIDEODRIVER.
TEST_F(DemoTest, theWindowWithoutADisplayEndsAtOnceNamingHeadless) {
    // Passing &errors keeps standard error apart from output, so its lines can be counted. The
    // folder check must come before the second run, which gets the same paths.
    std::string errors;
    EXPECT_EQ(kestra_test::runProgram({KESTRA_DEMO, "--frames", "3"},
                                      {"XDG_DATA_HOME=" + dir + "xdg-data", "XDG_CACHE_HOME=" + dir + "xdg-cache",
                                       "ASAN_OPTIONS=detect_leaks=0"},
                                      dir + "output.txt", output, &errors),
              1);
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_THAT(errors, HasSubstr("No display"));
    EXPECT_THAT(errors, HasSubstr("--headless"));
    EXPECT_EQ(output, "");
    // Nothing was started: no folder of the program's was made.
    EXPECT_FALSE(exists(dir + "xdg-data"));
    // A video driver the user names is still taken.
    EXPECT_EQ(kestra_test::runProgram({KESTRA_DEMO, "--frames", "3"},
                                      {"XDG_DATA_HOME=" + dir + "xdg-data", "XDG_CACHE_HOME=" + dir + "xdg-cache",
                                       "ASAN_OPTIONS=detect_leaks=0", "SDL_VIDEODRIVER=offscreen"},
                                      dir + "output.txt", output),
              0)
        << output;
}

TEST_F(DemoTest, ADamagedBundleEndsTheProgramWithOneLineNamingTheFile) {
    // Changes the key to OLDTRA_KEYCHAIN_KEY and leaves the JSON valid, so the refusal is about
    // the missing key and not the syntax. Were the key not found, replace would throw at npos.
    const auto removeKey = [](const std::string& bundle) {
        std::string info = readFile(bundle + "Info.json");
        const size_t at = info.find("\"KESTRA_KEYCHAIN_KEY\"");
        info.replace(at, 4, "\"OLD");
        writeFile(bundle + "Info.json", info);
    };
    kestra_test::expectRefusals(
        KESTRA_DEMO_BUNDLE, dir,
        {{"Info.json cut", [](const std::string& b) { kestra_test::truncateFile(b + "Info.json", 30); },
          "Info.json"},
         {"Info.json missing", [](const std::string& b) { std::filesystem::remove(b + "Info.json"); },
          "Info.json"},
         {"a store key missing", removeKey, "KESTRA_KEYCHAIN_KEY"},
         {"the effects missing", [](const std::string& b) { std::filesystem::remove_all(b + "shaders"); },
          "shaders/gles2/"}},
        [&](const std::string& bundle, std::string& out, std::string& errors) {
            // Without --headless the missing display would end the program first, also with code 1
            // and one line.
            return kestra_test::runProgram({KESTRA_DEMO, "--headless", "--frames", "3", "--bundle", bundle},
                                           {"XDG_DATA_HOME=" + dir + "xdg-data",
                                            "XDG_CACHE_HOME=" + dir + "xdg-cache",
                                            "ASAN_OPTIONS=detect_leaks=0"},
                                           dir + "damaged.txt", out, &errors);
        });
}

} // namespace
