#pragma once
// A character on a map as the scripts see it: an anchor node under a parent, one model per
// action of which one plays at a time, moves toward a point over a time, facing by mirroring,
// a name label above the figure, a return to the default action after each action, a final
// action that ends in death (fade out and hide), and motion along another object's path.
// Not a node itself. Main thread only.
#include <string>
#include <vector>

#include "engine/Geometry.h"
#include "engine/Object.h"
#include "proto/anim.pb.h"

namespace engine {
class Node;
class Sprite;
}  // namespace engine
class TLAnimation;
class TLLabelRichTex;
class TLModel;
class TLMoveToEx;

class TLMoveObject : public engine::Object {
 public:
  // Autoreleased, with one more reference that is the scripts' (releaseTLMoveObject drops it).
  static TLMoveObject* newTLMoveObject(engine::Node* parent, int actionCount);
  static void releaseTLMoveObject(TLMoveObject* object);

  // Both handlers (references) are owned from here on.
  void MoveToByTime(const engine::Point& point, float duration, int endHandler, int stepHandler);
  void StopMoving();
  void SetDir(const engine::Point& point);
  void DoDeath();
  void PlayAction(int action, int loops, int mode = -1);
  void ResetAction(unsigned long mode);  // end of an action's play
  void DisappearEndEvent();              // end of the death fade
  float GetActionTime(int action);
  void PlayAnimationFromMoveObject(TLMoveObject* source, int action, float duration, int endHandler,
                                   int stepHandler);
  void ActionFreeze();
  void RegisterPreCallScript(int handler);
  void UnRegisterPreCallScript();
  engine::Rect GetCollideRect();
  engine::Node* GetObjectNode() const { return m_pObjectNode; }
  engine::Sprite* GetShadowSprite() const { return nullptr; }
  void SetIsVisible(bool visible);
  bool GetIsVisible() const;
  void SetPosition(const engine::Point& point);
  engine::Point GetPosition() const;
  void SetMoveObjectScaleX(float scale);
  void SetMoveObjectScaleY(float scale);
  void SetResID(int id);
  int GetResID() const { return m_nResID; }
  void SetName(const char* name);
  const char* GetName() const { return m_strName.c_str(); }
  void SetHeadIcon(int /*icon*/) {}
  TLModel* LoadAction(int action, const char* symbolName);
  void SetDefaultAction(int action, int loops = -1);
  int GetDefaultAction() const { return m_nDefaultAction; }
  void SetMoveSpeed(float speed) { m_fMoveSpeed = speed; }
  float GetMoveSpeed() const { return m_fMoveSpeed; }
  void SetMCScaleX(float scale);
  float GetMCScaleX() const { return m_fMCScaleX; }
  void SetMCScaleY(float scale);
  float GetMCScaleY() const { return m_fMCScaleY; }
  TLModel* GetCurrentMC() const { return m_pCurrentMC; }
  const kivo::Symbol* GetActionSymbol(int action);

  // For tests and tools.
  bool IsLocked() const { return m_bLocked; }
  int GetCurAction() const { return m_nCurAction; }
  int GetCurLoops() const { return m_nCurLoops; }
  int GetCurMode() const { return m_nCurMode; }
  int GetDefaultLoops() const { return m_nDefaultLoops; }
  int GetActionCount() const { return static_cast<int>(m_vecAction.size()); }
  TLModel* GetActionModel(int action) const;
  TLLabelRichTex* GetNameLabel() const { return m_pNameLabel; }
  TLMoveToEx* GetMoveAction() const { return m_pMoveAction; }
  TLAnimation* GetPathAction() const { return m_pPathAction; }

  // Largest action count an object is made with; a larger count is cut to it.
  static constexpr int kMaxActionCount = 4096;

  static float ms_fNameOffsetY;
  static float ms_fIconOffsetY;

 protected:
  TLMoveObject(engine::Node* parent, int actionCount);
  ~TLMoveObject() override;

  engine::Node* m_pObjectNode = nullptr;
  bool m_bLocked = false;
  int m_nResID = 0;
  std::string m_strName;
  TLLabelRichTex* m_pNameLabel = nullptr;
  int m_nDefaultAction = 0;
  int m_nCurAction = 0;
  int m_nCurLoops = -2;
  int m_nCurMode = -2;
  float m_fMoveSpeed = 400.0f;
  TLModel* m_pCurrentMC = nullptr;
  std::vector<TLModel*> m_vecAction;
  float m_fMCScaleX = 1.0f;
  float m_fMCScaleY = 1.0f;
  TLMoveToEx* m_pMoveAction = nullptr;
  TLAnimation* m_pPathAction = nullptr;
  int m_nPreCallHandler = 0;
  int m_nDefaultLoops = -1;
};
