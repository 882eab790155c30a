#include "Common/TLTimeLineManager.h"

TLTimeLineManager* g_pTLTimeLineManager = nullptr;

TLTimeLineManager* TLTimeLineManager::SharedTLTimeLineManager() {
  if (!g_pTLTimeLineManager) g_pTLTimeLineManager = new TLTimeLineManager();
  return g_pTLTimeLineManager;
}

TLTimeLineManager::TLTimeLineManager() = default;

TLTimeLineManager::~TLTimeLineManager() {
  std::map<int, TLTimeLine*> lines;
  lines.swap(m_mapTimeLines);
  for (auto& entry : lines) entry.second->release();
}

TLTimeLine* TLTimeLineManager::GetTimeLine(int id) const {
  auto it = m_mapTimeLines.find(id);
  return it == m_mapTimeLines.end() ? nullptr : it->second;
}

int TLTimeLineManager::CreateTimeLine() {
  const int id = GetNextTimeLineID();
  m_mapTimeLines[id] = new TLTimeLine();
  return id;
}

void TLTimeLineManager::CloseTimeLine(int id) {
  auto it = m_mapTimeLines.find(id);
  if (it == m_mapTimeLines.end()) return;
  TLTimeLine* line = it->second;
  m_mapTimeLines.erase(it);
  // A handler of this very time line may be running: the time line keeps itself alive
  // until its update returns.
  line->release();
}

bool TLTimeLineManager::StartUpTimeLine(int id) {
  TLTimeLine* line = GetTimeLine(id);
  return line && line->StartUp();
}

bool TLTimeLineManager::PauseTimeLine(int id) {
  TLTimeLine* line = GetTimeLine(id);
  return line && line->Pause();
}

bool TLTimeLineManager::ContinueTimeLine(int id) {
  TLTimeLine* line = GetTimeLine(id);
  return line && line->Continue();
}

bool TLTimeLineManager::StopTimeLine(int id) {
  TLTimeLine* line = GetTimeLine(id);
  return line && line->Stop();
}

bool TLTimeLineManager::AddTimeEvent(int id, float time, int handler) {
  TLTimeLine* line = GetTimeLine(id);
  if (line && line->AddTimeEvent(time, handler)) return true;
  TLTimeLine::CallScriptHandler(handler);
  return false;
}

bool TLTimeLineManager::AddNextTimeEvent(int id, float delta, int handler) {
  TLTimeLine* line = GetTimeLine(id);
  if (line && line->AddNextTimeEvent(delta, handler)) return true;
  TLTimeLine::CallScriptHandler(handler);
  return false;
}

void TLTimeLineManager::SetTimeLineEndFunc(int id, int handler) {
  if (TLTimeLine* line = GetTimeLine(id)) {
    line->SetTimeLineEndFunc(handler);
  } else {
    TLTimeLine::CallScriptHandler(handler);
  }
}

float TLTimeLineManager::GetCurTime(int id) {
  TLTimeLine* line = GetTimeLine(id);
  return line ? line->GetCurTime() : 0.0f;
}

void TLTimeLineManager::update(float dt) {
  if (!(dt > 0.0f)) dt = 0.0f;  // a negative or NaN frame time advances nothing
  // Handlers may create and close time lines while we walk. Walk by id: each step takes the
  // first id above the last one visited, so a time line created meanwhile (its id is higher
  // than any present) is advanced in this same pass and a closed one is simply not found.
  retain();
  bool first = true;
  int last = 0;
  for (;;) {
    auto it = first ? m_mapTimeLines.begin() : m_mapTimeLines.upper_bound(last);
    if (it == m_mapTimeLines.end()) break;
    first = false;
    last = it->first;
    TLTimeLine* line = it->second;
    if (line->IsClosed()) {
      m_mapTimeLines.erase(it);
      line->release();
      continue;
    }
    line->retain();
    line->update(dt);
    line->release();
  }
  release();
}
