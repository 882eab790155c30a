#pragma once
// One finger on the screen. Locations are kept in view points (design units, y down from
// the top of the design area) and handed out in GL coordinates (y up) as well.
#include "engine/Geometry.h"
#include "engine/Object.h"

namespace engine {

class Touch : public Object {
 public:
  Touch() = default;
  int getID() const { return m_nId; }

  // Design points, y up.
  Point getLocation() const;
  Point getPreviousLocation() const;
  Point getStartLocation() const;
  Point getDelta() const { return getLocation() - getPreviousLocation(); }

  // Design points, y down (as the host reports them).
  Point getLocationInView() const { return m_ptLocation; }
  Point getPreviousLocationInView() const { return m_ptPrevLocation; }
  Point getStartLocationInView() const { return m_ptStartLocation; }

  // The first call fixes the start location; later calls move the previous location along.
  void setTouchInfo(int id, float x, float y);

 private:
  int m_nId = 0;
  bool m_bStarted = false;
  Point m_ptLocation;
  Point m_ptPrevLocation;
  Point m_ptStartLocation;
};

}  // namespace engine
