/*
 * Stores a touch in view points and converts to GL coordinates through the director on each read.
 */
#include "engine/Touch.h"

#include "engine/Director.h"

namespace engine {

void Touch::setTouchInfo(int id, float x, float y) {
  m_nId = id;
  // On the first call previous and current agree, so getDelta() is zero until a second call.
  m_ptPrevLocation = m_bStarted ? m_ptLocation : Point(x, y);
  m_ptLocation = Point(x, y);
  if (!m_bStarted) {
    m_ptStartLocation = m_ptLocation;
    m_bStarted = true;
  }
}

Point Touch::getLocation() const { return Director::getInstance()->convertToGL(m_ptLocation); }

Point Touch::getPreviousLocation() const { return Director::getInstance()->convertToGL(m_ptPrevLocation); }

Point Touch::getStartLocation() const { return Director::getInstance()->convertToGL(m_ptStartLocation); }

}  // namespace engine
