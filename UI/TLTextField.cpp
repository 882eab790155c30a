/*
 * Implements an editable label fed by the keyboard. Inserted and deleted text normally ends in
 * setRichString, which stores the real input, draws it (as stars when secure, or the placeholder
 * when empty), moves the cursor and tells the delegate. The delegate can veto attaching,
 * detaching, inserting and deleting by answering true, and two script handlers are called on
 * attach and detach. Since such calls may drop the field, those paths hold a reference to it until
 * they return.
 */
#include "UI/TLTextField.h"

#include "UI/ScriptHandlers.h"
#include "UI/text/TLFontTex.h"
#include "anim/loader/MCLoader.h"
#include "engine/ActionInterval.h"
#include "engine/gl/Sprite.h"
#include "engine/script/LuaEngine.h"

namespace {

using uiscript::callHandler;
using uiscript::releaseHandler;

// A handler may close the window and with it drop the field: keep it for the call.
class Hold {
 public:
  explicit Hold(engine::Object* o) : m_p(o) { m_p->retain(); }
  ~Hold() { m_p->release(); }
  // A copy would release a reference it never took.
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  engine::Object* m_p;
};

float glyphHeightOfJ() {
  chatTexInfo* info = TLFontTex::sharedTLFontTex()->getChatTextInfo("j");
  // A missing glyph counts as height 0, which only shifts the cursor's resting place.
  return info ? info->rect.size.height : 0;
}

}  // namespace

TLTextField* TLTextField::textFieldWithPlaceHolder(const char* placeHolder, const engine::Size& box, int alignment,
                                                   float fontSize) {
  TLTextField* field = new TLTextField();
  if (!field->initWithPlaceHolder("", box, alignment, fontSize)) {
    delete field;
    return nullptr;
  }
  field->autorelease();
  // Set after init so that the placeholder is drawn through showPlaceHolder, in its own colour and
  // opacity. Null leaves it empty.
  if (placeHolder) field->setPlaceHolder(placeHolder);
  return field;
}

TLTextField* TLTextField::textFieldWithPlaceHolder(const char* placeHolder, float fontSize) {
  TLTextField* field = new TLTextField();
  if (!field->initWithPlaceHolder("", fontSize)) {
    delete field;
    return nullptr;
  }
  field->autorelease();
  if (placeHolder) field->setPlaceHolder(placeHolder);
  return field;
}

TLTextField::TLTextField() {
  // Starts empty: the glyphs take the placeholder colour, the input keeps the label's own.
  m_tTextColor = m_tFontColor;
  m_tFontColor = m_tColorSpaceHolder;
}

TLTextField::~TLTextField() {
  releaseHandler(m_nShowKeyboardHandler);
  releaseHandler(m_nHideKeyboardHandler);
}

// Finds where the cursor rests when there is no text; the cursor must be loaded first, or its
// width counts as 0. With cursor width 4, glyph height 20, scale 0.5 and box height 60, a boxed
// field gives (6, 55) and an unboxed one (6, 10).
void TLTextField::computeCursorBase(float fontSize) {
  float cursorWidth = m_pCursor ? m_pCursor->getContentSize().width : 0;
  float scale = TLFontTex::sharedTLFontTex()->getFontScale(fontSize);
  if (m_bBoxed) m_tCursorBasePos = engine::Point(cursorWidth * 1.5f, m_fBoxHeight - glyphHeightOfJ() * scale * 0.5f);
  else m_tCursorBasePos = engine::Point(cursorWidth * 1.5f, glyphHeightOfJ() * scale);
}

bool TLTextField::initWithPlaceHolder(const char* placeHolder, const engine::Size& box, int alignment, float fontSize) {
  m_pPlaceHolder = placeHolder ? placeHolder : "";
  m_bBoxed = true;
  m_fBoxHeight = box.height;
  m_pCursor = MCLoader::sharedMCLoader()->loadSprite("Cursor.png");
  computeCursorBase(fontSize);
  if (m_pCursor) {
    m_pCursor->setScale(TLFontTex::sharedTLFontTex()->getFontScale(fontSize));
    m_pCursor->setAnchorPoint(engine::Point(0.5f, 0.5f));
    m_pCursor->setPosition(m_tCursorBasePos);
    m_pCursor->setVisible(false);
    addChild(m_pCursor);
  }
  return initWithString(m_pPlaceHolder.c_str(), fontSize, box, alignment, nullptr, 0, 0, true);
}

bool TLTextField::initWithPlaceHolder(const char* placeHolder, float fontSize) {
  // The boxed init does the shared work with a zero-sized box, which would put the cursor at a
  // negative height. Clearing the flag and computing the base again corrects that.
  if (!initWithPlaceHolder(placeHolder, engine::Size(0, 0), 49, fontSize)) return false;
  m_bBoxed = false;
  computeCursorBase(fontSize);
  if (m_pCursor) m_pCursor->setPosition(m_tCursorBasePos);
  return true;
}

