#!/usr/bin/env python3
"""Generates the script API reference and editor annotations from the binding's packages.

  apidoc.py --out DIR --source-root SRC --module api=PKG [--module engine=PKG] [--natives PKG]...

Each --module names a composing package (its $pfile lines give the packages in registration
order). Writes into DIR:
  index.md, <page>.md    the reference, one page per subsystem
  kivo-api.lua           annotations for the Lua language server (---@meta)
  luacheckrc.lua         the runtime's globals and class tables for luacheck
  api.json               every script-visible name, for the coverage check
"""

import argparse
import json
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pkgparse  # noqa: E402

# Subsystem pages, in the order of the index.
PAGES = [
    ("application", "Application", "Start-up, the debug log, script call-backs as actions and the binding's basic types."),
    ("assets", "Assets", "The file list, the asset manager, file reads and the HTTP downloader."),
    ("network", "Network", "Game messages, the session and world connections and the message dispatcher."),
    ("windows", "Windows", "Windows and their events, the window manager, drag and drop and the highlight mask."),
    ("text", "Text", "The glyph atlas, rich text, typewriter text and the text alignment codes."),
    ("animation", "Animation", "The animation loader, movie clips, clip nodes and frames, role clips and node views."),
    ("characters", "Characters", "Models, moving objects and their actions."),
    ("particles", "Particles", "Particle systems and their manager."),
    ("tweens", "Tweens and time lines", "Node tweens and time lines."),
    ("platform", "Platform", "Device and platform services, the account login and sharing."),
    ("engine", "Engine", "The 2D engine's own classes: objects, nodes, geometry, actions, director, sprites, labels, files, audio."),
]

# Package file (without .pkg) -> page. A package not named here is placed by its name's
# words (PAGE_WORDS) and reported, so a new package still gets a page.
PACKAGE_PAGES = {
    "api": "application", "ApiTypes": "application", "ApiConstants": "application", "AppGlobals": "application", "LuaCallFunc": "application",
    "FileReads": "assets", "ActionLists": "engine",
    "AssetsManager": "assets", "CHttpDownloader": "assets",
    "CNetMsg": "network", "CNetReceiver": "network", "CNetSender": "network",
    "TLWindow": "windows", "TLWindowManager": "windows", "TLRunningScene": "windows",
    "TLDropDragHelper": "windows", "TLMaskLayer": "windows", "TLTextField": "windows",
    "Image": "text", "TLFontTex": "text", "TLLabelRichTex": "text", "TLRichTexVerbatim": "text",
    "MCLoader": "animation", "MovieClip": "animation", "ClipNode": "animation",
    "MCFrame": "animation", "MainSceneRoleMC": "animation",
    "TLMoveToEx": "characters", "TLMoveObject": "characters", "TLModel": "characters",
    "ParticleSystem": "particles", "ParticleSystemManager": "particles",
    "TLTweenTarget": "tweens", "TLTweenMgr": "tweens", "TLTimeLineManager": "tweens",
    "NodeColor": "tweens",
    "PlatformGlobals": "platform", "IShare": "platform", "CShare": "platform",
    "AudioEngine": "engine",
}
PAGE_WORDS = [
    ("network", ("net", "msg", "socket")), ("assets", ("asset", "http", "download", "file")),
    ("windows", ("window", "drag", "drop", "mask", "scene", "field")),
    ("text", ("font", "text", "tex", "label", "rich")),
    ("animation", ("mc", "movie", "clip", "frame", "anim")),
    ("characters", ("model", "move", "action", "character")),
    ("particles", ("particle",)), ("tweens", ("tween", "timeline", "time")),
    ("platform", ("platform", "share", "device", "sdk", "login")),
]
# Global constants of the constants package go to the page of their subject.
CONSTANT_PAGES = [
    ("TL_RICH_STRING_", "text"), ("TL_INPUT_TEXT_MODEL_", "text"),
    ("TL_", "windows"),
]

