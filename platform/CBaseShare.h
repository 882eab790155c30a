#pragma once
// The do-nothing channel: what CShare::get gives for an index with no registered channel.
// Sharing reports 0 and no result ever arrives; it still owns the callback it is given.
#include "platform/IShare.h"

class CBaseShare : public IShare {
 public:
  CBaseShare() = default;
  CBaseShare(const CBaseShare&) = delete;
  CBaseShare& operator=(const CBaseShare&) = delete;

  int text(const char* content) override;
  int linkContent(const char* first, const char* second, const char* third, const char* fourth) override;
  // Releases the current callback (when not 0) through the script engine, then keeps handler.
  void setCallback(int handler) override;
  int getResultCallback() override;
  virtual ~CBaseShare();

  // The process-wide base channel, created on first call.
  static CBaseShare* getInstance();

 protected:
  int m_nResultCallback = 0;
};
