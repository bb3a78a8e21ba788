#pragma once

#include "pf/WebView.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace lua {
class LuaState;
}

namespace pf {

// Hands a web view's events to the script functions of its script value, in the main thread of the
// script state that made it. Errors of those functions are logged and go no further.
class WebViewLuaListener : public WebViewListener {
public:
    // A message of the page read as a call: "name(1, 'text')".
    struct Call {
        std::string function;
        std::vector<std::variant<double, std::string>> arguments;
    };

    explicit WebViewLuaListener(lua::LuaState* state);

    void onWebViewPageLoaded(bool success, const std::string& title, WebView* webView) override;
    int onWebViewLinkClicked(const std::string& url, WebView* webView) override;
    void onWebViewCallFromJavaScript(const std::string& message, WebView* webView) override;

    // None when the message is not a call.
    static std::optional<Call> parseCall(const std::string& message);

    // Dotted name of the script table whose functions the page may call; empty: none.
    std::string allowedNamespace;
    // Registry reference of the web view's script value, passed to each callback.
    int valueRef = -1;

private:
    lua::LuaState* m_state;
};

} // namespace pf
