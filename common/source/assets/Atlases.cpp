/*
 * Works out which sheets hold the sprites asked for by name and gets them into the resources,
 * either by queueing the whole sheet or by copying single blocks out of its stream image. A frame
 * whose atlas is negative has no block, so its sheet is queued; the other frames become
 * AtlasFrames that buildDynamicAtlases packs by family into new sheets. What is taken up gets a
 * count in m_assets, which the release methods lower again. Queued sheets wait until processLoads,
 * while packed atlases are built within the call.
 */
#include "assets/DynamicHandler.h"

#include "assets/RectanglePacker.h"
#include "game/Resources.h"
#include "io/DataInputStream.h"
#include "io/PathName.h"
#include "lang/Exception.h"
#include "lang/Format.h"
#include "lang/Log.h"
#include "util/JSON.h"

#include <algorithm>

namespace {

const char* const TAG = "DynamicHandler";
const char* const INGAME = "INGAME";
const char* const INGAME_ATLAS_PREFIX = "INGAME_DYNAMIC_ATLAS_";
// Longest side of a block that still goes into an ordinary atlas, and the side limit given to the
// packer for one; the big families get twice that, 2048.
constexpr int32_t BLOCK_LIMIT = 1024;

bool endsWith(const std::string& text, const char* suffix) {
    const size_t n = std::char_traits<char>::length(suffix);
    // The size test comes first because size() - n would wrap around for a text shorter than the
    // suffix.
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

bool isSheetEntry(const std::string& path) {
    return endsWith(path, "sheet.json");
}

void addOnce(std::vector<std::string>& list, const std::string& item) {
    if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

void removeName(std::vector<std::string>& list, const std::string& item) {
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

// A sheet whose first frame has a block is built from its stream, any other loaded whole.
int32_t sheetKind(const game::SheetInfo& info) {
    return !info.frames.empty() && info.frames.begin()->second.atlas >= 0 ? 2 : 0;
}

} // namespace

// Splits the frames by pixel format and size, since an atlas is made in one format. A 1024x1024
// block stays in the plain family; a 1025x10 one goes to the "_big" family, whose packer limit is
// 2048.
std::string DynamicHandler::atlasFamily(const game::SheetFrame& frame) {
    const bool big = frame.streamWidth > BLOCK_LIMIT || frame.streamHeight > BLOCK_LIMIT;
    return big ? frame.format + "_big" : frame.format;
}

// Drops the entries of type -1 and moves those of type 1 to the end, keeping the listed order
// inside each part, so composite sets come after the sheets they draw from.
std::vector<DynamicHandler::LoadListEntry> DynamicHandler::groupEntries(const std::string& group) {
    const std::vector<LoadListEntry> entries = loadListEntries(selectAssetProfile(group), group);
    std::vector<LoadListEntry> ordered;
    for (const auto& entry : entries)
        if (entry.type != -1 && entry.type != 1) ordered.push_back(entry);
    for (const auto& entry : entries)
        if (entry.type == 1) ordered.push_back(entry);
    return ordered;
}

// Packs the frames one family at a time, starts a new sheet for every bin the packer returns and
// copies each placed block from its stream image into the sheet's buffer. The sheets are made in
// one call at the end, once all buffers are filled. Returns only the names whose record went from
// zero to one here, so a caller can give back just those counts.
std::vector<std::string> DynamicHandler::buildDynamicAtlases(const std::vector<AtlasFrame>& frames,
                                                             const std::vector<std::string>& families,
                                                             const std::string& group) {
    const std::string prefix = group.empty() ? "DYNAMIC_ATLAS_" : group + "_DYNAMIC_ATLAS_";
    // Numbering starts at the first name that is not registered: with 0 and 1 taken, the first new
    // atlas gets 2. created runs on across the families, so a later family does not reuse a
    // number.
    int first = 0;
    while (m_resources.getSpriteSheet(prefix + std::to_string(first)))
        ++first;
    int created = 0;
    std::vector<std::string> result;
    SheetBuffers buffers;
    SheetInfos infos;
    for (const std::string& family : families) {
        const int64_t start = clockMilliseconds();
        std::vector<PackRect> rects;
        for (size_t i = 0; i < frames.size(); ++i) {
            if (atlasFamily(frames[i].frame) != family) continue;
            // The packer takes no empty rectangles; this comes from a sheet description.
            if (frames[i].frame.streamWidth < 1 || frames[i].frame.streamHeight < 1)
                throw lang::Exception(lang::Format("Stream block of frame {0} in {1}: no pixels to pack",
                                                   frames[i].name, frames[i].frame.image));
            PackRect rect;
            // The index into frames travels through the packer as the id and leads each placed
            // rectangle back to its source frame.
            rect.id = static_cast<int32_t>(i);
            rect.w = frames[i].frame.streamWidth;
            rect.h = frames[i].frame.streamHeight;
            rects.push_back(rect);
        }
        const bool big = endsWith(family, "_big");
        const std::vector<PackBin> bins =
            RectanglePacker::pack(rects, {big ? 2 * BLOCK_LIMIT : BLOCK_LIMIT, false});
        reportSince(start, true);

        for (const PackBin& bin : bins) {
            const std::string name = prefix + std::to_string(first + created);
            game::SheetInfo& info = infos[name];
            info.width = bin.width + 1;
            info.height = bin.height + 1;
            info.format = family;
            std::vector<uint8_t>& buffer = buffers[name] =
                makeSheetBuffer(info.width, info.height, family, name);
            std::string openImage;
            lang::Ptr<io::DataInputStream> stream;
            std::string streamName;
            for (const PackRect& placed : bin.rects) {
                const int64_t frameStart = clockMilliseconds();
                const AtlasFrame& source = frames[size_t(placed.id)];
                // Neighbouring blocks of the same image share one open stream. After a failed
                // lookup the stream is null, so the next block tries to open its image again.
                if (!stream || source.frame.image != openImage) {
                    const std::string folder = m_imagePath + "/" + selectAssetProfile(source.frame.group);
                    const lang::Ptr<io::InputStream> file = getFileInputStream(folder, source.frame.image);
                    openImage = source.frame.image;
                    streamName = PathName(folder, source.frame.image).path();
                    stream = file ? new io::DataInputStream(file) : nullptr;
                }
                // Without its stream file the frame has no block to show; the lookup has warned.
                if (!stream) continue;
                // copyStreamFrame is given only the name and info, so the frame and its packed
                // position must be stored there before the call.
                game::SheetFrame& frame = info.frames[source.name] = source.frame;
                frame.x = placed.x;
                frame.y = placed.y;
                copyStreamFrame(source.name, buffer, info, *stream, streamName, StreamPlacement::Packed);
                reportSince(frameStart);
            }
            AssetRecord& record = m_assets[name];
            record.kind = 0;
            // A record that still has a count keeps it and is left out of the result.
            if (record.refCount == 0) {
                record.refCount = 1;
                result.push_back(name);
            }
            ++created;
        }
    }
    createStreamedSheets(buffers, infos, StreamPlacement::Packed);
    return result;
}

// Drops the earlier in-game atlases, reads the sheet descriptions of the four in-game groups again
// and looks the names up in them. A name may be a frame or the file name of a sheet; one that is
// found nowhere is passed over without a message.
void DynamicHandler::queueImplInGame(const std::vector<std::string>& names, bool queueOnly) {
    // Comes before the new atlases are built, so that the numbers from 0 on can be used again. An
    // atlas with a count left keeps its number.
    releaseImplInGame(false);
    m_sheetInfoCache.clear();
    std::vector<std::string> remaining = names;
    for (const char* group : {"INGAME_MASKS", INGAME, "INGAME_GROUNDS", "INGAME_CLOUD_GROUNDS"})
        for (const LoadListEntry& entry : groupEntries(group)) {
            const int64_t start = clockMilliseconds();
            if (!isSheetEntry(entry.path)) continue;
            game::SheetInfo info = m_loader->readSheetInfo(entry.path);
            // The name field carries the group here. It is copied to each packed frame and picks
            // the folder of the stream image in buildDynamicAtlases.
            info.name = group;
            m_sheetInfoCache[entry.path] = std::move(info);
            reportSince(start);
        }

    std::vector<AtlasFrame> atlasFrames;
    std::vector<std::string> families;
    for (auto& [path, info] : m_sheetInfoCache) {
        if (remaining.empty()) break;
        for (size_t i = remaining.size(); i-- > 0 && !remaining.empty();) {
            const int64_t start = clockMilliseconds();
            const std::string name = remaining[i];
            const auto found = info.frames.find(name);
            if (found == info.frames.end()) {
                // "sheet.json" alone has 10 characters, so a name needs something in front of it
                // to count as a sheet file. Such a file is looked for under the "common" folder
                // only.
                if (name.size() > 10 && isSheetEntry(name)) {
                    const std::string key = PathName(m_imagePath + "/common/", name).path();
                    const auto cached = m_sheetInfoCache.find(key);
                    AssetRecord& record = m_assets[key];
                    record.kind = cached == m_sheetInfoCache.end() ? 0 : sheetKind(cached->second);
                    if (record.refCount == 0) {
                        removeName(remaining, name);
                        record.refCount = 1;
                        queueLoad(key);
                    }
                }
            } else if (found->second.atlas < 0) {
                // A frame without a block needs its whole sheet. The name stays in remaining, so
                // the later sheets are searched for it too.
                AssetRecord& record = m_assets[path];
                record.kind = 0;
                if (record.refCount == 0) {
                    record.refCount = 1;
                    queueLoad(path);
                }
            } else {
                found->second.group = info.name;
                atlasFrames.push_back({name, found->second});
                addOnce(families, atlasFamily(found->second));
                // A packed name is done: the first sheet in cache order that has a block for it
                // wins.
                removeName(remaining, name);
            }
            reportSince(start);
        }
    }
    // The returned names need not be kept. The INGAME group gives them the INGAME_ATLAS_PREFIX, by
    // which releaseImplInGame finds them again.
    buildDynamicAtlases(atlasFrames, families, INGAME);
    // With queueOnly the whole sheets wait for a later processLoads; the atlases are built in both
    // cases.
    if (!queueOnly) processLoads();
}

// Goes over the groups twice. The first pass queues the composite sets and adds the sprite names
// they use to the ids; the second searches every sheet for all of them, so the parts of a set are
// found even in a group listed before it. The result names the sheets and atlases that this call
// took from zero to one.
std::vector<std::string> DynamicHandler::queueImplAssets(const std::vector<std::string>& ids,
                                                         const std::vector<std::string>& groups,
                                                         const std::string& name) {
    std::vector<std::string> work = ids;
    for (const std::string& group : groups)
        for (const LoadListEntry& entry : groupEntries(group)) {
            if (!endsWith(entry.path, "compo.json")) continue;
            queueCompoSet(entry.path);
            const util::JSON document = m_loader->readJSONFile(entry.path);
            const std::string& app = document.at("meta").at("app").getString();
            if (app.find("Adobe") == std::string::npos && app.find("Sheetwright") == std::string::npos)
                throw lang::Exception("Unsupported JSON composprite format");
            const auto compo = document.find("compo");
            // A description without "compo" adds no sprite names, but its set stays queued.
            if (!compo) continue;
            for (const util::JSON& element : compo->getArray())
                for (const util::JSON& sprite : element.at("sprites").getArray())
                    work.push_back(sprite.at("name").getString());
        }

    std::vector<std::string> result;
    std::vector<AtlasFrame> atlasFrames;
    std::vector<std::string> families;
    for (const std::string& group : groups)
        for (const LoadListEntry& entry : groupEntries(group)) {
            if (!isSheetEntry(entry.path)) continue;
            const game::SheetInfo info = m_loader->readSheetInfo(entry.path);
            for (const std::string& id : work) {
                const auto found = info.frames.find(id);
                if (found == info.frames.end()) continue;
                if (found->second.atlas < 0) {
                    AssetRecord& record = m_assets[entry.path];
                    record.kind = 0;
                    if (record.refCount == 0) {
                        queueLoad(entry.path);
                        record.refCount = 1;
                        // Only a sheet first counted here goes on the list, so
                        // releaseImplAssetGroup does not take away a count that was there before.
                        result.push_back(entry.path);
                    }
                } else {
                    AtlasFrame frame{id, found->second};
                    // buildDynamicAtlases takes the folder of the stream image from this group.
                    frame.frame.group = group;
                    addOnce(families, atlasFamily(frame.frame));
                    atlasFrames.push_back(std::move(frame));
                }
            }
        }
    if (!atlasFrames.empty()) {
        const std::vector<std::string> created = buildDynamicAtlases(atlasFrames, families, name);
        result.insert(result.end(), created.begin(), created.end());
    }
    // With an empty name nothing is stored, and the returned list is the only record of what this
    // call counted.
    if (!name.empty()) m_assetGroups[name] = result;
    return result;
}

// Answers from m_requirements, not from the lists that queueImplAssets stores; an unknown group
// gives an empty list.
std::vector<std::string> DynamicHandler::getAssetGroup(const std::string& group) const {
    const auto found = m_requirements.find(group);
    return found == m_requirements.end() ? std::vector<std::string>() : found->second;
}

// Takes one count from each asset on the stored list. At zero the asset is unloaded at once or,
// when delayed, left for processUnloads, so that a queue that needs it can raise the count first.
void DynamicHandler::releaseImplAssetGroup(const std::string& name, bool delayed) {
    const auto group = m_assetGroups.find(name);
    if (group == m_assetGroups.end()) return;
    for (const std::string& path : group->second) {
        const auto found = m_assets.find(path);
        if (found == m_assets.end()) continue;
        AssetRecord& record = found->second;
        // Held at zero because processUnloads takes only counts of exactly zero; a record with a
        // negative one would stay behind.
        record.refCount = std::max(record.refCount - 1, 0);
        if (record.refCount == 0 && !delayed) {
            unloadAsset(path, record);
            m_eraseList.push_back(path);
        }
    }
    forgetErased();
}

// Walks the numbered names from 0 until one has no record: with records for 0 to 2 it ends at 3.
// Each atlas on the way loses one count. With keep, those that reach zero stay registered until
// processUnloads.
void DynamicHandler::releaseImplInGame(bool keep) {
    for (int n = 0;; ++n) {
        const std::string name = INGAME_ATLAS_PREFIX + std::to_string(n);
        const auto found = m_assets.find(name);
        if (found == m_assets.end()) return;
        found->second.refCount = std::max(found->second.refCount - 1, 0);
        if (!keep && found->second.refCount == 0) {
            m_resources.releaseSpriteSheet(name, false);
            m_assets.erase(found);
        }
    }
}

// Prepares the art of all themes: queues the ground sheets, builds the INGAME sheets from their
// streams in the layout of their descriptions, and makes every requirement group whose name starts
// with "theme" current. What is only queued here still needs a processLoads.
void DynamicHandler::queueImplAllThemes() {
    releaseImplInGame(false);
    m_sheetInfoCache.clear();
    for (const LoadListEntry& entry : groupEntries(INGAME)) {
        if (!isSheetEntry(entry.path)) continue;
        game::SheetInfo info = m_loader->readSheetInfo(entry.path);
        info.name = INGAME;
        m_sheetInfoCache[entry.path] = std::move(info);
    }
    for (const char* group : {"INGAME_GROUNDS", "INGAME_CLOUD_GROUNDS"})
        for (const LoadListEntry& entry : groupEntries(group)) {
            if (!isSheetEntry(entry.path)) continue;
            AssetRecord& record = m_assets[entry.path];
            // Must be set before the load runs, since loadAsset chooses between loadSheet and
            // loadStreamedSheet by the kind.
            record.kind = sheetKind(m_loader->readSheetInfo(entry.path));
            if (record.refCount == 0) {
                record.refCount = 1;
                queueLoad(entry.path);
            }
        }

    SheetBuffers buffers;
    // One folder does for all sheets, because the cache was just filled from the INGAME group
    // alone.
    const std::string folder = m_imagePath + "/" + selectAssetProfile(INGAME);
    for (auto& [path, info] : m_sheetInfoCache) {
        const lang::Ptr<io::InputStream> file = getFileInputStream(folder, info.image);
        // The lookup has warned; without the stream the sheet is not built.
        if (!file) continue;
        io::DataInputStream stream(file);
        const std::string streamName = PathName(folder, info.image).path();
        for (const auto& [frameName, frame] : info.frames) {
            if (frame.atlas < 0) {
                KESTRA_LOG(TAG, lang::log::ERROR, "Sheet %s needs to be packed with stream!!!!!!",
                           path.c_str());
                continue;
            }
            // Made at the first frame that has a block, so a sheet without such frames gets
            // neither a buffer nor a count here.
            auto buffer = buffers.find(path);
            if (buffer == buffers.end())
                buffer =
                    buffers.emplace(path, makeSheetBuffer(info.width, info.height, info.format, path)).first;
            copyStreamFrame(frameName, buffer->second, info, stream, streamName, StreamPlacement::Authored);
            AssetRecord& record = m_assets[path];
            // Set to one rather than raised per frame, so a sheet counts once however many frames
            // it has.
            if (record.refCount == 0) record.refCount = 1;
        }
    }
    createStreamedSheets(buffers, m_sheetInfoCache, StreamPlacement::Authored);
    for (const auto& [group, ids] : m_requirements)
        if (group.rfind("theme", 0) == 0) addToCurrent(group);
}

// The requirement list of the group names the groups to search; without one, the three in-game
// groups stand for themselves. An empty id list or any other group does nothing. The assets taken
// up are stored under the group's name for releaseImplAssetGroup.
void DynamicHandler::queueAssets(const std::vector<std::string>& ids, const std::string& group) {
    std::vector<std::string> groups;
    const auto found = m_requirements.find(group);
    if (found != m_requirements.end())
        groups = found->second;
    else if (group == INGAME || group == "INGAME_GROUNDS" || group == "INGAME_CLOUD_GROUNDS")
        groups = {group};
    if (!ids.empty() && !groups.empty()) queueImplAssets(ids, groups, group);
}
