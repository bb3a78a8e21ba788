/*
 * Passes the events of a web view on to Lua. Page-loaded and link-clicked reports call the
 * function stored in the registry for them, with the web view's script value as first argument. A
 * message from the page has the form name(arguments); it is parsed into a function name and a list
 * of numbers and strings, then looked up in the table the script has allowed. The calls go through
 * callProtected, so a script error ends in the log and does not reach the web view.
 */
#include "pf/WebViewLuaListener.h"

#include "lang/Log.h"
#include "lua/LuaState.h"
#include "lua/StackGuard.h"

#include <cctype>
#include <charconv>

namespace pf {

namespace {

const char* const TAG = "WebView Lua";

// Calls the function under its nargs arguments on the stack; a failure is logged, never thrown.
bool callProtected(lua::LuaState& state, int nargs, int nresults) {
    try {
        state.call(nargs, nresults);
        return true;
    } catch (const std::exception& e) {
        KESTRA_LOG(TAG, lang::log::ERROR, "Error: %s", e.what());
    }
    return false;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isQuote(char c) {
    return c == '\'' || c == '"';
}

// Text of nothing but blanks gives an empty string, as first stops at last.
std::string trimmed(const std::string& text) {
    size_t first = 0, last = text.size();
    while (first < last && isBlank(text[first]))
        ++first;
    while (last > first && isBlank(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

// Returns i unchanged when no digit stands there, which is how leadingNumber notices a missing
// part. The cast matters because isdigit is undefined for negative char values.
size_t skipDigits(const std::string& text, size_t i) {
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
        ++i;
    return i;
}

// The decimal number the text starts with (sign, fraction and exponent optional); 0 without one.
double leadingNumber(const std::string& text) {
    size_t i = text.empty() || (text[0] != '+' && text[0] != '-') ? 0 : 1;
    const size_t digits = i;
    i = skipDigits(text, i);
    // Digits on both sides of the point are added up, so ".5" and "5." are numbers while "." and
    // "-" read as 0.
    size_t mantissaDigits = i - digits;
    if (i < text.size() && text[i] == '.') {
        const size_t fraction = i + 1;
        i = skipDigits(text, fraction);
        mantissaDigits += i - fraction;
    }
    if (mantissaDigits == 0) return 0;
    // The exponent counts only if digits follow it. "1.5e3px" is read up to the 3 and gives 1500;
    // "2em" stops before the e and gives 2.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t exponent = i + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
        const size_t end = skipDigits(text, exponent);
        if (end > exponent) i = end;
    }
    // from_chars takes no plus sign; a value out of range reads as 0.
    const size_t begin = text[0] == '+' ? 1 : 0;
    double value = 0;
    const auto result = std::from_chars(text.data() + begin, text.data() + i, value);
    return result.ec == std::errc() ? value : 0;
}

void pushArgument(lua_State* L, const std::variant<double, std::string>& argument) {
    if (const double* number = std::get_if<double>(&argument))
        lua_pushnumber(L, *number);
    else {
        const std::string& text = std::get<std::string>(argument);
        lua_pushlstring(L, text.data(), text.size());
    }
}

// Pushes the table the dotted name leads to from the globals; false (nothing pushed) when a part
// does not lead to a table.
bool pushNamespace(lua_State* L, const std::string& name) {
    // For "game.ui" the loop looks up game in the globals, then ui in game. One table is on the
    // stack at the start of each round.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    size_t start = 0;
    for (;;) {
        const size_t dot = name.find('.', start);
        const std::string part = name.substr(start, dot == std::string::npos ? dot : dot - start);
        lua_pushlstring(L, part.data(), part.size());
        // Raw access runs no __index metamethod, so no script code runs here, outside
        // callProtected.
        lua_rawget(L, -2);
        lua_remove(L, -2);
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            return false;
        }
        if (dot == std::string::npos) return true;
        start = dot + 1;
    }
}

} // namespace

WebViewLuaListener::WebViewLuaListener(lua::LuaState* state) : m_state(state) {}

// "move(3, 'up')" gives the function move with the number 3 and the text up. The first closing
// parenthesis must be the last character, and quotes shield neither parentheses nor commas, so a
// text argument can contain neither.
std::optional<WebViewLuaListener::Call> WebViewLuaListener::parseCall(const std::string& message) {
    const size_t open = message.find('(');
    if (open == std::string::npos || open == 0) return std::nullopt;
    const size_t close = message.find(')', open + 1);
    if (close == std::string::npos || close + 1 != message.size()) return std::nullopt;
    Call call;
    call.function = message.substr(0, open);
    const std::string list = message.substr(open + 1, close - open - 1);
    // "f()" passes no argument, but "f( )" passes one: its blank piece reads as the number 0.
    if (list.empty()) return call;
    size_t start = 0;
    for (;;) {
        const size_t comma = list.find(',', start);
        std::string piece = trimmed(list.substr(start, comma == std::string::npos ? comma : comma - start));
        const bool text = !piece.empty() && isQuote(piece.front());
        if (text) piece.erase(0, 1);
        // The emptiness test is needed for a piece that was a lone quote, which the step above has
        // emptied.
        if (!piece.empty() && isQuote(piece.back())) piece.pop_back();
        if (text)
            call.arguments.emplace_back(std::move(piece));
        else
            call.arguments.emplace_back(leadingNumber(piece));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return call;
}

void WebViewLuaListener::onWebViewPageLoaded(bool success, const std::string& title, WebView* view) {
    if (view->pageLoadedCallbackRef == -1) return;
    lua::LuaState& state = *m_state;
    lua_State* L = state.getState();
    lua::StackGuard guard(L);
    // The function goes below its arguments: script value, success and title make the 3 of the
    // call.
    lua_rawgeti(L, LUA_REGISTRYINDEX, view->pageLoadedCallbackRef);
    lua_rawgeti(L, LUA_REGISTRYINDEX, valueRef);
    lua_pushboolean(L, success);
    lua_pushlstring(L, title.data(), title.size());
    callProtected(state, 3, 0);
}

int WebViewLuaListener::onWebViewLinkClicked(const std::string& url, WebView* view) {
    if (view->linkClickedCallbackRef == -1) return WebView::LOAD_PAGE_INTO_WEBVIEW;
    // The callback may delete the web view and this listener: only locals are used after it.
    lua::LuaState& state = *m_state;
    lua_State* L = state.getState();
    lua::StackGuard guard(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, view->linkClickedCallbackRef);
    lua_rawgeti(L, LUA_REGISTRYINDEX, valueRef);
    lua_pushlstring(L, url.data(), url.size());
    if (!callProtected(state, 2, 1)) return WebView::LOAD_PAGE_INTO_WEBVIEW;
    // lua_tonumber accepts numeric strings such as the constants of the WebView table, and reads
    // nil as 0.
    const int policy = lua::detail::numberToInt(lua_tonumber(L, -1));
    lua_pop(L, 1);
    // Relies on the three policies being consecutive, with these two at the ends.
    if (policy >= WebView::DONT_LOAD_PAGE && policy <= WebView::LOAD_PAGE_INTO_EXTERNAL_BROWSER)
        return policy;
    KESTRA_LOG(TAG, lang::log::WARNING, "Unknown return code from onLinkClicked()");
    return WebView::LOAD_PAGE_INTO_WEBVIEW;
}

void WebViewLuaListener::onWebViewCallFromJavaScript(const std::string& message, WebView*) {
    // An empty namespace turns calls from the page off; allowCallsFromJavaScript sets it.
    if (allowedNamespace.empty()) return;
    const std::optional<Call> call = parseCall(message);
    if (!call) return;
    lua::LuaState& state = *m_state;
    lua_State* L = state.getState();
    lua::StackGuard guard(L);
    if (!pushNamespace(L, allowedNamespace)) return;
    lua_pushlstring(L, call->function.data(), call->function.size());
    lua_rawget(L, -2);
    // The page decides how many arguments come, and pushing does not grow the Lua stack, so the
    // slots are reserved first. Testing the size before that keeps the cast to int in range.
    if (call->arguments.size() > LUAI_MAXCSTACK / 2 ||
        !lua_checkstack(L, static_cast<int>(call->arguments.size()) + 1)) {
        KESTRA_LOG(TAG, lang::log::WARNING, "Dropped a call of the page with %zu arguments",
                   call->arguments.size());
        return;
    }
    for (const auto& argument : call->arguments)
        pushArgument(L, argument);
    callProtected(state, static_cast<int>(call->arguments.size()), 0);
}

} // namespace pf
