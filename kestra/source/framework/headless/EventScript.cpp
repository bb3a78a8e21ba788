/*
 * Turns the text of an event script, one JSON object per line, into a list of ScriptEvents ordered
 * by frame. parseEventScript splits the text and hands each line that isn't blank to parseLine,
 * which reads the members common to all events and then those its type needs. Small typed readers
 * fetch the members and check them, so values are checked before they are narrowed to the event's
 * fields. The first mistake throws an EventScriptError naming the line, and no partial list is
 * returned.
 */
#include "framework/headless/EventScript.h"

#include "framework/VlxGameControllerHandler.h"
#include "util/JSON.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace framework::headless {

namespace {

[[noreturn]] void fail(int line, const std::string& what) {
    throw EventScriptError(lang::Format("event script line {0}: {1}", line, what));
}

// Fails both when the member is missing and when its type differs; nothing is converted, so
// "down": 1 is refused where a Bool is asked for. parseLine keeps its json alive while the
// references returned from here are in use.
const util::JSON& member(const util::JSON& object, const char* key, util::JSON::Type type, int line) {
    auto found = object.find(key);
    if (!found) fail(line, lang::Format("\"{0}\" is missing", key).format());
    if (found->getType() != type)
        fail(line, lang::Format("\"{0}\" must be of type {1}", key, util::JSON::typeName(type)).format());
    return *found;
}

double number(const util::JSON& object, const char* key, int line) {
    const double value = member(object, key, util::JSON::Number, line).getDouble();
    // The range checks of the callers rely on this: NaN compares false with everything, so it
    // would pass a test such as value < -1 || value > 1, and an infinity equals its own floor.
    if (!std::isfinite(value)) fail(line, lang::Format("\"{0}\" must be finite", key).format());
    return value;
}

// The value of a string member among the names of a table.
template <class T>
T choice(const util::JSON& object, const char* key, const std::map<std::string, T>& names, int line) {
    // The key doubles as the noun of the message, as in: unknown phase "start".
    const std::string& text = member(object, key, util::JSON::String, line).getString();
    auto it = names.find(text);
    if (it == names.end()) fail(line, lang::Format("unknown {0} \"{1}\"", key, text).format());
    return it->second;
}

// Reads either an axis or a button event. The runner tells them apart by event.axis being 0, so
// the button path leaves that field alone. When both members are given, the axis wins and "button"
// and "pressed" are not read.
void parseController(const util::JSON& json, ScriptEvent& event, int line) {
    if (json.hasKey("player")) {
        const double player = number(json, "player", line);
        // The upper bound keeps the number well inside an int, so the cast below is exact.
        if (player != std::floor(player) || player < -1 || player > 1e6)
            fail(line, "\"player\" must be a whole number, -1 or more");
        event.player = static_cast<int>(player);
    }
    event.value = static_cast<float>(number(json, "value", line));
    if (json.hasKey("axis")) {
        const double axis = number(json, "axis", line);
        // The fraction test comes first, as the cast would turn 1.5 into the valid axis 1.
        if (axis != std::floor(axis) || !VlxGameControllerHandler::fromAxis(static_cast<int>(axis)))
            fail(line, "\"axis\" must be 1, 2, 3, 4, 11 or 12");
        event.axis = static_cast<int>(axis);
        // The range applies to the value the game is to receive, not to the element's;
        // deliverController flips vertical axes to make up for the handler's flip.
        if (event.value < -1 || event.value > 1) fail(line, "axis \"value\" must be from -1 to 1");
        return;
    }
    const std::string& name = member(json, "button", util::JSON::String, line).getString();
    event.key = App::findKey(name);
    // findKey also knows keys that no controller has; the lookup among the handler's buttons
    // refuses those along with unknown names.
    if (!VlxGameControllerHandler::fromKey(event.key))
        fail(line, lang::Format("unknown controller button \"{0}\"", name).format());
    if (event.value < 0 || event.value > 1) fail(line, "button \"value\" must be from 0 to 1");
    event.down = member(json, "pressed", util::JSON::Bool, line).getBool();
}

void parseText(const util::JSON& json, ScriptEvent& event, int line) {
    // Counts the actions present, so that a line with none or with two is an error instead of one
    // silently winning.
    const int given = int(json.hasKey("insert")) + int(json.hasKey("paste")) + int(json.hasKey("backspace"));
    if (given != 1) fail(line, "a text event has one of \"insert\", \"paste\" and \"backspace\"");
    if (json.hasKey("backspace")) {
        if (!member(json, "backspace", util::JSON::Bool, line).getBool())
            fail(line, "\"backspace\" must be true");
        event.textAction = ScriptEvent::BACKSPACE;
        return;
    }
    const char* key = json.hasKey("insert") ? "insert" : "paste";
    event.textAction = json.hasKey("insert") ? ScriptEvent::INSERT : ScriptEvent::PASTE;
    event.text = member(json, key, util::JSON::String, line).getString();
}

ScriptEvent parseLine(const std::string& text, int line) {
    util::JSON json;
    try {
        json = util::JSON::parse(text);
    } catch (const std::exception& e) {
        // Rethrows the parser's error as an EventScriptError, which adds the line number.
        fail(line, e.what());
    }
    if (json.getType() != util::JSON::Object) fail(line, "not a JSON object");

    ScriptEvent event;
    event.line = line;
    // Numbers arrive as doubles. Whole values up to 1e12 are exact in a double and fit int64_t, so
    // the cast loses nothing.
    const double frame = number(json, "frame", line);
    if (frame < 0 || frame != std::floor(frame) || frame > 1e12)
        fail(line, "\"frame\" must be a whole number, 0 or more");
    event.frame = static_cast<int64_t>(frame);

    static const std::map<std::string, ScriptEvent::Type> types = {
        {"touch", ScriptEvent::TOUCH},
        {"key", ScriptEvent::KEY},
        {"lifecycle", ScriptEvent::LIFECYCLE},
        {"url", ScriptEvent::URL},
        {"orientation", ScriptEvent::ORIENTATION},
        {"time", ScriptEvent::TIME},
        {"controller", ScriptEvent::CONTROLLER},
        {"text", ScriptEvent::TEXT},
        {"accelerometer", ScriptEvent::ACCELEROMETER},
        {"token", ScriptEvent::TOKEN},
        {"notification", ScriptEvent::NOTIFICATION},
        {"alert", ScriptEvent::ALERT},
        {"wait", ScriptEvent::WAIT}};
    // Members that the chosen type doesn't read are ignored, so a misspelt optional one such as
    // "players" passes unnoticed.
    event.type = choice(json, "type", types, line);

    switch (event.type) {
    case ScriptEvent::TOUCH: {
        static const std::map<std::string, ScriptEvent::Phase> phases = {
            {"began", ScriptEvent::BEGAN},
            {"moved", ScriptEvent::MOVED},
            {"ended", ScriptEvent::ENDED},
            {"cancelled", ScriptEvent::CANCELLED}};
        event.phase = choice(json, "phase", phases, line);
        event.x = static_cast<float>(number(json, "x", line));
        event.y = static_cast<float>(number(json, "y", line));
        if (std::fabs(event.x) > 1e6 || std::fabs(event.y) > 1e6) fail(line, "touch position out of range");
        if (json.hasKey("id")) {
            const double id = number(json, "id", line);
            // 9e15 lies just below 2^53, about 9.007e15, up to which a double holds every whole
            // number; beyond it two different ids could become one.
            if (id < 0 || id != std::floor(id) || id > 9e15)
                fail(line, "\"id\" must be a whole number, 0 or more");
            event.id = static_cast<uint64_t>(id);
        }
        break;
    }
    case ScriptEvent::KEY: {
        const std::string& name = member(json, "key", util::JSON::String, line).getString();
        event.key = App::findKey(name);
        if (event.key == KEY_NONE) fail(line, lang::Format("unknown key \"{0}\"", name).format());
        event.down = member(json, "down", util::JSON::Bool, line).getBool();
        break;
    }
    case ScriptEvent::LIFECYCLE: {
        static const std::map<std::string, ScriptEvent::State> states = {
            {"active", ScriptEvent::ACTIVE},
            {"inactive", ScriptEvent::INACTIVE},
            {"terminate", ScriptEvent::TERMINATE}};
        event.state = choice(json, "state", states, line);
        break;
    }
    case ScriptEvent::URL:
        event.url = member(json, "url", util::JSON::String, line).getString();
        break;
    case ScriptEvent::ORIENTATION: {
        const double value = number(json, "value", line);
        if (value != std::floor(value) || value < 1 || value > 4)
            fail(line, "orientation \"value\" must be 1, 2, 3 or 4");
        event.orientation = static_cast<int>(value);
        break;
    }
    case ScriptEvent::TIME:
        event.seconds = number(json, "advance", line);
        // Negative steps are refused, so a script can't turn the run's clock back.
        if (event.seconds < 0 || event.seconds > 1e6) fail(line, "\"advance\" must be from 0 to 1e6 seconds");
        break;
    case ScriptEvent::CONTROLLER:
        parseController(json, event, line);
        break;
    case ScriptEvent::TEXT:
        parseText(json, event, line);
        break;
    case ScriptEvent::ACCELEROMETER: {
        // All three components are required; index 0, 1 and 2 of acceleration are x, y and z.
        const char* axes[] = {"x", "y", "z"};
        for (int i = 0; i < 3; ++i) {
            event.acceleration[i] = number(json, axes[i], line);
            if (std::fabs(event.acceleration[i]) > 1e3) fail(line, "acceleration out of range");
        }
        break;
    }
    case ScriptEvent::TOKEN:
        event.text = member(json, "token", util::JSON::String, line).getString();
        break;
    case ScriptEvent::NOTIFICATION:
        event.text = member(json, "payload", util::JSON::String, line).getString();
        break;
    case ScriptEvent::ALERT: {
        const double button = number(json, "button", line);
        if (button != std::floor(button) || button < 0 || button > 63)
            fail(line, "alert \"button\" must be a whole number from 0 to 63");
        event.button = static_cast<int>(button);
        break;
    }
    // A wait needs only its frame and type; what ends it is a signal to the runner.
    case ScriptEvent::WAIT:
        break;
    }
    return event;
}

// An empty line counts as blank, since all_of is true for an empty range, and '\r' is accepted so
// that empty lines of a CRLF file are skipped too.
bool isBlank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

} // namespace

std::vector<ScriptEvent> parseEventScript(const std::string& text) {
    std::vector<ScriptEvent> events;
    int line = 0;
    size_t start = 0;
    // The <= admits one last, empty piece when the text is empty or ends in a newline; it is blank
    // and adds no event. "a\nb" gives pieces starting at 0 and 2, then start becomes 4 and the
    // loop ends.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        // Blank lines count as well, so the numbers in messages match the file.
        ++line;
        const std::string content = text.substr(start, end - start);
        if (!isBlank(content)) events.push_back(parseLine(content, line));
        start = end + 1;
    }
    // The sort must be stable: events of one frame keep the order of their lines, so a touch that
    // begins and ends on the same frame is delivered in that order.
    std::stable_sort(events.begin(), events.end(),
                     [](const ScriptEvent& a, const ScriptEvent& b) { return a.frame < b.frame; });
    return events;
}

} // namespace framework::headless
