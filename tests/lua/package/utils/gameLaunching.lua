-- The script test harness: suites register named cases; a case may call wait(n) to let n
-- frames pass. main runs every case from a per-frame scheduler entry, prints
-- "N passed, N failed" and exits with 0 only when nothing failed.
harness = { cases = {}, passed = 0, failed = 0 }

local errors = {}
__G__TRACKBACK__ = function(e)
  errors[#errors + 1] = tostring(e)
  return e
end

function harness.trackbackErrors() return errors end

function harness.suite(name, cases)
  for _, c in ipairs(cases) do
    harness.cases[#harness.cases + 1] = { name = name .. "." .. c[1], fn = c[2] }
  end
end

-- The TrueType font the test run provides.
function fontPath() return os.getenv("KIVO_TEST_FONT") or "fonts/Lolita.ttf" end

function wait(frames)
  for _ = 1, frames or 1 do coroutine.yield() end
end

function check(cond, what)
  if not cond then error(what or "check failed", 2) end
end

-- The error message of a call that must fail.
function errorOf(fn, ...)
  local ok, err = pcall(fn, ...)
  if ok then return nil end
  return tostring(err)
end

function checkError(fn, expected, ...)
  local err = errorOf(fn, ...)
  if not err then error("no error, expected: " .. expected, 2) end
  if not err:find(expected, 1, true) then error("error '" .. err .. "' lacks: " .. expected, 2) end
end

function harness.run(onDone)
  local index, current = 0, nil
  local entry
  entry = Director:getInstance():getScheduler():scheduleScriptFunc(function()
    while true do
      if not current then
        index = index + 1
        local c = harness.cases[index]
        if not c then
          Director:getInstance():getScheduler():unscheduleScriptEntry(entry)
          onDone()
          return
        end
        current = { case = c, co = coroutine.create(c.fn) }
      end
      local ok, err = coroutine.resume(current.co)
      if not ok then
        harness.failed = harness.failed + 1
        print("FAIL " .. current.case.name .. ": " .. tostring(err))
        current = nil
      elseif coroutine.status(current.co) == "dead" then
        harness.passed = harness.passed + 1
        current = nil
      else
        return  -- the case waits for the next frame
      end
    end
  end, 0, false)
end
