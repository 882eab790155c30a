/*
 * Turns JSON text into a tree of Json values and such a tree back into indented text. ParseJson
 * runs a recursive-descent Parser in which Value picks a branch from the first character, and
 * ObjectValue and ArrayValue call back into it for their members. The Parser's methods share one
 * position in the text, which only moves forward, and a false return travels straight up to Run,
 * which adds the line number. WriteJson walks the tree through Write, which recurses in the same
 * way and appends to a single string.
 */
#include "tools/fx/Json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fx {

// Scans in document order and returns null when the key is absent. The pointer goes into the
// vector o, so a later Add may invalidate it.
const Json* Json::Find(const std::string& key) const {
  for (const auto& kv : o)
    if (kv.first == key) return &kv.second;
  return nullptr;
}

// Does not look for an existing key; ObjectValue checks with Find before it calls this. The
// returned reference lasts only until the vector grows again.
Json& Json::Add(const std::string& key, Json v) {
  o.emplace_back(key, std::move(v));
  return o.back().second;
}

Json& Json::Push(Json v) {
  a.push_back(std::move(v));
  return a.back();
}

namespace {

class Parser {
 public:
  explicit Parser(const std::string& t) : m_text(t) {}

  // When this returns false, out may already be partly filled.
  bool Run(Json& out, std::string& error) {
    if (m_text.size() > kMaxJsonBytes) return Fail(error, "description too large");
    SkipSpace();
    if (!Value(out, 0)) return Fail(error, m_error);
    SkipSpace();
    if (m_pos != m_text.size()) return Fail(error, "text after the value");
    return true;
  }

 private:
  bool Fail(std::string& error, const std::string& what) {
    int line = 1;
    for (size_t i = 0; i < m_pos && i < m_text.size(); ++i) line += m_text[i] == '\n';
    error = "line " + std::to_string(line) + ": " + what;
    return false;
  }
  // Keeps the first message, and returns false so that callers can report and leave in one
  // statement.
  bool Error(const char* what) {
    if (m_error.empty()) m_error = what;
    return false;
  }
  // strchr also matches the terminating zero of its set, so the extra test on the character makes
  // a zero byte in the text stop the loop.
  void SkipSpace() {
    while (m_pos < m_text.size() && strchr(" \t\r\n", m_text[m_pos]) && m_text[m_pos]) ++m_pos;
  }
  bool Literal(const char* word) {
    size_t n = strlen(word);
    if (m_text.compare(m_pos, n, word) != 0) return Error("unknown literal");
    m_pos += n;
    return true;
  }

  // The outermost value has depth 0 and each container adds one, so a value at depth 64 is
  // accepted and one at 65 is refused. This bounds the recursion and with it the stack.
  bool Value(Json& out, int depth) {
    if (depth > kMaxJsonDepth) return Error("nesting too deep");
    if (m_pos >= m_text.size()) return Error("unexpected end of text");
    char c = m_text[m_pos];
    if (c == '{') return ObjectValue(out, depth);
    if (c == '[') return ArrayValue(out, depth);
    if (c == '"') {
      out.type = Json::STRING;
      return StringValue(out.s);
    }
    if (c == 't') { out = Json::Bool(true); return Literal("true"); }
    if (c == 'f') { out = Json::Bool(false); return Literal("false"); }
    if (c == 'n') { out = Json(); return Literal("null"); }
    // Any character not handled above lands here too; if it cannot belong to a number, NumberValue
    // finds an empty token and fails.
    return NumberValue(out);
  }

  bool ObjectValue(Json& out, int depth) {
    out = Json::Object();
    ++m_pos;
    SkipSpace();
    if (m_pos < m_text.size() && m_text[m_pos] == '}') { ++m_pos; return true; }
    for (;;) {
      SkipSpace();
      // A comma leads back here, so a trailing comma as in {"a":1,} fails for want of a key.
      if (m_pos >= m_text.size() || m_text[m_pos] != '"') return Error("expected a key");
      std::string key;
      if (!StringValue(key)) return false;
      if (out.Find(key)) return Error("duplicate key");
      SkipSpace();
      if (m_pos >= m_text.size() || m_text[m_pos] != ':') return Error("expected ':'");
      ++m_pos;
      SkipSpace();
      Json v;
      if (!Value(v, depth + 1)) return false;
      out.Add(key, std::move(v));
      SkipSpace();
      if (m_pos < m_text.size() && m_text[m_pos] == ',') { ++m_pos; continue; }
      if (m_pos < m_text.size() && m_text[m_pos] == '}') { ++m_pos; return true; }
      return Error("expected ',' or '}'");
    }
  }

  bool ArrayValue(Json& out, int depth) {
    out = Json::Array();
    ++m_pos;
    SkipSpace();
    if (m_pos < m_text.size() && m_text[m_pos] == ']') { ++m_pos; return true; }
    for (;;) {
      SkipSpace();
      Json v;
      // After a comma a closing bracket is not accepted as a value, so [1,] ends in "bad number".
      if (!Value(v, depth + 1)) return false;
      out.Push(std::move(v));
      SkipSpace();
      if (m_pos < m_text.size() && m_text[m_pos] == ',') { ++m_pos; continue; }
      if (m_pos < m_text.size() && m_text[m_pos] == ']') { ++m_pos; return true; }
      return Error("expected ',' or ']'");
    }
  }

