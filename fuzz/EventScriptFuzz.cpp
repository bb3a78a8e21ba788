/*
 * Checks parseEventScript against arbitrary text. The whole input is parsed in one call; a refusal
 * has to carry a message of the right form, and a parsed list is walked once to check the order
 * and the range of each event's fields. Nothing is kept between inputs. The seeds are scripts with
 * one JSON object per line, and the dictionary holds their keys and values.
 */
#include "FuzzSupport.h"
#include "framework/headless/EventScript.h"

#include <cmath>

// Any text is either refused with a message naming its line, or read into events in frame order
// whose values stay within the ranges the headless runner relies on.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The explicit size lets NUL bytes reach the parser; empty input becomes an empty script.
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<framework::headless::ScriptEvent> events;
    try {
        // Another exception type than EventScriptError is not a refusal: it leaves the entry point
        // and ends the run.
        events = framework::headless::parseEventScript(text);
    } catch (const framework::headless::EventScriptError& e) {
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        fuzz::check(std::string(e.what()).rfind("event script line ", 0) == 0, "the error names its line", "",
                    e.what());
        return 0;
    }
    for (size_t i = 0; i < events.size(); ++i) {
        const auto& event = events[i];
        fuzz::check(event.frame >= 0, "frames are not negative");
        // The first event has no predecessor. Equal frames pass, so 0, 1, 1 is in order and 1, 0
        // is not.
        fuzz::check(i == 0 || events[i - 1].frame <= event.frame, "events are in frame order");
        // This and the checks below apply to events of every kind, so a field that an event does
        // not use needs a value in range too: an orientation of 0 would fail even on a touch.
        fuzz::check(event.orientation >= 1 && event.orientation <= 4, "orientations are 1 to 4");
        // Infinity would pass the comparison alone, hence the second test.
        fuzz::check(event.seconds >= 0 && std::isfinite(event.seconds),
                    "time advances are finite and not negative");
        fuzz::check(std::isfinite(event.x) && std::isfinite(event.y), "touch positions are finite");
        // NaN fails both comparisons, so it needs no test of its own.
        fuzz::check(event.value >= -1 && event.value <= 1, "controller values are -1 to 1");
        for (double a : event.acceleration)
            fuzz::check(std::isfinite(a), "accelerometer samples are finite");
    }
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    for (const char* word : {"\"frame\":",    "\"type\":",  "\"touch\"",     "\"phase\":", "\"began\"",
                             "\"moved\"",     "\"ended\"",  "\"cancelled\"", "\"key\"",    "\"down\":",
                             "\"lifecycle\"", "\"state\":", "\"terminate\"", "\"url\"",    "\"orientation\"",
                             "\"value\":",    "\"time\"",   "\"advance\":",  "\"id\":",    "\n"})
        seeds.word(word);
    for (const char* word :
         {"\"controller\"", "\"button\":", "\"pressed\":", "\"axis\":", "\"player\":", "\"GAMEPAD_A\"",
          "\"text\"", "\"insert\":", "\"paste\":", "\"backspace\":", "\"accelerometer\"",
          "\"x\":", "\"y\":", "\"z\":"})
        seeds.word(word);
    // The url line has frame 0 but stands after lines with frame 1, so this seed needs sorting to
    // pass the order check.
    seeds.add("every_kind",
              "{\"frame\":0,\"type\":\"touch\",\"phase\":\"began\",\"x\":10.5,\"y\":2,\"id\":1}\n"
              "{\"frame\":1,\"type\":\"key\",\"key\":\"SPACE\",\"down\":true}\n"
              "{\"frame\":1,\"type\":\"lifecycle\",\"state\":\"inactive\"}\n"
              "{\"frame\":0,\"type\":\"url\",\"url\":\"kestrademo://a\"}\n"
              "{\"frame\":2,\"type\":\"orientation\",\"value\":3}\n"
              "{\"frame\":2,\"type\":\"time\",\"advance\":0.5}\n");
    seeds.add("input",
              "{\"frame\":0,\"type\":\"controller\",\"button\":\"GAMEPAD_A\",\"value\":1,\"pressed\":true}\n"
              "{\"frame\":0,\"type\":\"controller\",\"axis\":2,\"value\":-1,\"player\":0}\n"
              "{\"frame\":1,\"type\":\"text\",\"insert\":\"ab\"}\n"
              "{\"frame\":1,\"type\":\"text\",\"backspace\":true}\n"
              "{\"frame\":2,\"type\":\"accelerometer\",\"x\":0,\"y\":-1,\"z\":0}\n");
    // Empty, CRLF and space-only lines come before the one event, and the last line has no
    // newline.
    seeds.add("blank_lines", "\n\r\n  \n{\"frame\":3,\"type\":\"lifecycle\",\"state\":\"terminate\"}");
}
