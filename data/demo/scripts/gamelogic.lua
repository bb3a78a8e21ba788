-- The demo game: three levels, three shots each, aimed by hand with the rubber band. Runs with gamelua as
-- its environment, so the engine's globals are reached through _G and everything defined here is a field
-- of gamelua.
local pairs, ipairs, sort, floor, min, max = _G.pairs, _G.ipairs, _G.table.sort, _G.math.floor, _G.math.min,
    _G.math.max
local sqrt, abs, tostring, tonumber, type = _G.math.sqrt, _G.math.abs, _G.tostring, _G.tonumber, _G.type
local res, particles = _G.res, _G.particles

-- Physics units (20 world pixels each); density 0 makes a static body.
definitions = {
    GROUND = { sprite = "GROUND", width = 50, height = 2, density = 0, friction = 0.9, restitution = 0,
               collider = 2, material = "ground" },
    WOOD_BOX = { sprite = "WOOD_BOX", width = 2, height = 2, density = 1, friction = 0.7, restitution = 0.05,
                 material = "wood" },
    WOOD_PLANK = { sprite = "WOOD_PLANK", width = 6, height = 1, density = 0.8, friction = 0.7,
                   restitution = 0.05, material = "wood" },
    WOOD_PILLAR = { sprite = "WOOD_PILLAR", width = 1, height = 4, density = 0.8, friction = 0.7,
                    restitution = 0.05, material = "wood" },
    STONE_BLOCK = { sprite = "STONE_BLOCK", width = 2, height = 2, density = 0, friction = 0.9, restitution = 0,
                    collider = 2, material = "stone" },
    STONE_BEAM = { sprite = "STONE_BEAM", width = 8, height = 1, density = 2, friction = 0.8, restitution = 0,
                   material = "stone" },
    LEDGE = { sprite = "STONE_BEAM", width = 8, height = 1, density = 0, friction = 0.9, restitution = 0,
              collider = 2, material = "stone" },
    -- The entry portal takes what moves into it; the exit is only a place, touching nothing.
    PORTAL_IN = { sprite = "PORTAL_IN", width = 1, height = 4, density = 0, friction = 0, restitution = 0,
                  collider = 9, sensor = true },
    PORTAL_OUT = { sprite = "PORTAL_OUT", width = 1, height = 4, density = 0, friction = 0, restitution = 0,
                   sensor = true, touchesNothing = true },
}
PROJECTILE = { sprite = "BALL", radius = 1, density = 4, friction = 0.6, restitution = 0.2, collider = 4,
               damageFactors = "ball" }

-- The view: 800 x 520 world pixels at the start of a level, the ground's foot at 620.
VIEW_WIDTH, VIEW_HEIGHT, WORLD_BOTTOM = 800, 520, 620
physicsToWorld = 20
waterMaxBuoyancyDepth = 3
-- The levels in play order: a level is its file under levels/ (.json or .lua) and its line here.
LEVELS = {
    "levels/demo1",
    "levels/tower",
    "levels/water",
}
SHOTS_PER_LEVEL = 3
SHOT_BONUS = 500
-- Aiming: a press this near the launcher takes the projectile; the pull is held to MAX_PULL and gives
-- the launch speed in proportion, up to MAX_SPEED (physics units and units per second).
GRAB_RADIUS, MAX_PULL, MIN_PULL, MAX_SPEED = 2.5, 4, 0.5, 32
-- A shot has settled when nothing moved for SETTLE_FRAMES frames, when the projectile has floated or
-- barely moved (below CALM_SPEED units per second) for CALM_SECONDS, or after SHOT_TIMEOUT seconds: a
-- ball in the pool bobs for ever.
SETTLE_FRAMES, SHOT_TIMEOUT, CALM_SECONDS, CALM_SPEED = 20, 12, 2, 0.5
-- Seconds a notice on the screen stays.
NOTICE_SECONDS = 2

THEME = {
    color = { r = 150, g = 200, b = 240 },
    bgLayers = {
        { "", "CLOUDS", 0.15, 1, yPos = 270, v = 6 },
        { "", "HILLS_FAR", 0.35, 1, yPos = 540 },
        { "", "HILLS", 0.6, 1, yPos = 548 },
    },
    fgLayers = {},
}

