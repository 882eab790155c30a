#!/usr/bin/env python3
"""Checks the generated reference against what the generated binding code registers.

  check_coverage.py --doc DIR --binding api.cpp [--binding EngineBindings.cpp] [--luac LUAC] [--lua LUA]

Every class, function, property and constant that a binding's open function registers must be
in the reference (api.json) and on its page, and nothing may be documented that no binding
registers (the hand-registered functions aside). The annotations and the luacheck config must
compile, and the config must run and define every class.
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

CALL = re.compile(r'tolua_(cclass|beginmodule|endmodule|module|function|constant|variable|array)'
                  r'\(tolua_S(?:,\s*"([^"]*)"|,\s*NULL)?(?:,\s*"([^"]*)",\s*"([^"]*)")?')


def registered(path):
    """{scope: set(names)} and {class: base} from the open function(s) of generated code."""
    text = open(path, encoding="utf-8", errors="replace").read()
    scopes = {"": set()}
    bases = {}
    stack = [""]
    for m in re.finditer(r"TOLUA_API int tolua_\w+_open \(lua_State\* tolua_S\)\n\{(.*?)\n\}", text, re.S):
        for line in m.group(1).split("\n"):
            c = CALL.search(line)
            if not c:
                continue
            kind, name = c.group(1), c.group(2)
            if kind == "cclass":
                scopes.setdefault(name, set())
                base = c.group(4)
                if base:
                    bases.setdefault(name, base)
                scopes[stack[-1]].add(name) if stack[-1] != "" else None
            elif kind == "beginmodule":
                scope = name or ""
                scopes.setdefault(scope, set())
                stack.append(scope)
            elif kind == "endmodule":
                stack.pop()
            elif kind == "module":
                if name:
                    scopes.setdefault(name, set())
            elif name and not name.startswith("."):
                scopes.setdefault(stack[-1], set()).add(name)
    return scopes, bases


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--doc", required=True)
    ap.add_argument("--binding", action="append", required=True)
    ap.add_argument("--luac")
    ap.add_argument("--lua")
    args = ap.parse_args()
    data = json.load(open(os.path.join(args.doc, "api.json"), encoding="utf-8"))
    faults = []

    reg = {"": set()}
    reg_bases = {}
    for b in args.binding:
        scopes, bases = registered(b)
        if not any(scopes.values()):
            faults.append("%s: no registration found" % b)
        for k, v in scopes.items():
            reg.setdefault(k, set()).update(v)
        reg_bases.update(bases)
    reg_classes = set(reg_bases) | {k for k in reg if k and k not in data["modules"]}

    doc_classes = data["classes"]
    for cls in sorted(reg_classes):
        if cls not in doc_classes:
            faults.append("class %s is registered but not in the reference" % cls)
            continue
        doc = doc_classes[cls]
        missing = sorted(reg.get(cls, set()) - set(doc["members"]))
        if missing:
            faults.append("%s: registered but not in the reference: %s" % (cls, ", ".join(missing)))
        extra = sorted(set(doc["members"]) - reg.get(cls, set()) - set(doc["native"]))
        if extra:
            faults.append("%s: in the reference but not registered: %s" % (cls, ", ".join(extra)))
        base = reg_bases.get(cls, "")
        doc_base = doc["bases"][0] if doc["bases"] else ""
        if base != doc_base:
            faults.append("%s: registered with base '%s', the reference says '%s'" % (cls, base, doc_base))
    for cls in sorted(set(doc_classes) - reg_classes):
        if not doc_classes[cls]["native"]:
            faults.append("class %s is in the reference but not registered" % cls)
    glob = reg[""] - reg_classes - set(data["modules"])
    missing = sorted(glob - set(data["globals"]))
    if missing:
        faults.append("globals registered but not in the reference: %s" % ", ".join(missing))
    extra = sorted(set(data["globals"]) - glob)
    if extra:
        faults.append("globals in the reference but not registered: %s" % ", ".join(extra))

    # every class and global has its place on its page
    for cls, doc in doc_classes.items():
        page = os.path.join(args.doc, doc["page"] + ".md")
        text = open(page, encoding="utf-8").read() if os.path.exists(page) else ""
        if "\n## %s\n" % cls not in text:
            faults.append("class %s has no section on %s" % (cls, os.path.basename(page)))
    pages_text = "".join(open(os.path.join(args.doc, f), encoding="utf-8").read()
                         for f in os.listdir(args.doc) if f.endswith(".md"))
    for name in data["globals"] + data["natives"]:
        if "`%s" % name not in pages_text:
            faults.append("global %s is on no page" % name)

    annotations = os.path.join(args.doc, "kivo-api.lua")
    config = os.path.join(args.doc, "luacheckrc.lua")
    if args.luac:
        for f in (annotations, config):
            r = subprocess.run([args.luac, "-p", f], capture_output=True, text=True)
            if r.returncode != 0:
                faults.append("%s does not compile: %s" % (os.path.basename(f), r.stderr.strip()))
    if args.lua:
        # The config runs as luacheck runs it: a chunk over an environment with stds.
        probe = ("local env = {stds = {}} local f = assert(loadfile(arg[1])) setfenv(f, env) f() "
                 "assert(env.std == 'lua51+kivo', 'std') "
                 "for name in io.lines(arg[2]) do assert(env.stds.kivo.read_globals[name], name) end")
        tmp = tempfile.TemporaryDirectory()
        names = os.path.join(tmp.name, "classes.txt")
        with open(names, "w") as f:
            f.write("\n".join(sorted(reg_classes)) + "\n")
        r = subprocess.run([args.lua, "-e", probe.replace("arg[1]", repr(config)).replace("arg[2]", repr(names))],
                           capture_output=True, text=True)
        if r.returncode != 0:
            faults.append("luacheckrc.lua does not define the API: %s" % r.stderr.strip())
        # the annotations run too: every class table and global they declare exists afterwards
        r = subprocess.run([args.lua, "-e", "dofile(%r) for name in io.lines(%r) do assert(_G[name], name) end"
                            % (annotations, names)], capture_output=True, text=True)
        if r.returncode != 0:
            faults.append("kivo-api.lua does not run: %s" % r.stderr.strip())

    for f in faults:
        print("apidoc coverage: " + f)
    n = sum(len(v) for v in reg.values())
    print("apidoc coverage: %d registered classes, %d registered names, %d faults" % (len(reg_classes), n, len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