# Script modules the launch opens as globals, and the globals the runtime calls into.
SCRIPT_MODULES = {
    "lfs": "LuaFileSystem: files and directories.",
    "bit": "Lua BitOp: bitwise operations on numbers.",
    "cmsgpack": "MessagePack encoding (cmsgpack.pack, cmsgpack.unpack).",
    "struct": "Packing and unpacking of binary structures.",
}
REQUIRE_MODULES = {"protobuf.c": "The protocol-buffer codec the game's protobuf.lua wraps."}
ENTRY_POINTS = [
    ("__G__TRACKBACK__", "msg", "The message handler of every call from native code into scripts."),
    ("enterBackground", "", "Called when the application goes to the background."),
    ("enterForeground", "", "Called when the application comes back."),
    ("openQuitWindow", "", "Run as script text when the back key is pressed."),
    ("endGuide", "", "Called when the tutorial's highlight mask is touched to continue."),
    ("login_with_device", "", "Called at start for the account SDK types that log in with the device."),
    ("logout", "", "Called when the account platform logs the player out."),
]
# tolua's own table, opened with every binding.
TOLUA_FUNCTIONS = {
    "type": "tolua.type(obj): the registered type name of a value.",
    "cast": "tolua.cast(obj, 'Type'): the same object seen as another registered type.",
    "isnull": "tolua.isnull(obj): whether the object's native pointer is null.",
    "takeownership": "tolua.takeownership(obj)",
    "releaseownership": "tolua.releaseownership(obj)",
    "inherit": "tolua.inherit(table, obj)",
    "setpeer": "tolua.setpeer(obj, table)",
    "getpeer": "tolua.getpeer(obj)",
}

NUMBER_TYPES = {
    "int", "unsigned", "unsigned int", "signed", "signed int", "long", "unsigned long", "long long",
    "unsigned long long", "short", "unsigned short", "char", "unsigned char", "signed char",
    "float", "double", "long double", "size_t", "ssize_t", "lua_Number", "lua_Integer",
    "int8_t", "int16_t", "int32_t", "int64_t", "uint8_t", "uint16_t", "uint32_t", "uint64_t",
    "GLubyte", "GLuint", "GLint", "GLenum", "GLfloat", "GLshort", "GLushort", "GLsizei",
    "long int", "unsigned long int", "short int", "unsigned short int",
}
STRING_TYPES = {"std::string", "string"}
FLOAT_TYPES = {"float", "double", "long double", "lua_Number", "GLfloat"}
# Class functions that reach a process-wide instance, made on first use.
SINGLETON = re.compile(r"^(shared|Shared|getInstance$)")
HIDDEN_TYPES = {"lua_State"}


