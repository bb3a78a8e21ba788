/*
 * Checks the readers that turn text into settings and events: the JSON-lines event script, the
 * command line and the bundle's Info.json. For each reader one test feeds good input and compares
 * the resulting fields, and another walks a table of bad inputs. The script and bundle tables also
 * check the error text, so a change of wording in a reader has to be matched here, while the
 * command-line table checks only the exception type.
 */
#include "framework/BundleInfo.h"
#include "framework/Options.h"
#include "framework/headless/EventScript.h"
#include "kestra/io/TempRoots.h"

#include <gmock/gmock.h>

namespace framework {
namespace {

using headless::EventScriptError;
using headless::parseEventScript;
using headless::ScriptEvent;
using ::testing::HasSubstr;

TEST(EventScriptTest, ReadsEveryKindOfEventInFrameOrder) {
    // The lines are deliberately out of frame order, with an empty line and one CRLF ending among
    // them; neither of these may produce an event or an error.
    const auto events = parseEventScript(
        "{\"frame\":2,\"type\":\"touch\",\"phase\":\"cancelled\",\"x\":10.7,\"y\":-2,\"id\":9}\n"
        "\n"
        "{\"frame\":0,\"type\":\"key\",\"key\":\"SPACE\",\"down\":true}\r\n"
        "{\"frame\":1,\"type\":\"lifecycle\",\"state\":\"inactive\"}\n"
        "{\"frame\":0,\"type\":\"url\",\"url\":\"kestrademo://a\"}\n"
        "{\"frame\":1,\"type\":\"orientation\",\"value\":4}\n"
        "{\"frame\":1,\"type\":\"time\",\"advance\":0.25}");
    // Six events come from seven lines, as the empty one yields none. Sorted by frame, the source
    // lines come out as 3, 5, 4, 6, 7, 1: events of the same frame keep the order of the script.
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[0].type, ScriptEvent::KEY);
    EXPECT_EQ(events[0].key, KEY_SPACE);
    EXPECT_TRUE(events[0].down);
    EXPECT_EQ(events[1].url, "kestrademo://a");
    EXPECT_EQ(events[2].state, ScriptEvent::INACTIVE);
    EXPECT_EQ(events[3].orientation, 4);
    EXPECT_EQ(events[4].seconds, 0.25);
    EXPECT_EQ(events[5].phase, ScriptEvent::CANCELLED);
    // Touch coordinates keep their fraction at this stage; 10.7 is not cut to 10.
    EXPECT_FLOAT_EQ(events[5].x, 10.7f);
    EXPECT_EQ(events[5].id, 9u);
    EXPECT_EQ(events[5].line, 1);
    EXPECT_TRUE(parseEventScript("").empty());
}

TEST(EventScriptTest, BadLinesAreNamed) {
    // A valid line, placed before and after each bad one. The bad line is therefore always the
    // second, which shows that the reported number is counted and that a good line before it does
    // not hide the error.
    const std::string good = "{\"frame\":0,\"type\":\"url\",\"url\":\"x:y\"}\n";
    // Each row pairs a line with a part of its message. Similar mistakes get different texts: a
    // frame of -1 or 1.5 is a number but not a whole one, while "1" in quotes already has the
    // wrong type. The x of 1e300 is well-formed JSON and fits a double, but is far beyond what a
    // float can hold.
    const std::pair<const char*, const char*> rows[] = {
        {"{\"frame\":0,\"type\":\"touch\"", "JSON"},
        {"[1,2]", "not a JSON object"},
        {"{\"type\":\"url\",\"url\":\"a:b\"}", "\"frame\" is missing"},
        {"{\"frame\":-1,\"type\":\"url\",\"url\":\"a:b\"}", "\"frame\" must be a whole number"},
        {"{\"frame\":1.5,\"type\":\"url\",\"url\":\"a:b\"}", "\"frame\" must be a whole number"},
        {"{\"frame\":\"1\",\"type\":\"url\",\"url\":\"a:b\"}", "\"frame\" must be of type"},
        {"{\"frame\":0,\"type\":\"jump\"}", "unknown type \"jump\""},
        {"{\"frame\":0,\"type\":\"touch\",\"phase\":\"began\",\"x\":1}", "\"y\" is missing"},
        {"{\"frame\":0,\"type\":\"touch\",\"phase\":\"hover\",\"x\":1,\"y\":1}", "unknown phase"},
        {"{\"frame\":0,\"type\":\"touch\",\"phase\":\"began\",\"x\":1,\"y\":1,\"id\":-3}", "\"id\""},
        {"{\"frame\":0,\"type\":\"touch\",\"phase\":\"began\",\"x\":1e300,\"y\":1}", "out of range"},
        {"{\"frame\":0,\"type\":\"key\",\"key\":\"HYPER\",\"down\":true}", "unknown key \"HYPER\""},
        {"{\"frame\":0,\"type\":\"key\",\"key\":\"A\",\"down\":1}", "\"down\" must be of type"},
        {"{\"frame\":0,\"type\":\"lifecycle\",\"state\":\"asleep\"}", "unknown state"},
        {"{\"frame\":0,\"type\":\"url\"}", "\"url\" is missing"},
        {"{\"frame\":0,\"type\":\"orientation\",\"value\":0}", "1, 2, 3 or 4"},
        {"{\"frame\":0,\"type\":\"orientation\",\"value\":5}", "1, 2, 3 or 4"},
        {"{\"frame\":0,\"type\":\"orientation\",\"value\":2.5}", "1, 2, 3 or 4"},
        {"{\"frame\":0,\"type\":\"time\",\"advance\":-0.1}", "\"advance\" must be from 0"},
        {"{\"frame\":0,\"type\":\"time\"}", "\"advance\" is missing"},
    };
    for (auto [line, what] : rows) {
        // The line is captured by copy under its own name, since a structured binding cannot be
        // captured by reference in C++17.
        const std::string text =
            thrownText<EventScriptError>([&, line = line] { parseEventScript(good + line + "\n" + good); });
        EXPECT_THAT(text, HasSubstr("event script line 2: ")) << line;
        EXPECT_THAT(text, HasSubstr(what)) << line;
    }
}

TEST(OptionsTest, ReadsTheCommandLine) {
    // The arguments start directly with the first option; the program name is not part of the
    // list.
    const Options o =
        Options::parse({"--headless", "--frames", "3", "--capture", "out.png", "--script", "s.jsonl",
                        "--bundle", "b/", "--open-url", "kestrademo://x", "--orientation", "3", "--screen",
                        "64x96", "--scale", "2", "--idiom", "pad"});
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.frames, 3);
    EXPECT_EQ(o.capturePath, "out.png");
    EXPECT_EQ(o.scriptPath, "s.jsonl");
    EXPECT_EQ(o.bundleRoot, "b/");
    EXPECT_EQ(o.openURL, "kestrademo://x");
    EXPECT_EQ(o.orientation, 3);
    EXPECT_EQ(o.screen, (PixelSize{64, 96}));
    EXPECT_EQ(o.scale, 2.0f);
    EXPECT_EQ(o.idiom, Idiom::PAD);
    EXPECT_FALSE(o.launch.location);
    EXPECT_FALSE(o.launch.localNotification);

