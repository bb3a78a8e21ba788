-- The demo's ads: the ads service's reports are printed, and the cross-promotion shelf, whose catalog
-- comes as the content of the "MainMenuPromo" placement, is updated and drawn over the level screen.
-- Loaded by cloud.lua; runs with gamelua as its environment.
local tostring, print = _G.tostring, _G.print

-- hooked: the VeltraAds callbacks are set; started: the shelf is allowed and capturing; open: the shelf
-- captured the pointer at the last update.
shelf = { hooked = false, started = false, open = false }

local function hookAds(ads)
    ads.serviceAvailable = function()
        print("Ads ready")
        ads.startSession()
    end
    ads.adStateChanged = function(placement, state) print("Ad " .. placement .. ": " .. state) end
    ads.adSizeChanged = function(placement, width, height)
        print("Ad " .. placement .. " size " .. tostring(width) .. " x " .. tostring(height))
    end
    -- The demo shows no reward videos; an outcome is only reported.
    ads.onRewardResult = function(placement, result) print("Ad reward " .. placement .. ": " .. result) end
    ads.onRenderableAdReady = function(placement) print("Ad image ready: " .. placement) end
    ads.onShow = function(placement) print("Ad shown: " .. placement) end
    ads.onHide = function(placement) print("Ad hidden: " .. placement) end
    -- An ad's link to the video channel opens the channel, whose own callbacks say how that went.
    ads.adOpenGlimmo = function()
        print("Ad link to the channel")
        local vc = _G.VeltraChannel
        if vc then vc.openChannelView("en_EN", screenWidth, screenHeight, "", "Ads deeplink", "") end
    end
end

-- Each frame, from updateCloud.
function updateShelf(dt)
    local ads = _G.VeltraAds
    if ads and not shelf.hooked then
        shelf.hooked = true
        hookAds(ads)
    end
    local promo = _G.native and _G.native.VeltraShelf
    if not promo then return end
    -- The level screen is the demo's menu: the shelf stays allowed and reads the pointer throughout.
    if not shelf.started then
        shelf.started = true
        promo.setInputCapturing(true)
        promo.setAllowed(true)
    end
    promo.update(dt)
    local open = promo.isCapturingInput()
    if open ~= shelf.open then
        shelf.open = open
        print(open and "Shelf open" or "Shelf closed")
    end
end

-- While the shelf is open the pointer is the shelf's, not the game's.
function shelfCapturesInput()
    return shelf.open
end

-- After the game's own drawing: the shelf's dimming covers the whole screen.
function renderShelf()
    if shelf.started then _G.native.VeltraShelf.render() end
end
