#pragma once
// A pair of script functions standing for a tweenable thing: the getter reads a numbered
// property, the setter writes it; the native side never interprets the number. An optional
// destroy handler is called when the target goes. Main thread only.
#include "engine/Object.h"

class TLTweenTarget : public engine::Object {
 public:
  // The references are owned from here on.
  static TLTweenTarget* create(int getter, int setter);
  static TLTweenTarget* createEx(int getter, int setter, int destroyHandler);
  ~TLTweenTarget() override;

  // 0 without getter, on a script error (logged) and for a result that is not a number.
  float GetProperty(int property);
  void SetProperty(int property, float value);

 private:
  TLTweenTarget(int getter, int setter, int destroyHandler)
      : m_nGetter(getter), m_nSetter(setter), m_nDestroyHandler(destroyHandler) {}
  int m_nGetter = 0;
  int m_nSetter = 0;
  int m_nDestroyHandler = 0;
};
