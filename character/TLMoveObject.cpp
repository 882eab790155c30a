/*
 * Keeps a map figure as an object node with one model slot per action, at most one model of them
 * current at a time. PlayAction puts a slot's model under the node and starts it; the model's end
 * comes back through ResetAction, which goes on to the default action or, for mode 0, into the
 * death fade that hides the node. Moves and paths run as actions on the node itself, so a change
 * of model does not interrupt them. Slots, node, label and both motion actions hold references,
 * while m_pCurrentMC is only borrowed.
 */
#include "character/TLMoveObject.h"

#include <cmath>
#include <cstdlib>

#include "UI/text/TLLabelRichTex.h"
#include "character/CharacterNode.h"
#include "character/TLAnimation.h"
#include "character/TLModel.h"
#include "character/TLMoveToEx.h"
#include "character/TLScriptCalls.h"
#include "engine/Action.h"
#include "engine/Log.h"
#include "engine/Node.h"

// Shared by all objects and read when a label is made, so a later change does not shift labels
// already there.
float TLMoveObject::ms_fNameOffsetY = 20.0f;
float TLMoveObject::ms_fIconOffsetY = 60.0f;

TLMoveObject* TLMoveObject::newTLMoveObject(engine::Node* parent, int actionCount) {
  TLMoveObject* o = new TLMoveObject(parent, actionCount);
  o->autorelease();
  o->retain();  // the scripts' reference
  return o;
}

void TLMoveObject::releaseTLMoveObject(TLMoveObject* object) {
  if (!object) return;
  // Stopping can cancel a death fade before its hide, so the node is hidden explicitly. The
  // release comes last because it may destroy the object.
  object->StopMoving();
  object->SetIsVisible(false);
  object->release();
}

TLMoveObject::TLMoveObject(engine::Node* parent, int actionCount) {
  m_pObjectNode = CharacterNode::create();
  m_pObjectNode->retain();
  if (parent) parent->addChild(m_pObjectNode);
  // A negative count must become 0 before the cast to size_t below, where -1 would turn into a
  // huge size.
  if (actionCount < 0) actionCount = 0;
  if (actionCount > kMaxActionCount) {
    engine::log("TLMoveObject: action count %d cut to %d", actionCount, kMaxActionCount);
    actionCount = kMaxActionCount;
  }
  m_vecAction.assign(static_cast<size_t>(actionCount), nullptr);
}

TLMoveObject::~TLMoveObject() {
  engine::safeRelease(m_pMoveAction);
  engine::safeRelease(m_pPathAction);
  StopMoving();
  // A model can outlive this object (a keyframe script of its last update may be what releases
  // it): its end must not come back here.
  std::vector<TLModel*> models = m_vecAction;
  // The current model is added separately because LoadAction may have replaced it in its slot
  // while it was still showing.
  models.push_back(m_pCurrentMC);
  for (TLModel* m : models)
    if (m && m->getPlayEndTarget() == this) m->RegisterPlayEndCallback(nullptr, nullptr, 0);
  for (TLModel*& m : m_vecAction) engine::safeRelease(m);
  m_pCurrentMC = nullptr;
  engine::safeRelease(m_pNameLabel);
  if (m_pObjectNode) {
    m_pObjectNode->removeFromParentAndCleanup(true);
    engine::safeRelease(m_pObjectNode);
  }
  UnRegisterPreCallScript();
}

// ---- actions ----

TLModel* TLMoveObject::GetActionModel(int action) const {
  return action >= 0 && action < static_cast<int>(m_vecAction.size()) ? m_vecAction[action] : nullptr;
}

TLModel* TLMoveObject::LoadAction(int action, const char* symbolName) {
  if (action < 0 || action >= static_cast<int>(m_vecAction.size())) return nullptr;
  // The new model is made before the old one is released, so a symbol that fails to load leaves
  // the slot as it was. A replaced model that is on show stays there until the next PlayAction.
  TLModel* model = TLModel::createWithName(symbolName, true, 1.0f);
  if (!model) return nullptr;
  engine::safeRelease(m_vecAction[action]);
  model->SetPreCallScript(m_nPreCallHandler);
  model->retain();
  m_vecAction[action] = model;
  return model;
}

void TLMoveObject::SetDefaultAction(int action, int loops) {
  m_nDefaultAction = action;
  m_nDefaultLoops = loops;
}

