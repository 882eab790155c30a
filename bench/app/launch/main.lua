-- One scene with one text: the first frame shows it, then the player stops (--frames 1).
local scene = Scene:create()
local label = LabelTTF:create("x", "", 16)
label:setPosition(Point(20, 940))
scene:addChild(label)
Director:getInstance():runWithScene(scene)
