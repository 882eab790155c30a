#pragma once
// A small JSON value with a bounded reader and a pretty writer, enough for effect descriptions.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace fx {

struct Json {
  enum Type { NUL, BOOL, NUMBER, STRING, ARRAY, OBJECT };
  Type type = NUL;
  bool b = false;
  double n = 0;
  std::string s;
  std::vector<Json> a;
  std::vector<std::pair<std::string, Json>> o;  // in document order

  static Json Bool(bool v) { Json j; j.type = BOOL; j.b = v; return j; }
  static Json Number(double v) { Json j; j.type = NUMBER; j.n = v; return j; }
  static Json String(std::string v) { Json j; j.type = STRING; j.s = std::move(v); return j; }
  static Json Array() { Json j; j.type = ARRAY; return j; }
  static Json Object() { Json j; j.type = OBJECT; return j; }

  const Json* Find(const std::string& key) const;
  Json& Add(const std::string& key, Json v);  // objects
  Json& Push(Json v);                         // arrays
};

// Limits that keep a hostile description from exhausting the tool.
constexpr size_t kMaxJsonBytes = 64u << 20;
constexpr int kMaxJsonDepth = 64;

// False with a message "line L: ..." on malformed text.
bool ParseJson(const std::string& text, Json& out, std::string& error);
std::string WriteJson(const Json& value);

}  // namespace fx