SOUNDS = { hit = "audio/hit.wav", launch = "audio/launch.wav", destroyed = "audio/break.ogg",
           splash = "audio/splash.ogg" }

-- A save-table number as it is read: one that is missing, of another type, not finite or out of
-- [low, high] counts as the fallback, with a warning when it was there.
local function savedNumber(saved, name, fallback, low, high)
    local value = saved[name]
    if type(value) == "number" and value >= low and value <= high then return value end
    if value ~= nil then printWarning("Ignored the saved " .. name .. ": " .. tostring(value)) end
    return fallback
end

function updateValues()
    if settings.audioEnabled == nil then settings.audioEnabled = true end
    settings.volume = savedNumber(settings, "volume", 1, 0, 1)
    settings.lastLoginStatus = settings.lastLoginStatus or "loggedOut"
    highscores.best = savedNumber(highscores, "best", 0, 0, 1e15)
    if type(highscores.levels) ~= "table" then highscores.levels = {} end
    objects.world, objects.dynamic, objects.joints = {}, {}, {}
    deadBlocks = {}
    levelIndex = levelIndex or 1
    setBGColor(THEME.color.r, THEME.color.g, THEME.color.b)
end

-- A file that does not load stops the start with its name in the message.
local function loadAsset(load, ...)
    local ok, problem = _G.pcall(load, ...)
    if not ok then _G.error("Cannot load " .. tostring((...)) .. ": " .. tostring(problem), 0) end
end

function createStartUpAssets()
    createDynamicHandler("demo")
    loadAsset(res.createSpriteSheet, "images/demo.json")
    loadAsset(res.createBitmapFont, "fonts/FONT_BASIC.fnt")
    loadAsset(res.createBitmapFont, "fonts/FONT_BODY.fnt")
    for name, file in pairs(SOUNDS) do
        loadAsset(function(path) createAudioFromLua(path, name, false) end, file)
    end
    loadAsset(function(path)
        loadLuaFileToObject(path, _G.gamelua, "particleTable", false)
        if type(particleTable) ~= "table" or type(particleTable.particles) ~= "table" then
            _G.error("no particles table", 0)
        end
    end, scriptPath .. "/particles.lua")
    -- The particle manager reads the definitions through the global of the same name.
    _G.particleTable = particleTable
end

