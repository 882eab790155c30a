#include "engine/Object.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <vector>

namespace engine {

// External linkage: a write-only internal global could be optimised away.
AutoreleasePool* g_pDefaultAutoreleasePool = nullptr;

namespace {
std::atomic<unsigned int> g_nextId{1};
Object::DestroyHook g_destroyHook = nullptr;
std::vector<AutoreleasePool*>& poolStack() {
  static std::vector<AutoreleasePool*> stack;
  return stack;
}
}  // namespace

Object::Object() : m_uID(g_nextId++) {}

Object::~Object() {
  if (m_bScriptTracked && g_destroyHook) g_destroyHook(this);
}

void Object::setDestroyHook(DestroyHook hook) { g_destroyHook = hook; }

void Object::retain() {
  assert(m_uReference > 0 && "reference count should greater than 0");
  ++m_uReference;
}

void Object::release() {
  assert(m_uReference > 0 && "reference count should greater than 0");
  if (--m_uReference == 0) delete this;
}

Object* Object::autorelease() {
  AutoreleasePool::current()->addObject(this);
  return this;
}

struct AutoreleasePool::Impl {
  std::vector<Object*> objects;
};

AutoreleasePool::AutoreleasePool() : m_pImpl(new Impl) { poolStack().push_back(this); }

AutoreleasePool::~AutoreleasePool() {
  // Objects released here may autorelease others into this pool: drain until it stays empty.
  while (!m_pImpl->objects.empty()) drain();
  auto& stack = poolStack();
  auto it = std::find(stack.begin(), stack.end(), this);
  if (it != stack.end()) stack.erase(it);
  delete m_pImpl;
}

void AutoreleasePool::addObject(Object* obj) { m_pImpl->objects.push_back(obj); }

void AutoreleasePool::drain() {
  // Releasing may autorelease more objects into this pool; those wait for the next drain.
  std::vector<Object*> batch;
  batch.swap(m_pImpl->objects);
  for (Object* obj : batch) obj->release();
}

size_t AutoreleasePool::size() const { return m_pImpl->objects.size(); }

bool AutoreleasePool::contains(const Object* obj) const {
  return std::find(m_pImpl->objects.begin(), m_pImpl->objects.end(), obj) != m_pImpl->objects.end();
}

AutoreleasePool* AutoreleasePool::current() {
  auto& stack = poolStack();
  if (stack.empty()) {
    // Lives for the process; kept in a global so leak checkers still see it after the
    // stack's own static is destroyed at exit.
    g_pDefaultAutoreleasePool = new AutoreleasePool();
  }
  return stack.back();
}

}  // namespace engine