// Mode 0 marks a final action: it locks the object, and every later PlayAction returns at once,
// including the one from ResetAction.
void TLMoveObject::PlayAction(int action, int loops, int mode) {
  if (m_bLocked) return;
  if (mode == 0) m_bLocked = true;
  if (m_pCurrentMC) {
    TLModel* old = m_pCurrentMC;
    m_pCurrentMC = nullptr;
    old->removeFromParentAndCleanup(true);
  }
  // Recorded before the slot is checked. An empty or out-of-range slot shows no model, so no end
  // callback follows to bring the default action back.
  m_nCurAction = action;
  m_nCurLoops = loops;
  m_nCurMode = mode;
  if (action < 0 || action >= static_cast<int>(m_vecAction.size())) return;
  TLModel* model = m_vecAction[action];
  if (!model) return;
  m_pCurrentMC = model;
  m_pObjectNode->addChild(model);
  // SetMCScaleX and SetMCScaleY reach only the current model, so the stored scales are applied
  // again to each one put on show.
  model->setScaleX(m_fMCScaleX);
  model->setScaleY(m_fMCScaleY);
  // The mode travels as the callback's parameter: -1 is widened through long to unsigned long, and
  // ResetAction casts it back to -1.
  model->RegisterPlayEndCallback(this, &TLMoveObject::ResetAction, static_cast<unsigned long>(static_cast<long>(mode)));
  // A reused model may still be marked as playing from its last showing, and start does nothing on
  // such a model.
  model->stop();
  model->play(0, -1, loops, false);
}

void TLMoveObject::ResetAction(unsigned long param) {
  const int mode = static_cast<int>(static_cast<long>(param));
  // The object may be released by a script the default action's first keyframe runs.
  retain();
  // With default action 0 and 0 loops, the end of action 3 still starts action 0; when that ends,
  // both tests fail and nothing restarts. After a final action the lock makes this call do
  // nothing, so the fade runs on the final action's own model.
  if (m_nDefaultLoops != 0 || m_nCurAction != m_nDefaultAction)
    PlayAction(m_nDefaultAction, m_nDefaultLoops, -1);
  // A final action always ends in death, also when it was the default action itself.
  if (mode == 0) DoDeath();
  release();
}

// The fade takes one second on the current model, then the callback hides the whole node, label
// included. With no current model the object is locked but stays visible.
void TLMoveObject::DoDeath() {
  m_bLocked = true;
  if (!m_pCurrentMC) return;
  engine::Action* fade = engine::Sequence::createWithTwoActions(
      engine::FadeOut::create(1.0f), engine::CallFunc::create(this, &TLMoveObject::DisappearEndEvent));
  m_pCurrentMC->runAction(fade);
}

void TLMoveObject::DisappearEndEvent() { SetIsVisible(false); }

void TLMoveObject::ActionFreeze() {
  if (m_pCurrentMC) m_pCurrentMC->cleanup();
}

float TLMoveObject::GetActionTime(int action) {
  TLModel* model = GetActionModel(action);
  return model ? model->getTimeLength(-1) : 0.0f;
}

const kivo::Symbol* TLMoveObject::GetActionSymbol(int action) {
  TLModel* model = GetActionModel(action);
  return model ? model->getSymbolInfo() : nullptr;
}

// ---- moving ----

void TLMoveObject::MoveToByTime(const engine::Point& point, float duration, int endHandler, int stepHandler) {
  // A move whose end handler has run is finishing: a new move asked for from that handler
  // starts afresh instead of retargeting the one the engine is about to drop.
  if (m_pMoveAction && m_pMoveAction->retainCount() > 1 && !m_pMoveAction->hasEnded()) {
    // One reference is this object's own, so a count above 1 means the action is still held
    // elsewhere, normally by the engine running it. The same action is then turned toward the new
    // point.
    m_pMoveAction->resetWithDuration(duration, point, endHandler, stepHandler);
    return;
  }
  engine::safeRelease(m_pMoveAction);
  m_pMoveAction = TLMoveToEx::create(duration, point, endHandler, stepHandler);
  m_pMoveAction->retain();
  m_pObjectNode->runAction(m_pMoveAction);
}

void TLMoveObject::PlayAnimationFromMoveObject(TLMoveObject* source, int action, float duration, int endHandler,
                                               int stepHandler) {
  const kivo::Symbol* symbol = source ? source->GetActionSymbol(action) : nullptr;
  if (!symbol || symbol->anis_size() == 0) {
    // The handlers are owned from the call on, so giving up early must release them too.
    tlscript::ReleaseHandler(endHandler);
    tlscript::ReleaseHandler(stepHandler);
    return;
  }
  // The path is a copy because the keyframes are shifted and the symbol belongs to the source's
  // model. With the source at (300, 200), a keyframe at (10, -5) becomes (310, 195). The origin is
  // read once, so the path does not follow the source afterwards.
  kivo::Animation path = symbol->anis(0);
  const engine::Point origin = source->GetPosition();
  for (kivo::AnimationKeyframe& kf : *path.mutable_keyframes()) {
    kivo::Point* p = kf.mutable_position();
    p->set_x(p->x() + origin.x);
    p->set_y(p->y() + origin.y);
  }
  if (m_pPathAction && m_pPathAction->retainCount() > 1 && !m_pPathAction->hasEnded()) {
    m_pPathAction->resetWithDuration(duration, path, endHandler, stepHandler);
    return;
  }
  engine::safeRelease(m_pPathAction);
  m_pPathAction = TLAnimation::create(duration, path, endHandler, stepHandler);
  m_pPathAction->retain();
  m_pObjectNode->runAction(m_pPathAction);
}

