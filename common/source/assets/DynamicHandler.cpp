/*
 * Keeps reference counts for the assets that named groups require and loads or unloads files to
 * match. Adding a group raises the count of each file it lists and queues those that were at zero;
 * processLoads then loads the sheets and afterwards builds the composite sets from them. Removing
 * a group lowers the counts and unloads at zero, at once or, when delayed, in the next
 * processUnloads. m_assets holds count, kind and measured texture bytes by path, and
 * m_currentGroups makes a group count only once.
 */
#include "assets/DynamicHandler.h"

#include "data/DataFiles.h"
#include "data/SheetLoaderJSONOverload.h"
#include "game/CompoSpriteSet.h"
#include "game/Resources.h"
#include "game/SpriteSheet.h"
#include "gr/Context.h"
#include "io/PathName.h"
#include "lang/Log.h"

#include <algorithm>
#include <chrono>
#include <exception>

namespace {

const char* const TAG = "DynamicHandler";

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

int64_t monotonicMilliseconds() {
    using namespace std::chrono;
    // The steady clock does not jump when the system time is changed, so differences stay usable
    // as durations.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Sheets first, then the composite sets that draw from them; type -1 is never loaded.
template <class F> void inLoadOrder(const std::vector<DynamicHandler::LoadListEntry>& entries, F&& visit) {
    for (const auto& entry : entries)
        if (entry.type != -1 && entry.type != 1) visit(entry);
    for (const auto& entry : entries)
        if (entry.type == 1) visit(entry);
}

} // namespace

DynamicHandler::DynamicHandler(const lua::LuaTable& gameLua, gr::Context* context, game::Resources& resources,
                               Progress progress)
    : lua::LuaObject(gameLua.getState()), m_loader(std::make_unique<game::SheetLoaderJSONOverload>()),
      m_context(context), m_resources(resources), m_progress(std::move(progress)),
      m_imagePath(gameLua.get<std::string>("imagePath")), m_editorMode(gameLua.get<bool>("showEditor")) {
    set("gamelua", gameLua);
    setMethod("addreq", this, &DynamicHandler::addreqMethod);
    setMethod("cacheProfiles", this, &DynamicHandler::cacheProfilesMethod);
    registerScriptMethods();
}

DynamicHandler::~DynamicHandler() {
    for (auto it = m_assets.rbegin(); it != m_assets.rend(); ++it) {
        it->second.refCount = 0;
        try {
            unloadAsset(it->first, it->second);
        } catch (const std::exception&) {
            // One asset that fails to go must not keep the others.
        }
    }
}

// Gives the name that sheets and sets are registered and looked up under; the release calls take
// the path instead.
std::string DynamicHandler::resourceName(const std::string& path) {
    return PathName(std::string(PathName(path).basename())).basename();
}

// Without a context every measurement is 0, and so are the bytes noted in the records.
uint64_t DynamicHandler::textureBytes() const {
    return m_context ? m_context->getStatistics().textureBytes : 0;
}

// ---- Groups

void DynamicHandler::addToCurrent(const std::string& group) {
    const auto found = m_requirements.find(group);
    if (found == m_requirements.end()) {
        KESTRA_LOG(TAG, lang::log::WARNING, "Asset requirements missing for %s", group.c_str());
        return;
    }
    // A group that is already current must not raise its counts again, because removeFromCurrent
    // lowers them only once.
    if (m_currentGroups.count(group)) return;
    for (const std::string& id : found->second)
        addRequirement(id);
    m_currentGroups.insert(group);
}

void DynamicHandler::removeFromCurrent(const std::string& group, bool delayed) {
    const auto found = m_requirements.find(group);
    if (found == m_requirements.end()) {
        KESTRA_LOG(TAG, lang::log::WARNING, "Asset requirements missing for %s", group.c_str());
        return;
    }
    if (!m_currentGroups.count(group)) return;
    for (const std::string& id : found->second)
        removeRequirement(id, delayed);
    m_currentGroups.erase(group);
}

void DynamicHandler::addRequirement(const std::string& id) {
    // The grounds are referenced by the in-game queues.
    if (id == "INGAME_GROUNDS" || id == "INGAME_CLOUD_GROUNDS") return;
    const std::string profile = selectAssetProfile(id);
    if (id.empty()) return;
    inLoadOrder(loadListEntries(profile, id), [this](const LoadListEntry& entry) {
        AssetRecord& record = m_assets[entry.path];
        record.kind = entry.type;
        // Only the step from 0 to 1 queues a load. An asset that a delayed release left at zero is
        // queued too; loadSheet then finds it still registered and returns.
        if (record.refCount++ == 0) queueLoad(entry.path);
    });
}

void DynamicHandler::removeRequirement(const std::string& id, bool delayed) {
    const std::string profile = selectAssetProfile(id);
    if (id.empty()) return;
    inLoadOrder(loadListEntries(profile, id), [this, delayed](const LoadListEntry& entry) {
        const auto found = m_assets.find(entry.path);
        if (found == m_assets.end()) return;
        AssetRecord& record = found->second;
        // Reached when an earlier delayed release already took the count to zero. The asset then
        // goes now, even if delayed is set.
        if (record.refCount <= 0) {
            // Forgotten, but not left registered with its bytes counted.
            unloadAsset(entry.path, record);
            m_eraseList.push_back(entry.path);
        } else if (--record.refCount == 0 && !delayed) {
            unloadAsset(entry.path, record);
            m_eraseList.push_back(entry.path);
        }
    });
    forgetErased();
}

// Erasing waits until the loops are over: clearAll and processUnloads walk m_assets while they
// fill the list, and erasing there would invalidate their iterator. A path listed twice does no
// harm, as the second erase finds nothing.
void DynamicHandler::forgetErased() {
    for (auto it = m_eraseList.rbegin(); it != m_eraseList.rend(); ++it)
        m_assets.erase(*it);
    m_eraseList.clear();
}

// Sets all counts to zero, whoever holds them. With delayed the assets stay until processUnloads;
// the groups are forgotten either way, so addToCurrent counts them afresh.
void DynamicHandler::clearAll(bool delayed) {
    for (auto it = m_assets.rbegin(); it != m_assets.rend(); ++it) {
        it->second.refCount = 0;
        if (delayed) continue;
        unloadAsset(it->first, it->second);
        m_eraseList.push_back(it->first);
    }
    forgetErased();
    m_currentGroups.clear();
}

// ---- Loading and unloading

bool DynamicHandler::isRegistered(const std::string& path, const AssetRecord& record) const {
    const std::string name = resourceName(path);
    return record.kind == 1 ? m_resources.getCompoSpriteSet(name) != nullptr
                            : m_resources.getSpriteSheet(name) != nullptr;
}

// Takes the asset out of the resources and its bytes out of the total, and leaves the record and
// its count to the caller; reload depends on that. The counted flag keeps the bytes from being
// subtracted twice.
void DynamicHandler::unloadAsset(const std::string& path, AssetRecord& record) {
    if (record.kind == 1)
        m_resources.releaseCompoSpriteSet(path);
    else
        m_resources.releaseSpriteSheet(path, false);
    if (record.counted) {
        m_totalMemory -= record.bytes;
        record.counted = false;
    }
}

void DynamicHandler::processUnloads() {
    for (auto it = m_assets.rbegin(); it != m_assets.rend(); ++it) {
        if (it->second.refCount != 0) continue;
        unloadAsset(it->first, it->second);
        m_eraseList.push_back(it->first);
    }
    forgetErased();
}

// Composite sets come second because loadAsset only queues them and they need their sheets
// registered. Nothing called from the first loop may use queueLoad, since growing m_pendingLoads
// would break the iteration.
void DynamicHandler::processLoads() {
    for (const std::string& path : m_pendingLoads) {
        const int64_t start = monotonicMilliseconds();
        loadAsset(path);
        const float seconds = static_cast<float>(monotonicMilliseconds() - start) * 0.001f;
        // A load of 250 ms reports 0.25; one that ends within the same clock millisecond reports
        // nothing.
        if (seconds > 0 && m_progress) m_progress(seconds);
    }
    m_pendingLoads.clear();
    for (const std::string& path : m_pendingCompoSets)
        buildCompoSet(path);
    m_pendingCompoSets.clear();
}

// Replaces a set already registered under the name. The new one may draw from every sheet in
// m_assets that is registered by now; sheets still waiting to load are left out. A set that comes
// back null or without sprites is not registered.
void DynamicHandler::buildCompoSet(const std::string& path) {
    const std::string name = resourceName(path);
    if (m_resources.getCompoSpriteSet(name)) m_resources.releaseCompoSpriteSet(path);
    game::SheetLoader::SheetMap sheets;
    for (const auto& [assetPath, record] : m_assets) {
        const std::string sheetName = resourceName(assetPath);
        if (game::SpriteSheet* sheet = m_resources.getSpriteSheet(sheetName)) sheets[sheetName] = sheet;
    }
    const lang::Ptr<game::CompoSpriteSet> set = m_loader->loadCompositeSetFile(path, sheets);
    if (set && !set->getCompoSprites().empty()) m_resources.addCompoSpriteSet(name, set.get());
}

// Loads by the record's kind and measures the cost as the growth in texture bytes. A path without
// a data file loads nothing but is still marked as counted. A composite set is only queued here,
// so its building is not measured.
void DynamicHandler::loadAsset(const std::string& path) {
    AssetRecord& record = m_assets[path];
    const uint64_t before = textureBytes();
    if (dataFileExists(path)) {
        switch (record.kind) {
        case 0:
            loadSheet(path);
            break;
        case 1:
            queueCompoSet(path);
            break;
        case 2:
            loadStreamedSheet(path);
            break;
        default:
            break;
        }
    }
    if (!record.counted) {
        // The unsigned difference is made signed, so a load during which texture memory shrank
        // counts as negative instead of as a huge number.
        record.bytes = static_cast<int64_t>(textureBytes() - before);
        record.counted = true;
        m_totalMemory += record.bytes;
        m_maxMemory = std::max(m_maxMemory, m_totalMemory);
    }
}

void DynamicHandler::loadSheet(const std::string& path) {
    const std::string name = resourceName(path);
    if (m_resources.getSpriteSheet(name)) return;
    const lang::Ptr<game::SpriteSheet> sheet = m_loader->loadSheet(m_context, path);
    m_resources.addSpriteSheet(name, sheet.get());
}

// Keeps the order of the first requests and ignores repeats, so a path is loaded once per
// processLoads.
void DynamicHandler::queueLoad(const std::string& path) {
    if (!contains(m_pendingLoads, path)) m_pendingLoads.push_back(path);
}

void DynamicHandler::queueCompoSet(const std::string& path) {
    if (!contains(m_pendingCompoSets, path)) m_pendingCompoSets.push_back(path);
}

// Unloads the assets that have a data file and loads them again, with their counts unchanged.
// Atlases packed at run time have no file to come back from and are left alone. Composite sets are
// only queued by loadAsset and return with the next processLoads.
void DynamicHandler::reload() {
    for (auto& [path, record] : m_assets)
        if (dataFileExists(path)) unloadAsset(path, record);
    for (const auto& entry : m_assets)
        loadAsset(entry.first);
}

// ---- Script sequences

void DynamicHandler::load(const std::vector<std::string>& groups) {
    queue(groups);
    processLoads();
}

// The new groups are added before anything is unloaded, so an asset that a delayed release left at
// zero and a new group needs gets its count back and stays.
void DynamicHandler::queue(const std::vector<std::string>& groups) {
    for (const std::string& group : groups)
        addToCurrent(group);
    if (!m_editorMode) processUnloads();
}

void DynamicHandler::release(const std::vector<std::string>& groups) {
    if (m_editorMode) return;
    for (const std::string& group : groups)
        removeFromCurrent(group, false);
}

// Lowers the counts but leaves assets at zero loaded until a later queue or processUnloads. In
// editor mode nothing is released, here or in release.
void DynamicHandler::delayRelease(const std::vector<std::string>& groups) {
    if (m_editorMode) return;
    for (const std::string& group : groups)
        removeFromCurrent(group, true);
}

// Compares each count with what is really registered. Zero with the asset present is what a
// delayed release leaves behind; a count above zero without it is normal between queue and
// processLoads.
std::vector<std::pair<std::string, std::string>> DynamicHandler::assetStates() const {
    std::vector<std::pair<std::string, std::string>> states;
    for (const auto& [path, record] : m_assets) {
        const bool present = isRegistered(path, record);
        const char* state = record.refCount < 0 ? "REF COUNT NEGATIVE"
                            : record.refCount > 0
                                ? (present ? "LOADED AND OK" : "NOT LOADED BUT WILL BE LOADED")
                                : (present ? "LOADED BUT WILL BE UNLOADED" : "UNDEFINED");
        states.emplace_back(path, state);
    }
    return states;
}

void DynamicHandler::printLoaded() const {
    for (const auto& [path, state] : assetStates())
        KESTRA_LOG(TAG, lang::log::INFO, "%s: %s", path.c_str(), state.c_str());
}
