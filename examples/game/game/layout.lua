-- Where things sit on the 640 x 960 design screen (y grows upwards). The end-to-end test
-- reads pixels at some of these places and taps others (examples/play.input).
return {
  width = 640,
  height = 960,
  background = { 26, 30, 48 },
  bar = { y = 860, height = 100, color = { 40, 52, 92 } },
  field = { y = 412, tile = 64, columns = 10, rows = 7 },
  hero = { x = 120, y = 548 },
  chest = { x = 560, y = 700 },
  npc = { x = 360, y = 740 },
  chat = { x = 16, y = 214, width = 384, height = 186, color = { 22, 26, 44 } },
  bag = { x = 412, y = 214, width = 212, height = 186, color = { 22, 26, 44 } },
  slot = { size = 56, gap = 12, left = 12, top = 104 },
  panel = { x = 16, y = 16, width = 608, height = 188, color = { 16, 20, 34 } },
  rows = { top = 186, step = 24, perColumn = 7, columns = { 28, 180, 332, 484 } },
  indicator = 14,
  login = {
    color = { 20, 24, 40 },
    account = { x = 200, y = 560, width = 360, height = 44 },
    password = { x = 200, y = 480, width = 360, height = 44 },
    button = { x = 260, y = 380, width = 120, height = 40 },
  },
  state = {
    ok = { 84, 206, 110 },
    waiting = { 236, 184, 64 },
    failed = { 226, 72, 72 },
    na = { 110, 112, 128 },
  },
}
