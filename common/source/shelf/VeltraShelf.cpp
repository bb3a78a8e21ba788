/*
 * Runs the shelf from construction to teardown: the per-frame update, the panel's transitions and
 * the loading of its catalog. A worker thread reads a cached or delivered catalog in
 * backgroundInit and leaves the result in pendingData, from which update has the assets built. The
 * state then goes from HIDDEN through APPEARING to COLLAPSED, and EXPANDING and COLLAPSING lead
 * between there and EXPANDED. The constructor starts the first load, onContent the later ones.
 * Impl is reference counted, so a running load keeps it alive after the facade has gone.
 */
#include "shelf/VeltraShelf.h"

#include "ShelfImpl.h"

#include "gr/Context.h"
#include "io/IOException.h"
#include "io/URI.h"
#include "lang/Analytics.h"
#include "lang/Log.h"
#include "lang/String.h"
#include "lang/Thread.h"
#include "lang/Time.h"
#include "lang/event/EventProcessor.h"
#include "net/HttpFileSystem.h"
#include "shelf/DiskCache.h"
#include "util/JSON.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace veltrashelf {

const lang::event::Event<void(VeltraShelf::State)> VeltraShelf::EVENT_STATE(lang::event::newEventId(),
                                                                             "VeltraShelf::EVENT_STATE");

namespace {

constexpr const char* TAG = "VeltraShelf";
constexpr const char* CATALOG_FILE = "catalog.json";
constexpr float REFRESH_SECONDS = 5.0f;

lang::event::EventProcessor* events() { return lang::event::EventProcessor::getDefault(); }

// Analytics listeners live on the main thread: a worker's event goes there through the queue.
void logEventOnMainThread(const std::string& name, std::map<std::string, std::string> params) {
    // The lambda captures copies, because the worker's strings may be gone when the queue runs it.
    events()->enqueue(0, [name, params] { lang::analytics::logEvent(name, params); }, 0);
}

// The file's bytes, or null when the cache cannot give them.
lang::Ptr<io::ByteArrayInputStream> resolve(DiskCache& cache, const std::string& uri) {
    const std::string normalised = io::URI::resolve(io::URI(""), io::URI(uri)).toString();
    lang::Ptr<io::InputStream> stream = cache.fetch(normalised);
    // Throws instead of returning null; backgroundInit catches it around each image pair and font,
    // so a bad file costs only its own entry.
    if (!stream) throw io::IOException(lang::Format("Cached copy of {0} cannot be read", uri));
    return new io::ByteArrayInputStream(io::InputStream::readAll(*stream, DiskCache::MAX_FILE_BYTES));
}

} // namespace

// ---- the facade

VeltraShelf::VeltraShelf(gr::Context* context, std::shared_ptr<nbx::IdentitySessionBase> identity)
    : VeltraShelf(context, std::move(identity), makeAdsPromoSource) {}

VeltraShelf::VeltraShelf(gr::Context* context, std::shared_ptr<nbx::IdentitySessionBase> identity,
                         PromoSourceMaker makeSource)
    : m_impl(new Impl(context, std::move(identity), std::move(makeSource))) {
    // The cached catalog is read at once, without waiting for setAllowed; update uses it only when
    // allowed.
    Impl::startLoad(m_impl, nullptr);
}

VeltraShelf::~VeltraShelf() = default;

// Takes effect in the next update; while false, transitions and input stand still.
void VeltraShelf::setAllowed(bool allowed) { m_impl->allowed = allowed; }
void VeltraShelf::setInputCapturing(bool capturing) { m_impl->capturing = capturing; }
bool VeltraShelf::isCapturingInput() const { return m_impl->isCapturingInput(); }
void VeltraShelf::update(float dt) { m_impl->update(dt); }
void VeltraShelf::draw() { m_impl->draw(); }

// ---- the implementation

VeltraShelf::Impl::Impl(gr::Context* context, std::shared_ptr<nbx::IdentitySessionBase> identity,
                        PromoSourceMaker makeSource)
    : context(context), identity(std::move(identity)), makeSource(std::move(makeSource)),
      clock(lang::monotonicTimeMillis) {
    ++instances;
    pressedShader = context->createShader(std::string(context->getEffectFolder()).append("/2d-sprite-modulate"), 0);
    using framework::App;
    auto* processor = events();
    // The listeners capture this, so the links must not outlive the object; the destructor clears
    // them.
    links.push_back(processor->doListen(App::EVENT_KEY_DOWN, [this](framework::KeyType k) { onKeyDown(k); }, true));
    links.push_back(processor->doListen(
        App::EVENT_TOUCH_BEGAN, [this](const framework::TouchEvent& t) { onTouchBegan(t); }, true));
    links.push_back(processor->doListen(App::EVENT_MOUSE_MOVE, [this](int x, int y) { onMouseMove(x, y); }, true));
    links.push_back(processor->doListen(
        App::EVENT_TOUCH_MOVED, [this](const framework::TouchEvent& t) { onTouchMoved(t); }, true));
    links.push_back(processor->doListen(App::EVENT_KEY_UP, [this](framework::KeyType k) { onKeyUp(k); }, true));
    links.push_back(processor->doListen(
        App::EVENT_TOUCH_ENDED, [this](const framework::TouchEvent& t) { onTouchEnded(t); }, true));
    links.push_back(processor->doListen(App::EVENT_ACTIVATE, [this](bool active) { onActivate(active); }, true));
    // Once: a second shelf must not write the registry while the first one's worker reads it.
    static std::once_flag httpRegistered;
    std::call_once(httpRegistered, net::HttpFileSystem::registerFileSystem);
}

