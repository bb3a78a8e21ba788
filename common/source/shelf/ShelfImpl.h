#pragma once

// The shelf's implementation object, shared by the shelf's sources and read by its tests.

#include "framework/App.h"
#include "game/IFont.h"
#include "game/Sprite.h"
#include "game/SpriteSheet.h"
#include "gr/Shader.h"
#include "io/ByteArrayInputStream.h"
#include "lang/Object.h"
#include "lang/Ptr.h"
#include "lang/event/Link.h"
#include "pf/Store.h"
#include "shelf/Catalog.h"
#include "shelf/PromoSource.h"
#include "shelf/VeltraShelf.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace veltrashelf {

using StreamPair = std::pair<lang::Ptr<io::ByteArrayInputStream>, lang::Ptr<io::ByteArrayInputStream>>;

// A parsed catalog with its files read into memory, waiting for the main thread.
struct RawAssetsData : lang::Object {
    std::vector<StreamPair> images;
    std::map<std::string, StreamPair> fonts;
    std::vector<Product> products;
    Settings settings;
    // Read for a delivered content, not from the cache alone.
    bool fromContent = false;
};

// The drawable form of a catalog.
struct Assets : lang::Object {
    std::vector<lang::Ptr<game::SpriteSheet>> sheets;
    std::map<std::string, lang::Ptr<game::IFont>> fonts;
    std::vector<Product> products;
    Settings settings;
    // Borrowed from the sheets, found once they are complete.
    game::Sprite* background = nullptr;
    game::Sprite* handle = nullptr;
    game::Sprite* bubble = nullptr;
    game::Sprite* downloadOverlay = nullptr;
    game::Sprite* updateOverlay = nullptr;
    game::Sprite* pageDot = nullptr;
    game::Sprite* pageDotSelected = nullptr;
    game::IFont* countFont = nullptr;

    // The first sprite of the name in sheet order; null, with an ERROR when logMissing, when none has it.
    game::Sprite* findSprite(const std::string& name, bool logMissing) const;
    // The sprite that the product's install state shows, its "icon" when that one is missing.
    game::Sprite* iconOf(const Product& product) const;
    int notificationCount() const;
};

// Cuts toward zero like a cast, held inside the int range; not a number gives 0.
inline int truncate(float value) {
    if (!(value == value)) return 0;
    if (value <= -2147483648.0f) return INT_MIN;
    if (value >= 2147483647.0f) return INT_MAX;
    return static_cast<int>(value);
}

struct Sample {
    int x;
    int y;
    int64_t timeMs;
};

class VeltraShelf::Impl : public lang::Object, public pf::StoreListener {
public:
    static constexpr const char* PLACEMENT = "MainMenuPromo";
    static constexpr size_t MAX_SAMPLES = 10;
    // The back key's code, which the key table names "KEY_BACK".
    static constexpr framework::KeyType KEY_BACK = static_cast<framework::KeyType>(86);

    Impl(gr::Context* context, std::shared_ptr<nbx::IdentitySessionBase> identity, PromoSourceMaker makeSource);
    ~Impl() override;

    // Loads whose workers have not ended yet, across every shelf.
    static std::atomic<int> runningLoads;
    // Implementation objects alive, across every shelf.
    static std::atomic<int> instances;

    void onStoreFailed() override { storeSheetShown = false; }
    void onStorePresented() override { storeSheetShown = true; }
    void onStoreClosed() override { storeSheetShown = false; }

    void update(float dt);
    void draw();
    bool isCapturingInput() const;
    void setState(State s);

    // A load of the catalog on a worker thread: the cached one when download is null.
    static void startLoad(const lang::Ptr<Impl>& self, lang::Ptr<io::InputStream> download);
    static void backgroundInit(const lang::Ptr<Impl>& self, const lang::Ptr<io::InputStream>& download);
    bool onContent(const std::string& placement, const std::vector<uint8_t>& content);

    // True when new assets were built from pendingData; fromContent tells whether they came with a
    // delivered content.
    bool createAssets(bool* fromContent = nullptr);
    void logVisible();
    void refreshInstallStates();
    void stepTransition(float dt);
    void layoutIcons();
    void drawIcons();
    void drawPageDots();
    void handleInput();
    void dragStep();
    void releaseStep();
    void tapIcons();
    // Pixels per 1.5 s of the samples' horizontal movement, positive to the left.
    float flingSpeed() const;
    void activate(const Product& product);
    bool isOpen() const;
    bool isIconPressed(const Product& product) const;
    // A pixel point in panel units, against the given panel offsets.
    std::pair<int, int> toPanel(int px, int py, float offsetX, float offsetY) const;

    // Input handlers of the application's events.
    void onKeyDown(framework::KeyType key);
    void onKeyUp(framework::KeyType key);
    void onTouchBegan(const framework::TouchEvent& touch);
    void onTouchMoved(const framework::TouchEvent& touch);
    void onTouchEnded(const framework::TouchEvent& touch);
    void onMouseMove(int x, int y);
    void onActivate(bool active);
    void appendSample(int x, int y);

    gr::Context* context;
    bool allowed = false;
    bool wasAllowed = false;
    uint64_t touchId = 0;
    bool touchActive = false;
    lang::Ptr<RawAssetsData> pendingData;
    lang::Ptr<Assets> assets;
    std::vector<lang::Ptr<lang::event::Link>> links;
    int pointerX = 0, pointerY = 0;
    int pressX = 0, pressY = 0;
    std::deque<Sample> samples;
    bool pressed = false, wasPressed = false;
    bool backRequested = false;
    bool capturing = false;
    State state = HIDDEN;
    float refreshTimer = 0;
    float panelX = 0;
    float panelY = 0;
    float maxPanelDrag = 0;
    float panelXAtPress = 0, panelYAtPress = 0;
    float pageDrag = 0;
    float maxPageDrag = 0;
    float scroll = 0;
    float scale = 1.0f;
    bool storeSheetShown = false;
    lang::Ptr<gr::Shader> pressedShader;
    std::shared_ptr<nbx::IdentitySessionBase> identity;
    PromoSourceMaker makeSource;
    std::unique_ptr<PromoSource> ads;
    // Expires with the shelf: the source's content callback may be called after it (content queued
    // before the service shut down).
    std::shared_ptr<char> alive = std::make_shared<char>();
    int lastPage = 0;
    float targetScroll = 0;
    std::recursive_mutex loadMutex;
    std::recursive_mutex publishMutex;
    // The clock of the pointer samples, in milliseconds.
    std::function<int64_t()> clock;
};

} // namespace veltrashelf
