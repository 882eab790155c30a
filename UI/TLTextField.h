#pragma once
// The text input field of input windows: a rich text label that is also the engine's IME
// delegate, so the keyboard types into it. Empty, it shows the placeholder in the placeholder
// colour; otherwise the input (one "*" per byte when masked) in the text colour, with a
// blinking cursor at its end while the keyboard is attached.
#include <cstdint>
#include <string>

#include "UI/text/TLLabelRichTex.h"
#include "engine/Geometry.h"
#include "engine/IMEDispatcher.h"

namespace engine {
class Sprite;
}
class TLTextField;

// What a field asks and tells its owner. The queries return true to veto.
class TLRichTextFieldDelegate {
 public:
  virtual ~TLRichTextFieldDelegate() = default;
  virtual bool onTextFieldAttachWithIME(TLTextField* field) { return false; }
  virtual bool onTextFieldDetachWithIME(TLTextField* field) { return false; }
  virtual bool onTextFieldInsertText(TLTextField* field, const char* text, int length) { return false; }
  virtual bool onTextFieldDeleteBackward(TLTextField* field, const char* text, int length) { return false; }
  virtual bool onDraw(TLTextField* field) { return false; }
  virtual void onTextFieldChanged(TLTextField* field) {}
  virtual void SetInputApendLine(int value) {}
  virtual int GetInputApendLine() { return 0; }
  virtual void executeErroFunc() = 0;
  virtual void executeInputReturnFunc() {}
};

class TLTextField : public TLLabelRichTex, public engine::IMEDelegate {
 public:
  static TLTextField* textFieldWithPlaceHolder(const char* placeHolder, const engine::Size& box, int alignment,
                                               float fontSize);
  static TLTextField* textFieldWithPlaceHolder(const char* placeHolder, float fontSize);

  TLTextField();
  ~TLTextField() override;

  bool initWithPlaceHolder(const char* placeHolder, const engine::Size& box, int alignment, float fontSize);
  bool initWithPlaceHolder(const char* placeHolder, float fontSize);

  bool attachWithIME() override;
  bool detachWithIME() override;
  virtual TLRichTextFieldDelegate* getDelegate() { return m_pDelegate; }
  virtual void setDelegate(TLRichTextFieldDelegate* delegate) { m_pDelegate = delegate; }
  virtual int getCharCount() { return m_nCharCount; }
  virtual const engine::Color4B& getColorSpaceHolder() { return m_tColorSpaceHolder; }
  virtual void setColorSpaceHolder(const engine::Color4B& color) { m_tColorSpaceHolder = color; }
  const char* getRichString() override { return m_pInputText.c_str(); }
  virtual void setPlaceHolder(const char* text);
  virtual const char* getPlaceHolder() { return m_pPlaceHolder.c_str(); }
  virtual void setSecureTextEntry(bool secure);
  virtual bool isSecureTextEntry() { return m_bSecureTextEntry; }
  virtual void setCursorSize(float sx, float sy);
  virtual bool isAttachIME() { return m_bAttachIME; }
  virtual void SetInputApendLine(int mode);

  bool canAttachWithIME() override;
  bool canDetachWithIME() override;
  void insertText(const char* text, int len) override;
  void deleteBackward() override;
  const char* getContentText() override { return m_pInputText.c_str(); }

  void setOpacity(uint8_t opacity) override;
  void setColor(const engine::Color3B& color) override;
  void setRichString(const char* text, int flag = 0) override;
  void onExit() override;

  void setFontSize(float size);
  void setRegisterOpKeyboardEvent(int show, int hide);

  // Display width: a three-byte UTF-8 character counts 2, any other character 1.
  static int displayWidth(const std::string& text);

  engine::Sprite* getCursor() const { return m_pCursor; }
  const engine::Point& getCursorBasePos() const { return m_tCursorBasePos; }
  const engine::Color4B& getTextColor() const { return m_tTextColor; }

 private:
  void computeCursorBase(float fontSize);
  void moveCursorToEnd();
  void showPlaceHolder();

  TLRichTextFieldDelegate* m_pDelegate = nullptr;
  int m_nCharCount = 0;
  std::string m_pInputText;
  std::string m_pPlaceHolder;
  engine::Color4B m_tColorSpaceHolder = engine::Color4B(127, 127, 127, 127);
  engine::Color4B m_tTextColor;
  bool m_bSecureTextEntry = false;
  engine::Sprite* m_pCursor = nullptr;
  engine::Point m_tCursorBasePos;
  bool m_bAttachIME = false;
  int m_nShowKeyboardHandler = 0;
  int m_nHideKeyboardHandler = 0;
  bool m_bBoxed = false;  // made with a box: the cursor base sits from its top
  float m_fBoxHeight = 0;
};
