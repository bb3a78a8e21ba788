/*
 * Tests the WebView class that scripts see, from Lua calls down to a test page and from page
 * events back into Lua callbacks. The tests run script code in a fresh state, then look at the
 * page or act as the browser through its delegate. Callbacks write to a global Lua table, which
 * the tests read back as lines of text. Calls from a page arrive as js-call navigations, are split
 * by WebViewLuaListener::parseCall and reach functions of the table that the script has allowed.
 */
#include "PfTestSupport.h"
#include "WebViewTestPage.h"
#include "lua/LuaException.h"
#include "lua/LuaState.h"
#include "pf/WebViewLuaInterface.h"
#include "pf/WebViewLuaListener.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

namespace pf::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Argument = std::variant<double, std::string>;

class WebViewLuaTest : public WebViewFixture {
protected:
    void SetUp() override {
        WebViewFixture::SetUp();
        state = std::make_unique<lua::LuaState>();
        interface = std::make_unique<WebViewLuaInterface>(state.get());
    }
    // The interface was given a raw pointer to the state, so it has to go first. The base fixture
    // is taken down last, after the web views are gone.
    void TearDown() override {
        interface.reset();
        state.reset();
        WebViewFixture::TearDown();
    }

    // A script error comes out as lua::LuaException, so a plain run also asserts that the code
    // works.
    void run(const std::string& code) { state->doBuffer(code.data(), code.size(), "test", nullptr); }
    std::string global(const char* name) { return state->getGlobals()->get<std::string>(name); }
    // A web view in the script global wv, with its calls recorded in the global table log.
    void makeView() {
        // A call is logged as "type:value" parts joined by spaces, and one without arguments as an
        // empty line. select('#') counts nil arguments too, and the inner parentheses cut select's
        // result to one value.
        run("log = {} "
            "function record(...) local parts = {} for i = 1, select('#', ...) do "
            "parts[i] = type((select(i, ...))) .. ':' .. tostring((select(i, ...))) end "
            "log[#log + 1] = table.concat(parts, ' ') end "
            "wv = WebView.new(1, 2, 30, 40)");
    }
    std::vector<std::string> log() {
        std::vector<std::string> lines;
        const lua::LuaTable table = state->getGlobals()->getTable("log");
        for (int i = 1; i <= table.getSize(); ++i)
            lines.push_back(table.get<std::string>(i));
        return lines;
    }
    // Looked up anew on each use, so after another makeView it belongs to the newer web view.
    WebViewPageDelegate& delegate() { return *page().delegate; }

    std::unique_ptr<lua::LuaState> state;
    std::unique_ptr<WebViewLuaInterface> interface;
};

TEST_F(WebViewLuaTest, PublishesTheClassWithStringConstants) {
    // The constants are strings, which is why joining them gives "012" below.
    run("kinds = type(WebView.DONT_LOAD_PAGE) .. type(WebView.LOAD_PAGE_INTO_WEBVIEW) .. "
        "type(WebView.LOAD_PAGE_INTO_EXTERNAL_BROWSER) "
        "values = WebView.DONT_LOAD_PAGE .. WebView.LOAD_PAGE_INTO_WEBVIEW .. "
        "WebView.LOAD_PAGE_INTO_EXTERNAL_BROWSER "
        "wv = WebView.new(10.9, -3.7, 'wide', 40) kind = type(wv)");
    EXPECT_EQ(global("kinds"), "stringstringstring");
    EXPECT_EQ(global("values"), "012");
    EXPECT_EQ(global("kind"), "userdata");
    // Goes through the C API, because the check is that the value carries the very metatable
    // registered under this name.
    lua_State* L = state->getState();
    lua_getglobal(L, "wv");
    ASSERT_TRUE(lua_getmetatable(L, -1));
    luaL_getmetatable(L, "veltra.webview");
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    // Drops the value and the two metatables pushed above.
    lua_settop(L, 0);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(transparentPages[0]);
    // Toward zero, a word as 0.
    EXPECT_FLOAT_EQ(page().frame.x, 10);
    EXPECT_FLOAT_EQ(page().frame.y, -3);
    EXPECT_FLOAT_EQ(page().frame.width, 0);
    EXPECT_FLOAT_EQ(page().frame.height, 40);
}

