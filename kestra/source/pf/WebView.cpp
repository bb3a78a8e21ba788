/*
 * Shows web pages and lets page scripts and the game call each other. A WebView forwards to its
 * Controller, which owns the page and, as its delegate, decides on navigations and load results.
 * Page scripts call out by opening a short-lived frame with a js-call: or wv-call: address, which
 * shouldStartLoad() picks up and cancels. The first kind goes to the listener, the second shows or
 * hides the view. The scripts behind this are run again after every finished load, as a new page
 * starts without them.
 */
#include "pf/WebView.h"

#include "io/Roots.h"
#include "io/URI.h"
#include "lang/Exception.h"
#include "lang/Format.h"
#include "lang/Log.h"
#include "lang/UTFConverter.h"
#include "pf/DeviceInfo.h"
#include "pf/Launcher.h"
#include "pf/WebViewPage.h"
#include "webkitgtk/WebKitPage.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace pf {

namespace {

const char* const TAG = "WebView";

const char* const JS_CALL = "js-call:";
const char* const WV_CALL = "wv-call:";
// Both prefixes have 8 characters, and shouldStartLoad() cuts either with this one length, so they
// must stay equally long.
constexpr size_t CALL_PREFIX_LENGTH = 8;

const char* const PAGE_NAMESPACE = "Veltra.Platform.WebView";

// Attaching the frame starts the navigation that carries the message, and the frame is removed
// straight away. The message is inserted as it stands, so the page has to percent-encode it for
// callFromPage(), which decodes it.
const char* const LUA_INTERFACE_SCRIPT =
    "function callNativeFunction(message) {  var iframe = document.createElement('IFRAME');  "
    "iframe.setAttribute('src', 'js-call:' + message);  document.documentElement.appendChild(iframe);  "
    "iframe.parentNode.removeChild(iframe);  iframe = null;};";

const char* const NATIVE_INTERFACE_SCRIPT =
    "function callWebViewFunction(functionName) {  var iframe = document.createElement('IFRAME');  "
    "iframe.setAttribute('src', 'wv-call:' + functionName);  document.documentElement.appendChild(iframe);  "
    "iframe.parentNode.removeChild(iframe);  iframe = null;};";

const char* const VISIBILITY_SCRIPT =
    "if (typeof Veltra.Platform.WebView.onVisibilityChanged === 'function') "
    "{Veltra.Platform.WebView.onVisibilityChanged({0});}";

// fill() replaces the inner {0}, and the outer braces remain as the function's body: script "a()"
// gives "function webViewAsyncExecute() {a()}". The timeout puts the script off until the running
// one has ended.
const char* const ASYNC_SCRIPT = "function webViewAsyncExecute() {{0}}; setTimeout(webViewAsyncExecute, 0);";

constexpr float FADE_IN_SECONDS = 0.5f;

WebView::PageFactory& pageFactory() {
    static WebView::PageFactory factory;
    return factory;
}

double& javaScriptTimeout() {
    static double seconds = 5;
    return seconds;
}

bool startsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// Placeholders of a pattern are filled without reading braces in the inserted text.
std::string fill(const char* pattern, const std::string& text) {
    std::string out = pattern;
    // The pattern must contain {0}; without it replace() would throw.
    const size_t at = out.find("{0}");
    out.replace(at, 3, text);
    return out;
}

std::string toLower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// scheme://host[:port] of an http or https URL, the port left out where it is the scheme's own;
// empty for any other URL.
std::string originOf(const std::string& url) {
    const io::URI uri(url);
    const std::string scheme = toLower(uri.getScheme());
    if ((scheme != "http" && scheme != "https") || uri.getHost().empty()) return "";
    // Port 443 on an https URL is dropped and 8443 is kept, so two spellings of one origin compare
    // equal. A port of -1 means that the URL names none.
    const int defaultPort = scheme == "http" ? 80 : 443;
    std::string origin = scheme + "://" + toLower(uri.getHost());
    if (uri.getPort() != -1 && uri.getPort() != defaultPort)
        origin.append(":").append(std::to_string(uri.getPort()));
    return origin;
}

// A file URL as a web engine writes it: path characters outside the unreserved and sub-delimiter
// sets escaped.
std::string fileURL(const std::string& path) {
    static const char* const HEX = "0123456789ABCDEF";
    std::string url = "file://";
    // Works on bytes, unsigned so that the shifts index HEX correctly: a space, 0x20, becomes %20,
    // and a two-byte UTF-8 character becomes two escapes. The 18 is the length of the character
    // list.
    for (unsigned char c : path) {
        if (std::isalnum(c) || std::char_traits<char>::find("-._~/!$&'()*+,;=:@", 18, static_cast<char>(c)))
            url += static_cast<char>(c);
        else
            url += {'%', HEX[c >> 4], HEX[c & 15]};
    }
    return url;
}

std::string absolutePath(const std::string& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) return path;
    return absolute.lexically_normal().string();
}

