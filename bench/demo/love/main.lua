-- Boxes of 20 x 20 pixels (500, or as many as the first argument says) in 40 columns falling onto a static
-- ground, as the demo benchmark's level places them (20 pixels per physics unit): one world step per frame,
-- one filled rectangle per body. The second argument, when given, is the side in pixels of each box's
-- collision shape (the drawn box stays 20 x 20): the game's physics gives every polygon a skin of 0.1 units
-- where LÖVE's gives 0.01, so a side of 23.6 pixels makes LÖVE's boxes collide at the size the game's do. Prints the milliseconds per frame over FRAMES frames (after WARMUP) and the
-- draw calls of a frame.
local FRAMES, WARMUP = 600, 10
local world, ground, bodies
local frame, started, drawCalls = 0, 0, 0

function love.load(args)
    local boxes = tonumber(args[1]) or 500
    love.physics.setMeter(20)
    world = love.physics.newWorld(0, 20 * 20, true)
    ground = love.physics.newBody(world, 25.6 * 20, 38 * 20, "static")
    love.physics.newFixture(ground, love.physics.newRectangleShape(52 * 20, 20), 0):setFriction(0.5)
    bodies = {}
    local side = tonumber(args[2]) or 20
    local box = love.physics.newRectangleShape(side, side)
    for i = 0, boxes - 1 do
        local column, row = i % 40, math.floor(i / 40)
        local body = love.physics.newBody(world, (1.2 + column * 1.25) * 20, (36.9 - row * 1.1) * 20, "dynamic")
        love.physics.newFixture(body, box, 1):setFriction(0.5)
        bodies[#bodies + 1] = body
    end
    love.graphics.setBackgroundColor(0.59, 0.78, 0.94)
end

function love.update()
    frame = frame + 1
    if frame == WARMUP + 1 then started = love.timer.getTime() end
    if frame == WARMUP + FRAMES + 1 then
        local elapsed = love.timer.getTime() - started
        print(string.format("frame_ms=%.4f drawcalls=%d frames=%d", elapsed * 1000 / FRAMES, drawCalls, FRAMES))
        love.event.quit(0)
        return
    end
    world:update(1 / 30, 10, 10)
end

function love.draw()
    love.graphics.setColor(0.7, 0.47, 0.24)
    for _, body in ipairs(bodies) do
        love.graphics.push()
        love.graphics.translate(body:getX(), body:getY())
        love.graphics.rotate(body:getAngle())
        love.graphics.rectangle("fill", -10, -10, 20, 20)
        love.graphics.pop()
    end
    love.graphics.setColor(0.43, 0.31, 0.2)
    love.graphics.rectangle("fill", ground:getX() - 26 * 20, ground:getY() - 10, 52 * 20, 20)
    drawCalls = love.graphics.getStats().drawcalls
end
