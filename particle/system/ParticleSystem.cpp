/*
 * Advances an effect in fixed steps and draws it. Init copies settings from a shared
 * ParticleSystemData and builds a Generator for each of its generator definitions; update turns
 * frame time into steps, moves the clock and handles looping and the end, and draw sets up the
 * transform for each generator. Generators are built on pointers into the definition, so they are
 * deleted before its reference count is given up. At the end, update notifies the listener and the
 * script handler and clears m_bPlaying; the following update removes the node.
 */
#include "particle/system/ParticleSystem.h"

#include "engine/MatrixStack.h"
#include "engine/gl/GLProgram.h"
#include "engine/gl/GLStateCache.h"
#include "engine/gl/ShaderCache.h"
#include "engine/script/LuaEngine.h"
#include "particle/Generator.h"
#include "particle/GeneratorData.h"
#include "particle/ParticleSystemData.h"
#include "particle/ParticleUtil.h"
#include "particle/system/ParticleSystemManager.h"

engine::GLProgram* ParticleSystem::shader = nullptr;
bool ParticleSystem::shaderInitialized = false;

namespace {

engine::LuaEngine* scriptEngine() { return engine::ScriptEngineManager::shared()->getScriptEngine(); }

// The effect's length: the latest moment any generator still shows a particle.
float timeLengthOf(const ParticleSystemData& data) {
  float length = 0.0f;
  bool any = false;
  for (const auto& g : data.m_vecGenerators) {
    // With delay 1, duration 2 and life span 0.5, t is 3.5: a particle born at the very end still
    // lives its full span.
    float t = 0.0f;
    if (g->m_pBehaviour) t += g->m_pBehaviour->m_fDelay + g->m_pBehaviour->m_fDuration;
    if (g->m_pParticleBehaviour) t += g->m_pParticleBehaviour->m_fLifeSpan;
    if (!any || t > length) length = t;
    any = true;
  }
  return length;
}

}  // namespace

ParticleSystem::ParticleSystem() = default;

ParticleSystem::~ParticleSystem() {
  ReleaseHandler(m_nPlayEndHandler);
  m_nPlayEndHandler = 0;
  DeleteGenerators();
  ReleaseData();
}

void ParticleSystem::ReleaseHandler(int handler) {
  if (handler == 0) return;
  if (engine::LuaEngine* e = scriptEngine()) e->removeScriptHandler(handler);
}

void ParticleSystem::DeleteGenerators() {
  for (Generator* g : m_vecGenerators) delete g;  // the particles go back to the pool
  m_vecGenerators.clear();
}

void ParticleSystem::ReleaseData() {
  // Only the count drops. The manager keeps the definition, and at count 0 LoadData may replace
  // it.
  if (m_pData) --m_pData->m_nReferenceCount;
  m_pData = nullptr;
}

// Adds to m_vecGenerators without emptying it, so the list has to be empty beforehand, as it is in
// Reset. A name without a usable definition leaves the system with no data and no new generators.
void ParticleSystem::Init(const char* name) {
  ReleaseData();
  ParticleSystemData* data = ParticleSystemManager::sharedParticleSystemManager()->GetData(name);
  if (!data) return;
  for (const auto& def : data->m_vecGenerators) {
    Generator* g = new Generator(def.get());
    g->CreateParticleSpaces();
    m_vecGenerators.push_back(g);
  }
  m_fTimeLength = timeLengthOf(*data);
  m_strName = data->m_strName;
  m_fAnchorX = data->m_fAnchorX;
  m_fAnchorY = data->m_fAnchorY;
  m_bLoop = data->m_bLoop;
  m_pData = data;
  ++m_pData->m_nReferenceCount;
}

void ParticleSystem::SetPosition(float x, float y) {
  m_fEmitterX = x;
  m_fEmitterY = y;
}

void ParticleSystem::GetPosition(float* x, float* y) const {
  if (x) *x = m_fEmitterX;
  if (y) *y = m_fEmitterY;
}

void ParticleSystem::SetScale(float sx, float sy) {
  m_fEmitterScaleX = sx;
  m_fEmitterScaleY = sy;
}

void ParticleSystem::registerPlayEndCallbackHandler(int handler) {
  // Registering the same handler again must not release it, or the stored number would name a
  // removed handler.
  if (handler == m_nPlayEndHandler) return;
  ReleaseHandler(m_nPlayEndHandler);
  m_nPlayEndHandler = handler;
}

void ParticleSystem::unregisterPlayEndCallbackHandler() {
  ReleaseHandler(m_nPlayEndHandler);
  m_nPlayEndHandler = 0;
}

void ParticleSystem::callPlayEndCallbackHandler() {
  if (m_nPlayEndHandler == 0) return;
  if (engine::LuaEngine* e = scriptEngine()) e->getLuaStack()->executeFunctionByHandler(m_nPlayEndHandler, 0);
}

