/*
 * Runs a WebKitGTK page in an offscreen window and shows it as an overlay of the game. Each update
 * pumps GLib's main loop and asks for a snapshot; the finished snapshot is converted to RGBA and
 * uploaded by the next draw, while touches go back as synthetic mouse events. WebKit's signals
 * become queued events for the delegate, held back while evaluate waits for a script. Callbacks
 * hold only weak references to the page's state, so they may arrive after the page is gone.
 */
#include "WebKitPage.h"

#include "lang/Exception.h"
#include "lang/Log.h"
#include "pf/libav/MovieScreen.h"
#include "pf/DeviceInfo.h"
#include "pf/WebView.h"
#include "pf/libav/MovieSource.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <vector>

namespace pf::webkitgtk {

namespace {

const char* const TAG = "WebView";

// At most this many dispatches per tick, so a busy page cannot hold the frame.
constexpr int DISPATCHES_PER_TICK = 64;

// A decision WebKit lets us answer later; one never answered lets nothing load.
class HeldDecision {
public:
    // Takes a reference of its own, because the answer comes after the signal handler may have
    // returned.
    explicit HeldDecision(WebKitPolicyDecision* decision)
        : m_decision(WEBKIT_POLICY_DECISION(g_object_ref(decision))) {}
    // Covers an event dropped unanswered, such as one whose page has gone: the decision is then
    // refused.
    ~HeldDecision() {
        if (!m_answered) webkit_policy_decision_ignore(m_decision);
        g_object_unref(m_decision);
    }
    HeldDecision(const HeldDecision&) = delete;
    HeldDecision& operator=(const HeldDecision&) = delete;

    void answer(bool load) {
        if (load)
            webkit_policy_decision_use(m_decision);
        else
            webkit_policy_decision_ignore(m_decision);
        m_answered = true;
    }

private:
    WebKitPolicyDecision* m_decision;
    bool m_answered = false;
};

// Never destroyed, like the overlays' list: a page may go at exit.
std::vector<WebKitPage*>& pages() {
    static auto* list = new std::vector<WebKitPage*>;
    return *list;
}

} // namespace

// Shared so that a delivery or update in progress can finish with it after the page is deleted. A
// null view marks the page as closed.
struct WebKitPage::State {
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    GCancellable* snapshots = nullptr;
    WebViewPageDelegate* delegate = nullptr;
    PageFrame frame;
    bool transparent = false;

    // Alpha starts at 0, so a new page stays invisible and takes no snapshots until setAlpha
    // raises it.
    float alpha = 0, fadeFrom = 0, fadeTo = 0, fadeSeconds = 0, fadeElapsed = 0;
    // Set when a load fails, so that the finish signal WebKit sends after a failure is not
    // reported as a success.
    bool loadFailed = false;
    bool touching = false;
    float scale = 1;

    // Keeps snapshots to one at a time, however many updates pass before it completes.
    bool snapshotPending = false;
    bool pixelsFresh = false;
    libav::VideoFrame pixels;
    std::unique_ptr<libav::MovieScreen> screen;

