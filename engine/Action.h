#pragma once
// Actions change a node over time. The action manager steps every running action once a
// frame with the frame time and removes it once done. Interval actions see update(t) with t
// going from 0 to 1 as their elapsed time reaches the duration (the time of the first step
// counts); instant actions do their work in one update.
#include <functional>
#include <vector>

#include "engine/Geometry.h"
#include "engine/Object.h"

namespace engine {

class Node;

enum { kActionTagInvalid = -1 };

class Action : public Object {
 public:
  Action() = default;
  ~Action() override;
  virtual Action* copy() const = 0;  // a new autoreleased action with the same settings

  virtual bool isDone() { return true; }
  virtual void startWithTarget(Node* target);
  virtual void stop();  // forgets the target
  virtual void step(float dt) {}
  virtual void update(float t) {}

  Node* getTarget() const { return m_pTarget; }
  void setTarget(Node* target) { m_pTarget = target; }
  Node* getOriginalTarget() const { return m_pOriginalTarget; }
  void setOriginalTarget(Node* target) { m_pOriginalTarget = target; }
  int getTag() const { return m_nTag; }
  void setTag(int tag) { m_nTag = tag; }

 protected:
  Node* m_pTarget = nullptr;
  Node* m_pOriginalTarget = nullptr;
  int m_nTag = kActionTagInvalid;
};

class FiniteTimeAction : public Action {
 public:
  float getDuration() const { return m_fDuration; }
  void setDuration(float d) { m_fDuration = d; }

 protected:
  float m_fDuration = 0;
};

class ActionInterval : public FiniteTimeAction {
 public:
  // A duration of 0 (or less) becomes the smallest positive float so that t stays defined.
  virtual bool initWithDuration(float d);
  float getElapsed() const { return m_fElapsed; }
  bool isDone() override { return m_fElapsed >= m_fDuration; }
  void startWithTarget(Node* target) override;
  void step(float dt) override;

 protected:
  float m_fElapsed = 0;
};

class ActionInstant : public FiniteTimeAction {
 public:
  bool isDone() override { return true; }
  void step(float dt) override { update(1.0f); }
};

// Interval actions.

class Sequence : public ActionInterval {
 public:
  // null entries are skipped; an empty list gives null.
  static Sequence* create(const std::vector<FiniteTimeAction*>& actions);
  static Sequence* createWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two);
  ~Sequence() override;
  bool initWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two);
  Action* copy() const override;
  void startWithTarget(Node* target) override;
  void stop() override;
  void update(float t) override;

 private:
  FiniteTimeAction* m_pActions[2] = {nullptr, nullptr};
  float m_fSplit = 0;
  int m_nLast = -1;
};

class Spawn : public ActionInterval {
 public:
  // Runs the actions side by side; null entries are skipped; an empty list gives null.
  static Spawn* create(const std::vector<FiniteTimeAction*>& actions);
  static Spawn* createWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two);
  ~Spawn() override;
  bool initWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two);
  Action* copy() const override;
  void startWithTarget(Node* target) override;
  void stop() override;
  void update(float t) override;

 private:
  FiniteTimeAction* m_pOne = nullptr;
  FiniteTimeAction* m_pTwo = nullptr;
};

class Repeat : public ActionInterval {
 public:
  static Repeat* create(FiniteTimeAction* action, unsigned int times);  // null action: null
  ~Repeat() override;
  bool initWithAction(FiniteTimeAction* action, unsigned int times);
  Action* copy() const override;
  void startWithTarget(Node* target) override;
  void stop() override;
  void update(float t) override;
  bool isDone() override;
  FiniteTimeAction* getInnerAction() const { return m_pInner; }

 private:
  FiniteTimeAction* m_pInner = nullptr;
  unsigned int m_uTimes = 0;
  unsigned int m_uDone = 0;
  bool m_bInnerRunning = false;
};

class RepeatForever : public ActionInterval {
 public:
  static RepeatForever* create(ActionInterval* action);  // null action: null
  ~RepeatForever() override;
  bool initWithAction(ActionInterval* action);
  Action* copy() const override;
  void startWithTarget(Node* target) override;
  void stop() override;
  void step(float dt) override;
  bool isDone() override { return false; }
  ActionInterval* getInnerAction() const { return m_pInner; }

 private:
  ActionInterval* m_pInner = nullptr;
};

class DelayTime : public ActionInterval {
 public:
  static DelayTime* create(float d);
  Action* copy() const override;
  void update(float t) override {}
};

class MoveTo : public ActionInterval {
 public:
  static MoveTo* create(float d, const Point& position);
  bool initWithDuration(float d, const Point& position);
  Action* copy() const override;
  void startWithTarget(Node* target) override;
  void update(float t) override;

