function love.conf(t)
  t.window.width = 640
  t.window.height = 960
  t.modules.audio = false
  t.modules.sound = false
  t.modules.joystick = false
end