    bool isOpen() const { return view != nullptr; }
};

namespace {

using State = WebKitPage::State;

// Navigations and loads reach the delegates one at a time and in order, never while a page's
// script is being waited for: a script callback run then would run inside the caller's script.
struct PendingEvent {
    std::weak_ptr<State> page;
    std::function<void(State&)> deliver;
};

std::deque<PendingEvent>& pendingEvents() {
    static std::deque<PendingEvent> queue;
    return queue;
}
// Counts the evaluate calls now waiting. It is a count because their loops can nest, and events
// flow again only at zero.
int holds = 0;
bool draining = false;
bool drainScheduled = false;

// Delivers queued events until the queue is empty or a script is being waited for. A call from
// inside a delivery returns at once, and the outer loop picks up what was added.
void drain() {
    if (draining) return;
    draining = true;
    auto& queue = pendingEvents();
    while (!queue.empty() && holds == 0) {
        // Moved out and popped first, because the delivery may add events to this queue.
        PendingEvent event = std::move(queue.front());
        queue.pop_front();
        // The lock keeps the state alive through the delivery, even if the delegate deletes the
        // page in it. Events of pages already gone are dropped.
        std::shared_ptr<State> state = event.page.lock();
        if (!state) continue;
        // Nothing may unwind through GLib's frames.
        try {
            event.deliver(*state);
        } catch (const std::exception& e) {
            KESTRA_LOG(TAG, lang::log::ERROR, "Web view event failed: %s", e.what());
        }
    }
    draining = false;
}

gboolean drainWhenIdle(gpointer) {
    drainScheduled = false;
    drain();
    return G_SOURCE_REMOVE;
}

// Leaves the delivery to an idle callback, so that evaluate's caller gets its result before any
// delegate runs. One scheduled callback is enough, as it drains the whole queue.
void scheduleDrain() {
    if (pendingEvents().empty() || holds > 0 || draining || drainScheduled) return;
    drainScheduled = true;
    g_idle_add(drainWhenIdle, nullptr);
}

// Usually delivers before returning; during a hold or another delivery the event waits its turn.
void post(const std::shared_ptr<State>& state, std::function<void(State&)> deliver) {
    pendingEvents().push_back({state, std::move(deliver)});
    drain();
}

std::shared_ptr<State> stateOf(gpointer data) {
    return static_cast<std::weak_ptr<State>*>(data)->lock();
}

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer data) {
    // Returning FALSE leaves the decision to WebKit's default; only navigations and new windows
    // are put to the delegate.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    std::shared_ptr<State> state = stateOf(data);
    if (!state) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string url = uri ? uri : "";
    const bool linkClicked =
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    // A link the page's script clicked is no click of the user's.
    const bool scripted = linkClicked && !webkit_navigation_action_is_user_gesture(action);
    const bool newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    // Shared because std::function needs a copyable callable, while the decision itself must be
    // answered once.
    auto held = std::make_shared<HeldDecision>(decision);
    post(state, [held, url, linkClicked, scripted, newWindow](State& page) {
        const bool load = !page.delegate || (scripted ? page.delegate->shouldStartScriptedLinkLoad(url)
                                                      : page.delegate->shouldStartLoad(url, linkClicked));
        // There are no other windows: a link meant for one opens in this page.
        held->answer(load && !newWindow);
        // The delegate may have deleted the page while answering, hence the check that it is still
        // open.
        if (load && newWindow && page.isOpen()) webkit_web_view_load_uri(page.view, url.c_str());
    });
    return TRUE;
}

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    std::shared_ptr<State> state = stateOf(data);
    if (!state) return;
    if (event == WEBKIT_LOAD_STARTED) {
        // Reset at the signal and not in the queued event, since later signals test it while that
        // event may still be waiting.
        state->loadFailed = false;
        post(state, [](State& page) {
            if (page.delegate) page.delegate->didStartLoad();
        });
        return;
    }
    // A failed load has been reported already.
    if (event != WEBKIT_LOAD_FINISHED || state->loadFailed) return;
    post(state, [](State& page) {
        if (page.delegate) page.delegate->didFinishLoad();
    });
}

gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
    std::shared_ptr<State> state = stateOf(data);
    if (!state) return TRUE;
    state->loadFailed = true;
    // A newer navigation, or one that was not allowed, took over: the page is still there.
    const bool cancelled = g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
                           g_error_matches(error, WEBKIT_POLICY_ERROR,
                                           WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
    // Copied now, because the error belongs to the caller and the event may be delivered later.
    const std::string description = error && error->message ? error->message : "";
    post(state, [cancelled, description](State& page) {
        if (page.delegate) page.delegate->didFailLoadWithError(cancelled, description);
    });
    // No error page of WebKit's own, which would load as a page of its own.
    return TRUE;
}

