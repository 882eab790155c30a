#include "Common/TLTimeLine.h"

#include "engine/Log.h"
#include "engine/script/LuaEngine.h"

namespace {

engine::LuaEngine* ScriptEngine() { return engine::ScriptEngineManager::shared()->getScriptEngine(); }

// Protected call with no arguments; leaves the script stack empty.
void CallHandler(int handler) {
  if (engine::LuaEngine* e = ScriptEngine()) e->getLuaStack()->executeFunctionByHandler(handler, 0);
}

}  // namespace

TLTimeLine::TLTimeLine() = default;

TLTimeLine::~TLTimeLine() {
  for (auto& entry : m_mapEvents)
    for (int h : entry.second) CallScriptHandler(h);
  m_mapEvents.clear();
  CallScriptHandler(m_nEndFunc);
  m_nEndFunc = 0;
}

void TLTimeLine::CallScriptHandler(int handler) {
  if (handler == 0) return;
  if (engine::LuaEngine* e = ScriptEngine()) e->removeScriptHandler(handler);
}

bool TLTimeLine::StartUp() {
  if (m_bIsStart) return false;
  m_bIsStart = true;
  m_bIsPause = false;
  m_bIsStop = false;
  return true;
}

bool TLTimeLine::Pause() {
  if (!m_bIsStart) return false;
  m_bIsPause = true;
  return true;
}

bool TLTimeLine::Continue() {
  if (!m_bIsStart) return false;
  m_bIsPause = false;
  return true;
}

bool TLTimeLine::Stop() {
  if (!m_bIsStart) return false;
  m_bIsStop = true;
  // The end handler may close this time line (keep it alive until we are done) or stop it
  // again (do not re-enter the handler, which would recurse without end).
  if (m_nEndFunc != 0 && !m_bInEndFunc) {
    retain();
    m_bInEndFunc = true;
    CallHandler(m_nEndFunc);
    m_bInEndFunc = false;
    m_bIsClose = true;
    release();
    return true;
  }
  m_bIsClose = true;
  return true;
}

bool TLTimeLine::AddTimeEvent(float time, int handler) {
  if (!(time >= m_fCurTime)) return false;  // earlier, or not a number (no place in the order)
  m_mapEvents[time].push_back(handler);
  return true;
}

bool TLTimeLine::AddNextTimeEvent(float delta, int handler) { return AddTimeEvent(m_fCurTime + delta, handler); }

void TLTimeLine::SetTimeLineEndFunc(int handler) {
  if (handler == m_nEndFunc) return;
  CallScriptHandler(m_nEndFunc);
  m_nEndFunc = handler;
}

size_t TLTimeLine::GetEventCount() const {
  size_t n = 0;
  for (const auto& entry : m_mapEvents) n += entry.second.size();
  return n;
}

void TLTimeLine::update(float dt) {
  if (!m_bIsStart || m_bIsPause || m_bIsStop) return;
  if (dt > 0.0f) m_fCurTime += dt;  // a negative or NaN frame time counts as zero
  if (m_mapEvents.empty()) {
    Stop();
    return;
  }

  // Detach the due handlers before any of them runs: they may add events here, or stop,
  // pause or close this or any other time line.
  std::vector<int> due;
  bool bCapped = false;
  for (auto it = m_mapEvents.begin(); it != m_mapEvents.end() && !bCapped && it->first <= m_fCurTime;) {
    std::vector<int>& handlers = it->second;
    size_t taken = 0;
    while (taken < handlers.size()) {
      const int h = handlers[taken++];
      if (h == 0) continue;
      due.push_back(h);
      if (static_cast<int>(due.size()) == MAX_EXECUTE_PER_UPDATE) {
        bCapped = true;
        break;
      }
    }
    handlers.erase(handlers.begin(), handlers.begin() + static_cast<std::ptrdiff_t>(taken));
    if (handlers.empty()) {
      it = m_mapEvents.erase(it);
    } else {
      ++it;
    }
  }
  if (bCapped) engine::log("Warring execute run over max !!!!!!!!!!!!!!");

  // Every call is protected, so no script error unwinds through this frame. Members are not
  // touched after this point: a handler may have destroyed the time line's owner entry.
  retain();
  for (int h : due) {
    CallHandler(h);
    CallScriptHandler(h);
  }
  release();
}