// Comparing the function before and after shows that the second interface did not replace the
// class, so values held by scripts stay valid.
TEST_F(WebViewLuaTest, AnotherInterfaceOnTheSameStateInstallsNothingNew) {
    run("first = WebView.new");
    WebViewLuaInterface again(state.get());
    run("same = first == WebView.new");
    EXPECT_TRUE(state->getGlobals()->get<bool>("same"));
    // A new state gets the class as well.
    lua::LuaState other;
    WebViewLuaInterface otherInterface(&other);
    // Indexing a missing WebView would raise an error here, so running without an exception is the
    // check. 15 is the length of the code.
    other.doBuffer("x = WebView.new", 15, "test", nullptr);
}

TEST_F(WebViewLuaTest, MethodsReachTheWebView) {
    makeView();
    run("wv:setPosition(5, 6) wv:setSize(70.8, 80) wv:loadPage('http://127.0.0.1/p') wv:reloadPage() "
        "wv:loadPage(42) wv:show()");
    EXPECT_FLOAT_EQ(page().frame.x, 5);
    EXPECT_FLOAT_EQ(page().frame.width, 70);
    // A number is accepted as an address and turned into text, so 42 loads "42".
    EXPECT_THAT(page().loads, ElementsAre("http://127.0.0.1/p", "42"));
    EXPECT_EQ(page().reloads, 1);
    EXPECT_EQ(page().alpha, 1);
    run("wv:hide()");
    EXPECT_EQ(page().alpha, 0);
    writeFile(bundle + "a/b/c.html", "<p>c</p>");
    run("wv:loadLocalPage('a/b/c.html')");
    EXPECT_EQ(page().html, "<p>c</p>");
    // The test page answers a script from this map; one without an entry has no result, which Lua
    // sees as an empty string.
    page().answers["6*7"] = "42";
    run("r1 = wv:executeJavaScript('6*7') r2 = wv:executeJavaScript('nothing') "
        "wv:asyncExecuteJavaScript('later()')");
    EXPECT_EQ(global("r1"), "42");
    EXPECT_EQ(global("r2"), "");
    EXPECT_EQ(state->getGlobals()->getTable("_G").get<std::string>("r2"), "");
    // The script is not run as given but wrapped in a function body, hence the braces.
    EXPECT_THAT(page().ran.back(), HasSubstr("{later()}"));
}

TEST_F(WebViewLuaTest, BadArgumentsAreScriptErrors) {
    makeView();
    // The first three pass a wrong self: a table, a foreign userdata with a metatable of its own,
    // and nil. The others pass something that is neither text nor a number, or leave the argument
    // out.
    const char* const bad[] = {
        "wv.show({})",
        "wv.show(newproxy(true))",
        "wv.show(nil)",
        "wv:loadPage({})",
        "wv:loadPage()",
        "wv:loadLocalPage(true)",
        "wv:allowCallsFromJavaScript(print)",
        "wv:executeJavaScript(nil)",
        "wv:asyncExecuteJavaScript({})",
    };
    for (const char* code : bad)
        EXPECT_THROW(run(code), lua::LuaException) << code;
    // pcall keeps the error inside the script, so that its message can be read.
    run("ok, message = pcall(wv.show, {})");
    EXPECT_THAT(global("message"), HasSubstr("veltra.webview expected"));
}

TEST_F(WebViewLuaTest, DeleteEndsTheValueAndFreesTheWebView) {
    makeView();
    // Callbacks are set first, so that deleting also has to cope with a web view that still holds
    // them.
    run("wv:setOnPageLoadedCallback(record) wv:setOnLinkClickedCallback(record) wv:delete()");
    EXPECT_THROW(run("wv:show()"), lua::LuaException);
    EXPECT_THROW(run("wv:delete()"), lua::LuaException);
    run("ok, message = pcall(wv.show, wv)");
    EXPECT_THAT(global("message"), HasSubstr("the web view was deleted"));
    // The next web view, possibly at the same address, is not the deleted one's.
    run("wv2 = WebView.new(0, 0, 1, 1) ok = pcall(wv.show, wv)");
    EXPECT_FALSE(state->getGlobals()->get<bool>("ok"));
}