class Api:
    """Every package of every module, merged into classes and globals by script name."""

    def __init__(self, source_root):
        self.source_root = source_root
        self.packages = []
        self.classes = {}      # script name -> Scope (merged)
        self.class_order = []
        self.globals = []      # functions, constants, variables of the global table
        self.modules = {}      # namespaces / tolua modules
        self.typedefs = {}
        self.enums = set()
        self.notes = []

    def add(self, pkg, module, native=False):
        pkg.module = module
        pkg.native = native
        pkg.page = page_of(pkg.label, self.notes) if module != "engine" else "engine"
        self.packages.append(pkg)
        self.typedefs.update(pkg.typedefs)
        self.enums |= pkg.enums
        for item in pkg.root.functions + pkg.root.variables + pkg.root.constants:
            item.package = pkg
            self.globals.append(item)
        for scope in pkg.root.scopes:
            self.add_scope(scope, pkg)

    def resolve_constants(self):
        """Values of constants named by C++ macros or constants: from the headers that the
        module's packages include (one generated file includes them all)."""
        headers = {}
        for pkg in self.packages:
            headers.setdefault(pkg.module, [])
            for h in self.headers(pkg):
                if h not in headers[pkg.module]:
                    headers[pkg.module].append(h)
        items = [g for g in self.globals if isinstance(g, pkgparse.Constant)]
        for scope in list(self.classes.values()) + list(self.modules.values()):
            items += scope.constants
        for c in items:
            if c.value is None:
                c.value = resolve_value(c.cname, headers.get(c.package.module, []))

    def add_scope(self, scope, pkg):
        target = self.classes if scope.kind == "class" else self.modules
        merged = target.get(scope.name)
        if merged is None:
            merged = pkgparse.Scope(scope.name, scope.kind, scope.bases, scope.comment)
            merged.package = pkg
            merged.cname = getattr(scope, "cname", scope.name)
            target[scope.name] = merged
            if scope.kind == "class":
                self.class_order.append(scope.name)
        elif not merged.bases and scope.bases:
            merged.bases = scope.bases
        merged.comment = merged.comment or scope.comment
        for item in scope.members():
            item.package = pkg
        merged.functions += scope.functions
        merged.variables += scope.variables
        merged.constants += scope.constants
        for sub in scope.scopes:
            self.add_scope(sub, pkg)

    def headers(self, pkg):
        out = []
        for inc in pkg.includes:
            for base in (self.source_root, os.path.dirname(pkg.path)):
                p = os.path.join(base, inc)
                if os.path.isfile(p):
                    out.append(p)
                    break
        return out

    # -- types --------------------------------------------------------------------------------

    def resolve(self, t):
        seen = 0
        base = t.base
        while base in self.typedefs and seen < 8:
            base = pkgparse.Type(self.typedefs[base]).base
            seen += 1
        return base

    def kind(self, t):
        """number, boolean, string, function, any, table, userdata, hidden, void or class."""
        if t is None:
            return "void"
        base = self.resolve(t)
        if base in HIDDEN_TYPES and t.ptr:
            return "hidden"
        if base == "LUA_FUNCTION":
            return "function"
        if base == "lua_Object":
            return "any"
        if base == "lua_Table":
            return "table"
        if base == "void":
            return "userdata" if t.ptr else "void"
        if base in ("char", "signed char") and t.ptr == 1:
            return "string"
        if base in NUMBER_TYPES or base in self.enums:
            return "number"
        if base == "bool":
            return "boolean"
        if base in STRING_TYPES:
            return "string"
        return "class"

    def is_out(self, t):
        """Pointers and references to numbers, booleans and strings come back as extra results."""
        k = self.kind(t)
        if k == "string" and self.resolve(t) in STRING_TYPES:
            return t.ptr > 0 or t.ref
        return k in ("number", "boolean") and (t.ptr > 0 or t.ref)

    def lua_type(self, t, result=False):
        k = self.kind(t)
        if k == "class":
            name = class_name(self.resolve(t))
            return name + "|nil" if (t.ptr and result) or t.ptr else name
        if k == "string" and result and t.ptr:
            return "string|nil"
        if k == "userdata":
            return "lightuserdata"
        return k

    def results(self, f):
        """(type, name, note) of every value a call returns, the main result first."""
        out = []
        if f.kind == "constructor":
            out.append((f.scope_name, "object", None))
        elif f.ret is not None and self.kind(f.ret) not in ("void",):
            t = self.lua_type(f.ret, result=True)
            if f.static and SINGLETON.match(f.name) and t.endswith("|nil"):
                t = t[:-4]  # made on first use: never nil
            out.append((t, None, f.ret.text))
        for p in f.params:
            if not p.vararg and self.is_out(p.type):
                out.append((self.lua_type(p.type), p.name, p.type.text))
        return out

    def script_params(self, f):
        return [p for p in f.params if self.kind(p.type) != "hidden"]

    def all_fields(self, name, seen=None):
        """Every name reachable on a class table, its bases' included."""
        seen = seen or set()
        if name in seen or name not in self.classes:
            return set()
        seen.add(name)
        cls = self.classes[name]
        out = set(script_members(cls))
        for b in cls.bases:
            out |= self.all_fields(b, seen)
        return out


def class_name(cname):
    return cname.replace("::", ".")


def script_members(cls):
    """Names of a class table: functions (constructors as new/new_local), properties, constants."""
    names = []
    for f in cls.functions:
        if f.kind == "constructor":
            names += ["new", "new_local"]
        elif f.kind == "destructor":
            names.append("delete")
        elif f.kind == "operator":
            continue
        else:
            names.append(f.name)
    names += [v.name for v in cls.variables]
    names += [c.name for c in cls.constants]
    return names


def page_of(label, notes):
    if label in PACKAGE_PAGES:
        return PACKAGE_PAGES[label]
    low = label.lower()
    for page, words in PAGE_WORDS:
        if any(w in low for w in words):
            notes.append("package %s has no page in the table: placed on '%s'" % (label, page))
            return page
    notes.append("package %s has no page in the table: placed on 'application'" % label)
    return "application"


