#pragma once
// A small class bound by tests/app/data/BindingForms.pkg through the same generation and
// rewriting as the script API, to pin down every argument and result form.
#include <string>

#include "engine/Geometry.h"
#include "engine/Object.h"
#include "engine/script/BindingSupport.h"
#include "engine/script/LuaEngine.h"

class FormProbe : public engine::Object {
 public:
  static FormProbe* create() {
    auto* p = new FormProbe();
    p->autorelease();
    return p;
  }
  ~FormProbe() override { setHandler(0); }

  // Owns the reference, releasing the one it replaces.
  void setHandler(LUA_FUNCTION handler = 0) {
    auto* e = engine::ScriptEngineManager::shared()->getScriptEngine();
    if (m_nHandler && e) e->removeScriptHandler(m_nHandler);
    m_nHandler = handler;
  }
  int getHandler() const { return m_nHandler; }

  // Out-parameters: read from their argument, returned after the result.
  bool measure(const char* text, int* length, float& half) {
    *length = static_cast<int>(std::string(text).size()) + *length;
    half = static_cast<float>(*length) / 2;
    return true;
  }

  const engine::Point& where() const { return m_ptWhere; }
  void moveTo(float x, float y) { m_ptWhere = engine::Point(x, y); }

  std::string describe(int n) { return "int " + std::to_string(n); }
  std::string describe(const char* s) { return std::string("text ") + s; }

  FormProbe* self() { return this; }

  // Numbers as they arrive.
  int asInt(int n) { return n; }
  int asByte(unsigned char b) { return b; }
  double asUnsigned(unsigned int u) { return u; }
  float asFloat(float f) { return f; }
  // Several positions, kinds and defaults in one call: each digit group tells one apart.
  double combine(int a, engine::Object* p, float f, int b);

  engine::Rect mcBoundingBox;
  static inline int ms_nLimit = 3;  // a class variable

 private:
  int m_nHandler = 0;
  engine::Point m_ptWhere;
};

// Classes without properties, one deriving from the other.
class PlainProbe : public engine::Object {
 public:
  static PlainProbe* create() {
    auto* p = new PlainProbe();
    p->autorelease();
    return p;
  }
  virtual int value() { return 1; }
  PlainProbe* self() { return this; }
  int take(PlainProbe* other) { return other ? other->value() : -1; }
};

class PlainChild : public PlainProbe {
 public:
  static PlainChild* create() {
    auto* p = new PlainChild();
    p->autorelease();
    return p;
  }
  int value() override { return 2; }
  int childValue() { return 3; }
};

inline double FormProbe::combine(int a, engine::Object* p, float f, int b) {
  auto* plain = dynamic_cast<PlainProbe*>(p);
  return a + (plain ? plain->value() : 9) * 100 + f + b * 1000.0;
}
