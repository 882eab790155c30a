-- Drives the desktop host through a platform login, a URL and quitting; prints what it saw.
-- The session must arrive intact but is never printed: the script only says if it matched.
local expectedUser = os.getenv("KIVO_EXPECT_USER")
local expectedSession = os.getenv("KIVO_EXPECT_SESSION")
local frame, loginFrame = 0, nil

function login_with_device() print("script: login_with_device") end

setPlatformLogin(function(first, second, third)
  loginFrame = frame
  print(string.format("script: login call-back at frame %d: user %s, session %s, third %q", frame,
    first == expectedUser and "matches" or "differs", second == expectedSession and "matches" or "differs",
    tostring(third)))
end)

local id = getDeviceId()
print("script: device id " .. (type(id) == "string" and id ~= "" and "present" or "missing"))
print("script: sdk type " .. GetSdkType())
print("script: share " .. CShare:get(CShare.SHARE_WXPENYOU):text("hello") .. " " .. getResourceVersion() .. "|")
OpenPlatformLogin()
print("script: login answered within the call: " .. tostring(loginFrame ~= nil))
if os.getenv("KIVO_TEST_URL") then openURL(os.getenv("KIVO_TEST_URL")) end

Director:getInstance():getScheduler():scheduleScriptFunc(function()
  frame = frame + 1
  if frame == 5 then
    print("script: quitting")
    quitApplication()
  elseif frame > 5 then
    print("script: still running after quitApplication")
  end
end, 0, false)