bool TLTextField::attachWithIME() { return engine::IMEDelegate::attachWithIME(); }
bool TLTextField::detachWithIME() { return engine::IMEDelegate::detachWithIME(); }

bool TLTextField::canAttachWithIME() {
  Hold self(this);
  m_bAttachIME = true;
  if (m_pCursor) {
    m_pCursor->setVisible(true);
    // Attaching twice would otherwise stack a second endless blink on the first.
    m_pCursor->stopAllActions();
    m_pCursor->runAction(engine::RepeatForever::create(engine::Blink::create(1, 1)));
  }
  callHandler(m_nShowKeyboardHandler);
  // A true answer from the delegate means refusal, hence the negation. The script handler has
  // already run by then.
  return !(m_pDelegate && m_pDelegate->onTextFieldAttachWithIME(this));
}

bool TLTextField::canDetachWithIME() {
  Hold self(this);
  m_bAttachIME = false;
  if (m_pCursor) {
    m_pCursor->stopAllActions();
    m_pCursor->setVisible(false);
  }
  callHandler(m_nHideKeyboardHandler);
  return !(m_pDelegate && m_pDelegate->onTextFieldDetachWithIME(this));
}

// Counts columns by looking at UTF-8 lead bytes: three-byte characters take two, all others one. A
// Latin letter, a two-byte accented letter and a three-byte Chinese character together give 1 + 1
// + 2 = 4.
int TLTextField::displayWidth(const std::string& text) {
  int width = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) == 0x80) continue;  // continuation byte
    width += (c >= 0xE0 && c < 0xF0) ? 2 : 1;
  }
  return width;
}

void TLTextField::moveCursorToEnd() {
  if (!m_pCursor) return;
  const std::vector<LineInfo>& lines = getLines();
  // Walks back from the last line to the nearest one with glyphs, since trailing lines may be
  // empty. A last glyph at x 100 with width 12 and scale 0.5 puts the cursor at 113.5.
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (it->nodes.empty()) continue;
    engine::Node* last = it->nodes.back();
    float scale = TLFontTex::sharedTLFontTex()->getFontScale(m_fFontSize);
    m_pCursor->setPosition(last->getPositionX() + last->getContentSize().width + 3 * scale,
                           last->getPositionY() + it->height * 0.5f);
    return;
  }
  m_pCursor->setPosition(m_tCursorBasePos);
}

// Calls the base class setters on purpose: this class's own versions would record the
// placeholder's colour as the text colour and its words as typed input.
void TLTextField::showPlaceHolder() {
  TLLabelRichTex::setColor(engine::Color3B(m_tColorSpaceHolder.r, m_tColorSpaceHolder.g, m_tColorSpaceHolder.b));
  TLLabelRichTex::setOpacity(m_tColorSpaceHolder.a);
  TLLabelRichTex::setRichString(m_pPlaceHolder.c_str(), m_eFlag);
}

void TLTextField::setRichString(const char* text, int flag) {
  Hold self(this);
  std::string input = text ? text : "";
  std::string display = m_bSecureTextEntry ? std::string(input.size(), '*') : input;
  // Stored before anything is drawn or reported, so the delegate already reads the new text in
  // onTextFieldChanged.
  m_pInputText = input;
  if (!input.empty()) {
    TLLabelRichTex::setColor(engine::Color3B(m_tTextColor.r, m_tTextColor.g, m_tTextColor.b));
    TLLabelRichTex::setOpacity(m_tTextColor.a);
    TLLabelRichTex::setRichString(display.c_str(), flag);
    moveCursorToEnd();
  } else {
    TLLabelRichTex::setColor(engine::Color3B(m_tColorSpaceHolder.r, m_tColorSpaceHolder.g, m_tColorSpaceHolder.b));
    TLLabelRichTex::setOpacity(m_tColorSpaceHolder.a);
    TLLabelRichTex::setRichString(m_pPlaceHolder.c_str(), flag);
    if (m_pCursor) m_pCursor->setPosition(m_tCursorBasePos);
  }
  // Measured on the real input, not on the stars or the placeholder, so an empty field counts 0.
  m_nCharCount = displayWidth(m_pInputText);
  if (m_pDelegate) m_pDelegate->onTextFieldChanged(this);
}

void TLTextField::setPlaceHolder(const char* text) {
  m_pPlaceHolder = text ? text : "";
  // With text present the new placeholder is only remembered, and appears once the input becomes
  // empty.
  if (m_pInputText.empty()) showPlaceHolder();
}

