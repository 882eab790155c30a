-- Mean drawn quad area of the peer's particles in the drawn benchmark's settings: a solid 16 x 16
-- texture added at 1/4096 into a float canvas, summed and divided by the live count.
--   xvfb-run -a -s "-screen 0 1024x1024x24" love bench/particle/peer-fill
local N, LIFE, DT = 2000, 2.0, 1/30
function love.run()
  love.math.setRandomSeed(1)
  local d = love.image.newImageData(16, 16)
  d:mapPixel(function() return 1, 1, 1, 1 end)
  local img = love.graphics.newImage(d)
  img:setFilter("nearest", "nearest")
  local ps = love.graphics.newParticleSystem(img, N)
  ps:setEmissionRate(N / LIFE); ps:setParticleLifetime(LIFE, LIFE)
  ps:setEmissionArea("ellipse", 40, 20); ps:setSpread(2 * math.pi); ps:setSpeed(80, 120)
  ps:setLinearAcceleration(0, 40, 0, 40); ps:setLinearDamping(0.8, 0.8)
  ps:setSizes(1, 3); ps:setSizeVariation(0.5); ps:setColors(1, 1, 1, 1)
  ps:setPosition(320, 480); ps:start()
  local warm = 0
  while ps:getCount() < N and warm < 1000 do ps:update(DT); warm = warm + 1 end
  for _ = 1, 90 do ps:update(DT) end
  local canvas = love.graphics.newCanvas(640, 960, {format = "rgba32f"})
  local total, frames = 0, 0
  for f = 1, 20 do
    ps:update(DT)
    love.graphics.setCanvas(canvas); love.graphics.clear(0, 0, 0, 0)
    love.graphics.setBlendMode("add", "premultiplied")
    love.graphics.setColor(1/4096, 1/4096, 1/4096, 1/4096)
    love.graphics.draw(ps)
    love.graphics.setCanvas()
    local data = canvas:newImageData()
    local s = 0
    data:mapPixel(function(x, y, r, g, b, a) s = s + r; return r, g, b, a end)
    total = total + s * 4096 / ps:getCount(); frames = frames + 1
  end
  print(string.format("love mean quad area: %.1f px (= %.3f x 16px^2)", total / frames, total / frames / 256))
  return function() return 0 end
end
