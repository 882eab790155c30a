/*
 * Stores objects in a vector where each slot owns one reference. An object is retained before its
 * pointer goes in, and a slot is emptied before its object is released, because a release can run
 * a destructor that looks at the array. Null and range checks come before any change, so a refused
 * call leaves contents and references as they were.
 */
#include "engine/Array.h"

#include <algorithm>

#include "engine/Log.h"

namespace engine {

namespace {
constexpr unsigned int kMaxInitialCapacity = 1u << 16;  // a hint, not a promise
}

Array::~Array() { removeAllObjects(); }

Array* Array::create() {
  Array* a = new Array();
  a->autorelease();
  return a;
}

Array* Array::createWithCapacity(unsigned int capacity) {
  Array* a = new Array();
  if (!a->initWithCapacity(capacity)) {
    delete a;
    return nullptr;
  }
  a->autorelease();
  return a;
}

bool Array::initWithCapacity(unsigned int capacity) {
  // A request for 1,000,000 reserves 65,536 slots; the vector grows past that as objects are
  // added.
  m_vecObjects.reserve(std::min(capacity, kMaxInitialCapacity));
  return true;
}

Object* Array::objectAtIndex(unsigned int index) const {
  return index < m_vecObjects.size() ? m_vecObjects[index] : nullptr;
}

Object* Array::lastObject() const { return m_vecObjects.empty() ? nullptr : m_vecObjects.back(); }

unsigned int Array::indexOfObject(const Object* obj) const {
  if (!obj) return kNotFound;
  // Compares pointers, so an equal but separate object is not found.
  auto it = std::find(m_vecObjects.begin(), m_vecObjects.end(), obj);
  return it == m_vecObjects.end() ? kNotFound : static_cast<unsigned int>(it - m_vecObjects.begin());
}

void Array::addObject(Object* obj) {
  if (!obj) {
    log("Array::addObject: object is null");
    return;
  }
  obj->retain();
  m_vecObjects.push_back(obj);
}

void Array::insertObject(Object* obj, unsigned int index) {
  if (!obj) {
    log("Array::insertObject: object is null");
    return;
  }
  if (index > m_vecObjects.size()) {
    log("Array::insertObject: index %u out of range (count %u)", index, count());
    return;
  }
  obj->retain();
  m_vecObjects.insert(m_vecObjects.begin() + index, obj);
}

void Array::removeObject(Object* obj) {
  unsigned int index = indexOfObject(obj);
  if (index != kNotFound) removeObjectAtIndex(index);
}

void Array::removeObjectAtIndex(unsigned int index) {
  if (index >= m_vecObjects.size()) {
    log("Array::removeObjectAtIndex: index %u out of range (count %u)", index, count());
    return;
  }
  Object* obj = m_vecObjects[index];
  m_vecObjects.erase(m_vecObjects.begin() + index);
  obj->release();  // last: its destructor may look at this array
}

void Array::removeLastObject() {
  // The empty check also keeps count() - 1 from wrapping round to a huge index.
  if (!m_vecObjects.empty()) removeObjectAtIndex(count() - 1);
}

void Array::removeAllObjects() {
  std::vector<Object*> old;
  // Destructors run by the releases see an empty array, and anything they add goes into the fresh
  // vector and stays.
  old.swap(m_vecObjects);
  for (Object* obj : old) obj->release();
}

void Array::exchangeObjectAtIndex(unsigned int i, unsigned int j) {
  if (i >= m_vecObjects.size() || j >= m_vecObjects.size()) {
    log("Array::exchangeObjectAtIndex: index out of range (count %u)", count());
    return;
  }
  // Only the pointers trade places, so no reference count changes.
  std::swap(m_vecObjects[i], m_vecObjects[j]);
}

}  // namespace engine
