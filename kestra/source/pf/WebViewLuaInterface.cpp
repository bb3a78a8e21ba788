/*
 * Gives Lua scripts web views they can create and control. The first interface object of a script
 * state puts a set of entries into its registry, a metatable with the methods and a WebView table.
 * WebView.new builds a native view with its listener, stores both in the set and returns a handle
 * pointing at that entry; the methods find the view again through the handle. The registry also
 * pins the handle, so a view lives until the script deletes it or the interface object is
 * destroyed, even when the script keeps no variable for it.
 */
#include "pf/WebViewLuaInterface.h"

#include "lua/LuaException.h"
#include "lua/StackGuard.h"
#include "pf/WebView.h"
#include "pf/WebViewLuaListener.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

namespace pf {

namespace {

const char* const METATABLE = "veltra.webview";

struct Entry;

// The script value of a web view: a full userdata of the class's own metatable, so no other value
// passes for one. delete empties it.
struct Handle {
    Entry* entry;
};

struct Entry {
    // The web view goes first, so it never calls a listener that is gone.
    std::unique_ptr<WebViewLuaListener> listener;
    std::unique_ptr<WebView> view;
    // Points into memory that Lua owns. It stays valid because the listener's valueRef keeps the
    // userdata from being collected until destroy has emptied it.
    Handle* handle = nullptr;
};

// The web views of one script state; a userdata in its registry, collected with the state.
struct WebViewSet {
    std::vector<std::unique_ptr<Entry>> entries;
};

// Its address is the registry key of the set.
const char SET_KEY = 0;

// Null when install has not run for this state: the lookup then yields nil, which lua_touserdata
// turns into null. The stack is left as it was.
WebViewSet* findSet(lua_State* L) {
    lua_pushlightuserdata(L, const_cast<char*>(&SET_KEY));
    lua_rawget(L, LUA_REGISTRYINDEX);
    auto* set = static_cast<WebViewSet*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return set;
}

// Lua frees the memory of the userdata itself, so just the destructor runs here.
int collectSet(lua_State* L) {
    static_cast<WebViewSet*>(lua_touserdata(L, 1))->~WebViewSet();
    return 0;
}

// -1 stands for no reference. Resetting to it makes a second call harmless and tells the listener
// that there is no callback.
void unref(lua_State* L, int32_t& ref) {
    if (ref != -1) luaL_unref(L, LUA_REGISTRYINDEX, ref);
    ref = -1;
}

// Releases what the entry holds in the script state and destroys its web view.
void destroy(lua_State* L, WebViewSet& set, Entry* entry) {
    // Emptied first, so a handle the script still holds raises an error in self instead of
    // following a dangling pointer.
    entry->handle->entry = nullptr;
    unref(L, entry->view->pageLoadedCallbackRef);
    unref(L, entry->view->linkClickedCallbackRef);
    int valueRef = entry->listener->valueRef;
    // Once this reference is gone Lua may collect the handle, so it must not be touched below.
    unref(L, valueRef);
    auto it = std::find_if(set.entries.begin(), set.entries.end(),
                           [entry](const auto& e) { return e.get() == entry; });
    // Out of the set first: a web view going away could reach the set again.
    std::unique_ptr<Entry> owned = std::move(*it);
    // Removes the slot that the move left null. The web view itself is destroyed when owned goes
    // out of scope, after the vector is consistent again.
    set.entries.erase(it);
}

// Both checks raise a Lua error and do not return, so the dereference is reached with a live
// entry.
Entry& self(lua_State* L) {
    auto* handle = static_cast<Handle*>(luaL_checkudata(L, 1, METATABLE));
    if (!handle->entry) luaL_error(L, "the web view was deleted");
    return *handle->entry;
}

WebView& view(lua_State* L) {
    return *self(L).view;
}

// A missing or non-numeric argument counts as 0, since lua_tonumber reports no error.
int integer(lua_State* L, int index) {
    return lua::detail::numberToInt(lua_tonumber(L, index));
}

// Built with the length, so zero bytes inside the Lua string are kept.
std::string text(lua_State* L, int index) {
    size_t length = 0;
    const char* chars = luaL_checklstring(L, index, &length);
    return std::string(chars, length);
}

int newWebView(lua_State* L) {
    WebViewSet* set = findSet(L);
    lua::LuaState* owner = lua::LuaState::owner(L);
    if (!set || !owner) throw lua::LuaException("WebView.new: the script state has no web views");
    auto entry = std::make_unique<Entry>();
    entry->view = std::make_unique<WebView>(integer(L, 1), integer(L, 2), integer(L, 3), integer(L, 4), true);
    entry->listener = std::make_unique<WebViewLuaListener>(owner->getMainState());
    entry->view->setListener(entry->listener.get());
    auto* handle = new (lua_newuserdata(L, sizeof(Handle))) Handle{entry.get()};
    luaL_getmetatable(L, METATABLE);
    lua_setmetatable(L, -2);
    // luaL_ref pops what it stores; the copy leaves the handle on the stack as the return value.
    lua_pushvalue(L, -1);
    entry->listener->valueRef = luaL_ref(L, LUA_REGISTRYINDEX);
    entry->handle = handle;
    // The set takes ownership last. The handle's pointer stays right, as moving the unique_ptr
    // does not move the Entry.
    set->entries.push_back(std::move(entry));
    return 1;
}

int deleteWebView(lua_State* L) {
    Entry& entry = self(L);
    destroy(L, *findSet(L), &entry);
    return 0;
}

int show(lua_State* L) {
    view(L).show();
    return 0;
}

int hide(lua_State* L) {
    view(L).hide();
    return 0;
}

int setPosition(lua_State* L) {
    view(L).setPosition(integer(L, 2), integer(L, 3));
    return 0;
}

int setSize(lua_State* L) {
    view(L).setSize(integer(L, 2), integer(L, 3));
    return 0;
}

int loadPage(lua_State* L) {
    view(L).loadPage(text(L, 2));
    return 0;
}

int loadLocalPage(lua_State* L) {
    view(L).loadLocalPage(text(L, 2));
    return 0;
}

int reloadPage(lua_State* L) {
    view(L).reloadPage();
    return 0;
}

// A function argument becomes the callback; anything else removes it.
void setCallback(lua_State* L, int32_t& ref) {
    // The old function is released whatever the argument is, so passing nil leaves ref at -1.
    unref(L, ref);
    if (!lua_isfunction(L, 2)) return;
    lua_pushvalue(L, 2);
    ref = luaL_ref(L, LUA_REGISTRYINDEX);
}

int setOnLinkClickedCallback(lua_State* L) {
    setCallback(L, view(L).linkClickedCallbackRef);
    return 0;
}

int setOnPageLoadedCallback(lua_State* L) {
    setCallback(L, view(L).pageLoadedCallbackRef);
    return 0;
}

int allowCallsFromJavaScript(lua_State* L) {
    Entry& entry = self(L);
    entry.listener->allowedNamespace = text(L, 2);
    return 0;
}

int executeJavaScript(lua_State* L) {
    // Without a result the script gets an empty string, not nil.
    const std::string result = view(L).executeJavaScript(text(L, 2)).value_or("");
    lua_pushlstring(L, result.data(), result.size());
    return 1;
}

int asyncExecuteJavaScript(lua_State* L) {
    view(L).asyncExecuteJavaScript(text(L, 2));
    return 0;
}

const luaL_Reg METHODS[] = {
    {"delete", lua::guarded<deleteWebView>},
    {"show", lua::guarded<show>},
    {"hide", lua::guarded<hide>},
    {"setPosition", lua::guarded<setPosition>},
    {"setSize", lua::guarded<setSize>},
    {"loadPage", lua::guarded<loadPage>},
    {"loadLocalPage", lua::guarded<loadLocalPage>},
    {"reloadPage", lua::guarded<reloadPage>},
    {"setOnLinkClickedCallback", lua::guarded<setOnLinkClickedCallback>},
    {"setOnPageLoadedCallback", lua::guarded<setOnPageLoadedCallback>},
    {"allowCallsFromJavaScript", lua::guarded<allowCallsFromJavaScript>},
    {"executeJavaScript", lua::guarded<executeJavaScript>},
    {"asyncExecuteJavaScript", lua::guarded<asyncExecuteJavaScript>},
    {nullptr, nullptr},
};

const luaL_Reg FUNCTIONS[] = {
    {"new", lua::guarded<newWebView>},
    {nullptr, nullptr},
};

void install(lua_State* L) {
    lua::StackGuard guard(L);
    lua_pushlightuserdata(L, const_cast<char*>(&SET_KEY));
    new (lua_newuserdata(L, sizeof(WebViewSet))) WebViewSet();
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, collectSet);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);

