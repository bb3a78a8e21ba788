-- The demo's content pack: NativeCloudAssets' callbacks, the pack "demoPack" stepped from its download
-- to its install, and the pack's level, played after the bundled ones or at once with the P key.
-- Loaded by cloud.lua; runs with gamelua as its environment.
local type, tostring, print, pairs, ipairs, min = _G.type, _G.tostring, _G.print, _G.pairs, _G.ipairs, _G.math.min

DEMO_PACK = "demoPack"
DEMO_PACK_LEVEL = "levels/demo3"
-- Seconds of game time before a failed pack is stepped again, doubled after each failure up to the last:
-- a pack that cannot come is not fetched again every frame.
local RETRY_FIRST, RETRY_LAST = 2, 300

cloudAssets = { initialised = false, status = nil, retryIn = nil, retryDelay = RETRY_FIRST, shownLevel = nil,
                reported = false }

-- The pack's statuses that a step moves on: a download, or the install of what was downloaded.
local STEPPED = { ["NOT DOWNLOADED"] = true, REQUIRES_UPDATE = true, DOWNLOADED = true }
local FAILED = { ["NO CONNECTION"] = true, FAILURE = true }

-- The device profile that packs' sprite-sheet archives are chosen by ("WxH"): the screen's size. The demo's
-- pack has none, but the asset manager asks whenever it maps a pack to its archives.
_G.platform = type(_G.platform) == "table" and _G.platform or {}
_G.platform.Profiles = type(_G.platform.Profiles) == "table" and _G.platform.Profiles or {}
function _G.platform.Profiles.getDefaultProfile()
    return screenWidth, screenHeight
end

local function packLevelIndex()
    for i, name in ipairs(LEVELS) do
        if name == DEMO_PACK_LEVEL then return i end
    end
end

local function hookAssets(assets)
    -- New downloads, installs and metadata requests wait while a shot flies.
    assets.allowNewBackgroundThread = function() return state ~= "flying" end
    assets.notifyPackInstalled = function(pack)
        print("Pack " .. pack .. " installed")
        if pack ~= DEMO_PACK or packLevelIndex() then return end
        if checkForFile(DEMO_PACK_LEVEL .. ".json") then
            LEVELS[#LEVELS + 1] = DEMO_PACK_LEVEL
        else
            printWarning("Pack " .. pack .. " holds no " .. DEMO_PACK_LEVEL)
        end
    end
    assets.notifyUpdateAvailable = function(required)
        print(required and "An update of the demo is required" or "A newer version of the demo exists")
    end
end

local function stepPack(assets, dt)
    local status = assets.getPackStatus(DEMO_PACK)
    if status ~= cloudAssets.status then
        cloudAssets.status = status
        print("Pack " .. DEMO_PACK .. ": " .. status)
    end
    if FAILED[status] then
        if not cloudAssets.retryIn then
            cloudAssets.retryIn = cloudAssets.retryDelay
            cloudAssets.retryDelay = min(cloudAssets.retryDelay * 2, RETRY_LAST)
            print("Pack " .. DEMO_PACK .. " stepped again in " .. cloudAssets.retryIn .. " s")
        end
        cloudAssets.retryIn = cloudAssets.retryIn - dt
        if cloudAssets.retryIn > 0 then return end
        cloudAssets.retryIn = nil
        assets.packStep(DEMO_PACK)
    elseif STEPPED[status] then
        assets.packStep(DEMO_PACK)
    elseif status == "READY" then
        cloudAssets.retryDelay = RETRY_FIRST
    end
end

-- What a run shows of its levels: each start with the level's objects that were built, each result.
local function reportLevel()
    if loadedObjects ~= cloudAssets.shownLevel then
        cloudAssets.shownLevel, cloudAssets.reported = loadedObjects, false
        local listed, built = 0, 0
        for name in pairs(type(loadedObjects) == "table" and type(loadedObjects.world) == "table" and
                          loadedObjects.world or {}) do
            listed = listed + 1
            if objects.world[name] then built = built + 1 end
        end
        print("Level " .. tostring(levelName) .. ": " .. built .. " of " .. listed .. " objects built")
    end
    if state == "result" and not cloudAssets.reported then
        cloudAssets.reported = true
        print("Level " .. levelName .. (result.cleared and " clear" or " over") .. ": score " .. result.score ..
              ", best " .. result.best .. ", " .. hits .. " collisions")
    end
end

-- The pack's line on the HUD: its state while it comes, then that P plays it; nil before the service.
function packLine()
    local status = cloudAssets.status
    if not status then return nil end
    if packLevelIndex() then return "PACK READY - P PLAYS" end
    return "PACK: " .. status:gsub("_", " ")
end

-- The P key: the pack's level at once, once the pack service is there.
function playPackLevel()
    if not cloudAssets.initialised then return end
    local index = packLevelIndex()
    if index then startLevel(index) else print(DEMO_PACK_LEVEL .. " is not installed") end
end

-- A few times a second, from updateCloud; dt is the game time since the last call.
function updateCloudAssets(dt)
    local assets = _G.NativeCloudAssets
    if type(assets) ~= "table" then return end
    if not cloudAssets.initialised then
        cloudAssets.initialised = true
        hookAssets(assets)
        -- Packs installed by an earlier run are announced at once.
        assets.onInitDone()
    end
    stepPack(assets, dt)
    reportLevel()
end
