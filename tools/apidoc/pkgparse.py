"""Reads tolua++ package files into a model of the script API.

The model keeps what a script sees: the script name of every class, function, constant and
property (after any "@ alias" rename), the C++ types of arguments and results, defaults, and
the one-line comment of each declaration (a // comment on its line or on the lines right
before it). Verbatim C code ($ lines), embedded Lua ($[ ... $]) and preprocessor lines other
than #define are skipped, as the binding generator skips them.
"""

import os
import re

QUALIFIERS = {"static", "virtual", "inline", "extern", "explicit", "tolua_outside",
              "tolua_readonly", "tolua_property", "TOLUA_TEMPLATE_BIND", "mutable", "volatile"}


class ParseError(Exception):
    pass


class Type:
    """A C++ type as the binding sees it: base name, const, pointer depth, reference."""

    def __init__(self, text):
        self.text = " ".join(text.split())
        toks = re.findall(r"[A-Za-z_][\w:]*|\*|&", self.text)
        self.const = "const" in toks
        self.ptr = toks.count("*")
        self.ref = "&" in toks
        words = [t for t in toks if t not in ("const", "*", "&") and t not in QUALIFIERS]
        self.base = " ".join(words)

    def __repr__(self):
        return self.text


class Param:
    def __init__(self, type_, name, default=None, array=None, vararg=False):
        self.type = type_
        self.name = name
        self.default = default
        self.array = array
        self.vararg = vararg


class Function:
    def __init__(self, name, cname, ret, params, static, comment, kind="function", line=0):
        self.name = name          # script name
        self.cname = cname        # C++ name
        self.ret = ret            # Type or None (constructors)
        self.params = params
        self.static = static
        self.comment = comment
        self.kind = kind          # function, constructor, destructor, operator
        self.line = line
        self.package = None


class Variable:
    def __init__(self, name, type_, static, readonly, comment, array=None):
        self.name = name
        self.type = type_
        self.static = static
        self.readonly = readonly
        self.comment = comment
        self.array = array
        self.package = None


class Constant:
    def __init__(self, name, cname, value, comment, group=None):
        self.name = name
        self.cname = cname
        self.value = value        # text of the value when known, else None
        self.comment = comment
        self.group = group        # the heading comment of a run of constants
        self.package = None


class Scope:
    """A class, a namespace/module or the global scope."""

    def __init__(self, name, kind, bases=(), comment=None):
        self.name = name
        self.kind = kind          # class, module, global
        self.bases = list(bases)
        self.comment = comment
        self.functions = []
        self.variables = []
        self.constants = []
        self.scopes = []
        self.package = None

    def members(self):
        return self.functions + self.variables + self.constants


class Package:
    def __init__(self, path, label):
        self.path = path
        self.label = label        # file name without extension
        self.root = Scope("", "global")
        self.enums = set()
        self.typedefs = {}
        self.includes = []        # headers named in $#include lines
        self.warnings = []


# ---------------------------------------------------------------------------------------------
# Lines: code and comments apart, $-blocks and preprocessor lines dropped.

def _split_comment(line):
    """Code and // comment of one line, with quotes respected."""
    quote = None
    i = 0
    while i < len(line):
        c = line[i]
        if quote:
            if c == "\\":
                i += 1
            elif c == quote:
                quote = None
        elif c in "\"'":
            quote = c
        elif line.startswith("//", i):
            return line[:i], line[i + 2:].strip()
        i += 1
    return line, None