std::string bundleURLPrefix() {
    std::string root = absolutePath(io::getBundleRoot());
    // The closing slash keeps a sibling such as /app/database from matching the root /app/data.
    if (root.empty() || root.back() != '/') root += '/';
    return fileURL(root);
}

// The file's text, when it exists and is UTF-8.
std::optional<std::string> readText(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), {});
    if (in.bad() || !lang::isWellFormedUTF8(text)) return std::nullopt;
    return text;
}

std::unique_ptr<WebViewPage> makePage(float x, float y, float width, float height, bool transparent) {
    if (pageFactory()) return pageFactory()(x, y, width, height, transparent);
    return std::make_unique<webkitgtk::WebKitPage>(x, y, width, height, transparent);
}

// At scale 2, 300 pixels are 150 points; a scale of zero or less counts as 1.
float toPoints(int pixels) {
    const float scale = DeviceInfo::getScreenScale();
    return static_cast<float>(pixels) * (1.0f / (scale > 0 ? scale : 1.0f));
}

} // namespace

// For the namespace "A.B" it creates A and then A.B where undefined, so objects the page has
// already set up keep their members. It then sets A.B.version and one function per name, each
// calling callWebViewFunction() with its full dotted name.
std::string buildJavaScriptInterface(const std::string& namespaceName,
                                     const std::vector<std::string>& functionNames, int version) {
    std::string script;
    std::string prefix;
    size_t start = 0;
    for (;;) {
        const size_t dot = namespaceName.find('.', start);
        const std::string part = namespaceName.substr(start, dot == std::string::npos ? dot : dot - start);
        prefix = start == 0 ? part : prefix + "." + part;
        script += lang::Format("if (typeof({0}) == 'undefined') ", prefix).format();
        // Literal braces are joined on outside lang::Format, whose patterns use braces for
        // placeholders.
        script += "{ " + prefix + " = {}; };\n";
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    script += lang::Format("{0}.version = {1};", namespaceName, version).format() + "\n";
    for (const std::string& name : functionNames) {
        script += lang::Format("{0}.{1} = function()", namespaceName, name).format();
        script += " { ";
        script += lang::Format("callWebViewFunction('{0}.{1}');", namespaceName, name).format();
        script += "};\n";
    }
    return script;
}

// What the page's navigations and loads mean: the script bridge, link policies and visibility.
class WebView::Controller : public WebViewPageDelegate {
public:
    Controller(WebView& view, std::unique_ptr<WebViewPage> page) : m_view(view), m_page(std::move(page)) {
        m_page->setDelegate(this);
    }
    // Runs before m_page is destroyed, so the page cannot call a half-destroyed delegate.
    ~Controller() override { m_page->setDelegate(nullptr); }

    WebViewPage& page() { return *m_page; }
    WebViewListener* listener() const { return m_listener; }
    void setListener(WebViewListener* listener) { m_listener = listener; }

    void loadURL(const std::string& url) {
        const std::string origin = originOf(url);
        // Noted before loading, as the page may call back while it loads. Only loads through here
        // add an origin; links followed inside the page do not.
        if (!origin.empty() && !isTrustedOrigin(origin)) m_trustedOrigins.push_back(origin);
        m_page->loadURL(url);
    }

    void loadLocalURL(const std::string& path) {
        // The bundle folder of the page is the base of its relative links.
        const std::string file = absolutePath(io::getBundleRoot() + path);
        std::optional<std::string> text = readText(file);
        // A missing or non-UTF-8 file leaves the current page in place, and the listener is not
        // told.
        if (!text) return;
        m_page->loadHTML(*text, fileURL(file));
    }

    void show() {
        m_page->bringToFront();
        m_page->setAlpha(1, FADE_IN_SECONDS);
        onVisibilityChanged(true);
    }

    void hide() {
        m_page->setAlpha(0, 0);
        onVisibilityChanged(false);
    }

    void asyncExecuteJavaScript(const std::string& script) { m_page->run(fill(ASYNC_SCRIPT, script)); }

    // False cancels the navigation. Bridge calls are tested first and need no click; other loads
    // without a click go ahead without asking the listener. A policy that is neither of the two
    // constants lets the page load.
    bool shouldStartLoad(const std::string& url, bool linkClicked) override {
        if (startsWith(url, JS_CALL)) {
            callFromPage(url.substr(CALL_PREFIX_LENGTH));
            return false;
        }
        if (startsWith(url, WV_CALL)) {
            dispatchCallFromJavaScript(url.substr(CALL_PREFIX_LENGTH));
            return false;
        }
        if (!linkClicked || !m_listener) return true;
        // The listener may delete the web view, so nothing of this object is used after it answers.
        const int policy = m_listener->onWebViewLinkClicked(url, &m_view);
        if (policy == DONT_LOAD_PAGE) return false;
        if (policy == LOAD_PAGE_INTO_EXTERNAL_BROWSER) {
            // Works although the view may be gone: openExternally() is static and touches no
            // member.
            openExternally(url);
            return false;
        }
        return true;
    }

    void didFinishLoad() override {
        // The scripts go in before the listener is told, so it can rely on the bridge. The
        // generated functions need callWebViewFunction(), which is defined just ahead of them.
        m_page->run(LUA_INTERFACE_SCRIPT);
        m_page->run(NATIVE_INTERFACE_SCRIPT + buildJavaScriptInterface(PAGE_NAMESPACE, {"show", "hide"}, 1));
        if (m_listener) m_listener->onWebViewPageLoaded(true, title(), &m_view);
    }

    // A cancelled load counts as loaded, with the title of the page in place; other failures
    // report false and an empty title.
    void didFailLoad(bool cancelled) override {
        if (!m_listener) return;
        if (cancelled)
            m_listener->onWebViewPageLoaded(true, title(), &m_view);
        else
            m_listener->onWebViewPageLoaded(false, "", &m_view);
    }

private:
    std::string title() { return m_page->evaluate("document.title").value_or(""); }

    void onVisibilityChanged(bool visible) {
        // The visibility script is itself full of braces, so nesting it relies on fill() leaving
        // inserted text unread.
        asyncExecuteJavaScript(fill(VISIBILITY_SCRIPT, visible ? "true" : "false"));
    }

    // Scripts hear only from pages of the bundle or of an origin they loaded themselves.
    bool isTrustedPage() const {
        const std::string url = m_page->getURL();
        // This prefix and the base given by loadLocalURL() both pass through absolutePath() and
        // fileURL(), so their escapes match.
        if (startsWith(url, bundleURLPrefix().c_str())) return true;
        const std::string origin = originOf(url);
        return !origin.empty() && isTrustedOrigin(origin);
    }

    bool isTrustedOrigin(const std::string& origin) const {
        return std::find(m_trustedOrigins.begin(), m_trustedOrigins.end(), origin) != m_trustedOrigins.end();
    }

    // Calls without a listener or with text that does not decode are dropped in silence; a call
    // from an unknown page is dropped with a warning.
    void callFromPage(const std::string& encoded) {
        if (!m_listener) return;
        const std::optional<std::string> message = lang::percentDecodeUTF8(encoded);
        if (!message) return;
        if (!isTrustedPage()) {
            KESTRA_LOG(TAG, lang::log::WARNING,
                       "Dropped a call from the page %s, which the game did not load",
                       m_page->getURL().c_str());
            return;
        }
        m_listener->onWebViewCallFromJavaScript(*message, &m_view);
    }

    // Knows just the two functions that didFinishLoad() publishes; other names are ignored.
    void dispatchCallFromJavaScript(const std::string& name) {
        if (name == std::string(PAGE_NAMESPACE) + ".show")
            show();
        else if (name == std::string(PAGE_NAMESPACE) + ".hide")
            hide();
    }

    // Only web addresses go to the browser; any other scheme could start a program.
    static void openExternally(const std::string& url) {
        // Narrower than Launcher, which would also pass mailto.
        const std::string scheme = toLower(io::URI(url).getScheme());
        if (scheme != "http" && scheme != "https") {
            KESTRA_LOG(TAG, lang::log::WARNING, "Refused to open URL %s in the browser", url.c_str());
            return;
        }
        Launcher().openURL(url);
    }

    WebView& m_view;
    std::unique_ptr<WebViewPage> m_page;
    WebViewListener* m_listener = nullptr;
    std::vector<std::string> m_trustedOrigins;
};

bool WebView::isSupported() {
    return pageFactory() || webkitgtk::WebKitPage::isAvailable();
}

WebView::WebView(int x, int y, int width, int height, bool transparentBackground)
    : m_controller(std::make_unique<Controller>(*this, makePage(toPoints(x), toPoints(y), toPoints(width),
                                                                toPoints(height), transparentBackground))) {}

WebView::~WebView() = default;

void WebView::loadPage(const std::string& url) {
    m_controller->loadURL(url);
}

void WebView::loadLocalPage(const std::string& path) {
    m_controller->loadLocalURL(path);
}

void WebView::reloadPage() {
    m_controller->page().reload();
}

std::string WebView::getCurrentUrl() const {
    return m_controller->page().getURL();
}

void WebView::show() {
    m_controller->show();
}

void WebView::hide() {
    m_controller->hide();
}

void WebView::setPosition(int x, int y) {
    WebViewPage& page = m_controller->page();
    // The frame is already in points, so only the new position is converted; converting the size
    // again would shrink it at scale 2.
    const PageFrame frame = page.getFrame();
    page.setFrame(toPoints(x), toPoints(y), frame.width, frame.height);
}

void WebView::setSize(int width, int height) {
    WebViewPage& page = m_controller->page();
    const PageFrame frame = page.getFrame();
    page.setFrame(frame.x, frame.y, toPoints(width), toPoints(height));
}

// Null is ignored, so a listener can be replaced but not removed. The view keeps the plain
// pointer, and the listener gets one back.
void WebView::setListener(WebViewListener* listener) {
    if (!listener) return;
    listener->webView = this;
    m_controller->setListener(listener);
}

WebViewListener* WebView::getListener() const {
    return m_controller->listener();
}

std::optional<std::string> WebView::executeJavaScript(const std::string& script) {
    return m_controller->page().evaluate(script);
}

void WebView::asyncExecuteJavaScript(const std::string& script) {
    m_controller->asyncExecuteJavaScript(script);
}

std::unique_ptr<WebViewPage> WebView::makePage(float x, float y, float width, float height,
                                              bool transparentBackground) {
    // The qualifier picks the function of this namespace; without it the member would call itself.
    return pf::makePage(x, y, width, height, transparentBackground);
}

// Affects views created afterwards; an empty factory restores the WebKit page.
void WebView::setPageFactory(PageFactory factory) {
    pageFactory() = std::move(factory);
}

void WebView::setJavaScriptTimeout(double seconds) {
    javaScriptTimeout() = seconds;
}

double WebView::getJavaScriptTimeout() {
    return javaScriptTimeout();
}

} // namespace pf
