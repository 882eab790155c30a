/*
 * Filters what is typed into one input window and passes its field's events on to scripts. The
 * constructor makes the field to the window's size, retains it and becomes its delegate; the field
 * then asks here before it inserts text and reports changes, which reach the window as an event.
 * The error and return handlers are owned script references, given back at destruction.
 */
#include "UI/TLTextFieldDelegate.h"

#include "UI/ScriptHandlers.h"
#include "UI/TLWindow.h"
#include "engine/Log.h"
#include "engine/script/LuaEngine.h"

namespace {

using uiscript::callHandler;
using uiscript::releaseHandler;
using uiscript::replaceHandler;

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

TLTextFieldDelegate::TLTextFieldDelegate(TLWindow* window, float fontSize, const char* placeHolder)
    : m_pWindow(window), m_fFontSize(fontSize) {
  m_kTextFieldSize = window ? window->GetWindowRect().size : engine::Size();
  engine::log("m_kTextFieldSize width = %f, height = %f", m_kTextFieldSize.width, m_kTextFieldSize.height);
  m_pTextField = TLTextField::textFieldWithPlaceHolder(placeHolder, m_kTextFieldSize, 49, fontSize);
  if (!m_pTextField) return;
  m_pTextField->retain();
  m_pTextField->setDelegate(this);
  if (window && window->GetRootNode()) window->GetRootNode()->addChild(m_pTextField);
}

TLTextFieldDelegate::~TLTextFieldDelegate() {
  if (m_pTextField) {
    // The release below gives up only this object's reference, so the field may live on in the
    // node tree. Clearing its back pointer first keeps it from calling a destroyed delegate.
    m_pTextField->setDelegate(nullptr);
    m_pTextField->release();
    m_pTextField = nullptr;
  }
  releaseHandler(m_nErrorHandler);
  releaseHandler(m_nReturnHandler);
}

void TLTextFieldDelegate::setCursorSize(float sx, float sy) {
  if (m_pTextField) m_pTextField->setCursorSize(sx, sy);
}

void TLTextFieldDelegate::RegisterErroTipCallbackHandler(int handler) { replaceHandler(m_nErrorHandler, handler); }

void TLTextFieldDelegate::RegisterInputReturnCallbackHandler(int handler) { replaceHandler(m_nReturnHandler, handler); }

void TLTextFieldDelegate::RegisterKeyboardStateHandler(int show, int hide) {
  if (m_pTextField) {
    m_pTextField->setRegisterOpKeyboardEvent(show, hide);
  } else {
    // The handler references come with the call, so with no field to take them they are given back
    // here.
    releaseHandler(show);
    releaseHandler(hide);
  }
}

bool TLTextFieldDelegate::modelAccepts(int model, const char* text, int length) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  switch (model) {
    case TL_INPUT_TEXT_MODEL_NUMBER:
      for (int i = 0; i < length; ++i)
        if (!isDigit(p[i])) return false;
      return true;
    case TL_INPUT_TEXT_MODEL_ENGLISH:
    case TL_INPUT_TEXT_MODEL_PASSWORD:
      for (int i = 0; i < length; ++i)
        if (p[i] >= 0x80) return false;
      return modelAccepts(TL_INPUT_TEXT_MODEL_ENGLISHNUMBER, text, length);
    case TL_INPUT_TEXT_MODEL_ENGLISHNUMBER: {
      // Both flags start true and can only fall, so a piece must be all digits or all letters:
      // "abc" and "123" pass, "a1" in one piece does not, but "a" followed by a separate "1" does.
      // An empty piece passes.
      bool digits = true, letters = true;
      for (int i = 0; i < length; ++i) {
        digits = digits && isDigit(p[i]);
        letters = letters && isLetter(p[i]);
      }
      return digits || letters;
    }
    default:
      return true;
  }
}

bool TLTextFieldDelegate::onTextFieldInsertText(TLTextField* field, const char* text, int length) {
  // True is a veto. The limit is compared with the count the field holds before this piece.
  if (field && field->getCharCount() >= m_nInputLimit) return true;
  if (!text || length < 0) return true;
  return !modelAccepts(m_eInputModel, text, length);
}

void TLTextFieldDelegate::onTextFieldChanged(TLTextField* field) {
  if (m_pWindow) m_pWindow->EventCallback(TL_EVENT_ENCHANGED);
}

void TLTextFieldDelegate::executeErroFunc() { callHandler(m_nErrorHandler); }

void TLTextFieldDelegate::executeInputReturnFunc() { callHandler(m_nReturnHandler); }

void TLTextFieldDelegate::SetInputTextModel(int model) {
  m_eInputModel = model;
  if (m_pTextField) m_pTextField->setSecureTextEntry(model == TL_INPUT_TEXT_MODEL_PASSWORD);
}