def read_lines(path, seen=None, depth=0, follow=True):
    """(file, line number, code, comment) of a package and the packages it pulls in."""
    if depth > 32:
        raise ParseError("%s: $pfile nesting too deep" % path)
    seen = seen if seen is not None else set()
    real = os.path.realpath(path)
    if real in seen:
        return [], []
    seen.add(real)
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    # /* */ comments: kept as comment text on their first line
    out = []
    includes = []
    in_lua = False
    in_block = False
    for n, raw in enumerate(text.split("\n"), 1):
        line = raw.rstrip("\r")
        if in_block:
            end = line.find("*/")
            if end < 0:
                continue
            line = line[end + 2:]
            in_block = False
        stripped = line.strip()
        if in_lua:
            if stripped.startswith("$]"):
                in_lua = False
            continue
        if stripped.startswith("$["):
            in_lua = "$]" not in stripped[2:]
            continue
        if stripped.startswith("$pfile") or stripped.startswith("$ifile"):
            m = re.match(r'\$[pi]file\s*[<"]([^">]+)[">]', stripped)
            if m and follow:
                sub = m.group(1)
                if not os.path.isabs(sub):
                    sub = os.path.join(os.path.dirname(path), sub)
                sub_lines, sub_includes = read_lines(sub, seen, depth + 1)
                out.extend(sub_lines)
                includes.extend(sub_includes)
            continue
        if stripped.startswith("$"):
            m = re.match(r'\$#\s*include\s*[<"]([^">]+)[">]', stripped)
            if m:
                includes.append(m.group(1))
            continue
        # block comments inside a line
        while "/*" in line:
            start = line.find("/*")
            end = line.find("*/", start + 2)
            if end < 0:
                line = line[:start]
                in_block = True
                break
            line = line[:start] + " " + line[end + 2:]
        code, comment = _split_comment(line)
        s = code.strip()
        if s.startswith("#") and not re.match(r"#\s*define\b", s):
            code = ""
        out.append((path, n, code, comment))
    return out, includes


# ---------------------------------------------------------------------------------------------
# Tokens

TOKEN = re.compile(r"""
    (?P<ws>\s+)
  | (?P<define>\#\s*define\b)
  | (?P<str>"(?:\\.|[^"\\])*"|'(?:\\.|[^'\\])*')
  | (?P<num>-?(?:0[xX][0-9a-fA-F]+|\d+\.?\d*(?:[eE][-+]?\d+)?|\.\d+)[uUlLfF]*)
  | (?P<id>[A-Za-z_]\w*(?:\s*::\s*~?[A-Za-z_]\w*)*)
  | (?P<op>::|\.\.\.|->|<<|>>|[-+*/%^&|!=<>]=|&&|\|\||[{}()\[\];:,@=*&<>~.+\-/!%^|?])
""", re.VERBOSE)


class Tok:
    __slots__ = ("kind", "text", "file", "line")

    def __init__(self, kind, text, file, line):
        self.kind, self.text, self.file, self.line = kind, text, file, line

    def __repr__(self):
        return self.text


def tokenize(lines):
    toks = []
    for file, n, code, _ in lines:
        pos = 0
        is_define = False
        while pos < len(code):
            m = TOKEN.match(code, pos)
            if not m:
                raise ParseError("%s:%d: cannot read %r" % (file, n, code[pos:pos + 20]))
            pos = m.end()
            kind = m.lastgroup
            if kind == "ws":
                continue
            text = m.group(kind)
            if kind == "id":
                text = re.sub(r"\s+", "", text)
            if kind == "define":
                is_define = True
                text = "#define"
            toks.append(Tok(kind, text, file, n))
        if is_define:
            toks.append(Tok("eol", "", file, n))
    return toks


# ---------------------------------------------------------------------------------------------
# Comments of declarations

class Comments:
    def __init__(self, lines):
        self.trailing = {}
        self.before = {}
        pending = []
        for file, n, code, comment in lines:
            key = (file, n)
            if code.strip():
                if comment:
                    self.trailing[key] = comment
                if pending:
                    self.before[key] = pending
                pending = []
            elif comment is not None:
                if comment:
                    pending = pending + [comment]
            else:
                pending = []  # a blank line ends a comment run

    def of(self, first, last):
        """The one-line comment of a declaration spanning lines first..last."""
        for key in (last, first):
            if key in self.trailing:
                return self.trailing[key]
        if first in self.before:
            return " ".join(self.before[first])
        return None

    def heading(self, first):
        """A comment run before a declaration: a group heading for a run of constants."""
        if first in self.before:
            return " ".join(self.before[first])
        return None


# ---------------------------------------------------------------------------------------------
# Parser