def resolve_value(cname, headers):
    if re.match(r"^-?\d", cname):
        return cname
    for h in headers:
        try:
            text = open(h, encoding="utf-8", errors="replace").read()
        except OSError:
            continue
        for pat in (r"\b%s\s*=(?!=)\s*([^;,}\n]+)" % re.escape(cname),
                    r"#\s*define\s+%s\s+([^\n/]+)" % re.escape(cname)):
            m = re.search(pat, text)
            if m:
                return m.group(1).strip()
    return None


def load(args):
    api = Api(args.source_root)

    def parse(path, label=None, follow=True):
        # A package this reader cannot follow is left out and reported, not fatal to the build:
        # the coverage test names what is missing.
        try:
            return pkgparse.parse_package(path, label, follow)
        except (pkgparse.ParseError, OSError, IndexError, AttributeError) as e:
            api.notes.append("%s: left out, cannot read it: %s" % (path, e))
            return None

    for item in args.module:
        module, _, master = item.partition("=")
        master_pkg = parse(master, module, follow=False)
        for path in pkgparse.pfiles(master):
            pkg = parse(path)
            if pkg:
                api.add(pkg, module)
        if master_pkg:
            api.add(master_pkg, module)
    for path in args.natives:
        pkg = parse(path)
        if pkg:
            api.add(pkg, "natives", native=True)
    api.resolve_constants()
    for pkg in api.packages:
        for w in pkg.warnings:
            api.notes.append(w)
    for cls in api.classes.values():
        for f in cls.functions:
            f.scope_name = cls.name
    return api


# ---------------------------------------------------------------------------------------------
# The reference

def md_escape(text):
    return text.replace("|", "\\|") if text else ""


def doc_type(api, t, result=False):
    """The script type for the reference: integral numbers are shown as integer (truncated)."""
    lt = api.lua_type(t, result)
    if lt == "number" and api.resolve(t) not in FLOAT_TYPES:
        return "integer"
    return lt


def signature(api, owner, f):
    params = []
    for p in api.script_params(f):
        if p.vararg:
            params.append("...")
            continue
        s = "%s: %s" % (p.name, doc_type(api, p.type))
        if p.default is not None:
            s += " = %s" % p.default
        params.append(s)
    results = api.results(f)
    res = ", ".join((n + ": " if n else "") + doc_result(api, t, c) for t, n, c in results)
    if f.kind == "constructor":
        call = "%s(%s)" % (owner, ", ".join(params))
        return "`%s` · `%s:new(...)` · `%s:new_local(...)`" % (call + " → " + owner, owner, owner)
    sep = ":" if owner else ""
    text = "%s%s%s(%s)" % (owner, sep, f.name, ", ".join(params))
    if res:
        text += " → " + res
    return "`%s`" % text


def doc_result(api, t, ctype):
    if t == "number" and ctype and api.resolve(pkgparse.Type(ctype)) not in FLOAT_TYPES:
        return "integer"
    return t


def function_lines(api, owner, functions):
    lines = []
    for f in functions:
        if f.kind in ("operator", "destructor"):
            if f.kind == "operator":
                lines.append("- operator `%s` (metamethod)%s" % (f.opname, " — " + f.comment if f.comment else ""))
            continue
        tags = []
        if f.static:
            tags.append("static")
        if f.kind == "constructor":
            tags.append("constructor")
        if getattr(f.package, "native", False):
            tags.append("registered by hand")
        line = "- %s" % signature(api, owner, f)
        if tags:
            line += " *(%s)*" % ", ".join(tags)
        outs = ["`%s` (%s)" % (p.name, p.type.text) for p in api.script_params(f)
                if not p.vararg and api.is_out(p.type)]
        if f.comment:
            line += " — " + f.comment
        if outs:
            line += " (read and returned: %s)" % ", ".join(outs)
        lines.append(line)
    return lines