 protected:
  Point m_ptEnd;
  Point m_ptStart;
  Point m_ptDelta;
};

class MoveBy : public ActionInterval {
 public:
  static MoveBy* create(float d, const Point& delta);
  bool initWithDuration(float d, const Point& delta);
  Action* copy() const override;
  void startWithTarget(Node* target) override;
  void update(float t) override;

 protected:
  Point m_ptDelta;
  Point m_ptStart;
};

class ScaleTo : public ActionInterval {
 public:
  static ScaleTo* create(float d, float s);
  static ScaleTo* create(float d, float sx, float sy);
  bool initWithDuration(float d, float sx, float sy);
  Action* copy() const override;
  void startWithTarget(Node* target) override;
  void update(float t) override;

 protected:
  float m_fStartX = 1, m_fStartY = 1, m_fEndX = 1, m_fEndY = 1;
};

class ScaleBy : public ScaleTo {
 public:
  static ScaleBy* create(float d, float s);
  static ScaleBy* create(float d, float sx, float sy);
  Action* copy() const override;
  void startWithTarget(Node* target) override;

 private:
  float m_fByX = 1, m_fByY = 1;
};

// Turns the shorter way round to the angle (degrees).
class RotateTo : public ActionInterval {
 public:
  static RotateTo* create(float d, float angle);
  bool initWithDuration(float d, float angle);
  Action* copy() const override;
  void startWithTarget(Node* target) override;
  void update(float t) override;

 protected:
  float m_fDst = 0, m_fStart = 0, m_fDiff = 0;
};

class RotateBy : public ActionInterval {
 public:
  static RotateBy* create(float d, float angle);
  bool initWithDuration(float d, float angle);
  Action* copy() const override;
  void startWithTarget(Node* target) override;
  void update(float t) override;

 protected:
  float m_fAngle = 0, m_fStart = 0;
};

// Opacity actions act on targets that carry colour and opacity; others are left alone.
class FadeTo : public ActionInterval {
 public:
  static FadeTo* create(float d, uint8_t opacity);
  bool initWithDuration(float d, uint8_t opacity);
  Action* copy() const override;
  void startWithTarget(Node* target) override;
  void update(float t) override;

 protected:
  uint8_t m_cTo = 255;
  uint8_t m_cFrom = 255;
};

class FadeIn : public ActionInterval {
 public:
  static FadeIn* create(float d);
  Action* copy() const override;
  void update(float t) override;
};

class FadeOut : public ActionInterval {
 public:
  static FadeOut* create(float d);
  Action* copy() const override;
  void update(float t) override;
};

class TintTo : public ActionInterval {
 public:
  static TintTo* create(float d, uint8_t r, uint8_t g, uint8_t b);
  Action* copy() const override;
  void startWithTarget(Node* target) override;
  void update(float t) override;

 private:
  Color3B m_tTo, m_tFrom;
};

// Toggles visibility `times` times over the duration; the original visibility comes back
// when it stops.
class Blink : public ActionInterval {
 public:
  static Blink* create(float d, unsigned int times);
  bool initWithDuration(float d, unsigned int times);
  Action* copy() const override;
  void startWithTarget(Node* target) override;
  void stop() override;
  void update(float t) override;

 private:
  unsigned int m_uTimes = 1;
  bool m_bOriginalVisible = true;
};

// Instant actions.

class Show : public ActionInstant {
 public:
  static Show* create();
  Action* copy() const override;
  void update(float t) override;
};

class Hide : public ActionInstant {
 public:
  static Hide* create();
  Action* copy() const override;
  void update(float t) override;
};

class Place : public ActionInstant {
 public:
  static Place* create(const Point& pos);
  Action* copy() const override;
  void update(float t) override;

 private:
  Point m_ptPos;
};

class RemoveSelf : public ActionInstant {
 public:
  static RemoveSelf* create(bool cleanup = true);
  Action* copy() const override;
  void update(float t) override;

 private:
  bool m_bCleanup = true;
};

// Calls a function once each time it runs. The member-function form keeps the object
// alive (retained) as long as the action exists.
class CallFunc : public ActionInstant {
 public:
  using Member = void (Object::*)();
  static CallFunc* create(Object* target, Member fn);
  template <typename T>
  static CallFunc* create(T* target, void (T::*fn)()) {
    return create(static_cast<Object*>(target), static_cast<Member>(fn));
  }
  static CallFunc* create(std::function<void()> fn);
  ~CallFunc() override;
  Action* copy() const override;
  void update(float t) override;
  virtual void execute();

 protected:
  Object* m_pCallTarget = nullptr;
  Member m_pMember = nullptr;
  std::function<void()> m_fnCall;
};

}  // namespace engine