void deleteWeakState(gpointer data, GClosure*) {
    delete static_cast<std::weak_ptr<State>*>(data);
}

// Each connection owns a heap-allocated weak pointer, which GLib hands to deleteWeakState when the
// handler is disconnected.
template <class F>
void connect(State& state, const char* signal, F handler, const std::shared_ptr<State>& self) {
    g_signal_connect_data(state.view, signal, G_CALLBACK(handler), new std::weak_ptr<State>(self),
                          deleteWeakState, GConnectFlags(0));
}

// Shared by evaluate and its callback: after a timeout evaluate returns, and a late callback can
// still write here without harm.
struct Evaluation {
    bool done = false;
    std::optional<std::string> value;
};

void onEvaluated(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<Evaluation>> evaluation(static_cast<std::shared_ptr<Evaluation>*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value) {
        // Undefined and null leave the value unset, which tells them apart from a script that
        // returned an empty string.
        if (!jsc_value_is_undefined(value) && !jsc_value_is_null(value)) {
            char* text = jsc_value_to_string(value);
            (*evaluation)->value = text ? text : "";
            g_free(text);
        }
        g_object_unref(value);
    } else if (error) {
        KESTRA_LOG(TAG, lang::log::WARNING, "A script of the page failed: %s", error->message);
    }
    if (error) g_error_free(error);
    (*evaluation)->done = true;
}

gboolean setFlag(gpointer flag) {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
}

// Cairo's premultiplied native-endian ARGB words to straight RGBA bytes.
void copySnapshot(cairo_surface_t* surface, libav::VideoFrame& frame) {
    // Drawing still pending in Cairo must reach the memory before it is read.
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    if (!data || width <= 0 || height <= 0) return;
    frame.width = width;
    frame.height = height;
    frame.rgba.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    uint8_t* out = frame.rgba.data();
    for (int y = 0; y < height; ++y) {
        // Rows start a stride apart, which can be more than width * 4 bytes.
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        for (int x = 0; x < width; ++x, out += 4) {
            const uint32_t p = row[x];
            const uint32_t a = p >> 24;
            const auto channel = [a](uint32_t c) {
                // Undoes the premultiplication: a channel of 64 at alpha 128 becomes 64 * 255 /
                // 128 = 127. Zero alpha gives 0 and avoids the division, and the minimum caps a
                // channel larger than its alpha.
                return static_cast<uint8_t>(a ? std::min(255u, c * 255 / a) : 0);
            };
            out[0] = channel((p >> 16) & 0xff);
            out[1] = channel((p >> 8) & 0xff);
            out[2] = channel(p & 0xff);
            out[3] = static_cast<uint8_t>(a);
        }
    }
}

void onSnapshot(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::weak_ptr<State>> weak(static_cast<std::weak_ptr<State>*>(data));
    GError* error = nullptr;
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (error) g_error_free(error);
    std::shared_ptr<State> state = weak->lock();
    // Cleared on failure too, or no further snapshot would ever be requested.
    if (state) state->snapshotPending = false;
    if (!surface) return;
    if (state && cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE) {
        copySnapshot(surface, state->pixels);
        state->pixelsFresh = true;
    }
    // The surface is ours to release even when the page has gone or its type is not one we can
    // read.
    cairo_surface_destroy(surface);
}

void requestSnapshot(const std::shared_ptr<State>& state) {
    if (state->snapshotPending || !state->isOpen()) return;
    state->snapshotPending = true;
    const auto options =
        state->transparent ? WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND : WEBKIT_SNAPSHOT_OPTIONS_NONE;
    webkit_web_view_get_snapshot(state->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, options, state->snapshots,
                                 onSnapshot, new std::weak_ptr<State>(state));
}

int toPixels(float points) {
    // Rounds to the nearest whole size, with a floor of 1: 320.5 gives 321 and 0 gives 1.
    return std::max(1, static_cast<int>(points + 0.5f));
}

