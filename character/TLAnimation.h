#pragma once
// Moves its target along a motion path of the animation data. The path plays at 12 frames a
// second whatever the action's duration; the duration only decides when the action ends.
// Entering a path keyframe places the target at the keyframe's position and runs its script;
// a motion keyframe tweens the position toward the next one. Step and end go to handlers.
#include "engine/Action.h"
#include "proto/anim.pb.h"

class TLAnimation : public engine::ActionInterval {
 public:
  // The path is copied; both handlers (references, 0 for none) are owned from here on.
  static TLAnimation* create(float duration, const kivo::Animation& path, int endHandler, int stepHandler);
  ~TLAnimation() override;
  bool initWithDuration(float duration, const kivo::Animation& path, int endHandler, int stepHandler);

  void update(float t) override;
  bool isDone() override;
  void startWithTarget(engine::Node* target) override;
  // 0 without keyframes, else the last keyframe's startframe + duration.
  virtual int getFrameCount();
  // Only while the action has a target; a duration of 0 ends at the next step.
  virtual void resetWithDuration(float duration, const kivo::Animation& path, int endHandler, int stepHandler);
  engine::Action* copy() const override;

  bool hasEnded() const { return m_bEnded; }
  const kivo::Animation& getPath() const { return m_path; }
  int getCurKeyframe() const { return m_nCurKeyframe; }

  kivo::Animation m_path;
  int m_nCurKeyframe = -1;
  int m_nFrameRate = 12;
  int m_nEndHandler = 0;
  int m_nStepHandler = 0;

 private:
  bool m_bEnded = false;
};
