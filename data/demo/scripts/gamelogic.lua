-- The demo game: one level, one shot. Runs with gamelua as its environment, so the engine's globals are
-- reached through _G and everything defined here is a field of gamelua.
local pairs, ipairs, sort, floor, min, max = _G.pairs, _G.ipairs, _G.table.sort, _G.math.floor, _G.math.min,
    _G.math.max
local tostring = _G.tostring

-- Physics units (20 world pixels each); density 0 makes a static body.
definitions = {
    GROUND = { sprite = "GROUND", width = 50, height = 2, density = 0, friction = 0.9, restitution = 0,
               collider = 2, material = "ground" },
    WOOD_BOX = { sprite = "WOOD_BOX", width = 2, height = 2, density = 1, friction = 0.7, restitution = 0.05,
                 material = "wood" },
    WOOD_PLANK = { sprite = "WOOD_PLANK", width = 6, height = 1, density = 0.8, friction = 0.7,
                   restitution = 0.05, material = "wood" },
    BALL = { sprite = "BALL", radius = 1, density = 4, friction = 0.6, restitution = 0.2, collider = 4,
             damageFactors = "ball", keepVelocity = true },
}

-- The visible world: 1000 x 640 world pixels, the ground's foot at 620.
WORLD_WIDTH, WORLD_BOTTOM, WORLD_HEIGHT = 1000, 620, 640
LAUNCH_VELOCITY = { x = 25, y = -14 }

THEME = {
    color = { r = 150, g = 200, b = 240 },
    bgLayers = { { "", "HILLS", 0.5, 1, yPos = 556 } },
    fgLayers = {},
}

function updateValues()
    settings.audioEnabled = settings.audioEnabled or false
    if settings.volume == nil then settings.volume = 1 end
    settings.lastLoginStatus = settings.lastLoginStatus or "loggedOut"
    highscores.best = highscores.best or 0
    objects.world, objects.dynamic, objects.joints = {}, {}, {}
    deadBlocks = {}
    levelName = levelName or "levels/demo1"
    score, hits, blockHits, projectileHits, frames = 0, 0, 0, 0, 0
    setBGColor(THEME.color.r, THEME.color.g, THEME.color.b)
end

-- A file that does not load stops the start with its name in the message.
local function loadAsset(load, path)
    local ok, problem = _G.pcall(load, path)
    if not ok then _G.error("Cannot load " .. path .. ": " .. tostring(problem), 0) end
end

function createStartUpAssets()
    createDynamicHandler("demo")
    loadAsset(_G.res.createSpriteSheet, "images/demo.json")
    loadAsset(_G.res.createBitmapFont, "fonts/FONT_BASIC.fnt")
    loadAsset(_G.res.createBitmapFont, "fonts/FONT_BODY.fnt")
end