void TLTextField::setSecureTextEntry(bool secure) {
  if (secure == m_bSecureTextEntry) return;
  m_bSecureTextEntry = secure;
  const std::string input = m_pInputText;
  // The same input goes through again to be redrawn as stars or as plain text; the delegate is
  // notified as for an edit.
  setRichString(input.c_str(), m_eFlag);
}

void TLTextField::setCursorSize(float sx, float sy) {
  if (m_pCursor) m_pCursor->setScale(sx, sy);
}

void TLTextField::SetInputApendLine(int mode) {
  if (m_pDelegate) m_pDelegate->SetInputApendLine(mode);
}

void TLTextField::setFontSize(float size) {
  // Must come before the text is set again, because an empty field puts its cursor at this base.
  computeCursorBase(size);
  TLLabelRichTex::setFontSize(size);
  const std::string input = m_pInputText;
  setRichString(input.c_str(), m_eFlag);
}

void TLTextField::setRegisterOpKeyboardEvent(int show, int hide) {
  // The field owns both references from here on; passing 0 drops the one held.
  uiscript::replaceHandler(m_nShowKeyboardHandler, show);
  uiscript::replaceHandler(m_nHideKeyboardHandler, hide);
}

void TLTextField::setColor(const engine::Color3B& color) {
  // Remembered so that setRichString can bring the colour back after a placeholder was shown.
  m_tTextColor.r = color.r;
  m_tTextColor.g = color.g;
  m_tTextColor.b = color.b;
  TLLabelRichTex::setColor(color);
}

void TLTextField::setOpacity(uint8_t opacity) {
  m_tTextColor.a = opacity;
  TLLabelRichTex::setOpacity(opacity);
}

void TLTextField::insertText(const char* text, int len) {
  if (!text) return;
  Hold self(this);
  // A negative length means the text is zero-terminated; otherwise exactly len bytes are read.
  std::string typed = len < 0 ? std::string(text) : std::string(text, static_cast<size_t>(len));
  size_t newline = typed.find('\n');
  if (newline != std::string::npos && m_pDelegate) {
    int mode = m_pDelegate->GetInputApendLine();
    // Only text with a newline asks for the mode. Modes 0 and 2 end here and insert nothing: 0
    // gives up the keyboard, 2 runs the return function. In other modes "ab\ncd" inserts "ab" and
    // then offers the newline to the delegate.
    if (mode == 0) {
      detachWithIME();
      return;
    }
    if (mode == 2) {
      m_pDelegate->executeInputReturnFunc();
      return;
    }
  }
  std::string piece = newline == std::string::npos ? typed : typed.substr(0, newline);
  if (!piece.empty()) {
    // A true answer rejects the whole piece: the input stays as it was and the error function
    // runs.
    if (m_pDelegate && m_pDelegate->onTextFieldInsertText(this, piece.c_str(), static_cast<int>(piece.size()))) {
      m_pDelegate->executeErroFunc();
      return;
    }
    const std::string next = m_pInputText + piece;
    setRichString(next.c_str(), m_eFlag);
  }
  if (newline != std::string::npos) {
    // Here true means the delegate dealt with the newline, so the keyboard stays; with no delegate
    // a newline ends the input.
    if (!m_pDelegate || !m_pDelegate->onTextFieldInsertText(this, "\n", 1)) detachWithIME();
  }
}

void TLTextField::deleteBackward() {
  if (m_pInputText.empty()) return;
  Hold self(this);
  // Steps back over continuation bytes so that a whole character goes. For "a" followed by a
  // three-byte character, lead moves from 3 to 1 and leaves "a".
  size_t lead = m_pInputText.size() - 1;
  while (lead > 0 && (static_cast<unsigned char>(m_pInputText[lead]) & 0xC0) == 0x80) --lead;
  const std::string last = m_pInputText.substr(lead);
  if (m_pDelegate && m_pDelegate->onTextFieldDeleteBackward(this, last.c_str(), static_cast<int>(last.size())))
    return;
  if (m_pInputText.size() > last.size()) {
    moveCursorToEnd();
    const std::string rest = m_pInputText.substr(0, lead);
    setRichString(rest.c_str(), m_eFlag);
    return;
  }
  // The last character is gone, so the field returns to its empty state here without setRichString
  // and must reset the count and cursor and notify the delegate itself.
  m_pInputText.clear();
  m_nCharCount = 0;
  if (m_pCursor) m_pCursor->setPosition(m_tCursorBasePos);
  showPlaceHolder();
  if (m_pDelegate) m_pDelegate->onTextFieldChanged(this);
}

void TLTextField::onExit() {
  // Done before the base class leaves the stage, so the keyboard is not left attached to a field
  // no longer shown.
  detachWithIME();
  TLLabelRichTex::onExit();
}