// One pointer event at (x, y) in the page's points; phase as the overlay's touches.
void sendPointer(State& state, int phase, double x, double y) {
    GtkWidget* widget = GTK_WIDGET(state.view);
    GdkWindow* window = gtk_widget_get_window(widget);
    // A widget that is not realized has no window to take events.
    if (!window) return;
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window)));
    const auto time = static_cast<guint32>(g_get_monotonic_time() / 1000);
    const auto dispatch = [&](GdkEventType type) {
        GdkEvent* event = gdk_event_new(type);
        // gdk_event_free releases the event's window, so the event needs its own reference.
        event->any.window = GDK_WINDOW(g_object_ref(window));
        event->any.send_event = TRUE;
        if (type == GDK_MOTION_NOTIFY) {
            event->motion.time = time;
            event->motion.x = event->motion.x_root = x;
            event->motion.y = event->motion.y_root = y;
            event->motion.state = phase == 1 ? GDK_BUTTON1_MASK : 0;
        } else {
            event->button.time = time;
            event->button.x = event->button.x_root = x;
            event->button.y = event->button.y_root = y;
            event->button.button = 1;
            // GDK's state describes the buttons just before the event, so the button counts as
            // down for a release and not for a press.
            event->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
        }
        gdk_event_set_device(event, pointer);
        gtk_widget_event(widget, event);
        gdk_event_free(event);
    };
    if (phase == 0) {
        // Moves the pointer to the spot before pressing, as a mouse would, so the page sees it
        // arrive there.
        dispatch(GDK_MOTION_NOTIFY);
        dispatch(GDK_BUTTON_PRESS);
    } else if (phase == 1) {
        dispatch(GDK_MOTION_NOTIFY);
    } else {
        dispatch(GDK_BUTTON_RELEASE);
    }
}

} // namespace

bool WebKitPage::isAvailable() {
    // Runs once per process. The variable must be set before WebKit starts, and a value already in
    // the environment is kept.
    static const bool available = [] {
        // WebKit's DMA-BUF renderer probes EGL's surfaceless display and terminates it, and with it
        // the game's own context on that display; pages reach us as snapshots, so it is not needed.
        g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
        return gtk_init_check(nullptr, nullptr) != FALSE;
    }();
    return available;
}

WebKitPage::WebKitPage(float x, float y, float width, float height, bool transparentBackground)
    : m_state(std::make_shared<State>()) {
    // Thrown before anything is registered, so a failed construction leaves no trace in the page
    // or overlay lists.
    if (!isAvailable()) throw lang::Exception("Web views need a display, and GTK could not open one");
    State& state = *m_state;
    state.frame = {x, y, width, height};
    state.transparent = transparentBackground;
    // Touches may come before the first frame tells the scale.
    state.scale = std::max(DeviceInfo::getScreenScale(), 0.01f);
    state.window = gtk_offscreen_window_new();
    state.view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    state.snapshots = g_cancellable_new();
    if (transparentBackground) {
        const GdkRGBA clear = {0, 0, 0, 0};
        webkit_web_view_set_background_color(state.view, &clear);
    }
    gtk_widget_set_size_request(GTK_WIDGET(state.view), toPixels(width), toPixels(height));
    gtk_container_add(GTK_CONTAINER(state.window), GTK_WIDGET(state.view));
    connect(state, "decide-policy", onDecidePolicy, m_state);
    connect(state, "load-changed", onLoadChanged, m_state);
    connect(state, "load-failed", onLoadFailed, m_state);
    gtk_widget_show_all(state.window);
    pages().push_back(this);
    framework::Overlay::add(this);
}