// Freezes the current model as well as the motion, but leaves it on show. End handlers are not
// called for a move cut short here. The -2 values are those of an object that has played nothing
// yet.
void TLMoveObject::StopMoving() {
  if (m_pCurrentMC) m_pCurrentMC->cleanup();
  if (m_pObjectNode) m_pObjectNode->cleanup();
  engine::safeRelease(m_pMoveAction);
  engine::safeRelease(m_pPathAction);
  m_nCurLoops = -2;
  m_nCurMode = -2;
}

void TLMoveObject::SetDir(const engine::Point& point) {
  const engine::Point d = m_pObjectNode->getPosition() - point;
  // At x 100, a point at x 250 gives -150 and scale 1; a point at x 100 or less gives -1. Any
  // other size set through SetMCScaleX is overwritten.
  SetMCScaleX(d.x < 0 ? 1.0f : -1.0f);
}

void TLMoveObject::SetMCScaleX(float scale) {
  m_fMCScaleX = scale;
  if (m_pCurrentMC) m_pCurrentMC->setScaleX(scale);
}

void TLMoveObject::SetMCScaleY(float scale) {
  m_fMCScaleY = scale;
  if (m_pCurrentMC) m_pCurrentMC->setScaleY(scale);
}

// ---- look ----

engine::Rect TLMoveObject::GetCollideRect() {
  // Takes the first loaded slot, not the current model, so the rectangle does not change with the
  // action being played.
  for (TLModel* m : m_vecAction)
    if (m) return m->mcBoundingBox;
  return engine::Rect(0, 0, 64, 128);
}

void TLMoveObject::SetName(const char* name) {
  m_strName = name ? name : "";
  if (m_pNameLabel) {
    m_pNameLabel->setString(m_strName.c_str(), 0);
    return;
  }
  const engine::Rect r = GetCollideRect();
  TLLabelRichTex* label = TLLabelRichTex::create("", 16, engine::Size(0, 0), 49, nullptr, 0, 0, true);
  if (!label) return;
  label->setRichString(m_strName.c_str(), 0);
  // The label is a child of the node and is scaled with it, so its height is corrected. With
  // height 128 and offset 20, y0 is 148; at node scale 1.5 the difference is 74 and the label sits
  // at 148 - 37 = 111. This is worked out only when the label is first made.
  const float y0 = r.size.height + ms_fNameOffsetY;
  const float s = m_pObjectNode->getScaleY();
  const float d = std::fabs(std::trunc(s * y0 - y0));
  label->setPosition(engine::Point(0, y0 - d * 0.5f));
  m_pObjectNode->addChild(label);
  label->retain();
  m_pNameLabel = label;
}

// A new id empties every slot, and LoadAction has to fill them again; the same id keeps the
// models.
void TLMoveObject::SetResID(int id) {
  if (id == m_nResID) return;
  m_nResID = id;
  if (m_pCurrentMC) {
    TLModel* old = m_pCurrentMC;
    m_pCurrentMC = nullptr;
    old->removeFromParentAndCleanup(true);
  }
  for (TLModel*& m : m_vecAction) engine::safeRelease(m);
}

void TLMoveObject::RegisterPreCallScript(int handler) {
  UnRegisterPreCallScript();
  for (TLModel* m : m_vecAction)
    if (m) m->SetPreCallScript(handler);
  m_nPreCallHandler = handler;
}

// The models only borrow the handler number, so theirs are cleared before the reference goes.
// ReleaseHandler then sets the member to 0, which makes a second call harmless.
void TLMoveObject::UnRegisterPreCallScript() {
  if (!m_nPreCallHandler) return;
  for (TLModel* m : m_vecAction)
    if (m) m->SetPreCallScript(0);
  tlscript::ReleaseHandler(m_nPreCallHandler);
}

// ---- the object node ----

void TLMoveObject::SetIsVisible(bool visible) { m_pObjectNode->setVisible(visible); }
bool TLMoveObject::GetIsVisible() const { return m_pObjectNode->isVisible(); }
void TLMoveObject::SetPosition(const engine::Point& point) { m_pObjectNode->setPosition(point); }
engine::Point TLMoveObject::GetPosition() const { return m_pObjectNode->getPosition(); }
// Scales the node with everything under it, name label included, whereas SetMCScaleX touches the
// model alone.
void TLMoveObject::SetMoveObjectScaleX(float scale) { m_pObjectNode->setScaleX(scale); }
void TLMoveObject::SetMoveObjectScaleY(float scale) { m_pObjectNode->setScaleY(scale); }
