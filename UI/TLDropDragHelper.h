#pragma once
// The drag in progress: its source window and the node shown under the finger. The window
// manager owns one; the same helper is handed to every script handler of a drag.
#include "engine/Node.h"
#include "engine/Object.h"

class TLWindow;

class TLDropDragHelper : public engine::Object {
 public:
  TLDropDragHelper();
  ~TLDropDragHelper() override;

  // Adds node under the drag visual (nil is ignored); dropped when the drag ends.
  void AppendShow(engine::Node* node);
  void Reset();

  engine::Node* GetShowNode() const { return m_pShowNode; }
  bool IsDropDraging() const { return m_bDropDraging; }
  void SetDropDraging(bool on) { m_bDropDraging = on; }
  TLWindow* GetSourceWindow() const { return m_pSourceWindow; }
  void SetSourceWindow(TLWindow* w) { m_pSourceWindow = w; }

 private:
  engine::Node* m_pShowNode;
  bool m_bDropDraging = false;
  TLWindow* m_pSourceWindow = nullptr;  // not owned; cleared when the window goes
};