// A failed load gives false and an empty title, even though the page has one. Setting nil, or
// something that is not a function, removes the callback, so the last two loads add nothing to the
// log.
TEST_F(WebViewLuaTest, PageLoadedCallbackGetsTheValueSuccessAndTitle) {
    makeView();
    run("wv:setOnPageLoadedCallback(function(view, ok, title) record(view == wv, ok, title) end)");
    page().answers["document.title"] = "T";
    delegate().didFinishLoad();
    delegate().didFailLoad(false);
    run("wv:setOnPageLoadedCallback(nil)");
    delegate().didFinishLoad();
    run("wv:setOnPageLoadedCallback(record) wv:setOnPageLoadedCallback('not a function')");
    delegate().didFinishLoad();
    EXPECT_THAT(log(),
                ElementsAre("boolean:true boolean:true string:T", "boolean:true boolean:false string:"));
}

TEST_F(WebViewLuaTest, LinkCallbackAnswersThePolicy) {
    makeView();
    LogCapture captured;
    struct Case {
        const char* result;
        bool loads;
        bool unknown;
    };
    // Results are read as numbers and cut toward zero, so 1.9 acts as 1. What is not a number
    // blocks the link like 0 does. A number outside the known ones loads the page and logs a
    // warning.
    const Case cases[] = {
        {"WebView.DONT_LOAD_PAGE", false, false},
        {"WebView.LOAD_PAGE_INTO_WEBVIEW", true, false},
        {"0", false, false},
        {"1", true, false},
        {"nil", false, false},
        {"'text'", false, false},
        {"{}", false, false},
        {"3", true, true},
        {"-1", true, true},
        {"1.9", true, false},
    };
    for (const Case& c : cases) {
        // Without this, a warning from an earlier case would count for the later ones.
        captured.records.clear();
        run(std::string("wv:setOnLinkClickedCallback(function(view, url) record(view == wv, url) return ") +
            c.result + " end)");
        EXPECT_EQ(delegate().shouldStartLoad("http://127.0.0.1/l", true), c.loads) << c.result;
        EXPECT_EQ(captured.has(lang::log::WARNING, "Unknown return code from onLinkClicked()"), c.unknown)
            << c.result;
    }
    EXPECT_EQ(log().back(), "boolean:true string:http://127.0.0.1/l");
    run("wv:setOnLinkClickedCallback(function() return WebView.LOAD_PAGE_INTO_EXTERNAL_BROWSER end)");
    // The web view itself does not load the link; the address goes to the system instead.
    EXPECT_FALSE(delegate().shouldStartLoad("https://example.com/", true));
    EXPECT_THAT(opened, ElementsAre("https://example.com/"));
    // Returning nothing blocks; no callback loads.
    run("wv:setOnLinkClickedCallback(function() end)");
    EXPECT_FALSE(delegate().shouldStartLoad("http://127.0.0.1/m", true));
    // A value that is not a function removes the callback, which differs from a callback that
    // returns nothing: the same link now loads.
    run("wv:setOnLinkClickedCallback(false)");
    EXPECT_TRUE(delegate().shouldStartLoad("http://127.0.0.1/m", true));
}

// The tags of the callback errors logged while it lives.
class TagCapture : public lang::log::Listener {
public:
    // The log calls listeners by address, so registration lasts exactly as long as this object.
    TagCapture() { lang::log::addListener(this); }
    ~TagCapture() override { lang::log::removeListener(this); }
    void onLog(const lang::log::Record& record) override {
        // rfind with position 0 matches at the start alone, which makes it a prefix test.
        if (record.message.rfind("Error: ", 0) == 0) tags.push_back(record.tag);
    }

