-- The demo's cloud side. It runs only where the build or its environment names a cloud address; the
-- shipped demo names none and plays offline. Runs with gamelua as its environment, as gamelogic does.
local type, tostring, tonumber, print, upper, floor, res = _G.type, _G.tostring, _G.tonumber, _G.print,
    _G.string.upper, _G.math.floor, _G.res

-- The product the U key buys; its deliveries are counted in the settings, which are saved at once.
UNLOCK_PRODUCT = "demo.unlock"

cloud = { started = false, analyticsStarted = false, paymentHooked = false, wantUnlock = false }
loadLuaFile(scriptPath .. "/cloud_assets.lua", "")
loadLuaFile(scriptPath .. "/cloud_channel.lua", "")
loadLuaFile(scriptPath .. "/cloud_board.lua", "")
loadLuaFile(scriptPath .. "/cloud_shelf.lua", "")

function cloudEnabled()
    return type(cloudDomain) == "string" and cloudDomain ~= ""
end

-- Wallet vouchers are handled only outside a flight.
function isInPaymentState()
    return state ~= "flying"
end

local function deliveries()
    return tonumber(settings.unlockDeliveries) or 0
end

local function hookPayment(payment)
    payment.onProductPurchased = function(id)
        if id == UNLOCK_PRODUCT then
            settings.unlockDeliveries = deliveries() + 1
            saveLuaFile("settings.lua", "settings", true)
        end
        print("Purchased " .. id .. ", deliveries: " .. deliveries())
        showNotice("BOUGHT " .. upper(tostring(id)), 4)
    end
    payment.onPurchaseFailed = function(id, reason)
        print("Purchase of " .. tostring(id) .. " failed: " .. tostring(reason) .. ", deliveries: " .. deliveries())
    end
    payment.onInitialized = function() print("Payment ready") end
    payment.onPurchaseCanceled = function(id) print("Purchase of " .. tostring(id) .. " cancelled") end
    payment.onProductPurchasePending = function(id) print("Purchase of " .. tostring(id) .. " pending") end
end

-- The guest's login, whose name the HUD shows.
function guestLoginSucceeded()
    cloud.guestName = getFacebookUserName()
    print("Logged in as " .. tostring(cloud.guestName))
end

function guestLoginFailed()
    print("Guest login failed")
end

-- What the player sees of the cloud, at `left` from `top` down, a line each on a dark band that keeps
-- it readable over the sky's clouds: the guest's name once logged in, then the pack's state. The
-- shelf's handle keeps the right edge.
function drawCloudHud(left, top)
    if not cloudEnabled() then return end
    local lines, widest = {}, 0
    res.useFont("FONT_BASIC")
    for _, line in _G.ipairs({ cloud.guestName and "LOGGED IN: " .. upper(cloud.guestName) or "", packLine() or "" }) do
        if line ~= "" then
            lines[#lines + 1] = line
            widest = _G.math.max(widest, res.getStringWidth(line))
        end
    end
    if #lines == 0 then return end
    drawRect(0.1, 0.12, 0.2, 0.6, left - 6, top - 3, left + widest + 6, top + 28 * #lines - 2, false)
    res.useFont("FONT_BASIC")
    for i, line in _G.ipairs(lines) do
        res.drawString("", line, floor(left), floor(top + 28 * (i - 1)))
    end
end

-- The services' states are looked at a few times a second of game time, not in every frame: an idle cloud
-- looked at in every frame would cost each frame tens of microseconds, as its data has left the caches by
-- the next frame.
local LOOK_EVERY = 0.25
local sinceLook = LOOK_EVERY

-- Each frame, from gamelogic's update.
function updateCloud(dt)
    if not cloudEnabled() then return end
    if not cloud.started then
        cloud.started = true
        -- Not silent: the login's success calls guestLoginSucceeded.
        loginWithCustomId(false)
    end
    -- In every frame: this frame's keys, and the shelf, which animates and reads the pointer.
    if keyPressed.U then cloud.wantUnlock = true end
    if keyPressed.P then playPackLevel() end
    updateShelf(dt)
    sinceLook = sinceLook + dt
    if sinceLook < LOOK_EVERY then return end
    dt, sinceLook = sinceLook, 0
    updateChannel()
    -- The cloud's script objects exist once the cloud identity has logged in and the services started.
    if not cloud.analyticsStarted and _G.Analytics then
        cloud.analyticsStarted = true
        _G.Analytics.logEvent("demo_cloud_start", { level = tostring(levelIndex) })
    end
    updateCloudAssets(dt)
    local payment = _G.NativeCloudPayment
    if payment and not cloud.paymentHooked then
        cloud.paymentHooked = true
        hookPayment(payment)
    end
    if cloud.wantUnlock and payment and payment.isInitialized() then
        cloud.wantUnlock = false
        print("Buying " .. UNLOCK_PRODUCT)
        payment.buyProduct(UNLOCK_PRODUCT)
    end
    updateBoard()
end
