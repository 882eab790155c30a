-- One frame with one text, presented, then quit.
function love.run()
  return function()
    love.graphics.clear(0, 0, 0)
    love.graphics.print("x", 20, 20)
    love.graphics.present()
    return 0
  end
end
