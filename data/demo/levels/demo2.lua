-- The first level's scene as a Lua level (the chunk runs in the level table: no globals here).
title = "LEVEL 1"
theme = "meadow"
physicsToWorld = 20
launcher = { x = 6, y = 24 }
extent = { left = 0, right = 50 }
world = {
    ground = { definition = "GROUND", x = 25, y = 30 },
    box_l1 = { definition = "WOOD_BOX", x = 34, y = 28, strength = 20, destroyedScoreInc = 100 },
    box_l2 = { definition = "WOOD_BOX", x = 34, y = 26, strength = 20, destroyedScoreInc = 100 },
    box_l3 = { definition = "WOOD_BOX", x = 34, y = 24, strength = 20, destroyedScoreInc = 100 },
    box_r1 = { definition = "WOOD_BOX", x = 38, y = 28, strength = 20, destroyedScoreInc = 100 },
    box_r2 = { definition = "WOOD_BOX", x = 38, y = 26, strength = 20, destroyedScoreInc = 100 },
    box_r3 = { definition = "WOOD_BOX", x = 38, y = 24, strength = 20, destroyedScoreInc = 100 },
    plank = { definition = "WOOD_PLANK", x = 36, y = 22.5, strength = 30, destroyedScoreInc = 150 },
}
joints = {
    hinge = { type = 3, end1 = "plank", end2 = "box_l3", x1 = -2, y1 = 0.5, x2 = 0, y2 = -1 },
}