local function sortedKeys(t)
    local keys = {}
    for key in pairs(t) do keys[#keys + 1] = key end
    sort(keys)
    return keys
end

-- The level's objects from its table, in name order so that every run builds the same world.
function buildLevel(level)
    for _, name in ipairs(sortedKeys(level.world or {})) do
        local o = level.world[name]
        local d = definitions[o.definition]
        if d then
            if d.radius then
                createCircle(name, d.sprite, o.x, o.y, d.radius, d.density, d.friction, d.restitution,
                             d.keepVelocity or false, o.z_order or 1)
            else
                createBox(name, d.sprite, o.x, o.y, d.width, d.height, d.density, d.friction, d.restitution, true,
                          false, o.z_order or 1)
            end
            if d.collider then setColliderType(name, d.collider) end
            local t = objects.world[name]
            t.definition = o.definition
            t.materialName = d.material
            t.damageFactors = d.damageFactors
            t.strength = o.strength
            t.destroyedScoreInc = o.destroyedScoreInc
            if o.angle then setRotation(name, o.angle) end
        else
            printWarning("Unknown definition " .. tostring(o.definition) .. " of " .. name)
        end
    end
    for _, name in ipairs(sortedKeys(level.joints or {})) do
        createJoint(name, level.joints[name])
    end
end

function startLevel(name)
    -- Once per level, also when it does not load.
    started = true
    setTheme(THEME)
    deadBlocks = {}
    loadLevel(name, "")
    if not loadedObjects then
        printError("Level " .. name .. " did not load")
        return
    end
    buildLevel(loadedObjects)
    postLoadLevel(loadedObjects, true)
    -- Left, (unused), right and top edge of the level in physics units.
    setLevelLimits(-10, 0, 60, -100)
    setPhysicsEnabledNative(true)
    score, hits, blockHits, projectileHits, frames, stillFrames, finished = 0, 0, 0, 0, 0, 0, false
    local ball = objects.world.ball
    if ball then
        setLinearDamping("ball", 0.3)
        setAngularDamping("ball", 2)
        applyImpulse("ball", LAUNCH_VELOCITY.x * ball.mass, LAUNCH_VELOCITY.y * ball.mass)
    end
end

-- Contacts: count the hits, score the damage.
function projectileCollision(projectile, other, impact, damage)
    hits = hits + 1
    projectileHits = projectileHits + 1
    if damage > 0 then score = score + floor(damage) end
end

function blockCollision(a, b, impact, damage)
    hits = hits + 1
    blockHits = blockHits + 1
    if damage > 0 then score = score + floor(damage) end
end

-- Outside the world step: the blocks whose strength ran out go, with their score.
function removeBlocks()
    local names = sortedKeys(deadBlocks)
    for _, name in ipairs(names) do
        local t = deadBlocks[name]
        deadBlocks[name] = nil
        if hasBody(name) then
            score = score + ((t and t.destroyedScoreInc) or 0)
            removeObject(name)
            removedBlocks = (removedBlocks or 0) + 1
        end
    end
end

-- Whatever leaves the world goes the way of a destroyed block.
function updateObjectProperties(name, x, y, xVel, yVel, angle, sleeping, outOfBounds)
    local t = objects.world[name]
    if t then
        t.x, t.y, t.xVel, t.yVel, t.angle = x, y, xVel, yVel, angle
        if (outOfBounds or y > 45 or x < -10 or x > 60) and not deadBlocks[name] then deadBlocks[name] = t end
    end
end

local function finish()
    finished = true
    highscores.best = max(highscores.best or 0, score)
    saveLuaFile("highscores.lua", "highscores", true)
    g_safeToQuit = true
end

local function layout()
    local w, h = g_updatedScreenWidth or screenWidth, g_updatedScreenHeight or screenHeight
    local scale = min(w / WORLD_WIDTH, h / WORLD_HEIGHT)
    local viewW, viewH = w / scale, h / scale
    setWorldScale(scale)
    setCameraViewport(-(viewW - WORLD_WIDTH) / 2, WORLD_BOTTOM - viewH, viewW, viewH)
end

function update(dt)
    if not started then startLevel(levelName) end
    frames = frames + 1
    -- Settled: nothing has moved for a quarter of a second.
    stillFrames = hasMovingObjects == false and (stillFrames or 0) + 1 or 0
    if started and not finished and frames > 30 and stillFrames >= 15 then finish() end
    layout()
    drawBackgroundNative(true)
    drawGameNative()
    drawForegroundNative()
    setRenderState(0, 0, 1, 1, 0, 0, 0, 1)
    _G.res.useFont("FONT_BASIC")
    _G.res.drawString("", "SCORE: " .. score, 12, 12)
    _G.res.drawString("", "BEST: " .. max(highscores.best or 0, 0), 12, 40)
end

-- Everything else the native side calls; the demo has no use for most of it.
function calculatePlaytime() end
function gameResumed() end
function gamePaused() end
function updateLoading(dt) end
function loadParticles(load) end
function updatePhysicsStep(step) end
function applyForcesAtPhysicsStep() end
function clearLuaForceFunctions() end
function drawZOrdered(layer) end
function notifyEventManager(name, parameters) end
function onObjectRemoved(name) end
function destroyJointDeferred(name) end
function forceCollision(a, b) end
function hoopTrigger(name) end
function trappedInBubble(name) end
function playWaterSplash(projectile) end
function projectileTravellingThroughPortal(name) end
function objectExitingThroughPortal(name) end
function objectTeleportationAborted(name) end
function dateUpdated() end
function nativecallback_urlResponse(...) end
function nativecallback_urlFailed(...) end
function handleConnectionError(...) end
function handleAuthenticationFailure(...) end
function guestLoginSucceeded(...) end
function guestLoginFailed(...) end
function guestLoggedOut(...) end
function facebookLoginSucceeded(...) end
function facebookLoginFailed(...) end
function facebookLoggedOut(...) end
function enableGameCenter(...) end
function disableGameCenter(...) end
function postTotalHighScores(...) end
function showAchievementPopUp(...) end
function hideLoadingLeaderboards(...) end
function hideLoadingAchievements(...) end
function hideLoadingInitGameCenter(...) end