// Counts every generator, drawn or not, so an index here matches the generator's; getTextureName
// gives null for one without render data.
int ParticleSystem::getTextureCount() const {
  return m_pData ? static_cast<int>(m_pData->m_vecGenerators.size()) : 0;
}

const char* ParticleSystem::getTextureName(int i) const {
  if (!m_pData || i < 0 || i >= getTextureCount()) return nullptr;
  const GeneratorData& g = *m_pData->m_vecGenerators[static_cast<size_t>(i)];
  return g.m_pRender ? g.m_pRender->m_strTexture.Data() : nullptr;
}

void ParticleSystem::ReBroadcast() {
  m_fTime = 0.0f;
  for (Generator* g : m_vecGenerators)
    if (g->m_pData && g->m_pData->m_pBehaviour && !g->m_pData->m_pBehaviour->m_bLoop) g->Reset();
}

void ParticleSystem::Reset(const char* name) {
  DeleteGenerators();
  // Whoever wants to go on listening has to call SetListener again after Reset.
  m_pListener = nullptr;
  m_fTime = 0.0f;
  m_fTimeLength = kDefaultTimeLength;
  m_bPlaying = true;
  m_fStepAccumulator = 0.0f;
  m_fAnchorX = m_fAnchorY = 0.0f;
  m_nRepeatCount = INT_MAX;
  // Loop and name stay as they were unless the definition sets them; Init drops the old one.
  Init(name);
}

void ParticleSystem::update(float dt) {
  if (!m_bPlaying) {
    DeleteGenerators();
    retain();  // the parent may hold the last reference
    removeFromParentAndCleanup(true);
    unscheduleUpdate();
    release();
    return;
  }
  if (m_pListener && m_fTime == 0.0f) m_pListener->OnPlayStart();
  m_fStepAccumulator += dt;
  // An update of 0.08 s runs two steps of 1/30 s and carries about 0.013 s over to the next call.
  while (m_fStepAccumulator >= kStep) {
    m_fStepAccumulator -= kStep;
    m_fTime += kStep;
    if (m_fTime > m_fTimeLength) {
      // The count is the number of plays: with looping on, 3 goes to 2 and then 1 with a restart
      // each time, then to 0 and the effect ends.
      if (m_nRepeatCount != 0) --m_nRepeatCount;
      if (m_bLoop && m_nRepeatCount != 0) {
        // Keeps the overshoot past the end instead of starting at 0, so repeated loops do not
        // drift.
        m_fTime = ParticleUtil::RemFloat(m_fTime, m_fTimeLength);
        for (Generator* g : m_vecGenerators)
          if (g->m_pData && g->m_pData->m_pBehaviour && !g->m_pData->m_pBehaviour->m_bLoop) g->Reset();
      } else {
        // The handler may drop the last outside reference to this node: keep it for the call.
        retain();
        if (m_pListener) m_pListener->OnPlayEnd(this);
        callPlayEndCallbackHandler();
        m_bPlaying = false;
        m_fStepAccumulator = 0.0f;
        release();
        return;
      }
    }
    for (Generator* g : m_vecGenerators) {
      // The world-space y is negated because draw flips that axis: emitter y 10 at scale 2 gives
      // an offset of -20, which the flip turns into +20.
      if (g->m_pData && g->m_pData->m_bWorldSpace)
        g->m_kOffset.Set(m_fEmitterX * m_fEmitterScaleX, -m_fEmitterY * m_fEmitterScaleY, 0.0f);
      else
        g->m_kOffset.Set(0.0f, 0.0f, 0.0f);
      g->OnUpdate(kStep);
    }
  }
}

void ParticleSystem::draw() {
  if (!shaderInitialized) {
    shader = engine::ShaderCache::getInstance()->programForKey(engine::kShader_PositionTextureColor);
    engine::safeRetain(shader);  // kept for the run: the cache may be purged under us
    shaderInitialized = true;
  }
  if (m_bPlaying && shader) {
    engine::MatrixStack* ms = engine::MatrixStack::current();
    for (Generator* g : m_vecGenerators) {
      ms->pushModelView();
      // World-space generators already have the emitter position in m_kOffset; applying it here
      // too would count it twice.
      if (!(g->m_pData && g->m_pData->m_bWorldSpace)) {
        ms->translate(m_fEmitterX, m_fEmitterY, 0.0f);
        ms->scale(m_fEmitterScaleX, m_fEmitterScaleY, 1.0f);
      }
      ms->scale(1.0f, -1.0f, 1.0f);  // effect coordinates grow downwards
      g->OnRender(-m_fAnchorX, -m_fAnchorY);
      ms->popModelView();
    }
  }
  // OnRender changes the blend function with direct GL calls, so the state cache has to put its
  // own setting back.
  engine::GLStateCache::getInstance()->restoreBlendFunc();
}