class Parser:
    def __init__(self, package, toks, comments):
        self.pkg = package
        self.toks = toks
        self.i = 0
        self.comments = comments

    def peek(self, k=0):
        j = self.i + k
        return self.toks[j] if j < len(self.toks) else None

    def next(self):
        t = self.peek()
        if t is None:
            raise ParseError("%s: unexpected end of package" % self.pkg.path)
        self.i += 1
        return t

    def expect(self, text):
        t = self.next()
        if t.text != text:
            raise ParseError("%s:%d: expected '%s', found '%s'" % (t.file, t.line, text, t.text))
        return t

    def warn(self, tok, msg):
        self.pkg.warnings.append("%s:%d: %s" % (tok.file, tok.line, msg))

    def parse(self):
        self.body(self.pkg.root, closing=None)

    def body(self, scope, closing):
        group = None
        while True:
            t = self.peek()
            if t is None:
                if closing:
                    raise ParseError("%s: missing '%s'" % (self.pkg.path, closing))
                return
            if t.text == closing:
                self.next()
                return
            if t.text == ";":
                self.next()
                continue
            if t.text in ("public", "private", "protected") and self.peek(1) and self.peek(1).text == ":":
                self.i += 2
                continue
            if t.text == "#define":
                heading = self.comments.heading((t.file, t.line))
                if heading:
                    group = heading
                self.define(scope, group)
                continue
            if t.text in ("class", "struct", "union"):
                self.klass(scope)
                continue
            if t.text in ("namespace", "module"):
                self.module(scope)
                continue
            if t.text == "enum":
                self.enum(scope)
                continue
            if t.text == "typedef":
                self.typedef()
                continue
            if t.text == "template" or t.text == "using":
                self.skip_statement()
                continue
            group = None
            self.declaration(scope)

    def skip_statement(self):
        depth = 0
        while True:
            t = self.next()
            if t.text in "({[":
                depth += 1
            elif t.text in ")}]":
                depth -= 1
            elif t.text == ";" and depth <= 0:
                return

    def statement_tokens(self):
        """Tokens up to the ';' that ends the statement (a body in braces is skipped)."""
        start = self.i
        depth = 0
        while True:
            t = self.next()
            if t.text in "([":
                depth += 1
            elif t.text in ")]":
                depth -= 1
            elif t.text == "{" and depth == 0:
                # an inline body: skip it
                d = 1
                body_start = self.i - 1
                while d:
                    u = self.next()
                    d += {"{": 1, "}": -1}.get(u.text, 0)
                toks = self.toks[start:body_start]
                if self.peek() is not None and self.peek().text == ";":
                    self.next()
                return toks
            elif t.text == ";" and depth == 0:
                return self.toks[start:self.i - 1]

    def comment_of(self, toks):
        if not toks:
            return None
        return self.comments.of((toks[0].file, toks[0].line), (toks[-1].file, toks[-1].line))

    def define(self, scope, group):
        t = self.next()
        line = []
        while self.peek() is not None and self.peek().kind != "eol":
            line.append(self.next())
        if self.peek() is not None:
            self.next()
        if not line or line[0].kind != "id":
            self.warn(t, "#define without a name")
            return
        cname = line[0].text
        name = cname
        rest = line[1:]
        if rest and rest[0].text == "@" and len(rest) > 1:
            name = rest[1].text
            rest = rest[2:]
        value = " ".join(x.text for x in rest) or None
        # a comment run above a #define heads its group; only a comment on its line is its own
        c = Constant(name, cname, value, self.comments.trailing.get((t.file, t.line)), group)
        scope.constants.append(c)

    def klass(self, scope):
        start = self.next()
        toks = []
        while self.peek() is not None and self.peek().text not in ("{", ";"):
            toks.append(self.next())
        if not toks:
            raise ParseError("%s:%d: class without a name" % (start.file, start.line))
        name = toks[0].text
        bases = []
        if len(toks) > 1 and toks[1].text == ":":
            for tk in toks[2:]:
                if tk.kind == "id" and tk.text not in ("public", "private", "protected", "virtual"):
                    bases.append(tk.text)
        end = self.next()
        if end.text == ";":
            # a forward declaration: an opaque type
            return
        alias = name
        if len(toks) > 2 and toks[1].text == "@":
            alias = toks[2].text
        comment = self.comments.of((start.file, start.line), (start.file, start.line))
        cls = self.find_scope(scope, alias)
        if cls is None:
            cls = Scope(alias, "class", bases, comment)
            cls.cname = name
            scope.scopes.append(cls)
        else:
            if not cls.bases:
                cls.bases = bases
            cls.comment = cls.comment or comment
            cls.reopened = True
        self.body(cls, "}")
        if self.peek() is not None and self.peek().text == ";":
            self.next()

    @staticmethod
    def find_scope(scope, name):
        for s in scope.scopes:
            if s.name == name:
                return s
        return None

    def module(self, scope):
        start = self.next()
        name = self.next().text
        self.expect("{")
        mod = self.find_scope(scope, name)
        if mod is None:
            mod = Scope(name, "module", (), self.comments.of((start.file, start.line), (start.file, start.line)))
            scope.scopes.append(mod)
        self.body(mod, "}")

    def enum(self, scope):
        start = self.next()
        name = None
        if self.peek().kind == "id":
            name = self.next().text
        if self.peek().text != "{":
            self.skip_statement()
            return
        self.next()
        if name:
            self.pkg.enums.add(name)
        value = -1
        exact = True
        while True:
            t = self.next()
            if t.text == "}":
                break
            if t.text == ",":
                continue
            cname = t.text
            alias = cname
            expr = None
            while self.peek().text not in (",", "}"):
                u = self.next()
                if u.text == "@":
                    alias = self.next().text
                elif u.text == "=":
                    parts = []
                    while self.peek().text not in (",", "}", "@"):
                        parts.append(self.next().text)
                    expr = " ".join(parts)
            if expr is not None:
                try:
                    value = int(expr, 0)
                    exact = True
                except ValueError:
                    exact = False
                    text = expr
            else:
                value += 1
            shown = str(value) if exact else (text if expr is not None else None)
            c = Constant(alias, cname, shown,
                         self.comments.of((t.file, t.line), (t.file, t.line)), None)
            scope.constants.append(c)
        if self.peek() is not None and self.peek().kind == "id":
            self.next()  # enum {...} name;
        if self.peek() is not None and self.peek().text == ";":
            self.next()

    def typedef(self):
        self.next()
        toks = self.statement_tokens()
        if len(toks) >= 2:
            self.pkg.typedefs[toks[-1].text] = " ".join(t.text for t in toks[:-1])

    def declaration(self, scope):
        toks = self.statement_tokens()
        if not toks:
            return
        comment = self.comment_of(toks)
        # a function: a '(' at depth 0 that is not an array dimension
        paren = None
        depth = 0
        for k, tk in enumerate(toks):
            if tk.text == "(" and depth == 0:
                paren = k
                break
            if tk.text in "<[":
                depth += 1
            elif tk.text in ">]":
                depth -= 1
        if paren is None:
            self.variable(scope, toks, comment)
        else:
            self.function(scope, toks, paren, comment)

    def variable(self, scope, toks, comment):
        words = [t.text for t in toks]
        static = "static" in words
        readonly = "tolua_readonly" in words or ("const" in words and "*" not in words[:words.index("const") + 2])
        # name [@ alias] [[N]] [= value]
        cut = len(toks)
        for k, tk in enumerate(toks):
            if tk.text in ("=", "["):
                cut = k
                break
        array = None
        if cut < len(toks) and toks[cut].text == "[":
            array = toks[cut + 1].text if cut + 1 < len(toks) else ""
        head = toks[:cut]
        alias = None
        if len(head) >= 3 and head[-2].text == "@":
            alias = head[-1].text
            head = head[:-2]
        if len(head) < 2:
            self.warn(toks[0], "declaration not understood: %s" % " ".join(words))
            return
        cname = head[-1].text
        type_ = Type(" ".join(t.text for t in head[:-1] if t.text not in QUALIFIERS))
        v = Variable(alias or cname, type_, static, readonly, comment, array)
        v.cname = cname
        scope.variables.append(v)

    def function(self, scope, toks, paren, comment):
        head = toks[:paren]
        # matching ')'
        depth = 0
        close = None
        for k in range(paren, len(toks)):
            if toks[k].text == "(":
                depth += 1
            elif toks[k].text == ")":
                depth -= 1
                if depth == 0:
                    close = k
                    break
        if close is None:
            raise ParseError("%s:%d: unbalanced '('" % (toks[0].file, toks[0].line))
        words = [t.text for t in head]
        static = "static" in words
        head = [t for t in head if t.text not in QUALIFIERS]
        alias = None
        if len(head) >= 3 and head[-2].text == "@":
            alias = head[-1].text
            head = head[:-2]
        kind = "function"
        opname = None
        texts = [t.text for t in head]
        if "operator" in texts:
            k = texts.index("operator")
            opname = "".join(texts[k + 1:])
            if not opname and toks[paren].text == "(" and toks[paren + 1].text == ")":
                opname = "()"
            cname = "operator" + opname
            ret = Type(" ".join(texts[:k]))
            kind = "operator"
        elif len(head) >= 2 and head[-2].text == "~":
            cname = "~" + head[-1].text
            ret = None
            kind = "destructor"
        elif head and head[-1].text.startswith("~"):
            cname = head[-1].text
            ret = None
            kind = "destructor"
        elif len(head) == 1 and scope.kind == "class" and head[0].text in (scope.name, getattr(scope, "cname", scope.name)):
            cname = head[0].text
            ret = None
            kind = "constructor"
        else:
            if len(head) < 2:
                self.warn(toks[0], "function not understood: %s" % " ".join(t.text for t in toks))
                return
            cname = head[-1].text
            ret = Type(" ".join(texts[:-1]))
        params = self.params(toks[paren + 1:close])
        f = Function(alias or cname, cname, ret, params, static, comment, kind, toks[0].line)
        f.opname = opname
        scope.functions.append(f)

    def params(self, toks):
        groups = []
        cur = []
        depth = 0
        for t in toks:
            if t.text in "(<[{":
                depth += 1
            elif t.text in ")>]}":
                depth -= 1
            if t.text == "," and depth == 0:
                groups.append(cur)
                cur = []
            else:
                cur.append(t)
        if cur:
            groups.append(cur)
        out = []
        for n, g in enumerate(groups):
            texts = [t.text for t in g]
            if texts == ["void"]:
                continue
            if texts == ["..."]:
                out.append(Param(Type("lua_Object"), "...", vararg=True))
                continue
            default = None
            if "=" in texts:
                k = texts.index("=")
                default = " ".join(texts[k + 1:])
                g, texts = g[:k], texts[:k]
            array = None
            if "[" in texts:
                k = texts.index("[")
                array = "".join(texts[k + 1:-1])
                g, texts = g[:k], texts[:k]
            # the name is the last identifier when a type stands before it
            if len(g) >= 2 and g[-1].kind == "id" and texts[-1] not in ("const",) and not _is_type_word(texts[-1], texts[:-1]):
                name = texts[-1]
                type_text = " ".join(texts[:-1])
            else:
                name = "arg%d" % (n + 1)
                type_text = " ".join(texts)
            out.append(Param(Type(type_text), name, default, array))
        return out


def _is_type_word(word, before):
    """Whether the last word of an unnamed parameter is part of its type (unsigned int, ...)."""
    if word in ("int", "long", "short", "char", "double", "float", "bool") and \
            all(w in ("unsigned", "signed", "long", "short", "const") for w in before):
        return True
    return False


def pfiles(path):
    """The packages a composing package pulls in with $pfile, in order."""
    out = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = re.match(r'\s*\$pfile\s*[<"]([^">]+)[">]', line)
            if m:
                sub = m.group(1)
                if not os.path.isabs(sub):
                    sub = os.path.join(os.path.dirname(path), sub)
                out.append(os.path.normpath(sub))
    return out


def parse_package(path, label=None, follow=True):
    label = label or os.path.splitext(os.path.basename(path))[0]
    pkg = Package(path, label)
    lines, includes = read_lines(path, follow=follow)
    pkg.includes = includes
    toks = tokenize(lines)
    Parser(pkg, toks, Comments(lines)).parse()
    return pkg
