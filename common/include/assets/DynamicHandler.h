#pragma once

#include "data/SheetLoaderJSONOverload.h"
#include "io/InputStream.h"
#include "lang/Mutex.h"
#include "lang/Ptr.h"
#include "lua/LuaObject.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace gr {
class Context;
}

namespace io {
class DataInputStream;
}

namespace game {
class Resources;
class SheetLoaderJSONOverload;
class SpriteSheet;
} // namespace game

// Decides which sprite sheets and composite sets are in memory: scripts add groups of requirement ids
// to the current set and take them out again; every asset file of the selected profiles' load lists
// is counted, loaded when its count rises from zero and unloaded when it falls back. Main thread only,
// except for the load-list cache, which the cloud pack installer fills from its own thread.
class DynamicHandler : public lua::LuaObject {
public:
    // Seconds spent on one asset, for the loading screen.
    using Progress = std::function<void(float)>;

    struct AssetRecord {
        int32_t refCount = 0;
        // -1 unset, 0 sheet, 1 composite set, 2 streamed sheet; others load nothing.
        int32_t kind = -1;
        int64_t bytes = 0;
        bool counted = false;
    };

    struct LoadListEntry {
        std::string path;
        int32_t type = -1;
    };

    // profile -> group -> file name -> entry.
    using LoadListCache = std::map<std::string, std::map<std::string, std::map<std::string, LoadListEntry>>>;

    // Authored: blocks and sprites at the frames' own positions. Packed: the frames' x and y are where
    // the atlas builder placed the blocks; the sprites sit inside them by the blocks' padding.
    enum class StreamPlacement { Authored, Packed };
    // Sheet key -> a PVR texture file in memory, and its description.
    using SheetBuffers = std::map<std::string, std::vector<uint8_t>>;
    using SheetInfos = std::map<std::string, game::SheetInfo>;
    static constexpr size_t PVR_HEADER_SIZE = 52;

    // A frame to pack into an atlas; its group names the load-list group whose profile locates its
    // stream file, its image the stream file.
    struct AtlasFrame {
        std::string name;
        game::SheetFrame frame;
    };

    // Reads "imagePath" and "showEditor" of the game's table and keeps it as "gamelua".
    DynamicHandler(const lua::LuaTable& gameLua, gr::Context* context, game::Resources& resources,
                   Progress progress);
    ~DynamicHandler() override;
    DynamicHandler(const DynamicHandler&) = delete;
    DynamicHandler& operator=(const DynamicHandler&) = delete;

    void addToCurrent(const std::string& group);
    void removeFromCurrent(const std::string& group, bool delayed);
    void processUnloads();
    void processLoads();
    void clearAll(bool delayed);
    void loadAsset(const std::string& path);
    void queueLoad(const std::string& path);
    void queueCompoSet(const std::string& path);
    bool isLoadgroupLoaded(const std::string& group) const { return m_currentGroups.count(group) != 0; }
    // Assets that are no data file (the dynamic atlases) stay as they are.
    void reload();
    int64_t totalMemory() const { return m_totalMemory; }
    int64_t maxMemory() const { return m_maxMemory; }

    // The sequences behind the script methods of the same names.
    void load(const std::vector<std::string>& groups);
    void queue(const std::vector<std::string>& groups);
    void release(const std::vector<std::string>& groups);
    void delayRelease(const std::vector<std::string>& groups);
    void clear() { clearAll(false); }
    void delayClear() { clearAll(true); }
    // One INFO line per asset: its path and state.
    void printLoaded() const;
    // "LOADED AND OK", "NOT LOADED BUT WILL BE LOADED", ... for each asset in path order.
    std::vector<std::pair<std::string, std::string>> assetStates() const;

    // The profile the scripts' platform.Profiles.selectAssetProfile gives for the id.
    std::string selectAssetProfile(const std::string& id);
    // Appends each group's requirement ids of a profile table.
    void addRequirements(const lua::LuaTable& profileTable);
    void cacheProfiles(const std::vector<std::string>& profiles);

    // The caller holds loadListMutex(); an empty group caches every group of the profile.
    static void cacheLoadList(const std::string& profile, const std::string& group);
    // Every profile of a pack's load-list file.
    static void registerLoadList(io::InputStream* stream);
    static void clearLoadListCache();
    // The entries of one group in file-name order, cached first when missing.
    static std::vector<LoadListEntry> loadListEntries(const std::string& profile, const std::string& group);
    // The first entry of folder/name.7z, else folder/name, else null (with a warning).
    static lang::Ptr<io::InputStream> getFileInputStream(const std::string& folder, const std::string& name);
    static lang::Mutex& loadListMutex();

    // Names of a script argument: nil gives none, a string one, a table its leading strings.
    static std::vector<std::string> readNameList(lua::LuaState* state, int index);
    // The registration name of an asset path: the last component with up to two extensions removed.
    static std::string resourceName(const std::string& path);

