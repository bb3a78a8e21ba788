-- Level 2: a two-storey tower. The ground floor's pillars are welded to the stone beam, the upper ones
-- hinged to it and to the roof; the welds and hinges marked breakable give way under a hard hit.
title = "LEVEL 2"
theme = "meadow"
physicsToWorld = 20
launcher = { x = 6, y = 24 }
extent = { left = 0, right = 50 }
world = {
    ground = { definition = "GROUND", x = 25, y = 30 },
    pillar_l = { definition = "WOOD_PILLAR", x = 30.5, y = 27, strength = 25, destroyedScoreInc = 100 },
    pillar_r = { definition = "WOOD_PILLAR", x = 37.5, y = 27, strength = 25, destroyedScoreInc = 100 },
    beam = { definition = "STONE_BEAM", x = 34, y = 24.5, strength = 80, destroyedScoreInc = 300 },
    upper_l = { definition = "WOOD_PILLAR", x = 31.5, y = 22, strength = 25, destroyedScoreInc = 100 },
    upper_r = { definition = "WOOD_PILLAR", x = 36.5, y = 22, strength = 25, destroyedScoreInc = 100 },
    roof = { definition = "WOOD_PLANK", x = 34, y = 19.5, strength = 30, destroyedScoreInc = 150 },
    crown = { definition = "WOOD_BOX", x = 34, y = 18, strength = 20, destroyedScoreInc = 100 },
}
joints = {
    weld_l = { type = 2, end1 = "pillar_l", end2 = "beam", x1 = 0, y1 = -2, x2 = -3.5, y2 = 0.5,
               breakable = true, breakForce = 6 },
    weld_r = { type = 2, end1 = "pillar_r", end2 = "beam", x1 = 0, y1 = -2, x2 = 3.5, y2 = 0.5,
               breakable = true, breakForce = 6 },
    hinge_l = { type = 3, end1 = "upper_l", end2 = "beam", x1 = 0, y1 = 2, x2 = -2.5, y2 = -0.5,
                breakable = true, breakForce = 4 },
    hinge_r = { type = 3, end1 = "upper_r", end2 = "beam", x1 = 0, y1 = 2, x2 = 2.5, y2 = -0.5 },
    roof_l = { type = 2, end1 = "upper_l", end2 = "roof", x1 = 0, y1 = -2, x2 = -2.5, y2 = 0.5 },
    roof_r = { type = 3, end1 = "upper_r", end2 = "roof", x1 = 0, y1 = -2, x2 = 2.5, y2 = 0.5,
               breakable = true, breakForce = 4 },
}
