-- The LÖVE side of the demo benchmark: a 1024 x 768 window without vsync or audio.
function love.conf(t)
    t.identity = "kestra-demo-bench"
    t.window.title = "demo bench"
    t.window.width = 1024
    t.window.height = 768
    t.window.vsync = 0
    t.modules.audio = false
    t.modules.sound = false
    t.modules.joystick = false
end
