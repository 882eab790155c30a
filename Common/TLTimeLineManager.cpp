#include "Common/TLTimeLineManager.h"

#include <vector>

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
  // Handlers may create and close time lines while we walk: walk the ids present now, look
  // each one up again, and leave time lines created meanwhile for the next frame.
  std::vector<int> ids;
  ids.reserve(m_mapTimeLines.size());
  for (const auto& entry : m_mapTimeLines) ids.push_back(entry.first);

  retain();
  for (int id : ids) {
    auto it = m_mapTimeLines.find(id);
    if (it == m_mapTimeLines.end()) continue;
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
