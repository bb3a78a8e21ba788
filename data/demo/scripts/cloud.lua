-- The demo's cloud side. It runs only where the build or its environment names a cloud address; the
-- shipped demo names none and plays offline. Runs with gamelua as its environment, as gamelogic does.
local type = _G.type

cloud = { started = false, analyticsStarted = false }

function cloudEnabled()
    return type(cloudDomain) == "string" and cloudDomain ~= ""
end

-- Each frame, from gamelogic's update.
function updateCloud(dt)
    if not cloudEnabled() then return end
    if not cloud.started then
        cloud.started = true
        loginWithCustomId(true)
    end
    -- The analytics object exists once the cloud identity has logged in and the services started.
    if not cloud.analyticsStarted and _G.Analytics then
        cloud.analyticsStarted = true
        _G.Analytics.logEvent("demo_cloud_start", { level = _G.tostring(levelIndex) })
    end
end