    // Streamed sheets. Only the eight formats RGBA8888, RGBA4444, RGB565 and RGBA5551 (each also with
    // "_big") are known; any other throws.
    static int32_t bytesPerPixel(const std::string& format);
    // Filled with 0x0F under its header, so pixels no block covers show it; the name is for errors.
    static std::vector<uint8_t> makeSheetBuffer(int32_t width, int32_t height, const std::string& format,
                                                const std::string& name);
    static void writePVRHeader(std::vector<uint8_t>& buffer, int32_t width, int32_t height,
                               const std::string& format);
    // Copies one frame's block of the stream into the buffer and keeps its padding in the frame. A
    // block that does not fit the buffer throws before a byte is written.
    static void copyStreamFrame(const std::string& frameName, std::vector<uint8_t>& buffer,
                                game::SheetInfo& info, io::DataInputStream& stream,
                                const std::string& streamName, StreamPlacement mode);
    // Registers a sheet for every buffer whose name is not registered yet; empties the buffers.
    void createStreamedSheets(SheetBuffers& buffers, const SheetInfos& infos, StreamPlacement mode);
    void loadStreamedSheet(const std::string& path);

    // Dynamic atlases and the in-game queues.
    // The format, with "_big" for blocks wider or higher than 1024 pixels.
    static std::string atlasFamily(const game::SheetFrame& frame);
    // Packs the frames family by family into atlases named after the group; the names it created.
    std::vector<std::string> buildDynamicAtlases(const std::vector<AtlasFrame>& frames,
                                                 const std::vector<std::string>& families,
                                                 const std::string& group);
    void queueImplInGame(const std::vector<std::string>& names, bool queueOnly);
    // The sheets queued and the atlases made for the ids, kept under the name when it is not empty.
    std::vector<std::string> queueImplAssets(const std::vector<std::string>& ids,
                                             const std::vector<std::string>& groups, const std::string& name);
    std::vector<std::string> getAssetGroup(const std::string& group) const;
    void releaseImplAssetGroup(const std::string& name, bool delayed);
    void releaseInGame() { releaseImplInGame(false); }
    void releaseImplInGame(bool keep);
    void queueImplAllThemes();
    // What the queueAssets script method does with its two arguments.
    void queueAssets(const std::vector<std::string>& ids, const std::string& group);
    // Avatar sheets: 500 x 500 textures of 100 slots of 50 x 50, filled from the cached pictures.
    void loadAvatarSheets();
    void releaseAvatarSheets();
    // False when the sheets are not loaded, the id was placed already, is no plain name, or has no
    // cached picture; a picture that cannot be read throws.
    bool addAvatarToSheet(const std::string& id);
    // Letters, digits, "_" and "-", at most 64: the ids that may name a cached picture.
    static bool isPlainAvatarId(const std::string& id);
    size_t getAvatarSheetCount() const { return m_avatarSheets.size(); }

    const std::map<std::string, std::vector<std::string>>& getAssetGroups() const { return m_assetGroups; }
    const SheetInfos& getSheetInfoCache() const { return m_sheetInfoCache; }

    const std::map<std::string, AssetRecord>& getAssets() const { return m_assets; }
    const std::map<std::string, std::vector<std::string>>& getRequirements() const { return m_requirements; }
    const std::string& getImagePath() const { return m_imagePath; }
    bool isEditorMode() const { return m_editorMode; }

private:
    void registerScriptMethods();
    void makeAvatarSheet();
    int loadMethod(lua::LuaState* state);
    int queueAllThemesMethod(lua::LuaState* state);
    int queueInGameMethod(lua::LuaState* state);
    int queueAssetsMethod(lua::LuaState* state);
    int releaseAssetGroupMethod(lua::LuaState* state);
    int queueMethod(lua::LuaState* state);
    int releaseMethod(lua::LuaState* state);
    int delayReleaseMethod(lua::LuaState* state);
    int totalMemoryMethod(lua::LuaState* state);
    int maxMemoryMethod(lua::LuaState* state);
    int addreqMethod(lua::LuaState* state);
    // The entries of a load-list group of its own profile: sheets first, then composite sets.
    std::vector<LoadListEntry> groupEntries(const std::string& group);
    static int64_t clockMilliseconds();
    // Hands the seconds since the start to the loading screen; a zero only when asked.
    void reportSince(int64_t startMilliseconds, bool evenZero = false);
    int cacheProfilesMethod(lua::LuaState* state);
    void addRequirement(const std::string& id);
    void removeRequirement(const std::string& id, bool delayed);
    bool isRegistered(const std::string& path, const AssetRecord& record) const;
    void unloadAsset(const std::string& path, AssetRecord& record);
    void loadSheet(const std::string& path);
    void buildCompoSet(const std::string& path);
    void forgetErased();
    uint64_t textureBytes() const;

    std::unique_ptr<game::SheetLoaderJSONOverload> m_loader;
    gr::Context* m_context;
    game::Resources& m_resources;
    Progress m_progress;
    std::string m_imagePath;
    bool m_editorMode = false;
    std::map<std::string, AssetRecord> m_assets;
    std::map<std::string, std::vector<std::string>> m_requirements;
    std::set<std::string> m_currentGroups;
    std::vector<std::string> m_pendingLoads;
    std::vector<std::string> m_pendingCompoSets;
    std::vector<std::string> m_eraseList;
    SheetInfos m_sheetInfoCache;
    std::vector<lang::Ptr<game::SpriteSheet>> m_avatarSheets;
    uint32_t m_avatarCount = 0;
    std::set<std::string> m_avatarNames;
    std::map<std::string, std::vector<std::string>> m_assetGroups;
    int64_t m_totalMemory = 0;
    int64_t m_maxMemory = 0;
};