// Unregisters the page, then silences its callbacks, and only then takes the widgets down. The
// state may outlive this call in a delivery or update that holds it, so its pointers are cleared.
WebKitPage::~WebKitPage() {
    framework::Overlay::remove(this);
    auto& list = pages();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    State& state = *m_state;
    state.delegate = nullptr;
    // An outstanding snapshot still completes with its callback, which frees its weak pointer
    // there.
    g_cancellable_cancel(state.snapshots);
    g_object_unref(state.snapshots);
    // The handlers go before loading is stopped, so that stopping does not report a failed load.
    g_signal_handlers_disconnect_matched(state.view, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                         reinterpret_cast<gpointer>(onDecidePolicy), nullptr);
    g_signal_handlers_disconnect_matched(state.view, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                         reinterpret_cast<gpointer>(onLoadChanged), nullptr);
    g_signal_handlers_disconnect_matched(state.view, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                         reinterpret_cast<gpointer>(onLoadFailed), nullptr);
    webkit_web_view_stop_loading(state.view);
    // Destroying the window takes the view inside it along.
    gtk_widget_destroy(state.window);
    state.view = nullptr;
    state.window = nullptr;
}

void WebKitPage::setDelegate(WebViewPageDelegate* delegate) {
    m_state->delegate = delegate;
}

void WebKitPage::loadURL(const std::string& url) {
    webkit_web_view_load_uri(m_state->view, url.c_str());
}

void WebKitPage::loadHTML(const std::string& html, const std::string& baseURL) {
    // GLib copies the bytes, so the string need not outlive the call.
    GBytes* bytes = g_bytes_new(html.data(), html.size());
    webkit_web_view_load_bytes(m_state->view, bytes, "text/html", "UTF-8", baseURL.c_str());
    g_bytes_unref(bytes);
}

void WebKitPage::reload() {
    webkit_web_view_reload(m_state->view);
}

void WebKitPage::stopLoading() {
    webkit_web_view_stop_loading(m_state->view);
}

bool WebKitPage::canGoBack() const {
    return webkit_web_view_can_go_back(m_state->view);
}

bool WebKitPage::canGoForward() const {
    return webkit_web_view_can_go_forward(m_state->view);
}

void WebKitPage::goBack() {
    webkit_web_view_go_back(m_state->view);
}

void WebKitPage::goForward() {
    webkit_web_view_go_forward(m_state->view);
}

std::string WebKitPage::getURL() const {
    const char* uri = webkit_web_view_get_uri(m_state->view);
    return uri ? uri : "";
}

void WebKitPage::setFrame(float x, float y, float width, float height) {
    State& state = *m_state;
    state.frame = {x, y, width, height};
    // The position matters only to draw and touch; GTK is told just the size, both as the view's
    // request and as the window's.
    gtk_widget_set_size_request(GTK_WIDGET(state.view), toPixels(width), toPixels(height));
    gtk_window_resize(GTK_WINDOW(state.window), toPixels(width), toPixels(height));
}

PageFrame WebKitPage::getFrame() const {
    return m_state->frame;
}

void WebKitPage::setAlpha(float alpha, float seconds) {
    State& state = *m_state;
    // A new fade starts from the alpha reached so far, so interrupting a fade causes no jump.
    state.fadeFrom = state.alpha;
    state.fadeTo = alpha;
    state.fadeSeconds = seconds;
    state.fadeElapsed = 0;
    if (seconds <= 0) state.alpha = alpha;
}

float WebKitPage::getAlpha() const {
    return m_state->alpha;
}

void WebKitPage::bringToFront() {
    framework::Overlay::remove(this);
    framework::Overlay::add(this);
}

// Waits for the script's answer by running the main loop here. The result is empty on a timeout,
// on a script error, and for undefined or null.
std::optional<std::string> WebKitPage::evaluate(const std::string& script) {
    auto evaluation = std::make_shared<Evaluation>();
    // From here until the wait ends, events are queued and not delivered.
    ++holds;
    webkit_web_view_evaluate_javascript(m_state->view, script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, onEvaluated,
                                        new std::shared_ptr<Evaluation>(evaluation));
    bool timedOut = false;
    const auto milliseconds =
        static_cast<guint>(std::clamp(WebView::getJavaScriptTimeout(), 0.0, 3600.0) * 1000);
    // The timer also wakes the blocking iteration below, so the wait ends even if nothing else
    // happens.
    const guint timer = g_timeout_add(milliseconds, setFlag, &timedOut);
    while (!evaluation->done && !timedOut)
        g_main_context_iteration(nullptr, TRUE);
    // A timer that fired has removed itself already; one that has not must go, as it points to a
    // local variable.
    if (!timedOut) g_source_remove(timer);
    --holds;
    if (timedOut) KESTRA_LOG(TAG, lang::log::WARNING, "The page did not answer a script in time");
    scheduleDrain();
    return evaluation->value;
}

