-- The benchmark's level: 500 dynamic 1 x 1 boxes (20 x 20 pixels) in 40 columns over a static ground.
-- The chunk runs in the level table, so it uses no globals.
world = { ground = { definition = "GROUND", x = 25.6, y = 38 } }
for i = 0, 499 do
    local column = i % 40
    local row = (i - column) / 40
    world["box" .. i] = { definition = "CRATE", x = 1.2 + column * 1.25, y = 36.9 - row * 1.1 }
end