def class_section(api, cls, page_packages):
    out = ["## %s" % cls.name, ""]
    base = ", ".join("[%s](%s)" % (b, link_of(api, b)) for b in cls.bases) or "none"
    out.append("Base: %s." % base)
    if cls.comment:
        out += ["", cls.comment]
    pkgs = []
    for item in cls.members():
        if item.package and item.package.label not in pkgs:
            pkgs.append(item.package.label)
    if pkgs:
        out += ["", "Packages: %s." % ", ".join("`%s.pkg`" % p for p in pkgs)]
    if cls.constants:
        out += ["", "| constant | value | |", "|---|---|---|"]
        for c in cls.constants:
            out.append("| `%s.%s` | %s | %s |" % (cls.name, c.name, md_escape(c.value or "?"), md_escape(c.comment or c.group or "")))
    if cls.variables:
        out += ["", "| property | type | |", "|---|---|---|"]
        for v in cls.variables:
            kind = doc_type(api, v.type)
            extra = []
            if v.static:
                extra.append("class-wide")
            if v.readonly:
                extra.append("read-only")
            note = ", ".join(extra)
            if v.comment:
                note = (note + "; " if note else "") + v.comment
            out.append("| `%s` | %s (%s) | %s |" % (v.name, kind, md_escape(v.type.text), md_escape(note)))
    funcs = [f for f in cls.functions]
    if funcs:
        out += [""] + function_lines(api, cls.name, funcs)
    inherited = []
    b = cls.bases[0] if cls.bases else None
    seen = set()
    while b and b in api.classes and b not in seen:
        seen.add(b)
        inherited.append(b)
        bb = api.classes[b].bases
        b = bb[0] if bb else None
    if inherited:
        out += ["", "Inherits the members of %s." % ", ".join("[%s](%s)" % (x, link_of(api, x)) for x in inherited)]
    out.append("")
    return out


def link_of(api, cls_name):
    cls = api.classes.get(cls_name)
    if not cls:
        return "index.md#types-without-a-class-table"
    return "%s.md#%s" % (cls.package.page, cls_name.lower())


def write_reference(api, out_dir):
    pages = {p[0]: [] for p in PAGES}
    const_groups = {}
    for item in api.globals:
        page = item.package.page
        if isinstance(item, pkgparse.Constant):
            for prefix, pg in CONSTANT_PAGES:
                if item.package.label == "ApiConstants" and item.name.startswith(prefix):
                    page = pg
                    break
        pages.setdefault(page, []).append(item)
    class_pages = {}
    for name in api.class_order:
        cls = api.classes[name]
        class_pages.setdefault(cls.package.page, []).append(cls)
    index = ["# kivo script API", "",
             "Generated from the binding's packages at build time; every class, function, "
             "constant and global a script can reach. Annotations for editors: "
             "[kivo-api.lua](kivo-api.lua).", "", "## Pages", ""]
    for key, title, blurb in PAGES:
        classes = class_pages.get(key, [])
        names = ", ".join("[%s](%s.md#%s)" % (c.name, key, c.name.lower()) for c in classes)
        index.append("- [%s](%s.md): %s%s" % (title, key, blurb, (" Classes: " + names + ".") if names else ""))
    index += ["", "## Calling conventions", "",
              "- Member functions take the object first: `obj:method(...)`; class functions take "
              "the class table first: `Class:create(...)`.",
              "- Every argument is checked before any work; a wrong type or an extra argument "
              "raises \"error in function 'name'\" naming the argument. Overloads are tried from "
              "the last declared to the first.",
              "- `T|nil` objects: a null native object comes back as nil and may be passed as nil.",
              "- Arguments marked as read and returned (number, boolean or string pointers and "
              "references) come back as extra results after the main one, in order.",
              "- `function` arguments become handler references the native object owns and "
              "releases; pass a function, never nil.",
              "- Scripts never own registered objects; calls through a tracked object that was "
              "destroyed raise \"invalid 'self' in function 'name'\".",
              "- Points, sizes, rectangles and colours come back as copies the script owns; the "
              "opacity byte is a number.",
              "- Classes with constructors are called like functions (`Point(1, 2)`) or through "
              "`new`/`new_local`.", ""]
    index += ["## Script modules", ""]
    for name, text in sorted(SCRIPT_MODULES.items()):
        index.append("- `%s` (global): %s" % (name, text))
    for name, text in sorted(REQUIRE_MODULES.items()):
        index.append("- `require \"%s\"`: %s" % (name, text))
    index.append("- `tolua` (global): %s" % ", ".join("`%s`" % k for k in sorted(TOLUA_FUNCTIONS)))
    index += ["", "## Script entry points", "", "Globals the scripts define and the runtime calls:", ""]
    for name, args, text in ENTRY_POINTS:
        index.append("- `%s(%s)`: %s" % (name, args, text))
    opaque = sorted(opaque_types(api))
    index += ["", "## Types without a class table", "",
              "User types handed to scripts as opaque values: " + ", ".join("`%s`" % t for t in opaque) + "."]
    write(os.path.join(out_dir, "index.md"), index)

    for key, title, blurb in PAGES:
        out = ["# %s" % title, "", blurb, "", "[All pages](index.md)", ""]
        items = pages.get(key, [])
        funcs = [i for i in items if isinstance(i, pkgparse.Function)]
        consts = [i for i in items if isinstance(i, pkgparse.Constant)]
        vars_ = [i for i in items if isinstance(i, pkgparse.Variable)]
        if consts:
            out += ["## Global constants", ""]
            group = object()
            for c in consts:
                if c.group != group:
                    group = c.group
                    out += ["", "| constant | value | |", "|---|---|---|"] if not c.group else \
                        ["", "**%s**" % c.group, "", "| constant | value | |", "|---|---|---|"]
                out.append("| `%s` | %s | %s |" % (c.name, md_escape(c.value or "?"), md_escape(c.comment or "")))
            out.append("")
        if vars_:
            out += ["## Global variables", ""]
            for v in vars_:
                out.append("- `%s`: %s%s" % (v.name, api.lua_type(v.type), " — " + v.comment if v.comment else ""))
            out.append("")
        if funcs:
            out += ["## Global functions", ""]
            out += function_lines(api, "", funcs)
            out.append("")
        for cls in class_pages.get(key, []):
            out += class_section(api, cls, None)
        for mod in api.modules.values():
            if mod.package.page == key:
                out += ["## %s (module)" % mod.name, ""]
                out += function_lines(api, mod.name, mod.functions)
                out.append("")
        if len(out) == 6:
            out.append("Nothing registered on this page in this build.")
        write(os.path.join(out_dir, key + ".md"), out)