    // The remote notification must be a JSON object, but it is kept as the text that was given,
    // spaces included, and not written out anew.
    const Options launched = Options::parse({"--launch-location", "--launch-local-notification", "daily",
                                             "--launch-remote-notification", R"({"aps": {"alert": "hi"}})"});
    EXPECT_TRUE(launched.launch.location);
    EXPECT_EQ(launched.launch.localNotification, "daily");
    EXPECT_EQ(launched.launch.remoteNotification, R"({"aps": {"alert": "hi"}})");

    // An empty command line is valid and gives a windowed run with no frame count on a 320 by 480
    // screen.
    const Options defaults = Options::parse({});
    EXPECT_FALSE(defaults.headless);
    EXPECT_FALSE(defaults.frames);
    EXPECT_EQ(defaults.screen, (PixelSize{320, 480}));
    EXPECT_TRUE(Options::parse({"--help"}).help);
}

TEST(OptionsTest, BadCommandLinesAreUsageErrors) {
    // Some rows are close to valid. "3x" starts with a number but has a letter left over, "0x10"
    // is a width of zero, and "nan" parses as a float without being a usable scale. "--capture"
    // and "--script" are refused here on their own, though the test above accepts both together
    // with "--headless" and "--frames". "[1]" is sound JSON but not an object.
    const std::vector<std::vector<std::string>> rows = {
        {"--fullscreen"},       {"--frames"},           {"--frames", "-1"}, {"--frames", "3x"},
        {"--orientation", "0"}, {"--orientation", "5"}, {"--screen", "64"}, {"--screen", "0x10"},
        {"--screen", "ax10"},   {"--scale", "0"},       {"--scale", "nan"}, {"--idiom", "watch"},
        {"--capture", "x.png"}, {"--script", "s"},      {"frames"},
        {"--launch-remote-notification", "[1]"}, {"--launch-remote-notification", "{\"a\":"},
        {"--launch-local-notification"},
    };
    // The first argument is printed on failure, to tell which row it was.
    for (const auto& args : rows)
        EXPECT_THROW(Options::parse(args), UsageError) << args[0];
}

