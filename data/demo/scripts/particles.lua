-- The demo's particle effects, by name (world pixels, seconds). The game loads this file as particleTable;
-- the water code spawns waterSplash and waterSplashUp itself, the portals portalSpark.
particles = {
    -- A destroyed block: chips thrown up and out, falling back.
    blockBurst = {
        sprites = { "CHIP" },
        emitter_circle = { minVel = 60, maxVel = 220, minAngleEmitter = 200, maxAngleEmitter = 340 },
        lifeTime = 0.9,
        gravityY = 500,
        minAngleVel = -8, maxAngleVel = 8,
        minScaleBegin = 0.8, maxScaleBegin = 1.4,
        minScaleEnd = 0.3, maxScaleEnd = 0.6,
        alphaBegin = 1, alphaEnd = 0,
    },
    -- Into the water fast: a crown of drops.
    waterSplash = {
        sprites = { "DROP" },
        emitter_circle = { minVel = 120, maxVel = 260, minAngleEmitter = 230, maxAngleEmitter = 310 },
        lifeTime = 0.7,
        gravityY = 600,
        minScaleBegin = 0.8, maxScaleBegin = 1.5,
        minScaleEnd = 0.4, maxScaleEnd = 0.8,
        alphaBegin = 1, alphaEnd = 0.2,
    },
    -- Slowly into the water, or out of it: a few drops.
    waterSplashUp = {
        sprites = { "DROP" },
        emitter_circle = { minVel = 40, maxVel = 120, minAngleEmitter = 240, maxAngleEmitter = 300 },
        lifeTime = 0.5,
        gravityY = 500,
        minScaleBegin = 0.6, maxScaleBegin = 1.0,
        minScaleEnd = 0.3, maxScaleEnd = 0.5,
        alphaBegin = 1, alphaEnd = 0,
    },
    -- Through a portal: sparks all round.
    portalSpark = {
        sprites = { "SPARKLE" },
        emitter_circle = { minVel = 30, maxVel = 140 },
        lifeTime = 0.6,
        minScaleBegin = 1.0, maxScaleBegin = 1.6,
        minScaleEnd = 0.1, maxScaleEnd = 0.3,
        alphaBegin = 1, alphaEnd = 0,
        useAdditiveBlending = true,
    },
}