def opaque_types(api):
    names = set()
    for f in all_functions(api):
        for t in [f.ret] + [p.type for p in f.params]:
            if t is not None and api.kind(t) == "class" and api.resolve(t) not in api.classes:
                names.add(class_name(api.resolve(t)))
    for cls in api.classes.values():
        for v in cls.variables:
            if api.kind(v.type) == "class" and api.resolve(v.type) not in api.classes:
                names.add(class_name(api.resolve(v.type)))
        for b in cls.bases:
            if b not in api.classes:
                names.add(class_name(b))
    return names


def all_functions(api):
    out = [g for g in api.globals if isinstance(g, pkgparse.Function)]
    for cls in api.classes.values():
        out += cls.functions
    for mod in api.modules.values():
        out += mod.functions
    return out


def write(path, lines):
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines).rstrip("\n") + "\n")


# ---------------------------------------------------------------------------------------------
# Language server annotations

LUA_KEYWORDS = {"and", "break", "do", "else", "elseif", "end", "false", "for", "function", "if",
                "in", "local", "nil", "not", "or", "repeat", "return", "then", "true", "until", "while"}


def lua_name(name):
    return name + "_" if name in LUA_KEYWORDS else name


def one_line(text):
    return " ".join(text.split()) if text else ""


def fun_type(api, f, self_type):
    params = []
    if self_type:
        params.append("self: %s" % self_type)
    for p in api.script_params(f):
        if p.vararg:
            params.append("...: any")
            continue
        opt = "?" if p.default is not None else ""
        params.append("%s%s: %s" % (lua_name(p.name), opt, api.lua_type(p.type)))
    res = ", ".join(t for t, _, _ in api.results(f))
    return "fun(%s)%s" % (", ".join(params), (": " + res) if res else "")