TEST(BundleInfoTest, ReadsIdentifierVersionAndSchemes) {
    const BundleInfo info = BundleInfo::parse(
        "{\"identifier\":\"org.kestra.demo\",\"version\":\"1.0\",\"urlSchemes\":[\"kd\",\"x\"]}");
    EXPECT_EQ(info.identifier, "org.kestra.demo");
    EXPECT_EQ(info.version, "1.0");
    EXPECT_EQ(info.urlSchemes, (std::vector<std::string>{"kd", "x"}));
    // The schemes may be left out, and the version may be empty, though a missing version is
    // refused in the test below.
    EXPECT_TRUE(BundleInfo::parse("{\"identifier\":\"a\",\"version\":\"\"}").urlSchemes.empty());
    // The name a user sees, the identifier when the file gives none.
    EXPECT_EQ(info.displayName, "org.kestra.demo");
    EXPECT_EQ(BundleInfo::parse("{\"identifier\":\"a\",\"version\":\"1\",\"displayName\":\"Kestra Demo\"}").displayName,
              "Kestra Demo");
}

TEST(BundleInfoTest, BadFilesAreRefused) {
    // The identifier also names a folder: ShellTest expects the error log in "org.kestra.test/"
    // below the cache root. That is why "..", "../up" and "a/b" are refused, as each would lead to
    // a different place than one folder directly below the root. Optional entries are checked too
    // when they are present, so an empty displayName is an error and not a request for the
    // fallback.
    const char* rows[] = {
        "",
        "{\"identifier\":\"org.kestra",
        "[]",
        "{\"version\":\"1\"}",
        "{\"identifier\":\"../up\",\"version\":\"1\"}",
        "{\"identifier\":\"..\",\"version\":\"1\"}",
        "{\"identifier\":\"a/b\",\"version\":\"1\"}",
        "{\"identifier\":\"\",\"version\":\"1\"}",
        "{\"identifier\":7,\"version\":\"1\"}",
        "{\"identifier\":\"a\"}",
        "{\"identifier\":\"a\",\"version\":\"1\",\"urlSchemes\":\"kd\"}",
        "{\"identifier\":\"a\",\"version\":\"1\",\"urlSchemes\":[\"\"]}",
        "{\"identifier\":\"a\",\"version\":\"1\",\"urlSchemes\":[3]}",
        "{\"identifier\":\"a\",\"version\":\"1\",\"displayName\":3}",
        "{\"identifier\":\"a\",\"version\":\"1\",\"displayName\":\"\"}",
    };
    // The message names Info.json even though parse is given only text, so a reader of the log
    // knows which file to look at.
    for (const char* text : rows)
        EXPECT_THAT(thrownText<lang::Exception>([&] { BundleInfo::parse(text); }), HasSubstr("Info.json: "))
            << text;
    // A file that cannot be opened has its own message with the full path, which is the root with
    // the file name appended; the root brings its own trailing slash.
    EXPECT_THAT(thrownText<lang::Exception>([] { BundleInfo::read("/nonexistent-bundle/"); }),
                HasSubstr("Cannot read /nonexistent-bundle/Info.json"));
}

} // namespace
} // namespace framework
