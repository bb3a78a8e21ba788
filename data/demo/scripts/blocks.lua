-- How hard each projectile hits each material: damage and the speed a projectile keeps after smashing through.
damageFactors = {
    ball = {
        damageMultiplier = { wood = 2.0 },
        velocityMultiplier = { wood = 0.8 },
    },
}
