local suites = { "suites.bridge", "suites.binding", "suites.engine", "suites.loader" }
for _, name in ipairs(suites) do require(name) end
if os.getenv("KIVO_LUA_EXPECT_PREFIX") then require("suites.prefixed") end
if os.getenv("KIVO_LUA_EXPECT_LIFECYCLE") then require("suites.lifecycle") end
if os.getenv("KIVO_LUA_EXPECT_VERSION") then
  harness.suite("host", {
    { "package version from the host class", function()
        check(getPackageVersion() == tonumber(os.getenv("KIVO_LUA_EXPECT_VERSION")),
              "version " .. tostring(getPackageVersion()))
        check(getPackageName() ~= "", "package name")
      end },
  })
end

harness.run(function()
  print(string.format("%d passed, %d failed", harness.passed, harness.failed))
  os.exit(harness.failed == 0 and 0 or 1)
end)