def function_block(api, owner, name, overloads, self_type):
    """One function with its overloads: the longest form is declared, the others overload it."""
    main = max(overloads, key=lambda f: len(api.script_params(f)))
    lines = []
    if main.comment:
        lines.append("---" + one_line(main.comment))
    for f in overloads:
        if f is not main:
            if f.comment and f.comment != main.comment:
                lines.append("---" + one_line(f.comment))
    if self_type:
        lines.append("---@param self %s" % self_type)
    for p in api.script_params(main):
        if p.vararg:
            lines.append("---@param ... any")
            continue
        opt = "?" if p.default is not None else ""
        note = " default %s" % p.default if p.default is not None else ""
        if api.is_out(p.type):
            note += " (read, and returned after the result)"
        lines.append("---@param %s%s %s%s" % (lua_name(p.name), opt, api.lua_type(p.type), note))
    for t, n, _ in api.results(main):
        lines.append("---@return %s%s" % (t, (" " + lua_name(n)) if n else ""))
    for f in overloads:
        if f is not main:
            lines.append("---@overload %s" % fun_type(api, f, self_type))
    args = (["self"] if self_type else []) + [lua_name(p.name) if not p.vararg else "..." for p in api.script_params(main)]
    if name in LUA_KEYWORDS:
        # a keyword is reachable as a string key only
        lines.append("%s[%s] = function(%s) end" % (owner or "_G", lua_string(name), ", ".join(args)))
    else:
        target = "%s.%s" % (owner, name) if owner else name
        lines.append("function %s(%s) end" % (target, ", ".join(args)))
    lines.append("")
    return lines


def grouped(functions):
    order = []
    groups = {}
    for f in functions:
        if f.kind in ("operator", "destructor", "constructor"):
            continue
        if f.name not in groups:
            groups[f.name] = []
            order.append(f.name)
        groups[f.name].append(f)
    return [(n, groups[n]) for n in order]


def write_annotations(api, path):
    out = ["---@meta kivo",
           "-- The kivo script API: generated from the binding's packages; do not edit.",
           "-- Point the language server at this file (workspace.library) for completion and checks.",
           ""]
    for t in sorted(opaque_types(api)):
        out += ["---@class %s" % t, ""]
    for name in api.class_order:
        cls = api.classes[name]
        head = "---@class %s" % name
        if cls.bases:
            head += ": " + ", ".join(class_name(b) for b in cls.bases)
        if cls.comment:
            out.append("---" + one_line(cls.comment))
        out.append(head)
        for v in cls.variables:
            out.append("---@field %s %s%s" % (v.name, api.lua_type(v.type), (" " + one_line(v.comment)) if v.comment else ""))
        for c in cls.constants:
            out.append("---@field %s number%s" % (c.name, (" " + one_line(c.comment or c.group)) if (c.comment or c.group) else ""))
        ctors = [f for f in cls.functions if f.kind == "constructor"]
        for f in ctors:
            out.append("---@overload %s" % fun_type(api, f, None))
        out.append("%s = {}" % name)
        for c in cls.constants:
            if c.value is not None and re.match(r"^-?(0x)?[0-9a-fA-F.]+$", c.value):
                out.append("%s.%s = %s" % (name, c.name, c.value))
        out.append("")
        if ctors:
            for fn in ("new", "new_local"):
                out += function_block(api, name, fn, ctors, name)
        for fname, overloads in grouped(cls.functions):
            out += function_block(api, name, fname, overloads, name)
        if any(f.kind == "destructor" for f in cls.functions):
            out += ["---@param self %s" % name, "function %s.delete(self) end" % name, ""]
    for mod in api.modules.values():
        out += ["---@class %s" % mod.name, "%s = {}" % mod.name, ""]
        for fname, overloads in grouped(mod.functions):
            out += function_block(api, mod.name, fname, overloads, None)
    for g in api.globals:
        if isinstance(g, pkgparse.Constant):
            if g.comment or g.group:
                out.append("---" + one_line(g.comment or g.group))
            out.append("---@type number")
            if g.value is not None and re.match(r"^-?(0x)?[0-9a-fA-F.]+$", g.value):
                out.append("%s = %s" % (g.name, g.value))
            else:
                out.append("%s = nil -- the value is the runtime's (%s)" % (g.name, g.value or g.cname))
            out.append("")
        elif isinstance(g, pkgparse.Variable):
            out += ["---@type %s" % api.lua_type(g.type), "%s = nil" % g.name, ""]
    for fname, overloads in grouped([g for g in api.globals if isinstance(g, pkgparse.Function)]):
        out += function_block(api, None, fname, overloads, None)
    for name, text in sorted(SCRIPT_MODULES.items()):
        out += ["---" + text, "---@type table", "%s = {}" % name, ""]
    out += ["---@class tolua", "tolua = {}", ""]
    for name, text in sorted(TOLUA_FUNCTIONS.items()):
        out += ["---" + text, "---@param ... any", "---@return any", "function tolua.%s(...) end" % name, ""]
    write(path, out)


