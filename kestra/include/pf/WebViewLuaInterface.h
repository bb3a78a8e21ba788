#pragma once

#include "lua/LuaObject.h"

namespace pf {

// Publishes the script class WebView (WebView.new and the methods of the metatable "veltra.webview")
// in a script state, once per state. Web views live until their script deletes them; those still
// there go with this object, or with the state for those made after it.
class WebViewLuaInterface : public lua::LuaObject {
public:
    explicit WebViewLuaInterface(lua::LuaState* state);
    ~WebViewLuaInterface() override;
    WebViewLuaInterface(const WebViewLuaInterface&) = delete;
    WebViewLuaInterface& operator=(const WebViewLuaInterface&) = delete;
};

} // namespace pf
