#pragma once
// Sits between an input window and its text field: filters typed text by input model and
// length limit, decides what the return key does, and turns field events into script calls
// and window events. Owned by the window; retains the field.
#include "UI/TLTextField.h"
#include "UI/TLWindowDefine.h"
#include "engine/Geometry.h"

class TLWindow;

class TLTextFieldDelegate : public TLRichTextFieldDelegate {
 public:
  TLTextFieldDelegate(TLWindow* window, float fontSize, const char* placeHolder);
  ~TLTextFieldDelegate() override;
  virtual void setCursorSize(float sx, float sy);
  virtual void RegisterErroTipCallbackHandler(int handler);
  virtual void RegisterInputReturnCallbackHandler(int handler);
  virtual void RegisterKeyboardStateHandler(int show, int hide);

  bool onTextFieldInsertText(TLTextField* field, const char* text, int length) override;
  void onTextFieldChanged(TLTextField* field) override;
  void SetInputApendLine(int value) override { m_nInputApendLine = value; }
  int GetInputApendLine() override { return m_nInputApendLine; }
  void executeErroFunc() override;
  void executeInputReturnFunc() override;

  void SetInputTextModel(int model);
  void SetInputLimit(int limit) { m_nInputLimit = limit; }
  int GetInputTextModel() const { return m_eInputModel; }
  int GetInputLimit() const { return m_nInputLimit; }
  TLTextField* GetTextField() const { return m_pTextField; }
  const engine::Size& GetTextFieldSize() const { return m_kTextFieldSize; }

  // Whether a typed piece passes the model's filter (the limit aside).
  static bool modelAccepts(int model, const char* text, int length);

 private:
  int m_nErrorHandler = 0;
  int m_nReturnHandler = 0;
  TLWindow* m_pWindow;
  TLTextField* m_pTextField = nullptr;
  int m_eInputModel = TL_INPUT_TEXT_MODEL_NORMAL;
  int m_nInputLimit = 1024;
  int m_nInputApendLine = 1;
  float m_fFontSize;
  engine::Size m_kTextFieldSize;
};
