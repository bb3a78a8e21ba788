/*
 * Runs a Lua script that opens a web view, then plays the page by handing URLs straight to the
 * page's delegate. The first piece of the input becomes the namespace the script allows, and each
 * later piece is one navigation. After each URL the cancelling rule, the Lua stack and the parsed
 * call are checked. Script state and view are built anew for each input, while the page factory is
 * installed once per process.
 */
#include "FuzzSupport.h"
#include "SilentPage.h"
#include "lua/LuaState.h"
#include "pf/WebView.h"
#include "pf/WebViewLuaInterface.h"
#include "pf/WebViewLuaListener.h"
#include "pf/WebViewPage.h"

#include <memory>

// What a page sends through the bridge, with a namespace the script allowed: every "js-call:" and
// "wv-call:" is cancelled, calls reach only the allowed table, and the script stack stays as it was.
namespace {

using fuzz::SilentPage;

// Not owned: the factory hands the page itself to its caller.
SilentPage* lastPage = nullptr;

const char* const SCRIPT = "calls = 0 game = {ui = {}} "
                           "function game.ui.f(...) calls = calls + 1 end "
                           "wv = WebView.new(0, 0, 10, 10) wv:loadPage('http://127.0.0.1/') "
                           "wv:setOnLinkClickedCallback(function(v, url) return #url % 4 end) "
                           "wv:allowCallsFromJavaScript(allowed)";

} // namespace

// The input: the allowed namespace, then URLs the page navigates to, split at 0x01.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool installed = [] {
        pf::WebView::setPageFactory([](float, float, float, float, bool) {
            auto page = std::make_unique<SilentPage>();
            lastPage = page.get();
            return page;
        });
        return true;
    }();
    (void)installed;
    const std::vector<std::string_view> pieces = fuzz::split(data, size, '\x01', 64);
    if (pieces.empty()) return 0;
    lua::LuaState state;
    pf::WebViewLuaInterface interface(&state);
    lua_State* L = state.getState();
    // Must be set before the script runs, since its last statement reads the global.
    lua_pushlstring(L, pieces[0].data(), pieces[0].size());
    lua_setglobal(L, "allowed");
    state.doBuffer(SCRIPT, std::char_traits<char>::length(SCRIPT), "fuzz", nullptr);
    for (size_t i = 1; i < pieces.size(); ++i) {
        const std::string url(pieces[i]);
        // The flag alternates by index: false for the first URL, true for the second.
        const bool loads = lastPage->delegate->shouldStartLoad(url, i % 2 == 0);
        // Matches prefixes only, so "xjs-call:f()" does not count as a bridge URL.
        const bool bridge = url.rfind("js-call:", 0) == 0 || url.rfind("wv-call:", 0) == 0;
        fuzz::check(!(bridge && loads), "bridge URLs are never loaded", "cancelled", url);
        fuzz::check(lua_gettop(L) == 0, "the script stack stays as it was");
        if (const auto call = pf::WebViewLuaListener::parseCall(url))
            fuzz::check(!call->function.empty() && call->function.find('(') == std::string::npos,
                        "a call has a name without parentheses", "", call->function);
    }
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    seeds.add("call",
              "game.ui\x01js-call:f(1,%20'two')\x01js-call:f()\x01wv-call:Veltra.Platform.WebView.show");
    // Covers a bad escape, a lone UTF-8 lead byte, an ordinary link and nested parentheses.
    seeds.add("broken", "game.ui\x01js-call:f(%zz\x01js-call:%C3\x01http://a/b\x01js-call:f(g(1))");
    // The script creates no such table; the four commas leave five empty arguments.
    seeds.add("deep", "a.b.c.d.e.f.g\x01js-call:f(,,,,)");
    seeds.word("js-call:");
    seeds.word("wv-call:");
    seeds.word("game.ui");
    seeds.word("f(");
    seeds.word("%22");
    seeds.word("Veltra.Platform.WebView.hide");
}