# ---------------------------------------------------------------------------------------------
# luacheck

def lua_string(s):
    return '"%s"' % s.replace("\\", "\\\\").replace('"', '\\"')


def write_luacheck(api, path, planned=()):
    out = ["-- The kivo script API for luacheck: generated from the binding's packages; do not edit.",
           "-- Every global the runtime registers is read-only; class tables list their fields",
           "-- (inherited ones included), so a misspelt class function or constant is reported.",
           "stds.kivo = {", "  read_globals = {"]
    for name in api.class_order:
        fields = sorted(api.all_fields(name))
        writable = set()
        for v in api.classes[name].variables:
            if v.static and not v.readonly:
                writable.add(v.name)
        parts = []
        for fld in fields:
            parts.append("[%s] = {%s}" % (lua_string(fld), "read_only = false" if fld in writable else ""))
        out.append("    [%s] = { fields = { %s } }," % (lua_string(name), ", ".join(parts)))
    for mod in api.modules.values():
        parts = ["[%s] = {}" % lua_string(f) for f in sorted(set(script_members(mod)))]
        out.append("    [%s] = { fields = { %s } }," % (lua_string(mod.name), ", ".join(parts)))
    names = []
    for g in api.globals:
        if g.name not in names:
            names.append(g.name)
    for n in names:
        out.append("    [%s] = {}," % lua_string(n))
    for n in sorted(SCRIPT_MODULES):
        out.append("    [%s] = { other_fields = true }," % lua_string(n))
    if planned:
        out.append("    -- named in the registration list, their packages not in this build yet")
    for n in planned:
        out.append("    [%s] = { other_fields = true }," % lua_string(n))
    out.append("    tolua = { fields = { %s } }," % ", ".join("[%s] = {}" % lua_string(k) for k in sorted(TOLUA_FUNCTIONS)))
    out += ["  },", "  globals = {"]
    for name, _, _ in ENTRY_POINTS:
        out.append("    %s," % lua_string(name))
    out += ["  },", "}", 'std = "lua51+kivo"', ""]
    write(path, out)


# ---------------------------------------------------------------------------------------------
# The list of names, for the coverage check

def write_json(api, path):
    data = {"classes": {}, "globals": [], "modules": {}, "natives": []}
    for name in api.class_order:
        cls = api.classes[name]
        members = sorted(set(script_members(cls)))
        native_members = sorted({f.name for f in cls.functions if f.package.native})
        data["classes"][name] = {"bases": cls.bases, "members": members, "native": native_members,
                                 "page": cls.package.page}
    for g in api.globals:
        (data["natives"] if g.package.native else data["globals"]).append(g.name)
    for mod in api.modules.values():
        data["modules"][mod.name] = sorted(set(script_members(mod)))
    data["packages"] = [{"file": os.path.relpath(p.path, api.source_root), "page": p.page,
                         "module": p.module} for p in api.packages]
    with open(path, "w", encoding="utf-8") as f:
        json.dump(data, f, indent=1, sort_keys=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", required=True)
    ap.add_argument("--source-root", required=True)
    ap.add_argument("--module", action="append", default=[], help="NAME=composing package")
    ap.add_argument("--natives", action="append", default=[],
                    help="a package of functions registered by hand (read, never compiled)")
    ap.add_argument("--class-list", help="bindings/CMakeLists.txt: its KIVO_API_CLASSES are classes "
                    "a script may test for before their packages join the build")
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    api = load(args)
    for note in api.notes:
        print("apidoc: %s" % note, file=sys.stderr)
    write_reference(api, args.out)
    write_annotations(api, os.path.join(args.out, "kivo-api.lua"))
    planned = []
    if args.class_list:
        text = open(args.class_list, encoding="utf-8").read()
        m = re.search(r"set\(KIVO_API_CLASSES\s+([^)]*)\)", text)
        if m:
            planned = [c for c in m.group(1).split() if c not in api.classes]
    write_luacheck(api, os.path.join(args.out, "luacheckrc.lua"), planned)
    write_json(api, os.path.join(args.out, "api.json"))
    n_funcs = len(all_functions(api))
    print("apidoc: %d packages, %d classes, %d functions -> %s" % (len(api.packages), len(api.classes), n_funcs, args.out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
