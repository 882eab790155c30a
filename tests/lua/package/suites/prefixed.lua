-- Run with the script prefix "dev/": prefixed scripts win, others fall back.
harness.suite("prefix", {
  { "the prefixed script replaces the plain one", function()
      package.loaded["suites.fixtures.value"] = nil
      check(require("suites.fixtures.value").where == "prefixed")
      check(require("suites.engine") ~= nil, "unprefixed modules still load")
    end },
})
