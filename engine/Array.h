#pragma once
// An ordered array of engine objects that holds a reference to each element: adding retains,
// removing (and the array's end) releases. The same object may appear more than once; each
// appearance holds its own reference. Indices out of range are refused (a null result or no
// change, and a log line for changes), so script arguments never reach past the end.
#include <climits>
#include <vector>

#include "engine/Object.h"

namespace engine {

class Array : public Object {
 public:
  static constexpr unsigned int kNotFound = UINT_MAX;  // indexOfObject of an absent object

  ~Array() override;
  static Array* create();  // autoreleased, empty
  static Array* createWithCapacity(unsigned int capacity);
  bool init() { return true; }
  bool initWithCapacity(unsigned int capacity);

  unsigned int count() const { return static_cast<unsigned int>(m_vecObjects.size()); }
  unsigned int capacity() const { return static_cast<unsigned int>(m_vecObjects.capacity()); }
  Object* objectAtIndex(unsigned int index) const;  // null out of range
  Object* lastObject() const;                       // null when empty
  unsigned int indexOfObject(const Object* obj) const;  // first appearance, or kNotFound
  bool containsObject(const Object* obj) const { return indexOfObject(obj) != kNotFound; }

  void addObject(Object* obj);  // null is refused
  // index == count appends.
  void insertObject(Object* obj, unsigned int index);
  void removeObject(Object* obj);  // its first appearance
  void removeObjectAtIndex(unsigned int index);
  void removeLastObject();
  void removeAllObjects();
  // Element i and element j change places (both in range).
  void exchangeObjectAtIndex(unsigned int i, unsigned int j);

  // Native iteration. Do not change the array while walking it.
  std::vector<Object*>::const_iterator begin() const { return m_vecObjects.begin(); }
  std::vector<Object*>::const_iterator end() const { return m_vecObjects.end(); }
  const std::vector<Object*>& data() const { return m_vecObjects; }

 private:
  std::vector<Object*> m_vecObjects;
};

}  // namespace engine
