-- The demo's one achievement.
achievements = {
    demoFirstTower = { id = "org.kestra.demo.firstTower", title = "FIRST TOWER", points = 10 },
}