    luaL_newmetatable(L, METATABLE);
    // The metatable serves as its own __index, so handle:show() finds the method in it.
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    // With a null name luaL_register fills the table on top of the stack instead of creating a
    // global one.
    luaL_register(L, nullptr, METHODS);
    lua_pop(L, 1);

    luaL_register(L, "WebView", FUNCTIONS);
    // The constants are strings. The link callback's result is read with lua_tonumber, which
    // converts them: "2" arrives as 2.
    lua_pushstring(L, "0");
    lua_setfield(L, -2, "DONT_LOAD_PAGE");
    lua_pushstring(L, "1");
    lua_setfield(L, -2, "LOAD_PAGE_INTO_WEBVIEW");
    lua_pushstring(L, "2");
    lua_setfield(L, -2, "LOAD_PAGE_INTO_EXTERNAL_BROWSER");
}

} // namespace

WebViewLuaInterface::WebViewLuaInterface(lua::LuaState* state) : lua::LuaObject(state) {
    lua_State* L = getState()->getState();
    // The findSet test keeps a second interface object on the same state from replacing a set in
    // use.
    if (WebView::isSupported() && !findSet(L)) install(L);
}

// Reads the vector afresh each round, since destroy removes the entry and a dying web view could
// reach the set. The emptied set stays in the registry.
WebViewLuaInterface::~WebViewLuaInterface() {
    lua_State* L = getState()->getState();
    WebViewSet* set = findSet(L);
    if (!set) return;
    while (!set->entries.empty())
        destroy(L, *set, set->entries.back().get());
}

} // namespace pf
