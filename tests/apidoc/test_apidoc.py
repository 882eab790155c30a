#!/usr/bin/env python3
"""The reference generator on a small package set (data/), and the script check on two games.

  test_apidoc.py --tools DIR [--luac LUAC] [--lua LUA] [--luacheck LUACHECK]
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "data")
ARGS = None


def run(*cmd):
    return subprocess.run(list(cmd), capture_output=True, text=True)


class Generated(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.out = cls.tmp.name
        r = run(sys.executable, os.path.join(ARGS.tools, "apidoc.py"), "--out", cls.out,
                "--source-root", DATA, "--module", "api=" + os.path.join(DATA, "master.pkg"))
        assert r.returncode == 0, r.stdout + r.stderr
        cls.notes = r.stderr
        cls.api = json.load(open(os.path.join(cls.out, "api.json")))
        cls.lua = open(os.path.join(cls.out, "kivo-api.lua")).read()
        cls.pages = {f: open(os.path.join(cls.out, f)).read() for f in os.listdir(cls.out) if f.endswith(".md")}
        cls.all_pages = "".join(cls.pages.values())

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_script_names_as_registered(self):
        widget = self.api["classes"]["Widget"]
        self.assertEqual(widget["bases"], ["Object"])
        # renames take the script name; enum values and #defines are class constants
        for name in ("createWidget", "GetOffset", "getText", "setHandler", "release", "end",
                     "ms_fScale", "box", "KIND_PLAIN", "KIND_ICON", "KIND_BADGE", "LIMIT"):
            self.assertIn(name, widget["members"])
        self.assertNotIn("destroy_native", widget["members"])
        self.assertNotIn("Widget_fake", self.lua)  # embedded Lua is not a declaration
        self.assertEqual(set(self.api["classes"]["Gadget"]["members"]), {"new", "new_local", "count"})
        self.assertEqual(sorted(self.api["globals"]), ["SAMPLE_ONE", "SAMPLE_TWO", "findWidget", "findWidget"])
        self.assertIn("package Widget has no page in the table", self.notes)

    def test_values_and_comments(self):
        page = self.pages["application.md"]  # a package without a page of its own
        self.assertIn("| `Widget.KIND_ICON` | 4 |", page)
        self.assertIn("| `Widget.KIND_BADGE` | 5 |", page)
        self.assertIn("| `Widget.LIMIT` | 12 |", page)       # from the included header
        self.assertIn("| `SAMPLE_TWO` | 2 | the second |", self.all_pages)
        self.assertIn("**sample groups**", self.all_pages)
        self.assertIn("A thing on screen.", page)
        self.assertRegex(page, r"GetOffset\(x: number, y: number\) → x: number, y: number` — the offset comes back")
        self.assertIn('label: string = "a, b // c"', page)
        self.assertIn("Text and its length.", page)
        self.assertNotIn("not the comment", self.all_pages)

    def test_binding_conventions_in_annotations(self):
        lua = self.lua
        # the interpreter state is no script argument; a const string reference comes back too
        self.assertIn("---@param self Widget\n---@param text string (read, and returned after the result)\n"
                      "---@return number\n---@return string text\nfunction Widget.getText(self, text) end", lua)
        self.assertIn("---@param handler function", lua)
        # overloads: the longest form is declared, the other one overloads it
        self.assertIn("---@overload fun(self: Widget, name: string, flags?: number): Widget|nil", lua)
        self.assertIn("function Widget.createWidget(self, parent, name, label) end", lua)
        self.assertIn("---@class Gadget: Widget\n", lua)
        self.assertIn("---@overload fun(size: number): Gadget", lua)
        self.assertEqual(lua.count("function Gadget.new("), 1)  # two constructors, one function
        self.assertIn("---@overload fun(self: Gadget): Gadget\nfunction Gadget.new(self, size) end", lua)
        self.assertIn('Widget["end"] = function(self) end', lua)
        self.assertIn("---@type number\nSAMPLE_TWO = 2", lua)
        self.assertIn("---@class Node\n", lua)  # a type with no class table of its own

    def test_outputs_load(self):
        if not ARGS.luac or not ARGS.lua:
            self.skipTest("lua5.1 not installed")
        for f in ("kivo-api.lua", "luacheckrc.lua"):
            r = run(ARGS.luac, "-p", os.path.join(self.out, f))
            self.assertEqual(r.returncode, 0, r.stderr)
        probe = ("dofile(%r) assert(Widget.KIND_ICON == 4 and Gadget and findWidget and SAMPLE_TWO == 2)"
                 % os.path.join(self.out, "kivo-api.lua"))
        r = run(ARGS.lua, "-e", probe)
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_script_check(self):
        if not ARGS.luacheck:
            self.skipTest("luacheck not installed")
        check = [sys.executable, os.path.join(ARGS.tools, "check_scripts.py"), "--luacheck", ARGS.luacheck,
                 "--config", os.path.join(self.out, "luacheckrc.lua")]
        good = run(*(check + [os.path.join(DATA, "scripts", "good")]))
        self.assertEqual(good.returncode, 0, good.stdout)
        self.assertIn("the game's own globals: app", good.stdout)
        bad = run(*(check + [os.path.join(DATA, "scripts", "bad")]))
        self.assertEqual(bad.returncode, 1, bad.stdout)
        self.assertIn("accessing undefined field 'CreateWidget' of global 'Widget'", bad.stdout)
        self.assertIn("accessing undefined variable 'findWidgets'", bad.stdout)
        self.assertIn("setting read-only global variable 'SAMPLE_ONE'", bad.stdout)
        self.assertEqual(len(re.findall(r"\(W\d+\)", bad.stdout)), 3, bad.stdout)


def main():
    global ARGS
    ap = argparse.ArgumentParser()
    ap.add_argument("--tools", required=True)
    ap.add_argument("--luac")
    ap.add_argument("--lua")
    ap.add_argument("--luacheck")
    ARGS, rest = ap.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