void WebKitPage::run(const std::string& script) {
    // With no callback given, the script's result and errors are dropped and the call returns at
    // once.
    webkit_web_view_evaluate_javascript(m_state->view, script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

void WebKitPage::addUserScript(const std::string& source) {
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(m_state->view);
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

void WebKitPage::setZoom(float zoom) {
    // Zero or a negative zoom falls back to normal size.
    webkit_web_view_set_zoom_level(m_state->view, zoom > 0 ? zoom : 1);
}

void WebKitPage::iterateMainContext() {
    // Does not block, and stops early once an iteration dispatches nothing.
    for (int i = 0; i < DISPATCHES_PER_TICK && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
}

void WebKitPage::update(float dt) {
    // What GLib delivers may delete this page: only the state is used after it.
    const std::shared_ptr<State> shared = m_state;
    // The main loop is shared by all pages, so only the first in the list pumps it; when that page
    // goes, the next one takes over.
    if (pages().front() == this) iterateMainContext();
    State& state = *shared;
    if (!state.isOpen()) return;
    if (state.alpha != state.fadeTo) {
        state.fadeElapsed += dt;
        // Progress is capped at 1: fading from 0 to 1 over 0.5 seconds, a first step of 0.1 gives
        // 0.2. The other guard avoids dividing by zero.
        const float t = state.fadeSeconds > 0 ? std::min(1.0f, state.fadeElapsed / state.fadeSeconds) : 1.0f;
        state.alpha = state.fadeFrom + (state.fadeTo - state.fadeFrom) * t;
    }
    // Works on the shared state, not on members, as this page may have been deleted by the pumping
    // above.
    if (state.alpha > 0) requestSnapshot(shared);
}

void WebKitPage::draw(int width, int height, float scale) {
    State& state = *m_state;
    state.scale = scale > 0 ? scale : 1;
    // Once a screen exists it has had a picture uploaded, so it can be drawn again without new
    // pixels.
    if (state.alpha <= 0 || (!state.pixelsFresh && !state.screen)) return;
    if (!state.screen) state.screen = std::make_unique<libav::MovieScreen>();
    state.screen->begin(width, height, state.scale);
    if (state.pixelsFresh) state.screen->upload(state.pixels);
    state.pixelsFresh = false;
    const PageFrame& f = state.frame;
    state.screen->movie({f.x, f.y, f.width, f.height}, state.alpha);
    state.screen->end();
}

bool WebKitPage::touch(int phase, int x, int y) {
    State& state = *m_state;
    // Window pixels become points within the page: x 300 at scale 2 with the frame at 50 gives
    // 100.
    const double px = x / state.scale - state.frame.x, py = y / state.scale - state.frame.y;
    const bool inside = px >= 0 && py >= 0 && px < state.frame.width && py < state.frame.height;
    if (phase == 0) {
        // Tests the fade's target and not the current alpha, so a page fading out already lets
        // touches through while one fading in takes them.
        if (state.fadeTo <= 0 || !inside) return false;
        state.touching = true;
        if (state.delegate) state.delegate->didTouch();
    } else if (!state.touching) {
        return false;
    }
    if (phase == 2) state.touching = false;
    sendPointer(state, phase, px, py);
    return true;
}

bool WebKitPage::key(framework::KeyType, bool) {
    return false;
}

void WebKitPage::applicationDidBecomeActive() {}

} // namespace pf::webkitgtk
