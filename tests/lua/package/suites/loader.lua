-- The module loader through the manifest of this package.
harness.suite("loader", {
  { "dots become slashes and the chunk is named by its path", function()
      local m = require("suites.fixtures.value")
      local expected = os.getenv("KIVO_LUA_EXPECT_PREFIX") and "prefixed" or "plain"
      check(m.where == expected, "got " .. tostring(m.where))
      local err = errorOf(require, "suites.fixtures.raises")
      check(err and err:find('[string "suites/fixtures/raises.lua"]:1:', 1, true), err)
    end },
  { "a compile error names module and file", function()
      local err = errorOf(require, "suites.fixtures.broken")
      check(err and err:find("error loading module suites.fixtures.broken from file suites/fixtures/broken.lua :\n\t", 1, true), err)
    end },
  { "a missing module is named by the loader", function()
      local err = errorOf(require, "suites.none")
      check(err and err:find("no field package.preload['suites.none']suites.none", 1, true), err)
      check(getLogString():find("can not get file data of suites/none.lua", 1, true), "logged")
    end },
})
