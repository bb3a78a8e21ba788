#pragma once

#include "kestra/net/TestServer.h"
#include "lang/Analytics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace nbx::test {

// The start of a test page: its script's way to call the channel, a js-call address loaded in a frame of
// its own, as the real page sends them.
inline const std::string PAGE_HEAD = std::string("<html><head><script>\n").append(R"(function send(text) {
  var f = document.createElement('IFRAME');
  f.setAttribute('src', 'js-call:' + encodeURIComponent(text));
  document.documentElement.appendChild(f);
  f.parentNode.removeChild(f);
}
)");

// A channel page that tells, as analytics events of its own, every call the channel makes of it. "/front"
// says it is ready once loaded; "/closing" also closes a moment after it was shown; "/silent" never says
// it is ready.
inline std::string channelPage(bool ready, bool closes) {
    return std::string(PAGE_HEAD).append(R"(function told(name) {
  return function () {
    send('Veltra.Platform.Channel.logEvent({"name": "page_' + name + '", "params": {}})');
    if (name == 'show' && )")
        .append(closes ? "true" : "false")
        .append(R"() setTimeout(function () { send('Veltra.Platform.Channel.close()'); }, 50);
  };
}
window.Veltra = { Front: { Channel: { API: {
  show: told('show'), dim: told('dim'), onBackKeyUp: told('onBackKeyUp'), showBackButton: told('showBackButton'),
  v2: { openDefaultView: told('openDefaultView'), openChannel: told('openChannel'), onInitialized: told('onInitialized') }
} } } };
window.addEventListener('load', function () { )")
        .append(ready ? "setTimeout(function () { send('Veltra.Platform.Channel.ready()'); }, 0);" : "")
        .append(R"( });
</script></head><body>front</body></html>)");
}

// Serves the three pages; their addresses never carry the token.
inline void serveChannelPages(net::test::TestServer& front) {
    for (const auto& [path, ready, closes] :
         {std::tuple{"/front", true, false}, std::tuple{"/closing", true, true},
          std::tuple{"/silent", false, false}}) {
        const std::string text = channelPage(ready, closes);
        front.server().Get(path, [text](const httplib::Request& request, httplib::Response& res) {
            EXPECT_EQ(request.target.find("token"), std::string::npos) << "no token in the page's address";
            res.set_content(text, "text/html");
        });
    }
}

// The names of the analytics events logged while it lives.
class PageEvents : public lang::analytics::Listener {
public:
    PageEvents() { lang::analytics::addListener(this); }
    ~PageEvents() override { lang::analytics::removeListener(this); }
    void onEvent(const lang::analytics::EventRecord& event) override { names.push_back(event.name); }
    bool has(const std::string& name) const {
        return std::find(names.begin(), names.end(), name) != names.end();
    }
    std::vector<std::string> names;
};

} // namespace nbx::test
