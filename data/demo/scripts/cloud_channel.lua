-- The video channel's side of the demo: it says what the channel reports and hears its pushes. It never
-- opens the channel's page, which needs a web view that the demo's headless runs do not have.
local print, tostring = _G.print, _G.tostring

channel = { hooked = false, available = false }

local function hookChannel(vc)
    vc.onServiceAvailabilityChanged = function()
        print("Channel ready, supported: " .. tostring(vc.isChannelSupported()) .. ", new content: "
              .. tostring(vc.numOfNewContent()))
    end
    vc.onChannelShown = function() print("Channel shown") end
    vc.onChannelClosed = function() print("Channel closed") end
    vc.onChannelLoadingFailed = function() print("Channel loading failed") end
    vc.onRemoteNotificationReceived = function(payload) print("Channel notification: " .. tostring(payload)) end
    vc.onNewChannelContentUpdated = function(count) print("Channel new content: " .. tostring(count)) end
end

-- A few times a second, from updateCloud.
function updateChannel()
    local vc = _G.VeltraChannel
    if not vc then return end
    if not channel.hooked then
        channel.hooked = true
        hookChannel(vc)
    end
    vc.checkCompletedThreads()
    -- The channel is made at start; it can open once the cloud identity has logged in.
    if not channel.available and vc.isAvailable() then
        channel.available = true
        print("Channel available")
    end
end