VeltraShelf::Impl::~Impl() {
    // The source goes first: it was made from identity, and its callback captures this.
    ads.reset();
    identity.reset();
    pressedShader = nullptr;
    samples.clear();
    links.clear();
    assets = nullptr;
    pendingData = nullptr;
    --instances;
}

bool VeltraShelf::Impl::isOpen() const {
    return state == DRAGGING || state == COLLAPSING || state == EXPANDING || state == EXPANDED;
}

bool VeltraShelf::Impl::isCapturingInput() const { return isOpen() && capturing; }

void VeltraShelf::Impl::setState(State s) {
    state = s;
    events()->fire(EVENT_STATE, s);
    // Puts the handle just beyond the screen's right border, from where stepTransition slides it
    // in.
    if (state == APPEARING && assets) panelX = static_cast<float>(assets->handle->getWidth());
}

void VeltraShelf::Impl::update(float dt) {
    if (allowed) {
        if (!ads) {
            try {
                ads = makeSource(identity);
                ads->addPlacement(PLACEMENT, [this, shelf = std::weak_ptr<char>(alive)](
                                                    const std::string& placement, const std::string&,
                                                    const std::vector<uint8_t>& content) {
                    return !shelf.expired() && onContent(placement, content);
                });
            } catch (...) {
                // A source that could not be made is asked for again next frame.
            }
        }
        bool fromContent = false;
        const bool created = createAssets(&fromContent);
        // Only a hidden shelf slides in; assets that arrive later leave the panel in its current
        // state.
        if (created && state == HIDDEN) setState(APPEARING);
        if (assets && !assets->products.empty()) {
            if (created) {
                refreshInstallStates();
                logVisible();
                // The ads service hears of the content only once the player can see it.
                if (fromContent && ads) ads->trackEvent(PLACEMENT, PromoSource::IMPRESSION, "");
            } else {
                if (state == EXPANDED) {
                    if (refreshTimer >= REFRESH_SECONDS) {
                        refreshInstallStates();
                        refreshTimer = 0;
                    }
                    // Counts only frames spent EXPANDED and keeps its value while the panel is
                    // closed.
                    refreshTimer += dt;
                }
                // Assets built earlier are reported again when the shelf becomes allowed anew; a
                // frame that builds them has already logged.
                if (!wasAllowed) logVisible();
            }
            stepTransition(dt);
            layoutIcons();
            // Input comes last, so a state set here starts to move the panel in the next frame.
            handleInput();
        }
    }
    wasAllowed = allowed;
}

void VeltraShelf::Impl::logVisible() {
    lang::analytics::logEvent("VeltraShelfVisible",
                              {{"Notification count", lang::toString(assets->notificationCount())}});
}

void VeltraShelf::Impl::stepTransition(float dt) {
    const float handleW = static_cast<float>(assets->handle->getWidth());
    const float bgW = static_cast<float>(assets->background->getWidth());
    const Settings& s = assets->settings;
    switch (state) {
    case APPEARING:
        // Four handle widths a second cover the one handle width in a quarter of a second.
        panelX -= 4 * handleW * dt;
        if (panelX <= 0) {
            panelX = 0;
            if (state != COLLAPSED) setState(COLLAPSED);
        }
        break;
    case EXPANDING:
        // The speed follows the square root of the distance left, so the whole way takes about
        // transitionExpandTime. With a width of 800 and a time of 0.5 the panel starts at 4 * 800
        // = 3200 units a second and still does 1600 with 200 left. The extra 1 carries it over the
        // end, where the root is zero, and the max keeps the root's argument from going negative.
        panelX += dt * (-(2 / s.transitionExpandTime) * std::sqrt(std::max(0.0f, (panelX + bgW) * bgW)) - 1);
        if (panelX <= -bgW) {
            panelX = -bgW;
            setState(EXPANDED);
            lang::analytics::logEvent("VeltraShelfOpened", {});
        }
        break;
    case COLLAPSING:
        // The same curve the other way: here the distance left is -panelX.
        panelX += dt * ((2 / s.transitionCollapseTime) * std::sqrt(std::max(0.0f, -panelX * bgW)) + 1);
        if (panelX >= 0) {
            panelX = 0;
            setState(COLLAPSED);
            lang::analytics::logEvent("VeltraShelfClosed", {});
        }
        break;
    case EXPANDED:
        // Covers a share of the remaining way: strength 10 and a dt of 0.02 take scroll from 0 to
        // -160 when the target is -800.
        scroll += (targetScroll - scroll) * s.pageSpringStrength * dt;
        break;
    default:
        break;
    }
}