    std::vector<std::string> tags;
};

TEST_F(WebViewLuaTest, FailingCallbacksAreLoggedAndTheLinkLoads) {
    makeView();
    LogCapture captured;
    TagCapture tags;
    run("wv:setOnLinkClickedCallback(function() error('link broke') end) "
        "wv:setOnPageLoadedCallback(function() error('load broke') end)");
    // A callback that fails lets the link load, whereas one that returns nothing blocks it.
    EXPECT_TRUE(delegate().shouldStartLoad("http://127.0.0.1/l", true));
    delegate().didFinishLoad();
    int errors = 0;
    for (const auto& [level, message] : captured.records)
        if (level == lang::log::ERROR && message.rfind("Error: ", 0) == 0) ++errors;
    EXPECT_EQ(errors, 2);
    EXPECT_TRUE(captured.has(lang::log::ERROR, "link broke"));
    EXPECT_TRUE(captured.has(lang::log::ERROR, "load broke"));
    EXPECT_THAT(tags.tags, ElementsAre("WebView Lua", "WebView Lua"));
    // Failed callbacks must leave nothing on the Lua stack, or it would grow with each error.
    EXPECT_EQ(state->getTop(), 0);
}

TEST_F(WebViewLuaTest, CallbacksMayDeleteTheirWebView) {
    makeView();
    // The web view is gone before the callback returns, yet its answer 0 must still decide the
    // link.
    run("wv:setOnLinkClickedCallback(function(v) v:delete() return 0 end)");
    EXPECT_FALSE(delegate().shouldStartLoad("http://127.0.0.1/l", true));
    makeView();
    run("wv:setOnPageLoadedCallback(function(v) v:delete() end)");
    delegate().didFinishLoad();
    makeView();
    // A function called by the page gets the page's arguments and no view, so this one reaches wv
    // as a global. The page is loaded first because calls are taken from pages the game itself
    // loaded.
    run("page = {} function page.bye() wv:delete() end wv:allowCallsFromJavaScript('page') "
        "wv:loadPage('http://h/')");
    EXPECT_FALSE(delegate().shouldStartLoad("js-call:bye()", false));
    EXPECT_THROW(run("wv:show()"), lua::LuaException);
}

TEST(WebViewCallParserTest, ReadsCallsAsTheirPiecesSay) {
    struct Case {
        const char* message;
        bool isCall;
        const char* function;
        std::vector<Argument> arguments;
    };
    // Arguments are split at each comma, even inside quotes: 'a,b' gives the text a and then b',
    // which is no number and so 0. A piece is a text if it opens with a quote, otherwise its
    // leading number: -1.5e2x is -150 and 1e is 1. Empty parentheses mean no argument, but a
    // single space is one piece, 0. Nested parentheses, a tail, an unclosed call or a missing name
    // make it no call.
    const Case cases[] = {
        {"f()", true, "f", {}},
        {"f(1, 'two', \"three\")", true, "f", {1.0, std::string("two"), std::string("three")}},
        {"f(,)", true, "f", {0.0, 0.0}},
        {"f( )", true, "f", {0.0}},
        {"f(word)", true, "f", {0.0}},
        {"f(-1.5e2x, +3, .5, 1e, 7')", true, "f", {-150.0, 3.0, 0.5, 1.0, 7.0}},
        {"f('a,b')", true, "f", {std::string("a"), 0.0}},
        {"f(\t'x\"\r\n)", true, "f", {std::string("x")}},
        {"f(')", true, "f", {std::string("")}},
        {"f('it''s')", true, "f", {std::string("it''s")}},
        {"a.b(1)", true, "a.b", {1.0}},
        {"f(g(1))", false, "", {}},
        {"f(1) tail", false, "", {}},
        {"f(1", false, "", {}},
        {"(1)", false, "", {}},
        {"f", false, "", {}},
        {"", false, "", {}},
    };
    for (const Case& c : cases) {
        const auto call = WebViewLuaListener::parseCall(c.message);
        ASSERT_EQ(call.has_value(), c.isCall) << c.message;
        if (!call) continue;
        EXPECT_EQ(call->function, c.function) << c.message;
        EXPECT_EQ(call->arguments, c.arguments) << c.message;
    }
}