  // Puts the high bits in the lead byte and six bits in each byte after it: 0xE9 becomes 0xC3
  // 0xA9, since 0xE9 >> 6 is 3 and 0xE9 & 0x3F is 0x29.
  static void AppendUtf8(std::string& s, unsigned cp) {
    if (cp < 0x80) {
      s += static_cast<char>(cp);
    } else if (cp < 0x800) {
      s += static_cast<char>(0xC0 | (cp >> 6));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      s += static_cast<char>(0xE0 | (cp >> 12));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (cp >> 18));
      s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // The length is checked up front, so the loop needs no bounds test. The first digit ends up in
  // the top four bits: 00e9 gives 0xE9.
  bool Hex4(unsigned& v) {
    if (m_pos + 4 > m_text.size()) return Error("short \\u escape");
    v = 0;
    for (int i = 0; i < 4; ++i) {
      char c = m_text[m_pos++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
      else return Error("bad \\u escape");
    }
    return true;
  }

  bool StringValue(std::string& out) {
    ++m_pos;  // opening quote
    out.clear();
    while (m_pos < m_text.size()) {
      unsigned char c = static_cast<unsigned char>(m_text[m_pos++]);
      if (c == '"') return true;
      if (c < 0x20) return Error("control character in string");
      if (c != '\\') { out += static_cast<char>(c); continue; }
      // A backslash as the last character leaves the loop and is reported as an unterminated
      // string.
      if (m_pos >= m_text.size()) break;
      char e = m_text[m_pos++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned cp;
          if (!Hex4(cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00 && m_text.compare(m_pos, 2, "\\u") == 0) {
            m_pos += 2;
            unsigned lo;
            if (!Hex4(lo)) return false;
            if (lo < 0xDC00 || lo > 0xDFFF) return Error("bad surrogate pair");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          AppendUtf8(out, cp);
          break;
        }
        default: return Error("bad escape");
      }
    }
    return Error("unterminated string");
  }

  // Gathers a run of at most 64 number characters and leaves the grammar to strtod, which must use
  // up the whole run: 1-2 is collected in full, but strtod stops after the 1, so it is refused.
  // isfinite turns away values such as 1e999 that overflow to infinity.
  bool NumberValue(Json& out) {
    size_t start = m_pos;
    if (m_pos < m_text.size() && m_text[m_pos] == '-') ++m_pos;
    while (m_pos < m_text.size() && strchr("0123456789.eE+-", m_text[m_pos]) && m_text[m_pos]) ++m_pos;
    if (m_pos == start || m_pos - start > 64) return Error("bad number");
    std::string token = m_text.substr(start, m_pos - start);
    char* end = nullptr;
    double v = strtod(token.c_str(), &end);
    if (end != token.c_str() + token.size() || !std::isfinite(v)) return Error("bad number");
    out = Json::Number(v);
    return true;
  }

  // A reference, not a copy: the string must outlive the parser, as it does in ParseJson.
  const std::string& m_text;
  size_t m_pos = 0;
  std::string m_error;
};

void WriteString(std::string& out, const std::string& s) {
  out += '"';
  // Reading as unsigned char keeps bytes from 0x80 up out of the c < 0x20 branch, which they would
  // enter as negative values where char is signed. UTF-8 sequences thus pass through unchanged.
  for (unsigned char c : s) {
    if (c == '"') out += "\\\"";
    else if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

void WriteNumber(std::string& out, double v) {
  char buf[40];
  if (v == std::trunc(v) && std::fabs(v) < 1e15) {
    snprintf(buf, sizeof buf, "%.0f", v);
  } else {
    // Shortest text that reads back as the same float (effect numbers are floats).
    for (int precision = 6; precision <= 17; ++precision) {
      // The float nearest 0.1 is 0.10000000149... as a double, but six digits give 0.1, which
      // reads back as the same float, so the loop stops at once.
      snprintf(buf, sizeof buf, "%.*g", precision, v);
      if (static_cast<float>(strtod(buf, nullptr)) == static_cast<float>(v)) break;
    }
  }
  out += buf;
}

bool Scalar(const Json& j) { return j.type != Json::ARRAY && j.type != Json::OBJECT; }

// The caller has already placed the cursor where the value starts, so pad is used just for the
// lines of members and the closing bracket.
void Write(std::string& out, const Json& j, int indent) {
  std::string pad(static_cast<size_t>(indent) * 2, ' ');
  switch (j.type) {
    case Json::NUL: out += "null"; break;
    case Json::BOOL: out += j.b ? "true" : "false"; break;
    case Json::NUMBER: WriteNumber(out, j.n); break;
    case Json::STRING: WriteString(out, j.s); break;
    case Json::ARRAY: {
      // An array of scalars stays on one line, as [1, 2, 3]; a single nested array or object puts
      // each element on its own line. An empty array counts as flat and becomes [].
      bool flat = true;
      for (const Json& e : j.a) flat = flat && Scalar(e);
      if (flat) {
        out += '[';
        for (size_t i = 0; i < j.a.size(); ++i) {
          if (i) out += ", ";
          Write(out, j.a[i], indent);
        }
        out += ']';
        break;
      }
      out += "[\n";
      for (size_t i = 0; i < j.a.size(); ++i) {
        out += pad + "  ";
        Write(out, j.a[i], indent + 1);
        out += i + 1 < j.a.size() ? ",\n" : "\n";
      }
      out += pad + "]";
      break;
    }
    case Json::OBJECT: {
      if (j.o.empty()) {
        out += "{}";
        break;
      }
      out += "{\n";
      for (size_t i = 0; i < j.o.size(); ++i) {
        out += pad + "  ";
        WriteString(out, j.o[i].first);
        out += ": ";
        Write(out, j.o[i].second, indent + 1);
        out += i + 1 < j.o.size() ? ",\n" : "\n";
      }
      out += pad + "}";
      break;
    }
  }
}

}  // namespace

bool ParseJson(const std::string& text, Json& out, std::string& error) {
  Parser p(text);
  return p.Run(out, error);
}

std::string WriteJson(const Json& value) {
  std::string out;
  Write(out, value, 0);
  out += '\n';
  return out;
}

}  // namespace fx