local function sortedKeys(t)
    local keys = {}
    for key in pairs(t) do keys[#keys + 1] = key end
    sort(keys)
    return keys
end

-- A number from a level, or the fallback when it is missing or not a usable number.
local function levelNumber(value, fallback)
    value = tonumber(value)
    if value == nil or value ~= value or value == 1 / 0 or value == -1 / 0 then return fallback end
    return value
end

-- Sounds play while audio is on; without a sound device (audioUnavailable) the game is silent.
local function play(name, volume)
    if settings.audioEnabled == true and audioUnavailable ~= true then res.playAudio(name, volume or 1) end
end

-- The level's objects from its table, in name order so that every run builds the same world.
function buildLevel(level)
    scoringBlocks = {}
    for _, name in ipairs(sortedKeys(level.world or {})) do
        local o = level.world[name]
        local d = type(o) == "table" and definitions[o.definition]
        if d then
            local x, y = levelNumber(o.x, 0), levelNumber(o.y, 0)
            createBox(name, d.sprite, x, y, d.width, d.height, d.density, d.friction, d.restitution, true, false,
                      levelNumber(o.z_order, 1))
            if d.collider then setColliderType(name, d.collider) end
            if d.sensor then setSensor(name, true) end
            if d.touchesNothing then setFilterMask(name, 0) end
            local t = objects.world[name]
            t.definition = o.definition
            t.materialName = d.material
            t.strength = o.strength
            t.destroyedScoreInc = o.destroyedScoreInc
            if type(o.portal) == "table" then t.portal = o.portal end
            if o.angle then setRotation(name, levelNumber(o.angle, 0)) end
            if levelNumber(o.destroyedScoreInc, 0) > 0 then scoringBlocks[name] = true end
        else
            printWarning("Unknown definition " .. tostring(type(o) == "table" and o.definition) .. " of " .. name)
        end
    end
    -- A joint the physics refuses (an unknown type, limits out of order) is left out: the level plays on.
    for _, name in ipairs(sortedKeys(level.joints or {})) do
        local ok, problem = _G.pcall(createJoint, name, level.joints[name])
        if not ok then printWarning("Joint " .. name .. " left out: " .. tostring(problem)) end
    end
end

local function remainingBlocks()
    local n = 0
    for name in pairs(scoringBlocks) do
        if objects.world[name] then n = n + 1 end
    end
    return n
end

-- The launcher: the post stands below the point where the projectile waits.
local function placeLauncher()
    createNonPhysical("launcher", "SLING", launchX, launchY + 1.6, 1.2, 3.6, 0)
end

local function newProjectile()
    shotNumber = shotNumber + 1
    local name = "shot" .. shotNumber
    local p = PROJECTILE
    createCircle(name, p.sprite, launchX, launchY, p.radius, p.density, p.friction, p.restitution, false, 2)
    setColliderType(name, p.collider)
    setGravityEnabled(name, false)
    setVelocity(name, 0, 0)
    local t = objects.world[name]
    t.damageFactors = p.damageFactors
    t.isProjectile = true
    currentProjectileName = name
    state = "aim"
end

function startLevel(index)
    -- Once per level, also when it does not load.
    started = true
    levelIndex = index
    levelName = LEVELS[index]
    extentLeft, extentRight, launchX, launchY = 0, 50, 6, 24
    setTheme(THEME)
    deadBlocks = {}
    jointsToBreak = {}
    loadedObjects = nil
    loadLevel(levelName, "")
    score, hits, blockHits, projectileHits, frames, removedBlocks = 0, 0, 0, 0, 0, 0
    shotNumber, shotsLeft, stillFrames, shotTime, levelTime, calmTime = 0, SHOTS_PER_LEVEL, 0, 0, 0, 0
    timeSinceLevelStart = 0
    flyingProjectile, currentProjectileName, dragging, result = nil, nil, false, nil
    if not loadedObjects then
        printError("Level " .. levelName .. " did not load")
        state = "broken"
        return
    end
    local level = loadedObjects
    local launcher = type(level.launcher) == "table" and level.launcher or {}
    launchX, launchY = levelNumber(launcher.x, 6), levelNumber(launcher.y, 24)
    local extent = type(level.extent) == "table" and level.extent or {}
    extentLeft, extentRight = levelNumber(extent.left, 0), levelNumber(extent.right, 50)
    if extentRight <= extentLeft then extentLeft, extentRight = 0, 50 end
    levelTitle = type(level.title) == "string" and level.title or ("LEVEL " .. index)
    buildLevel(level)
    placeLauncher()
    postLoadLevel(level, true)
    waterSurface = type(level.water) == "table" and -levelNumber(level.water.waterLevel, 0) or nil
    -- Left, (unused), right and top edge of the level in physics units.
    setLevelLimits(extentLeft - 10, 0, extentRight + 10, -100)
    setPhysicsEnabledNative(true)
    newProjectile()
    camLeft, camTop = nil, nil
end

function restartLevel() startLevel(levelIndex) end

function nextLevel() startLevel(levelIndex % #LEVELS + 1) end

-- Contacts: count the hits, score the damage, knock.
local lastKnock = -1
local function knock(impact)
    if impact > 3 and levelTime - lastKnock > 0.08 then
        lastKnock = levelTime
        play("hit", min(1, impact / 25))
    end
end

function projectileCollision(projectile, other, impact, damage)
    hits = hits + 1
    projectileHits = projectileHits + 1
    if damage > 0 then score = score + floor(damage) end
    knock(impact)
end

function blockCollision(a, b, impact, damage)
    hits = hits + 1
    blockHits = blockHits + 1
    if damage > 0 then score = score + floor(damage) end
    knock(impact)
end

-- A joint whose force ran out goes after the step.
function destroyJointDeferred(name) jointsToBreak[name] = true end

function playWaterSplash(projectile) play("splash", projectile and 1 or 0.5) end

function projectileTravellingThroughPortal(name) play("launch", 0.6) end

-- Outside the world step: the broken joints and the blocks whose strength ran out go, with their score.
function removeBlocks()
    for _, name in ipairs(sortedKeys(jointsToBreak)) do
        jointsToBreak[name] = nil
        if objects.joints[name] then
            destroyJoint(name)
            brokenJoints = (brokenJoints or 0) + 1
        end
    end
    for _, name in ipairs(sortedKeys(deadBlocks)) do
        local t = deadBlocks[name]
        deadBlocks[name] = nil
        if hasBody(name) then
            if flyingProjectile and flyingProjectile.name == name then flyingProjectile = nil end
            if t and not t.isProjectile then
                score = score + levelNumber(t.destroyedScoreInc, 0)
                removedBlocks = removedBlocks + 1
                particles.addParticles("blockBurst", 14, t.x * 20, t.y * 20, 30, 30, 0, false, false)
                play("destroyed")
            end
            removeObject(name)
        end
    end
end

-- Whatever leaves the level goes the way of a destroyed block.
function updateObjectProperties(name, x, y, xVel, yVel, angle, sleeping, outOfBounds)
    local t = objects.world[name]
    if t then
        t.x, t.y, t.xVel, t.yVel, t.angle = x, y, xVel, yVel, angle
        if (outOfBounds or y > 45 or x < extentLeft - 10 or x > extentRight + 10) and not deadBlocks[name] then
            deadBlocks[name] = t
        end
    end
end

-- The screen and the world: the scale that fits the view, and the camera's corner in world pixels.
local function layout(dt)
    screenW, screenH = g_updatedScreenWidth or screenWidth, g_updatedScreenHeight or screenHeight
    worldScale = min(screenW / VIEW_WIDTH, screenH / VIEW_HEIGHT)
    viewW, viewH = screenW / worldScale, screenH / worldScale
    local homeLeft, homeTop = extentLeft * 20, WORLD_BOTTOM - viewH
    local left, top = homeLeft, homeTop
    local p = flyingProjectile
    if state == "flying" and p and p.x then
        left = p.x * 20 - viewW * 0.35
        top = min(homeTop, p.y * 20 - viewH * 0.25)
    end
    local widest = extentRight * 20 - viewW
    left = widest < homeLeft and (homeLeft + widest) / 2 or max(homeLeft, min(widest, left))
    if not camLeft then camLeft, camTop = left, top end
    local k = min(1, dt * 4)
    camLeft, camTop = camLeft + (left - camLeft) * k, camTop + (top - camTop) * k
    setWorldScale(worldScale)
    setCameraViewport(camLeft, camTop, viewW, viewH)
end

-- Screen pixels to physics units, through the camera.
local function cursorInWorld()
    return (cursor.x / worldScale + camLeft) / 20, (cursor.y / worldScale + camTop) / 20
end

local function launchVelocity()
    local length = sqrt(pullX * pullX + pullY * pullY)
    if length == 0 then return 0, 0 end
    local speed = min(length, MAX_PULL) / MAX_PULL * MAX_SPEED
    return -pullX / length * speed, -pullY / length * speed
end

local function aim()
    local name = currentProjectileName
    if keyPressed.LBUTTON and not dragging then
        local x, y = cursorInWorld()
        local dx, dy = x - launchX, y - launchY
        if dx * dx + dy * dy <= GRAB_RADIUS * GRAB_RADIUS then dragging, pullX, pullY = true, 0, 0 end
    end
    if not dragging then return end
    local x, y = cursorInWorld()
    pullX, pullY = x - launchX, y - launchY
    local length = sqrt(pullX * pullX + pullY * pullY)
    if length > MAX_PULL then pullX, pullY = pullX / length * MAX_PULL, pullY / length * MAX_PULL end
    setPosition(name, launchX + pullX, launchY + pullY)
    setVelocity(name, 0, 0)
    rubberBandPos = { x = launchX + pullX, y = launchY + pullY }
    if keyReleased.LBUTTON or not keyHold.LBUTTON then
        dragging = false
        if length < MIN_PULL then
            setPosition(name, launchX, launchY)
            return
        end
        local vx, vy = launchVelocity()
        local mass = objects.world[name].mass or 1
        setGravityEnabled(name, true)
        applyImpulse(name, vx * mass, vy * mass)
        startNewTrajectory()
        flyingProjectile = objects.world[name]
        shotsLeft = shotsLeft - 1
        state, stillFrames, shotTime, calmTime = "flying", 0, 0, 0
        play("launch")
    end
end

local function finishLevel()
    local bonus = shotsLeft * SHOT_BONUS
    score = score + bonus
    local best = max(levelNumber(highscores.levels[levelName], 0), score)
    highscores.levels[levelName] = best
    highscores.best = max(highscores.best or 0, best)
    saveLuaFile("highscores.lua", "highscores", true)
    result = { score = score, best = best, bonus = bonus, shotsLeft = shotsLeft,
               cleared = remainingBlocks() == 0 }
    state = "result"
    -- The world rests under the panel; the PlayFab client answers only outside play.
    setPhysicsEnabledNative(false)
    if submitLevelScore then submitLevelScore(levelName, score) end
end

-- The cloud's shelf, while open, takes the pointer.
local function shelfHasPointer()
    return shelfCapturesInput ~= nil and shelfCapturesInput()
end

-- A line at the foot of the screen for a few seconds (NOTICE_SECONDS unless told), over the aiming hint.
function showNotice(text, seconds)
    notice = { text = text, left = seconds or NOTICE_SECONDS }
end

-- The projectile floats in the pool (in the water, or bobbing out of it by less than its size), or barely
-- moves.
local function calm(p)
    if not p.y then return false end
    if waterSurface and p.y + 2 * PROJECTILE.radius > waterSurface then return true end
    local vx, vy = p.xVel or 0, p.yVel or 0
    return vx * vx + vy * vy < CALM_SPEED * CALM_SPEED
end

local function followShot(dt)
    shotTime = shotTime + dt
    stillFrames = hasMovingObjects == false and stillFrames + 1 or 0
    calmTime = flyingProjectile and calm(flyingProjectile) and calmTime + dt or 0
    if keyPressed.LBUTTON and not shelfHasPointer() then showNotice("WAIT FOR THE SHOT TO END") end
    if (shotTime > 0.5 and stillFrames >= SETTLE_FRAMES) or calmTime >= CALM_SECONDS or shotTime > SHOT_TIMEOUT or
        not flyingProjectile then
        flyingProjectile = nil
        if remainingBlocks() == 0 or shotsLeft == 0 then finishLevel() else newProjectile() end
    end
end

local function toggleMute()
    settings.audioEnabled = settings.audioEnabled ~= true
    if not settings.audioEnabled and audioUnavailable ~= true then res.stopAllAudio() end
    saveLuaFile("settings.lua", "settings", true)
end

local function quit()
    saveLuaFile("settings.lua", "settings", true)
    saveLuaFile("highscores.lua", "highscores", true)
    g_safeToQuit = true
    requestExit()
end

local function handleKeys()
    if keyPressed.ESCAPE then return quit() end
    if keyPressed.M then toggleMute() end
    if keyPressed.R then return restartLevel() end
    if state == "result" and (keyPressed.RETURN or keyPressed.GAMEPAD_A or
                                  (keyPressed.LBUTTON and not shelfHasPointer())) then
        return nextLevel()
    end
end

-- Drawing in world pixels: the camera's translation and the world scale.
local function worldState()
    setRenderState(-camLeft, -camTop, worldScale, worldScale, 0, 0, 0, 1)
end

local function drawAiming()
    if state ~= "aim" then return end
    local s = 20
    local tipY = (launchY - 0.2) * s
    local bx, by = launchX * s, launchY * s
    if dragging then bx, by = (launchX + pullX) * s, (launchY + pullY) * s end
    -- The band is drawn in screen pixels, the scope under the world's draw state.
    local k = worldScale
    local function band(x)
        drawRubberband((x - camLeft) * k, (tipY - camTop) * k, (bx - camLeft) * k, (by - camTop) * k, 6 * k, "BAND")
    end
    band((launchX - 0.5) * s)
    band((launchX + 0.5) * s)
    if dragging and pullX * pullX + pullY * pullY >= MIN_PULL * MIN_PULL then
        g_aim_glass_animation = levelTime * 2
        local vx, vy = launchVelocity()
        worldState()
        drawAimGlassNative(vx, vy, 0)
    end
end

local function drawWater()
    if not waterSurface then return end
    local top = (waterSurface * 20 - camTop) * worldScale
    if top < screenH then drawRect(0.24, 0.47, 0.86, 0.45, 0, top, screenW, screenH, false) end
end

local function text(font, s, x, y)
    res.useFont(font)
    res.drawString("", s, floor(x), floor(y))
end

local function centred(s, y)
    res.useFont("FONT_BASIC")
    text("FONT_BASIC", s, (screenW - res.getStringWidth(s)) / 2, y)
end

local function drawHud()
    setRenderState(0, 0, 1, 1, 0, 0, 0, 1)
    text("FONT_BASIC", "SCORE: " .. score, 12, 12)
    text("FONT_BASIC", "BEST: " .. levelNumber(highscores.levels[levelName], 0), 12, 40)
    text("FONT_BASIC", "SHOTS: " .. shotsLeft, 12, 68)
    res.useFont("FONT_BASIC")
    text("FONT_BASIC", levelTitle, screenW - 12 - res.getStringWidth(levelTitle), 12)
    if settings.audioEnabled ~= true then
        res.useFont("FONT_BASIC")
        text("FONT_BASIC", "MUTED", screenW - 12 - res.getStringWidth("MUTED"), 40)
    end
    if drawCloudHud then drawCloudHud(12, 96) end
end

-- The foot line: a notice while it lasts, else on the first level, until a new player's first shot, how to aim.
local function drawFootLine(dt)
    if notice then
        notice.left = notice.left - dt
        if notice.left <= 0 then notice = nil end
    end
    local line = notice and notice.text
    if not line and levelIndex == 1 and state == "aim" and shotsLeft == SHOTS_PER_LEVEL and
        _G.next(highscores.levels) == nil then
        line = "PULL BALL BACK - LET GO"
    end
    if not line then return end
    -- Small enough that the longest line fits the narrowest screen.
    local scale = min(1, (screenW - 24) / (#line * 18))
    setRenderState(0, 0, scale, scale, 0, 0, 0, 1)
    res.useFont("FONT_BASIC")
    text("FONT_BASIC", line, (screenW / scale - res.getStringWidth(line)) / 2, (screenH - 40) / scale)
    setRenderState(0, 0, 1, 1, 0, 0, 0, 1)
end

local function drawResult()
    if state ~= "result" then return end
    local w, h = min(screenW - 30, 440), min(screenH - 40, 220)
    local x, y = floor((screenW - w) / 2), floor((screenH - h) / 2)
    drawRect(0.1, 0.12, 0.2, 0.85, x, y, x + w, y + h, false)
    drawRectLines(x, y, x + w, y + h, 3, 255, 220, 120, 255)
    centred(levelTitle .. (result.cleared and " CLEAR" or " OVER"), y + 14)
    centred("SCORE: " .. result.score, y + 54)
    centred("BEST: " .. result.best, y + 82)
    centred("BONUS: " .. result.shotsLeft .. " X " .. SHOT_BONUS, y + 110)
    if drawBoardRow then drawBoardRow(x, y + 142, w) end
    centred("ENTER: NEXT  R: RESTART", y + h - 40)
end

function update(dt)
    if not cloud then loadLuaFile(scriptPath .. "/cloud.lua", "") end
    if not started then startLevel(levelIndex) end
    if updateCloud then updateCloud(dt) end
    frames = frames + 1
    levelTime = levelTime + dt
    timeSinceLevelStart = levelTime
    handleKeys()
    layout(dt)
    if state == "aim" then
        if not shelfHasPointer() then aim() end
    elseif state == "flying" then
        followShot(dt)
    end
    g_safeToQuit = state ~= "flying"
    drawBackgroundNative(true)
    if state == "broken" then return end
    drawGameNative()
    drawAiming()
    drawForegroundNative()
    drawWater()
    drawHud()
    drawFootLine(dt)
    drawResult()
    if renderShelf then renderShelf() end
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
function onObjectRemoved(name)
    if flyingProjectile and flyingProjectile.name == name then flyingProjectile = nil end
end
function forceCollision(a, b) end
function hoopTrigger(name) end
function trappedInBubble(name) end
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