TEST_F(WebViewLuaTest, PageCallsReachTheAllowedTableOnly) {
    makeView();
    // The global buy is a decoy: if a lookup fell back to the globals, a line with "global" would
    // show up in the log.
    run("game = {ui = {}} function game.ui.buy(...) record(...) end game.ui['x.y'] = record "
        "game.ui.notfun = 5 function buy(...) record('global', ...) end "
        "wv:loadPage('http://127.0.0.1/shop')");
    // Whatever becomes of the call, the navigation that carried it is cancelled.
    const auto send = [&](const std::string& message) {
        EXPECT_FALSE(delegate().shouldStartLoad("js-call:" + message, false));
    };
    send("buy('nothing allowed yet')");
    run("wv:allowCallsFromJavaScript('game.ui')");
    send("buy('sword', 3)");
    send("buy()");
    send("buy(,)");
    send("buy(word)");
    send("buy('a,b')");
    send("buy(g(1))");
    send("buy(1) tail");
    // The name is one key of the allowed table and is not followed along its dots, so this finds
    // the entry 'x.y'.
    send("x.y(1)");
    send("missing(1)");
    send("notfun(1)");
    // Neither path ends in a table, so the game.ui allowed before no longer counts and the next
    // call is dropped.
    run("wv:allowCallsFromJavaScript('game.nothing.deeper') wv:allowCallsFromJavaScript('game.ui.notfun')");
    send("buy('no table')");
    // A path ten thousand levels deep leads nowhere, and following it must not fail.
    run("wv:allowCallsFromJavaScript(string.rep('game.', 10000) .. 'ui')");
    send("buy('deep')");
    run("wv:allowCallsFromJavaScript('')");
    send("buy('empty')");
    EXPECT_THAT(log(), ElementsAre("string:sword number:3", "", "number:0 number:0", "number:0",
                                   "string:a number:0", "number:1"));
    EXPECT_EQ(state->getTop(), 0);
}

TEST_F(WebViewLuaTest, HugeAndOddMessagesAreHandledOrDropped) {
    makeView();
    run("count = 0 game = {} function game.f(...) count = select('#', ...) end "
        "wv:allowCallsFromJavaScript('game') wv:loadPage('http://127.0.0.1/')");
    LogCapture captured;
    const std::string huge = "f(" + std::string(1 << 20, 'a') + ")";
    EXPECT_FALSE(delegate().shouldStartLoad("js-call:" + huge, false));
    // A million letters without a comma are still one argument.
    EXPECT_EQ(state->getGlobals()->get<int>("count"), 1);
    // This many commas would make 1048577 arguments, so the call is dropped with a warning instead
    // of being pushed onto the Lua stack.
    const std::string commas = "f(" + std::string(1 << 20, ',') + ")";
    EXPECT_FALSE(delegate().shouldStartLoad("js-call:" + commas, false));
    EXPECT_TRUE(captured.has(lang::log::WARNING, "Dropped a call of the page"));
    EXPECT_FALSE(delegate().shouldStartLoad("js-call:f(1, %00'%00')", false));
    // NUL bytes do not cut the message short: both arguments arrive.
    EXPECT_EQ(state->getGlobals()->get<int>("count"), 2);
    EXPECT_EQ(state->getTop(), 0);
}

TEST_F(WebViewLuaTest, WebViewsLeftGoWithTheInterface) {
    makeView();
    run("wv2 = WebView.new(0, 0, 5, 5)");
    EXPECT_EQ(pages.size(), 2u);
    // Deletes the web views that scripts still hold; using one afterwards is a script error and
    // not a call on a dead object.
    interface.reset();
    EXPECT_THROW(run("wv:show()"), lua::LuaException);
    // The class stays; a web view made now goes with the state.
    run("wv3 = WebView.new(0, 0, 5, 5) wv3:show()");
}

} // namespace
} // namespace pf::test