// ---- loads

bool VeltraShelf::Impl::onContent(const std::string&, const std::vector<uint8_t>& content) {
    // The reference made from this keeps Impl alive for the worker. True is returned before the
    // content has been parsed, so it does not tell whether the catalog is usable.
    startLoad(lang::Ptr<Impl>(this), new io::ByteArrayInputStream(content));
    return true;
}

std::atomic<int> VeltraShelf::Impl::runningLoads{0};
std::atomic<int> VeltraShelf::Impl::instances{0};

void VeltraShelf::Impl::startLoad(const lang::Ptr<Impl>& self, lang::Ptr<io::InputStream> download) {
    // Raised before the thread starts and lowered after the release of held is queued, so a
    // finished load has its release in the queue.
    ++runningLoads;
    // The worker hands its reference back to the main thread, so that the last one, when the facade
    // has gone meanwhile, ends the subscriptions and the ads object there.
    auto held = std::make_shared<lang::Ptr<Impl>>(self);
    lang::Thread worker(
        [held, download]() mutable {
            backgroundInit(*held, download);
            download = nullptr;
            events()->enqueue(0, [held] { held->reset(); }, 0);
            --runningLoads;
        },
        false);
}

void VeltraShelf::Impl::backgroundInit(const lang::Ptr<Impl>& self, const lang::Ptr<io::InputStream>& download) {
    // Loads of one shelf run one at a time, so two workers do not read and rewrite its cached
    // catalog together.
    std::lock_guard<std::recursive_mutex> loading(self->loadMutex);
    lang::Ptr<RawAssetsData> data = new RawAssetsData();
    data->fromContent = download != nullptr;
    DiskCache cache("CrossPromotion");
    try {
        lang::Ptr<io::InputStream> cached = cache.open(CATALOG_FILE);
        lang::Ptr<io::InputStream> chosen;
        // A delivery equal to the cached copy uses that copy; chosen then differs from download,
        // and nothing is written back.
        if (cached && (!download || streamsEqual(*cached, *download))) {
            chosen = cached;
        } else if (download) {
            cached = nullptr;
            chosen = download;
        } else {
            return;
        }
        // The comparison and the parser share this stream, so reading has to start again at the
        // beginning.
        chosen->seek(0, SEEK_SET);
        const util::JSON document =
            util::JSON::parse(io::InputStream::readAllAsString(*chosen, DiskCache::MAX_FILE_BYTES));
        Catalog catalog = readCatalog(document);
        // Leaves before the store below, so an empty catalog does not replace the cached one.
        if (catalog.products.empty()) return;
        for (const auto& [desc, img] : catalog.images) {
            try {
                StreamPair pair(resolve(cache, desc), resolve(cache, img));
                data->images.push_back(std::move(pair));
            } catch (const std::exception&) {
            }
        }
        for (const auto& [name, files] : catalog.fonts) {
            try {
                // The right side of the assignment is evaluated first, so a font that fails leaves
                // no empty entry in the map.
                data->fonts[name] = StreamPair(resolve(cache, files.first), resolve(cache, files.second));
            } catch (const std::exception&) {
            }
        }
        data->products = std::move(catalog.products);
        data->settings = catalog.settings;
        // Kept only once it reads as a catalog: a broken copy would fail every later start.
        if (chosen == download) {
            download->seek(0, SEEK_SET);
            cache.store(CATALOG_FILE, *download);
        }
        // Held for the hand-over but not while files are read. Data that has not been picked up
        // yet is replaced by the newer load.
        std::lock_guard<std::recursive_mutex> publishing(self->publishMutex);
        self->pendingData = data;
        cache.removeUnused();
    } catch (const lang::Exception& e) {
        // A lang::Exception is reported, others end the load silently. One thrown before the
        // hand-over leaves pendingData as it was.
        KESTRA_LOG(TAG, lang::log::WARNING, "Unable to download assets: %s", e.what());
        logEventOnMainThread("VeltraShelfError", {{"Reason", "Unable to download data"}});
    } catch (...) {
    }
}

} // namespace veltrashelf
