-- Where things sit on the 640 x 960 design screen (y grows upwards). The end-to-end test
-- reads pixels at some of these places.
return {
  width = 640,
  height = 960,
  background = { 26, 30, 48 },
  bar = { y = 860, height = 100, color = { 40, 52, 92 } },
  field = { y = 412, tile = 64, columns = 10, rows = 7 },
  panel = { x = 16, y = 16, width = 608, height = 380, color = { 16, 20, 34 } },
  rows = { top = 318, step = 44, perColumn = 7, columns = { 40, 336 } },
  indicator = 18,
  chest = { x = 560, y = 700 },
  state = {
    ok = { 84, 206, 110 },
    waiting = { 236, 184, 64 },
    failed = { 226, 72, 72 },
    na = { 110, 112, 128 },
  },
}
