/*
 * Turns downloaded catalog data into drawable sheets, fonts and products, and keeps the install
 * state of those products current. A pending catalog is taken under the publish lock, built into a
 * new Assets object and swapped in only when the whole build succeeds. Later lookups by sprite
 * name go through the loaded sheets, and the install state found by probing the launcher decides
 * which icon is shown and what the notification count is.
 */
#include "ShelfImpl.h"

#include "game/BitmapFont.h"
#include "game/SheetLoaderJSON.h"
#include "lang/Analytics.h"
#include "lang/Exception.h"
#include "lang/Format.h"
#include "lang/Log.h"
#include "pf/Launcher.h"

#include <cstdio>
#include <map>
#include <utility>

namespace veltrashelf {

namespace {

constexpr const char* TAG = "VeltraShelf";

// Both streams may have been read before, so loading must not depend on where they were left.
void rewind(const StreamPair& pair) {
    pair.first->seek(0, SEEK_SET);
    pair.second->seek(0, SEEK_SET);
}

// The exception does not say which element is missing; the name appears only in the error that
// findSprite logs first.
game::Sprite* requireCommon(const Assets& assets, const std::string& name) {
    game::Sprite* sprite = assets.findSprite(name, true);
    if (!sprite) throw lang::Exception("Missing common UI element");
    return sprite;
}

// Sheets, fonts, the common elements and the products that have icons; throws for a catalog the
// shelf cannot draw.
lang::Ptr<Assets> build(gr::Context* context, const RawAssetsData& raw) {
    lang::Ptr<Assets> assets = new Assets();
    for (const StreamPair& pair : raw.images) {
        rewind(pair);
        lang::Ptr<game::SheetLoaderJSON> loader = new game::SheetLoaderJSON(game::SheetLoader::Key(), false);
        assets->sheets.emplace_back(loader->loadSheet(context, pair.first.get(), pair.second.get()));
    }
    for (const auto& [name, pair] : raw.fonts) {
        rewind(pair);
        assets->fonts[name] = new game::BitmapFont(context, pair.first.get(), pair.second.get());
    }
    // The sheets must be loaded by now, since each of these lookups searches them.
    const Settings& s = raw.settings;
    assets->background = requireCommon(*assets, s.background);
    assets->handle = requireCommon(*assets, s.handle);
    assets->bubble = requireCommon(*assets, s.overlayNotificationBubble);
    assets->downloadOverlay = requireCommon(*assets, s.overlayDownloadIcon);
    assets->updateOverlay = requireCommon(*assets, s.overlayUpdateIcon);
    assets->pageDot = requireCommon(*assets, s.pageDot);
    assets->pageDotSelected = requireCommon(*assets, s.pageDotSelected);
    const auto font = assets->fonts.find(s.overlayNotificationFont);
    if (font == assets->fonts.end()) throw lang::Exception(lang::Format("Missing font: {0}", s.overlayNotificationFont));
    assets->countFont = font->second.get();
    // The layout and the gestures measure in background widths and heights.
    if (assets->background->getWidth() <= 0 || assets->background->getHeight() <= 0)
        throw lang::Exception(lang::Format("Empty common UI element: {0}", s.background));
    // A product without its base icon is dropped with a warning instead of failing the catalog.
    // The layout and drawing code relies on this and uses the sprite of product.icon without a
    // null check.
    for (const Product& product : raw.products) {
        if (assets->findSprite(product.icon, true))
            assets->products.push_back(product);
        else
            KESTRA_LOG(TAG, lang::log::WARNING, "Missing icon for '%s': %s", product.name.c_str(),
                       product.icon.c_str());
    }
    assets->settings = s;
    return assets;
}

} // namespace

// Sheets are searched in load order, so the first one wins when two hold the same name.
game::Sprite* Assets::findSprite(const std::string& name, bool logMissing) const {
    for (const auto& sheet : sheets)
        if (game::Sprite* sprite = sheet->getSprite(name)) return sprite;
    if (logMissing) KESTRA_LOG(TAG, lang::log::ERROR, "Can not find sprite %s", name.c_str());
    return nullptr;
}

// Falls back to the base icon when the sprite for the install state is missing, so a product kept
// by build still gets an icon.
game::Sprite* Assets::iconOf(const Product& product) const {
    const std::string* name = &product.icon;
    if (product.installState == Product::NOT_INSTALLED) name = &product.iconNotInstalled;
    if (product.installState == Product::UPDATE_AVAILABLE) name = &product.iconUpdate;
    game::Sprite* sprite = findSprite(*name, false);
    return sprite ? sprite : findSprite(product.icon, false);
}

// Counts missing titles and outdated ones alike: of five products with three installed, one
// outdated and one absent, the result is 2.
int Assets::notificationCount() const {
    int count = 0;
    for (const Product& product : products)
        if (product.installState != Product::INSTALLED) ++count;
    return count;
}

// Returns true only when new assets are in place; fromContent is left untouched otherwise.
bool VeltraShelf::Impl::createAssets(bool* fromContent) {
    std::lock_guard<std::recursive_mutex> lock(publishMutex);
    if (!pendingData) return false;
    const lang::Ptr<RawAssetsData> raw = pendingData;
    // Cleared before the build, so a catalog that fails is not tried again on the next call.
    pendingData = nullptr;
    try {
        // Built apart: a catalog that cannot be drawn leaves the shelf as it was.
        assets = build(context, *raw);
    } catch (const std::exception& e) {
        KESTRA_LOG(TAG, lang::log::WARNING, "Unable to create assets: %s", e.what());
        lang::analytics::logEvent("VeltraShelfError", {{"Reason", "Unable to create assets"}});
        return false;
    }
    if (fromContent) *fromContent = raw->fromContent;
    return true;
}

// Needs assets to be set. The answers live only for this call, so a title installed meanwhile is
// noticed by the next refresh.
void VeltraShelf::Impl::refreshInstallStates() {
    pf::Launcher launcher;
    // Each probe starts a program: titles sharing a scheme ask once per refresh.
    std::map<std::pair<std::string, std::string>, bool> answers;
    const auto canOpen = [&](const std::string& scheme, const std::string& suffix) {
        const auto key = std::make_pair(scheme, suffix);
        const auto found = answers.find(key);
        if (found != answers.end()) return found->second;
        return answers[key] = launcher.canOpenProgram(scheme, suffix);
    };
    for (Product& product : assets->products) {
        // The newest version is asked for first; only when that fails does the empty suffix tell
        // an older install from none. If latestVersion is itself empty, both probes share one key
        // and the second is answered from the map.
        if (canOpen(product.launchId, product.latestVersion))
            product.installState = Product::INSTALLED;
        else if (canOpen(product.launchId, ""))
            product.installState = Product::UPDATE_AVAILABLE;
        else
            product.installState = Product::NOT_INSTALLED;
    }
}

} // namespace veltrashelf
