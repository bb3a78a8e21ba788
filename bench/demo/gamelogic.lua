-- The benchmark's game logic: builds the level and draws the world once a frame, nothing else.
function startLevel(name)
    started = true
    loadLevel(name, "")
    -- The bare world's order of creation (the ground, then the boxes by number): both worlds then step alike.
    local world = loadedObjects.world
    createBox("ground", "GROUND", world.ground.x, world.ground.y, 52, 1, 0, 0.5, 0, true, false, 1)
    local i = 0
    while world["box" .. i] do
        local o = world["box" .. i]
        createBox("box" .. i, "CRATE", o.x, o.y, 1, 1, 1, 0.5, 0, true, false, 1)
        i = i + 1
    end
    setLevelLimits(-100, 0, 200, -100)
    setPhysicsEnabledNative(true)
end

function update(dt)
    if not started then startLevel("levels/bench500") end
    setWorldScale(1)
    setCameraViewport(0, 0, 1024, 768)
    drawGameNative()
end

function updateValues()
    objects.world, objects.dynamic, objects.joints = {}, {}, {}
    deadBlocks = {}
    setBGColor(150, 200, 240)
end

function createStartUpAssets()
    _G.res.createSpriteSheet("images/demo.json")
end

-- The rest of what the native side calls does nothing here.
for _, name in _G.ipairs({ "calculatePlaytime", "gameResumed", "gamePaused", "loadParticles", "updatePhysicsStep",
    "applyForcesAtPhysicsStep", "clearLuaForceFunctions", "removeBlocks", "updateObjectProperties",
    "drawZOrdered", "blockCollision", "projectileCollision", "notifyEventManager", "onObjectRemoved" }) do
    this[name] = function() end
end
