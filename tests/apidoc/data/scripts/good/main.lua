-- Uses the sample API as a game would.
app = {}
local w = Widget:createWidget("hero", Widget.KIND_ICON)
w:setHandler(function() end)
local g = Gadget(2)
print(Gadget.LIMIT, SAMPLE_TWO, g, findWidget(3), app)
Widget.ms_fScale = 2
function openQuitWindow() end
